// The road builders on the native grid: the once-per-generation set-up, the native corridor
// field and its adapter, and whole roads laid alike on the native and the portable store.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "road_world.hpp"
#include "stages/roads/network.hpp"
#include "stages/roads/road.hpp"
#include "stages/roads/road_nodes.hpp"

using namespace road_world;
using namespace brimsolt::roads;
using namespace brimsolt::roads::detail;
using brimsolt::domain::ZoneId;
using brimsolt::map_geometry::MapGeometry;
using brimsolt::tile_map::detail::NativeTileMap_;

namespace {

struct NativeRoads : ::testing::Test {
    void SetUp() override {
        if (!brimsolt::tile_map::detail::_core()) GTEST_SKIP() << "native library missing";
    }
    static brimsolt::tile_map::TileMapPtr native_store() {
        return std::make_unique<NativeTileMap_>(MapGeometry(76));
    }
};

// The road component flooded from seeds: asked cell by cell on the portable store, from the
// whole road set on the native one, the same cells as the flood over the store's road set
// (diagonal joints, a gap, seeds off the road, a seed on another piece).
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
    brimsolt::tile_map::detail::PyTileMap_ portable(MapGeometry(76));
    const auto native = native_store();
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            if (rows[r][c] == 'R') {
                const Cell cell{10 + static_cast<int>(r), 10 + static_cast<int>(c)};
                portable.add_flag(cell, Occ::ROAD);
                native->add_flag(cell, Occ::ROAD);
            }
    for (const auto& seeds : seed_sets) {
        const CellSet want = flood_from_(portable.members(Occ::ROAD), seeds);
        EXPECT_EQ(flood_roads_(portable, seeds), want);
        EXPECT_EQ(flood_roads_(*native, seeds), want);
    }
    EXPECT_EQ(flood_roads_(portable, {{10, 10}}).size(), 7u);  // the first piece, joined by diagonals
    EXPECT_TRUE(flood_roads_(portable, {{11, 10}}).empty());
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
