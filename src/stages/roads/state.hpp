// What the road builders keep between their calls during one generation: the road ends,
// the wall distance map, whether the native router holds the grid, and the town bodies
// with their halo. The context holds one of these through an opaque pointer; only the
// roads read it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <vector>

#include "core/cell_bounds.hpp"
#include "grid/tile_map.hpp"

namespace brimsolt::generator {
class MapState;
}
namespace brimsolt::stages::roads {

struct RoadWallDist;  // road routing: wall distance map

struct RoadState {
    // While the network step runs over its region snapshot, when that holds every cell of the
    // region map: the box of each region code's cells (index BARRIER_BOX for the barrier).
    std::optional<std::vector<core::CellBounds>> region_boxes;
    std::optional<grid::cell_set::CellSet> road_ends;
    // The edge test at margin 2 of each cell of the map square as first asked: 0 not asked yet,
    // 1 false, 2 true.
    std::vector<std::uint8_t> edge_ok_2;
    std::shared_ptr<RoadWallDist> wall_dist;
    std::optional<bool> native_synced;
    std::optional<grid::cell_set::CellSet> town_bodies;
    std::optional<grid::cell_set::CellSet> town_halo;
};

// The context's road state, made at the first call (a const context hands it out too:
// the state is a cache).
RoadState& caches(const generator::MapState& ctx);

}  // namespace brimsolt::stages::roads
