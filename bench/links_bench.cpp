// The guard and zone-link stages on the largest map: the entrance stage's sealed-zone test
// (one passable scan and one strict flood), a portal spot search (a free-space test over a
// whole zone) and the guard stage seating a guard beside each of a few thousand targets.
#include <benchmark/benchmark.h>

#include <memory>

#include "domain/template.hpp"
#include "driver/map_generator.hpp"
#include "generator/map_state.hpp"
#include "placement/context_services.hpp"
#include "stages/guards/guards.hpp"
#include "stages/links/entrances.hpp"
#include "stages/links/portals.hpp"

using namespace brimsolt;
using brimsolt::core::Cell;
using generator::MapState;

namespace {

// Zone 1 above the middle row, zone 2 below it, on the portable store.
struct Xl {
    domain::template_::Template tmpl;
    std::unique_ptr<MapState> ctx;

    Xl() {
        tmpl.map_size = 304;
        for (int i = 1; i <= 2; ++i) {
            tmpl.zones[domain::ZoneId(i)].id = domain::ZoneId(i);
            tmpl.zones[domain::ZoneId(i)].type = domain::rules::ZoneType::TREASURE;
        }
        ctx = driver::make_context(tmpl, generator::MapStateOptions{.seed = 7, .library = generator::NO_LIBRARY});
        placement::install_cell_services(*ctx);
        ctx->cells->occ = std::make_unique<grid::tile_map::detail::PyTileMap_>(ctx->geo());
        ctx->cells->free_paths = grid::map_cells::detail::Skeleton_(*ctx->cells->occ);
        ctx->region().clear();
        for (const auto& t : ctx->geo().iter_cells())
            ctx->region().insert_or_assign(Cell{t.row, t.col}, domain::ZoneId(t.row < 152 ? 1 : 2));
    }
};

// Records a guard without writing an object.
struct SeatOnly : stages::guards::GuardStage {
    bool place(MapState& ctx, const std::string&, Cell cell, const placement::PlaceOptions&) override {
        ctx.seat_guard(cell);
        return true;
    }
};

void BM_EntranceSealedZones(benchmark::State& state) {
    Xl xl;
    stages::links::EntranceStage stage;
    for (auto _ : state) benchmark::DoNotOptimize(stage._sealed_zones(*xl.ctx, {{100, 150}}));
}
BENCHMARK(BM_EntranceSealedZones)->Unit(benchmark::kMillisecond);

void BM_PortalSpot(benchmark::State& state) {
    Xl xl;
    stages::links::PortalStage stage;
    for (auto _ : state) {
        std::vector<Cell> used;
        benchmark::DoNotOptimize(stage._free_spot(*xl.ctx, domain::ZoneId(1), used));
    }
}
BENCHMARK(BM_PortalSpot)->Unit(benchmark::kMillisecond);

void BM_GuardSeating(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Xl xl;
        for (int r = 20; r < 290; r += 6)
            for (int c = 20; c < 300; c += 6)
                if (xl.ctx->geo().in_diamond(r, c) && r != 152)
                    xl.ctx->guard_targets.push_back({{r, c}, Cell{r + 1, c}, 100, domain::ZoneId(r < 152 ? 1 : 2)});
        state.ResumeTiming();
        SeatOnly().run(*xl.ctx);
        state.counters["targets"] = static_cast<double>(xl.ctx->guard_targets.size());
    }
}
BENCHMARK(BM_GuardSeating)->Unit(benchmark::kMillisecond);

}  // namespace
