/*
 * Finds the ground for loot pockets in a zone and shapes it. One step lists cells away from the
 * skeleton, another opens a straight path from a loot cell to it, and a third looks for a second
 * cell beside a cluster, together with the neighbours that must be blocked to close it off. The
 * last step puts blockers on such a list.
 */
#include "stages/loot.hpp"

#include <algorithm>
#include <set>

#include "core/random.hpp"
#include "data/catalog.hpp"
#include "data/rmg_dirs.hpp"
#include "data/rmg_values.hpp"
#include "grid/map_cells.hpp"
#include "grid/map_geometry.hpp"
#include "grid/render_occupancy.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/monster_army.hpp"
#include "placement/placement.hpp"
#include "placement/placers.hpp"
#include "placement/selection.hpp"

namespace brimsolt::stages::loot {

namespace tl = mapfile::template_lib;
using rmg_dirs::_4NB;
using rmg_dirs::_8NB;
using tile_map::Occ;

namespace {

// The cell's region, absent off every region.
std::optional<domain::RegionValue> region_at(const MapState& ctx, Cell c) {
    const auto& region = ctx.region();
    auto it = region.find(c);
    if (it == region.end()) return std::nullopt;
    return it->second;
}

bool in_zone(const MapState& ctx, Cell c, const ZoneId& z) {
    const auto& region = ctx.region();
    auto it = region.find(c);
    return it != region.end() && it->second == z;
}

bool is_barrier(const MapState& ctx, Cell c) {
    const auto& region = ctx.region();
    auto it = region.find(c);
    return it != region.end() && it->second.is_barrier();
}

bool in_diamond(const MapState& ctx, Cell c) { return ctx.geo().in_diamond(c.r, c.c); }

}  // namespace

// ====================================================================== loot-pocket geometry

std::vector<Cell> zone_deep_cells(MapState& ctx, const ZoneId& z) {
    const map_cells::MapCells& cells = *ctx.cells;
    const CellSet& water = ctx.water_cells();
    constexpr std::uint32_t taken = Occ::FREE_PATHS | Occ::PLACED | Occ::ROAD | Occ::CLEAR | Occ::VISIT_CELLS;
    std::vector<Cell> out;
    for (const auto& [c, value] : ctx.region()) {
        if (!(value == z) || water.contains(c) || cells.has_any(c, taken)) continue;
        // All eight neighbours are tested, so a cell touching the skeleton only at a corner is
        // left out too.
        const bool by_skeleton =
            std::any_of(_8NB.begin(), _8NB.end(), [&](Cell d) { return cells.is_skeleton(c + d); });
        if (!by_skeleton) out.push_back(c);
    }
    // The order is random, so a caller may take from the front; the shuffle draws from the map's
    // generator, and an added call shifts later draws.
    ctx.rng.shuffle(out);
    return out;
}

// Nothing is written until a direction reaches the skeleton within `max_len` steps. An empty
// result means either that none did or that the skeleton is already the next cell.
std::vector<Cell> carve_straight_spur(MapState& ctx, Cell loot, int max_len, std::optional<Cell> prefer) {
    std::vector<Cell> dirs;
    if (prefer) dirs.push_back(*prefer);
    for (const Cell& d : _4NB)
        if (!prefer || d != *prefer) dirs.push_back(d);

    const map_cells::MapCells& cells = *ctx.cells;
    const auto home = region_at(ctx, loot);
    for (const Cell& d : dirs) {
        std::vector<Cell> run;
        for (int k = 1; k <= max_len; ++k) {
            const Cell cell{loot.r + d.r * k, loot.c + d.c * k};
            // Tested before the region and occupancy checks, so the skeleton cell itself may lie
            // in another region or carry a road. From (5,5) heading (0,1) with the skeleton at
            // (5,8), max_len 3 opens (5,6) and (5,7), while max_len 2 opens nothing that way.
            if (cells.is_skeleton(cell)) {
                // The answer of the skeleton is not needed: a cell that blocks foot stays
                // listed all the same.
                for (const Cell& c : run) ctx.add_free_path(c);
                return run;
            }
            if (region_at(ctx, cell) != home || cells.is_occupied(cell) || cells.is_road(cell) ||
                cells.is_visit(cell) || !in_diamond(ctx, cell))
                break;
            run.push_back(cell);
        }
    }
    return {};
}

std::optional<Mate> wallable_mate(const MapState& ctx, const std::vector<Cell>& cluster, const ZoneId& z,
                                  const CellSet& forbid) {
    // The same five flags under two names: a seat that is taken, a neighbour that is open.
    constexpr std::uint32_t SEAT_TAKEN = Occ::PLACED | Occ::FREE_PATHS | Occ::ROAD | Occ::VISIT_CELLS | Occ::GUARD;
    constexpr std::uint32_t OPEN = Occ::FREE_PATHS | Occ::ROAD | Occ::GUARD | Occ::VISIT_CELLS | Occ::PLACED;

    const map_cells::MapCells& cells = *ctx.cells;
    const CellSet group(cluster.begin(), cluster.end());
    for (const Cell& anchor : cluster) {
        for (const Cell& d : _4NB) {
            const Cell c = anchor + d;
            if (group.contains(c) || forbid.contains(c) || !in_diamond(ctx, c)) continue;
            if (!in_zone(ctx, c, z) || cells.has_any(c, SEAT_TAKEN)) continue;
            if (!render_occupancy::is_walkable(ctx, c.r, c.c)) continue;
            std::vector<Cell> wall;
            bool rejected = false;
            for (int dr = -1; dr <= 1 && !rejected; ++dr) {
                for (int dc = -1; dc <= 1; ++dc) {
                    if (dr == 0 && dc == 0) continue;
                    const Cell n{c.r + dr, c.c + dc};
                    // A neighbour that already blocks foot is skipped before its flags are read,
                    // so a placed object there does not reject the seat. For the cluster (5,5) and
                    // the seat (5,6), with the row above blocked, the wall is (5,7), (6,5), (6,6),
                    // (6,7).
                    if (group.contains(n) || !in_diamond(ctx, n) || cells.blocks_foot(n)) continue;
                    if (is_barrier(ctx, n) || cells.has_any(n, OPEN)) {
                        rejected = true;
                        break;
                    }
                    wall.push_back(n);
                }
            }
            if (!rejected) return Mate{c, std::move(wall)};
        }
    }
    return std::nullopt;
}

// Goes on after a failure and keeps the blockers already placed, so false can mean a partly closed
// wall; an empty list gives true.
bool wall_cells(MapState& ctx, const std::vector<Cell>& cells, const ZoneId&) {
    bool all = true;
    for (const Cell& c : cells) {
        const int soil = ctx._cell_soil(c.r, c.c);
        std::optional<std::string> blob = placement::selection::_pick_1x1_mountain(ctx, soil);
        // Tried only when no mountain was picked for the soil, not when the writer refuses one.
        if (!blob) blob = placement::selection::_pick_walk_blocker(ctx, soil);
        if (!blob || !placement::_place_blob(ctx, *blob, c.r, c.c, {.obstacle = true, .kind = "landmark"}))
            all = false;
    }
    return all;
}

}  // namespace brimsolt::stages::loot
