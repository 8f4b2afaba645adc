// The in-memory map template: template-wide settings, the zones in their insertion order,
// the connections in file order and the template-wide object rules. A Template is a plain
// value: copying it copies its zones and connections (the two-level builder generates on
// copies, never on the registry's record).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/cell.hpp"
#include "core/json.hpp"
#include "core/ordered_map.hpp"
#include "domain/connection.hpp"
#include "domain/fields.hpp"
#include "domain/rules.hpp"
#include "domain/zone.hpp"
#include "domain/zone_id.hpp"

namespace brimsolt::domain::template_ {

using connection::Connection;
using rules::AvailabilityPolicy;
using rules::ObjectRule;
using zone::Zone;

// Members that the two-level builder attaches to the per-level copies of a template. They
// are not template fields: never loaded, saved, exported or compared, and absent on every
// template that the builder did not make.
struct LevelMembers {
    std::optional<std::string> ug_role;                            // "under" or "surface"
    std::optional<core::OrderedMap<ZoneId, core::Cell>> fixed_zc;  // zone id -> fixed centre
    std::optional<double> barrier_max_halfwidth{};
    std::optional<std::int64_t> ug_guard_value{};
    std::optional<std::vector<std::pair<ZoneId, ZoneId>>> ug_edges;  // (underground, surface)
    std::optional<std::map<core::Cell, ZoneId>> surf_region;  // cell -> zone id or "barrier"
    std::optional<std::set<core::Cell>> surf_gate_clear{};
    std::optional<core::OrderedMap<int, core::Cell>> gate_cells;    // link index -> gate cell
    std::optional<core::OrderedMap<int, core::Cell>> ug_monoliths;  // link index -> monolith
};

// Default object types of the treasure stage's variety list (43, in order).
const std::vector<std::string>& default_safe_variety_types();
// Default object types of free loot pickups (6) and of the fill exclusions (15).
const std::set<std::string>& default_free_loot_types();
const std::set<std::string>& default_fill_exclude();
inline constexpr std::pair<double, double> DEFAULT_CORNER_OFFSET{-1.0, 0.0};

struct Template {
    std::string id{};
    std::string name{};
    std::string description{};
    std::string kind = "standard";
    int mirror_portal_pairs = 2;
    bool mirror_portal_at_gate = false;
    bool mirror_guard_on_portal = false;
    int map_size = 304;
    bool has_water = false;
    bool has_underground = false;
    std::string water_content = "water";
    double water_min_land_frac = 0.55;
    std::vector<int> players{};
    std::vector<std::vector<int>> teams{};
    bool multiplayer = false;
    core::Json victory = core::Json::object();
    core::Json restrictions = core::Json::object();
    core::OrderedMap<ZoneId, Zone> zones{};
    std::vector<Connection> connections{};
    core::OrderedMap<std::string, std::pair<double, double>> layout{};
    double outer_distance_scale = 1.0;
    bool center_round = false;
    bool center_corner = false;
    // Null where the folder gives null; readers take the default then (corner_offset()).
    std::optional<std::pair<double, double>> center_corner_offset = DEFAULT_CORNER_OFFSET;
    double center_corner_reach = 0.55;
    int road_type = 1;
    double map_rotation = 15.0;
    std::string region_mode = "voronoi";
    bool quarter_turn = false;
    int monster_strength = rules::HEAVY;
    std::vector<ObjectRule> object_rules{};
    std::vector<std::string> safe_variety_types = default_safe_variety_types();
    // Null where the folder gives null; readers take the default then (loot_types(), ...).
    std::optional<std::set<std::string>> free_loot_types = default_free_loot_types();
    std::optional<std::set<std::string>> fill_exclude = default_fill_exclude();
    bool deep_loot_pockets = true;
    bool grail = true;
    int grail_threshold = 2;
    std::string language = "en";
    int fp_span = 11;
    int fp_dilate = 1;
    int edge_margin = 3;
    double pile_prob = 0.7;
    double diversity_penalty = 2.0;
    int cosmetic_stride = 6;
    std::string base_h4c;
    std::optional<int> min_size{};
    std::optional<int> max_size{};
    std::optional<core::Json> human_positions{};
    std::optional<core::Json> all_positions{};
    std::optional<core::Json> rock_radius{};
    std::optional<core::Json> zone_sparseness{};
    core::OrderedMap<std::string, AvailabilityPolicy> availability{};

