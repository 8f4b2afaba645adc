// The checks of one zone file.
#include "authoring/lint/checks.hpp"
#include "core/text.hpp"
#include "domain/rules.hpp"

namespace brimsolt::authoring::lint::detail {
namespace {

using domain::rules::ZoneType;

// No terrain, null, "match_town" and the ids of SOIL_IDS pass. Everything else is refused, 0
// included.
void check_terrain(Report_& rep, const std::string& where, const Json& zd) {
    const Json* terrain = member(zd, "terrain");
    if (!terrain || terrain->is_null() || is_text(*terrain, "match_town") || one_of(*terrain, SOIL_IDS())) return;
    rep.error(where, "terrain=" + quoted(*terrain) +
                         " \u2014 a soil id 1..8 (1 grass, 2 rough, 3 swamp, 4 volcanic, 5 snow, 6 sand, 7 dirt, "
                         "8 subterranean) or \"match_town\"");
}

void check_mines(Report_& rep, const std::string& where, const Json& zd) {
    const Json* value = member(zd, "mines");
    if (!is_set(value)) return;
    if (!value->is_object()) {
        rep.error(where, "mines must be an object {resource: count}");
        return;
    }
    // Name and count are judged separately, so an entry with an unknown name and a bad count gives
    // two errors.
    for (auto it = value->begin(); it != value->end(); ++it) {
        if (!one_of(Json(it.key()), MINES())) {
            rep.error(where, "unknown mine " + quoted(Json(it.key())) + " \u2014 one of " +
                                 list_text(sorted_by_text(MINES())));
        }
        const Json& count = it.value();
        // is_whole goes first so that number_value has a result to dereference. A count of 2.0
        // passes, while true and 1.5 are refused.
        if (!is_whole(count) || *number_value(count) < 0) {
            rep.error(where, "mines." + it.key() + "=" + quoted(count) + " must be a count >= 0");
        }
    }
}

// Owners are tested with is_null and not with is_set, because colour 0 is a valid owner that
// is_set would take for missing. An empty `players` means that the template gave no usable list,
// so the membership test is skipped instead of blaming each zone for it. With players [0, 1], an
// owner of 2 is an error in a player zone; in a zone of another known type any owner only gives a
// warning.
void check_owner(Report_& rep, const std::string& where, const Json& zd, const std::vector<Json>& players) {
    const Json& type = value_or_null(zd, "type");
    const Json& owner = value_or_null(zd, "owner");
    if (is_text(type, to_string(ZoneType::PLAYER))) {
        if (owner.is_null()) {
            rep.error(where, "a `player` zone needs an `owner` colour (0 = Red, 1 = Blue \u2026)");
        } else if (!players.empty() && !one_of(owner, players)) {
            rep.error(where, "owner=" + display(owner) + " is not in the template's players " + list_text(players));
        }
        // The player's main town is the zone's first owned town, and his hero stands at its gate.
        const Json& owned = value_or_null(zd, "owned_towns");
        // Missing, null and 0 all mean no owned town. The message names the owner, so it is held
        // back when there is none; that case already has its own error above.
        if ((owned.is_null() || equal(owned, Json(0))) && !owner.is_null())
            rep.error(where, "owned_towns=" + (owned.is_null() ? std::string("0 (the default)") : display(owned)) +
                                 " \u2014 a `player` zone needs 1 or more: its first town is the main town of player " +
                                 display(owner) + ", whose hero starts at its gate");
    } else if (!owner.is_null() && one_of(type, ZONE_TYPES())) {
        // (A type that is missing or unknown is refused on its own line.)
        rep.warn(where, "owner=" + display(owner) + " on a " + quoted(type) +
                            " zone \u2014 only `player` zones are owned; it is ignored");
    }
}

}  // namespace

// Checks one zone object and reports under `where`. The walk fills in an id taken from the file
// name before it calls this, and afterwards hands the zone to the loader's build_zone only if no
// error was added here; warnings do not hold that step back.
void _check_zone(Report_& rep, const std::string& where, const Json& zd, const std::vector<Json>& players,
                 int map_size) {
    _check_keys(rep, where, zd, ZONE_KEYS(), "field");
    // The tests run from null to not whole to 0, so a bad id gets exactly one message. The order
    // matters for the last one: only a whole number reaches it, and there "not set" can only mean
    // 0.
    const Json& id = value_or_null(zd, "id");
    if (id.is_null()) {
        // The walk gives a zone file named by a whole number that number as its id.
        rep.error(where, "no `id`, and the file's name is no whole number to stand for one \u2014 every zone file "
                         "needs a whole-number `id` (connections reference it)");
    } else if (!is_whole(id)) {
        rep.error(where, "id=" + quoted(id) + " \u2014 every zone file needs a whole-number `id` (connections reference it)");
    } else if (!is_set(&id)) {
        // The loader takes an id of 0 for no id at all and names the zone after its file.
        rep.error(where, "id=" + quoted(id) + " \u2014 a zone id is a whole number other than 0 (0 stands for no id)");
    }
    const Json& type = value_or_null(zd, "type");
    // A missing type and an unknown one share this error but not its wording: without a type there
    // is no value to quote and no place to point to.
    if (!one_of(type, ZONE_TYPES()))
        rep.error(where, (type.is_null() ? std::string("no `type`") : "type=" + quoted(type)) + " \u2014 one of " +
                             list_text(sorted_by_text(ZONE_TYPES())) +
                             (type.is_null() ? std::string() : rep.place(where, {std::string("type")})));
    _int(rep, where, zd, "base_size", 0);  // 0 stands for the default size
    _in(rep, where, zd, "guard_strength", TIERS(), "1=weak 2=normal 3=strong");
    _in(rep, where, zd, "town_preset", TOWN_PRESETS());
    _in(rep, where, zd, "neutral_town_preset", TOWN_PRESETS());
    _in(rep, where, zd, "shape", ZONE_SHAPES());
    for (const char* key : {"owned_towns", "neutral_towns", "loose_resources", "value_budget"}) _int(rep, where, zd, key, 0);
    const Json* rules = member(zd, "object_rules");
    // A missing list is passed on as an empty one, while an explicit null goes to _rules as it
    // stands. The treasure bands below are handled in the same way.
    _rules(rep, where, rules ? *rules : Json::array());
    const Json* bands = member(zd, "treasure_bands");
    _bands(rep, where, bands ? *bands : Json::array());
    _portal_pair(rep, where, member(zd, "portal_pair"));
    check_terrain(rep, where, zd);
    check_mines(rep, where, zd);
    check_owner(rep, where, zd, players);

    const Json& budget = value_or_null(zd, "value_budget");
    // Water zones are left out of this warning. For the other types a missing budget, null and 0
    // are treated alike, and the result is a warning, so the zone can still go on to the loader.
    if ((budget.is_null() || equal(budget, Json(0))) && !is_text(type, to_string(ZoneType::WATER))) {
        rep.warn(where, "value_budget is 0/absent \u2014 this zone gets NO guarded loot");
    }
    const Json& hero = value_or_null(zd, "starting_hero");
    // Only an explicit false is worth a warning; a missing or null setting stays silent.
    // is_boolean has to come before get<bool>, which is meant for boolean values only.
    if (is_text(type, to_string(ZoneType::PLAYER)) && hero.is_boolean() && !hero.get<bool>()) {
        rep.warn(where, "starting_hero: false is IGNORED \u2014 a player's main town always gets a hero at its gate");
    }
    _check_zone_bounds(rep, where, zd, map_size);
}

}  // namespace brimsolt::authoring::lint::detail
