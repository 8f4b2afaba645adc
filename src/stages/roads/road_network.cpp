/*
 * Runs the road phases over the shared context in a fixed order, each building on the road cells
 * left by those before it. Town sets come first, then gate lanes and the grafting of destinations,
 * and after that growth and unification zone by zone. Portals are joined to the zone networks that
 * growth has made, late passes and thinning follow, and the halo is computed last, from the final
 * road. Region snapshot and region boxes live only as long as the step.
 */
#include "stages/roads/road_network.hpp"

#include <optional>
#include <vector>

#include "generator/map_state.hpp"
#include "grid/map_geometry.hpp"
#include "layout/region_grid.hpp"
#include "layout/skeleton.hpp"
#include "stages/roads/components.hpp"
#include "stages/roads/gates.hpp"
#include "stages/roads/growth.hpp"
#include "stages/roads/map_state_roads.hpp"
#include "stages/roads/passes.hpp"
#include "stages/roads/road_nodes.hpp"
#include "stages/roads/tuning.hpp"
#include "stages/roads/state.hpp"

namespace brimsolt::stages::roads {

namespace {

// The 6x6 body square of every town (from its anchor) and the body with a ring two cells
// wide, each without the visit cells.
void build_town_sets(generator::MapState& ctx) {
    CellSet halo, bodies;
    for (const auto& [zone, towns] : ctx.town_pos)
        for (const Cell& t : towns) {
            for (int dr = 0; dr <= 5; ++dr)
                for (int dc = 0; dc <= 5; ++dc)
                    if (!ctx.cells->is_visit({t.r + dr, t.c + dc})) bodies.insert({t.r + dr, t.c + dc});
            // Offsets -2 to 7 give a 10x10 square: the body at 0 to 5 with two more cells on each
            // side.
            for (int dr = -2; dr <= 7; ++dr)
                for (int dc = -2; dc <= 7; ++dc)
                    if (!ctx.cells->is_visit({t.r + dr, t.c + dc})) halo.insert({t.r + dr, t.c + dc});
        }
    stages::roads::caches(ctx).town_halo = std::move(halo);
    stages::roads::caches(ctx).town_bodies = std::move(bodies);
}

// No zone, no entry for it and an empty town list all come back as absent.
std::optional<Cell> first_town(const generator::MapState& ctx, const std::optional<ZoneId>& zone) {
    if (!zone) return std::nullopt;
    const auto it = ctx.town_pos.find(*zone);
    if (it == ctx.town_pos.end() || it->second.empty()) return std::nullopt;
    return it->second.front();
}

void roads_to(generator::MapState& ctx, const std::vector<RoadNode>& portals) {
    // A portal without a zone is skipped. One whose zone has no town still gets its call, with an
    // absent start.
    for (const RoadNode& p : portals)
        if (p.zone) road_to_object(ctx, p.anchor, *p.zone, first_town(ctx, p.zone));
}

}  // namespace

void reserve_critical_roads(generator::MapState& ctx) {
    // The step writes no region: its region look-ups read a flat snapshot, and the hooks onto
    // the network search only the boxes of its zones.
    const layout::geometry_regions::detail::RegionSnapshot region_snapshot(ctx);
    // Ties the region boxes to this scope, so the destructor drops them even if a phase throws.
    // They are filled only when the region grid holds all regions; otherwise the cache is left as
    // it was. Declared after the snapshot, the guard is destroyed before it.
    struct RegionBoxes {
        generator::MapState& ctx;
        explicit RegionBoxes(generator::MapState& m) : ctx(m) {
            if (detail::MapStateRoads(ctx).region_grid_holds_all())
                stages::roads::caches(ctx).region_boxes = detail::region_boxes_(*layout::geometry_regions::detail::region_snapshot(ctx));
        }
        ~RegionBoxes() { stages::roads::caches(ctx).region_boxes.reset(); }
    } region_boxes(ctx);
    // Taken by value, so the loop further down does not depend on what the phases do to the
    // context's list.
    const std::vector<Cell> mirror_spots = ctx._mirror_gate_spots;
    build_town_sets(ctx);
    for (const auto& rec : ctx.gate_list) _reserve_gate_lane(ctx, rec);
    for (const Cell& d : _road_destinations(ctx))
        if (ctx.geo().in_diamond(d.r, d.c)) layout::geometry_regions::graft_visit(ctx, d);
    const std::vector<ZoneId> zones = ctx.all_zones;
    for (const ZoneId& z : zones) {
        // Towns go in first, in their stored order, and the dock last. A zone with neither is
        // still passed on, with an empty list.
        std::vector<std::optional<Cell>> nodes;
        if (const auto it = ctx.town_pos.find(z); it != ctx.town_pos.end())
            nodes.assign(it->second.begin(), it->second.end());
        if (const auto it = ctx.shipyard_dock.find(z); it != ctx.shipyard_dock.end())
            nodes.push_back(it->second);
        _grow_nodes_in_zone(ctx, z, nodes);
    }
    {
        // One copy of the road as growth left it, handed from zone to zone. The block ends its
        // life before the portal roads are laid, after which it would be out of date.
        CellSet roads = *ctx.road();
        for (const ZoneId& z : zones) _unify_zone_roads(ctx, z, roads);
    }
    std::vector<RoadNode> monoliths;
    for (const auto& link : ctx.monolith_links) monoliths.push_back({link.zone, link.cell});
    roads_to(ctx, monoliths);
    roads_to(ctx, _zone_portals(ctx));
    // Mirror portals belong to the centre zone: without one they have no network to join.
    if (!mirror_spots.empty() && ctx.center) {
        // Without a town in the centre zone, the first mirror spot becomes the hub for the others.
        const Cell hub = first_town(ctx, ctx.center).value_or(mirror_spots.front());
        for (const Cell& s : mirror_spots) road_to_object(ctx, s, *ctx.center, hub);
    }
    _ensure_portal_roads(ctx);
    _thin_road(ctx);
    // Copied afresh, because portal roads and thinning have run since the earlier copy.
    CellSet roads = *ctx.road();
    for (const ZoneId& z : zones) _open_zone_rings(ctx, z, roads);
    _hook_guard_approaches(ctx);
    _roads_onto_visits(ctx);
    _build_road_halo(ctx);
}

void _build_road_halo(generator::MapState& ctx) {
    const int rad = ROAD_CLEARANCE;
    const CellSet none;
    // A missing gate-clear set is replaced by an empty one, so the loop needs no null test.
    const CellSet& exempt = ctx._gate_clear ? *ctx._gate_clear : none;
    using layout::geometry_regions::detail::RegionGrid;
    const RegionGrid* grid = layout::geometry_regions::detail::region_snapshot(ctx);
    // Asks the snapshot where there is one and it covers the cell, and otherwise looks the region
    // up. A cell with no region value is no barrier and may enter the halo.
    const auto barrier = [&](Cell c) {
        if (grid && grid->in_square(c)) return grid->code(c) == RegionGrid::BARRIER;
        const RegionValue* value = detail::region_at(ctx, c);
        return value && value->is_barrier();
    };
    CellSet halo;
    for (const Cell& rc : *ctx.road())
        for (int dr = -rad; dr <= rad; ++dr)
            for (int dc = -rad; dc <= rad; ++dc) {
                const Cell c{rc.r + dr, rc.c + dc};
                // Neighbouring road cells offer mostly the same cells, so testing halo first
                // spares repeated barrier look-ups. With a clearance of 1 a road cell offers nine
                // cells, itself included.
                if (halo.contains(c) || exempt.contains(c) || barrier(c)) continue;
                halo.insert(c);
            }
    // Replaces the former halo as a whole, so cells near a road that has since been removed do not
    // linger.
    ctx._road_halo = std::move(halo);
}

}  // namespace brimsolt::stages::roads
