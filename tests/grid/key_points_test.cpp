// Zone key points and the spread ranking on a small context.
#include "grid/key_points.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "cell_print.hpp"
#include "fake_context.hpp"

using brimsolt::core::Cell;
using brimsolt::domain::BarrierRegion;
using brimsolt::domain::RegionValue;
using brimsolt::domain::ZoneId;
using brimsolt::testing_ctx::FakeContext;
using namespace brimsolt::grid::key_points;

namespace {

const ZoneId Z(1);

// Zone 1 owns the square rows and columns 5..30, with a barrier column at 31.
struct ZoneFixture : testing::Test {
    FakeContext ctx;
    void SetUp() override {
        for (int r = 5; r <= 30; ++r) {
            for (int c = 5; c <= 30; ++c) ctx.cells.region.insert_or_assign({r, c}, RegionValue(Z));
            ctx.cells.region.insert_or_assign({r, 31}, RegionValue(BarrierRegion{}));
        }
        ctx.cells.region.insert_or_assign({20, 5}, RegionValue(ZoneId(2)));
    }
};

}  // namespace

TEST_F(ZoneFixture, ZonePointsListTownsThenKeyPoints) {
    EXPECT_TRUE(zone_points(ctx, Z).empty());
    ctx.town_pos[Z] = {{10, 10}, {12, 12}};
    register_point(ctx, Z, {20, 20});
    register_point(ctx, Z, {20, 20});  // listed twice
    register_point(ctx, ZoneId(2), {1, 1});
    EXPECT_EQ(zone_points(ctx, Z), (std::vector<Cell>{{10, 10}, {12, 12}, {20, 20}, {20, 20}}));
    EXPECT_EQ(zone_points(ctx, ZoneId(2)), (std::vector<Cell>{{1, 1}}));
    ctx.town_pos[ZoneId(3)] = {};
    EXPECT_TRUE(zone_points(ctx, ZoneId(3)).empty());
}

TEST_F(ZoneFixture, HugsWall) {
    EXPECT_FALSE(_hugs_wall(ctx, Z, {15, 15}));
    EXPECT_TRUE(_hugs_wall(ctx, Z, {15, 30}));   // barrier beside
    EXPECT_TRUE(_hugs_wall(ctx, Z, {5, 15}));    // no region above
    EXPECT_TRUE(_hugs_wall(ctx, Z, {21, 6}));    // another zone at a corner
    EXPECT_TRUE(_hugs_wall(ctx, ZoneId(2), {15, 15}));  // not the cell's own zone
    EXPECT_FALSE(_hugs_wall(ctx, Z, {29, 29}));
}

TEST_F(ZoneFixture, SpreadRanked) {
    EXPECT_TRUE(spread_ranked(ctx, Z, {}).empty());
    // Only a centre: nearest first.
    ctx.zc.insert_or_assign(Z, Cell{20, 20});
    EXPECT_EQ(spread_ranked(ctx, Z, {{25, 25}, {21, 20}}), (std::vector<Cell>{{21, 20}, {25, 25}}));
    // A town: farthest from it first; interior before wall-hugging whatever the spread.
    ctx.town_pos[Z] = {{10, 10}};
    const std::vector<Cell> given{{13, 10}, {30, 30}, {10, 14}};
    EXPECT_EQ(spread_ranked(ctx, Z, given), (std::vector<Cell>{{10, 14}, {13, 10}, {30, 30}}));
    // Equal spreads keep the given order; the input is not changed.
    EXPECT_EQ(spread_ranked(ctx, Z, {{10, 13}, {13, 10}, {7, 10}}),
              (std::vector<Cell>{{10, 13}, {13, 10}, {7, 10}}));
    EXPECT_EQ(given, (std::vector<Cell>{{13, 10}, {30, 30}, {10, 14}}));
    // A registered key point steers the next ranking too.
    register_point(ctx, Z, {10, 16});
    EXPECT_EQ(spread_ranked(ctx, Z, {{10, 14}, {13, 10}}), (std::vector<Cell>{{13, 10}, {10, 14}}));
    // Neither towns, key points nor centre: each group keeps its order.
    FakeContext bare;
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 10; ++c) bare.cells.region.insert_or_assign({r, c}, RegionValue(Z));
    EXPECT_EQ(spread_ranked(bare, Z, {{0, 0}, {5, 5}, {9, 9}, {4, 4}}),
              (std::vector<Cell>{{5, 5}, {4, 4}, {0, 0}, {9, 9}}));
}
