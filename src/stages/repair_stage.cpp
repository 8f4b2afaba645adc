/*
 * Opens ground that cannot be walked to from the flood starts. `repair` works in passes: it floods
 * from the starts, runs two cost searches outward from the reached cells, traces a cheapest way
 * back from unreached targets and pockets, and carves the obstacles marked on the way. Carved
 * seals may then receive a guard, and the next pass floods the changed map. Afterwards pinched
 * diagonal contacts are opened, and a last flood records the targets still out of reach in the
 * context. Carving has to precede the guards and the count, as both read the grid it leaves.
 */
#include "stages/repair_stage.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <deque>
#include <limits>
#include <ostream>
#include <string>

#include "core/console.hpp"
#include "core/errors.hpp"
#include "data/rmg_dirs.hpp"
#include "grid/cell_set.hpp"
#include "grid/map_geometry.hpp"
#include "mapfile/h4c_map.hpp"
#include "placement/placement.hpp"
#include "stages/repair.hpp"
#include "stages/guard_calc.hpp"

namespace brimsolt::stages::repair {

using tile_map::Occ;

namespace {

// Cost of a cell that a search did not reach. Only queued cells, whose cost is finite, are
// extended, so INF + 1 is not computed.
constexpr int INF = std::numeric_limits<int>::max();

std::size_t at(Cell c) { return CellSet::square_index(c); }

// Cost and predecessor maps of one corridor search, flat over the cell square.
struct Corridor {
    // Has to stay declared before `prev`, whose initialiser takes its length from dist.size().
    std::vector<int> dist;
    std::vector<std::int32_t> prev;  // square index of the predecessor, -1 for none
    Corridor()
        : dist(static_cast<std::size_t>(cell_set::DOMAIN_ROWS) * cell_set::DOMAIN_COLS, INF),
          prev(dist.size(), -1) {}
    int cost(Cell c) const { return dist[at(c)]; }
};

// Undoes `at`, so that the indices stored in `prev` can be followed back as cells.
Cell cell_at(std::int32_t i) { return Cell{i / cell_set::DOMAIN_COLS, i % cell_set::DOMAIN_COLS}; }

// "(r, c), (r, c), ..." of at most `most` cells, then " ..." when there are more.
std::string list_cells(const std::vector<Cell>& cells, std::size_t most = 8) {
    std::string out;
    for (std::size_t i = 0; i < cells.size() && i < most; ++i) {
        if (i) out += ", ";
        out += "(" + std::to_string(cells[i].r) + ", " + std::to_string(cells[i].c) + ")";
    }
    // Exactly eight cells print without the dots; a ninth adds them in place of its coordinates.
    if (cells.size() > most) out += " ...";
    return out;
}

// The cells of `marked` that carry no obstacle any more.
std::int64_t opened_of(const MapState& ctx, const CellSet& marked) {
    // Reads the grid as it stands now, so the result means something only after carve_open has run
    // on `marked`.
    std::int64_t n = 0;
    for (const Cell& c : marked)
        if (!ctx.cells->is_obstacle(c)) ++n;
    return n;
}

}  // namespace

// ---------------------------------------------------------------- re-fighting carved seals

std::int64_t _refight_carved_seals(MapState& ctx, const CellSet& opened, const seals::Services& services) {
    const auto& cells = *ctx.cells;
    std::int64_t seated = 0;
    for (const Cell& c : opened) {  // ascending (row, col): the guards draw in this order
        if (!cells.is_seal(c) || cells.is_guard(c)) continue;
        // A seal that the carve failed to open still blocks the way and gets no guard; road cells
        // are left free too.
        if (cells.blocks_foot(c) || cells.is_road(c)) continue;
        const auto it = ctx.region().find(c);
        // The guard's value comes from the zone's own minimum, so a cell with no region or on the
        // barrier has nothing to derive it from.
        if (it == ctx.region().end() || !it->second.is_zone()) continue;
        const domain::ZoneId& zone = it->second.zone_id();
        // One above the zone's minimum guarded value: a minimum of 2000 asks for a guard worth
        // 2001.
        const double value = static_cast<double>(guard_calc::zone_min_guarded(ctx, zone) + 1);
        const seals::GuardStacks guard = services.guard_stacks(ctx, value, zone);
        // A guard that place_guard turns down is not counted, and the cell simply stays open.
        if (services.place_guard(ctx, c, "level_" + std::to_string(guard.second), guard, false)) ++seated;
    }
    if (seated != 0)
        core::console() << "    repair: " << seated << " carved seal(s) now hold a fight instead of a stone\n";
    return seated;
}

// ---------------------------------------------------------------- the stage

std::vector<Cell> RepairStage::flood_starts(const MapState& ctx) { return repair::flood_starts(ctx); }

CellSet RepairStage::strict_reach(const MapState& ctx, const std::vector<Cell>& starts, const CellSet& passable) {
    return repair::strict_reach(ctx, starts, passable);
}

void RepairStage::run(MapState& ctx) { (void)repair(ctx); }

// Returns the number of cells opened by the corridor passes and the diagonal pass together. The
// two early returns leave ctx._unreached_targets as it was.
std::int64_t RepairStage::repair(MapState& ctx, int max_iter) {
    // Any non-empty value switches the stage off, "0" included.
    if (const char* off = std::getenv("RMG_NO_REPAIR"); off && *off) return 0;
    const std::vector<Cell> starts = flood_starts(ctx);
    if (starts.empty()) return 0;
    auto& cells = *ctx.cells;
    const auto& occ = ctx.occ();
    // Fixed for every pass: land, land off the barrier, and the object bodies.
    CellSet land_ok;
    CellSet terrain_ok;
    for (const auto& t : ctx.geo().iter_cells(0)) {
        if (ctx.map->tiles[static_cast<std::size_t>(t.index)].base_terrain == 0) continue;
        const Cell c{static_cast<int>(t.row), static_cast<int>(t.col)};
        land_ok.insert(c);
        const auto it = ctx.region().find(c);
        // A land cell without a region entry counts as off the barrier.
        if (it == ctx.region().end() || !it->second.is_barrier()) terrain_ok.insert(c);
    }
    const CellSet body = occ.body_cells();
    // Obstacles are admitted here because the corridor searches price them instead of stopping at
    // them; barrier cells and object bodies stay closed at any price.
    const auto passable_terrain = [&](Cell c) { return terrain_ok.contains(c) && !occ.is_object_body(c); };
    // What can be walked now. Unlike passable_terrain it includes barrier cells free of obstacles
    // and bodies, so the flood may cross ground that a corridor will not enter.
    const auto passable_now = [&] {
        CellSet p = land_ok;
        p -= cells.cells_with(Occ::OBSTACLE);
        p -= body;
        return p;
    };
    const auto reach_of = [&](const CellSet& passable) {
        // The starts are filtered anew at each call, since a start under an obstacle may have been
        // opened by an earlier pass.
        std::vector<Cell> seeds;
        for (const Cell& s : starts)
            if (passable.contains(s)) seeds.push_back(s);
        return strict_reach(ctx, seeds, passable);
    };
    // Visit cells of the interactive objects plus the guard cells. It is evaluated again after the
    // passes because re-fighting seals can add guards.
    const auto targets_now = [&] {
        CellSet targets;
        for (const auto& obj : ctx.interactive_objects())
            for (const Cell& v : placement::_visits_of(ctx, obj.anchor)) targets.insert(v);
        targets |= cells.cells_with(Occ::GUARD);
        return targets;
    };

    std::int64_t result = 0;
    int passes = 0;
    for (; passes < max_iter;) {
        ++passes;
        // Everything carved in this pass is chosen from this one snapshot; the effect of the carve
        // is seen by the next pass.
        const CellSet passable = passable_now();
        const CellSet reached = reach_of(passable);
        // The two 0-1 searches over 4-neighbours from the reached cells (ascending order).
        const auto corridor = [&](bool avoid_seals) {
            Corridor out;
            std::deque<Cell> dq;
            for (const Cell& c : reached) {
                // All reached cells are sources of cost 0, so a corridor may begin at whichever of
                // them is cheapest.
                out.dist[at(c)] = 0;
                dq.push_back(c);
            }
            while (!dq.empty()) {
                const Cell cur = dq.front();
                dq.pop_front();
                const int d = out.dist[at(cur)];
                for (const Cell& o : rmg_dirs::_4NB) {
                    const Cell n = cur + o;
                    // Also keeps at(n) inside the arrays: a step off the map fails this test
                    // before its index is taken.
                    if (!passable_terrain(n)) continue;
                    if (avoid_seals && cells.is_seal(n)) continue;
                    // The cost counts obstacles entered. From a reached cell through two obstacles
                    // to an open cell the costs run 0, 1, 2, 2.
                    const int nd = cells.is_obstacle(n) ? d + 1 : d;
                    // A tie keeps the earlier predecessor, which makes the chosen corridor depend
                    // only on the fixed order of sources and steps.
                    if (nd >= out.dist[at(n)]) continue;
                    out.dist[at(n)] = nd;
                    out.prev[at(n)] = static_cast<std::int32_t>(at(cur));
                    // Free steps go to the front and paid ones to the back, which keeps the queue
                    // in order of cost without a priority queue.
                    if (nd == d)
                        dq.push_front(n);
                    else
                        dq.push_back(n);
                }
            }
            return out;
        };
        // `ns` goes round seals and `all` may cross them; carve_to turns to `all` only when `ns`
        // has no way.
        const Corridor ns = corridor(true);
        const Corridor all = corridor(false);
        CellSet to_open;
        const auto carve_to = [&](Cell target) {
            // A way clear of seals wins even when it is longer: with cost 4 in `ns` and 1 through
            // a seal in `all`, the four obstacles are marked.
            const Corridor& use = ns.cost(target) != INF ? ns : all;
            if (use.cost(target) == INF) return;
            Cell cur = target;
            for (;;) {
                // The target itself is tested as well, so an obstacle standing on it is marked
                // together with those on the way.
                if (cells.is_obstacle(cur)) to_open.insert(cur);
                const int d = use.cost(cur);
                // Cost 0 means that no obstacle is left between here and the reached ground, so
                // the trace may end before it arrives at a source.
                if (d == 0 || d == INF) break;
                const std::int32_t p = use.prev[at(cur)];
                if (p < 0) break;
                cur = cell_at(p);
            }
        };
        // Targets, ascending.
        for (const Cell& t : targets_now()) {
            if (reached.contains(t)) continue;
            Cell end = t;
            if (!passable_terrain(t)) {
                // The target cannot be entered by a corridor, for instance because it lies in an
                // object body, so the corridor ends at a neighbour instead.
                std::optional<Cell> best;
                for (const Cell& o : rmg_dirs::_4NB) {
                    const Cell n = t + o;
                    if (!passable_terrain(n)) continue;
                    // Compared by the seal-avoiding cost. If all candidates are INF there, the
                    // first one stays and carve_to tries it with `all`.
                    if (!best || ns.cost(n) < ns.cost(*best)) best = n;
                }
                if (!best) continue;
                end = *best;
            }
            carve_to(end);
        }
        // Pockets: 4-connected parts of the unreached open ground.
        const CellSet unreached = passable - reached;
        CellSet seen;
        for (const Cell& start : unreached) {
            if (seen.contains(start)) continue;
            std::vector<Cell> pocket;
            std::vector<Cell> stack{start};
            seen.insert(start);
            while (!stack.empty()) {
                const Cell c = stack.back();
                stack.pop_back();
                pocket.push_back(c);
                for (const Cell& o : rmg_dirs::_4NB) {
                    const Cell n = c + o;
                    // The insert both tests and marks, so a cell enters the stack once even when
                    // several neighbours offer it.
                    if (unreached.contains(n) && seen.insert(n)) stack.push_back(n);
                }
            }
            // Pockets below this size stay closed, as they are not worth a carve.
            if (pocket.size() < static_cast<std::size_t>(_MIN_POCKET)) continue;
            // The stack yields cells in walk order; sorting makes equal costs settle on the
            // smallest (row, col).
            std::sort(pocket.begin(), pocket.end());
            Cell end = pocket.front();
            for (const Cell& c : pocket)
                if (ns.cost(c) < ns.cost(end)) end = c;
            carve_to(end);
        }
        // The whole pass is carved at once, then the seals are looked at, because a seal qualifies
        // for a guard only when it no longer blocks foot.
        placement::carve_open(ctx, to_open.to_vector());
        _refight_carved_seals(ctx, to_open, services_);
        // Only what the carve really opened counts; marked cells no object gave up do not.
        const std::int64_t opened = opened_of(ctx, to_open);
        result += opened;
        // A pass that opened nothing ends the loop even if passes remain.
        if (opened == 0) break;
    }
    result += _open_pinched_contacts(ctx, starts);
    // What is still out of reach is named, never passed over.
    const CellSet reached = reach_of(passable_now());
    std::vector<Cell> unreached;
    for (const Cell& t : targets_now()) {
        if (reached.contains(t)) continue;
        // A target counts as served when one of its four neighbours is reached, which covers visit
        // cells that cannot themselves be walked on.
        bool beside = false;
        for (const Cell& o : rmg_dirs::_4NB) beside = beside || reached.contains(t + o);
        if (!beside) unreached.push_back(t);
    }
    // Stored even when empty, so a list from an earlier run does not linger.
    ctx._unreached_targets = unreached;
    if (!unreached.empty())
        core::console() << "    WARNING: repair: " << unreached.size() << " target(s) still unreachable after "
                        << passes << " pass(es): " << list_cells(unreached) << "\n";
    return result;
}

// ---------------------------------------------------------------- pinched diagonal contacts

std::int64_t RepairStage::_open_pinched_contacts(MapState& ctx, const std::vector<Cell>& starts, int max_iter) {
    const auto& cells = *ctx.cells;
    std::int64_t count = 0;
    for (int pass = 0; pass < max_iter; ++pass) {
        // Drawn from the region map and blocks_foot, not from the land sets of `repair`.
        CellSet passable;
        for (const auto& [c, region] : ctx.region())
            if (!cells.blocks_foot(c)) passable.insert(c);
        std::vector<Cell> seeds;
        for (const Cell& s : starts)
            if (passable.contains(s)) seeds.push_back(s);
        const CellSet reached = strict_reach(ctx, seeds, passable);
        CellSet carve;
        // A shoulder can be carved if an obstacle stands on it and no object body does.
        const auto usable = [&](Cell c) { return cells.is_obstacle(c) && !cells.is_body(c); };
        for (const Cell& p : passable) {
            if (reached.contains(p)) continue;
            for (int dr : {-1, 1}) {
                for (int dc : {-1, 1}) {
                    // For p = (5, 5) with dr = dc = 1 the reached cell is (6, 6), and the
                    // shoulders between them are (6, 5) and (5, 6). Opening one gives a way round
                    // the corner in straight steps.
                    if (!reached.contains(Cell{p.r + dr, p.c + dc})) continue;
                    const Cell sh1{p.r + dr, p.c};
                    const Cell sh2{p.r, p.c + dc};
                    std::optional<Cell> pick;
                    // The first shoulder without a seal is preferred; the second loop accepts a
                    // sealed one only if this loop found none.
                    for (const Cell& sh : {sh1, sh2})
                        if (!pick && usable(sh) && !cells.is_seal(sh)) pick = sh;
                    for (const Cell& sh : {sh1, sh2})
                        if (!pick && usable(sh)) pick = sh;
                    if (pick) carve.insert(*pick);
                }
            }
        }
        if (carve.empty()) break;
        placement::carve_open(ctx, carve.to_vector());
        // Only shoulders the carve really opened count.
        const std::int64_t opened = opened_of(ctx, carve);
        count += opened;
        // Ground opened in one pass can expose new contacts to the next, but without any opening
        // the search stops.
        if (opened == 0) break;
    }
    if (count != 0) core::console() << "    repair: opened " << count << " pinched diagonal shoulder(s)\n";
    return count;
}

}  // namespace brimsolt::stages::repair
