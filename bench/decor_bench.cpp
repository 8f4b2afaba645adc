// The decor stage on an extra-large map: every diamond cell lies in one of four zones of
// different soils, and the object writer is stood in for by booking the cell as an occupied
// object, so the lattice walk, the cosmetic picks and the land-animal pass are what is timed.
#include <benchmark/benchmark.h>

#include <memory>

#include "domain/template.hpp"
#include "four_zones.hpp"
#include "generator/map_state.hpp"
#include "grid/map_geometry.hpp"
#include "mapfile/template_lib.hpp"
#include "stages/decor/decor.hpp"

namespace {

using brimsolt::generator::MapState;

class BookingDecor : public brimsolt::stages::decor::DecorStage {
protected:
    bool _place_blob(MapState& ctx, const std::string&, int r, int c,
                     const brimsolt::stages::decor::EntryPtr&) override {
        ctx.occupy_body({r, c});
        return true;
    }
};

void BM_DecorStageXL(benchmark::State& state) {
    static brimsolt::mapfile::template_lib::TemplateLib lib;
    for (auto _ : state) {
        state.PauseTiming();
        auto t = bench_zones::four_zones({1, 3, 6, 5});
        auto ctx = bench_zones::xl_context(t, lib);
        state.ResumeTiming();
        benchmark::DoNotOptimize(BookingDecor().scatter(*ctx));
        state.PauseTiming();
        ctx.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DecorStageXL)->Unit(benchmark::kMillisecond);

}  // namespace
