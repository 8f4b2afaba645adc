// One zone of a template: identity and type, size and layout slot, owner and towns, soil,
// mines, guards and treasure, object rules and portal request, and the settings the
// template format accepts but generation does not use yet (from `zone_repulsion` on).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/json.hpp"
#include "core/ordered_map.hpp"
#include "domain/fields.hpp"
#include "domain/rules.hpp"
#include "domain/zone_id.hpp"

namespace brimsolt::domain::zone {

using rules::ObjectRule;
using rules::PortalPair;
using rules::TreasureBand;
using rules::ZoneType;

// Untyped values (boxes, requirement maps, rule lists) hold what the zone file gave.
struct Zone {
    // A default-built id holds a text, not the number 0, so number() on it throws until a real id
    // is assigned.
    ZoneId id{};
    ZoneType type = ZoneType::NEUTRAL;
    int base_size = 30;
    // An empty optional means that no weight was given, which stays distinct from a weight of 0.0.
    std::optional<double> weight{};
    std::string slot{};
    // No owner and owner 0 are two different states: the legacy dictionary writes null for the
    // first and 0 for the second.
    std::optional<int> owner{};
    // The optional around the Json keeps a box that was never given apart from one given as a JSON
    // null. Test the optional before looking at the value inside.
    std::optional<core::Json> box{};
    // Held as Json and not as a string, so it can take forms other than a plain name;
    // to_legacy_dict passes it on unchanged. Check its JSON type before reading it as text.
    core::Json terrain = "match_town";
    int owned_towns = 0;
    int neutral_towns = 0;
    bool faction_lock = false;
    // An absent list and an empty list differ: the legacy form is null for the first and an empty
    // array for the second.
    std::optional<std::vector<std::string>> dwelling_factions{};
    bool neutral_zone = false;
    std::optional<std::string> town_preset{};
    std::optional<std::string> neutral_town_preset{};
    bool starting_hero = false;
    core::OrderedMap<std::string, int> mines{};
    int guard_strength = rules::NORMAL;
    // 64 bits wide, like the other optional amounts below. Absent means no minimum was set, and
    // becomes null in the legacy form, whereas a minimum of 0 stays 0.
    std::optional<std::int64_t> min_guarded_value{};
    // Not carried by to_legacy_dict, just as id, weight, box, treasure_bands, loose_resources and
    // portal_pair are not, so a zone cannot be rebuilt in full from its legacy form.
    std::optional<std::int64_t> value_budget{};
    std::vector<TreasureBand> treasure_bands{};
    int loose_resources = 0;
    // Order matters to the legacy output: to_legacy_dict appends one entry per rule in the order
    // of this vector.
    std::vector<ObjectRule> object_rules{};
    PortalPair portal_pair{};
    std::string placement = "arbitrary";
    std::string shape = "random";
    bool zone_repulsion = false;
    bool allow_disconnected_roads = false;
    // Starts as an empty object and not as null, so a zone without requirements still has the JSON
    // type a reader of keys expects. The rule lists below start as empty arrays for the same
    // reason.
    core::Json requirements = core::Json::object();
    std::optional<std::int64_t> owned_town_frequency{};
    std::optional<std::int64_t> neutral_town_frequency{};
    std::optional<core::Json> allowed_factions{};
    bool town_same_type = false;
    core::Json town_type_rules = core::Json::array();
    core::Json mine_frequency = core::Json::object();
    core::Json zone_faction = core::Json::object();
    core::Json content_rules = core::Json::array();
    std::optional<core::Json> allowed_terrains{};
    bool terrain_by_town_type = false;
    core::Json terrain_rules = core::Json::array();
    std::optional<std::string> monster_mood{};
    std::optional<std::int64_t> join_percent{};
    bool join_for_money_only = false;
    std::optional<std::int64_t> max_road_block_value{};
    bool monster_by_town_type = false;
    std::optional<core::Json> monster_factions{};

    // A template, so that only the sources that read the table instantiate it.
    template <class R = Zone>
    static constexpr auto field_table() {
        using fields::field;
        // Each row binds a name to a member pointer, and the rows follow the declaration order of
        // the members. A new member needs a row here as well, at the matching place, or code that
        // walks the table will not see it. Renaming a member does not rename its field, since the
        // text is separate from the pointer.
        return std::tuple{
            field("id", &R::id),
            field("type", &R::type),
            field("base_size", &R::base_size),
            field("weight", &R::weight),
            field("slot", &R::slot),
            field("owner", &R::owner),
            field("box", &R::box),
            field("terrain", &R::terrain),
            field("owned_towns", &R::owned_towns),
            field("neutral_towns", &R::neutral_towns),
            field("faction_lock", &R::faction_lock),
            field("dwelling_factions", &R::dwelling_factions),
            field("neutral_zone", &R::neutral_zone),
            field("town_preset", &R::town_preset),
            field("neutral_town_preset", &R::neutral_town_preset),
            field("starting_hero", &R::starting_hero),
            field("mines", &R::mines),
            field("guard_strength", &R::guard_strength),
            field("min_guarded_value", &R::min_guarded_value),
            field("value_budget", &R::value_budget),
            field("treasure_bands", &R::treasure_bands),
            field("loose_resources", &R::loose_resources),
            field("object_rules", &R::object_rules),
            field("portal_pair", &R::portal_pair),
            field("placement", &R::placement),
            field("shape", &R::shape),
            field("zone_repulsion", &R::zone_repulsion),
            field("allow_disconnected_roads", &R::allow_disconnected_roads),
            field("requirements", &R::requirements),
            field("owned_town_frequency", &R::owned_town_frequency),
            field("neutral_town_frequency", &R::neutral_town_frequency),
            field("allowed_factions", &R::allowed_factions),
            field("town_same_type", &R::town_same_type),
            field("town_type_rules", &R::town_type_rules),
            field("mine_frequency", &R::mine_frequency),
            field("zone_faction", &R::zone_faction),
            field("content_rules", &R::content_rules),
            field("allowed_terrains", &R::allowed_terrains),
            field("terrain_by_town_type", &R::terrain_by_town_type),
            field("terrain_rules", &R::terrain_rules),
            field("monster_mood", &R::monster_mood),
            field("join_percent", &R::join_percent),
            field("join_for_money_only", &R::join_for_money_only),
            field("max_road_block_value", &R::max_road_block_value),
            field("monster_by_town_type", &R::monster_by_town_type),
            field("monster_factions", &R::monster_factions),
        };
    }
    // The 46 field names in order.
    static std::vector<std::string> field_names();

    // The 17 legacy keys in their fixed order; absent values are written as null.
    core::Json to_legacy_dict() const;

    friend bool operator==(const Zone& a, const Zone& b);
};

}  // namespace brimsolt::domain::zone
