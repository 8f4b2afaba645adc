// Zone key points: the cells at which the zone-linking stages have sited a portal, a
// far-link gateway or an underground monolith, kept in the generation context, and the
// ranking that puts a new linking object away from its zone's walls and as far as possible
// from the zone's towns and key points (near the zone's centre when there are none).
#pragma once

#include <functional>
#include <vector>

#include "grid/cell_context.hpp"

namespace brimsolt::grid::key_points {

using grid::cell_context::CellContext;
using core::Cell;
using domain::ZoneId;

// The zone's town positions in stored order, then its key points in registration order.
std::vector<Cell> zone_points(const CellContext& ctx, const ZoneId& zone);
// Appends the cell to the zone's key points (duplicates kept). `register` in the model;
// the name is a keyword here.
void register_point(CellContext& ctx, const ZoneId& zone, Cell cell);
// Whether any cell of the 3x3 block around `cell` has no region or another region.
bool _hugs_wall(const CellContext& ctx, const ZoneId& zone, Cell cell);
// The cells best first: interior cells before wall-hugging ones, then by the squared
// distance to the nearest town or key point (larger first), or, without those, by the
// nearness to the zone's centre. Ties keep their given order.
std::vector<Cell> spread_ranked(const CellContext& ctx, const ZoneId& zone,
                                const std::vector<Cell>& cells);
// The same with the wall test given (a caller that holds the zone's cells in a flat mask);
// `hugs_wall` must answer as _hugs_wall does.
std::vector<Cell> spread_ranked(const CellContext& ctx, const ZoneId& zone, const std::vector<Cell>& cells,
                                const std::function<bool(Cell)>& hugs_wall);

}  // namespace brimsolt::grid::key_points
