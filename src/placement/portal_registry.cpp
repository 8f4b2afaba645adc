/*
 * Matches zones across the two levels and keeps link ends in ctx._ug_portals, which arrival_points
 * reads as it stands, so an end registered later is missing from an earlier result.
 */
#include "placement/portal_registry.hpp"

#include "generator/map_state.hpp"
#include "placement/placement.hpp"

namespace brimsolt::placement::portal_registry {

std::vector<Cell> _overlap_cells(const grid::map_cells::RegionMap& under_region, const grid::map_cells::RegionMap& surface_region,
                                 const ZoneId& player, const ZoneId& treasure) {
    std::vector<Cell> out;
    for (const auto& [cell, value] : under_region) {
        if (!(value == player)) continue;
        // A cell the surface map lacks is skipped; both maps are compared at the same row and
        // column.
        const auto it = surface_region.find(cell);
        if (it != surface_region.end() && it->second == treasure) out.push_back(cell);
    }
    return out;
}

void _register_portal(MapState& ctx, const ZoneId& zone, Cell cell) { ctx._ug_portals.push_back({zone, cell}); }

std::vector<Cell> arrival_points(const MapState& ctx) {
    std::vector<Cell> out;
    out.reserve(ctx._ug_portals.size());
    // The registry holds anchors, so the visit cell is looked up afresh on each call.
    for (const auto& link : ctx._ug_portals) out.push_back(_visit_of(ctx, link.cell));
    return out;
}

}  // namespace brimsolt::placement::portal_registry
