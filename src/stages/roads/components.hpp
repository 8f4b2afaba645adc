// How road cells hang together, and the two passes that take cells out of the network
// without cutting it: thinning (cells that only thicken the network) and ring opening (zone
// road cells that no terminus needs).
#pragma once

#include <functional>
#include <vector>

#include "core/cell.hpp"
#include "domain/zone_id.hpp"
#include "grid/cell_set.hpp"

namespace brimsolt::generator {
class MapState;
}

namespace brimsolt::stages::roads {

using core::Cell;
using CellSet = grid::cell_set::CellSet;

// The 8-connected components of `roads`. Seeds are drawn in ascending (row, col) order, so
// the components stand in the order of their smallest cells.
std::vector<CellSet> _road_components(const CellSet& roads);

// The road cells of `roads` that are the only road cell on or beside a door (the door and
// its four neighbours), one per such door.
CellSet _sole_door_cells(const std::vector<Cell>& doors, const CellSet& roads);
CellSet _sole_door_cells(const generator::MapState& ctx, const CellSet& roads);

// Removes from the grid's road layer every cell that only thickens the network; gate-clear
// cells, cells on or beside a visit cell and the sole road access of a door stay.
void _thin_road(generator::MapState& ctx);

// Removes the zone's road cells that no terminus (gate-line cell, road end, cell on or
// beside a destination) needs, without changing which cells are joined.
void _open_zone_rings(generator::MapState& ctx, const domain::ZoneId& zone);
// The same with `roads` the map's road cells, kept so as the zone's rings open: zone after
// zone, the map's road set is not read again.
void _open_zone_rings(generator::MapState& ctx, const domain::ZoneId& zone, CellSet& roads);

namespace detail {

// Whether the cell's road neighbours (at least three) are joined to one another, without
// the cell, inside its 5x5 window of `roads`.
bool redundant_(const CellSet& roads, Cell cell);

// The thinning sweeps over `roads`: `keep(cell, doors)` protects a cell, `doors_of(roads)`
// gives the sole door cells at the start of each sweep.
using KeepTest = std::function<bool(Cell, const CellSet& doors)>;
using DoorCells = std::function<CellSet(const CellSet& roads)>;
void thin_(CellSet& roads, const KeepTest& keep, const DoorCells& doors_of);

// Ring opening over the zone's road cells; true when a cell was removed. The `fixed` road
// cells (those outside the zone) are never removed, and no cell goes whose loss parts them
// from the road cells they join.
bool open_rings_(CellSet& zone_roads, const std::function<bool(Cell)>& is_terminus, const CellSet* fixed = nullptr);

}  // namespace detail

}  // namespace brimsolt::stages::roads
