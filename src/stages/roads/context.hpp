// What the road builders read and write of a generation: one interface over the generation
// context, so that every road operation is written once against it. The program's own
// implementation sits over MapState (map_state_roads.hpp); tests put a small world behind it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/cell.hpp"
#include "core/cell_bounds.hpp"
#include "domain/region.hpp"
#include "grid/cell_set.hpp"
#include "grid/tile_map.hpp"
#include "grid/undo_journal.hpp"
#include "stages/roads/corridor.hpp"
#include "stages/roads/road_nodes.hpp"
#include "stages/roads/route.hpp"

namespace brimsolt::core {
class Random;
}

namespace brimsolt::layout::geometry_regions::detail {
class RegionGrid;  // a flat snapshot of the region map
}

namespace brimsolt::stages::roads {

// The wall distance map of a generation, kept on the context, and the per-cell array the
// legs' curve floods reuse.
struct RoadWallDist {
    detail::CellField dist;
    std::vector<std::int32_t> curve_cells;
};

using domain::RegionValue;
using grid::cell_set::CellSet;

// The region ids a road may use: zone ids, and the barrier where it may cross gate corridors.
class Regions {
public:
    Regions() = default;
    Regions(std::initializer_list<RegionValue> ids) : ids_(ids) {}
    explicit Regions(std::vector<RegionValue> ids) : ids_(std::move(ids)) {}

    bool contains(const RegionValue& id) const;
    bool has_barrier() const { return contains(domain::BarrierRegion{}); }
    const std::vector<RegionValue>& ids() const { return ids_; }

private:
    std::vector<RegionValue> ids_;
};

namespace detail {

class RoadContext {
public:
    virtual ~RoadContext() = default;

    virtual core::Random& rng() = 0;
    virtual bool in_diamond(Cell cell) const = 0;
    // The cell's region, or null for a cell the region map lacks.
    virtual const RegionValue* region(Cell cell) const = 0;
    // The flat snapshot of the region map that region() reads inside its square, or null; and
    // whether it holds every cell of the map (none lies outside its square).
    virtual const layout::geometry_regions::detail::RegionGrid* region_grid() const { return nullptr; }
    virtual bool region_grid_holds_all() const { return false; }
    // A box holding every cell whose region is one of `regions`, when the context knows one.
    virtual std::optional<core::CellBounds> region_box(const Regions& regions) const {
        (void)regions;
        return std::nullopt;
    }
    // The zone's index in the native grid's region layer (what the native router takes).
    virtual std::int64_t zone_index(const domain::ZoneId& zone) const = 0;
    // Every entry of the region map in the map's order.
    virtual void each_region(const std::function<void(Cell, const RegionValue&)>& visit) const = 0;
    virtual bool is_water(Cell cell) const = 0;
    virtual bool is_gate_clear(Cell cell) const = 0;
    virtual grid::tile_map::detail::TileMapBase_& occ() = 0;
    const grid::tile_map::detail::TileMapBase_& occ() const {
        return const_cast<RoadContext*>(this)->occ();
    }
    // The town bodies and their halo (empty until the road network made them).
    virtual const CellSet& town_bodies() const = 0;
    virtual const CellSet& town_halo() const = 0;
    // Whether the cell is one of the diamond from which a step of 2 in each of the eight
    // directions stays in the diamond; and the native grid's edge layer loaded with those cells.
    virtual bool edge_ok_2(Cell cell) const = 0;
    virtual void load_edge_ok_2(grid::tile_map::detail::NativeTileMap_& grid) const = 0;
    // The object type recorded at an anchor cell, absent for a cell that is no anchor.
    virtual std::optional<std::string> cell_type(Cell cell) const = 0;
    // The visit (door) cell of the object anchored at `anchor`.
    virtual std::optional<Cell> visit_of(Cell anchor) = 0;
    // The road entrances of the object anchored at `anchor`, in order.
    virtual std::vector<Cell> road_entrances(Cell anchor) = 0;
    // A cell's depth inside its zone, absent for a cell without one.
    virtual std::optional<std::int64_t> zone_depth(Cell cell) = 0;
    // The road rules of the context.
    virtual bool can_paint_road(Cell cell) const = 0;
    void reserve_road(Cell cell) { lay_road(cell); }
    void reserve_clear(Cell cell) { lay_clear(cell); }
    virtual void set_road(const CellSet& cells) = 0;
    // The road end set, created empty on first use.
    virtual CellSet& road_ends() = 0;
    // Whether the road end set exists yet.
    virtual bool has_road_ends() const = 0;
    // The context's slots of the wall distance map and of the native router's set-up flag.
    virtual std::shared_ptr<RoadWallDist>& wall_dist_slot() = 0;
    virtual std::optional<bool>& native_synced_slot() = 0;
    // The destinations of the road nodes in road-node order, and the gates as nodes.
    virtual std::vector<Cell> road_destinations() = 0;
    virtual std::vector<GateNode> gate_nodes() const = 0;
    virtual std::vector<Cell> passage_gates() const = 0;

    // The native grid behind occ(), or null for the portable store.
    grid::tile_map::detail::NativeTileMap_* native();

protected:
    // Lay the marks under the context's rules.
    virtual void lay_road(Cell cell) = 0;
    virtual void lay_clear(Cell cell) = 0;
};

// Takes back an attempt that failed: an undo journal on the context's flag store that notes
// the road and clear marks of each cell before they are written, and keeps the road end set as
// it was; take_back() puts all of them back. Logs nest as the journal does: a log closed
// without taking back leaves what was laid in it to the log it was opened in.
class RoadUndo {
public:
    explicit RoadUndo(RoadContext& ctx);

