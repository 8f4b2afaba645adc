// Object placement on the largest map: the object writer placing a few thousand objects, the
// free-space test over every cell of the diamond, and a farthest-first run of a few thousand
// draws, portable and native side by side.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "data/catalog.hpp"
#include "data/footprint_data.hpp"
#include "domain/template.hpp"
#include "driver/map_generator.hpp"
#include "generator/map_state.hpp"
#include "placement/context_services.hpp"
#include "mapfile/h4c_map.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/placement.hpp"
#include "placement/spot_supply.hpp"

using namespace brimsolt;
using brimsolt::core::Cell;
using generator::MapState;

namespace {

// A hut of two body cells with its door below, as the only catalogue object.
void install_catalogue() {
    static const bool done = [] {
        const core::Json doc = core::Json::parse(R"({"objects": [{"type": "hut", "subtype": "a", "name": "Hut",
            "kind": "visitable", "footprint_offsets": [[1, 1], [1, 2]], "visit_offset": [2, 1],
            "visit_offsets": [[2, 1]]}]})");
        const auto path = std::filesystem::temp_directory_path() / "brimsolt_placement_bench_catalog.json";
        std::ofstream(path) << doc.dump();
        data::footprint_data::detail::use_catalog_file(path);
        data::catalog::detail::install(data::catalog::Store(doc));
        return true;
    }();
    (void)done;
}

domain::template_::Template& xl_template() {
    static domain::template_::Template t = [] {
        domain::template_::Template t;
        t.map_size = 304;
        for (int i = 1; i <= 2; ++i) {
            domain::zone::Zone z;
            z.id = domain::ZoneId(i);
            z.type = domain::rules::ZoneType::TREASURE;
            z.base_size = 30;
            t.zones[z.id] = z;
        }
        domain::connection::Connection c;
        c.zone_a = domain::ZoneId(1);
        c.zone_b = domain::ZoneId(2);
        t.connections.push_back(c);
        return t;
    }();
    return t;
}

// A context of the largest map whose cells are zone 1 above the middle row and zone 2 below,
// with a skeleton for the placed objects to join.
std::unique_ptr<MapState> xl_context(bool native_store) {
    auto s = driver::make_context(xl_template(), generator::MapStateOptions{.seed = 7, .library = generator::NO_LIBRARY});
    placement::install_cell_services(*s);
    if (native_store)
        s->cells->occ = std::make_unique<grid::tile_map::detail::NativeTileMap_>(s->geo());
    else
        s->cells->occ = std::make_unique<grid::tile_map::detail::PyTileMap_>(s->geo());
    s->cells->free_paths = grid::map_cells::detail::Skeleton_(*s->cells->occ);
    s->region().clear();
    for (const auto& t : s->geo().iter_cells())
        s->region().insert_or_assign(Cell{t.row, t.col}, domain::ZoneId(t.row < 152 ? 1 : 2));
    s->occ().sync_aux(*s);
    // A skeleton of every tenth row, as the passages leave one before objects are placed.
    for (const auto& t : s->geo().iter_cells())
        if (t.row % 10 == 0) s->occ().add_flag(Cell{t.row, t.col}, grid::tile_map::Occ::FREE_PATHS);
    return s;
}

bool skip_without_library(benchmark::State& state) {
    if (state.range(0) == 1 && grid::tile_map::detail::_core() == nullptr) {
        state.SkipWithError("brimsolt_core.so is not next to the benchmark");
        return true;
    }
    return false;
}

void BM_PlaceBlob(benchmark::State& state) {
    if (skip_without_library(state)) return;
    install_catalogue();
    auto e = std::make_shared<mapfile::template_lib::LibEntry>();
    e->type = "hut";
    e->subtype = "a";
    e->path = "objects/hut_a.bin";
    e->blob = std::string(12, '\0') + "hut record";
    e->fields = std::make_shared<const core::Json>(core::Json{{"type", "hut"}, {"subtype", "a"}, {"path", e->path}});
    std::int64_t placed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto s = xl_context(state.range(0) == 1);
        state.ResumeTiming();
        placed = 0;
        for (int r = 8; r < 300; r += 5)
            for (int c = 8; c < 300; c += 8)
                placed += placement::_place_blob(*s, e->blob, r, c,
                                                 {.fp = 1, .kind = "hut", .subtype = "a", .entry = e});
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
    state.counters["placed"] = static_cast<double>(placed);
}
BENCHMARK(BM_PlaceBlob)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The free-space test at every anchor of the diamond with a few objects on the map.
void BM_FreeEveryCell(benchmark::State& state) {
    if (skip_without_library(state)) return;
    auto s = xl_context(state.range(0) == 1);
    for (const auto& t : s->geo().iter_cells())
        if (t.index % 41 == 0) s->occ().add_flag(Cell{t.row, t.col}, grid::tile_map::Occ::PLACED);
    std::int64_t n = 0;
    for (auto _ : state) {
        n = 0;
        for (const auto& t : s->geo().iter_cells())
            n += placement::_free(*s, t.row, t.col, {.region = domain::ZoneId(1), .pad = 1, .visit = Cell{1, 0}});
    }
    state.counters["free"] = static_cast<double>(n);
}
BENCHMARK(BM_FreeEveryCell)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A treasure-like fill of zone 1: 3000 draws of a 2 x 2 body kept 3 cells apart, each drawn
// anchor placed and recorded as a centre. Arg 1 runs the native field over the native store.
void BM_FarthestFirstDraws(benchmark::State& state) {
    if (skip_without_library(state)) return;
    const bool native = state.range(0) == 1;
    std::int64_t drawn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto s = xl_context(native);
        const auto geom = placement::prepare_free_geom(*s, 0, 0, std::nullopt, std::vector<Cell>{{0, 1}, {1, 0}, {1, 1}});
        // The candidates a fill hands over: the zone's anchors whose body keeps the edge margin.
        std::vector<Cell> cells;
        for (const auto& [c, v] : s->region())
            if (v == domain::ZoneId(1) && c.r < 151 && geom.edge_ok->contains(c)) cells.push_back(c);
        const grid::cell_set::CellSet ngc;
        state.ResumeTiming();
        placement::spot_supply::FarthestFirstSpots supply(cells, {}, native);
        drawn = 0;
        for (int i = 0; i < 3000; ++i) {
            const auto c = supply.take_free(*s, ngc, geom, domain::ZoneId(1), true, 3);
            if (!c) break;
            s->occ().add_flag(*c, grid::tile_map::Occ::PLACED);
            supply.mark_placed(*c);
            ++drawn;
        }
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
    state.counters["drawn"] = static_cast<double>(drawn);
}
BENCHMARK(BM_FarthestFirstDraws)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
