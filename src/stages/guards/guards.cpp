/*
 * Places guard monsters beside the guard targets in two passes over the same list. For each
 * target, _seat gathers candidate cells level by level and _pick ranks them, then _place_guard
 * sizes the army, clears obstacles off the seat and writes the monster. The first pass lets one
 * guard serve several nearby targets of a zone; the second gives a guard of its own to a target
 * that has none next to it. Each guard written changes the map cells that later seat searches
 * read, so the order of the targets affects the result.
 */
#include "stages/guards/guards.hpp"

#include <algorithm>
#include <cstdlib>

#include "core/cell_distance.hpp"
#include "grid/map_cells.hpp"
#include "grid/map_geometry.hpp"
#include "placement/placement.hpp"
#include "placement/selection.hpp"

namespace brimsolt::stages::guards {

namespace {

using grid::cell_set::CellSet;
using grid::tile_map::Occ;

using core::chebyshev;
// Distance 0 counts as touching, so a seat on a visit cell covers that cell.
bool touches(Cell a, Cell b) { return chebyshev(a, b) <= 1; }
bool contains(const std::vector<Cell>& cells, Cell c) { return std::find(cells.begin(), cells.end(), c) != cells.end(); }

// The four seat levels of the search, in the order they are tried.
enum class Level { FREE, CARVABLE, NBRS, OBS };

// The tests of one seat level on a cell that is in the map, on the right element, off the
// barrier (or gate-clear) and outside the town ring.
bool passes(const grid::map_cells::MapCells& cells, Level level, Cell g, const std::vector<Cell>& visits) {
    const bool obstacle = cells.is_obstacle(g);
    // One comparison sorts the levels into two pairs: CARVABLE and OBS demand an obstacle on the
    // cell, FREE and NBRS demand that there is none.
    if (obstacle != (level == Level::CARVABLE || level == Level::OBS)) return false;
    if (cells.is_solid(g) || cells.is_guard(g)) return false;
    // A body cell is refused unless it is one of this target's own visit cells, and then at level
    // FREE alone.
    if (cells.is_body(g) && !(level == Level::FREE && contains(visits, g))) return false;
    if (level != Level::FREE && cells.is_visit(g)) return false;
    if (level == Level::NBRS && cells.is_occupied(g)) return false;
    // The two levels that search around the doors keep off roads, while guard cells may lie on
    // one.
    if ((level == Level::NBRS || level == Level::OBS) && cells.is_road(g)) return false;
    return true;
}

// Takes the obstacle objects off a seat before a guard is written there, so the map keeps no
// object under the guard; the body cells it frees are given back by `reblock`.
std::vector<Cell> lift_obstacle(MapState& ctx, Cell seat) {
    // The loop below finds the freed cells by comparing with this set, so it must be taken before
    // the objects are displaced. An object may cover more cells than the seat, and those come back
    // in the list as well.
    const std::shared_ptr<const CellSet> before = ctx.obstacle();
    placement::displace_objects(ctx, {seat});
    std::vector<Cell> freed;
    for (const Cell& c : *before)
        if (!ctx.cells->is_obstacle(c)) freed.push_back(c);
    return freed;
}

// One single-cell blocker on each cell (the soil's walk blocker; the bare mark without one).
void reblock(MapState& ctx, const std::vector<Cell>& cells) {
    for (const Cell& c : cells) {
        const auto blob = placement::selection::_pick_walk_blocker(ctx, ctx._cell_soil(c.r, c.c));
        // The bare mark is also the fallback when a blocker was found but could not be placed, so
        // the cell does not stay open.
        if (!blob || !placement::place_blocker(ctx, *blob, c.r, c.c, {})) ctx.mark_fill(c);
    }
}

}  // namespace

int GuardStage::_covers(Cell seat, const std::vector<Cell>& visits) {
    return static_cast<int>(std::count_if(visits.begin(), visits.end(), [&](Cell v) { return touches(seat, v); }));
}

int GuardStage::_centrality(Cell seat, const std::vector<Cell>& visits) {
    int sum = 0;
    for (const Cell& v : visits) sum += chebyshev(seat, v);
    // Negated so that a greater number is better, as in the other parts of the key: distances 1, 1
    // and 3 give -5.
    return -sum;
}

Cell GuardStage::_pick(MapState& ctx, const std::vector<Cell>& cands, const std::vector<Cell>& visits) const {
    const auto key = [&](Cell c) {
        const bool ortho = std::any_of(visits.begin(), visits.end(),
                                       [&](Cell v) { return std::abs(v.r - c.r) + std::abs(v.c - c.c) == 1; });
        // Arrays compare from the left, so a later entry matters only when all earlier ones are
        // equal: {1, 1, -4, 0} beats {0, 3, -3, 1} on the skeleton entry alone.
        return std::array<int, 4>{ctx.cells->is_skeleton(c) ? 1 : 0, _covers(c, visits), _centrality(c, visits),
                                  ortho ? 1 : 0};
    };
    // Needs at least one candidate; _seat calls this only with a non-empty list.
    Cell best = cands.front();
    std::array<int, 4> best_key = key(best);
    for (std::size_t i = 1; i < cands.size(); ++i) {
        const auto k = key(cands[i]);
        if (k > best_key) best = cands[i], best_key = k;
    }
    return best;
}

std::optional<Cell> GuardStage::_seat(MapState& ctx, Cell anchor, const std::vector<Cell>& visits) const {
    const std::vector<Cell> gcells = placement::guard_calc::obj_guard_cells(ctx, anchor);
    const CellSet& water = ctx.water_cells();
    // The seat must be water exactly when all doors are. Without the empty test, a target with no
    // visit cells would count as a water target, since all_of is true for an empty range.
    const bool want_water =
        !visits.empty() && std::all_of(visits.begin(), visits.end(), [&](Cell v) { return water.contains(v); });
    const auto& region = ctx.region();
    const auto common = [&](Cell g) {
        if (!ctx.geo().in_diamond(g.r, g.c) || water.contains(g) != want_water) return false;
        if (ctx.no_guard_cells && ctx.no_guard_cells->contains(g)) return false;
        const auto it = region.find(g);
        // A cell that the region map lacks passes, and a barrier cell passes only where the gate
        // clearance lists it.
        return it == region.end() || !it->second.is_barrier() || (ctx._gate_clear && ctx._gate_clear->contains(g));
    };
    const auto test = [&](Level level, Cell g) { return common(g) && passes(*ctx.cells, level, g, visits); };
    std::vector<Cell> cands;
    for (const Level level : {Level::FREE, Level::CARVABLE}) {
        for (const Cell& g : gcells)
            if (test(level, g)) cands.push_back(g);
        // Returning at the first level with a candidate means a poor free cell still wins over a
        // good carvable one, so obstacles are lifted only when needed.
        if (!cands.empty()) return _pick(ctx, cands, visits);
    }
    for (const Level level : {Level::NBRS, Level::OBS}) {
        for (const Cell& v : visits)
            for (const Cell& d : _ORTHO_FIRST) {
                const Cell g = v + d;
                // Neighbouring doors share neighbour cells, so repeats are dropped. The offsets
                // start with the orthogonal ones, which decides between equal keys in _pick.
                if (!contains(cands, g) && test(level, g)) cands.push_back(g);
            }
        if (!cands.empty()) return _pick(ctx, cands, visits);
    }
    return std::nullopt;
}

bool GuardStage::_place_guard(MapState& ctx, Cell seat, double value, const ZoneId& zone) {
    const bool is_water = ctx.water_cells().contains(seat);
    const auto [army, level] = placement::guard_calc::stacks(ctx, value, zone, is_water);
    // The obstacles must go before the monster is written, and the freed cells are kept so that
    // they can be closed again below.
    const std::vector<Cell> lifted = ctx.cells->is_obstacle(seat) ? lift_obstacle(ctx, seat) : std::vector<Cell>{};
    const bool ok = place_monster(ctx, seat, level, army, is_water);
    if (ok) ctx.occ().discard_flag(seat, Occ::OBSTACLE | Occ::PLACED);
    std::vector<Cell> again;
    // On success the seat now belongs to the guard and stays out of the list; on failure it is
    // closed again with the rest. With (4,4) and (4,5) lifted and the seat at (4,5), success
    // reblocks only (4,4).
    for (const Cell& c : lifted)
        if (!ok || c != seat) again.push_back(c);
    reblock(ctx, again);
    return ok;
}

bool GuardStage::_is_sealed(MapState& ctx, Cell anchor, const std::vector<Cell>& visits) const {
    std::vector<Cell> cells = visits;
    for (const Cell& g : placement::guard_calc::obj_guard_cells(ctx, anchor)) cells.push_back(g);
    for (const Cell& c : cells)
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc)
                if (ctx.cells->is_guard(Cell{c.r + dr, c.c + dc})) return true;
    return false;
}