    // Not a field: see LevelMembers.
    LevelMembers level{};

    // A template, so that only the sources that read the table instantiate it.
    template <class R = Template>
    static constexpr auto field_table() {
        using fields::field;
        return std::tuple{
            field("id", &R::id),
            field("name", &R::name),
            field("description", &R::description),
            field("kind", &R::kind),
            field("mirror_portal_pairs", &R::mirror_portal_pairs),
            field("mirror_portal_at_gate", &R::mirror_portal_at_gate),
            field("mirror_guard_on_portal", &R::mirror_guard_on_portal),
            field("map_size", &R::map_size),
            field("has_water", &R::has_water),
            field("has_underground", &R::has_underground),
            field("water_content", &R::water_content),
            field("water_min_land_frac", &R::water_min_land_frac),
            field("players", &R::players),
            field("teams", &R::teams),
            field("multiplayer", &R::multiplayer),
            field("victory", &R::victory),
            field("restrictions", &R::restrictions),
            field("zones", &R::zones),
            field("connections", &R::connections),
            field("layout", &R::layout),
            field("outer_distance_scale", &R::outer_distance_scale),
            field("center_round", &R::center_round),
            field("center_corner", &R::center_corner),
            field("center_corner_offset", &R::center_corner_offset),
            field("center_corner_reach", &R::center_corner_reach),
            field("road_type", &R::road_type),
            field("map_rotation", &R::map_rotation),
            field("region_mode", &R::region_mode),
            field("quarter_turn", &R::quarter_turn),
            field("monster_strength", &R::monster_strength),
            field("object_rules", &R::object_rules),
            field("safe_variety_types", &R::safe_variety_types),
            field("free_loot_types", &R::free_loot_types),
            field("fill_exclude", &R::fill_exclude),
            field("deep_loot_pockets", &R::deep_loot_pockets),
            field("grail", &R::grail),
            field("grail_threshold", &R::grail_threshold),
            field("language", &R::language),
            field("fp_span", &R::fp_span),
            field("fp_dilate", &R::fp_dilate),
            field("edge_margin", &R::edge_margin),
            field("pile_prob", &R::pile_prob),
            field("diversity_penalty", &R::diversity_penalty),
            field("cosmetic_stride", &R::cosmetic_stride),
            field("base_h4c", &R::base_h4c),
            field("min_size", &R::min_size),
            field("max_size", &R::max_size),
            field("human_positions", &R::human_positions),
            field("all_positions", &R::all_positions),
            field("rock_radius", &R::rock_radius),
            field("zone_sparseness", &R::zone_sparseness),
            field("availability", &R::availability),
        };
    }
    // The 52 field names in order.
    static std::vector<std::string> field_names();

    // The fields that may hold null as generation reads them: a null reads as the default.
    std::pair<double, double> corner_offset() const { return center_corner_offset.value_or(DEFAULT_CORNER_OFFSET); }
    const std::set<std::string>& loot_types() const {
        return free_loot_types ? *free_loot_types : default_free_loot_types();
    }
    const std::set<std::string>& fill_excluded() const { return fill_exclude ? *fill_exclude : default_fill_exclude(); }

    // Ids of the zones whose type is not TREASURE, in zone order.
    std::vector<ZoneId> outer_zones() const;
    std::vector<ZoneId> player_zones() const;
    std::vector<ZoneId> neutral_zones() const;
    // The zone stored under `zid`; LookupError naming the id when there is none.
    Zone& zone(const ZoneId& zid);
    const Zone& zone(const ZoneId& zid) const;
    // The first TREASURE zone: the centre.
    std::optional<ZoneId> center_id() const;
    std::optional<ZoneId> zone_by_slot(const std::string& slot) const;
    // The first connection that touches the zone, or null.
    const Connection* connection_of(const ZoneId& zid) const;
    Connection* connection_of(const ZoneId& zid);

    // The 13 legacy keys from "name" to "connections".
    core::Json to_legacy_dict() const;

    friend bool operator==(const Template& a, const Template& b);
};

}  // namespace brimsolt::domain::template_
