// The late passes of the road network: more attempts for every road node whose door is
// still unserved, a road to one guard cell of each served node that has none on the road,
// and the visit cells of road nodes beside a road turned into road.
#pragma once

#include <cstdint>

#include "core/cell.hpp"
#include "grid/cell_set.hpp"

namespace brimsolt::generator {
class MapState;
}

namespace brimsolt::stages::roads {

using core::Cell;
using CellSet = grid::cell_set::CellSet;

// Tries the zone's start candidates for every unserved road node, then reports on the
// console the nodes that still have no road at the door.
void _ensure_portal_roads(generator::MapState& ctx);

void _hook_guard_approaches(generator::MapState& ctx);

// Chebyshev distance from the cell to the nearest cell of `roads`; 1000000000 for none.
std::int64_t _dist_to_nearest_road(Cell cell, const CellSet& roads);

void _roads_onto_visits(generator::MapState& ctx);

}  // namespace brimsolt::stages::roads
