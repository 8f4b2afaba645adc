// Map document: saving and loading an XL map with two levels, loading a crafted file that
// makes the object-count search try many counts, the terrain start search on crafted data
// where no start qualifies, and splitting an object list whose plain walk is thrown off by
// header look-alikes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "core/errors.hpp"
#include "mapfile/h4c_map.hpp"
#include "mapfile/object_scanner.hpp"

namespace {

using namespace brimsolt::mapfile;
using h4c_map::H4CMap;
using h4c_stream::Bytes;

Bytes le32(std::uint32_t v) {
    Bytes out;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
}

Bytes lp(const std::string& s) {
    return Bytes{static_cast<char>(s.size()), '\0'} + s;
}

// A document of version 27 with its header, scenario, empty events block and geometry.
H4CMap document(int map_size, int levels) {
    H4CMap m;
    m.file_header = h4c_scenario::serialize_file_header({"H4CAMPAIGN", 5, false});
    m.scenario.emplace();
    m.scenario->scenario_version = 27;
    m.scenario->map_size = map_size;
    m.scenario->num_levels = levels;
    m.scenario->name = "Bench";
    m.events = h4c_events::EventsBlock{};
    m.geo.emplace(map_size, levels);
    m.sub_version = 27;
    return m;
}

// An XL two-level document with varied tiles and a few thousand decorative and army records.
H4CMap big_map() {
    using namespace terrain_unpacker;
    H4CMap m = document(304, 2);
    m.middle = Bytes(5000, '\x11') + le32(0);
    std::mt19937 rng(7);
    m.tiles.reserve(static_cast<std::size_t>(m.geo->total_tiles));
    for (std::int64_t i = 0; i < m.geo->total_tiles; ++i) {
        TileRecord t = make_uniform_tile(static_cast<int>(rng() % 9), static_cast<int>(rng() % 2));
        if (rng() % 5 == 0) {
            t.deltas = {{TERRAIN_WATER, 1, static_cast<int>(rng() % 65536), 3}};
            t.num_deltas = 1;
        }
        m.tiles.push_back(std::move(t));
    }
    m.elevation.assign(static_cast<std::size_t>(m.geo->elevation_size), '\0');
    for (int i = 0; i < 4000; ++i) {
        const std::uint32_t row = rng() % 300 + 1, col = rng() % 300 + 1, lvl = rng() % 2;
        Bytes rec = le32(row) + le32(col) + le32(lvl);
        if (i % 4 == 0) {
            rec += Bytes(1, '\x01') + lp("Army") + Bytes(60, '\xEE');
        } else {
            rec += Bytes(1, '\0') + lp("Tree") + Bytes(2, '\0') + Bytes{7, 0} + lp("decor") +
                   Bytes{1, 0} + lp("sub") + Bytes{2, 0} + lp("biome") + Bytes(2, '\0');
        }
        m.objects.push_back(std::move(rec));
    }
    m._objects_dirty = true;
    return m;
}

void BM_SaveXlTwoLevels(benchmark::State& state) {
    const H4CMap m = big_map();
    for (auto _ : state) benchmark::DoNotOptimize(m.to_bytes());
}
BENCHMARK(BM_SaveXlTwoLevels)->Unit(benchmark::kMillisecond);

void BM_LoadXlTwoLevels(benchmark::State& state) {
    const auto path = std::filesystem::temp_directory_path() / "brimsolt_bench_xl2.h4c";
    big_map().save(path);
    for (auto _ : state) {
        H4CMap m(path);
        benchmark::DoNotOptimize(m.tiles.data());
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_LoadXlTwoLevels)->Unit(benchmark::kMillisecond);

// A small file (about 60 KB) whose payload expands to 60 MiB: twenty plausible object
// counts (80000), each followed by a plausible army header whose row is too large for the
// record walk, then zero bytes. Each candidate count is walked: its army searches 20000
// bytes for a next header in vain, and 80000 short records of zeros follow.
H4CMap crafted_count_search_map() {
    using namespace terrain_unpacker;
    H4CMap m = document(76, 1);
    const Bytes unit = le32(80000) + le32(200) + le32(0) + le32(0) + Bytes(1, '\x01') + lp("A");
    for (int i = 0; i < 20; ++i) m.middle += unit;
    m.middle += Bytes((std::size_t{60} << 20) - m.middle.size(), '\0') + le32(0);
    m.tiles.assign(static_cast<std::size_t>(m.geo->total_tiles), make_uniform_tile());
    m.elevation.assign(static_cast<std::size_t>(m.geo->elevation_size), '\0');
    m._objects_dirty = true;
    return m;
}

void BM_LoadCraftedCountSearch(benchmark::State& state) {
    const auto path = std::filesystem::temp_directory_path() / "brimsolt_bench_count_search.h4c";
    crafted_count_search_map().save(path);
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
    for (auto _ : state) {
        H4CMap loaded(path);
        benchmark::DoNotOptimize(loaded.num_objects);
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_LoadCraftedCountSearch)->Unit(benchmark::kMillisecond);

// The object-count search alone on that payload, without decompressing and copying it.
void BM_CountSearchCrafted(benchmark::State& state) {
    const H4CMap m = crafted_count_search_map();
    const Bytes d = m.build_payload();
    const std::size_t terrain_start = h4c_map::detail::_find_terrain_start(d, *m.geo, 27).terrain_start;
    for (auto _ : state) benchmark::DoNotOptimize(H4CMap::_find_num_objects(d, 0, terrain_start, m.scan_max_coord()));
}
BENCHMARK(BM_CountSearchCrafted)->Unit(benchmark::kMillisecond);

// Zero bytes parse as plain tiles from every offset, and a run of bad bytes just before the
// elevation spoils every chain near its end: each candidate start fails late.
void BM_TerrainSearchCraftedXl(benchmark::State& state) {
    const brimsolt::grid::map_geometry::MapGeometry geo(304, 2);
    const auto window = static_cast<std::size_t>(24 * geo.total_tiles);
    Bytes d(window + static_cast<std::size_t>(geo.elevation_size), '\0');
    for (std::size_t i = window - 64; i < window; ++i) d[i] = '\xFF';
    for (auto _ : state) {
        try {
            h4c_map::detail::_find_terrain_start(d, geo, 27);
        } catch (const brimsolt::core::FormatError&) {
            benchmark::ClobberMemory();
        }
    }
}
BENCHMARK(BM_TerrainSearchCraftedXl)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The terrain start search alone, on the payload of the XL map above.
void BM_TerrainSearchXl(benchmark::State& state) {
    const H4CMap m = big_map();
    const Bytes d = m.build_payload();
    for (auto _ : state) benchmark::DoNotOptimize(h4c_map::detail::_find_terrain_start(d, *m.geo, 27));
}
BENCHMARK(BM_TerrainSearchXl)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// 8000 records as a large generated map holds them: decorations and records with a body,
// among them ten quest huts whose completion holds a header look-alike (13 zero bytes, then
// the name "rem_event"), and a thousand compact guards last. The plain walk splits every
// hut in two, so the split search runs.
Bytes lookalike_object_list() {
    auto header = [](std::uint32_t row, std::uint32_t col, int flag) { return le32(row) + le32(col) + le32(0) + Bytes(1, static_cast<char>(flag)); };
    auto base = [&](std::uint32_t row, std::uint32_t col, const std::string& name, const std::string& type, int int_ver) {
        return header(row, col, 0) + lp(name) + Bytes(2, '\0') + Bytes{7, 0} + lp(type) + Bytes{1, 0} + lp("sub") +
               Bytes{2, 0} + Bytes(2, '\0') + Bytes{static_cast<char>(int_ver), 0};
    };
    Bytes guard_tail = Bytes(3, '\0');
    for (int i = 0; i < 3; ++i) guard_tail += Bytes{2, 0} + lp("seq") + Bytes(32, '\0') + Bytes{0x7F, 3, 0, 0};
    guard_tail += Bytes{0, 0, 0, 0, '\xFF', 0, 0};
    std::mt19937 rng(3);
    Bytes out;
    for (int i = 0; i < 7000; ++i) {
        const std::uint32_t row = rng() % 220 + 1, col = rng() % 220 + 1;
        if (i % 700 == 350) {
            out += base(row, col, "Seer's Hut", "seers_hut", 1) + lp("give_material") + Bytes(29, '\0') + lp("rem_event") +
                   lp("The hut stands empty.") + Bytes(4, '\0');
        } else if (i % 3 == 0) {
            out += base(row, col, "Mine", "mine", 1) + Bytes{2, 0, 6, 0, 0} + Bytes(rng() % 200, '\0');
        } else {
            out += base(row, col, "Tree", "decorative", 0);
        }
    }
    for (int i = 0; i < 1000; ++i) {
        out += header(rng() % 220 + 1, rng() % 220 + 1, 1) + Bytes{9, 0, 6, 0, 0, 0, 1, 0, 17, 0} + le32(50) +
               Bytes(6, '\xFF') + guard_tail;
    }
    return out;
}

void BM_SplitObjectListWithLookalikes(benchmark::State& state) {
    const Bytes blob = lookalike_object_list();
    for (auto _ : state) {
        const object_scanner::HeaderIndex index(blob, 224);
        const auto ends = object_scanner::split_records(index, 0, 8000, true);
        if (!ends) state.SkipWithError("the list did not split");
        benchmark::DoNotOptimize(ends);
    }
}
BENCHMARK(BM_SplitObjectListWithLookalikes)->Unit(benchmark::kMillisecond);

}  // namespace
