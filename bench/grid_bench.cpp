// The occupancy grid on the largest map, portable and native-backed side by side: members
// of a flag, the free-space scan over every anchor, and a flood of the whole diamond; then
// the flood and the cell set on their own.
#include <benchmark/benchmark.h>

#include <memory>
#include <set>
#include <vector>

#include "grid/map_geometry.hpp"
#include "grid/tile_map.hpp"

using brimsolt::core::Cell;
using brimsolt::grid::map_geometry::MapGeometry;
using namespace brimsolt::grid::tile_map;
using namespace brimsolt::grid::tile_map::detail;

namespace {

const MapGeometry& geo304() {
    static const MapGeometry geo(304);
    return geo;
}

// A store of the 304 map with a fixed pattern of roads, obstacles, solid bodies and skeleton
// cells, sparse enough that some anchors stay free. Arg 0 portable, 1 native.
std::unique_ptr<TileMapBase_> filled_store(bool native_store) {
    std::unique_ptr<TileMapBase_> g;
    if (native_store)
        g = std::make_unique<NativeTileMap_>(geo304());
    else
        g = std::make_unique<PyTileMap_>(geo304());
    for (const auto& t : geo304().iter_cells()) {
        const Cell c{t.row, t.col};
        if (t.index % 47 == 0) g->add_flag(c, Occ::ROAD);
        if (t.index % 53 == 0) g->add_flag(c, Occ::OBSTACLE | Occ::PLACED);
        if (t.index % 61 == 0) g->add_flag(c, Occ::SOLID | Occ::PLACED);
        if (t.index % 37 == 0) g->add_flag(c, Occ::FREE_PATHS);
    }
    return g;
}

bool skip_without_library(benchmark::State& state) {
    if (state.range(0) == 1 && _core() == nullptr) {
        state.SkipWithError("brimsolt_core.so is not next to the benchmark");
        return true;
    }
    return false;
}

void BM_Members(benchmark::State& state) {
    if (skip_without_library(state)) return;
    auto g = filled_store(state.range(0) == 1);
    std::size_t n = 0;
    for (auto _ : state) {
        auto m = g->members(Occ::ROAD | Occ::SOLID);
        n = m.size();
        benchmark::DoNotOptimize(m);
    }
    state.counters["cells"] = static_cast<double>(n);
}
BENCHMARK(BM_Members)->ArgName("native")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Single-cell flag reads: the blocks-foot test of every cell of the square, as the scans of
// the sealing passes ask it. Both stores read a flat layer in place.
void BM_FlagReads(benchmark::State& state) {
    if (skip_without_library(state)) return;
    auto g = filled_store(state.range(0) == 1);
    const int dim = geo304().map_size + 2;
    std::size_t n = 0;
    for (auto _ : state) {
        n = 0;
        for (int r = 0; r < dim; ++r)
            for (int c = 0; c < dim; ++c) n += g->blocks_foot({r, c}) ? 1 : 0;
        benchmark::DoNotOptimize(n);
    }
    state.counters["blocked"] = static_cast<double>(n);
}
BENCHMARK(BM_FlagReads)->ArgName("native")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One 3x3 object with a visit cell below it, tested at every anchor of the diamond. The
// portable side runs the same per-cell rules through the store's queries.
bool portable_scan(const TileMapBase_& g, const MapGeometry& geo, Cell a) {
    for (int dr = -2; dr <= 2; ++dr)
        for (int dc = -2; dc <= 2; ++dc) {
            const Cell c{a.r + dr, a.c + dc};
            if (!geo.in_diamond(c.r, c.c)) return false;
            const std::uint32_t f = g._raw(c);
            if (f & PLACED_) return false;
            if ((f & BLOCK_MASK_) && !(f & VISIT_MASK_)) return false;
            if (f & ROAD_) return false;
            const bool body = dr >= -1 && dr <= 1 && dc >= -1 && dc <= 1;
            if (body && (f & CLEAR_)) return false;
            if (body && (f & FREE_PATHS_) && !(dr == 2 && dc == 0)) return false;
        }
    const Cell v{a.r + 2, a.c};
    return geo.in_diamond(v.r, v.c) && !(g._raw(v) & (PLACED_ | OBSTACLE_));
}

void BM_FreeScanAllAnchors(benchmark::State& state) {
    if (skip_without_library(state)) return;
    const bool native_store = state.range(0) == 1;
    auto g = filled_store(native_store);
    auto* nat = native_store ? static_cast<NativeTileMap_*>(g.get()) : nullptr;
    const std::vector<Cell> no_body;
    int free = 0;
    for (auto _ : state) {
        free = 0;
        for (const auto& t : geo304().iter_cells()) {
            const Cell a{t.row, t.col};
            const bool ok = nat ? nat->free_scan(a.r, a.c, 2, 2, no_body, 1, false, REGION_NONE_, true,
                                                 false, true, 2, 0)
                                : portable_scan(*g, geo304(), a);
            free += ok;
        }
        benchmark::DoNotOptimize(free);
    }
    state.counters["free"] = free;
}
BENCHMARK(BM_FreeScanAllAnchors)->ArgName("native")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Flood over every diamond cell that does not block foot, from the centre.
void BM_FloodWholeDiamond(benchmark::State& state) {
    if (skip_without_library(state)) return;
    auto g = filled_store(state.range(0) == 1);
    const MapGeometry& geo = geo304();
    std::size_t n = 0;
    for (auto _ : state) {
        auto reached = MapGeometry::flood(std::vector<Cell>{{153, 153}}, [&](Cell c) {
            return geo.in_diamond(c.r, c.c) && !g->blocks_foot(c);
        });
        n = reached.size();
        benchmark::DoNotOptimize(reached);
    }
    state.counters["cells"] = static_cast<double>(n);
}
BENCHMARK(BM_FloodWholeDiamond)->ArgName("native")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The flood itself: every diamond cell open, 8 directions with the pinch rule.
void BM_FloodDiamondOnly(benchmark::State& state) {
    const MapGeometry& geo = geo304();
    std::size_t n = 0;
    for (auto _ : state) {
        auto reached = MapGeometry::flood(std::vector<Cell>{{153, 153}},
                                          [&](Cell c) { return geo.in_diamond(c.r, c.c); });
        n = reached.size();
        benchmark::DoNotOptimize(reached);
    }
    state.counters["cells"] = static_cast<double>(n);
}
BENCHMARK(BM_FloodDiamondOnly)->Unit(benchmark::kMicrosecond);

// Filling a cell set with every diamond cell, walking it, and one set difference.
void BM_CellSetWholeDiamond(benchmark::State& state) {
    CellSet odd;
    for (const auto& t : geo304().iter_cells())
        if (t.index % 2) odd.insert(Cell{t.row, t.col});
    std::size_t n = 0;
    for (auto _ : state) {
        CellSet all;
        for (const auto& t : geo304().iter_cells()) all.insert(Cell{t.row, t.col});
        std::size_t walked = 0;
        for (const Cell& c : all) walked += static_cast<std::size_t>(c.r);
        const CellSet even = all - odd;
        n = even.size();
        benchmark::DoNotOptimize(walked);
    }
    state.counters["cells"] = static_cast<double>(n);
}
BENCHMARK(BM_CellSetWholeDiamond)->Unit(benchmark::kMicrosecond);

}  // namespace
