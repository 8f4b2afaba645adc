// The seas on an extra-large map: the sea adoption stage (regions, passages and the walkable
// skeleton built once, the skeleton put back before each run), and the sea content and
// shipyard stages on the adopted sea, with the object writer stood in for by booking the
// cell as an occupied object, so their own walks and searches are what is timed.
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>

#include "core/console.hpp"
#include "cross_world.hpp"
#include "domain/template.hpp"
#include "driver/map_generator.hpp"
#include "generator/map_state.hpp"
#include "placement/context_services.hpp"
#include "grid/map_cells.hpp"
#include "layout/geometry_regions.hpp"
#include "layout/passages.hpp"
#include "layout/skeleton.hpp"
#include "mapfile/template_lib.hpp"
#include "stages/water/shipyard.hpp"
#include "stages/water/water_content.hpp"

using brimsolt::core::Cell;
using namespace brimsolt;
using namespace brimsolt::stages::water;

namespace {

// The extra-large cross with water; the skeleton before the sea and the adopted sea are
// kept.
struct World {
    domain::template_::Template tmpl;
    std::unique_ptr<generator::MapState> ctx;
    CellSet skeleton;
    core::Random rng;
    generator::RegionMap region;
    CellSet water;
    CellSet deep;

    World() : tmpl(bench::xl_cross()) {
        tmpl.has_water = true;
        ctx = driver::make_context(tmpl, generator::MapStateOptions{.seed = 7, .library = generator::NO_LIBRARY});
        placement::install_cell_services(*ctx);
        std::ostringstream quiet;
        core::ConsoleRedirect to(quiet);
        layout::geometry_regions::assign_regions(*ctx);
        layout::geometry_regions::_build_passages(*ctx);
        layout::geometry_regions::build_walkable(*ctx, ctx->FP_SPAN(), ctx->FP_DILATE());
        skeleton = ctx->free_paths()._as_set();
        rng = ctx->rng;
        WaterAdopterStage().run(*ctx);
        region = ctx->region();
        water = ctx->water_cells();
        deep = ctx->water_deep;
    }

    // A fresh context over the adopted sea, with a town in every outer zone.
    std::unique_ptr<generator::MapState> adopted(mapfile::template_lib::TemplateLib& lib) {
        auto fresh = driver::make_context(tmpl, generator::MapStateOptions{.seed = 7, .library = generator::NO_LIBRARY});
        placement::install_cell_services(*fresh);
        fresh->lib = &lib;
        fresh->region() = region;
        fresh->water_cells() = water;
        fresh->water_deep = deep;
        fresh->gate_list = ctx->gate_list;
        for (const auto& [z, centre] : ctx->zc) {
            fresh->zc.insert_or_assign(z, centre);
            if (!(z == domain::ZoneId(0)) && !water.contains(centre))
                fresh->town_pos.insert_or_assign(z, std::vector<Cell>{centre});
        }
        return fresh;
    }
};

World& world() {
    static World w;
    return w;
}

mapfile::template_lib::TemplateLib& library() {
    static mapfile::template_lib::TemplateLib lib;
    return lib;
}

class BookingContent : public WaterContentStage {
protected:
    bool _place(generator::MapState& ctx, const std::string&, int r, int c, const placement::PlaceOptions&) override {
        ctx.occupy_body({r, c});
        return true;
    }
    bool _place_blob(generator::MapState& ctx, const Bytes&, int r, int c,
                     const placement::PlaceBlobOptions&) override {
        ctx.occupy_body({r, c});
        return true;
    }
    std::pair<std::vector<placement::creature_data::GuardStack>, int> _guard_stacks(generator::MapState&, double,
                                                                                   const ZoneId&) override {
        return {{{"pikeman", 10}}, 2};
    }
};

class BookingYard : public ShipyardStage {
protected:
    bool _place_blob(generator::MapState& ctx, const ShipyardEntry&, Cell spot) override {
        ctx.occupy_body(spot);
        return true;
    }
    void _register_guard(generator::MapState&, Cell, double, const ZoneId&) override {}
};

void BM_SeaAdoptionXL(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        state.PauseTiming();
        w.ctx->set_free_paths(w.skeleton);
        w.ctx->water_cells() = {};
        w.ctx->rng = w.rng;
        state.ResumeTiming();
        WaterAdopterStage().run(*w.ctx);
    }
}
BENCHMARK(BM_SeaAdoptionXL)->Unit(benchmark::kMillisecond);

template <class Stage>
void run_on_adopted(benchmark::State& state) {
    World& w = world();
    std::ostringstream quiet;
    core::ConsoleRedirect to(quiet);
    for (auto _ : state) {
        state.PauseTiming();
        auto ctx = w.adopted(library());
        state.ResumeTiming();
        Stage().run(*ctx);
        state.PauseTiming();
        ctx.reset();
        state.ResumeTiming();
    }
}

void BM_SeaContentXL(benchmark::State& state) { run_on_adopted<BookingContent>(state); }
BENCHMARK(BM_SeaContentXL)->Unit(benchmark::kMillisecond);

void BM_ShipyardsXL(benchmark::State& state) { run_on_adopted<BookingYard>(state); }
BENCHMARK(BM_ShipyardsXL)->Unit(benchmark::kMillisecond);

}  // namespace
