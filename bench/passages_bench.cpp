// The walkable skeleton on an extra-large map: the skeleton and walkable area of every zone
// (regions and passages built once), and visit grafting of a few hundred cells.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "cross_world.hpp"
#include "domain/template.hpp"
#include "driver/map_generator.hpp"
#include "generator/map_state.hpp"
#include "placement/context_services.hpp"
#include "grid/map_cells.hpp"
#include "layout/geometry_regions.hpp"
#include "layout/passages.hpp"
#include "layout/skeleton.hpp"

using brimsolt::core::Cell;
using namespace brimsolt;
using namespace brimsolt::layout::geometry_regions;

namespace {

// A centre and four outer zones on the 304 map, in the voronoi mode, joined to the centre
// and in a ring.
struct World {
    domain::template_::Template tmpl;
    std::unique_ptr<generator::MapState> ctx;

    World() : tmpl(bench::xl_cross()) {
        ctx = driver::make_context(tmpl, generator::MapStateOptions{.seed = 7, .library = generator::NO_LIBRARY});
        placement::install_cell_services(*ctx);
        assign_regions(*ctx);
        _build_passages(*ctx);
    }
};

World& world() {
    static World w;
    return w;
}

void BM_BuildWalkableXL(benchmark::State& state) {
    auto& ctx = *world().ctx;
    for (auto _ : state) {
        build_walkable(ctx, ctx.FP_SPAN(), ctx.FP_DILATE());
        benchmark::DoNotOptimize(ctx.free_paths().size());
    }
}
BENCHMARK(BM_BuildWalkableXL)->Unit(benchmark::kMillisecond);

void BM_GraftVisitXL(benchmark::State& state) {
    auto& ctx = *world().ctx;
    build_walkable(ctx, 11, 0);  // a thin skeleton, so that most cells need a way
    const CellSet skeleton = ctx.free_paths()._as_set();
    std::vector<Cell> visits;
    for (const auto& [cell, value] : ctx.region()) {
        if (value.is_zone() && (cell.r * 7 + cell.c * 13) % 131 == 0 && !skeleton.contains(cell))
            visits.push_back(cell);
    }
    for (auto _ : state) {
        state.PauseTiming();
        ctx.set_free_paths(skeleton);
        state.ResumeTiming();
        for (const Cell& v : visits) benchmark::DoNotOptimize(graft_visit(ctx, v));
    }
    state.counters["visits"] = static_cast<double>(visits.size());
}
BENCHMARK(BM_GraftVisitXL)->Unit(benchmark::kMillisecond);

}  // namespace
