/*
 * Decides whether a template fits its map and words the first reason why not. Tables of bounds,
 * many of them scaled by the map size, are matched by name to the record fields; first_violation
 * runs these tables first, then the limits on counts and sums, and last the rules about how the
 * zones hang together from shape_faults. check turns the outcome into an exception. The order of
 * the tests decides which message a template with several faults gets, and later tests count on
 * ranges that earlier ones have established.
 */
#include "domain/limits.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <type_traits>

#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "domain/rules.hpp"
#include "domain/template.hpp"

namespace brimsolt::domain::limits {

namespace {

using template_::Template;

// The three closing flags are, in order, whole, lo_open and map_sized. They steer how a range is
// tested and worded; whole affects the wording only.
constexpr Bound whole(std::string_view key, double lo, double hi) { return {key, lo, hi, true, false, false}; }
// For limits that follow from the map size, so that the message names the map as well.
constexpr Bound sized(std::string_view key, double lo, double hi) { return {key, lo, hi, true, false, true}; }
constexpr Bound real(std::string_view key, double lo, double hi, bool lo_open = false) {
    return {key, lo, hi, false, lo_open, false};
}

std::string number_text(double v, bool whole_number) {
    // The limit of 9e18 keeps the cast within 64 bits; anything larger is written as a real
    // number.
    if (whole_number && std::abs(v) < 9e18) return std::to_string(static_cast<std::int64_t>(v));
    return core::format_double(v);
}

// A numeric field's value, and its text as the field holds it (whole numbers exactly).
struct Number {
    // Used for the comparison only; a large 64-bit number may be rounded here, which is why the
    // text is made from the original.
    double value;
    std::string text;
};

// Picks the branch by the field's type at compile time. An optional is unwrapped and its content
// tried again, so optional<int> counts as a number when filled. A bool or a string gives nothing,
// as neither is one of the listed types.
template <class M>
std::optional<Number> as_number(const M& v) {
    if constexpr (std::is_same_v<M, int> || std::is_same_v<M, std::int64_t>) {
        return Number{static_cast<double>(v), std::to_string(v)};
    } else if constexpr (std::is_same_v<M, double>) {
        return Number{v, core::format_double(v)};
    } else if constexpr (requires { v.has_value(); *v; }) {
        if (v) return as_number(*v);
        return std::nullopt;
    } else {
        return std::nullopt;
    }
}

// The value of the numeric field `key` of a record, through its field table: absent for a
// field that is not a number or holds none.
template <class R>
std::optional<Number> field_number(const R& record, std::string_view key) {
    // Stays empty when no field has this name, and first_out then lets the bound pass. A key in a
    // bounds table must therefore be spelled exactly as in the field table, or its limit is
    // silently not applied.
    std::optional<Number> out;
    const auto visit = [&](const auto& f) {
        if (f.name == key) out = as_number(record.*(f.member));
    };
    // Visits the whole table, since the fields differ in type and cannot be indexed at run time.
    std::apply([&](const auto&... f) { (visit(f), ...); }, R::field_table());
    return out;
}

// The first field of `record` outside its bound, as "<key>=<value> is out of range (...)".
template <class R>
std::optional<std::string> first_out(const R& record, const std::vector<Bound>& bounds, int map_size) {
    // The order of the bounds, not that of the fields, decides which fault is reported first. A
    // field without a value passes.
    for (const Bound& b : bounds) {
        const auto v = field_number(record, b.key);
        if (v && !within(b, v->value))
            return std::string(b.key) + "=" + v->text + " is out of range " + range_text(b, map_size);
    }
    return std::nullopt;
}

// The underground flag alone is not enough: some zone must really lie there. A mirror template
// counts as one level, because its second level is a copy and has no zones of its own in the list.
bool two_level(const Template& t) {
    if (t.kind == "mirror" || !t.has_underground) return false;
    for (const auto& [id, zone] : t.zones)
        if (zone.placement == "underground") return true;
    return false;
}

std::string map_text(int map_size) { return "a " + std::to_string(map_size) + "-tile map"; }

// Characters of a UTF-8 text: the map's code page writes one byte for each.
std::size_t characters(const std::string& text) {
    std::size_t n = 0;
    // Counts the bytes that do not continue a character (those not of the form 10xxxxxx), so a
    // two-byte letter such as "é" counts once.
    for (const char ch : text) n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    return n;
}

}  // namespace

// The base of the other size limits, rounded down: 72 tiles give 72 / 19 = 3 per zone, hence 12
// per map, 24 links and 6 mines per zone. Below 19 tiles all of them are 0, and a negative size
// counts as 0.
std::int64_t per_zone(int map_size) { return std::max(map_size, 0) / 19; }
std::int64_t per_map(int map_size) { return 4 * per_zone(map_size); }
std::int64_t links(int map_size) { return 8 * per_zone(map_size); }
std::int64_t mines_per_zone(int map_size) { return 2 * per_zone(map_size); }

// The divisions of m are whole-number ones: 72 tiles allow fp_span up to 36 and fp_dilate up to
// 18. The keys are field names of Template.
std::vector<Bound> template_bounds(int m) {
    return {
        sized("mirror_portal_pairs", 0, static_cast<double>(per_zone(m))),
        whole("grail_threshold", 1, 255),
        real("outer_distance_scale", 0.0, 3.0, true),
        real("center_corner_reach", 0.0, 1.0),
        real("map_rotation", -360.0, 360.0),
        sized("fp_span", 0, m / 2),
        sized("fp_dilate", 0, m / 4),
        sized("edge_margin", 0, m / 4),
        sized("cosmetic_stride", 0, m),
        real("pile_prob", 0.0, 1.0),
        real("diversity_penalty", 0.0, 100.0),
        real("water_min_land_frac", 0.0, 1.0, true),
    };
}

// Each town count is bounded alone here; first_violation also bounds their sum.
std::vector<Bound> zone_bounds(int m) {
    return {
        whole("base_size", 0, 1000),  // 0 stands for the default size
        real("weight", 0.0, 100.0, true),
        sized("owned_towns", 0, static_cast<double>(per_zone(m))),
        sized("neutral_towns", 0, static_cast<double>(per_zone(m))),
        sized("loose_resources", 0, static_cast<double>(per_map(m))),
        whole("value_budget", 0, MAX_VALUE),
        whole("min_guarded_value", 0, MAX_VALUE),
    };
}

// Both fields are optional in a connection, and one left empty is not tested.
std::vector<Bound> connection_bounds() { return {whole("guard", 1, 4), whole("guard_value", 0, MAX_VALUE)}; }

std::vector<Bound> rule_bounds() {
    return {whole("value", 0, MAX_VALUE), whole("freq", 0, MAX_VALUE), whole("max_in_zone", 0, MAX_VALUE),
            whole("max_on_map", 0, MAX_VALUE)};
}

// Checks each end of a band alone; their order is tested in first_violation.
std::vector<Bound> band_bounds() {
    return {whole("min_value", 0, MAX_VALUE), whole("max_value", 0, MAX_VALUE), whole("density", 1, 1000)};
}

Bound layout_step_bound() { return real("layout", -3.0, 3.0); }
Bound corner_offset_bound() { return real("center_corner_offset", -1.0, 1.0); }

bool within(const Bound& b, double v) {
    // NaN is refused outright. Infinite values fail against the finite ends of the ranges.
    if (std::isnan(v)) return false;
    if (b.lo_open ? !(v > b.lo) : !(v >= b.lo)) return false;
    return v <= b.hi;
}

// Gives "(0..1000)" for base_size, and "(0..3) on a 72-tile map" for owned_towns. An open lower
// end is worded "above", as that value itself is refused.
std::string range_text(const Bound& b, int map_size) {
    std::string out = b.lo_open ? "(above " + number_text(b.lo, b.whole) + ", up to " + number_text(b.hi, b.whole) + ")"
                                : "(" + number_text(b.lo, b.whole) + ".." + number_text(b.hi, b.whole) + ")";
    if (b.map_sized) out += " on " + map_text(map_size);
    return out;
}

// Returns at the first fault with a text meant for the user, or nothing when the template fits.
// Works on the template as it stands and changes nothing.
std::optional<std::string> first_violation(const Template& t) {
    const int m = t.map_size;
    std::vector<Bound> tb = template_bounds(m);
    // Without a grail the threshold has no effect, so an odd value there must not refuse the
    // template.
    if (!t.grail) std::erase_if(tb, [](const Bound& b) { return b.key == "grail_threshold"; });
    if (auto v = first_out(t, tb, m)) return v;
    // The general range starts at 0, which suits other kinds only. Below 19 tiles that range is
    // 0..0, so together with this test no mirror template passes on so small a map.
    if (t.kind == "mirror" && t.mirror_portal_pairs < 1)
        return "mirror_portal_pairs=" + std::to_string(t.mirror_portal_pairs) +
               " \u2014 a mirror map needs at least one portal pair between its levels";
    const Bound step = layout_step_bound();
    for (const auto& [slot, xy] : t.layout) {
        if (!within(step, xy.first) || !within(step, xy.second))
            return "layout." + slot + "=[" + core::format_double(xy.first) + ", " + core::format_double(xy.second) +
                   "] is out of range " + range_text(step, m);
    }
    if (t.center_corner_offset) {
        const Bound off = corner_offset_bound();
        const auto [a, b] = *t.center_corner_offset;
        if (!within(off, a) || !within(off, b))
            return "center_corner_offset=[" + core::format_double(a) + ", " + core::format_double(b) +
                   "] is out of range " + range_text(off, m);
    }
    // The texts are held by pointer because the elements of a braced list are copied. Both tuples
    // must have the same type, so the two maxima need one type as well.
    for (const auto& [key, text, most] : {std::tuple{"name", &t.name, MAX_NAME},
                                          std::tuple{"description", &t.description, MAX_DESCRIPTION}}) {
        if (characters(*text) > static_cast<std::size_t>(most))
            return std::string(key) + " is " + std::to_string(characters(*text)) +
                   " characters long \u2014 the map file holds at most " + std::to_string(most);
    }

    // A two-level map holds a map's worth of zones, links and towns on each level.
    const bool levels = two_level(t);
    // Two levels of 72 tiles take 24 zones, 48 links and 24 towns in all.
    const std::int64_t level_count = levels ? 2 : 1;
    const std::string on = levels ? " (two levels of " + map_text(m) + ")" : " (" + map_text(m) + ")";
    const auto count = static_cast<std::int64_t>(t.zones.size());
    if (count > level_count * per_map(m))
        return "the template has " + std::to_string(count) + " zones, more than the " +
               std::to_string(level_count * per_map(m)) + " its map takes" + on;
    if (levels) {
        // The total alone would let one level overflow: 13 zones above and 11 below make 24, which
        // two levels of 72 tiles take, but 13 is more than the 12 of one level.
        std::int64_t under = 0;
        for (const auto& [id, zone] : t.zones) under += zone.placement == "underground";
        for (const auto& [n, level] : {std::pair{count - under, "the surface"}, std::pair{under, "the underground level"}})
            if (n > per_map(m))
                return "the template has " + std::to_string(n) + " zones on " + level + ", more than the " +
                       std::to_string(per_map(m)) + " a level of " + map_text(m) + " takes";
    }
    if (static_cast<std::int64_t>(t.object_rules.size()) > MAX_RULES)
        return "object_rules holds " + std::to_string(t.object_rules.size()) + " entries; a template takes at most " +
               std::to_string(MAX_RULES);
    const auto n_links = static_cast<std::int64_t>(t.connections.size());
    if (n_links > level_count * links(m))
        return "the template has " + std::to_string(n_links) + " connections, more than the " +
               std::to_string(level_count * links(m)) + " its map takes" + on;

    const std::vector<Bound> zb = zone_bounds(m);
    const std::vector<Bound> bb = band_bounds();
    const std::vector<Bound> rb = rule_bounds();
    std::int64_t towns = 0;
    // The centre zone found so far on each level: index 0 for the surface, 1 for the underground.
    std::optional<ZoneId> centre[2];
    for (const auto& [id, zone] : t.zones) {
        const std::string where = "zone " + id.repr() + ": ";
        if (auto v = first_out(zone, zb, m)) return where + *v;
        std::int64_t mines = 0;
        for (const auto& [res, n] : zone.mines) {
            // Refusing negative counts here also keeps them from offsetting others in the sum
            // below.
            if (n < 0 || n > per_zone(m))
                return where + "mines." + res + "=" + std::to_string(n) + " is out of range (0.." +
                       std::to_string(per_zone(m)) + ") on " + map_text(m);
            mines += n;
        }
        // Several resources within their own limits can still be too many together: on 72 tiles 3
        // + 3 + 1 = 7 exceeds 6.
        if (mines > mines_per_zone(m))
            return where + "the mines number " + std::to_string(mines) + " in all; a zone of " + map_text(m) +
                   " holds at most " + std::to_string(mines_per_zone(m));
        if (static_cast<std::int64_t>(zone.treasure_bands.size()) > MAX_BANDS)
            return where + "treasure_bands holds " + std::to_string(zone.treasure_bands.size()) +
                   " entries; a zone takes at most " + std::to_string(MAX_BANDS);
        if (static_cast<std::int64_t>(zone.object_rules.size()) > MAX_RULES)
            return where + "object_rules holds " + std::to_string(zone.object_rules.size()) +
                   " entries; a zone takes at most " + std::to_string(MAX_RULES);
        for (const auto& band : zone.treasure_bands) {
            if (auto v = first_out(band, bb, m)) return where + "treasure band: " + *v;
            // Equal ends are allowed and make a band of a single value.
            if (band.min_value > band.max_value)
                return where + "treasure band: min_value " + std::to_string(band.min_value) + " > max_value " +
                       std::to_string(band.max_value);
        }
        for (const auto& rule : zone.object_rules)
            if (auto v = first_out(rule, rb, m)) return where + "object rule: " + *v;
        // Widened before adding, so the sum is made in 64 bits. On 72 tiles 2 + 2 passes each
        // single limit of 3 but fails as a sum of 4.
        const std::int64_t zone_towns = std::int64_t{zone.owned_towns} + zone.neutral_towns;
        if (zone_towns > per_zone(m))
            return where + "owned_towns + neutral_towns = " + std::to_string(zone_towns) + "; a zone of " +
                   map_text(m) + " holds at most " + std::to_string(per_zone(m)) + " towns";
        if (zone.type == rules::ZoneType::TREASURE) {
            // A reference, so that the assignment below fills the slot. On a one-level template a
            // zone marked underground shares slot 0 with the rest, as there is just one level to
            // be the centre of.
            auto& first = centre[levels && zone.placement == "underground" ? 1 : 0];
            if (first)
                return where + "a second treasure zone on its level (zone " + first->repr() +
                       " is the centre); a level has one centre zone";
            first = id;
            // Stricter than the limit per zone tested above, and applied to treasure zones only.
            if (zone_towns > CENTRE_TOWNS)
                return where + "owned_towns + neutral_towns = " + std::to_string(zone_towns) +
                       "; the centre zone holds one town at most";
        }
        towns += zone_towns;
    }
    // Needed besides the limit per zone: five zones with 3 towns each pass singly on 72 tiles, yet
    // their 15 exceed the 12 of one level.
    if (towns > level_count * per_map(m))
        return "the zones ask for " + std::to_string(towns) + " towns, more than the " +
               std::to_string(level_count * per_map(m)) + " its map holds" + on;
    for (const auto& conn : t.connections)
        if (auto v = first_out(conn, connection_bounds(), m))
            return "connection " + conn.zone_a.repr() + "-" + conn.zone_b.repr() + ": " + *v;
    // Rules for the whole template obey the same bounds as those of a zone, but their message
    // names no zone.
    for (const auto& rule : t.object_rules)
        if (auto v = first_out(rule, rb, m)) return "object rule: " + *v;
    // Only the first shape fault is reported here; callers that want them all use shape_faults
    // directly.
    if (const auto faults = shape_faults(t); !faults.empty())
        return (faults.front().zone ? "zone " + faults.front().zone->repr() + ": " : std::string()) +
               faults.front().message;
    return std::nullopt;
}

namespace {

// The groups of zones of one level that the links of that level join (a fictive link joins
// nothing), each with the links to the other level that reach it.
struct LevelPart {
    std::vector<ZoneId> zones;
    // Set as soon as one zone of the group is a player zone.
    bool players = false;
    std::vector<std::size_t> up_links;  // indexes into the connections
};

// Collects the groups by a flood fill from each zone not yet placed, then hands the links between
// levels to the groups at their ends. With links 1-2 on the surface, 4-5 below and 2-4 between
// them, the groups are {1, 2} and {4, 5}, and each gets the link 2-4.
std::vector<LevelPart> level_parts(const Template& t) {
    // A link may name a zone that the template does not have, so presence is tested before the
    // zone is read.
    const auto under = [&](const ZoneId& z) { return t.zones.contains(z) && t.zone(z).placement == "underground"; };
    core::OrderedMap<ZoneId, std::size_t> part_of;
    std::vector<LevelPart> parts;
    for (const auto& [id, zone] : t.zones) {
        if (part_of.contains(id)) continue;
        LevelPart part;
        std::vector<ZoneId> stack{id};
        // A zone is marked when it is pushed, not when it is popped, so it cannot enter the stack
        // twice. The index is right only because the group is appended after its fill ends.
        part_of.insert_or_assign(id, parts.size());
        while (!stack.empty()) {
            // A copy, since pop_back destroys the element.
            const ZoneId z = stack.back();
            stack.pop_back();
            part.zones.push_back(z);
            part.players = part.players || t.zone(z).type == rules::ZoneType::PLAYER;
            for (const auto& link : t.connections) {
                if (link.type == rules::ConnectionType::FICTIVE) continue;
                // Links have no direction here, so each is tried from both ends.
                for (const auto& [a, b] : {std::pair{link.zone_a, link.zone_b}, std::pair{link.zone_b, link.zone_a}}) {
                    if (!(a == z) || !t.zones.contains(b) || under(a) != under(b) || part_of.contains(b)) continue;
                    part_of.insert_or_assign(b, parts.size());
                    stack.push_back(b);
                }
            }
        }
        parts.push_back(std::move(part));
    }
    // Needs a second pass: the group at the far end may not have existed while the first was being
    // filled.
    for (std::size_t i = 0; i < t.connections.size(); ++i) {
        const auto& link = t.connections[i];
        if (link.type == rules::ConnectionType::FICTIVE || !t.zones.contains(link.zone_a) ||
            !t.zones.contains(link.zone_b) || under(link.zone_a) == under(link.zone_b))
            continue;
        // The two ends lie on different levels and so in different groups, which means no group
        // gets the same link twice. Parallel links between the same two zones count separately.
        for (const ZoneId& end : {link.zone_a, link.zone_b}) parts[part_of.at(end)].up_links.push_back(i);
    }
    return parts;
}

// The zones in their order, as a list: "[1, 4, 5]".
std::string zone_list(std::vector<ZoneId> zones) {
    // The fill yields zones in stack order; sorting makes the message independent of it. The list
    // is taken by value, so the caller's order stays as it was.
    std::sort(zones.begin(), zones.end());
    std::string out = "[";
    for (std::size_t i = 0; i < zones.size(); ++i) out += (i ? ", " : "") + zones[i].repr();
    return out + "]";
}

}  // namespace

// Gathers every fault instead of stopping at the first. A fault without a zone concerns the
// template as a whole or a group of zones.
std::vector<ShapeFault> shape_faults(const Template& t) {
    std::vector<ShapeFault> out;
    if (t.region_mode == "boxes") {
        // An absent, null or empty box counts as none; what a box contains is not examined here.
        for (const auto& [id, zone] : t.zones)
            if (!zone.box || zone.box->is_null() || zone.box->empty())
                out.push_back({id, "no `box` \u2014 region_mode \"boxes\" gives the map's cells to the zones' boxes "
                                   "only, so every zone needs one [row_from, row_to, col_from, col_to]"});
    }
    if (t.center_round && !t.center_id())
        out.push_back({std::nullopt, "center_round=true needs a centre zone \u2014 no zone is \"type\": \"treasure\""});
    if (t.kind == "mirror") {
        // Sorted as a copy, so [1, 0] is accepted too, while [0] and [0, 1, 2] are not.
        std::vector<int> players = t.players;
        std::sort(players.begin(), players.end());
        if (players != std::vector<int>{0, 1})
            out.push_back({std::nullopt, "a mirror map is played by players 0 and 1 (0 on the surface, 1 on its copy on "
                                         "the second level): players must be [0, 1]"});
        for (const auto& [id, zone] : t.zones) {
            if (zone.type == rules::ZoneType::PLAYER && zone.owner != 0)
                out.push_back({id, "a mirror template has one `player` zone, of colour 0: its copy on the second level "
                                   "is player 1's"});
            // This has to be caught here, because two_level is false for a mirror template and the
            // test of the levels below does not run.
            if (zone.placement == "underground")
                out.push_back({id, "placement \"underground\" in a mirror template \u2014 the second level is a copy of "
                                   "the surface; leave placement out"});
        }
    }
    if (two_level(t)) {
        for (const LevelPart& part : level_parts(t)) {
            // A group with a player zone can be entered from its own level, and one with two links
            // has a second way out. For example, zones 4 and 5 below without a player and with the
            // single link 2-4 are reported; adding a link 1-5 clears them.
            if (part.players || part.up_links.size() >= 2) continue;
            // Any zone will do, as a group never spans two levels and holds at least the zone it
            // was started from.
            const bool under = t.zone(part.zones.front()).placement == "underground";
            const std::string level = under ? "underground" : "on the surface";
            out.push_back({std::nullopt,
                           "zone(s) " + zone_list(part.zones) + " " + level + " hold no player zone and have " +
                               (part.up_links.empty() ? std::string("no link") : std::string("one link")) +
                               " to the other level \u2014 a gate between the levels would lead nowhere; link them "
                               "to the other level twice or more, or to a player zone on their own level"});
        }
    }
    return out;
}

// Throws with the first violation as its text and returns quietly when there is none.
void check(const Template& t) {
    if (auto v = first_violation(t)) throw core::ValueError(*v);
}

}  // namespace brimsolt::domain::limits
