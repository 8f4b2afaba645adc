// The road builders on the native grid: the once-per-generation set-up, the native corridor
// field and its adapter, and whole roads laid alike on the native and the portable store.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>

#include "road_cells.hpp"
#include "road_world.hpp"
#include "stages/roads/network.hpp"
#include "stages/roads/road.hpp"
#include "stages/roads/road_nodes.hpp"

using namespace road_world;
using namespace brimsolt::stages::roads;
using namespace brimsolt::stages::roads::detail;
using brimsolt::domain::ZoneId;
using brimsolt::grid::map_geometry::MapGeometry;
using brimsolt::grid::tile_map::detail::NativeTileMap_;

namespace {

struct NativeRoads : ::testing::Test {
    void SetUp() override {
        if (!brimsolt::grid::tile_map::detail::_core()) GTEST_SKIP() << "native library missing";
    }
    static brimsolt::grid::tile_map::TileMapPtr native_store() {
        return std::make_unique<NativeTileMap_>(MapGeometry(76));
    }
};

// The road component flooded from seeds, asked cell by cell on either store: the road cells
// joined to the seeds (diagonal joints, a gap, seeds off the road, a seed on another piece).
TEST_F(NativeRoads, RoadFloodIsTheSameOnBothStores) {
    const std::vector<std::string> rows = {
        "RRR  R   ",
        "  R   R  ",
        "   RR  R ",
        "     R   ",
        " RR    RR",
    };
    const std::vector<std::vector<Cell>> seed_sets = {
        {{11, 10}}, {{10, 10}, {15, 16}}, {{13, 14}}, {{12, 12}, {14, 11}}, {{14, 12}, {30, 30}}};
    brimsolt::grid::tile_map::detail::PyTileMap_ portable(MapGeometry(76));
    const auto native = native_store();
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            if (rows[r][c] == 'R') {
                const Cell cell{10 + static_cast<int>(r), 10 + static_cast<int>(c)};
                portable.add_flag(cell, Occ::ROAD);
                native->add_flag(cell, Occ::ROAD);
            }
    for (const auto& seeds : seed_sets) {
        const CellSet want = road_cells::component(portable.members(Occ::ROAD), seeds);
        EXPECT_EQ(flood_roads_(portable, seeds), want);
        EXPECT_EQ(flood_roads_(*native, seeds), want);
    }
    EXPECT_EQ(flood_roads_(portable, {{10, 10}}).size(), 7u);  // the first piece, joined by diagonals
    EXPECT_TRUE(flood_roads_(portable, {{11, 10}}).empty());
}

// The nearest counted road cell, searched ring by ring on stores with a square, is the one the
// plain walk over every road cell of an unbounded store finds: the least distance, then the
// first in (row, col) order; starts inside, on the rim of and outside the square, roads in
// its corners, a filter that drops cells, and no counted cell at all.
TEST(NearestRoadCell, RingSearchFindsWhatTheWalkOverAllRoadsFinds) {
    std::mt19937 rng(77);
    const int side = 78;
    for (int layout = 0; layout < 30; ++layout) {
        brimsolt::grid::tile_map::detail::PyTileMap_ plain;
        brimsolt::grid::tile_map::detail::PyTileMap_ squared(MapGeometry(76));
        std::unique_ptr<NativeTileMap_> native;
        if (brimsolt::grid::tile_map::detail::_core()) native = std::make_unique<NativeTileMap_>(MapGeometry(76));
        const int n = layout % 5 == 4 ? 0 : 1 + static_cast<int>(rng() % 12);
        std::vector<Cell> roads{{0, 0}, {side - 1, side - 1}, {0, side - 1}};
        for (int k = 0; k < n; ++k)
            roads.push_back({static_cast<int>(rng() % side), static_cast<int>(rng() % side)});
        if (layout % 5 == 4) roads.clear();
        for (const Cell& c : roads) {
            plain.add_flag(c, Occ::ROAD);
            squared.add_flag(c, Occ::ROAD);
            if (native) native->add_flag(c, Occ::ROAD);
        }
        // Every third layout counts only cells of an even row.
        const std::function<bool(Cell)> counts = [&](Cell c) { return layout % 3 != 1 || c.r % 2 == 0; };
        for (int k = 0; k < 20; ++k) {
            const Cell a{static_cast<int>(rng() % (side + 20)) - 10, static_cast<int>(rng() % (side + 20)) - 10};
            SCOPED_TRACE("layout " + std::to_string(layout) + " from " + std::to_string(a.r) + "," +
                         std::to_string(a.c));
            const std::optional<Cell> want = nearest_road_cell_(plain, a, counts);
            EXPECT_EQ(want.has_value(), !roads.empty() && (layout % 3 != 1 || std::any_of(roads.begin(), roads.end(), [](Cell c) { return c.r % 2 == 0; })));
            EXPECT_EQ(nearest_road_cell_(squared, a, counts), want);
            if (native) EXPECT_EQ(nearest_road_cell_(*native, a, counts), want);
            // A box around every counted cell, grown by a few cells or reaching past the square.
            brimsolt::core::CellBounds box;
            for (const Cell& c : roads)
                if (counts(c)) box.add(c);
            if (!box.empty()) {
                const int grow = static_cast<int>(rng() % 4) * (k % 3 == 0 ? 30 : 1);
                box.add({box.r0 - grow, box.c0 - grow});
                box.add({box.r1 + grow, box.c1 + grow});
            }
            EXPECT_EQ(nearest_road_cell_(squared, a, counts, &box), want);
            if (native) EXPECT_EQ(nearest_road_cell_(*native, a, counts, &box), want);
        }
    }
    // Ties: the first of the ring in (row, col) order, whichever side it lies on.
    brimsolt::grid::tile_map::detail::PyTileMap_ ties(MapGeometry(76));
    for (const Cell& c : std::vector<Cell>{{12, 9}, {10, 12}, {8, 11}, {9, 8}}) ties.add_flag(c, Occ::ROAD);
    const std::function<bool(Cell)> all = [](Cell) { return true; };
    EXPECT_EQ(nearest_road_cell_(ties, {10, 10}, all), (Cell{8, 11}));
    EXPECT_EQ(nearest_road_cell_(ties, {10, 9}, all), (Cell{9, 8}));
    brimsolt::grid::tile_map::detail::PyTileMap_ sides(MapGeometry(76));
    for (const Cell& c : std::vector<Cell>{{10, 13}, {10, 7}, {13, 10}}) sides.add_flag(c, Occ::ROAD);
    EXPECT_EQ(nearest_road_cell_(sides, {10, 10}, all), (Cell{10, 7}));
    // The only road in the far corner of the square: found from the opposite corner and from
    // outside it.
    brimsolt::grid::tile_map::detail::PyTileMap_ corner(MapGeometry(76));
    corner.add_flag({side - 1, side - 1}, Occ::ROAD);
    EXPECT_EQ(nearest_road_cell_(corner, {0, 0}, all), (Cell{side - 1, side - 1}));
    EXPECT_EQ(nearest_road_cell_(corner, {-10, 3}, all), (Cell{side - 1, side - 1}));
}

TEST_F(NativeRoads, SetUpLoadsOncePerGeneration) {
    const World w = plain_world();
    FakeRoads ctx(w, 1, native_store());
    ASSERT_TRUE(ctx.native());
    EXPECT_FALSE(ctx.native_synced_slot());
    // Without town sets the layers load empty: the route crosses the later town body.
    const Regions zone{ZoneId(1)};
    const auto before = _route(ctx, {30, 20}, {30, 40}, zone);
    ASSERT_TRUE(before);
    EXPECT_EQ(ctx.native_synced_slot(), std::optional<bool>(true));
    // A town body set up afterwards does not reach the grid in this generation.
    for (const Cell& c : *before)
        if (c != before->front() && c != before->back()) ctx.bodies.insert(c);
    EXPECT_EQ(show(_route(ctx, {30, 20}, {30, 40}, zone)), show(before));
    // The portable search sees it at once.
    FakeRoads portable(w, 1);
    portable.bodies = ctx.bodies;
    EXPECT_NE(show(_route(portable, {30, 20}, {30, 40}, zone)), show(before));
}

TEST_F(NativeRoads, CorridorAdapterReadsTheFieldBuiltLast) {
    const World w = plain_world();
    FakeRoads ctx(w, 3, native_store());
    NativeCurveDist_ early(*ctx.native());
    EXPECT_EQ(early.get({30, 30}), 40);  // no corridor built yet
    EXPECT_EQ(early.get({30, 30}, 7), 7);
    const Regions zone{ZoneId(1)};
    const auto first = _road_curve(ctx, {30, 10}, {30, 40}, zone);
    ASSERT_TRUE(first);
    EXPECT_NE(dynamic_cast<const NativeCurveDist_*>(first.get()), nullptr);
    EXPECT_EQ(first->get({30, 10}), 0);
    EXPECT_EQ(first->get({-5, -5}), 40);  // outside the grid
    EXPECT_GT(first->get({45, 30}), 0);
    // A second leg's corridor replaces the field every adapter reads.
    const auto second = _road_curve(ctx, {45, 30}, {45, 50}, zone);
    ASSERT_TRUE(second);
    EXPECT_EQ(first->get({45, 30}), 0);
    EXPECT_EQ(early.get({45, 30}), 0);
    // The native field equals the portable flood of the same curve.
    FakeRoads twin(w, 3);
    _road_curve(twin, {30, 10}, {30, 40}, zone);
    const auto portable = _road_curve(twin, {45, 30}, {45, 50}, zone);
    ASSERT_TRUE(portable);
    for (int r = 0; r < w.dim; ++r)
        for (int c = 0; c < w.dim; ++c) ASSERT_EQ(second->get({r, c}), portable->get({r, c}));
}

// The hook's search onto the network, native against portable on random worlds with gate
// corridors, passages, water, doors, guards and road lines: for each start, the barrier
// allowed on the way or not, a network of the start's zone or of two zones and the barrier,
// a start with or without heading; the apron on the start or a step away, with and without a
// curve. The paths found cross doors and corridor cells and end on the barrier.
TEST_F(NativeRoads, SearchOntoTheNetworkIsTheSameOnBothStores) {
    std::mt19937 rng(31337);
    int found = 0, none = 0, doors = 0, corridors = 0, on_barrier = 0;
    for (int world = 0; world < 8; ++world) {
        World w = random_world(rng, world);
        // Road on half the corridor cells of the barrier; zone cells kept clear at gates.
        for (std::size_t i = 0; i < w.region.size(); ++i) {
            if (w.region[i] == BARRIER && w.gate_clear[i] && rng() % 2) w.flags[i] |= Occ::ROAD;
            if (w.region[i] >= 1 && rng() % 100 < 8) w.gate_clear[i] = 1;
        }
        FakeRoads nat(w, 7, native_store());
        FakeRoads port(w, 7);
        for (int start = 0; start < 6; ++start) {
            const Cell a{static_cast<int>(8 + rng() % (w.dim - 16)), static_cast<int>(8 + rng() % (w.dim - 16))};
            const int zone = w.region[w.at(a)] >= 1 ? w.region[w.at(a)] : 1;
            const Cell nearest{static_cast<int>(8 + rng() % (w.dim - 16)), static_cast<int>(8 + rng() % (w.dim - 16))};
            for (int k = 0; k < 8; ++k) {
                const Regions ok = k & 1 ? Regions{ZoneId(zone), brimsolt::domain::BarrierRegion{}} : Regions{ZoneId(zone)};
                const Regions net = k & 2 ? Regions{ZoneId(zone), ZoneId(zone % 3 + 1), brimsolt::domain::BarrierRegion{}} : ok;
                const std::optional<Cell> heading = k & 4 ? std::optional<Cell>(DIR_RING_[rng() % 8]) : std::nullopt;
                const Cell apron = start % 2 ? a : Cell{a.r + 1, a.c};
                const Phase phase{std::uniform_real_distribution<double>(0, 6.3)(rng),
                                  std::uniform_real_distribution<double>(0, 6.3)(rng)};
                const bool with_curve = (start + k) % 3 != 2;
                const auto nc = with_curve ? _road_curve(nat, a, nearest, ok) : nullptr;
                const auto pc = with_curve ? _road_curve(port, a, nearest, ok) : nullptr;
                SCOPED_TRACE("world " + std::to_string(world) + " start " + std::to_string(start) + " way " +
                             std::to_string(k));
                const auto pn = _search_network(nat, a, heading, apron, nearest, ok, net, phase, nc.get());
                const auto pp = _search_network(port, a, heading, apron, nearest, ok, net, phase, pc.get());
                ASSERT_EQ(show(pn), show(pp));
                if (!pp) {
                    ++none;
                    continue;
                }
                ++found;
                for (const Cell& c : *pp) {
                    doors += (w.flags[w.at(c)] & Occ::VISIT_CELLS) != 0;
                    corridors += w.gate_clear[w.at(c)] != 0;
                }
                on_barrier += w.region[w.at(pp->back())] == BARRIER;
            }
        }
    }
    EXPECT_GT(found, 100);
    EXPECT_GT(none, 3);
    EXPECT_GT(doors, 5);
    EXPECT_GT(corridors, 20);
    EXPECT_GT(on_barrier, 3);
}

// Whole roads, hooks and door roads on random worlds: the native and the portable store lay
// the same road cells, clear marks and road ends, and leave the generator in the same state.
TEST_F(NativeRoads, BuildersLayTheSameRoadsOnBothStores) {
    std::mt19937 rng(2025);
    for (int world = 0; world < 6; ++world) {
        SCOPED_TRACE("world " + std::to_string(world));
        const World w = random_world(rng, world);
        FakeRoads nat(w, 40 + world, native_store());
        FakeRoads port(w, 40 + world);
        for (FakeRoads* ctx : {&nat, &port}) ctx->destinations = {};
        // The free dry cells of the largest zone.
        std::map<int, std::vector<Cell>> by_zone;
        for (int r = 0; r < w.dim; ++r)
            for (int c = 0; c < w.dim; ++c)
                if (w.region[w.at({r, c})] >= 1 && !w.flags[w.at({r, c})] && !w.water[w.at({r, c})])
                    by_zone[w.region[w.at({r, c})]].push_back({r, c});
        int zone_id = by_zone.begin()->first;
        for (const auto& [z, cells] : by_zone)
            if (cells.size() > by_zone[zone_id].size()) zone_id = z;
        const std::vector<Cell>& zone_cells = by_zone[zone_id];
        ASSERT_GT(zone_cells.size(), 20u);
        const Regions zone{ZoneId(zone_id)};
        for (int k = 0; k < 4; ++k) {
            const Cell a = zone_cells[rng() % zone_cells.size()];
            const Cell b = zone_cells[rng() % zone_cells.size()];
            const auto pn = _road(nat, a, b, zone);
            const auto pp = _road(port, a, b, zone);
            ASSERT_EQ(show(pn), show(pp));
            const Cell s = zone_cells[rng() % zone_cells.size()];
            ASSERT_EQ(_road_to_network(nat, s, zone), _road_to_network(port, s, zone));
        }
        EXPECT_FALSE(nat.cells_with(Occ::ROAD).empty());
        EXPECT_EQ(nat.cells_with(Occ::ROAD), port.cells_with(Occ::ROAD));
        EXPECT_EQ(nat.cells_with(Occ::CLEAR), port.cells_with(Occ::CLEAR));
        EXPECT_EQ(nat.road_ends(), port.road_ends());
        EXPECT_EQ(nat.rng().next_u32(), port.rng().next_u32());
    }
}

}  // namespace
