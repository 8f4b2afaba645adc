// The road builders on a real generation context: what the adapter reads and writes of
// MapState, and the plain failure of the lookups whose subsystems are not built yet.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/errors.hpp"
#include "generator/context_fixture.hpp"
#include "generator/map_state.hpp"
#include "layout/region_grid.hpp"
#include "layout/skeleton.hpp"
#include "layout/state.hpp"
#include "placement/free_space.hpp"
#include "placement/services_fixture.hpp"
#include "stages/roads/corridor.hpp"
#include "stages/roads/map_state_roads.hpp"
#include "stages/roads/state.hpp"
#include "core/cell_bounds.hpp"

namespace {

using brimsolt::core::Cell;
using brimsolt::domain::BarrierRegion;
using brimsolt::domain::ZoneId;
using brimsolt::generator::MapState;
using brimsolt::stages::roads::Regions;
using brimsolt::stages::roads::detail::MapStateRoads;
using brimsolt::grid::tile_map::Occ;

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

    // The region map drawn anew over the map square: each cell gets what value_at gives.
    void paint_square(const std::function<std::optional<brimsolt::domain::RegionValue>(int, int)>& value_at) {
        auto& region = ctx->region();
        region.clear();
        for (int r = 0; r < ctx->s + 2; ++r)
            for (int c = 0; c < ctx->s + 2; ++c)
                if (const auto v = value_at(r, c)) region.insert_or_assign({r, c}, *v);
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
    EXPECT_FALSE(brimsolt::stages::roads::caches(*ctx).road_ends);
    roads.road_ends().insert({12, 25});
    ASSERT_TRUE(brimsolt::stages::roads::caches(*ctx).road_ends);
    EXPECT_TRUE(brimsolt::stages::roads::caches(*ctx).road_ends->count({12, 25}));
    const auto& wall = brimsolt::stages::roads::detail::_wall_dist(roads);
    ASSERT_TRUE(brimsolt::stages::roads::caches(*ctx).wall_dist);
    EXPECT_EQ(&wall, &brimsolt::stages::roads::caches(*ctx).wall_dist->dist);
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
    EXPECT_TRUE(brimsolt::stages::roads::door_served(*ctx, {15, 22}));
    ctx->passage_gate.clear();
    EXPECT_FALSE(brimsolt::stages::roads::door_served(*ctx, {15, 22}));
}

// The road context answers through the spot search, object placement and zone depth.
TEST_F(ContextRoads, LookupsOfOtherSubsystemsAnswer) {
    paint_regions();
    const Regions zone{ZoneId(1)};
    EXPECT_NO_THROW(brimsolt::stages::roads::route(*ctx, {12, 22}, {28, 30}, zone));
    ctx->town_pos[ZoneId(1)] = {Cell{12, 22}};
    ctx->occ().add_flag({15, 23}, Occ::ROAD);
    EXPECT_NO_THROW(brimsolt::stages::roads::door_served(*ctx, {15, 22}));
}

// The wall distances read straight from the region snapshot are those read from the region
// map: on an irregular map, and on one with a cell beyond the snapshot's square (the map is
// read then).
TEST_F(ContextRoads, WallDistanceFromTheSnapshotIsTheMapsOwn) {
    using Value = std::optional<brimsolt::domain::RegionValue>;
    paint_square([](int r, int c) -> Value {
        if ((r - 40) * (r - 40) + (c - 45) * (c - 45) > 900) return std::nullopt;
        if (r >= 38 && r <= 41 && c >= 44 && c <= 47) return std::nullopt;
        if (c == 50 && r != 45) return BarrierRegion{};
        return ZoneId(c < 50 ? 1 : 2);
    });
    auto& region = ctx->region();
    const auto fields = [&] {
        const MapStateRoads roads(*ctx);
        const brimsolt::stages::roads::detail::ContextRegionCells cells(roads);
        const auto from_map = brimsolt::stages::roads::detail::wall_distance_(cells);
        const brimsolt::layout::geometry_regions::detail::RegionSnapshot snapshot(*ctx);
        EXPECT_EQ(cells.whole_grid() != nullptr, !region.contains({-3, -3}));
        const auto from_snapshot = brimsolt::stages::roads::detail::wall_distance_(cells);
        std::vector<std::tuple<int, int, int>> a, b;
        from_map.each([&](Cell c, std::int32_t v) { a.emplace_back(c.r, c.c, v); });
        from_snapshot.each([&](Cell c, std::int32_t v) { b.emplace_back(c.r, c.c, v); });
        EXPECT_GT(a.size(), 2000u);
        EXPECT_EQ(a, b);
        EXPECT_EQ(from_map.get({-3, -3}, -7), from_snapshot.get({-3, -3}, -7));
    };
    fields();
    region.insert_or_assign({-3, -3}, ZoneId(1));
    fields();
}

// Asked cell by cell, the edge test at margin 2 holds the cells of the placement's edge set.
TEST_F(ContextRoads, EdgeTestOfACellIsThePlacementsEdgeSet) {
    const MapStateRoads roads(*ctx);
    const auto set = brimsolt::placement::_edge_ok_set(*ctx, 2);
    int held = 0;
    for (int r = -2; r < ctx->s + 4; ++r)
        for (int c = -2; c < ctx->s + 4; ++c) {
            ASSERT_EQ(roads.edge_ok_2({r, c}), set->contains({r, c})) << r << "," << c;
            held += roads.edge_ok_2({r, c});
        }
    EXPECT_GT(held, 100);
}

// While the boxes of the snapshot's codes are kept, a set of regions' box holds each cell of
// those regions (zones, the barrier, both); without them the context knows no box.
TEST_F(ContextRoads, RegionBoxesHoldTheirRegionsCells) {
    using Value = std::optional<brimsolt::domain::RegionValue>;
    paint_square([](int r, int c) -> Value {
        if (r < 3 || c < 2 || r > 60) return std::nullopt;
        if (c == 35) return BarrierRegion{};
        return ZoneId(c < 35 ? 1 : r < 30 ? 2 : 3);
    });
    const brimsolt::layout::geometry_regions::detail::RegionSnapshot snapshot(*ctx);
    const MapStateRoads roads(*ctx);
    EXPECT_FALSE(roads.region_box(Regions{ZoneId(1)}));
    brimsolt::stages::roads::caches(*ctx).region_boxes =
        brimsolt::stages::roads::detail::region_boxes_(*brimsolt::layout::geometry_regions::detail::region_snapshot(*ctx));
    for (const Regions& regions : {Regions{ZoneId(2)}, Regions{ZoneId(1), BarrierRegion{}}, Regions{BarrierRegion{}},
                                   Regions{ZoneId(3), ZoneId(2)}, Regions{ZoneId(7)}}) {
        const auto box = roads.region_box(regions);
        ASSERT_TRUE(box);
        brimsolt::core::CellBounds want;
        for (int r = 0; r < ctx->s + 2; ++r)
            for (int c = 0; c < ctx->s + 2; ++c)
                if (const auto* v = roads.region({r, c}); v && regions.contains(*v)) want.add({r, c});
        EXPECT_EQ(std::tie(box->r0, box->c0, box->r1, box->c1), std::tie(want.r0, want.c0, want.r1, want.c1));
    }
}

// A curve corridor whose region cells are read from the snapshot floods as one that asks the
// region map: curves across the map and along the square's rim, around cells without region.
TEST_F(ContextRoads, CurveFloodOverTheSnapshotIsTheMapsOwn) {
    using Value = std::optional<brimsolt::domain::RegionValue>;
    paint_square([](int r, int c) -> Value {
        if ((r - 40) * (r - 40) + (c - 45) * (c - 45) < 30) return std::nullopt;
        if (c == 50 && r % 7 != 0) return BarrierRegion{};
        return ZoneId(c < 50 ? 1 : 2);
    });
    const int side = ctx->s + 2;
    const brimsolt::layout::geometry_regions::detail::RegionSnapshot snapshot(*ctx);
    const auto* grid = brimsolt::layout::geometry_regions::detail::region_snapshot(*ctx);
    ASSERT_NE(grid, nullptr);
    const MapStateRoads roads(*ctx);
    const auto in_region = [&](Cell c) { return roads.region(c) != nullptr; };
    const std::vector<std::vector<Cell>> curves = {
        {{30, 30}, {40, 38}, {52, 60}}, {{0, 0}, {0, 10}, {5, side - 1}}, {{side - 1, 3}}};
    for (const auto& curve : curves) {
        const brimsolt::stages::roads::detail::CurveFlood by_map(in_region, curve);
        const brimsolt::stages::roads::detail::CurveFlood by_grid(in_region, curve, nullptr, grid);
        // Asked in an order that grows the floods in steps.
        for (int r = side; r >= -1; --r)
            for (int c = -1; c <= side; ++c) ASSERT_EQ(by_grid.get({r, c}, -7), by_map.get({r, c}, -7)) << r << "," << c;
    }
}

// Read one cell at a time from the region snapshot, a cell's zone depth is the one the
// layout's depth map holds: zones with a notch, a hole and a passage strip, cells at the
// square's edge, the barrier and cells without region. Once the map exists it is read.
TEST_F(ContextRoads, ZoneDepthOfOneCellIsTheDepthMapsValue) {
    using Value = std::optional<brimsolt::domain::RegionValue>;
    paint_square([](int r, int c) -> Value {
        if (r > 40 && c > 40) return std::nullopt;                      // no region
        if (r >= 12 && r <= 16 && c >= 20 && c <= 24) return std::nullopt;  // a hole in zone 1
        if (c == 35) return BarrierRegion{};
        if (r >= 30 && r <= 31) return brimsolt::domain::PassageRegion{"passage:1"};
        if (c < 35 && !(r < 8 && c > 25)) return ZoneId(1);  // with a notch
        return ZoneId(2);
    });
    const int side = ctx->s + 2;
    const brimsolt::layout::geometry_regions::detail::RegionSnapshot snapshot(*ctx);
    MapStateRoads roads(*ctx);
    std::vector<std::optional<std::int64_t>> alone;
    for (int r = -1; r <= side; ++r)
        for (int c = -1; c <= side; ++c) alone.push_back(roads.zone_depth({r, c}));
    EXPECT_FALSE(brimsolt::layout::caches(*ctx).zone_depth);
    const auto& map = brimsolt::layout::geometry_regions::zone_depth(*ctx);
    std::size_t i = 0;
    int deepest = 0;
    for (int r = -1; r <= side; ++r)
        for (int c = -1; c <= side; ++c, ++i) {
            const int* d = map.find({r, c});
            ASSERT_EQ(alone[i], d ? std::optional<std::int64_t>(*d) : std::nullopt) << r << "," << c;
            if (d) deepest = std::max(deepest, *d);
            EXPECT_EQ(roads.zone_depth({r, c}), alone[i]);
        }
    EXPECT_GT(deepest, 5);
}

}  // namespace
