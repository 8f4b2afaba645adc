// Reading and writing a whole terrain section: an XL map with two levels holds
// 2 x 304 x 304 tile records, read on every base-map load and written on every save.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "mapfile/terrain_unpacker.hpp"

namespace tu = brimsolt::mapfile::terrain_unpacker;

namespace {

constexpr int XL_TILES = 2 * 304 * 304;

// Mostly plain tiles, every eighth with a transition and every sixteenth with a road piece.
std::vector<tu::TileRecord> xl_tiles() {
    std::vector<tu::TileRecord> tiles;
    tiles.reserve(XL_TILES);
    for (int i = 0; i < XL_TILES; ++i) {
        tu::TileRecord t = tu::make_uniform_tile(i % 9, i % 2);
        if (i % 8 == 0) {
            t.deltas.push_back({tu::TERRAIN_SAND, 0, i & 0xFFFF, 3});
            t.num_deltas = 1;
        }
        if (i % 16 == 0) {
            t.road_kind = 2;
            t.has_road = 1;
            t.intersections.push_back({2, i & 0xFFFF, 1});
            t.num_intersections = 1;
        }
        tiles.push_back(std::move(t));
    }
    return tiles;
}

void BM_EncodeTerrainSectionXL(benchmark::State& state) {
    const std::vector<tu::TileRecord> tiles = xl_tiles();
    for (auto _ : state) {
        benchmark::DoNotOptimize(tu::encode_terrain_section(tiles, 29));
    }
    state.SetItemsProcessed(state.iterations() * XL_TILES);
}
BENCHMARK(BM_EncodeTerrainSectionXL)->Unit(benchmark::kMillisecond);

void BM_ParseTerrainSectionXL(benchmark::State& state) {
    const std::string bytes = tu::encode_terrain_section(xl_tiles(), 29);
    for (auto _ : state) {
        benchmark::DoNotOptimize(tu::parse_terrain_section(bytes, 0, bytes.size(), 29));
    }
    state.SetItemsProcessed(state.iterations() * XL_TILES);
}
BENCHMARK(BM_ParseTerrainSectionXL)->Unit(benchmark::kMillisecond);

}  // namespace
