/*
 * Turns the layout's finished state into two views of the same cells. One gathers cells from the
 * terrain tiles, the region map, the free paths and the cell grid, and reserves them by role in a
 * grid the context then owns. The other samples the diamond at a fixed step and picks one
 * character per cell, without using that role grid. Both read the region map and the cell grid, so
 * these must be filled first.
 */
#include "layout/occupancy_export.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "domain/template.hpp"
#include "grid/map_cells.hpp"
#include "grid/map_geometry.hpp"
#include "layout/skeleton.hpp"
#include "layout/state.hpp"
#include "mapfile/h4c_map.hpp"

namespace brimsolt::layout::geometry_regions {

using core::Cell;
using grid::cell_set::CellSet;
using grid::tile_map::Occ;
using grid::tile_map::Role;

grid::tile_map::detail::TileMapBase_& build_occupancy(MapState& ctx) {
    auto tm = grid::tile_map::RoleMap(ctx.geo());
    // Each kind of cell is collected first and given its role in one call, in the same order
    // a cell at a time would take (an owner's text is entered at its kind's first cell).
    const auto& tiles = ctx.map->tiles;
    std::vector<Cell> batch;
    for (const auto& ct : ctx.geo().iter_cells(0)) {
        const auto i = static_cast<std::size_t>(ct.index);
        // A cell whose index lies past the end of the tile list is not counted as water.
        if (i < tiles.size() && tiles[i].base_terrain == 0) batch.push_back({ct.row, ct.col});
    }
    if (!batch.empty()) tm->reserve_all(batch, Role::WATER, "terrain");
    batch.clear();
    static const CellSet no_lines;
    // With no gate lines stored, the empty set stands in and every barrier cell is reserved.
    const CellSet& lines = ctx._gate_lines ? *ctx._gate_lines : no_lines;
    for (const auto& [cell, value] : ctx.region()) {
        // Barrier cells on a gate line get no barrier role, which keeps the crossings distinct
        // from the wall.
        if (value.is_barrier() && !lines.contains(cell)) batch.push_back(cell);
    }
    if (!batch.empty()) tm->reserve_all(batch, Role::BARRIER, "barrier");
    const auto& cells = *ctx.cells;
    tm->reserve_all(ctx.free_paths()._as_set().to_vector(), Role::SKELETON, "skeleton");
    tm->reserve_all(cells.cells_with(Occ::ROAD).to_vector(), Role::ROAD, "road");
    const CellSet obstacles = cells.cells_with(Occ::OBSTACLE);
    tm->reserve_all(obstacles.to_vector(), Role::OBJECT_BODY, "object");
    // Obstacles are subtracted so that a placed cell already entered as a body is not also claimed
    // as decoration.
    tm->reserve_all((cells.cells_with(Occ::PLACED) - obstacles).to_vector(), Role::OBJECT_DECO,
                    "object");
    tm->reserve_all(cells.cells_with(Occ::VISIT_CELLS).to_vector(), Role::VISIT, "visit");
    tm->reserve_all(cells.cells_with(Occ::GUARD).to_vector(), Role::MONSTER, "guard");
    ctx.tm = std::move(tm);
    return *ctx.tm;
}

namespace {

// A null value, a barrier, a numeric zone id and an unlisted name all give '.'.
char zone_letter(const domain::RegionValue* value) {
    if (!value || !value->is_zone() || !value->zone_id().is_text()) return '.';
    const std::string& id = value->zone_id().text();
    if (id == "center") return 'C';
    if (id == "north") return 'N';
    if (id == "south") return 'S';
    if (id == "east") return 'E';
    if (id == "west") return 'W';
    return '.';
}

}  // namespace

std::string ascii_skeleton(MapState& ctx, int target) {
    if (ctx.free_paths().empty()) fractalize(ctx);
    const int s = ctx.s;
    // Whole-number division, so the width can exceed the target: s = 252 with target 80 gives step
    // 3 and 84 columns, while s = 144 gives step 1 and 144. A target of zero would divide by zero.
    const int step = std::max(1, s / target);
    CellSet corridor;
    const generator::ZoneMap<CellSet>& corridors = layout::caches(ctx).passage_corridor;
    for (const auto& zone : ctx.template_.outer_zones()) {
        auto it = corridors.find(zone);
        if (it != corridors.end()) corridor |= it->second;
    }
    const auto& geo = ctx.geo();
    const auto& region = ctx.region();
    const auto& cells = *ctx.cells;
    std::string out;
    for (int r = 0; r < s; r += step) {
        if (r > 0) out += '\n';
        for (int c = 0; c < s; c += step) {
            const Cell cell{r, c};
            if (!geo.in_diamond(r, c)) {
                out += ' ';
                continue;
            }
            // Tested before the region, so a skeleton cell shows even where the region map holds
            // barrier.
            if (cells.is_skeleton(cell)) {
                out += corridor.contains(cell) ? 'o' : '+';
                continue;
            }
            auto it = region.find(cell);
            const domain::RegionValue* value = it == region.end() ? nullptr : &it->second;
            out += value && value->is_barrier() ? '#' : zone_letter(value);
        }
    }
    return out;
}

}  // namespace brimsolt::layout::geometry_regions
