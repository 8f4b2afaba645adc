// The native kernels on inputs of the largest map size (304 tiles, a frame of 306 cells).
#include <benchmark/benchmark.h>

#include "bc_far_field.h"
#include "bc_router.h"
#include "bc_zone_field.h"
#include "brimsolt_core.h"

#include <cstdint>
#include <random>
#include <vector>

namespace {

// Times three parts of the C kernels: road routing, farthest-first spot drawing and zone lookup.
// The first two work on a grid from one builder with a fixed seed, so their runs see the same map;
// the zone lookup needs only a field of its own. Handles and returned buffers are raw C resources,
// so each benchmark releases what it obtains.
constexpr int64_t MAP = 304;
// Map cells run from 1 to 304, which leaves a border row and column at 0 and at 305.
constexpr int64_t DIM = MAP + 2;
// Each flag is a separate bit, so a cell can hold several at once.
constexpr int64_t PLACED = 1, SOLID = 2, OBSTACLE = 4, FREE_PATHS = 8, VISIT_CELLS = 16,
                  CLEAR = 32, ROAD = 128, GUARD = 256, OBJ_BODY = 512, WALK_ONTO = 1024;

// One zone over the whole map with a lake, scattered objects, a skeleton line and walls.
bc_grid* make_map() {
    // The caller owns the returned grid and must release it with bc_grid_free.
    bc_grid* g = nullptr;
    bc_grid_new(DIM, WALK_ONTO, SOLID | OBJ_BODY | OBSTACLE, SOLID | OBJ_BODY, OBSTACLE,
                OBJ_BODY, PLACED, ROAD, FREE_PATHS, CLEAR, GUARD, &g);
    bc_grid_set_door_mask(g, VISIT_CELLS);
    std::vector<int64_t> cells, regions, walls, water;
    std::mt19937 rng(304);
    for (int64_t r = 1; r <= MAP; ++r)
        for (int64_t c = 1; c <= MAP; ++c) {
            cells.insert(cells.end(), {r, c});
            regions.insert(regions.end(), {r, c, 1});
            // Distance to the nearest map side, counted from 1: cell (1, 50) gets 1 and cell (152,
            // 152) gets 152.
            const int64_t wall = std::min(std::min(r, c), std::min(MAP + 1 - r, MAP + 1 - c));
            walls.insert(walls.end(), {r, c, wall});
            if ((r - 120) * (r - 120) + (c - 140) * (c - 140) < 400)
                water.insert(water.end(), {r, c});
            // Both draws happen for every cell in row order, so adding, dropping or moving one
            // changes all the scattered objects after it.
            if (rng() % 40 == 0) bc_grid_add_flag(g, r, c, PLACED | SOLID);
            if (rng() % 300 == 0) bc_grid_add_flag(g, r, c, VISIT_CELLS | CLEAR);
            if (r == c) bc_grid_add_flag(g, r, c, FREE_PATHS);
        }
    // The lists are flat, so the counts passed are pairs here and triples for regions and wall
    // distances.
    bc_grid_set_diamond(g, cells.data(), cells.size() / 2);
    bc_grid_set_region(g, regions.data(), regions.size() / 3);
    bc_grid_set_wall_dist(g, walls.data(), walls.size() / 3);
    bc_grid_set_water(g, water.data(), water.size() / 2);
    int64_t* eok = nullptr;
    const int64_t n = bc_grid_edge_ok_cells(g, 2, &eok);
    bc_grid_set_eok(g, eok, n);
    bc_free(eok);
    bc_grid_set_road_config(g, 1.0, 0.0, 0.6, 1.8, 5.4, 3, 1.0, 25.0, 6.0, 4.0, 7.0, 1.9, 1.45,
                            1.0);
    return g;
}

// Routes from (70, 70) to (170, 220) along a prepared curve that crosses the lake: at column 140
// it is at row 116, four rows from the lake's centre.
void BM_RouteRoad150(benchmark::State& state) {
    bc_grid* g = make_map();
    std::vector<int64_t> curve;
    // Integer division keeps the row steps at 0 or 1 per column, so the 151 points have no gaps,
    // and k = 150 lands exactly on the route's end.
    for (int64_t k = 0; k <= 150; ++k) curve.insert(curve.end(), {70 + k * 100 / 150, 70 + k});
    bc_grid_build_curve_dist(g, curve.data(), curve.size() / 2);
    const int32_t zones[] = {1};
    int64_t length = 0;
    for (auto _ : state) {
        int64_t* path = nullptr;
        length = bc_grid_route(g, 70, 70, 170, 220, zones, 1, 0, 1, 0.7, 2.1, 1, 0, 0, 0, &path);
        benchmark::DoNotOptimize(path);
        bc_free(path);
    }
    state.counters["cells"] = static_cast<double>(length);
    bc_grid_free(g);
}
BENCHMARK(BM_RouteRoad150)->Unit(benchmark::kMillisecond);

// A zone of 60 x 60 cells filled farthest-first until no spot keeps a spacing of 4.
void BM_TakeFreeZoneRun(benchmark::State& state) {
    bc_grid* g = make_map();
    // Three row and column offsets forming an L, passed below with the count 3.
    const int64_t body[] = {0, 0, 0, 1, 1, 0};
    int64_t taken = 0;
    for (auto _ : state) {
        bc_far_field* f = bc_far_field_new(8, 64);
        for (int64_t r = 200; r < 260; ++r)
            for (int64_t c = 30; c < 90; ++c) bc_far_field_push_candidate(f, r, c, -64, 0);
        taken = 0;
        int64_t cell[2];
        while (bc_far_field_take_free(f, g, nullptr, 0, body, 3, 1, 1, 3, 1, 1, 4.0, cell) == 1) {
            // Each draw must be recorded before the next, since spacing is kept against placed
            // cells. The record lives in the field, which is rebuilt every iteration.
            bc_far_field_add_placed(f, cell[0], cell[1]);
            ++taken;
        }
        bc_far_field_free(f);
    }
    state.counters["taken"] = static_cast<double>(taken);
    bc_grid_free(g);
}
BENCHMARK(BM_TakeFreeZoneRun)->Unit(benchmark::kMillisecond);

// Every cell of the map against eight zones: Arg 0 with a fresh memo, 1 with a filled one.
void BM_ZoneOfManyPartition(benchmark::State& state) {
    const bool warm = state.range(0) == 1;
    std::vector<int32_t> ids;
    std::vector<int64_t> centres;
    std::vector<double> p1, p2;
    for (int k = 0; k < 8; ++k) {
        ids.push_back(k + 1);
        // Centres form four rows by two columns: k = 5 gives (115, 230).
        centres.insert(centres.end(), {40 + (k % 4) * 75, 80 + (k / 4) * 150});
        p1.push_back(0.4 * k);
        p2.push_back(1.1 * k);
    }
    std::vector<int64_t> cells;
    for (int64_t r = 1; r <= MAP; ++r)
        for (int64_t c = 1; c <= MAP; ++c) cells.insert(cells.end(), {r, c});
    std::vector<int32_t> out(cells.size() / 2);
    bc_zone_field* f = bc_zone_field_new(DIM, 9.0);
    bc_zone_field_configure(f, ids.data(), 8, centres.data(), 8, p1.data(), 8, p2.data(), 8);
    // Fills the memo before timing starts, so the warm case measures repeat lookups only.
    if (warm) bc_zone_field_zone_of_many(f, cells.data(), out.size(), out.data());
    for (auto _ : state) {
        if (!warm) {
            state.PauseTiming();
            // The same configuration is applied again only to start with an empty memo, outside
            // the timed part.
            bc_zone_field_configure(f, ids.data(), 8, centres.data(), 8, p1.data(), 8,
                                    p2.data(), 8);
            state.ResumeTiming();
        }
        bc_zone_field_zone_of_many(f, cells.data(), out.size(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["cells"] = static_cast<double>(out.size());
    bc_zone_field_free(f);
}
BENCHMARK(BM_ZoneOfManyPartition)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
