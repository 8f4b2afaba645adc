// Where a walker starts and how far it gets: the start cells of every reachability test of a
// level (the door of each zone's first town, or the arrival cells of the links to the other
// level in a run without towns) and the strict flood that refuses a diagonal step between
// two closed shoulders.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "core/cell.hpp"
#include "grid/cell_set.hpp"

namespace brimsolt::generator {
class MapState;
}

namespace brimsolt::stages::repair {

using cell_set::CellSet;
using core::Cell;
using generator::MapState;

// The cell when a walker may stand on it, else its first orthogonal neighbour in the map that
// does not block (up, down, left, right), else the cell itself; absent for an absent cell.
std::optional<Cell> _standable(const MapState& ctx, std::optional<Cell> cell);
// One start per zone with a town, in zone order; the link arrival cells when there is none.
std::vector<Cell> flood_starts(const MapState& ctx);
// The visit cells of the two ends of every far link's gateway pair, in link order: a hero
// who reaches one end steps out at the other.
std::vector<std::pair<Cell, Cell>> far_link_ends(const MapState& ctx);
// The cell or one of its side neighbours is in `set`.
bool at_or_beside(const CellSet& set, Cell cell);
// The cells reached from the starts over `passable`, eight directions under the pinch rule.
CellSet strict_reach(const MapState& ctx, const std::vector<Cell>& starts, const CellSet& passable);

}  // namespace brimsolt::stages::repair
