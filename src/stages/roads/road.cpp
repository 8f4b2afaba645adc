/*
 * Turns a pair of endpoints into road cells. _road moves each end to its door and, for a town, on
 * to the apron of its stub, then _route_via strings legs through random waypoints and
 * _add_road_path paints the result. A stub's plaza is painted last, and only if the painted road
 * really begins or ends at its apron. One noise phase is drawn per road and shared by its legs.
 * When no route is found nothing is painted here, but both doors stay in the context's road_ends
 * set.
 */
#include "stages/roads/road.hpp"

#include "core/random.hpp"
#include "stages/roads/road_ends.hpp"
#include "stages/roads/waypoints.hpp"

namespace brimsolt::stages::roads::detail {

namespace {

using grid::tile_map::Occ;

constexpr double PHASE_SPAN = 6.2832;

// An empty path counts as no path, so it triggers the same fallbacks as an absent one.
bool nonempty(const std::optional<Path>& p) { return p && !p->empty(); }

// Appends seg to path; the joint cell, already last in path, is not repeated.
void join(Path& path, const Path& seg) {
    // Once path holds cells, seg must hold at least one, because the iterator steps past its
    // first; callers test nonempty beforehand.
    path.insert(path.end(), seg.begin() + (path.empty() ? 0 : 1), seg.end());
}

// One leg from a to b with its own curve: first with door cells closed; unless clean_only, a
// second search with them open when the first finds nothing.
std::optional<Path> leg(RoadContext& ctx, const Regions& regions_ok, Phase phase, Cell a, Cell b,
                        bool clean_only = false, std::optional<Cell> start_dir = std::nullopt) {
    // The curve is owned here and lent to both searches as a raw pointer, so it has to outlive
    // them.
    const std::unique_ptr<CurveDist> curve = _road_curve(ctx, a, b, regions_ok);
    std::optional<Path> path = _route(ctx, a, b, regions_ok, true, phase, curve.get(), start_dir);
    if (nonempty(path) || clean_only) return path;
    return _route(ctx, a, b, regions_ok, false, phase, curve.get(), start_dir);
}

// Being beside a road counts like being on it, diagonals included.
bool touches(const grid::tile_map::detail::TileMapBase_& occ, Cell c) {
    return occ.has_flag(c, Occ::ROAD) || occ.any_flag_8nb(c, Occ::ROAD);
}

}  // namespace

Cell road_end_of_(RoadContext& ctx, Cell endpoint) {
    if (!ctx.cell_type(endpoint)) return endpoint;
    return ctx.visit_of(endpoint).value_or(endpoint);
}

Phase draw_phase_(RoadContext& ctx) {
    // The row draw comes first; swapping the two draws would change the roads a given seed
    // produces.
    const double pr = ctx.rng().uniform(0, PHASE_SPAN);
    const double pc = ctx.rng().uniform(0, PHASE_SPAN);
    return {pr, pc};
}

// Walks the waypoints in order with clean legs, handing the exit heading of each leg to the next.
// Only the last leg to rb, and the direct one tried after it fails, may open door cells.
std::optional<Path> _route_via(RoadContext& ctx, Cell ra, Cell rb,
                               const std::vector<Cell>& waypoints, const Regions& regions_ok,
                               Phase phase) {
    Path path;
    Cell here = ra;
    std::optional<Cell> heading;
    for (std::size_t next = 0; next < waypoints.size(); ++next) {
        Cell wp = waypoints[next];
        std::optional<Path> seg = leg(ctx, regions_ok, phase, here, wp, true, heading);
        if (!nonempty(seg)) {
            // Replacements are drawn from the cell reached so far, not from ra. With 5 fresh cells
            // and WP_RETRIES_ at 3, the first 3 are tried; a negative setting counts as 0.
            const std::vector<Cell> fresh = _road_waypoints(ctx, here, rb, regions_ok);
            const std::size_t tries =
                std::min(fresh.size(), static_cast<std::size_t>(std::max<std::int64_t>(
                                           tuning_().WP_RETRIES_, 0)));
            for (std::size_t k = 0; k < tries; ++k) {
                std::optional<Path> alt = leg(ctx, regions_ok, phase, here, fresh[k], true, heading);
                if (nonempty(alt)) {
                    // wp has to follow the replacement, since the next leg starts there and join
                    // expects that joint.
                    wp = fresh[k];
                    seg = std::move(alt);
                    break;
                }
            }
        }
        // Drops the remaining waypoints but not the road: the tail still runs from the last cell
        // reached.
        if (!nonempty(seg)) break;
        join(path, *seg);
        here = wp;
        heading = _exit_dir(*seg);
    }
    const std::optional<Path> tail = leg(ctx, regions_ok, phase, here, rb, false, heading);
    if (nonempty(tail)) {
        join(path, *tail);
        return path;
    }
    std::optional<Path> direct = leg(ctx, regions_ok, phase, ra, rb);
    if (nonempty(direct)) return direct;
    return std::nullopt;
}

std::vector<Cell> _trim_to_last_touch(RoadContext& ctx, const std::vector<Cell>& path) {
    if (path.size() < 3) return path;
    const auto& occ = ctx.occ();
    if (!touches(occ, path.front())) return path;
    std::size_t last = 0;
    // The last cell is left out of the scan, as a path ending at the network would otherwise
    // shrink to that cell. If cells 0, 1 and 3 of six touch, cells 3 to 5 remain.
    for (std::size_t i = 0; i + 1 < path.size(); ++i)
        if (touches(occ, path[i])) last = i;
    return std::vector<Cell>(path.begin() + static_cast<std::ptrdiff_t>(last), path.end());
}

std::vector<Cell> _add_road_path(RoadContext& ctx, const std::vector<Cell>& path) {
    std::vector<Cell> painted;
    // The trimmed copy is made once, before the loop paints; otherwise the new cells would
    // themselves count as network.
    for (const Cell& c : _trim_to_last_touch(ctx, path)) {
        if (!ctx.in_diamond(c) || !ctx.can_paint_road(c)) {
            // Unpaintable cells are skipped only before the first painted one. For no, yes, yes,
            // no, yes, just the second and third cells are painted.
            if (!painted.empty()) break;
            continue;
        }
        ctx.reserve_road(c);
        painted.push_back(c);
        clear_block_(ctx, c);
    }
    return painted;
}

std::optional<Path> _road(RoadContext& ctx, Cell p0, Cell p1, const Regions& regions_ok) {
    const Cell a = road_end_of_(ctx, p0), b = road_end_of_(ctx, p1);
    CellSet& ends = ctx.road_ends();
    ends.insert(a);
    ends.insert(b);
    std::optional<ApproachStub> a_stub = _approach_stub(ctx, p0, a);
    std::optional<ApproachStub> b_stub = _approach_stub(ctx, p1, b);
    Cell ra = a_stub ? a_stub->apron : a, rb = b_stub ? b_stub->apron : b;
    const Phase phase = draw_phase_(ctx);
    std::optional<Path> path =
        _route_via(ctx, ra, rb, _road_waypoints(ctx, ra, rb, regions_ok), regions_ok, phase);
    // Retries from the doors themselves. Resetting both stubs also keeps their plazas from being
    // painted below, and the phase is reused while waypoints are drawn again.
    if (!path && (a_stub || b_stub)) {
        a_stub.reset();
        b_stub.reset();
        ra = a;
        rb = b;
        path = _route_via(ctx, a, b, _road_waypoints(ctx, a, b, regions_ok), regions_ok, phase);
    }
    const std::vector<Cell> painted =
        nonempty(path) ? _add_road_path(ctx, *path) : std::vector<Cell>();
    // Trimming or an unpaintable cell may have cut this end off, and then its plaza is left alone.
    // The door is reserved separately because _reserve_stub passes over placed cells that are not
    // guards.
    if (a_stub && !painted.empty() && painted.front() == ra) {
        _reserve_stub(ctx, a_stub->plaza);
        ctx.reserve_road(a);
    }
    if (b_stub && !painted.empty() && painted.back() == rb) {
        _reserve_stub(ctx, b_stub->plaza);
        ctx.reserve_road(b);
    }
    // This is the full route, untrimmed, and it is returned even if no cell of it could be
    // painted.
    return path;
}

}  // namespace brimsolt::stages::roads::detail
