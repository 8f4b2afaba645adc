// The road router on an extra-large map: a few hundred road legs inside their zones, routed by
// the native router and by the portable search on the same layers, and the hook of a road onto
// an existing network on the portable and on the native store.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "../tests/stages/roads/road_world.hpp"
#include "grid/map_geometry.hpp"
#include "stages/roads/network.hpp"
#include "stages/roads/route.hpp"

namespace {

using namespace road_world;
using namespace brimsolt::stages::roads::detail;
using brimsolt::grid::tile_map::detail::NativeTileMap_;

constexpr int XL = 304;
constexpr int LEGS = 200;

struct Leg {
    RouteCall call;
    std::vector<int> zones;
};

// The world, its native grid and the legs: pairs of zone cells 10 to 40 cells apart in one
// zone, with block on and random phases.
struct Scene {
    World world;
    std::unique_ptr<NativeTileMap_> native;
    std::vector<Leg> legs;

    Scene() : world(make_world()) {
        if (brimsolt::grid::tile_map::detail::_core()) {
            native = std::make_unique<NativeTileMap_>(brimsolt::grid::map_geometry::MapGeometry(XL));
            load_native(*native, world, RoadTuning());
        }
        std::mt19937 rng(2026);
        const int dim = world.dim;
        while (static_cast<int>(legs.size()) < LEGS) {
            const Cell a{static_cast<int>(rng() % dim), static_cast<int>(rng() % dim)};
            const Cell b{a.r + static_cast<int>(rng() % 61) - 30, a.c + static_cast<int>(rng() % 61) - 30};
            if (!world.in(b) || !world.diamond[world.at(a)] || !world.diamond[world.at(b)]) continue;
            const int zone = world.region[world.at(a)];
            if (zone < 1 || world.region[world.at(b)] != zone) continue;
            if (std::max(std::abs(a.r - b.r), std::abs(a.c - b.c)) < 10) continue;
            Leg leg;
            leg.call.p0 = a;
            leg.call.p1 = b;
            leg.call.phase = {std::uniform_real_distribution<double>(0, 6.2832)(rng),
                              std::uniform_real_distribution<double>(0, 6.2832)(rng)};
            leg.zones = {zone};
            legs.push_back(leg);
        }
    }

    static World make_world() {
        std::mt19937 rng(304);
        return random_world(rng, 0, XL);
    }
};

const Scene& scene() {
    static const Scene s;
    return s;
}

void BM_RoadLegsNative(benchmark::State& state) {
    const Scene& s = scene();
    if (!s.native) {
        state.SkipWithError("native library missing");
        return;
    }
    std::size_t cells = 0;
    for (auto _ : state) {
        cells = 0;
        for (const Leg& leg : s.legs) {
            const auto path = _route_native(*s.native, leg.zones, leg.call);
            cells += path ? path->size() : 0;
        }
    }
    state.counters["legs"] = LEGS;
    state.counters["cells"] = static_cast<double>(cells);
}
BENCHMARK(BM_RoadLegsNative)->Unit(benchmark::kMillisecond);

void BM_RoadLegsPortable(benchmark::State& state) {
    const Scene& s = scene();
    std::size_t cells = 0;
    for (auto _ : state) {
        cells = 0;
        for (const Leg& leg : s.legs) {
            const auto path = _route_portable(View(s.world, leg.zones), leg.call);
            cells += path ? path->size() : 0;
        }
    }
    state.counters["legs"] = LEGS;
    state.counters["cells"] = static_cast<double>(cells);
}
BENCHMARK(BM_RoadLegsPortable)->Unit(benchmark::kMillisecond);

// Twenty hooks onto a network of road lines in each zone, each from a zone cell 15 to 40
// cells from the nearest road, on a store with the map's square as the generation has it:
// portable, or native (its searches native too); the context is rebuilt outside the timing
// for every round.
void BM_RoadToNetwork(benchmark::State& state, bool native) {
    if (native && !brimsolt::grid::tile_map::detail::_core()) {
        state.SkipWithError("native library missing");
        return;
    }
    const Scene& s = scene();
    World w = s.world;
    std::vector<std::pair<Cell, int>> starts;
    std::mt19937 rng(7);
    while (starts.size() < 20) {
        const Cell a{static_cast<int>(rng() % w.dim), static_cast<int>(rng() % w.dim)};
        if (!w.diamond[w.at(a)] || w.region[w.at(a)] < 1 || w.flags[w.at(a)]) continue;
        starts.push_back({a, w.region[w.at(a)]});
    }
    const brimsolt::grid::map_geometry::MapGeometry geo(XL);
    int hooked = 0;
    for (auto _ : state) {
        state.PauseTiming();
        brimsolt::grid::tile_map::TileMapPtr store;
        if (native)
            store = std::make_unique<NativeTileMap_>(geo);
        else
            store = std::make_unique<brimsolt::grid::tile_map::detail::PyTileMap_>(geo);
        FakeRoads ctx(w, 11, std::move(store));
        state.ResumeTiming();
        hooked = 0;
        for (const auto& [a, zone] : starts)
            hooked += _road_to_network(ctx, a, brimsolt::stages::roads::Regions{brimsolt::domain::ZoneId(zone)});
    }
    state.counters["hooked"] = hooked;
}
BENCHMARK_CAPTURE(BM_RoadToNetwork, portable, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RoadToNetwork, native, true)->Unit(benchmark::kMillisecond);

}  // namespace