void GuardStage::run(MapState& ctx) {
    const std::vector<generator::GuardTarget>& tgt = ctx.guard_targets;
    const std::size_t n = tgt.size();
    std::vector<bool> used(n, false);
    std::vector<std::vector<Cell>> visits;
    visits.reserve(n);
    // Read once before the first guard is written; both passes use these lists by target index.
    for (const auto& t : tgt) visits.push_back(placement::_visits_of(ctx, t.anchor));

    for (std::size_t i = 0; i < n; ++i) {
        if (used[i]) continue;
        const std::optional<Cell> seat = _seat(ctx, tgt[i].anchor, visits[i]);
        if (!seat) continue;
        std::vector<std::size_t> cluster{i};
        // Starts at 0 and not behind i, so an earlier target that got no guard can still join the
        // cluster of a later one.
        for (std::size_t j = 0; j < n; ++j) {
            if (used[j] || j == i || cluster.size() >= static_cast<std::size_t>(MapState::CLUSTER_MAX) ||
                !(tgt[j].zone == tgt[i].zone))
                continue;
            if (std::any_of(visits[j].begin(), visits[j].end(), [&](Cell v) { return touches(v, *seat); }))
                cluster.push_back(j);
        }
        double value = 0;
        // Targets worth 3000, 2000 and 1500 share one guard sized for 6500. If it cannot be
        // written, none of them is marked as used, so they stay open for later clusters.
        for (const std::size_t k : cluster) value += tgt[k].value;
        if (!_place_guard(ctx, *seat, value, tgt[i].zone)) continue;
        for (const std::size_t k : cluster) {
            used[k] = true;
            ctx.cells->set_guard_for(tgt[k].anchor, *seat);
        }
    }
    // This pass goes by the guards standing on the map, not by the used marks, and it sizes each
    // guard on the single target's value.
    for (std::size_t i = 0; i < n; ++i) {
        if (_is_sealed(ctx, tgt[i].anchor, visits[i])) continue;
        const std::optional<Cell> seat = _seat(ctx, tgt[i].anchor, visits[i]);
        if (seat && _place_guard(ctx, *seat, tgt[i].value, tgt[i].zone)) ctx.cells->set_guard_for(tgt[i].anchor, *seat);
    }
}

}  // namespace brimsolt::stages::guards
