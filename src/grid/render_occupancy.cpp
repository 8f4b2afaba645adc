/*
 * Derives the role of a cell from the context's terrain, regions, flags and gate lines, and
 * answers placement questions from the same data. role runs an ordered chain of tests and
 * is_walkable judges its result. walkable_among must give the same answer for a whole set by set
 * arithmetic, so a change to the chain in role has to be carried over to it. passable_strict
 * follows a separate rule that does not go through role. The class methods at the end flood over
 * walkable cells and copy the roles into a new grid.
 */
#include "grid/render_occupancy.hpp"

#include <optional>
#include <vector>

#include "data/rmg_dirs.hpp"
#include "grid/map_cells.hpp"

namespace brimsolt::grid::render_occupancy {

using grid::tile_map::Occ;

namespace {

// A context without gate lines has no opening in the barrier.
bool on_gate_line(const CellContext& ctx, Cell cell) {
    const CellSet* lines = ctx.gate_lines();
    return lines && lines->contains(cell);
}

}  // namespace

CellSet detail::_town_gates(const CellContext& ctx) {
    const grid::map_cells::MapCells& cells = ctx.cell_facade();
    CellSet gates;
    for (const auto& [zone, anchors] : ctx.town_pos_map()) {
        for (const Cell& a : anchors) {
            auto it = cells.anchor_visit.find(a);
            if (it != cells.anchor_visit.end()) gates.insert(it->second);
        }
    }
    return gates;
}

bool detail::_is_town_gate(const CellContext& ctx, Cell cell) {
    const grid::map_cells::MapCells& cells = ctx.cell_facade();
    for (const auto& [zone, anchors] : ctx.town_pos_map()) {
        for (const Cell& a : anchors) {
            auto it = cells.anchor_visit.find(a);
            if (it != cells.anchor_visit.end() && it->second == cell) return true;
        }
    }
    return false;
}

// The order decides: a barrier cell on a gate line falls through to the later tests, and a town
// gate is asked before the body flags, so a gate inside the town's body stays VISIT. Other visit
// cells come after them and read OBJECT_BODY where a body covers them.
Role role(const CellContext& ctx, int er, int ec) {
    const grid::map_geometry::MapGeometry& geo = ctx.geo();
    const grid::map_cells::MapCells& cells = ctx.cell_facade();
    const Cell cell{er, ec};
    if (!geo.in_diamond(er, ec)) return Role::WATER;
    if (const auto idx = geo.tile_index(er, ec)) {
        if (ctx.base_terrain(*idx) == 0) return Role::WATER;
    }
    if (cells.is_barrier(cell) && !on_gate_line(ctx, cell)) return Role::BARRIER;
    if (cells.is_guard(cell)) return Role::MONSTER;
    if (detail::_is_town_gate(ctx, cell)) return Role::VISIT;
    if (cells.has_any(cell, Occ::SOLID | Occ::OBSTACLE | Occ::OBJ_BODY)) return Role::OBJECT_BODY;
    if (cells.is_visit(cell)) return Role::VISIT;
    if (cells.is_road(cell)) return Role::ROAD;
    if (cells.free_paths.contains(cell)) return Role::SKELETON;
    if (cells.is_occupied(cell)) return Role::OBJECT_DECO;
    return Role::FREE;
}

bool is_walkable(const CellContext& ctx, int er, int ec) {
    return grid::tile_map::in_walkable(role(ctx, er, ec));
}

CellSet walkable_among(const CellContext& ctx, const CellSet& cells) {
    const grid::map_geometry::MapGeometry& geo = ctx.geo();
    const grid::map_cells::MapCells& mc = ctx.cell_facade();
    // Past the water and barrier tests only OBJECT_BODY is not walkable, and a guard or a
    // town gate is decided before a body: the bodies and the barrier off the gate lines are
    // taken away word by word, the diamond and the terrain asked of what is left.
    CellSet shut = mc.cells_with(Occ::SOLID | Occ::OBSTACLE | Occ::OBJ_BODY);
    shut -= mc.cells_with(Occ::GUARD);
    shut -= detail::_town_gates(ctx);
    CellSet out = cells;
    out -= shut;
    // For a set of many cells one walk of the region map beats a lookup a cell.
    const bool walk_region = cells.size() * 4 >= mc.region.size();
    if (walk_region) {
        CellSet barrier;
        for (const auto& [c, value] : mc.region)
            if (value.is_barrier()) barrier.insert(c);
        if (const CellSet* lines = ctx.gate_lines()) barrier -= *lines;
        out -= barrier;
    }
    // Collected first and erased afterwards, so the set does not change while it is being walked.
    std::vector<Cell> off;
    out.for_each([&](Cell c) {
        const auto idx = geo.tile_index(c.r, c.c);
        if (!idx || ctx.base_terrain(*idx) == 0 || (!walk_region && mc.is_barrier(c) && !on_gate_line(ctx, c)))
            off.push_back(c);
    });
    for (const Cell& c : off) out.erase(c);
    return out;
}

// Solid comes before the gate line, so a solid body in a gate still blocks. Water, guards and
// OBSTACLE flags are not asked.
bool passable_strict(const CellContext& ctx, int er, int ec) {
    const Cell cell{er, ec};
    if (!ctx.geo().in_diamond(er, ec)) return false;
    const grid::map_cells::MapCells& cells = ctx.cell_facade();
    if (cells.is_solid(cell)) return false;
    if (cells.is_barrier(cell)) return on_gate_line(ctx, cell);
    return true;
}

// One shared cell is enough; whether a way round exists is not looked at.
bool body_seals_net(const CellContext& ctx, const std::vector<Cell>& body_cells) {
    const grid::map_cells::MapCells& cells = ctx.cell_facade();
    for (const Cell& c : body_cells)
        if (cells.free_paths.contains(c)) return true;
    return false;
}

bool severs_zone_passage(const CellContext& ctx, const std::vector<Cell>& body_cells) {
    for (const Cell& c : body_cells)
        if (on_gate_line(ctx, c)) return true;
    return false;
}

// This reads the roles reserved on the role map, not those derived by role above; without a map
// nothing is reserved.
bool fill_walls_reserved(const CellContext& ctx, const std::vector<Cell>& cells) {
    const grid::tile_map::detail::TileMapBase_* tm = ctx.role_map();
    if (!tm) return false;
    for (const Cell& c : cells) {
        const Role r = tm->role(c);
        if (r == Role::MONSTER || r == Role::VISIT) return true;
    }
    return false;
}

bool visit_has_render_approach(const CellContext& ctx, Cell visit_model) {
    for (const Cell& d : data::rmg_dirs::_4NB)
        if (passable_strict(ctx, visit_model.r + d.r, visit_model.c + d.c)) return true;
    return false;
}

CellSet RenderOccupancy::reachable(const std::vector<Cell>& starts, bool diagonal_rule) const {
    return grid::map_geometry::MapGeometry::flood(
        starts, [this](Cell c) { return walkable(c.r, c.c); }, diagonal_rule);
}

grid::tile_map::TileMapPtr RenderOccupancy::snapshot() const {
    grid::tile_map::TileMapPtr grid = grid::tile_map::RoleMap(geo);
    for (const auto& t : geo.iter_cells(0)) {
        const Role r = role(t.row, t.col);
        // FREE needs no record, since a cell without one already reads as FREE.
        if (r != Role::FREE) grid->reserve({t.row, t.col}, r, std::nullopt, true);
    }
    return grid;
}

}  // namespace brimsolt::grid::render_occupancy
