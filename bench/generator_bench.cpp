// The generation context on the largest map: construction (zone geometry, factions, the
// cell facade), a pass of occupancy marks with the flag views read between them, and the
// land relief over an all-land map.
#include <benchmark/benchmark.h>

#include <memory>

#include "domain/template.hpp"
#include "driver/map_generator.hpp"
#include "generator/map_state.hpp"
#include "generator/relief.hpp"
#include "grid/map_geometry.hpp"
#include "mapfile/h4c_map.hpp"

using brimsolt::core::Cell;
using namespace brimsolt::generator;
using brimsolt::domain::rules::ZoneType;
using brimsolt::domain::template_::Template;

namespace {

Template xl_template() {
    Template t;
    t.map_size = 304;
    auto add = [&](int id, ZoneType type, const char* slot) {
        brimsolt::domain::zone::Zone z;
        z.id = id;
        z.type = type;
        z.slot = slot;
        t.zones[ZoneId(id)] = z;
    };
    add(0, ZoneType::TREASURE, "center");
    add(1, ZoneType::PLAYER, "north");
    add(2, ZoneType::PLAYER, "south");
    add(3, ZoneType::NEUTRAL, "east");
    add(4, ZoneType::NEUTRAL, "west");
    return t;
}

// The record library and the Pandora manager are not part of what is measured.
std::unique_ptr<MapState> bench_context(Template& t) {
    return brimsolt::driver::make_context(t, {.seed = 7, .library = NO_LIBRARY});
}

void BM_ContextConstruction(benchmark::State& state) {
    Template t = xl_template();
    for (auto _ : state) {
        const auto s = bench_context(t);
        benchmark::DoNotOptimize(s->zc.size());
    }
}
BENCHMARK(BM_ContextConstruction)->Unit(benchmark::kMillisecond);

// Every cell of the diamond on the skeleton, then a body, a visit and a road test on every
// seventh cell, reading the obstacle view after each hundred marks.
void BM_ContextMarks(benchmark::State& state) {
    Template t = xl_template();
    const auto context = bench_context(t);
    MapState& s = *context;
    brimsolt::grid::cell_set::CellSet all;
    for (const auto& ct : s.geo().iter_cells()) all.insert(Cell{ct.row, ct.col});
    for (auto _ : state) {
        s.set_free_paths(all);
        std::size_t n = 0, roads = 0;
        for (const auto& ct : s.geo().iter_cells()) {
            if (ct.index % 7) continue;
            const Cell c{ct.row, ct.col};
            s.occupy_body(c);
            s.reserve_visit(Cell{c.r, c.c + 1});
            roads += s.can_paint_road(Cell{c.r + 1, c.c});
            if (++n % 100 == 0) benchmark::DoNotOptimize(s.obstacle()->size());
        }
        for (const auto& ct : s.geo().iter_cells())
            if (ct.index % 7 == 0) s.free_body(Cell{ct.row, ct.col});
        benchmark::DoNotOptimize(roads);
    }
}
BENCHMARK(BM_ContextMarks)->Unit(benchmark::kMillisecond);

void BM_LandRelief(benchmark::State& state) {
    Template t = xl_template();
    const auto context = bench_context(t);
    MapState& s = *context;
    for (auto _ : state) {
        _flatten_water_elevation(s);
        _generate_land_relief(s);
        benchmark::DoNotOptimize(s.map->elevation.data());
    }
}
BENCHMARK(BM_LandRelief)->Unit(benchmark::kMillisecond);

}  // namespace
