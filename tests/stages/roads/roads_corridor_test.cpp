// Wall distance, Bezier samples, the curve's control points and their draws, and the curve
// field.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "core/random.hpp"
#include "road_world.hpp"
#include "stages/roads/corridor.hpp"

using namespace road_world;
using namespace brimsolt::stages::roads::detail;
using brimsolt::core::Random;

namespace {

TEST(WallDistance, BarrierAndRimAreWallsAndTheFloodCountsSteps) {
    const World w = World::draw({
        "              ",
        " ............ ",
        " ............ ",
        " ............ ",
        " ............ ",
        " ............ ",
        " ...#........ ",
        " ............ ",
        " ............ ",
        " ............ ",
        " ............ ",
        "              ",
    });
    const CellField d = wall_distance_(World::Regions(w));
    EXPECT_EQ(d.get({6, 4}), 0);  // barrier
    EXPECT_EQ(d.get({1, 4}), 0);  // rim: a neighbour off the region map
    EXPECT_EQ(d.get({5, 5}), 1);  // diagonal to the barrier
    EXPECT_EQ(d.get({2, 2}), 1);  // diagonal to the rim corner (1, 1)
    EXPECT_EQ(d.get({6, 7}), 3);  // three steps from the barrier, more from the rim
    EXPECT_EQ(d.get({0, 0}, 99), 99);  // no region: no entry
    EXPECT_EQ(d.size(), 120u);
}

TEST(Bezier, StraightCurveSamplesOneRow) {
    const auto cells = _bezier_cells({10, 10}, {10, 20}, {10.0, 13.3}, {10.0, 16.6});
    ASSERT_EQ(cells.size(), 201u);
    EXPECT_EQ(cells.front(), (Cell{10, 10}));
    EXPECT_EQ(cells.back(), (Cell{10, 20}));
    for (std::size_t i = 0; i < cells.size(); ++i) {
        EXPECT_EQ(cells[i].r, 10);
        if (i) {
            EXPECT_GE(cells[i].c, cells[i - 1].c);
        }
    }
    EXPECT_EQ(_bezier_cells({0, 0}, {4, 0}, {0.0, 0.0}, {4.0, 0.0}, 8).size(), 9u);
}

TEST(Bezier, HalvesRoundToEven) {
    // The midpoint of a straight curve from (0, 0) to (25, 27) is at (12.5, 13.5).
    const auto cells = _bezier_cells({0, 0}, {25, 27}, {25.0 / 3, 9.0}, {50.0 / 3, 18.0}, 2);
    EXPECT_EQ(cells[1], (Cell{12, 14}));
}

TEST(CurveControls, WorkedExample) {
    CurveDraws draws;
    draws.side = 1.0;
    draws.keep1 = draws.keep2 = 0.5;
    draws.share1 = draws.share2 = 0.5;
    const RoadTuning t;
    auto [c1, c2] = control_points_({10, 10}, {10, 30}, draws, t);
    EXPECT_EQ(c1, (Point{7.0, 16.6}));
    EXPECT_EQ(c2, (Point{7.0, 23.200000000000003}));
    draws.side = -1.0;
    std::tie(c1, c2) = control_points_({10, 10}, {10, 30}, draws, t);
    EXPECT_EQ(c1.first, 13.0);
    // A control point leaves the side on a keep draw of 0.75 or more: an S curve.
    draws.keep2 = 0.75;
    std::tie(c1, c2) = control_points_({10, 10}, {10, 30}, draws, t);
    EXPECT_EQ(c1.first, 13.0);
    EXPECT_EQ(c2.first, 7.0);
}

TEST(CurveControls, ShortLegDrawsNothingLongLegDrawsFive) {
    Random rng(77), twin(77);
    EXPECT_FALSE(curve_controls_({10, 10}, {17, 13}, rng));
    EXPECT_EQ(rng.next_u32(), twin.next_u32());
    // Span exactly 8: a curve, after choice, random, uniform, random, uniform.
    const auto ctrl = curve_controls_({10, 10}, {18, 10}, rng);
    ASSERT_TRUE(ctrl);
    std::array<double, 2> sides{-1.0, 1.0};
    CurveDraws draws;
    draws.side = twin.choice(sides);
    draws.keep1 = twin.random();
    draws.share1 = twin.uniform(0.45, 1.0);
    draws.keep2 = twin.random();
    draws.share2 = twin.uniform(0.45, 1.0);
    EXPECT_EQ(*ctrl, control_points_({10, 10}, {18, 10}, draws));
    EXPECT_EQ(rng.next_u32(), twin.next_u32());
}

TEST(CurveField, SpreadsOverEveryRegionWithCurveCellsAtZero) {
    const World w = World::draw({
        "          ",
        " ...#2222 ",
        " ...#2222 ",
        " ...g2222 ",
        " ...#2222 ",
        " ..x#2222 ",
        "          ",
    });
    const CellField f = curve_field_(World::Regions(w), {{2, 1}, {2, 1}, {3, 2}});
    EXPECT_EQ(f.get({2, 1}), 0);
    EXPECT_EQ(f.get({3, 2}), 0);
    EXPECT_EQ(f.get({2, 4}), 2);   // barrier
    EXPECT_EQ(f.get({1, 8}), 6);   // the other zone
    EXPECT_EQ(f.get({5, 3}, 40), 40);  // no region: never reached
    EXPECT_EQ(f.get({5, 4}), 2);   // around it
}

// The flood grown only as far as it is read gives what the whole field holds, whatever the
// order of the reads (cells near and far, off the region map, off the square); floods that
// borrow one spare array in turn, or while another holds it, start clean.
TEST(CurveFlood, ReadsWhatTheWholeFieldHolds) {
    std::mt19937 rng(31);
    std::vector<std::int32_t> spare;
    for (int world = 0; world < 6; ++world) {
        SCOPED_TRACE("world " + std::to_string(world));
        const World w = random_world(rng, world);
        const World::Regions regions(w);
        const auto in_region = [&](Cell c) { return regions.contains(c); };
        std::vector<Cell> curve;
        const Cell p0{20 + world, 15}, p1{60, 58 - world};
        for (const Cell& c : _bezier_cells(p0, p1, {p0.r + 12.0, p0.c - 6.0}, {p1.r - 9.0, p1.c + 7.0}))
            if (regions.contains(c)) curve.push_back(c);
        const CellField whole = curve_field_(regions, curve);
        std::vector<Cell> reads;
        for (int r = -2; r < w.dim + 2; ++r)
            for (int c = -2; c < w.dim + 2; ++c) reads.push_back({r, c});
        std::shuffle(reads.begin(), reads.end(), rng);
        reads.insert(reads.begin() + world, Cell{-400, 9});
        const CurveFlood flood(in_region, curve, &spare);
        // A second flood while the first holds the spare: it makes its own array.
        const CurveFlood beside(in_region, {curve.back()}, &spare);
        EXPECT_EQ(beside.get(curve.back(), -1), 0);
        for (const Cell& c : reads) ASSERT_EQ(flood.get(c, -1), whole.get(c, -1)) << c.r << "," << c.c;
        EXPECT_EQ(flood.get({3000, 3000}, 40), 40);
    }
    // A flood with no curve cell reads the fallback everywhere.
    const World w = random_world(rng, 0);
    const CurveFlood none([&](Cell c) { return World::Regions(w).contains(c); }, {}, &spare);
    EXPECT_EQ(none.get({38, 38}, 40), 40);
}

}  // namespace
