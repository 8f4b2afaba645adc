// The road network and road painting on an extra-large map: "Reserving roads" on a map cut
// into passages with a town at every zone centre, and "Painting roads" on the network it left.
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>

#include "core/console.hpp"
#include "domain/template.hpp"
#include "driver/map_generator.hpp"
#include "generator/map_state.hpp"
#include "placement/context_services.hpp"
#include "grid/map_cells.hpp"
#include "layout/geometry_regions.hpp"
#include "layout/passages.hpp"
#include "layout/skeleton.hpp"
#include "mapfile/h4c_map.hpp"
#include "stages/roads/gates.hpp"
#include "stages/roads/paint_roads.hpp"
#include "stages/roads/road_network.hpp"

using brimsolt::core::Cell;
using namespace brimsolt;

namespace {

// A centre and four outer zones on the 304 map, joined to the centre and in a ring, each
// with a town of 6 x 6 cells at its centre (its door on the bottom row).
struct RoadWorld {
    // Declared before `ctx`, so the template is destroyed after the context that was made from it.
    domain::template_::Template tmpl;
    std::unique_ptr<generator::MapState> ctx;

    // Builds the world in dependency order: regions first, then passages between them, then the
    // walkable skeleton. The towns go in only after that, and the road corridors are reserved
    // last, once the town flags, doors and visit cells are all entered.
    RoadWorld() {
        tmpl.map_size = 304;
        const char* slots[] = {"center", "north", "south", "east", "west"};
        for (int i = 0; i < 5; ++i) {
            domain::zone::Zone z;
            z.id = i;
            z.type = i == 0 ? domain::rules::ZoneType::TREASURE : domain::rules::ZoneType::NEUTRAL;
            z.slot = slots[i];
            z.base_size = i == 0 ? 40 : 30;
            tmpl.zones[domain::ZoneId(i)] = z;
        }
        // Each turn adds a spoke from the centre and one link of the ring, eight connections in
        // all. `i % 4 + 1` names the next outer zone and closes the ring: 1 joins 2, and 4 joins
        // 1. The same `c` is changed and pushed again, which works because `push_back` stores a
        // copy.
        for (int i = 1; i <= 4; ++i) {
            domain::connection::Connection c;
            c.zone_a = 0;
            c.zone_b = i;
            tmpl.connections.push_back(c);
            c.zone_a = i;
            c.zone_b = i % 4 + 1;
            tmpl.connections.push_back(c);
        }
        ctx = driver::make_context(tmpl, generator::MapStateOptions{.seed = 7, .library = generator::NO_LIBRARY});
        placement::install_cell_services(*ctx);
        layout::geometry_regions::assign_regions(*ctx);
        layout::geometry_regions::_build_passages(*ctx);
        layout::geometry_regions::build_walkable(*ctx, ctx->FP_SPAN(), ctx->FP_DILATE());
        for (const auto& z : ctx->all_zones) {
            // With a centre at (152, 152) the anchor is (149, 149) and the door (154, 151), so the
            // footprint covers rows and columns 149 to 154.
            const Cell anchor = ctx->zc.at(z) - Cell{3, 3}, door = anchor + Cell{5, 2};
            // Flags 35 of the 36 cells; the door is skipped so that it stays free of the solid
            // body.
            for (int dr = 0; dr < 6; ++dr)
                for (int dc = 0; dc < 6; ++dc)
                    if (anchor + Cell{dr, dc} != door)
                        ctx->occ().add_flag(anchor + Cell{dr, dc}, grid::tile_map::Occ::PLACED | grid::tile_map::Occ::SOLID);
            ctx->town_pos[z].push_back(anchor);
            ctx->cell_type().insert_or_assign(anchor, "town");
            ctx->anchor_visit().insert_or_assign(anchor, door);
            ctx->reserve_visit(door);
        }
        ctx->occ().sync_aux(*ctx);
        stages::roads::reserve_road_corridors(*ctx);
        ctx->occ().sync_gate_clear(*ctx);
    }
};

void BM_ReserveRoadsXL(benchmark::State& state) {
    std::ostringstream quiet;
    core::ConsoleRedirect to(quiet);
    for (auto _ : state) {
        state.PauseTiming();
        RoadWorld w;
        state.ResumeTiming();
        stages::roads::reserve_critical_roads(*w.ctx);
        benchmark::DoNotOptimize(w.ctx->road()->size());
        state.PauseTiming();
        // Frees the context while the clock is stopped; left to the end of the loop body, its
        // destruction would be timed.
        w.ctx.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReserveRoadsXL)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PaintRoadsXL(benchmark::State& state) {
    std::ostringstream quiet;
    core::ConsoleRedirect to(quiet);
    RoadWorld w;
    stages::roads::reserve_critical_roads(*w.ctx);
    // A copy, not a reference, so that each round can start from the same network whatever
    // painting does to the one in the context.
    const auto network = *w.ctx->road();
    for (auto _ : state) {
        state.PauseTiming();
        w.ctx->set_road(network);
        state.ResumeTiming();
        stages::roads::paint_roads(*w.ctx);
        benchmark::DoNotOptimize(w.ctx->map->tiles.size());
    }
}
BENCHMARK(BM_PaintRoadsXL)->Unit(benchmark::kMillisecond);

}  // namespace
