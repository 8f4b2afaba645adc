// The blend step on an extra-large two-level map: the majority smoothing by the native
// library against its portable twin, the transition painting, and the two together.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "stages/terrain/terrain.hpp"
#include "stages/terrain/terrain_transitions.hpp"

namespace {

namespace st = brimsolt::stages::terrain;
using brimsolt::grid::map_geometry::MapGeometry;
using brimsolt::mapfile::terrain_unpacker::make_uniform_tile;
using brimsolt::mapfile::terrain_unpacker::TileRecord;

// Zone-like soil patches in both variants with ragged borders, lakes and a barrier grid.
struct XLMap {
    MapGeometry geo{304, 2};
    std::vector<TileRecord> tiles;
    st::RegionMap region;

    XLMap() {
        tiles.assign(static_cast<std::size_t>(geo.total_tiles), make_uniform_tile(1));
        // The fixed seed gives the same map in each run, so the native and portable timings are of
        // identical input.
        std::mt19937 gen(17);
        for (int level = 0; level < geo.num_levels; ++level)
            for (const auto& cell : geo.iter_cells(level)) {
                const int jitter = static_cast<int>(gen() % 5);
                // Jitter is drawn per cell, which frays the borders: at row 36, column 10, level
                // 0, a jitter of 0 or 1 gives zone 0 and terrain 1, while 2 to 4 reach row band 1,
                // so zone 3 and terrain 4.
                const int zone = ((cell.row + jitter) / 38) * 3 + (cell.col + jitter) / 45 + level;
                int terrain = 1 + zone % 8;
                // Whole blocks of 19 rows by 23 columns turn to terrain 0 where the block indexes
                // add up to a multiple of 11, the block at the origin included.
                if ((cell.row / 19 + cell.col / 23) % 11 == 0) terrain = 0;
                const int variant = (cell.row + cell.col + jitter) % 7 < 3;
                tiles[static_cast<std::size_t>(cell.index)] = make_uniform_tile(terrain, variant);
                // Only level 0 adds barriers, since the key holds no level. Jitter scatters each
                // line over five rows: around row 38, row 34 needs a jitter of 4 and row 38 a
                // jitter of 0.
                if (level == 0 && (cell.row + jitter) % 38 == 0) region.insert_or_assign({cell.row, cell.col}, brimsolt::domain::BarrierRegion{});
            }
    }
};

// Built on the first call and then shared read-only, so a benchmark that changes tiles must work
// on its own copy.
const XLMap& xl() {
    static const XLMap map;
    return map;
}

template <class Smooth>
void smooth_bench(benchmark::State& state, Smooth&& smooth) {
    const XLMap& m = xl();
    for (auto _ : state) {
        state.PauseTiming();
        // Smoothing works on the tiles in place, so each iteration starts from a fresh copy, made
        // with the clock stopped; otherwise later iterations would time an already smoothed map.
        std::vector<TileRecord> tiles = m.tiles;
        state.ResumeTiming();
        smooth(st::SmoothTarget{m.geo, tiles, m.region});
        benchmark::DoNotOptimize(tiles.data());
    }
    state.SetItemsProcessed(state.iterations() * m.geo.total_tiles);
}

void BM_SmoothTerrainNativeXL2(benchmark::State& state) {
    const auto* core = brimsolt::grid::tile_map::detail::_core();
    if (!core) {
        state.SkipWithError("native library missing");
        return;
    }
    smooth_bench(state, [core](const st::SmoothTarget& t) { st::detail::smooth_native(t, 2, *core); });
}
BENCHMARK(BM_SmoothTerrainNativeXL2)->Unit(benchmark::kMillisecond);

void BM_SmoothTerrainPortableXL2(benchmark::State& state) {
    smooth_bench(state, [](const st::SmoothTarget& t) { st::detail::smooth_portable(t, 2); });
}
BENCHMARK(BM_SmoothTerrainPortableXL2)->Unit(benchmark::kMillisecond);

void BM_TransitionPaintXL2(benchmark::State& state) {
    std::vector<TileRecord> tiles = xl().tiles;
    brimsolt::stages::terrain::terrain_transitions::_edge_table();  // read once, outside the timing
    for (auto _ : state) benchmark::DoNotOptimize(brimsolt::stages::terrain::terrain_transitions::paint(tiles, xl().geo));
    state.SetItemsProcessed(state.iterations() * xl().geo.total_tiles);
}
BENCHMARK(BM_TransitionPaintXL2)->Unit(benchmark::kMillisecond);

void BM_BlendXL2(benchmark::State& state) {
    // Reading the table here keeps its first load out of the first timed blend.
    brimsolt::stages::terrain::terrain_transitions::_edge_table();
    smooth_bench(state, [](const st::SmoothTarget& t) { benchmark::DoNotOptimize(st::blend(t)); });
}
BENCHMARK(BM_BlendXL2)->Unit(benchmark::kMillisecond);

void BM_EdgeTableLoad(benchmark::State& state) {
    // A new table is constructed in each iteration, so the load itself is timed.
    for (auto _ : state) benchmark::DoNotOptimize(brimsolt::stages::terrain::terrain_edges::EdgeTable().cross_size());
}
BENCHMARK(BM_EdgeTableLoad)->Unit(benchmark::kMillisecond);

}  // namespace
