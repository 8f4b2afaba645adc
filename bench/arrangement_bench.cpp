// The region partition of region mode "arrangement" with many zones, native then portable in
// one run: the context (the zones' arrangement), the partition and the link realisation, which
// ends with the failure that names the links still without a border (each zone is linked to
// the next two, more links than the map can seat side by side). Zones on an extra-large map
// (64 on 304) and on a small one (16 on 76).
//
// Run on one core for comparable figures, e.g.
//   taskset -c 3 bin/brimsolt_bench --benchmark_filter=Arrangement
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>

#include "core/console.hpp"
#include "core/errors.hpp"
#include "domain/template.hpp"
#include "driver/map_generator.hpp"
#include "generator/map_state.hpp"
#include "grid/tile_map.hpp"
#include "layout/geometry_regions.hpp"
#include "layout/passages.hpp"

namespace arrangement_bench {
namespace {

using namespace brimsolt;

// `zones` zones on a map of `size`, the first two the players', each linked to the next two.
domain::template_::Template arranged(int zones, int size) {
    domain::template_::Template t;
    t.map_size = size;
    t.region_mode = "arrangement";
    t.players = {0, 1};
    t.teams = {{0}, {1}};
    for (int i = 1; i <= zones; ++i) {
        domain::zone::Zone z;
        z.id = i;
        z.type = i <= 2 ? domain::rules::ZoneType::PLAYER : domain::rules::ZoneType::NEUTRAL;
        if (i <= 2) z.owner = i - 1;
        z.base_size = 20;
        t.zones[domain::ZoneId(i)] = z;
    }
    for (int i = 1; i <= zones; ++i)
        for (int step = 1; step <= 2 && i + step <= zones; ++step) {
            domain::connection::Connection c;
            c.zone_a = i;
            c.zone_b = i + step;
            c.side_a = step == 1 ? "east" : "south";
            c.side_b = step == 1 ? "west" : "north";
            c.pos_a = c.pos_b = 1.0;
            t.connections.push_back(c);
        }
    return t;
}

void BM_Arrangement(benchmark::State& state, int zones, int size, bool native) {
    if (native && !grid::tile_map::detail::_core()) {
        state.SkipWithError("the native library is not loaded");
        return;
    }
    grid::tile_map::detail::override_native(native);
    domain::template_::Template t = arranged(zones, size);
    std::ostringstream sink;
    core::ConsoleRedirect quiet(sink);
    std::string failure;
    for (auto _ : state) {
        auto ctx = driver::make_context(t, generator::MapStateOptions{.seed = 1, .library = generator::NO_LIBRARY});
        layout::geometry_regions::assign_regions(*ctx);
        try {
            layout::geometry_regions::resolve_unrealizable_links(*ctx);
        } catch (const core::ValueError& e) {
            failure = e.what();
        }
        benchmark::DoNotOptimize(ctx->zc.size());
        sink.str("");
    }
    grid::tile_map::detail::override_native(std::nullopt);
    if (failure.empty()) state.SkipWithError("the links found their borders: the case no longer ends in its failure");
}

const bool registered = [] {
    for (const auto& [zones, size] : {std::pair{64, 304}, std::pair{16, 76}})
        for (bool native : {true, false}) {
            const std::string label = "BM_Arrangement/" + std::to_string(zones) + "_zones_on_" + std::to_string(size) +
                                      "/" + (native ? "native" : "portable");
            benchmark::RegisterBenchmark(label.c_str(), BM_Arrangement, zones, size, native)
                ->Unit(benchmark::kSecond)
                ->Iterations(1)
                ->Repetitions(2);
        }
    return true;
}();

}  // namespace
}  // namespace arrangement_bench
