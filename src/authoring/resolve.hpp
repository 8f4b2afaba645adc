// Effective settings from a template's object rules and availability policies: the banned
// bits of one reference tab, the override tables of one zone that the treasure stage reads,
// and the settings of one object type in one zone over rules given as maps.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/ordered_map.hpp"
#include "domain/domain.hpp"

namespace brimsolt::reference::base {
class ReferenceCatalog;
}

namespace brimsolt::authoring::resolve {

// The tab's final banned bits, ascending: the base bits, plus the bits of the policy's
// forbidden names, minus those of its allowed names (allowing wins). No policy, or an empty
// one, gives the base bits sorted.
std::vector<std::int64_t> resolve_availability(const reference::base::ReferenceCatalog& catalog,
                                               const domain::rules::AvailabilityPolicy* policy,
                                               const std::vector<std::int64_t>& base_banned_bits = {});

// The target key of a rule's object text: "type|*" for a bare type, "type|subtype" as given,
// "|*" for an absent or empty text.
std::string rule_key(const std::optional<std::string>& obj);

// Blocked targets and the value, frequency and cap overrides of one zone, keyed by target.
struct OverrideTables {
    std::set<std::string> blocked;
    core::OrderedMap<std::string, std::int64_t> value;
    core::OrderedMap<std::string, std::int64_t> freq;
    core::OrderedMap<std::string, std::int64_t> max_in_zone;
    core::OrderedMap<std::string, std::int64_t> max_on_map;
};

// The template's rules, then the zone's, each in order: a later rule wins a key and setting,
// and nothing lifts a block. A rule with a category targets every type of that category.
OverrideTables object_rule_overrides(const domain::template_::Template& t, const domain::Zone& zone);

// Effective settings of object types per zone over rule maps ({"obj", "type", "value",
// "freq", "max_in_zone", "max_on_map", "factions"}).
class ObjectSettingsResolver {
public:
    bool has_water = false;
    std::vector<nlohmann::ordered_json> template_rules;
    core::OrderedMap<std::string, std::vector<nlohmann::ordered_json>> zone_rules;

    ObjectSettingsResolver(bool has_water = false, std::vector<nlohmann::ordered_json> template_rules = {},
                           core::OrderedMap<std::string, std::vector<nlohmann::ordered_json>> zone_rules = {});

    // {"value", "freq", "max_in_zone", "max_on_map", "factions", "blocked", "category",
    // "placement"}. A rule map it examines without "obj", or a matching one without "type",
    // is a LookupError.
    nlohmann::ordered_json resolve(const std::string& zone_name, const std::string& obj_type) const;

    // Every catalogued type the zone may pick (not blocked, frequency above 0), by category
    // ascending, then frequency descending, ties in table order.
    std::vector<std::pair<std::string, nlohmann::ordered_json>> pickable(const std::string& zone_name) const;
};

}  // namespace brimsolt::authoring::resolve
