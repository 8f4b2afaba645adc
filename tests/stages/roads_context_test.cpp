// The road builders on a real generation context: what the adapter reads and writes of
// MapState, and the plain failure of the lookups whose subsystems are not built yet.
#include <gtest/gtest.h>

#include <string>

#include "core/errors.hpp"
#include "generator/context_fixture.hpp"
#include "generator/map_state.hpp"
#include "placement/services_fixture.hpp"
#include "stages/roads/map_state_roads.hpp"
#include "stages/roads/state.hpp"

namespace {

using brimsolt::core::Cell;
using brimsolt::domain::BarrierRegion;
using brimsolt::domain::ZoneId;
using brimsolt::generator::MapState;
using brimsolt::roads::Regions;
using brimsolt::roads::detail::MapStateRoads;
using brimsolt::tile_map::Occ;

struct ContextRoads : ::testing::Test {
    brimsolt::domain::template_::Template tmpl = brimsolt::generator::testing::cross();
    std::unique_ptr<MapState> ctx = brimsolt::placement::testing::serviced(brimsolt::generator::testing::make_state(tmpl));

    // Zone 1 on rows 10..30 and columns 20..50 with a barrier column at 35, one gate cell.
    void paint_regions() {
        auto& region = ctx->region();
        region.clear();
        for (int r = 10; r <= 30; ++r)
            for (int c = 20; c <= 50; ++c) {
                if (c == 35)
                    region.insert_or_assign({r, c}, BarrierRegion{});
                else
                    region.insert_or_assign({r, c}, ZoneId(c < 35 ? 1 : 2));
            }
        ctx->_gate_clear.emplace();
        ctx->_gate_clear->insert({20, 35});
    }
};

TEST_F(ContextRoads, AdapterReadsAndWritesTheContext) {
    paint_regions();
    MapStateRoads roads(*ctx);
    ASSERT_NE(roads.region({12, 25}), nullptr);
    EXPECT_TRUE(*roads.region({12, 25}) == ZoneId(1));
    EXPECT_TRUE(roads.region({12, 35})->is_barrier());
    EXPECT_EQ(roads.region({0, 0}), nullptr);
    EXPECT_TRUE(roads.is_gate_clear({20, 35}));
    EXPECT_FALSE(roads.is_gate_clear({21, 35}));
    EXPECT_TRUE(roads.town_bodies().empty());
    // The road end set and the wall distance map are made in the context's road state on first use.
    EXPECT_FALSE(brimsolt::roads::caches(*ctx).road_ends);
    roads.road_ends().insert({12, 25});
    ASSERT_TRUE(brimsolt::roads::caches(*ctx).road_ends);
    EXPECT_TRUE(brimsolt::roads::caches(*ctx).road_ends->count({12, 25}));
    const auto& wall = brimsolt::roads::detail::_wall_dist(roads);
    ASSERT_TRUE(brimsolt::roads::caches(*ctx).wall_dist);
    EXPECT_EQ(&wall, &brimsolt::roads::caches(*ctx).wall_dist->dist);
    EXPECT_EQ(wall.get({12, 35}), 0);  // barrier
    EXPECT_EQ(wall.get({20, 27}), 7);  // seven steps from the rim at column 20
    // The context's road rules apply: no road on the barrier outside the gate.
    roads.reserve_road({12, 35});
    roads.reserve_road({20, 35});
    EXPECT_FALSE(ctx->occ().has_flag({12, 35}, Occ::ROAD));
    EXPECT_TRUE(ctx->occ().has_flag({20, 35}, Occ::ROAD));
}

TEST_F(ContextRoads, ServedDoorReadsShipyardsAndPassageGates) {
    paint_regions();
    ctx->shipyard_dock[ZoneId(1)] = Cell{15, 22};
    ctx->passage_gate[ZoneId(2)] = Cell{15, 30};
    for (int c = 23; c <= 30; ++c) ctx->occ().add_flag({15, c}, Occ::ROAD);
    EXPECT_TRUE(brimsolt::roads::door_served(*ctx, {15, 22}));
    ctx->passage_gate.clear();
    EXPECT_FALSE(brimsolt::roads::door_served(*ctx, {15, 22}));
}

// The road context answers through the spot search, object placement and zone depth.
TEST_F(ContextRoads, LookupsOfOtherSubsystemsAnswer) {
    paint_regions();
    const Regions zone{ZoneId(1)};
    EXPECT_NO_THROW(brimsolt::roads::route(*ctx, {12, 22}, {28, 30}, zone));
    ctx->town_pos[ZoneId(1)] = {Cell{12, 22}};
    ctx->occ().add_flag({15, 23}, Occ::ROAD);
    EXPECT_NO_THROW(brimsolt::roads::door_served(*ctx, {15, 22}));
}

}  // namespace