    void take_back() { journal_.take_back(); }

private:
    grid::tile_map::UndoJournal journal_;
};

// The wall distance map, built at the first call and kept on the context.
const CellField& _wall_dist(RoadContext& ctx);

// The zones of `regions` as the native router takes them: their region layer indices, in
// order; a text id counts like a number.
std::vector<int> native_zones_(const RoadContext& ctx, const Regions& regions);

// Loads the native router's per-generation layers and cost values once per generation.
void _ensure_road_native(RoadContext& ctx, const RoadTuning& t = tuning_());

// Reads the corridor distance field the native grid built last.
class NativeCurveDist_ final : public CurveDist {
public:
    explicit NativeCurveDist_(const grid::tile_map::detail::NativeTileMap_& occ) : _occ(&occ) {}
    std::int64_t get(Cell cell, std::int64_t fallback = 40) const override;

private:
    const grid::tile_map::detail::NativeTileMap_* _occ;
};

// The corridor distance field of the leg p0 -> p1, or absent (a leg shorter than 8, or no
// curve cell on the region map). Draws five numbers for a leg long enough for a curve.
std::unique_ptr<CurveDist> _road_curve(RoadContext& ctx, Cell p0, Cell p1,
                                       const Regions& regions_ok, const RoadTuning& t = tuning_());

// One road leg from p0 to p1, natively on a native grid (with the shadow comparison when it is
// on), else by the portable search.
std::optional<Path> _route(RoadContext& ctx, Cell p0, Cell p1, const Regions& regions_ok,
                           bool block = true, Phase phase = {0.0, 0.0},
                           const CurveDist* curve_dist = nullptr,
                           std::optional<Cell> start_dir = std::nullopt);

// The flag words of a store for the length of one search, which writes none: read in place on
// the native store; on the portable one each cell's word is asked of the store once and kept
// (a search prices each cell once but reads every word beside up to eight cells it prices).
class FlagWords {
public:
    explicit FlagWords(const grid::tile_map::detail::TileMapBase_& occ);
    ~FlagWords();
    FlagWords(const FlagWords&) = delete;
    FlagWords& operator=(const FlagWords&) = delete;

    std::uint32_t operator()(Cell cell) const {
        if (slots_ && grid::cell_set::in_domain(cell)) {
            const std::uint64_t slot = slots_[static_cast<std::size_t>(cell.r) * grid::cell_set::DOMAIN_COLS +
                                              static_cast<std::size_t>(cell.c)];
            if (slot >> 32 == search_) return static_cast<std::uint32_t>(slot);
        }
        return fetch(cell);
    }
    // Whether one of the eight neighbours carries any of `bits`.
    bool any_8nb(Cell cell, std::uint32_t bits) const;

    struct Kept;  // the thread's kept words

private:
    // The word from the store, kept when the cell lies in the square.
    std::uint32_t fetch(Cell cell) const;

    const grid::tile_map::detail::TileMapBase_& occ_;
    Kept* kept_ = nullptr;  // null: every word read from the store
    std::uint64_t* slots_ = nullptr;
    std::uint64_t search_ = 0;
};

// The route search's view of the context for one route's allowed regions.
class ContextRouteWorld final : public RouteWorld {
public:
    ContextRouteWorld(RoadContext& ctx, const Regions& regions_ok);
    bool in_diamond(Cell cell) const override { return ctx_.in_diamond(cell); }
    RouteRegion region(Cell cell) const override;
    bool is_water(Cell cell) const override { return ctx_.is_water(cell); }
    bool is_gate_clear(Cell cell) const override { return ctx_.is_gate_clear(cell); }
    std::uint32_t flags(Cell cell) const override { return words_(cell); }
    bool any_flag_8nb(Cell cell, std::uint32_t bits) const override { return words_.any_8nb(cell, bits); }
    bool on_skeleton(Cell cell) const override;
    bool is_town_body(Cell cell) const override { return bodies_.count(cell) != 0; }
    bool is_town_halo(Cell cell) const override { return halo_.count(cell) != 0; }
    bool edge_ok(Cell cell) const override { return ctx_.edge_ok_2(cell); }
    std::int64_t wall_dist(Cell cell) const override { return wall_.get(cell, 99); }

private:
    RoadContext& ctx_;
    const Regions& regions_ok_;
    // With a region snapshot: each of its codes' answer (ALLOWED or FOREIGN).
    const layout::geometry_regions::detail::RegionGrid* grid_;
    std::vector<RouteRegion> by_code_;
    FlagWords words_;
    const CellSet& bodies_;
    const CellSet& halo_;
    const CellField& wall_;
};

// The region map as the distance fields read it.
class ContextRegionCells final : public RegionCells {
public:
    explicit ContextRegionCells(const RoadContext& ctx) : ctx_(ctx) {}
    void each(const std::function<void(Cell, bool)>& visit) const override;
    bool contains(Cell cell) const override { return ctx_.region(cell) != nullptr; }
    const layout::geometry_regions::detail::RegionGrid* whole_grid() const override {
        return ctx_.region_grid_holds_all() ? ctx_.region_grid() : nullptr;
    }

private:
    const RoadContext& ctx_;
};

}  // namespace detail

}  // namespace brimsolt::stages::roads
