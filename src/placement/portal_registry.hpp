// The bookkeeping that the placers of the links between the two levels share: the cells where
// an underground and a surface zone lie on top of each other, the registry of the link ends
// placed in this run, and the cells where a hero arrives through them.
#pragma once

#include <vector>

#include "core/cell.hpp"
#include "domain/zone_id.hpp"
#include "grid/map_cells.hpp"

namespace brimsolt::generator {
class MapState;
}

namespace brimsolt::placement::portal_registry {

using core::Cell;
using domain::ZoneId;
using generator::MapState;

// The cells of `under_region` (in its order) that it gives to `player` and `surface_region`
// gives to `treasure`.
std::vector<Cell> _overlap_cells(const grid::map_cells::RegionMap& under_region, const grid::map_cells::RegionMap& surface_region,
                                 const ZoneId& player, const ZoneId& treasure);
// Records one link end placed in this run (the zone it stands in, its anchor).
void _register_portal(MapState& ctx, const ZoneId& zone, Cell cell);
// The visit cell of every registered link end, in registration order (the anchor itself for
// an object without a visit cell, as the placement's visit lookup answers).
std::vector<Cell> arrival_points(const MapState& ctx);

}  // namespace brimsolt::placement::portal_registry
