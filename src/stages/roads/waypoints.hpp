// Waypoints of a long road: up to ROAD_WP_MAX_ cells, each a random step ahead of the last in
// a cone around the line to the target, moved to the nearest open cell away from walls in an
// allowed region, and picked among the tries with a strong preference for cells deep inside
// their zone. Roads are then routed leg by leg through them.
#pragma once

#include <optional>
#include <vector>

#include "stages/roads/context.hpp"

namespace brimsolt::stages::roads::detail {

// The waypoints from p0 toward p1 (neither end included, though p1 may be the last).
std::vector<Cell> _road_waypoints(RoadContext& ctx, Cell p0, Cell p1, const Regions& regions_ok,
                                  const RoadTuning& t = tuning_());

// The first acceptable cell on the square rings of radius 0 to 13 around `ideal`, each ring
// walked row by row from its top-left corner; absent when none qualifies.
std::optional<Cell> _nearest_routable(RoadContext& ctx, Cell ideal, const Regions& regions_ok,
                                      const RoadTuning& t = tuning_());

// Not a visit cell, and all four orthogonal neighbours on the region map, free and dry.
bool _wp_in_open_ground(RoadContext& ctx, Cell p, const Regions& regions_ok);

}  // namespace brimsolt::stages::roads::detail
