/*
 * Tells how many of a zone's open cells an object would cut off, by setting the count of open
 * cells against what a single flood reaches. _stranded gathers the zone's walkable cells and hands
 * them, with the block as a set, to stranded_among, which reads no map state.
 */
#include "underground/portals.hpp"

#include <array>

#include "generator/map_state.hpp"
#include "grid/map_geometry.hpp"
#include "placement/spots.hpp"

namespace brimsolt::underground::portals {

namespace detail {

CellSet walkable_cells(MapState& ctx, const ZoneId& zone) {
    CellSet out;
    for (const Cell& c : placement::_zone_cell_list(ctx, zone))
        if (!ctx.cells->blocks_foot(c)) out.insert(c);
    return out;
}

std::optional<std::int64_t> stranded_among(const CellSet& walkable, const CellSet& block) {
    std::int64_t open_count = static_cast<std::int64_t>(walkable.size());
    // A block cell that is not walkable takes nothing off: 10 walkable cells and a block of 3, 2
    // of them walkable, leave 8.
    for (const Cell& b : block) open_count -= walkable.contains(b) ? 1 : 0;
    if (open_count == 0) return std::nullopt;
    std::optional<Cell> start;
    for (const Cell& c : walkable) {
        if (!block.contains(c)) {
            start = c;
            break;
        }
    }
    auto open = [&](Cell x) { return walkable.contains(x) && !block.contains(x); };
    // A non-zero count guarantees that a start was found. If 5 of those 8 are reached, the result
    // is 3.
    const CellSet reached = map_geometry::MapGeometry::flood(std::array<Cell, 1>{*start}, open);
    return open_count - static_cast<std::int64_t>(reached.size());
}

}  // namespace detail

std::optional<std::int64_t> _stranded(MapState& ctx, const ZoneId& zone, const std::vector<Cell>& block) {
    return detail::stranded_among(detail::walkable_cells(ctx, zone), CellSet(block.begin(), block.end()));
}

}  // namespace brimsolt::underground::portals
