/*
 * Connects the road stage's context to the route searches. `_route` packs a request and sends it
 * to the native grid when the tile store is native, or to the general dispatch, which reads the
 * map through ContextRouteWorld. Both ways draw on the wall distances cached in the context, and
 * `_road_curve` supplies the optional distances to a bent guide line. The native grid must receive
 * its inputs through `_ensure_road_native` before it is asked for a route. In shadow mode the
 * dispatch is used even with a native store.
 */
#include "stages/roads/context.hpp"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "core/errors.hpp"
#include "core/random.hpp"
#include "data/rmg_dirs.hpp"
#include "layout/region_grid.hpp"

namespace brimsolt::stages::roads {

bool Regions::contains(const RegionValue& id) const {
    return std::find(ids_.begin(), ids_.end(), id) != ids_.end();
}

namespace detail {

using grid::tile_map::Occ;

// The result keeps the order of `regions` and drops the barrier, which travels separately as
// RouteCall::allow_barrier.
std::vector<int> native_zones_(const RoadContext& ctx, const Regions& regions) {
    std::vector<int> out;
    for (const RegionValue& id : regions.ids())
        if (id.is_zone()) out.push_back(static_cast<int>(ctx.zone_index(id.zone_id())));
    return out;
}

using grid::tile_map::detail::NativeTileMap_;

// The journal covers the ROAD and CLEAR flags of the store. Road ends live in the context instead,
// so a copy is taken here and put back by the callback, which refers to `ctx` and needs it alive.
RoadUndo::RoadUndo(RoadContext& ctx) : journal_(ctx.occ(), Occ::ROAD | Occ::CLEAR) {
    const bool had_ends = ctx.has_road_ends();
    journal_.on_take_back([&ctx, had_ends, ends = had_ends ? ctx.road_ends() : CellSet()] {
        // Ends that appeared after construction are replaced by an empty set; if there were none
        // then and none now, nothing is touched.
        if (had_ends || ctx.has_road_ends()) ctx.road_ends() = ends;
    });
}

// The is_native test is what makes the static_cast valid. Callers take null as the sign to use the
// general code.
NativeTileMap_* RoadContext::native() {
    auto& store = occ();
    return store.is_native() ? static_cast<NativeTileMap_*>(&store) : nullptr;
}

const CellField& _wall_dist(RoadContext& ctx) {
    auto& slot = ctx.wall_dist_slot();
    // Computed on first use and kept in the context. A new slot also starts with empty
    // curve_cells, which `_road_curve` hands to its floods.
    if (!slot)
        slot = std::make_shared<RoadWallDist>(
            RoadWallDist{wall_distance_(ContextRegionCells(ctx)), {}});
    return slot->dist;
}

// Copies the inputs of a native search into the grid once. While the flag is set, later calls
// return at once and their `t` has no effect.
void _ensure_road_native(RoadContext& ctx, const RoadTuning& t) {
    std::optional<bool>& synced = ctx.native_synced_slot();
    if (synced && *synced) return;
    NativeTileMap_* occ = ctx.native();
    if (!occ) return;
    const auto list = [](const CellSet& cells) { return std::vector<Cell>(cells.begin(), cells.end()); };
    occ->set_town_bodies(list(ctx.town_bodies()));
    occ->set_town_halo(list(ctx.town_halo()));
    ctx.load_edge_ok_2(*occ);
    // The wall distances as one array of the grid's square, 99 where the map has none.
    const int dim = occ->geo->map_size + 2;
    // The square has a rim of one cell on each side: a map size of 72 gives 74 * 74 = 5476
    // entries.
    std::vector<std::int32_t> wall(static_cast<std::size_t>(dim) * static_cast<std::size_t>(dim), 99);
    _wall_dist(ctx).write_into(wall.data(), dim);
    using Dense = decltype(&::bc_grid_set_wall_dist_dense);
    // Looked up at the first call and kept for the process, so a missing symbol is reported again
    // at each later attempt.
    static const auto dense = reinterpret_cast<Dense>(occ->core().symbol("bc_grid_set_wall_dist_dense"));
    if (!dense) throw core::InternalError("native library: bc_grid_set_wall_dist_dense is missing");
    if (const int status = dense(occ->grid(), wall.data(), static_cast<std::int64_t>(wall.size())); status != BC_OK)
        grid::tile_map::detail::native_failure(status);
    const auto& turn = t.ROAD_TURN_BY_ANGLE_;
    occ->set_road_config(t.ROAD_DIAG_COST_, turn[0], turn[1], turn[2], turn[3], t.ROAD_MAX_TURN_,
                         t.ROAD_BEZIER_W_, t.ROAD_BORDER_REPEL_, t.ROAD_BESIDE_,
                         t.ROAD_OFF_SKELETON_, t.ROAD_NOISE_AMP_, t.ROAD_FREQ1_, t.ROAD_FREQ2_,
                         ROAD_H_WEIGHT_);
    // Set last, so that an exception above leaves the grid marked as not synced and the next call
    // sends everything again.
    synced = true;
}

std::int64_t NativeCurveDist_::get(Cell cell, std::int64_t fallback) const {
    // A negative distance is the native grid's mark for a cell without one, so the fallback takes
    // its place.
    const std::int64_t d = _occ->curve_dist_at(cell);
    return d < 0 ? fallback : d;
}

// Null means that the route gets no guide line: no control points, no curve cell in a region, or a
// native build that failed.
std::unique_ptr<CurveDist> _road_curve(RoadContext& ctx, Cell p0, Cell p1, const Regions&,
                                       const RoadTuning& t) {
    // The random generator is handed over here, before the native and general ways part, so both
    // start from the same curve.
    const auto ctrl = curve_controls_(p0, p1, ctx.rng(), t);
    if (!ctrl) return nullptr;
    std::vector<Cell> curve;
    // Cells without a region are dropped; those on the barrier have a region value and stay.
    for (const Cell& c : _bezier_cells(p0, p1, ctrl->first, ctrl->second))
        if (ctx.region(c)) curve.push_back(c);
    if (curve.empty()) return nullptr;
    if (NativeTileMap_* occ = ctx.native()) {
        const bool seeded = occ->build_curve_dist(curve);
        // In shadow mode the native distances are built too, but the object returned is the
        // general flood below.
        if (!ROUTE_SHADOW_()) {
            if (!seeded) return nullptr;
            return std::make_unique<NativeCurveDist_>(*occ);
        }
    }
    // Called to fill the slot, which is dereferenced below for its curve_cells; the returned field
    // is not needed.
    _wall_dist(ctx);
    const RoadContext& reader = ctx;
    using layout::geometry_regions::detail::RegionGrid;
    const RegionGrid* grid = ctx.region_grid();
    return std::make_unique<CurveFlood>([&reader](Cell c) { return reader.region(c) != nullptr; }, curve,
                                        &ctx.wall_dist_slot()->curve_cells, grid);
}

std::optional<Path> _route(RoadContext& ctx, Cell p0, Cell p1, const Regions& regions_ok,
                           bool block, Phase phase, const CurveDist* curve_dist,
                           std::optional<Cell> start_dir) {
    RouteCall call;
    call.p0 = p0;
    call.p1 = p1;
    call.allow_barrier = regions_ok.has_barrier();
    call.block = block;
    call.phase = phase;
    call.curve_dist = curve_dist;
    call.start_dir = start_dir;
    NativeTileMap_* occ = ctx.native();
    const bool shadow = ROUTE_SHADOW_();
    if (occ) {
        // Needed in shadow mode as well, because the dispatch is given the native store too.
        _ensure_road_native(ctx);
        if (!shadow) return _route_native(*occ, native_zones_(ctx, regions_ok), call);
    }
    return _route_dispatch(ContextRouteWorld(ctx, regions_ok), occ, native_zones_(ctx, regions_ok), call, shadow);
}

// Turns the allowed regions into a table indexed by region code, so that `region` needs one lookup
// per cell in place of a search through the list. Without a region grid the table stays empty and
// `region` asks the context.
ContextRouteWorld::ContextRouteWorld(RoadContext& ctx, const Regions& regions_ok)
    : ctx_(ctx), regions_ok_(regions_ok), grid_(ctx.region_grid()), words_(ctx.occ()),
      bodies_(ctx.town_bodies()), halo_(ctx.town_halo()),
      wall_(_wall_dist(ctx)) {
    if (!grid_) return;
    for (std::size_t k = 0; k < grid_->num_codes(); ++k)
        by_code_.push_back(regions_ok_.contains(grid_->value_of(static_cast<int>(k))) ? RouteRegion::ALLOWED
                                                                                     : RouteRegion::FOREIGN);
}

RouteRegion ContextRouteWorld::region(Cell cell) const {
    if (grid_ && grid_->in_square(cell)) {
        const int code = grid_->code(cell);
        if (code < 0) return RouteRegion::BARRIER;  // no region, or the barrier
        return by_code_[static_cast<std::size_t>(code)];
    }
    // Reached without a grid or for a cell outside its square; a cell with no region is treated as
    // barrier, as above.
    const RegionValue* reg = ctx_.region(cell);
    if (!reg || reg->is_barrier()) return RouteRegion::BARRIER;
    return regions_ok_.contains(*reg) ? RouteRegion::ALLOWED : RouteRegion::FOREIGN;
}

// The path mark alone is not enough: a marked cell that now blocks foot is off the skeleton.
bool ContextRouteWorld::on_skeleton(Cell cell) const {
    const std::uint32_t w = words_(cell);
    return (w & grid::tile_map::Occ::FREE_PATHS) && !grid::tile_map::detail::blocks_foot_bits(w);
}

// Each cell of the dense square with the number of the search its word was kept for (high
// half) and the word; a search whose number a slot does not carry reads the store.
struct FlagWords::Kept {
    // The slots come from calloc, so they must be released with free and not with delete[].
    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    // Zeroed memory, whose pages the system gives as the searches first touch them.
    std::unique_ptr<std::uint64_t[], Free> slots;
    // Zero is the number in untouched slots. Searches count from 1, so a zeroed slot cannot pass
    // for a kept word.
    std::uint32_t search = 0;
    bool busy = false;
};

// Borrows the thread's slot array for one search. Raising the search number makes all older words
// stale at once, without clearing the array.
FlagWords::FlagWords(const grid::tile_map::detail::TileMapBase_& occ) : occ_(occ) {
    if (occ.is_native()) return;
    thread_local Kept kept;
    // One user at a time: a second FlagWords alive on the same thread works without slots and
    // reads the store directly.
    if (kept.busy) return;
    // Before the 32-bit number would wrap, a fresh zeroed array is taken and counting restarts;
    // otherwise very old slots could match a new search.
    if (!kept.slots || kept.search == UINT32_MAX) {
        kept.slots.reset(static_cast<std::uint64_t*>(
            std::calloc(static_cast<std::size_t>(grid::cell_set::DOMAIN_ROWS) * grid::cell_set::DOMAIN_COLS, sizeof(std::uint64_t))));
        if (!kept.slots) throw std::bad_alloc();
        kept.search = 0;
    }
    ++kept.search;
    kept.busy = true;
    kept_ = &kept;
    slots_ = kept.slots.get();
    search_ = kept.search;
}

FlagWords::~FlagWords() {
    // Only the object that borrowed the array gives it back; one built without slots leaves the
    // flag alone.
    if (kept_) kept_->busy = false;
}

std::uint32_t FlagWords::fetch(Cell cell) const {
    const std::uint32_t word = occ_._raw(cell);
    // Cells outside the dense square have no slot and are read from the store each time. A kept
    // word is not refreshed within the search, so the store's flags should not change meanwhile.
    if (slots_ && grid::cell_set::in_domain(cell))
        slots_[static_cast<std::size_t>(cell.r) * grid::cell_set::DOMAIN_COLS + static_cast<std::size_t>(cell.c)] =
            (search_ << 32) | word;
    return word;
}

bool FlagWords::any_8nb(Cell cell, std::uint32_t bits) const {
    // Cells on the rim are excluded because a fixed offset from them could leave the array or land
    // in the neighbouring row.
    if (slots_ && cell.r >= 1 && cell.c >= 1 && cell.r + 1 < grid::cell_set::DOMAIN_ROWS && cell.c + 1 < grid::cell_set::DOMAIN_COLS) {
        // Inside the square's rim every neighbour's slot lies at a fixed offset.
        const std::uint64_t* at = slots_ + static_cast<std::size_t>(cell.r) * grid::cell_set::DOMAIN_COLS + static_cast<std::size_t>(cell.c);
        for (const Cell& d : data::rmg_dirs::_8NB) {
            // The signed cast matters: d.r may be -1, and the offset then has to be negative.
            const std::uint64_t slot = at[static_cast<std::ptrdiff_t>(d.r) * grid::cell_set::DOMAIN_COLS + d.c];
            const std::uint32_t word = slot >> 32 == search_ ? static_cast<std::uint32_t>(slot) : fetch(cell + d);
            if (word & bits) return true;
        }
        return false;
    }
    // Rim cells, and objects without slots, go through the checked lookup one neighbour at a time.
    for (const Cell& d : data::rmg_dirs::_8NB)
        if ((*this)(cell + d) & bits) return true;
    return false;
}

void ContextRegionCells::each(const std::function<void(Cell, bool)>& visit) const {
    // Passes each region cell on with true for the barrier and false for other regions, which is
    // all the wall distance is told about them.
    ctx_.each_region([&](Cell c, const RegionValue& v) { visit(c, v.is_barrier()); });
}

}  // namespace detail

}  // namespace brimsolt::stages::roads
