// The checks of connections.json, of the two levels and of the zone graph as a whole.
#include <algorithm>

#include "authoring/lint/checks.hpp"
#include "domain/rules.hpp"

namespace brimsolt::authoring::lint::detail {
namespace {

using domain::rules::ConnectionType;
using domain::rules::ZoneType;

// Checks one end, "a" or "b", of a link's position object. `position` must already be an object.
// Side and rank are judged separately, so a single end can give two errors.
void check_end(Report_& rep, const std::string& where, const Json& position, const char* key) {
    // An end without a position is placed by the arrangement itself, in every region mode.
    const Json* end = member(position, key);
    if (!is_set(end)) return;
    // Without an object there is no side or rank to read, so one error stands for the whole end
    // and the check stops here.
    if (!end->is_object()) {
        rep.error(where, std::string("position.") + key + "=" + quoted(*end) +
                             " \u2014 each end must be {\"side\": \u2026, \"pos\": N}");
        return;
    }
    const Json& side = value_or_null(*end, "side");
    if (!one_of(side, SIDES())) {
        rep.error(where, std::string("position.") + key + ".side=" + quoted(side) + " \u2014 one of " +
                             list_text(sorted_by_text(SIDES())));
    }
    const Json& pos = value_or_null(*end, "pos");
    // The number test must come first, because get<double>() throws on a text. Fractions pass: 1
    // and 1.5 are accepted, 0 and 0.5 are refused.
    if (!pos.is_number() || pos.get<double>() < 1.0) {
        rep.error(where, std::string("position.") + key + ".pos=" + quoted(pos) +
                             " \u2014 a rank >= 1 (the order along that edge)");
    }
}

}  // namespace

// Checks each link by itself and goes on after a fault, so one run reports the faults of every
// link. Whether the zones named exist is not tested here, and _check_graph compares links with one
// another.
void _check_connections(Report_& rep, const std::vector<Json>& conns, const std::vector<Json>& /*zone_ids*/,
                        const Json& /*region_mode*/) {
    for (std::size_t i = 0; i < conns.size(); ++i) {
        const Json& c = conns[i];
        // The number in the label counts from 0: the third link of the file is "connections.json
        // #2".
        const std::string where = "connections.json #" + std::to_string(i);
        // The field checks below read members of `c`, so an entry that is not an object is dropped
        // after its one error.
        if (!c.is_object()) {
            rep.error(where, "each connection must be an object {zone_a, zone_b, \u2026}");
            continue;
        }
        _check_keys(rep, where, c, CONNECTION_KEYS(), "field");
        const Json& a = value_or_null(c, "zone_a");
        if (equal(a, value_or_null(c, "zone_b"))) {
            rep.error(where, "zone_a and zone_b are the same zone (" + quoted(a) + ")");
        }
        _int(rep, where, c, "guard", 1, 4);
        _int(rep, where, c, "guard_value", 0);
        _check_connection_bounds(rep, where, c);
        const Json& type = value_or_null(c, "type");
        // The error also gives a line and column where the file's text was kept. With no `type`,
        // the path stops at the link itself, so {2} points to the opening bracket of the third
        // link; otherwise {2, "type"} points to the value.
        if (!one_of(type, CONNECTION_TYPES()))
            rep.error(where, (type.is_null() ? std::string("no `type`") : "type=" + quoted(type)) + " \u2014 one of " +
                                 list_text(sorted_by_text(CONNECTION_TYPES())) +
                                 rep.place("connections.json", type.is_null() ? std::vector<PathStep>{i}
                                                                              : std::vector<PathStep>{i, std::string("type")}));
        _in(rep, where, c, "recommended_placement", PLACEMENT_MODES());
        _in(rep, where, c, "road_mode", ROAD_MODES());
        // Both of these types count as guarded, so a link of either one without a `guard_value`
        // gets the warning.
        const bool guarded = is_text(type, to_string(ConnectionType::GUARDED)) || is_text(type, to_string(ConnectionType::STANDARD));
        if (guarded && !is_set(member(c, "guard_value"))) {
            rep.warn(where, "a guarded link with no `guard_value` \u2014 NO border guard is placed at all (there is no "
                            "default any more); give it a value, or use \"type\": \"wide\" for an open crossing");
        }
        const Json* pos = member(c, "position");
        // An unset position becomes an empty object, which lets both end checks run and find
        // nothing to report.
        const Json position = is_set(pos) ? *pos : Json::object();
        if (!position.is_object()) {
            rep.error(where, "position must be {\"a\": {side, pos}, \"b\": {side, pos}}");
            continue;
        }
        check_end(rep, where, position, "a");
        check_end(rep, where, position, "b");
    }
}

// Compares the has_underground flag with the zones' placements. The cases are taken in order: flag
// off, flag on with no underground zone, then both levels in use. A template of kind "mirror" is
// left out altogether.
void _check_levels(Report_& rep, const Json& td, const std::vector<ZoneEntry>& zone_types) {
    if (is_text(value_or_null(td, "kind"), "mirror")) return;
    const auto underground = [](const ZoneEntry& z) { return is_text(z.placement, "underground"); };
    const auto under = static_cast<std::size_t>(std::count_if(zone_types.begin(), zone_types.end(), underground));
    if (!is_set(member(td, "has_underground"))) {
        if (under > 0) {
            rep.error("template.json", "zones ask for `placement: \"underground\"` but has_underground is false "
                                       "\u2014 the 2nd level does not exist");
        }
        return;
    }
    if (under == 0) {
        // A map whose second level holds nothing is no map to play: refused, not warned.
        rep.error("template.json", "has_underground=true but no zone has `placement: \"underground\"` \u2014 the "
                                   "second level stays EMPTY");
        return;
    }
    // Player zones left on the surface are gathered first, so they share one error instead of
    // giving one each.
    std::vector<Json> stray;
    for (const auto& z : zone_types) {
        if (is_text(z.type, to_string(ZoneType::PLAYER)) && !underground(z)) stray.push_back(z.id);
    }
    if (!stray.empty()) {
        rep.error("zones/", "two-level template: player zone(s) " + list_text(stray) +
                                " are not on the underground level \u2014 every `player` zone needs \"placement\": "
                                "\"underground\" (the surface pass carries no players)");
    }
    // This cannot come together with the error above: when every zone is underground, no player
    // zone is stray. `under` is at least 1 here, so an empty zone list does not reach this line.
    if (under == zone_types.size()) rep.warn("zones/", "every zone is underground \u2014 the surface level stays empty");
}

// Finds pairs of zones linked twice, then walks the links from one zone and reports the zones it
// did not reach. With fewer than two ids there is nothing to join.
void _check_graph(Report_& rep, const std::vector<Json>& conns, const std::vector<Json>& zone_ids) {
    if (zone_ids.size() < 2) return;
    // The distinct ids and, per id, the indexes of the ids it is linked to.
    std::vector<Json> ids;
    // An id given twice is kept once, so the indexes into `ids` stand for distinct zones and can
    // serve for `nb` and `seen` as well.
    for (const Json& id : zone_ids) {
        if (!one_of(id, ids)) ids.push_back(id);
    }
    const auto index_of = [&](const Json& v) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (equal(v, ids[i])) return i;
        }
        return std::nullopt;
    };
    std::vector<std::vector<std::size_t>> nb(ids.size());
    std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::size_t>> pairs;  // (a, b) -> first link
    for (std::size_t i = 0; i < conns.size(); ++i) {
        const Json& c = conns[i];
        const auto a = index_of(value_or_null(c, "zone_a"));
        const auto b = index_of(value_or_null(c, "zone_b"));
        // A link naming a zone that is not in `ids` has no index, so it neither takes a pair nor
        // joins anything.
        if (!a || !b) continue;
        // Generation builds one passage a pair of zones; a second link of the pair would be a
        // gate without its guard.
        const std::pair<std::size_t, std::size_t> key{std::min(*a, *b), std::max(*a, *b)};
        // The smaller index comes first in the key, so direction does not matter: a link from zone
        // 2 to zone 0 and one from 0 to 2 both give (0, 2), and the later one is refused.
        const auto first = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == key; });
        if (first != pairs.end()) {
            rep.error("connections.json #" + std::to_string(i),
                      "zones " + display(ids[*a]) + " and " + display(ids[*b]) + " are already linked by connections.json #" +
                          std::to_string(first->second) + " \u2014 a pair of zones takes one link");
            continue;
        }
        // The pair is recorded before the fictive test, so a fictive link also takes up its pair
        // and a later link between the same zones is an error.
        pairs.push_back({key, i});
        // A fictive link makes no passage: it joins nothing.
        if (is_text(value_or_null(c, "type"), to_string(ConnectionType::FICTIVE))) continue;
        nb[*a].push_back(*b);
        nb[*b].push_back(*a);
    }
    std::vector<bool> seen(ids.size(), false);
    // The walk starts from the first id in text order, which does not depend on the order of
    // `zone_ids`. There are at least two ids here and each has an index, so front() and the
    // dereference are valid.
    std::vector<std::size_t> stack = {*index_of(sorted_by_text(zone_ids).front())};
    while (!stack.empty()) {
        const std::size_t z = stack.back();
        stack.pop_back();
        // A zone can be pushed by several neighbours before its turn comes, so it is tested again
        // when popped. This also ends the walk on rings of links.
        if (seen[z]) continue;
        seen[z] = true;
        for (std::size_t n : nb[z]) {
            if (!seen[n]) stack.push_back(n);
        }
    }
    // "Lost" is relative to the starting zone. With zones A, B, C and a single link B-C, the walk
    // sees only A, so B and C are the ones reported.
    std::vector<Json> lost;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (!seen[i]) lost.push_back(ids[i]);
    }
    if (lost.empty()) return;
    rep.error("connections.json", "zone(s) " + list_text(sorted_by_text(lost)) +
                                      " are not connected to the rest of the map \u2014 every zone needs a link "
                                      "(directly or through another zone)");
}

}  // namespace brimsolt::authoring::lint::detail
