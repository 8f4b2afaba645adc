// Questions the placers of the links between the two levels ask about a zone before they put
// an object into it. For now: how many walkable cells of a zone an object would cut off from
// the rest, which the town stage asks as well.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/cell.hpp"
#include "domain/zone_id.hpp"
#include "grid/cell_set.hpp"

namespace brimsolt::generator {
class MapState;
}

namespace brimsolt::underground::portals {

using cell_set::CellSet;
using core::Cell;
using domain::ZoneId;
using generator::MapState;

// Of the zone's cells that are not in `block` and do not block a walker, the number that a
// flood (eight neighbours, the pinch rule) from the first of them in (row, col) order does not
// reach; none when there is no such cell. The zone's cells are the spot search's list of them
// (kept from its first use in the generation). Changes nothing.
std::optional<std::int64_t> _stranded(MapState& ctx, const ZoneId& zone, const std::vector<Cell>& block = {});

namespace detail {
// The cells of the zone that do not block a walker.
CellSet walkable_cells(MapState& ctx, const ZoneId& zone);
// The stranded count over ready walkable cells with `block` taken out.
std::optional<std::int64_t> stranded_among(const CellSet& walkable, const CellSet& block);
}  // namespace detail

}  // namespace brimsolt::underground::portals
