// An extra-large context for the stage benchmarks: four neutral zones of the given soils
// cover the diamond in quarters, with a record library and no special-object managers.
#pragma once

#include <array>
#include <memory>

#include "domain/template.hpp"
#include "driver/map_generator.hpp"
#include "generator/map_state.hpp"
#include "placement/context_services.hpp"
#include "grid/map_geometry.hpp"
#include "mapfile/template_lib.hpp"

namespace bench_zones {

using brimsolt::domain::RegionValue;
using brimsolt::domain::ZoneId;
using brimsolt::generator::MapState;

inline constexpr int XL_SIZE = 228;

inline brimsolt::domain::template_::Template four_zones(std::array<int, 4> soils, int loose_resources = 0) {
    brimsolt::domain::template_::Template t;
    t.map_size = XL_SIZE;
    const char* slots[] = {"north", "south", "east", "west"};
    for (int i = 0; i < 4; ++i) {
        brimsolt::domain::zone::Zone z;
        z.id = ZoneId(i + 1);
        z.type = brimsolt::domain::rules::ZoneType::NEUTRAL;
        z.slot = slots[i];
        z.terrain = soils[static_cast<std::size_t>(i)];
        z.loose_resources = loose_resources;
        t.zones[z.id] = z;
    }
    return t;
}

// The context of `t` with every diamond cell in the zone of its quarter.
inline std::unique_ptr<MapState> xl_context(brimsolt::domain::template_::Template& t,
                                            brimsolt::mapfile::template_lib::TemplateLib& lib) {
    auto ctx = brimsolt::driver::make_context(
        t, brimsolt::generator::MapStateOptions{.seed = 7, .library = {.shared = false, .given = &lib}});
    brimsolt::placement::install_cell_services(*ctx);
    auto& region = ctx->region();
    region = {};
    for (int r = 0; r < ctx->s; ++r)
        for (int c = 0; c < ctx->s; ++c)
            if (ctx->geo().in_diamond(r, c))
                region.insert_or_assign({r, c}, RegionValue(ZoneId(1 + (r < ctx->cr) * 2 + (c < ctx->cc))));
    return ctx;
}

}  // namespace bench_zones
