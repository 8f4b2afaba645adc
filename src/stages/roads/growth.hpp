// Turning each zone's road cells into one network: the zone's nodes joined one at a time
// (each offered to the network first, else given a road to the zone's first node), then the
// zone's road components merged into its largest one, nearest first.
#pragma once

#include <optional>
#include <vector>

#include "core/cell.hpp"
#include "domain/zone_id.hpp"
#include "grid/cell_set.hpp"

namespace brimsolt::generator {
class MapState;
}

namespace brimsolt::stages::roads {

using core::Cell;

void _grow_nodes_in_zone(generator::MapState& ctx, const domain::ZoneId& zone,
                         const std::vector<std::optional<Cell>>& nodes);

// The path of fewest steps from a to b (both included) over the zone's road cells and its
// paintable skeleton cells (gate-clear cells count as the zone's); absent when b is out of
// reach. Straight and diagonal steps cost 1; ties go to the smaller cell.
std::optional<std::vector<Cell>> _route_freepaths(generator::MapState& ctx, Cell a, Cell b,
                                                  const domain::ZoneId& zone);

// Joins the zone's other road components to its largest one, one path a pass, at most 40
// passes.
void _unify_zone_roads(generator::MapState& ctx, const domain::ZoneId& zone);
// The same with `all` the map's road cells, kept so as the passes lay roads: zone after zone,
// the map's road set is not read again.
void _unify_zone_roads(generator::MapState& ctx, const domain::ZoneId& zone, grid::cell_set::CellSet& all);

}  // namespace brimsolt::stages::roads
