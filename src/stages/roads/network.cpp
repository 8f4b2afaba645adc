/*
 * Joins a start cell to roads that already lie on the map. A hook resolves its start to a door and
 * an apron, finds the nearest road cell of the wanted regions, lays out waypoint legs towards it
 * and ends with a search that may stop at another road cell of those regions. Nothing is painted
 * until the whole path is known, and success is judged against the network as it stood before. The
 * object road on top tries entrances in turn and keeps the first attempt that serves the door.
 */
#include "stages/roads/network.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "core/cell_text.hpp"
#include "core/errors.hpp"
#include "data/rmg_dirs.hpp"
#include "grid/tile_map.hpp"
#include "layout/region_grid.hpp"
#include "stages/roads/road.hpp"
#include "stages/roads/road_ends.hpp"
#include "stages/roads/search.hpp"
#include "stages/roads/waypoints.hpp"

namespace brimsolt::stages::roads {

namespace detail {

namespace {

using grid::tile_map::Occ;

// Extra price of a visit cell away from the apron. A plain step costs 1, so, other terms being
// equal, a path takes up to about eight more steps rather than cross a door.
constexpr double DOOR_COST = 8.0;

// A cell the region map lacks is in no set, not even in one that holds the barrier.
bool in_regions(const RoadContext& ctx, const Regions& regions, Cell c) {
    const RegionValue* reg = ctx.region(c);
    return reg && regions.contains(*reg);
}

// The same search on the native grid's own layers (bc_grid_route_network), the grid's last
// corridor build serving as curve.
std::optional<Path> search_network_native(const grid::tile_map::detail::NativeTileMap_& occ, Cell a,
                                          std::optional<Cell> heading, Cell apron, Cell nearest,
                                          const std::vector<int>& zones, bool allow_barrier,
                                          const std::vector<int>& net_zones, bool net_barrier,
                                          Phase phase, bool has_curve) {
    using Fn = decltype(&::bc_grid_route_network);
    // Looked up on the first call and kept for later ones; a missing symbol therefore throws on
    // every call.
    static const auto fn = reinterpret_cast<Fn>(occ.core().symbol("bc_grid_route_network"));
    if (!fn) throw core::InternalError("native library: bc_grid_route_network is missing");
    const std::vector<std::int32_t> ok(zones.begin(), zones.end()), net(net_zones.begin(), net_zones.end());
    // A heading that is none of the known directions is passed as no heading, and the zeros sent
    // in its place are then only fillers.
    const bool has_heading = heading && DIR_IDX_(*heading) >= 0;
    std::int64_t* flat = nullptr;
    // The count is in cells, not integers, and the buffer comes back through `flat`, to be
    // released with the library's own free on the empty result as well as the full one.
    const std::int64_t n =
        fn(occ.grid(), a.r, a.c, nearest.r, nearest.c, apron.r, apron.c, ok.data(),
           static_cast<std::int64_t>(ok.size()), allow_barrier, net.data(), static_cast<std::int64_t>(net.size()),
           net_barrier, phase.first, phase.second, has_curve, has_heading, has_heading ? heading->r : 0,
           has_heading ? heading->c : 0, &flat);
    if (n < 0) grid::tile_map::detail::native_failure(n);
    if (n == 0) {
        occ.core().free(flat);
        return std::nullopt;
    }
    Path path;
    // Rows and columns alternate in the buffer: cell 3 is read from entries 6 and 7.
    for (std::int64_t i = 0; i < n; ++i) path.push_back({static_cast<int>(flat[2 * i]), static_cast<int>(flat[2 * i + 1])});
    occ.core().free(flat);
    return path;
}

// The portable multi-goal search.
std::optional<Path> search_network_portable(RoadContext& ctx, Cell a, std::optional<Cell> heading,
                                            Cell apron, Cell nearest, const Regions& regions_ok,
                                            const Regions& net_regions, Phase phase,
                                            const CurveDist* curve, const RoadTuning& t) {
    const FlagWords words(ctx.occ());
    const CellField& wall = _wall_dist(ctx);
    const bool allow_barrier = regions_ok.has_barrier();
    const auto near_ep = [&](Cell p) { return chebyshev(p, apron) <= 1; };
    // The estimate aims at one known network cell, though on_network may end the search at another
    // one met on the way.
    const auto h = [&](Cell p) { return static_cast<double>(chebyshev(p, nearest)); };

    // With a region snapshot, each of its codes' answer for regions_ok and net_regions.
    using layout::geometry_regions::detail::RegionGrid;
    const RegionGrid* grid = ctx.region_grid();
    std::vector<std::uint8_t> ok_code, net_code;
    if (grid)
        for (std::size_t k = 0; k < grid->num_codes(); ++k) {
            // Pushed in code order, because the lookups below use a cell's code as the index.
            ok_code.push_back(regions_ok.contains(grid->value_of(static_cast<int>(k))));
            net_code.push_back(net_regions.contains(grid->value_of(static_cast<int>(k))));
        }
    const auto on_network = [&](Cell c) {
        if (!(words(c) & Occ::ROAD)) return false;
        if (grid && grid->in_square(c)) {
            const int code = grid->code(c);
            // ABSENT and BARRIER are not indices into net_code, so both must be answered before
            // the table is read.
            if (code == RegionGrid::ABSENT) return false;
            if (code == RegionGrid::BARRIER) return net_regions.has_barrier();
            return net_code[static_cast<std::size_t>(code)] != 0;
        }
        return in_regions(ctx, net_regions, c);
    };
    // Whether the cell's region is one of regions_ok, and whether it has none or the barrier.
    const auto region_kind = [&](Cell c, bool& ok, bool& walled) {
        if (grid && grid->in_square(c)) {
            const int code = grid->code(c);
            // The sign test covers both special codes, absent and barrier, and has to agree with
            // the map branch below.
            walled = code < 0;
            ok = code == RegionGrid::ABSENT  ? false
                 : code == RegionGrid::BARRIER ? allow_barrier
                                               : ok_code[static_cast<std::size_t>(code)] != 0;
            return;
        }
        const RegionValue* reg = ctx.region(c);
        ok = reg && regions_ok.contains(*reg);
        walled = !reg || reg->is_barrier();
    };
    // Each cell's part of a step's price, read once a search.
    const auto price_cell = [&](Cell np) {
        // The early returns hand back the untouched terms, which leaves the cell closed; only a
        // cell that passes every test is marked enterable.
        CellTerms out;
        if (!ctx.in_diamond(np)) return out;
        bool ok = false, walled = false;
        region_kind(np, ok, walled);
        const bool gate_clear = ctx.is_gate_clear(np);
        // A gate corridor opens cells that region, barrier or water would close, but only for a
        // caller whose regions include the barrier. A placed object still blocks it.
        const bool in_corridor = gate_clear && allow_barrier;
        if (!ok && !in_corridor) return out;
        if (walled && !in_corridor) return out;
        if (ctx.is_water(np) && !in_corridor) return out;
        const std::uint32_t bits = words(np);
        // A placed cell is closed unless it also carries the guard flag, so a road may run through
        // a guard's cell.
        if ((bits & Occ::PLACED) && !(bits & Occ::GUARD)) return out;
        out.enterable = true;
        const bool near = near_ep(np);
        out.noise = _road_noise(np, phase, t);
        if (curve && !near) out.add(t.ROAD_BEZIER_W_ * static_cast<double>(curve->get(np, CURVE_DEFAULT)));
        // The push away from walls fades with distance: the full value at distance 0, a quarter of
        // it at 3, and a hundredth where the field has no entry and 99 is taken.
        if (!near && !gate_clear) out.add(t.ROAD_BORDER_REPEL_ / (1.0 + static_cast<double>(wall.get(np, 99))));
        // Makes a cell that only touches a road dearer, so the path joins a road or keeps clear of
        // it instead of running alongside.
        if (!near && !(bits & Occ::ROAD) && words.any_8nb(np, Occ::ROAD)) out.add(t.ROAD_BESIDE_);
        if ((bits & Occ::VISIT_CELLS) && !near) out.add(DOOR_COST);
        return out;
    };
    // Every step's own cost is 1 here, diagonal or not.
    const StepCosts costs{1.0, 1.0, t.ROAD_TURN_BY_ANGLE_};
    // The last leg's direction enters the start state, so the turn at the joint counts like any
    // other turn.
    const SearchState start{a, heading ? DIR_IDX_(*heading) : NO_HEADING};
    return best_first_path(start, on_network, price_cell, costs, t.ROAD_MAX_TURN_, [](Cell) {}, h, 1.0);
}

}  // namespace

std::optional<Path> _search_network(RoadContext& ctx, Cell a, std::optional<Cell> heading,
                                   Cell apron, Cell nearest, const Regions& regions_ok,
                                   const Regions& net_regions, Phase phase,
                                   const CurveDist* curve, const RoadTuning& t) {
    grid::tile_map::detail::NativeTileMap_* native = ctx.native();
    std::optional<Path> nat;
    if (native) {
        _ensure_road_native(ctx, t);
        // Only the presence of a curve is passed on, so no other corridor may be built between the
        // caller's _road_curve and this call.
        nat = search_network_native(*native, a, heading, apron, nearest, native_zones_(ctx, regions_ok),
                                    regions_ok.has_barrier(), native_zones_(ctx, net_regions),
                                    net_regions.has_barrier(), phase, curve != nullptr);
        if (!ROUTE_SHADOW_()) return nat;
    }
    std::optional<Path> port = search_network_portable(ctx, a, heading, apron, nearest, regions_ok, net_regions,
                                                       phase, curve, t);
    if (native) _shadow_compare(cell_text(a) + "->" + cell_text(nearest) + " onto the network", port, nat);
    return port;
}

bool _door_served(RoadContext& ctx, Cell visit) {
    // Everything is read from the context on each call, so the answer follows roads just laid or
    // taken back.
    return serves_two_nodes_(ctx.occ(), _visit_doorstep(visit), ctx.road_destinations(), ctx.gate_nodes(),
                             ctx.passage_gates());
}

std::optional<Cell> nearest_road_cell_(const grid::tile_map::detail::TileMapBase_& occ, Cell a,
                                       const std::function<bool(Cell)>& counts, const core::CellBounds* within) {
    const auto counted = [&](Cell c) { return occ.has_flag(c, Occ::ROAD) && counts(c); };
    if (!occ.geo) {
        // An unbounded store: its road cells in order, the first of the least distance kept.
        std::optional<Cell> best;
        for (const Cell& c : occ.members(Occ::ROAD))
            if (counts(c) && (!best || chebyshev(c, a) < chebyshev(*best, a))) best = c;
        return best;
    }
    // Ring d holds the cells d steps from a; walked row by row, each ring meets its cells in
    // ascending (row, col) order. The store keeps flags only in its square, and the counted
    // cells lie in `within`: past the ring through the farthest corner of both there is nothing
    // left to find.
    const int side = occ.geo->map_size + 2;
    // The box is cut to the store's square: with map_size 72, rows and columns run from 0 to 73.
    const int r_lo = within ? std::max(within->r0, 0) : 0, r_hi = within ? std::min(within->r1, side - 1) : side - 1;
    const int c_lo = within ? std::max(within->c0, 0) : 0, c_hi = within ? std::min(within->c1, side - 1) : side - 1;
    if (r_lo > r_hi || c_lo > c_hi) return std::nullopt;
    // Taken from absolute differences, so it also holds for a start outside the box. From (10, 10)
    // in a box of 0 to 73 both ways, the last ring is 63.
    const int far = std::max({std::abs(a.r - r_lo), std::abs(a.r - r_hi), std::abs(a.c - c_lo), std::abs(a.c - c_hi)});
    if (counted(a)) return a;
    for (int d = 1; d <= far; ++d) {
        // The full rows include the corners, and the side columns skip them. Around (10, 10), ring
        // 2 reads row 8 from column 8 to 12, then columns 8 and 12 of rows 9 to 11, then row 12.
        const int lo = std::max(a.c - d, c_lo), hi = std::min(a.c + d, c_hi);
        const auto full_row = [&](int r) -> std::optional<Cell> {
            if (r < r_lo || r > r_hi) return std::nullopt;
            for (int c = lo; c <= hi; ++c)
                if (counted({r, c})) return Cell{r, c};
            return std::nullopt;
        };
        if (const auto hit = full_row(a.r - d)) return hit;
        const bool left = a.c - d >= c_lo, right = a.c + d <= c_hi;
        if (left || right)
            for (int r = std::max(a.r - d + 1, r_lo), last = std::min(a.r + d - 1, r_hi); r <= last; ++r) {
                if (left && counted({r, a.c - d})) return Cell{r, a.c - d};
                if (right && counted({r, a.c + d})) return Cell{r, a.c + d};
            }
        if (const auto hit = full_row(a.r + d)) return hit;
    }
    return std::nullopt;
}

bool _road_to_network(RoadContext& ctx, Cell p0, const Regions& regions_ok,
                      const std::optional<Regions>& net_regions_in, const RoadTuning& t) {
    const Regions& net_regions = net_regions_in ? *net_regions_in : regions_ok;
    const auto in_net_regions = [&](Cell c) { return in_regions(ctx, net_regions, c); };
    const auto on_network = [&](Cell c) {
        return ctx.occ().has_flag(c, Occ::ROAD) && in_net_regions(c);
    };
    // An object's anchor is replaced by its visit cell, or kept if it has none; a plain cell is
    // its own start.
    Cell a = ctx.cell_type(p0) ? ctx.visit_of(p0).value_or(p0) : p0;
    const std::optional<core::CellBounds> box = ctx.region_box(net_regions);
    const core::CellBounds* within = box ? &*box : nullptr;
    // A network without a cell has nothing to join.
    std::optional<Cell> nearest = nearest_road_cell_(ctx.occ(), a, in_net_regions, within);
    if (!nearest) return false;
    // Recorded once a network is known to exist, and before the test below, so a start already on
    // a road counts as an end too. A later failure here does not remove it.
    ctx.road_ends().insert(a);
    if (on_network(a)) return true;
    const std::optional<ApproachStub> stub = _approach_stub(ctx, p0, a);
    if (stub) {
        a = stub->apron;
        if (on_network(a)) {
            _reserve_stub(ctx, stub->plaza);
            return true;
        }
        // The start has moved to the apron, from where another road cell may be the nearest.
        nearest = nearest_road_cell_(ctx.occ(), a, in_net_regions, within);
    }
    // One phase serves all legs and the last search, so the noise does not change at the joints.
    const Phase phase = draw_phase_(ctx);
    _wall_dist(ctx);

    Path lead;
    const Cell apron = a;
    std::optional<Cell> heading;
    // The legs only shape the way. A waypoint already on a road, or one that cannot be reached,
    // ends them early, and the last search goes on from the last point reached.
    for (const Cell& wp : _road_waypoints(ctx, a, *nearest, regions_ok, t)) {
        if (ctx.occ().has_flag(wp, Occ::ROAD)) break;
        const std::unique_ptr<CurveDist> curve = _road_curve(ctx, a, wp, regions_ok, t);
        const std::optional<Path> seg =
            _route(ctx, a, wp, regions_ok, true, phase, curve.get(), heading);
        if (!seg || seg->empty()) break;
        // A later leg starts on the cell where the one before ended, so its first cell is skipped:
        // legs of 6 and 5 cells give a lead of 10.
        lead.insert(lead.end(), seg->begin() + (lead.empty() ? 0 : 1), seg->end());
        heading = _exit_dir(*seg);
        a = wp;
    }
    const std::unique_ptr<CurveDist> curve = _road_curve(ctx, a, *nearest, regions_ok, t);
    const std::optional<Path> found = _search_network(ctx, a, heading, apron, *nearest, regions_ok,
                                                     net_regions, phase, curve.get(), t);
    if (!found) return false;
    Path whole = lead;
    whole.insert(whole.end(), found->begin(), found->end());
    // The network as it stood before the road was laid: only the road's own cells change.
    std::vector<std::pair<Cell, bool>> was_road;
    // Must be read before _add_road_path sets the flags. A cell listed twice has the same answer
    // in both entries, so the first match is enough.
    for (const Cell& c : whole) was_road.push_back({c, ctx.occ().has_flag(c, Occ::ROAD)});
    const auto on_old_network = [&](Cell c) {
        if (!in_net_regions(c)) return false;
        for (const auto& [cell, road] : was_road)
            if (cell == c) return road;
        return ctx.occ().has_flag(c, Occ::ROAD);
    };
    const std::vector<Cell> painted = _add_road_path(ctx, whole);
    if (painted.empty()) return false;
    const Cell tip = painted.back();
    // Tested against the old network because the new road's own cells lie next to its tip and
    // would make every road look joined.
    bool touching = on_old_network(tip);
    for (const Cell& d : data::rmg_dirs::_8NB) touching = touching || on_old_network(tip + d);
    // The painted cells stay on this failure; road_to_object removes them through its RoadUndo.
    if (!touching) return false;
    if (stub) _reserve_stub(ctx, stub->plaza);
    return true;
}

}  // namespace detail

std::optional<Cell> road_to_object(detail::RoadContext& ctx, Cell anchor, const RegionValue& zone,
                                   std::optional<Cell> fallback_from) {
    using namespace detail;
    const std::optional<Cell> visit = ctx.visit_of(anchor);
    if (!visit) return std::nullopt;
    std::vector<Cell> doors = ctx.road_entrances(anchor);
    const std::vector<Cell> given = doors;
    // The object's own entrances keep their place in front; paintable neighbours of the visit cell
    // follow as further choices, without repeats.
    for (const Cell& d : data::rmg_dirs::_4NB) {
        const Cell c = *visit + d;
        if (std::find(given.begin(), given.end(), c) == given.end() && ctx.can_paint_road(c))
            doors.push_back(c);
    }
    const Regions only{zone};
    for (const Cell& ent : doors) {
        // A door served beforehand needs no new road, and the first entrance is returned as it is.
        if (_door_served(ctx, *visit)) return ent;
        // Has to exist before anything is laid, since take_back returns to this point.
        RoadUndo attempt(ctx);
        const bool ok = _road_to_network(ctx, ent, only);
        if (!ok && fallback_from) _road(ctx, *fallback_from, ent, only);
        // The door decides, not the result of the hook: a road can touch a piece of network that
        // reaches fewer than two nodes.
        if (_door_served(ctx, *visit)) return ent;
        attempt.take_back();
    }
    // Also the answer when there are no entrances to try, even for a served door, which is why
    // _ensure_portal_roads asks _door_served again.
    return std::nullopt;
}

}  // namespace brimsolt::stages::roads
