/*
 * Closes the unguarded approaches to guarded objects, so that they are entered past their guards.
 * The run takes the cells next to guards once, marks the ways in through them as kept open, and
 * then goes target by target: it finds the visit cells no guard covers, collects the free cells
 * around them, and tries to wall each one. A cell whose loss would cut the local walking net stays
 * open, and one that must not be walled may get a guard instead. Guards seated during the run do
 * not widen the guarded set used for later targets.
 */
#include "stages/seals/seal_visits.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ostream>

#include "core/console.hpp"
#include "domain/region.hpp"
#include "grid/map_geometry.hpp"
#include "data/rmg_dirs.hpp"
#include "mapfile/h4c_map.hpp"
#include "placement/placement.hpp"

namespace brimsolt::stages::seals::seal_visits {

using grid::map_geometry::MapGeometry;
using grid::tile_map::Occ;

namespace {

bool in_diamond(const MapState& ctx, Cell c) { return ctx.geo().in_diamond(c.r, c.c); }

// The pointer leads into the context's own region map, and null means the cell has no entry there.
const domain::RegionValue* region_of(const MapState& ctx, Cell c) {
    const auto it = ctx.region().find(c);
    return it == ctx.region().end() ? nullptr : &it->second;
}

// The soil of the walls round the object at `anchor`: its zone's soil; on a barrier or
// passage cell, the soil of the guard target's zone, else the cell's own (barrier) soil.
int wall_soil(const MapState& ctx, Cell anchor, const std::optional<ZoneId>& zone) {
    const auto* r = region_of(ctx, anchor);
    if (!r) return ctx._zone_soil(std::nullopt);
    if (r->is_zone()) return ctx._zone_soil(r->zone_id());
    if (zone) return ctx._zone_soil(*zone);
    return ctx._cell_soil(anchor.r, anchor.c);
}

}  // namespace

// ---------------------------------------------------------------- the stage

std::vector<Cell> SealVisitsStage::_visited_anchors(const MapState& ctx) {
    std::vector<Cell> out;
    for (const auto& obj : ctx.interactive_objects()) out.push_back(obj.anchor);
    // Targets whose anchor is already listed are skipped; repeats among the objects themselves are
    // not filtered.
    for (const auto& t : ctx.guard_targets)
        if (std::find(out.begin(), out.end(), t.anchor) == out.end()) out.push_back(t.anchor);
    return out;
}

std::vector<Cell> SealVisitsStage::_doorsteps(const MapState& ctx, const std::vector<Cell>& visits) {
    std::vector<Cell> out;
    for (const Cell& v : visits) {
        for (const Cell& d : data::rmg_dirs::_4NB) {
            const Cell n = v + d;
            if (std::find(out.begin(), out.end(), n) != out.end()) continue;
            if (in_diamond(ctx, n) && !ctx.cells->blocks_foot(n)) out.push_back(n);
        }
    }
    return out;
}

std::vector<Cell> SealVisitsStage::_ways_in(const MapState& ctx, const std::vector<Cell>& visits,
                                            const CellSet& zoc) {
    // Only orthogonal neighbours count as ways in, although _approach_cells walls diagonal ones
    // too. A cell beside two visit cells appears twice, so the size is no count of distinct ways;
    // run needs only the cells and whether there are some.
    std::vector<Cell> out;
    for (const Cell& v : visits) {
        for (const Cell& d : data::rmg_dirs::_4NB) {
            const Cell n = v + d;
            if (zoc.contains(n) && !ctx.cells->is_barrier(n) && !ctx.cells->blocks_foot(n)) out.push_back(n);
        }
    }
    return out;
}

void SealVisitsStage::run(MapState& ctx) {
    const CellSet zoc = _zoc(ctx);
    // Every guarded way in is kept open before any wall goes up.
    for (const Cell& anchor : _visited_anchors(ctx)) {
        const auto visits = placement::_visits_of(ctx, anchor);
        if (visits.empty()) continue;
        for (const Cell& w : _ways_in(ctx, visits, zoc)) ctx.cells->keep_open(w);
    }
    std::int64_t sealed = 0, blocked = 0, kept = 0;
    // Copied: seating guards may register nothing, but the list must not move under us.
    const std::vector<generator::GuardTarget> targets = ctx.guard_targets;
    for (const auto& t : targets) {
        const auto visits = placement::_visits_of(ctx, t.anchor);
        std::vector<Cell> open_v;
        for (const Cell& v : visits)
            if (!zoc.contains(v)) open_v.push_back(v);
        if (open_v.empty()) continue;
        // Without a guarded way in, walling the open side could shut the object off altogether, so
        // it is left as it is.
        if (_ways_in(ctx, visits, zoc).empty()) continue;
        const CellSet cells = _approach_cells(ctx, open_v, visits, zoc);
        if (cells.empty()) continue;
        // Roads are barred from all the approach cells, including those that _block then leaves
        // open.
        for (const Cell& c : cells) ctx.cells->no_road.insert(c);
        const CellSet done = _block(ctx, t.anchor, cells, t.value, t.zone);
        blocked += static_cast<std::int64_t>(done.size());
        // _block returns a subset of the cells it was given, so this unsigned difference cannot
        // wrap: 5 cells with 3 done add 3 to blocked and 2 to kept. Cells that got a guard instead
        // of a wall count as blocked too.
        kept += static_cast<std::int64_t>(cells.size() - done.size());
        ++sealed;
    }
    if (sealed > 0) {
        auto& out = core::console();
        out << "    seal-visits: " << sealed << " object(s), " << blocked << " approach cell(s) walled";
        if (kept > 0) out << ", " << kept << " kept open (would cut the net)";
        out << "\n";
    }
}

// ---------------------------------------------------------------- walling an approach

CellSet SealVisitsStage::_zoc(const MapState& ctx) {
    CellSet out;
    // A guard covers the 3 by 3 block around it, and the set merges overlaps: guards at (5, 5) and
    // (5, 6) cover 12 cells, not 18.
    for (const Cell& g : ctx.cells->cells_with(Occ::GUARD)) {
        out.insert(g);
        for (const Cell& n : MapGeometry::neighbours8(g)) out.insert(n);
    }
    return out;
}

CellSet SealVisitsStage::_approach_cells(const MapState& ctx, const std::vector<Cell>& open_visits,
                                         const std::vector<Cell>& visits, const CellSet& zoc) const {
    const auto& cells = *ctx.cells;
    CellSet out;
    for (const Cell& v : open_visits) {
        for (const Cell& d : data::rmg_dirs::_8NB) {
            const Cell c = v + d;
            // The object's own visit cells are left out even when they are open, since walling one
            // would close the entrance itself.
            if (std::find(visits.begin(), visits.end(), c) != visits.end() || zoc.contains(c) || out.contains(c))
                continue;
            if (!in_diamond(ctx, c) || cells.blocks_foot(c)) continue;
            if (cells.is_road(c) || cells.is_occupied(c) || cells.is_guard(c) || cells.is_visit(c)) continue;
            if (ctx.cells->is_barrier(c) || (ctx._gate_lines && ctx._gate_lines->contains(c))) continue;
            out.insert(c);
        }
    }
    return out;
}

// Floods outward from one open neighbour of the cell, with the cell and those in `already` taken
// as closed, and asks whether the other open neighbours are reached. The flood stays within
// PROBE_RADIUS, so a detour that leaves this window counts as a cut: the answer errs toward
// keeping a cell open.
bool SealVisitsStage::_cuts_net(const MapState& ctx, Cell cell, const CellSet& already) const {
    const auto open = [&](Cell x) {
        return in_diamond(ctx, x) && region_of(ctx, x) != nullptr && !ctx.cells->blocks_foot(x) &&
               !already.contains(x) && x != cell;
    };
    std::vector<Cell> nbrs;
    for (const Cell& d : data::rmg_dirs::_8NB)
        if (open(cell + d)) nbrs.push_back(cell + d);
    // With fewer than two open neighbours there is nothing to separate.
    if (nbrs.size() < 2) return false;
    constexpr int rad = PROBE_RADIUS;
    constexpr int side = 2 * rad + 1;
    std::array<bool, side * side> seen{};
    const auto slot = [&](Cell x) -> bool& {
        // Offsets from the cell are shifted to start at 0: were rad 3, side would be 7 and offset
        // (-1, 2) would land at 2 * 7 + 5 = 19.
        return seen[static_cast<std::size_t>((x.r - cell.r + rad) * side + (x.c - cell.c + rad))];
    };
    std::vector<Cell> stack{nbrs.front()};
    slot(nbrs.front()) = true;
    while (!stack.empty()) {
        const Cell p = stack.back();
        stack.pop_back();
        for (const Cell& d : data::rmg_dirs::_8NB) {
            const Cell n = p + d;
            // This must come before slot(n), whose index is valid only inside the window.
            if (std::abs(n.r - cell.r) > rad || std::abs(n.c - cell.c) > rad) continue;
            if (slot(n) || !open(n)) continue;
            // The pinch test gets the same `open`, so it also sees the cell under test as closed.
            if (MapGeometry::pinch_blocked(p.r, p.c, d.r, d.c, open)) continue;
            slot(n) = true;
            stack.push_back(n);
        }
    }
    return std::any_of(nbrs.begin() + 1, nbrs.end(), [&](Cell n) { return !slot(n); });
}

bool SealVisitsStage::_guard_instead(MapState& ctx, Cell cell, double value, const std::optional<ZoneId>& zone) {
    // A target without a value or a zone gives no guard to seat; the cell then stays open and run
    // counts it as kept.
    if (value == 0 || !zone) return false;
    if (ctx.cells->is_guard(cell) || ctx.cells->blocks_foot(cell)) return false;
    return guard_cell(ctx, cell, value, *zone, false);
}

CellSet SealVisitsStage::_block(MapState& ctx, Cell anchor, const CellSet& cells, double value,
                                const std::optional<ZoneId>& zone) {
    auto& store = *ctx.cells;
    const int soil = wall_soil(ctx, anchor, zone);
    CellSet done;
    for (const Cell& c : cells) {  // ascending (row, col)
        // `done` grows as the loop goes, so each probe sees the cells closed before it. In a lane
        // two cells wide the first may be walled, and the second is then kept because it would cut
        // the lane.
        if (_cuts_net(ctx, c, done)) continue;
        // A cell that either test names never gets a blocker, only a guard if one can be seated.
        if (is_last_doorstep(ctx, c, anchor) || store.is_last_guard_seat(c)) {
            if (_guard_instead(ctx, c, value, zone)) done.insert(c);
            continue;
        }
        const auto blob = blocker_or_grass_mountain(ctx, soil);
        if (!blob) continue;
        // Opened before the placement so that it spans the blocker's writes and can take them back
        // below.
        placement::WriteUndo blocker(ctx);
        if (!placement::place_blocker(ctx, *blob, c.r, c.c, {.intent = "seal", .kind = "landmark"})) continue;
        if (!store.blocks_foot(c)) {
            // A blocker that leaves its cell walkable walls nothing: everything it wrote is
            // taken back.
            blocker.take_back();
            continue;
        }
        blocker.close();
        // The path and zone marks go only once the cell is known to block; dropped sooner, they
        // would be lost on a cell that stays walkable.
        ctx.discard_free_path(c);
        ctx.occ().discard_flag(c, Occ::SAFE_ZONE);
        store.seal_stones.insert(c);
        done.insert(c);
    }
    return done;
}

}  // namespace brimsolt::stages::seals::seal_visits
