/*
 * Gathers a zone's towns and registered points, and orders candidate cells by how far they lie
 * from them. spread_ranked reads those points once through zone_points, gives each candidate a
 * wall class and a distance score, then sorts on the pair; the shorter overload just supplies
 * _hugs_wall as the wall test. The points live in the CellContext, so one added by register_point
 * counts from the next ranking on, not within a ranking already made.
 */
#include "grid/key_points.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "grid/map_cells.hpp"

namespace brimsolt::grid::key_points {

namespace {

std::int64_t dist2(Cell a, Cell b) {
    const std::int64_t dr = a.r - b.r;
    const std::int64_t dc = a.c - b.c;
    return dr * dr + dc * dc;
}

}  // namespace

std::vector<Cell> zone_points(const CellContext& ctx, const ZoneId& zone) {
    std::vector<Cell> out;
    const auto& towns = ctx.town_pos_map();
    if (auto it = towns.find(zone); it != towns.end())
        out.insert(out.end(), it->second.begin(), it->second.end());
    const auto& keys = ctx.key_points_map();
    if (auto it = keys.find(zone); it != keys.end())
        out.insert(out.end(), it->second.begin(), it->second.end());
    return out;
}

void register_point(CellContext& ctx, const ZoneId& zone, Cell cell) {
    ctx.key_points_map()[zone].push_back(cell);
}

bool _hugs_wall(const CellContext& ctx, const ZoneId& zone, Cell cell) {
    const auto& region = ctx.cell_facade().region;
    for (int dr = -1; dr <= 1; ++dr) {
        for (int dc = -1; dc <= 1; ++dc) {
            // A cell with no region entry counts as a wall. The block includes the cell itself, so
            // a cell outside the zone also answers true.
            auto it = region.find({cell.r + dr, cell.c + dc});
            if (it == region.end() || !(it->second == zone)) return true;
        }
    }
    return false;
}

std::vector<Cell> spread_ranked(const CellContext& ctx, const ZoneId& zone,
                                const std::vector<Cell>& cells) {
    return spread_ranked(ctx, zone, cells, [&](Cell c) { return _hugs_wall(ctx, zone, c); });
}

std::vector<Cell> spread_ranked(const CellContext& ctx, const ZoneId& zone, const std::vector<Cell>& cells,
                                const std::function<bool(Cell)>& hugs_wall) {
    const std::vector<Cell> refs = zone_points(ctx, zone);
    std::optional<Cell> home;
    const auto& zc = ctx.zc_map();
    if (auto it = zc.find(zone); it != zc.end()) home = it->second;

    struct Scored {
        bool inner;
        std::int64_t spread;
        Cell cell;
    };
    std::vector<Scored> scored;
    scored.reserve(cells.size());
    for (const Cell& c : cells) {
        std::int64_t spread = 0;
        if (!refs.empty()) {
            // Starts at the largest value so that the first point replaces it. With points (0,0)
            // and (0,10), cell (0,4) scores 16 and cell (0,5) scores 25, so (0,5) ranks first if
            // both are interior.
            spread = std::numeric_limits<std::int64_t>::max();
            for (const Cell& p : refs) spread = std::min(spread, dist2(c, p));
        } else if (home) {
            // Negated because larger scores sort first: squared distances 4 and 25 become -4 and
            // -25, and the nearer cell wins. With neither points nor a centre the score stays 0
            // for all cells.
            spread = -dist2(c, *home);
        }
        scored.push_back({!hugs_wall(c), spread, c});
    }
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        if (a.inner != b.inner) return a.inner;
        return a.spread > b.spread;
    });
    std::vector<Cell> out;
    out.reserve(scored.size());
    for (const Scored& s : scored) out.push_back(s.cell);
    return out;
}

}  // namespace brimsolt::grid::key_points
