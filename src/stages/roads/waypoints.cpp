/*
 * Walks from one road end toward the other and records stops on the way. Each round draws a step
 * length and several directions, moves each aimed point to a usable cell nearby, and draws one of
 * the cells found nearer the target. The draws all come from the context's generator, so changing
 * their number or order changes what its later users get.
 */
#include "stages/roads/waypoints.hpp"

#include <cmath>

#include "core/numbers.hpp"
#include "core/random.hpp"
#include "data/rmg_dirs.hpp"

namespace brimsolt::stages::roads::detail {

namespace {

using grid::tile_map::Occ;

constexpr int NEAREST_RINGS = 13;

double distance(Cell a, Cell b) {
    return std::hypot(static_cast<double>(b.r - a.r), static_cast<double>(b.c - a.c));
}

}  // namespace

// The region argument is ignored here: a neighbour may lie in a region the road itself may not
// use.
bool _wp_in_open_ground(RoadContext& ctx, Cell p, const Regions&) {
    const auto& occ = ctx.occ();
    if (occ.has_flag(p, Occ::VISIT_CELLS)) return false;
    int open = 0;
    for (const Cell& d : data::rmg_dirs::_4NB) {
        const Cell q = p + d;
        if (ctx.region(q) && !occ.has_flag(q, Occ::PLACED) && !ctx.is_water(q)) ++open;
    }
    return open == 4;
}

std::optional<Cell> _nearest_routable(RoadContext& ctx, Cell ideal, const Regions& regions_ok,
                                      const RoadTuning& t) {
    const CellField& wall = _wall_dist(ctx);
    const auto& occ = ctx.occ();
    for (int radius = 0; radius <= NEAREST_RINGS; ++radius)
        for (int dr = -radius; dr <= radius; ++dr)
            for (int dc = -radius; dc <= radius; ++dc) {
                // Only the edge of the square is new at this radius. The order is by row, not by
                // true distance: at radius 1 the corner (-1, -1) is tried before the nearer (-1,
                // 0).
                if (std::max(std::abs(dr), std::abs(dc)) != radius) continue;
                const Cell p{ideal.r + dr, ideal.c + dc};
                const RegionValue* reg = ctx.region(p);
                if (!reg || !regions_ok.contains(*reg)) continue;
                if (ctx.is_water(p)) continue;
                if (!ctx.in_diamond(p)) continue;
                if (occ.has_flag(p, Occ::PLACED)) continue;
                if (wall.get(p, 0) < t.ROAD_WP_WALL_MARGIN_) continue;
                if (!_wp_in_open_ground(ctx, p, regions_ok)) continue;
                return p;
            }
    return std::nullopt;
}

std::vector<Cell> _road_waypoints(RoadContext& ctx, Cell p0, Cell p1, const Regions& regions_ok,
                                  const RoadTuning& t) {
    std::vector<Cell> pts;
    if (distance(p0, p1) < t.ROAD_WP_MIN_SPAN_) return pts;
    core::Random& rng = ctx.rng();
    Cell here = p0;
    while (static_cast<std::int64_t>(pts.size()) < t.ROAD_WP_MAX_) {
        const double rem = distance(here, p1);
        if (rem <= t.ROAD_WP_ARRIVE_) break;
        const double drawn = rng.uniform(t.ROAD_WP_SPACING_.first, t.ROAD_WP_SPACING_.second);
        // Capped to aim one cell short of the target: with 9 cells left and 14 drawn, the step is
        // 8.
        const double step = std::min(drawn, rem - 1.0);
        if (step < 1.0) break;
        const double base = std::atan2(static_cast<double>(p1.r - here.r),
                                       static_cast<double>(p1.c - here.c));
        std::vector<Cell> cands;
        for (std::int64_t k = 0; k < t.WP_ANGLE_TRIES_; ++k) {
            const double ang = base + rng.uniform(-t.ROAD_WP_CONE_, t.ROAD_WP_CONE_);
            const Cell ideal{
                static_cast<int>(core::round_half_even(here.r + step * std::sin(ang))),
                static_cast<int>(core::round_half_even(here.c + step * std::cos(ang)))};
            const std::optional<Cell> cand = _nearest_routable(ctx, ideal, regions_ok, t);
            if (!cand) continue;
            // The ring search can push a cell backwards, so only cells strictly nearer the target
            // count; each round then shortens the way and no waypoint repeats.
            if (!(distance(*cand, p1) < rem)) continue;
            cands.push_back(*cand);
        }
        if (cands.empty()) break;
        std::vector<double> weights;
        weights.reserve(cands.size());
        for (const Cell& c : cands) {
            const double depth = static_cast<double>(ctx.zone_depth(c).value_or(0));
            // Adding 1 gives a cell of depth 0 a weight above zero. With the default exponent of
            // 5, depths 0, 1 and 3 weigh 1, 32 and 1024.
            weights.push_back(std::pow(1.0 + depth, t.ROAD_WP_DEPTH_BIAS_));
        }
        const Cell wp = rng.choices(cands, weights).front();
        pts.push_back(wp);
        here = wp;
    }
    return pts;
}

}  // namespace brimsolt::stages::roads::detail
