/*
 * Lays roads inside one zone and closes the gaps between them. Nodes are joined one by one without
 * a check on the outcome, so pieces may stay apart; the unify step groups the zone's road cells
 * into components and links another one to the largest, a path at a time. Its own search over
 * skeleton cells is the second of three tries for such a path. Cells are laid through ctx, and the
 * sets of road cells are updated alongside.
 */
#include "stages/roads/growth.hpp"

#include <cstdlib>
#include <queue>
#include <unordered_map>

#include "data/rmg_dirs.hpp"
#include "generator/map_state.hpp"
#include "grid/map_geometry.hpp"
#include "placement/free_space.hpp"
#include "stages/roads/components.hpp"
#include "stages/roads/map_state_roads.hpp"
#include "stages/roads/search.hpp"

namespace brimsolt::stages::roads {

namespace {

using grid::tile_map::Occ;

constexpr int UNIFY_PASSES = 40;

using detail::chebyshev;

bool in_zone(const generator::MapState& ctx, Cell c, const ZoneId& zone) {
    const RegionValue* value = detail::region_at(ctx, c);
    return value && *value == zone;
}

CellSet zone_roads(const generator::MapState& ctx, const CellSet& roads, const ZoneId& zone) {
    CellSet out;
    for (const Cell& c : roads)
        if (in_zone(ctx, c, zone)) out.insert(c);
    return out;
}

}  // namespace

// The first node present is offered to the network too, and becomes the anchor whether or not that
// works. Absent nodes are skipped.
void _grow_nodes_in_zone(generator::MapState& ctx, const ZoneId& zone,
                         const std::vector<std::optional<Cell>>& nodes) {
    const Regions only{zone};
    std::optional<Cell> anchor;
    for (const std::optional<Cell>& n : nodes) {
        if (!n) continue;
        if (road_to_network(ctx, *n, only) || !anchor) {
            if (!anchor) anchor = n;
            continue;
        }
        road(ctx, *anchor, *n, only);
    }
}

// Takes cells in order of steps so far plus the chebyshev distance to b. With unit steps in eight
// directions that distance never overshoots, so the path is a shortest one when b first leaves the
// queue.
std::optional<std::vector<Cell>> _route_freepaths(generator::MapState& ctx, Cell a, Cell b,
                                                  const ZoneId& zone) {
    if (a == b) return std::vector<Cell>{a};
    const auto& occ = ctx.occ();
    const CellSet none;
    const CellSet& corridor = ctx._gate_clear ? *ctx._gate_clear : none;
    const auto diamond = placement::_diamond_cells(ctx);
    const auto eligible = [&](Cell n) {
        if (!diamond->contains(n)) return false;
        if (!in_zone(ctx, n, zone) && !corridor.contains(n)) return false;
        if (occ.has_flag(n, Occ::ROAD)) return true;
        return occ.has_flag(n, Occ::FREE_PATHS) && !occ.blocks_foot(n) && ctx.can_paint_road(n);
    };
    using Entry = std::pair<int, Cell>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> openh;
    std::unordered_map<Cell, int> gscore{{a, 0}};
    std::unordered_map<Cell, Cell> came;
    CellSet seen;
    openh.push({0, a});
    while (!openh.empty()) {
        const Cell cur = openh.top().second;
        openh.pop();
        if (cur == b) {
            std::vector<Cell> path{b};
            for (Cell c = b; c != a;) path.push_back(c = came.at(c));
            return std::vector<Cell>(path.rbegin(), path.rend());
        }
        // A cell is queued again when a shorter way to it turns up; only its first removal is
        // expanded.
        if (!seen.insert(cur)) continue;
        const int g = gscore.at(cur);
        for (const Cell& d : data::rmg_dirs::_8NB) {
            const Cell n = cur + d;
            // b is not tested, so it may be a cell the search could not otherwise enter.
            if (n != b && !eligible(n)) continue;
            const int ng = g + 1;
            const auto it = gscore.find(n);
            if (it != gscore.end() && !(ng < it->second)) continue;
            gscore[n] = ng;
            came[n] = cur;
            // From (5,5) to (5,8), the step to (5,6) is queued at 1 + 2 = 3.
            openh.push({ng + static_cast<int>(chebyshev(n, b)), n});
        }
    }
    return std::nullopt;
}

void _unify_zone_roads(generator::MapState& ctx, const ZoneId& zone) {
    CellSet all = *ctx.road();
    _unify_zone_roads(ctx, zone, all);
}

void _unify_zone_roads(generator::MapState& ctx, const ZoneId& zone, CellSet& all) {
    const Regions only{zone};
    // Components are rebuilt each pass, so failures are remembered by cell. A component that has
    // gained a new cell is no longer all dead and can be tried again.
    CellSet dead;
    const auto all_dead = [&](const CellSet& comp) {
        for (const Cell& c : comp)
            if (!dead.contains(c)) return false;
        return true;
    };
    // The zone's road cells, read once and kept up to date with the cells each pass lays.
    CellSet roads = zone_roads(ctx, all, zone);
    for (int pass = 0; pass < UNIFY_PASSES; ++pass) {
        std::vector<CellSet> comps = _road_components(roads);
        if (comps.size() < 2) return;
        std::stable_sort(comps.begin(), comps.end(),
                         [](const CellSet& x, const CellSet& y) { return x.size() > y.size(); });
        const CellSet& base = comps.front();
        struct Best {
            int d;
            Cell a, b;
            const CellSet* comp;
        };
        std::optional<Best> best;
        for (std::size_t k = 1; k < comps.size(); ++k) {
            if (all_dead(comps[k])) continue;
            for (const Cell& a : comps[k])
                for (const Cell& b : base) {
                    const int d = static_cast<int>(chebyshev(a, b));
                    if (!best || d < best->d) best = Best{d, a, b, &comps[k]};
                }
        }
        if (!best) return;
        std::optional<std::vector<Cell>> path = route(ctx, best->a, best->b, only, true);
        if (!path || path->empty()) path = _route_freepaths(ctx, best->a, best->b, zone);
        if (!path || path->empty()) path = route(ctx, best->a, best->b, only, false);
        if (!path || path->empty()) {
            dead.insert_all(*best->comp);
            continue;
        }
        int painted = 0;
        for (const Cell& c : *path) {
            if (!ctx.geo().in_diamond(c.r, c.c) || !ctx.can_paint_road(c)) continue;
            if (!ctx.occ().has_flag(c, Occ::ROAD)) ++painted;
            ctx.reserve_road(c);
            // The flag is read back, so the sets gain only cells that did become road. A gate
            // corridor cell outside the zone goes into all but not into roads, so a link that runs
            // through it still looks like a gap in the next pass.
            if (ctx.occ().has_flag(c, Occ::ROAD)) {
                all.insert(c);
                if (in_zone(ctx, c, zone)) roads.insert(c);
            }
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc) ctx.reserve_clear({c.r + dr, c.c + dc});
        }
        // With nothing new laid, the next pass would pick the same two cells again, so this
        // component is set aside.
        if (painted == 0) dead.insert_all(*best->comp);
    }
}

}  // namespace brimsolt::stages::roads
