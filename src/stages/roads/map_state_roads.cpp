/*
 * Answers the road search's questions about the map and passes its changes on to the map state.
 * Region lookups prefer the flat region snapshot and fall back to the region map for cells outside
 * its square or when there is no snapshot. The free functions at the end build a new MapStateRoads
 * for each call, so results that must last between calls, such as edge tests, region boxes and
 * road ends, live in the RoadState that caches creates on first use. Some of those entries may not
 * be filled yet, and each reader here has its own answer for that case.
 */
#include "stages/roads/map_state_roads.hpp"

#include "core/errors.hpp"
#include "generator/map_state.hpp"
#include "grid/map_geometry.hpp"
#include "layout/region_grid.hpp"
#include "layout/skeleton.hpp"
#include "layout/state.hpp"
#include "placement/free_space.hpp"
#include "placement/placement.hpp"
#include "placement/guard_calc.hpp"
#include "stages/roads/network.hpp"
#include "stages/roads/road.hpp"
#include "stages/roads/road_nodes.hpp"
#include "stages/roads/state.hpp"

namespace brimsolt::stages::roads {

namespace detail {

namespace {

using grid::tile_map::Occ;

// One lasting empty set, so that town_bodies and town_halo can return a reference even before
// their sets exist.
const CellSet& none() {
    static const CellSet empty;
    return empty;
}

}  // namespace

// Walks growing square rings around the cell until one holds another code. A cell with a foreign
// neighbour stops at d = 1 and has depth 0. The loop has no limit of its own: it relies on the
// grid answering a code other than k once the ring has left the zone.
std::optional<std::int64_t> zone_depth_in_(const layout::geometry_regions::detail::RegionGrid& grid, Cell cell) {
    // The layout floods each zone from its rim (its cells with a neighbour of another code),
    // over steps in eight directions within the zone. The chebyshev ball around the cell that
    // reaches just short of the nearest cell of another code lies in the zone and holds a rim
    // cell on its border, and no rim cell is nearer: the depth is that ball's radius.
    const int k = grid.code(cell);
    // Negative codes, the barrier code among them, stand for no zone and have no depth.
    if (k < 0) return std::nullopt;
    for (int d = 1;; ++d) {
        for (int dr = -d; dr <= d; ++dr) {
            // The top and bottom rows of the ring are read in full, the rows between only at their
            // two ends. For d = 2 that is 2 * 5 + 3 * 2 = 16 cells.
            const int step = (dr == -d || dr == d) ? 1 : 2 * d;
            for (int dc = -d; dc <= d; dc += step)
                if (grid.code({cell.r + dr, cell.c + dc}) != k) return d - 1;
        }
    }
}

// Null means the cell is not on the region map. Otherwise the pointer leads into the snapshot, the
// map or the static barrier value, so it must not be kept past a change to the regions.
const RegionValue* region_at(const generator::MapState& ctx, Cell cell) {
    using layout::geometry_regions::detail::RegionGrid;
    if (const RegionGrid* grid = layout::geometry_regions::detail::region_snapshot(ctx);
        grid && grid->in_square(cell)) {
        static const RegionValue barrier{domain::BarrierRegion{}};
        const int code = grid->code(cell);
        if (code == RegionGrid::ABSENT) return nullptr;
        return code == RegionGrid::BARRIER ? &barrier : &grid->value_of(code);
    }
    const auto& map = ctx.region();
    const auto it = map.find(cell);
    return it == map.end() ? nullptr : &it->second;
}

core::Random& MapStateRoads::rng() { return ctx_.rng; }

bool MapStateRoads::in_diamond(Cell cell) const { return ctx_.geo().in_diamond(cell.r, cell.c); }

const RegionValue* MapStateRoads::region(Cell cell) const { return region_at(ctx_, cell); }

const layout::geometry_regions::detail::RegionGrid* MapStateRoads::region_grid() const {
    return layout::geometry_regions::detail::region_snapshot(ctx_);
}

// Compares the number of cells present in the snapshot with the size of the region map: a map cell
// outside the square leaves the count short. This reads the whole square on each call.
bool MapStateRoads::region_grid_holds_all() const {
    using layout::geometry_regions::detail::RegionGrid;
    const RegionGrid* grid = region_grid();
    if (!grid) return false;
    std::size_t held = 0;
    for (int r = 0; r < grid->dim(); ++r)
        for (int c = 0; c < grid->dim(); ++c) held += grid->code({r, c}) != RegionGrid::ABSENT;
    return held == ctx_.region().size();
}

// Absent means the box cannot be told, because the boxes or the snapshot are not there; an empty
// box means that none of the regions has a cell in the snapshot.
std::optional<core::CellBounds> MapStateRoads::region_box(const Regions& regions) const {
    using layout::geometry_regions::detail::RegionGrid;
    const std::optional<std::vector<core::CellBounds>>& boxes = stages::roads::caches(ctx_).region_boxes;
    const RegionGrid* grid = region_grid();
    if (!boxes || !grid) return std::nullopt;
    core::CellBounds out;
    for (const RegionValue& v : regions.ids()) {
        const int code = grid->code_of(v);
        if (code == RegionGrid::UNKNOWN) continue;
        // The barrier box is the last one, the layout that region_boxes_ gives the vector; the two
        // must change together.
        const core::CellBounds& b = (*boxes)[code == RegionGrid::BARRIER ? boxes->size() - 1 : static_cast<std::size_t>(code)];
        if (b.empty()) continue;
        // Two opposite corners are enough to take in a whole box: (2,3)-(5,6) and (4,1)-(9,4)
        // together give (2,1)-(9,6).
        out.add({b.r0, b.c0});
        out.add({b.r1, b.c1});
    }
    return out;
}

// One box per region code, at the index of that code, and one more at the end for barrier cells.
// With 3 codes, the barrier box is at index 3. Absent cells widen no box, and a code without cells
// keeps an empty one.
std::vector<core::CellBounds> region_boxes_(const layout::geometry_regions::detail::RegionGrid& grid) {
    using layout::geometry_regions::detail::RegionGrid;
    std::vector<core::CellBounds> boxes(grid.num_codes() + 1);
    for (int r = 0; r < grid.dim(); ++r)
        for (int c = 0; c < grid.dim(); ++c) {
            const int code = grid.code({r, c});
            if (code >= 0) boxes[static_cast<std::size_t>(code)].add({r, c});
            else if (code == RegionGrid::BARRIER) boxes.back().add({r, c});
        }
    return boxes;
}

std::int64_t MapStateRoads::zone_index(const domain::ZoneId& zone) const { return ctx_.zone_index(zone); }

void MapStateRoads::each_region(const std::function<void(Cell, const RegionValue&)>& visit) const {
    for (const auto& [cell, value] : ctx_.region()) visit(cell, value);
}

bool MapStateRoads::is_water(Cell cell) const { return ctx_.water_cells().count(cell) != 0; }

bool MapStateRoads::is_gate_clear(Cell cell) const {
    return ctx_._gate_clear && ctx_._gate_clear->count(cell) != 0;
}

grid::tile_map::detail::TileMapBase_& MapStateRoads::occ() { return ctx_.occ(); }

const CellSet& MapStateRoads::town_bodies() const {
    const std::optional<CellSet>& bodies = stages::roads::caches(ctx_).town_bodies;
    return bodies ? *bodies : none();
}

const CellSet& MapStateRoads::town_halo() const {
    const std::optional<CellSet>& halo = stages::roads::caches(ctx_).town_halo;
    return halo ? *halo : none();
}

bool MapStateRoads::edge_ok_2(Cell cell) const {
    // The placement's edge set at margin 2, asked of the geometry cell by cell, each cell of the
    // square once a generation.
    const auto test = [&] { return ctx_.geo().in_diamond(cell.r, cell.c) && placement::_edge_ok(ctx_, cell.r, cell.c, 2); };
    const int side = ctx_.geo().map_size + 2;
    // Cells outside the square have no byte to keep an answer in, so they are tested afresh each
    // time.
    if (cell.r < 0 || cell.c < 0 || cell.r >= side || cell.c >= side) return test();
    std::vector<std::uint8_t>& kept = stages::roads::caches(ctx_).edge_ok_2;
    if (kept.empty()) kept.assign(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 0);
    // A byte is 0 while the cell has not been asked, then 1 for no or 2 for yes. With a side of
    // 102, cell (3,5) is at 3 * 102 + 5 = 311. An answer once kept is not tested again.
    std::uint8_t& v = kept[static_cast<std::size_t>(cell.r) * static_cast<std::size_t>(side) + static_cast<std::size_t>(cell.c)];
    if (!v) v = test() ? 2 : 1;
    return v == 2;
}

// The margin passed here must stay the same as in edge_ok_2, or the native grid and the cell by
// cell test would disagree.
void MapStateRoads::load_edge_ok_2(grid::tile_map::detail::NativeTileMap_& grid) const {
    // The grid works the same test out over its own diamond, which is the map's.
    using Fn = decltype(&::bc_grid_set_eok_margin);
    // The symbol is looked up once per process, and a failed lookup is kept as well, so each later
    // call throws too.
    static const auto fn = reinterpret_cast<Fn>(grid.core().symbol("bc_grid_set_eok_margin"));
    if (!fn) throw core::InternalError("native library: bc_grid_set_eok_margin is missing");
    if (const int status = fn(grid.grid(), 2); status != BC_OK) grid::tile_map::detail::native_failure(status);
}

std::optional<std::string> MapStateRoads::cell_type(Cell cell) const {
    const auto& types = ctx_.cell_type();
    const auto it = types.find(cell);
    if (it == types.end()) return std::nullopt;
    return it->second;
}

std::optional<Cell> MapStateRoads::visit_of(Cell anchor) { return placement::_visit_of(ctx_, anchor); }

std::vector<Cell> MapStateRoads::road_entrances(Cell anchor) {
    return placement::guard_calc::road_entrances(ctx_, anchor);
}

std::optional<std::int64_t> MapStateRoads::zone_depth(Cell cell) {
    // The step asks for a few hundred cells: without a depth map built yet, they are read from
    // the region snapshot in force (the grid the layout builds the map from) one at a time
    // instead of flooding the whole map.
    using layout::geometry_regions::detail::RegionGrid;
    const RegionGrid* grid = layout::geometry_regions::detail::region_snapshot(ctx_);
    // The snapshot serves only if its side is s + 2, for example 102 for s = 100. Once a depth map
    // exists it is read instead, so both ways must give the same depth.
    if (!layout::caches(ctx_).zone_depth && grid && grid->dim() == ctx_.s + 2) return zone_depth_in_(*grid, cell);
    const int* depth = layout::geometry_regions::zone_depth(ctx_).find(cell);
    if (!depth) return std::nullopt;
    return *depth;
}

bool MapStateRoads::can_paint_road(Cell cell) const { return ctx_.can_paint_road(cell); }

void MapStateRoads::lay_road(Cell cell) { ctx_.reserve_road(cell); }

void MapStateRoads::lay_clear(Cell cell) { ctx_.reserve_clear(cell); }

void MapStateRoads::set_road(const CellSet& cells) { ctx_.set_road(cells); }

// Creates the set on first use, so merely calling this makes has_road_ends true, even if no cell
// is added.
CellSet& MapStateRoads::road_ends() {
    std::optional<CellSet>& ends = stages::roads::caches(ctx_).road_ends;
    if (!ends) ends.emplace();
    return *ends;
}

bool MapStateRoads::has_road_ends() const { return stages::roads::caches(ctx_).road_ends.has_value(); }

// Returns the cache entry itself, so that the caller can fill or replace it and later calls find
// the result.
std::shared_ptr<RoadWallDist>& MapStateRoads::wall_dist_slot() {
    return stages::roads::caches(ctx_).wall_dist;
}

std::optional<bool>& MapStateRoads::native_synced_slot() { return stages::roads::caches(ctx_).native_synced; }

std::vector<Cell> MapStateRoads::road_destinations() { return _road_destinations(ctx_); }

std::vector<GateNode> MapStateRoads::gate_nodes() const { return gate_cells_(ctx_); }

std::vector<Cell> MapStateRoads::passage_gates() const { return passage_gate_cells_(ctx_); }

}  // namespace detail

std::optional<Path> route(generator::MapState& ctx, Cell p0, Cell p1, const Regions& regions_ok,
                          bool block, Phase phase) {
    detail::MapStateRoads roads(ctx);
    return detail::_route(roads, p0, p1, regions_ok, block, phase);
}

std::optional<Path> road(generator::MapState& ctx, Cell p0, Cell p1, const Regions& regions_ok) {
    detail::MapStateRoads roads(ctx);
    return detail::_road(roads, p0, p1, regions_ok);
}

bool road_to_network(generator::MapState& ctx, Cell p0, const Regions& regions_ok,
                     const std::optional<Regions>& net_regions) {
    detail::MapStateRoads roads(ctx);
    return detail::_road_to_network(roads, p0, regions_ok, net_regions);
}

// The inner call passes the MapStateRoads object instead of ctx, which selects the other overload;
// this function does not call itself.
std::optional<Cell> road_to_object(generator::MapState& ctx, Cell anchor, const RegionValue& zone,
                                   std::optional<Cell> fallback_from) {
    detail::MapStateRoads roads(ctx);
    return road_to_object(roads, anchor, zone, fallback_from);
}

bool door_served(generator::MapState& ctx, Cell visit) {
    detail::MapStateRoads roads(ctx);
    return detail::_door_served(roads, visit);
}

// Works on a const map state because only the cache pointer is set. The references handed out
// above point into this object and hold only as long as it is not replaced.
RoadState& caches(const generator::MapState& ctx) {
    if (!ctx._roads) ctx._roads = std::make_shared<RoadState>();
    return *ctx._roads;
}

}  // namespace brimsolt::stages::roads
