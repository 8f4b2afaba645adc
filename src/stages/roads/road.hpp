// One road between two points: its real ends (doors and town aprons), its noise phase, the
// legs through random waypoints with retries and fallbacks, and the painting of the result.
#pragma once

#include <optional>
#include <vector>

#include "stages/roads/context.hpp"

namespace brimsolt::stages::roads::detail {

// Builds and records the road from p0 to p1 (objects' anchors stand for their doors) and
// returns the routed path, or absent when no route was found.
std::optional<Path> _road(RoadContext& ctx, Cell p0, Cell p1, const Regions& regions_ok);

// The path from ra to rb through the waypoints, or absent.
std::optional<Path> _route_via(RoadContext& ctx, Cell ra, Cell rb,
                               const std::vector<Cell>& waypoints, const Regions& regions_ok,
                               Phase phase);

// Records a path as road: trims it where it leaves the network for the last time, then paints
// its first unbroken run of paintable cells. Returns the painted cells in path order.
std::vector<Cell> _add_road_path(RoadContext& ctx, const std::vector<Cell>& path);

// The path, or its tail from the last cell (the final one not counted) that touches the road
// network, when its first cell touches it.
std::vector<Cell> _trim_to_last_touch(RoadContext& ctx, const std::vector<Cell>& path);

// The door of the object at `endpoint`, or the endpoint itself when no object is recorded
// there (or the object has no door).
Cell road_end_of_(RoadContext& ctx, Cell endpoint);

// A road's noise phase: two draws of uniform(0, 6.2832), the row phase first.
Phase draw_phase_(RoadContext& ctx);

}  // namespace brimsolt::stages::roads::detail
