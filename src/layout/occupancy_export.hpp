// What the context knows of every cell as one occupancy grid of roles (water, barrier,
// skeleton, roads, object bodies, decorations, visit cells, guards), and the developer's
// text picture of the zones, the barrier and the skeleton.
#pragma once

#include <string>

#include "generator/map_state.hpp"
#include "grid/tile_map.hpp"

namespace brimsolt::layout::geometry_regions {

using generator::MapState;

// A new role grid of the context's cells, stored as ctx.tm; the highest role claiming a
// cell wins.
grid::tile_map::detail::TileMapBase_& build_occupancy(MapState& ctx);

// The zones, the barrier and the skeleton as text, one character per sampled cell, about
// `target` columns wide. Builds a skeleton first when the context has none.
std::string ascii_skeleton(MapState& ctx, int target = 80);

}  // namespace brimsolt::layout::geometry_regions
