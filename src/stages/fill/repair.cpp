#include "stages/fill/repair.hpp"

#include "data/rmg_dirs.hpp"
#include "generator/map_state.hpp"
#include "grid/map_cells.hpp"
#include "grid/map_geometry.hpp"
#include "placement/placement.hpp"
#include "stages/underground/portal_registry.hpp"

namespace brimsolt::stages::repair {

std::optional<Cell> _standable(const MapState& ctx, std::optional<Cell> cell) {
    if (!cell) return std::nullopt;
    const auto& cells = *ctx.cells;
    if (!cells.blocks_foot(*cell)) return cell;
    for (const Cell& d : rmg_dirs::_4NB) {
        const Cell n = *cell + d;
        if (cells.in_map(n) && !cells.blocks_foot(n)) return n;
    }
    return cell;
}

std::vector<Cell> flood_starts(const MapState& ctx) {
    std::vector<Cell> out;
    const auto& visits = ctx.anchor_visit();
    for (const auto& z : ctx.zone_order) {
        const auto it = ctx.town_pos.find(z);
        if (it == ctx.town_pos.end() || it->second.empty()) continue;
        const Cell anchor = it->second.front();
        const auto v = visits.find(anchor);
        if (const auto start = _standable(ctx, v == visits.end() ? anchor : v->second)) out.push_back(*start);
    }
    if (out.empty()) out = underground::portals::arrival_points(ctx);
    return out;
}

std::vector<std::pair<Cell, Cell>> far_link_ends(const MapState& ctx) {
    std::vector<std::pair<Cell, Cell>> out;
    const auto& links = ctx.monolith_links;
    for (std::size_t i = 0; i + 1 < links.size(); i += 2)
        out.emplace_back(placement::_visit_of(ctx, links[i].cell), placement::_visit_of(ctx, links[i + 1].cell));
    return out;
}

bool at_or_beside(const CellSet& set, Cell cell) {
    if (set.contains(cell)) return true;
    for (const Cell& d : rmg_dirs::_4NB)
        if (set.contains(cell + d)) return true;
    return false;
}

CellSet strict_reach(const MapState& ctx, const std::vector<Cell>& starts, const CellSet& passable) {
    return ctx.geo().flood(starts, [&](Cell c) { return passable.contains(c); });
}

}  // namespace brimsolt::stages::repair
