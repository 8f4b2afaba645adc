/*
 * Shapes the place where a road meets a town. _approach_stub takes the facing from _gate_facing
 * and pushes a straight strip out from the gate, giving an apron to route from and a plaza to
 * pave. Nothing is marked at that point; the caller passes the plaza to _reserve_stub once the
 * road is laid.
 */
#include "stages/roads/road_ends.hpp"

#include <algorithm>
#include <cmath>

namespace brimsolt::stages::roads::detail {

namespace {

using grid::tile_map::Occ;

Cell times(Cell d, int k) { return {d.r * k, d.c * k}; }

}  // namespace

Cell _gate_facing(Cell anchor, Cell visit) {
    // The centre of a 6x6 body lies 2.5 cells from its anchor cell. For anchor (10,10) and visit
    // (15,12), dr is 2.5 and dc is -0.5, giving (1,0); a tie goes to the row axis.
    const double dr = visit.r - (anchor.r + 2.5), dc = visit.c - (anchor.c + 2.5);
    if (std::abs(dr) >= std::abs(dc)) return dr > 0 ? Cell{1, 0} : Cell{-1, 0};
    return dc > 0 ? Cell{0, 1} : Cell{0, -1};
}

std::optional<ApproachStub> _approach_stub(RoadContext& ctx, Cell endpoint, Cell visit) {
    const std::optional<std::string> type = ctx.cell_type(endpoint);
    if (!type || (*type != "town" && *type != "random_town")) return std::nullopt;
    const Cell f = _gate_facing(endpoint, visit);
    // Swapping the members turns the facing sideways: (1,0) becomes (0,1).
    const Cell perp{f.c, f.r};
    std::vector<Cell> gates{visit};
    // At most one neighbouring visit cell joins, so the plaza is one or two lanes wide.
    for (const Cell side : {visit + perp, visit - perp})
        if (ctx.occ().has_flag(side, Occ::VISIT_CELLS)) {
            gates.push_back(side);
            break;
        }
    int reach = 0;
    for (int i = 1; i <= APPROACH_LEN_; ++i) {
        const Cell c = visit + times(f, i);
        // Only the lane of visit is tested, and the first blocked cell ends it. The second lane
        // copies its length, and _reserve_stub filters its cells later.
        if (!ctx.in_diamond(c) || !ctx.can_paint_road(c)) break;
        reach = i;
    }
    if (reach == 0) return std::nullopt;
    ApproachStub stub{visit + times(f, reach), {}};
    for (const Cell& v : gates)
        for (int i = 0; i <= reach; ++i) stub.plaza.push_back(v + times(f, i));
    return stub;
}

void clear_block_(RoadContext& ctx, Cell cell) {
    for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
            const Cell c{cell.r + dr, cell.c + dc};
            if (ctx.in_diamond(c)) ctx.reserve_clear(c);
        }
}

void _reserve_stub(RoadContext& ctx, const std::vector<Cell>& plaza) {
    const auto& occ = ctx.occ();
    for (const Cell& c : plaza) {
        if (!ctx.in_diamond(c)) continue;
        // Placed objects keep their cells, except guards, whose cells may become road.
        if (occ.has_flag(c, Occ::PLACED) && !occ.has_flag(c, Occ::GUARD)) continue;
        ctx.reserve_road(c);
        clear_block_(ctx, c);
    }
}

std::optional<Cell> _exit_dir(const std::vector<Cell>& path) {
    if (path.size() < 2) return std::nullopt;
    const Cell a = path[path.size() - 2], b = path.back();
    const Cell d{std::clamp(b.r - a.r, -1, 1), std::clamp(b.c - a.c, -1, 1)};
    if (DIR_IDX_(d) < 0) return std::nullopt;
    return d;
}

}  // namespace brimsolt::stages::roads::detail
