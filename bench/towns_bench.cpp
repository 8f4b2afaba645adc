// The town stage on the largest map: eight player zones round a centre, each with two owned
// towns and a neutral one, on a context with its regions, passages and skeleton built and
// the shipped record library. Each run takes a fresh context (built outside the timing).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include "domain/template.hpp"
#include "driver/map_generator.hpp"
#include "domain/zone.hpp"
#include "generator/map_state.hpp"
#include "placement/context_services.hpp"
#include "layout/geometry_regions.hpp"
#include "layout/passages.hpp"
#include "layout/skeleton.hpp"
#include "mapfile/template_lib.hpp"
#include "stages/towns/towns.hpp"

using namespace brimsolt;

namespace {

// Built on the first call and then shared, so its address, handed to every context, stays valid
// for all rounds.
mapfile::template_lib::TemplateLib& library() {
    static mapfile::template_lib::TemplateLib lib;
    return lib;
}

domain::template_::Template& eight_players() {
    static domain::template_::Template t = [] {
        domain::template_::Template t;
        t.map_size = 304;
        // The layout is keyed by slot name, so the key here has to match the `slot` of the zone
        // below, as `p1` to `p8` do in the loop.
        t.layout.insert_or_assign("center", std::pair(0.0, 0.0));
        domain::zone::Zone centre;
        centre.id = 0;
        centre.type = domain::rules::ZoneType::TREASURE;
        centre.slot = "center";
        centre.base_size = 40;
        centre.neutral_towns = 1;
        t.zones[centre.id] = centre;
        for (int i = 1; i <= 8; ++i) {
            const std::string slot = "p" + std::to_string(i);
            // Spaces the players 45 degrees apart on a unit circle round the centre: zone 1 gets
            // (-1, 0), zone 3 (0, 1), zone 5 (1, 0) and zone 7 (0, -1), apart from rounding.
            const double a = (i - 1) * std::numbers::pi / 4.0;
            t.layout.insert_or_assign(slot, std::pair(-std::cos(a), std::sin(a)));
            domain::zone::Zone z;
            z.id = i;
            z.type = domain::rules::ZoneType::PLAYER;
            z.slot = slot;
            z.base_size = 30;
            // Owners count from zero while player zones count from one, because zone 0 is the
            // centre: zone 1 has owner 0 and zone 8 has owner 7.
            z.owner = i - 1;
            z.owned_towns = 2;
            z.neutral_towns = 1;
            t.zones[z.id] = z;
            domain::connection::Connection c;
            // Joins each player zone to the centre only, so neighbouring players have no direct
            // connection.
            c.zone_a = 0;
            c.zone_b = i;
            t.connections.push_back(c);
        }
        return t;
    }();
    return t;
}

// Uses the same template, seed and library each time, so the rounds start from equal inputs. The
// skeleton is built after the regions and passages.
std::unique_ptr<generator::MapState> fresh_context() {
    auto ctx = driver::make_context(
        eight_players(), generator::MapStateOptions{.seed = 7, .library = {.shared = false, .given = &library()}});
    placement::install_cell_services(*ctx);
    layout::geometry_regions::assign_regions(*ctx);
    layout::geometry_regions::_build_passages(*ctx, "thin");
    layout::geometry_regions::build_walkable(*ctx, ctx->FP_SPAN(), ctx->FP_DILATE());
    ctx->occ().sync_aux(*ctx);
    return ctx;
}

void BM_TownsStageXL(benchmark::State& state) {
    std::int64_t towns = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto ctx = fresh_context();
        state.ResumeTiming();
        stages::towns::TownsStage().run(*ctx);
        state.PauseTiming();
        // Starts again from zero each round, so the counter shows the last run and not a sum. The
        // template asks for 1 + 8 x 3 = 25 towns, a figure to compare it with.
        towns = 0;
        for (const auto& [zone, anchors] : ctx->town_pos) towns += static_cast<std::int64_t>(anchors.size());
        ctx.reset();
        state.ResumeTiming();
    }
    state.counters["towns"] = static_cast<double>(towns);
}
// The count is fixed because every round also builds a whole context off the clock, which a count
// chosen from the timed part alone would not allow for.
BENCHMARK(BM_TownsStageXL)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
