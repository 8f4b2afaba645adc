// The decor stage on an extra-large map: every diamond cell lies in one of four zones of
// different soils, and the object writer is stood in for by booking the cell as an occupied
// object, so the lattice walk, the cosmetic picks and the land-animal pass are what is timed.
#include <benchmark/benchmark.h>

#include <memory>

#include "domain/template.hpp"
#include "generator/map_state.hpp"
#include "grid/map_geometry.hpp"
#include "mapfile/template_lib.hpp"
#include "stages/decor.hpp"

namespace {

using brimsolt::core::Cell;
using brimsolt::domain::RegionValue;
using brimsolt::domain::ZoneId;
using brimsolt::generator::MapState;

constexpr int XL_SIZE = 228;

class BookingDecor : public brimsolt::stages::decor::DecorStage {
protected:
    bool _place_blob(MapState& ctx, const std::string&, int r, int c,
                     const brimsolt::stages::decor::EntryPtr&) override {
        ctx.occupy_body({r, c});
        return true;
    }
};

brimsolt::domain::template_::Template four_zones() {
    brimsolt::domain::template_::Template t;
    t.map_size = XL_SIZE;
    const char* slots[] = {"north", "south", "east", "west"};
    const int soils[] = {1, 3, 6, 5};
    for (int i = 0; i < 4; ++i) {
        brimsolt::domain::zone::Zone z;
        z.id = ZoneId(i + 1);
        z.type = brimsolt::domain::rules::ZoneType::NEUTRAL;
        z.slot = slots[i];
        z.terrain = soils[i];
        t.zones[z.id] = z;
    }
    return t;
}

std::unique_ptr<MapState> xl_context(brimsolt::domain::template_::Template& t,
                                     brimsolt::mapfile::template_lib::TemplateLib& lib) {
    brimsolt::generator::ConstructionHooks h;
    h.prepare_lib = [](MapState&) {};
    h.prepare_lib_quests = [](MapState&) {};
    h.make_pandora = [](MapState&) {};
    brimsolt::generator::MapStateOptions options;
    options.seed = 7;
    auto ctx = std::make_unique<MapState>(t, options, h);
    ctx->lib = &lib;
    auto& region = ctx->region();
    region = {};
    for (int r = 0; r < ctx->s; ++r)
        for (int c = 0; c < ctx->s; ++c)
            if (ctx->geo().in_diamond(r, c))
                region.insert_or_assign({r, c}, RegionValue(ZoneId(1 + (r < ctx->cr) * 2 + (c < ctx->cc))));
    return ctx;
}

void BM_DecorStageXL(benchmark::State& state) {
    static brimsolt::mapfile::template_lib::TemplateLib lib;
    for (auto _ : state) {
        state.PauseTiming();
        auto t = four_zones();
        auto ctx = xl_context(t, lib);
        state.ResumeTiming();
        benchmark::DoNotOptimize(BookingDecor().scatter(*ctx));
        state.PauseTiming();
        ctx.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DecorStageXL)->Unit(benchmark::kMillisecond);

}  // namespace
