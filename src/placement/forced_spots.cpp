/*
 * Finds fallback positions for a town, a mine or a catalogue footprint by testing the cells of a
 * zone one by one. The two forced searches return the first cell that passes, so the order of the
 * placeable pool decides the result, while the footprint scan gathers every candidate and draws
 * one at random. The town and mine searches run the shared _free test first and then check the
 * projected body. An empty result means that no cell passed.
 */
#include "placement/forced_spots.hpp"

#include "data/catalog.hpp"
#include "data/rmg_dirs.hpp"
#include "domain/footprint.hpp"
#include "layout/skeleton.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/placement.hpp"

namespace brimsolt::placement {

namespace {

using domain::footprint::Footprint;

// The set is optional on the context; the static empty one lets callers hold a reference either
// way.
const CellSet& gate_clear_of(const MapState& ctx) {
    static const CellSet none;
    return ctx._gate_clear ? *ctx._gate_clear : none;
}

// Whether a cell of the box of radius t around the anchor, then a body cell, is gate-clear.
bool touches_gate_clear(const CellSet& gate_clear, Cell anchor, int t, const std::vector<Cell>& body) {
    // Both ends are included, so t = 2 tests a 5 x 5 box of 25 cells.
    for (int dr = -t; dr <= t; ++dr)
        for (int dc = -t; dc <= t; ++dc)
            if (gate_clear.contains(Cell{anchor.r + dr, anchor.c + dc})) return true;
    for (const Cell& b : body)
        if (gate_clear.contains(b)) return true;
    return false;
}

// A cell absent from the region map belongs to no zone.
bool in_zone(const MapState& ctx, Cell c, const ZoneId& z) {
    const auto it = ctx.region().find(c);
    return it != ctx.region().end() && it->second == z;
}

}  // namespace

bool town_body_blocked(const MapState& ctx, int row, int col) {
    static const Footprint town = *Footprint::of("town", nullptr);
    const Cell shift = grid::map_geometry::MapGeometry::WORK_SHIFT;
    // row and col are working-grid coordinates, but project_render is given the anchor with
    // WORK_SHIFT taken off.
    const std::vector<Cell> body = town.project_render(Cell{row - shift.r, col - shift.c});
    // Cells kept open (the up gates' cells among them) refuse every body.
    for (const Cell& c : body)
        if (ctx.cells->is_kept_open(c)) return true;
    // Comes before the early return below, so a map without gate-clear cells still has its zone
    // passages checked.
    if (render_occupancy::severs_zone_passage(ctx, body)) return true;
    const CellSet& gate_clear = gate_clear_of(ctx);
    if (gate_clear.empty()) return false;
    return town_near_gate_clear(gate_clear, body, data::catalog::footprint_radius_for_type("town"));
}

std::optional<Cell> force_town_spot(MapState& ctx, const ZoneId& zone, int town_fp, std::optional<Cell> visit,
                                    int pad) {
    const FreeOptions free{.region = zone, .pad = pad, .fp = town_fp, .visit = visit, .allow_free_paths = true};
    for (const Cell& c : _zone_placeable(ctx, zone))
        if (_free(ctx, c.r, c.c, free) && !town_body_blocked(ctx, c.r, c.c)) return c;
    return std::nullopt;
}

std::optional<Cell> force_mine_spot(MapState& ctx, const ZoneId& zone, const EntryPtr& entry, Cell voff) {
    const auto fp = Footprint::of("mine", entry ? &entry->json() : nullptr);
    const int t = data::catalog::footprint_radius_for_type("mine");
    const CellSet& gate_clear = gate_clear_of(ctx);
    const auto& cells = *ctx.cells;
    const FreeOptions free{.region = zone, .pad = 0, .visit = voff, .allow_free_paths = true};
    const auto any_of = [](const std::vector<Cell>& body, auto&& test) {
        return std::any_of(body.begin(), body.end(), test);
    };
    for (const Cell& c : _zone_placeable(ctx, zone)) {
        if (!_free(ctx, c.r, c.c, free)) continue;
        // Without a footprint the body is empty and the three body tests pass; the anchor, its box
        // and the visit cell are still checked.
        const std::vector<Cell> body = fp ? fp->project_model(c) : std::vector<Cell>{};
        if (any_of(body, [&](Cell b) { return cells.is_road(b); })) continue;
        if (any_of(body, [&](Cell b) { return cells.is_occupied(b); })) continue;
        if (any_of(body, [&](Cell b) { return cells.is_visit(b); })) continue;
        if (!gate_clear.empty() && touches_gate_clear(gate_clear, c, t, body)) continue;
        const Cell v = c + voff;
        // Refusing a cell that is already a visit cell keeps two objects from sharing one.
        if (cells.is_occupied(v) || cells.is_visit(v)) continue;
        // Grafting changes the skeleton, so it comes last, when all other tests have passed, and a
        // success is returned at once.
        if (!layout::geometry_regions::graft_visit(ctx, v, body)) continue;
        return c;
    }
    return std::nullopt;
}

std::optional<Cell> _any_footprint_spot(MapState& ctx, const ZoneId& z, const EntryPtr& entry,
                                        std::optional<Cell> voff) {
    const auto& cells = *ctx.cells;
    const int margin = ctx.EDGE_MARGIN();
    // The visit cell has a side neighbour a hero can walk (always true without a visit offset).
    const auto render_ok = [&](Cell c) {
        // Without an offset there is no visit cell to reach, so the test must not reject anything.
        if (!voff) return true;
        const Cell rv = c + *voff;
        for (const Cell& d : data::rmg_dirs::_4NB)
            if (_render_walkable(ctx, rv.r + d.r, rv.c + d.c)) return true;
        return false;
    };
    std::vector<Cell> near, far;
    const std::optional<std::vector<Cell>> footprint = _cat_footprint(ctx, entry);  // looked up once
    for (const Cell& c : _zone_cell_list(ctx, z)) {
        // The listed cells are checked against the region map again; one that the map gives to
        // another zone, or to none, is skipped.
        if (!in_zone(ctx, c, z)) continue;
        if (cells.is_occupied(c) || cells.is_road(c) || cells.is_visit(c)) continue;
        if (!_edge_ok(ctx, c.r, c.c, margin)) continue;
        if (!_footprint_clear(ctx, c, footprint)) continue;
        if (!render_ok(c)) continue;
        (_near_net(ctx, c) ? near : far).push_back(c);
    }
    // Far cells count only when there is no near one: with 3 near and 40 far, the draw is among
    // the 3.
    const std::vector<Cell>& pool = near.empty() ? far : near;
    // Returning before the draw leaves the random sequence untouched and keeps randrange from
    // getting an empty range.
    if (pool.empty()) return std::nullopt;
    return pool[static_cast<std::size_t>(ctx.rng.randrange(static_cast<std::int64_t>(pool.size())))];
}

}  // namespace brimsolt::placement
