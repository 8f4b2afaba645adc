// Two-level maps: a template with underground zones is generated as two one-level runs on one
// joint zone layout, the underground run first, and the two maps are merged into one
// two-level map.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "domain/template.hpp"
#include "core/ordered_map.hpp"
#include "domain/zone_id.hpp"
#include "generator/pipeline.hpp"
#include "driver/map_generator.hpp"
#include "mapfile/h4c_map.hpp"

namespace brimsolt::generator {
class MapState;
}

namespace brimsolt::driver::two_level {

using domain::ZoneId;
using domain::template_::Template;
using generator::MapState;
using mapfile::h4c_map::H4CMap;

// Soil id of the subterranean soil that every underground zone gets.
inline constexpr int SUBTERRANEAN = 8;
// Tile cave data of every level-1 tile of a merged map.
inline constexpr std::int64_t UNDERGROUND_CAVE_DATA = 0x80000;

// Whether the template is generated as two runs: not a mirror template, an underground
// level, and at least one zone placed "underground".
bool is_two_level(const Template& t);
// (underground zone ids, surface zone ids), both in the template's zone order.
std::pair<std::vector<ZoneId>, std::vector<ZoneId>> _split_zone_ids(const Template& t);
// A copy of `t` with only the zones of `keep` and the connections between them, the given
// players and teams, no underground level and no layout.
Template _sub_template(const Template& t, const std::vector<ZoneId>& keep, const std::vector<int>& players,
                       const std::vector<std::vector<int>>& teams);

// The underground run's sub-template (the level of the players' zones), laid out on the
// joint layout of `seed` as the two-level generation lays it out.
Template _under_template(const Template& t, std::int64_t seed);

// On the context of one level's run, made from the level's sub-template `level`: partitions
// the level, pulls together the zones that a link of the level joins but that share no border
// there, and makes the centres the level's fixed centres.
void _join_level(MapState& ctx, Template& level);

// The links (underground zone, surface zone) that realised by nothing, in link order, after
// both runs; per level the targets the reachability repair of its run left unreached; and
// each level's region map as its run left it (level 0 the surface, level 1 the underground).
struct TwoLevelResult {
    H4CMap map;
    std::vector<std::pair<ZoneId, ZoneId>> missed_links;
    std::vector<core::Cell> unreached_surface;
    std::vector<core::Cell> unreached_under;
    grid::map_cells::RegionMap surface_regions;
    grid::map_cells::RegionMap under_regions;
};

// The merged two-level map of `t` (not saved): the joint layout, the underground run, the
// hand-over of its gates and monoliths, the surface run, the link report and the merge.
// Of `options` the underground run takes the seed, `base_map`, the faction and name overrides
// and the soil and arena settings; the surface run the seed plus 101, `surf_base` and the soil
// and arena settings; `progress` hears both runs; the language travels on the template.
TwoLevelResult generate_two_level(const Template& t, const generator::MapStateOptions& options = {});

// Turns the underground run's document into the two-level map: level 0 takes the surface
// run's tiles, relief and objects, level 1 the underground run's tiles and objects (stamped
// level 1), a flat relief; the army records go last. Returns that same document.
// core::ValueError "passes must be 1-level" when either document holds other than one
// level of tiles (nothing is changed then).
H4CMap& merge_levels(MapState& under, const H4CMap& surface, int map_size);
// The same, taking the surface's tiles and objects instead of copying them (the surface
// document is left with emptied records).
H4CMap& merge_levels(MapState& under, H4CMap&& surface, int map_size);

}  // namespace brimsolt::driver::two_level
