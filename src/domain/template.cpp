/*
 * Supplies the default object-type lists, the lookups over a template's zones and connections, and
 * the legacy export. The scanning lookups follow stored order and return the first match, or ids
 * in that order, while zone() goes by key. An absent zone is an error in zone(), whereas the other
 * single-result lookups report no match as an empty optional or a null pointer.
 */
#include "domain/template.hpp"

#include "core/errors.hpp"

namespace brimsolt::domain::template_ {

using rules::ZoneType;

std::vector<std::string> Template::field_names() { return fields::names<Template>(); }
// Compares through the field table, so the level members play no part and a field left out of the
// table would go unnoticed.
bool operator==(const Template& a, const Template& b) { return fields::equal(a, b); }

// A Template starts with its own copy of this list, so editing one template's types leaves the
// default unchanged.
const std::vector<std::string>& default_safe_variety_types() {
    static const std::vector<std::string> types = {
        "school", "shrine", "fountain", "mana_recharger", "academy", "temple", "tower", "teacher",
        "medicine_wagon", "blattner_stone", "tree_of_knowledge", "arena", "training_grounds",
        "sanctuary", "conservatory", "idol_of_fortune", "mercenary_camp", "coliseum", "sphinx",
        "creature_bank", "creature_dwelling", "movement_booster", "pathfinder", "sacred_grove",
        "faerie_ring", "clover_field", "rainbow", "tavern", "trading_post", "blacksmith",
        "cartographer", "sign", "prison", "magic_gem", "scroll", "parchment",
        "weekly_material_generator", "garrison", "pandoras_box", "seers_hut", "abandoned_mine",
        "vein", "windmill"};
    return types;
}

const std::set<std::string>& default_free_loot_types() {
    // The default lists overlap: medicine_wagon is here and in the variety list, and garrison is
    // in the variety list and the fill exclusions.
    static const std::set<std::string> types = {"campfire", "corpse", "material_pile",
                                                "medicine_wagon", "random_material_pile",
                                                "treasure"};
    return types;
}

const std::set<std::string>& default_fill_exclude() {
    static const std::set<std::string> types = {
        "border_gate", "border_guard", "decorative", "deletion_marker", "filler_decor",
        "filler_obstacle", "garrison", "landmark", "mine", "nothing", "random_creature_dwelling",
        "random_monster", "random_town", "system_object", "town"};
    return types;
}

namespace {

template <class Pred>
std::vector<ZoneId> ids_where(const core::OrderedMap<ZoneId, Zone>& zones, Pred pred) {
    std::vector<ZoneId> out;
    for (const auto& [zid, z] : zones)
        if (pred(z)) out.push_back(zid);
    return out;
}

}  // namespace

std::vector<ZoneId> Template::outer_zones() const {
    // Takes in JUNCTION and WATER zones as well as PLAYER and NEUTRAL ones.
    return ids_where(zones, [](const Zone& z) { return z.type != ZoneType::TREASURE; });
}

std::vector<ZoneId> Template::player_zones() const {
    return ids_where(zones, [](const Zone& z) { return z.type == ZoneType::PLAYER; });
}

std::vector<ZoneId> Template::neutral_zones() const {
    return ids_where(zones, [](const Zone& z) { return z.type == ZoneType::NEUTRAL; });
}

Zone& Template::zone(const ZoneId& zid) {
    auto it = zones.find(zid);
    if (it == zones.end()) throw core::LookupError(zid.repr());
    return it->second;
}

const Zone& Template::zone(const ZoneId& zid) const {
    auto it = zones.find(zid);
    if (it == zones.end()) throw core::LookupError(zid.repr());
    return it->second;
}

std::optional<ZoneId> Template::center_id() const {
    // A second TREASURE zone is ignored here, yet outer_zones() leaves it out too.
    for (const auto& [zid, z] : zones)
        if (z.type == ZoneType::TREASURE) return zid;
    return std::nullopt;
}

std::optional<ZoneId> Template::zone_by_slot(const std::string& slot) const {
    for (const auto& [zid, z] : zones)
        if (z.slot == slot) return zid;
    return std::nullopt;
}

// The pointer leads into the connections vector, so adding or removing connections can invalidate
// it. A zone with several connections yields the earliest one.
const Connection* Template::connection_of(const ZoneId& zid) const {
    for (const auto& c : connections)
        if (c.touches(zid)) return &c;
    return nullptr;
}

Connection* Template::connection_of(const ZoneId& zid) {
    for (auto& c : connections)
        if (c.touches(zid)) return &c;
    return nullptr;
}

// Writes only part of the template: kind, object_rules, availability and the level members, among
// others, are not exported.
core::Json Template::to_legacy_dict() const {
    using fields::value;
    core::Json out = core::Json::object();
    out["name"] = name;
    out["map_size"] = map_size;
    out["has_water"] = has_water;
    out["has_underground"] = has_underground;
    out["players"] = value(players);
    out["teams"] = value(teams);
    out["multiplayer"] = multiplayer;
    out["description"] = description;
    out["victory"] = victory;
    out["road_type"] = road_type;
    core::Json zones_out = core::Json::object();
    // Zones are keyed by the text form of their ids, since JSON object keys must be strings.
    for (const auto& [zid, z] : zones) zones_out[zid.str()] = z.to_legacy_dict();
    out["zones"] = std::move(zones_out);
    out["layout"] = value(layout);
    core::Json connections_out = core::Json::array();
    for (const auto& c : connections) connections_out.push_back(c.to_legacy_dict());
    out["connections"] = std::move(connections_out);
    return out;
}

}  // namespace brimsolt::domain::template_
