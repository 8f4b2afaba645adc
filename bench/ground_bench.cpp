// The ground of an extra-large context: the soil painting of every region cell, and the land
// relief over the painted map. Four zones of different soils share the diamond in quarters
// around a round lake, so that beaches, zone planes and shore caps all take part.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>

#include "four_zones.hpp"
#include "generator/relief.hpp"
#include "mapfile/h4c_map.hpp"
#include "stages/terrain/terrain.hpp"

namespace {

using bench_zones::ZoneId;
using brimsolt::generator::MapState;

std::unique_ptr<MapState> ground_context(brimsolt::domain::template_::Template& t,
                                         brimsolt::mapfile::template_lib::TemplateLib& lib) {
    auto ctx = bench_zones::xl_context(t, lib);
    const int q = ctx->s / 4;
    ctx->zc.insert_or_assign(ZoneId(1), brimsolt::core::Cell{q, q});
    ctx->zc.insert_or_assign(ZoneId(2), brimsolt::core::Cell{q, 3 * q});
    ctx->zc.insert_or_assign(ZoneId(3), brimsolt::core::Cell{3 * q, q});
    ctx->zc.insert_or_assign(ZoneId(4), brimsolt::core::Cell{3 * q, 3 * q});
    ctx->R_outer = q;
    ctx->R_center = q;
    for (int r = ctx->cr - 20; r <= ctx->cr + 20; ++r)
        for (int c = ctx->cc - 20; c <= ctx->cc + 20; ++c)
            if ((r - ctx->cr) * (r - ctx->cr) + (c - ctx->cc) * (c - ctx->cc) <= 400) ctx->water_cells().insert({r, c});
    return ctx;
}

// Times `step` on a fresh context of the given soils each iteration, painted first when
// `painted`.
template <class Step>
void on_fresh_contexts(benchmark::State& state, std::array<int, 4> soils, bool painted, Step&& step) {
    static brimsolt::mapfile::template_lib::TemplateLib lib;
    for (auto _ : state) {
        state.PauseTiming();
        auto t = bench_zones::four_zones(soils);
        auto ctx = ground_context(t, lib);
        if (painted) brimsolt::stages::terrain::TerrainStage().run(*ctx);
        state.ResumeTiming();
        step(*ctx);
        state.PauseTiming();
        ctx.reset();
        state.ResumeTiming();
    }
}

void BM_PaintSoilXL(benchmark::State& state) {
    on_fresh_contexts(state, {1, 3, 6, 5}, false, [](MapState& ctx) {
        brimsolt::stages::terrain::TerrainStage().run(ctx);
        benchmark::DoNotOptimize(ctx.map->tiles.data());
    });
}
BENCHMARK(BM_PaintSoilXL)->Unit(benchmark::kMillisecond);

void BM_LandReliefXL(benchmark::State& state) {
    on_fresh_contexts(state, {1, 3, 7, 5}, true, [](MapState& ctx) {
        brimsolt::generator::_generate_land_relief(ctx);
        benchmark::DoNotOptimize(ctx.map->elevation.data());
    });
}
BENCHMARK(BM_LandReliefXL)->Unit(benchmark::kMillisecond);

}  // namespace
