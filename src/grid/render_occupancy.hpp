// The role of every cell in the game's own view of the map being generated, whether a hero
// can walk there, and the questions object placement asks before it sets a body down. Every
// answer is derived from the generation context at the moment of the call; nothing is kept.
#pragma once

#include <vector>

#include "grid/cell_context.hpp"
#include "grid/tile_map.hpp"

namespace brimsolt::grid::render_occupancy {

using grid::cell_context::CellContext;
using grid::cell_set::CellSet;
using core::Cell;
using grid::tile_map::Role;

// The cell's role: WATER, BARRIER, MONSTER, VISIT, OBJECT_BODY, ROAD, SKELETON, OBJECT_DECO
// or FREE, by the first test that holds.
Role role(const CellContext& ctx, int er, int ec);
// Whether the cell's role is one a hero walks on.
bool is_walkable(const CellContext& ctx, int er, int ec);
// The cells of `cells` that is_walkable holds for, asked in bulk: the flag layers and the
// town gates are read once instead of once a cell.
CellSet walkable_among(const CellContext& ctx, const CellSet& cells);
// Only SOLID bodies, ungated barrier cells and cells off the map block here.
bool passable_strict(const CellContext& ctx, int er, int ec);
// Whether any body cell is on the free-path skeleton.
bool body_seals_net(const CellContext& ctx, const std::vector<Cell>& body_cells);
// Whether any body cell is on a gate line.
bool severs_zone_passage(const CellContext& ctx, const std::vector<Cell>& body_cells);
// Whether the context's role map keeps any of the cells for a guard or a visit.
bool fill_walls_reserved(const CellContext& ctx, const std::vector<Cell>& cells);
// Whether one of the four orthogonal neighbours of the visit cell is strictly passable.
bool visit_has_render_approach(const CellContext& ctx, Cell visit_model);

namespace detail {
// The visit cells of all placed towns.
CellSet _town_gates(const CellContext& ctx);
// Whether the cell is one of them (asked without building the set).
bool _is_town_gate(const CellContext& ctx, Cell cell);
}  // namespace detail

// The same questions bound to one context, plus a flood over walkable cells and a snapshot
// of every cell's role.
class RenderOccupancy {
public:
    explicit RenderOccupancy(const CellContext& ctx) : ctx(ctx), geo(ctx.geo()) {}

    const CellContext& ctx;
    const grid::map_geometry::MapGeometry& geo;

    bool in_diamond(int r, int c) const { return geo.in_diamond(r, c); }
    Role role(int er, int ec) const { return grid::render_occupancy::role(ctx, er, ec); }
    bool walkable(int er, int ec) const { return is_walkable(ctx, er, ec); }
    bool passable_strict(int er, int ec) const {
        return grid::render_occupancy::passable_strict(ctx, er, ec);
    }
    bool body_seals_net(const std::vector<Cell>& body_cells) const {
        return grid::render_occupancy::body_seals_net(ctx, body_cells);
    }
    bool fill_walls_reserved(const std::vector<Cell>& cells) const {
        return grid::render_occupancy::fill_walls_reserved(ctx, cells);
    }
    bool visit_has_render_approach(Cell visit_model) const {
        return grid::render_occupancy::visit_has_render_approach(ctx, visit_model);
    }
    // The cells reached from the walkable starts over walkable cells (8 directions under
    // the pinch rule when `diagonal_rule`, else 4).
    CellSet reachable(const std::vector<Cell>& starts, bool diagonal_rule = true) const;
    // A new grid over the geometry whose role layer holds every non-FREE role of level 0.
    grid::tile_map::TileMapPtr snapshot() const;
};

}  // namespace brimsolt::grid::render_occupancy
