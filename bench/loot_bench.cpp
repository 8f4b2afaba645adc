// The loose resources stage and the deep-cell listing of the loot pockets on an extra-large
// map: four zones cover the diamond, a lattice of skeleton lines every sixth row and column
// runs through them, and every zone asks for 40 loose resources from the shipped library.
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>

#include "core/console.hpp"
#include "domain/template.hpp"
#include "four_zones.hpp"
#include "generator/map_state.hpp"
#include "grid/map_geometry.hpp"
#include "mapfile/template_lib.hpp"
#include "stages/treasure/loose_resources.hpp"
#include "stages/treasure/loot.hpp"

namespace {

using brimsolt::domain::ZoneId;
using brimsolt::generator::MapState;

// The four zones with a lattice of skeleton lines every sixth row and column.
std::unique_ptr<MapState> lattice_context(brimsolt::domain::template_::Template& t,
                                          brimsolt::mapfile::template_lib::TemplateLib& lib) {
    auto ctx = bench_zones::xl_context(t, lib);
    for (const auto& [cell, region] : ctx->region())
        if (cell.r % 6 == 0 || cell.c % 6 == 0) ctx->add_free_path(cell);
    return ctx;
}

void BM_LooseResourcesXL(benchmark::State& state) {
    static brimsolt::mapfile::template_lib::TemplateLib lib;
    std::ostringstream sink;
    brimsolt::core::ConsoleRedirect quiet(sink);
    for (auto _ : state) {
        state.PauseTiming();
        auto t = bench_zones::four_zones({1, 1, 1, 1}, 40);
        auto ctx = lattice_context(t, lib);
        state.ResumeTiming();
        brimsolt::stages::treasure::loose_resources::LooseResourcesStage().run(*ctx);
        state.PauseTiming();
        ctx.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LooseResourcesXL)->Unit(benchmark::kMillisecond);

void BM_ZoneDeepCellsXL(benchmark::State& state) {
    static brimsolt::mapfile::template_lib::TemplateLib lib;
    auto t = bench_zones::four_zones({1, 1, 1, 1}, 40);
    auto ctx = lattice_context(t, lib);
    for (auto _ : state)
        for (int z = 1; z <= 4; ++z) benchmark::DoNotOptimize(brimsolt::stages::treasure::loot::zone_deep_cells(*ctx, ZoneId(z)));
}
BENCHMARK(BM_ZoneDeepCellsXL)->Unit(benchmark::kMillisecond);

}  // namespace
