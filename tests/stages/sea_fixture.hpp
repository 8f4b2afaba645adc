// A small partitioned map with passages and a walkable skeleton on which the sea adoption
// stage has run, for the tests of the seas.
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "core/console.hpp"
#include "domain/template.hpp"
#include "generator/context_fixture.hpp"
#include "grid/map_cells.hpp"
#include "layout/geometry_regions.hpp"
#include "layout/passages.hpp"
#include "layout/skeleton.hpp"
#include "placement/services_fixture.hpp"
#include "stages/water/water.hpp"

namespace brimsolt::stages::water::testing {

struct Sea {
    domain::template_::Template tmpl;
    std::unique_ptr<MapState> ctx;
    CellSet skeleton;  // before the stage
    core::Random rng_before;
    core::Random rng_after;

    Sea(bool water, std::string content, std::int64_t seed) : tmpl(generator::testing::cross(76, true)) {
        tmpl.has_water = water;
        tmpl.water_content = std::move(content);
        ctx = brimsolt::placement::testing::serviced(generator::testing::make_state(tmpl, {.seed = seed}));
        std::ostringstream quiet;
        core::ConsoleRedirect to(quiet);
        layout::geometry_regions::assign_regions(*ctx);
        layout::geometry_regions::_build_passages(*ctx, "thin");
        layout::geometry_regions::build_walkable(*ctx, ctx->FP_SPAN(), ctx->FP_DILATE());
        skeleton = ctx->free_paths()._as_set();
        rng_before = ctx->rng;
        WaterAdopterStage().run(*ctx);
        rng_after = ctx->rng;
    }
    const CellSet& water() const { return ctx->water_cells(); }
};

}  // namespace brimsolt::stages::water::testing
