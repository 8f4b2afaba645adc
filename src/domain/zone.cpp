/*
 * Field names and equality go through the generic helpers in fields, while the legacy dictionary
 * is written out by hand, key by key. A member added to Zone therefore does not reach the legacy
 * form until a line is added for it here.
 */
#include "domain/zone.hpp"

namespace brimsolt::domain::zone {

std::vector<std::string> Zone::field_names() { return fields::names<Zone>(); }
bool operator==(const Zone& a, const Zone& b) { return fields::equal(a, b); }

core::Json Zone::to_legacy_dict() const {
    using fields::value;
    core::Json out = core::Json::object();
    // The member `type` goes out under the key "ztype"; the other keys match their member names.
    out["ztype"] = value(type);
    out["slot"] = slot;
    out["base_size"] = base_size;
    out["owner"] = value(owner);
    out["terrain"] = terrain;
    out["owned_towns"] = owned_towns;
    out["neutral_towns"] = neutral_towns;
    out["mines"] = value(mines);
    out["guard_strength"] = guard_strength;
    out["min_guarded_value"] = value(min_guarded_value);
    out["faction_lock"] = faction_lock;
    out["dwelling_factions"] = value(dwelling_factions);
    out["neutral_zone"] = neutral_zone;
    out["town_preset"] = value(town_preset);
    out["neutral_town_preset"] = value(neutral_town_preset);
    out["starting_hero"] = starting_hero;
    core::Json rules_out = core::Json::array();
    for (const auto& rule : object_rules) rules_out.push_back(rule.to_legacy_dict());
    out["object_rules"] = std::move(rules_out);
    return out;
}

}  // namespace brimsolt::domain::zone
