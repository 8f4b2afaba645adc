/*
 * Checks how a guarded value turns into a guard: its level, the threshold of its zone, the army,
 * and the cells around the guarded object. A test that needs a map builds its own context and
 * edits the template or the cell tables before the call, so no state passes between tests. Where
 * chance matters, the generator is copied first, the expected draws are made on the copy, and both
 * states are compared at the end, so a missing or extra draw shows up.
 */
#include "placement/guard_calc.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/errors.hpp"
#include "domain/template.hpp"
#include "placement/placement_fixture.hpp"

namespace {

using namespace brimsolt;
using namespace brimsolt::placement::guard_calc;
using placement::testing::make_context;
using placement::testing::same_state;
using Stack = placement::creature_data::GuardStack;
using grid::cell_set::CellSet;
using grid::tile_map::Occ;

TEST(GuardCalc, LevelLadderIsInclusive) {
    // The values straddle each limit, and the limit itself belongs to the upper level: 24999 is
    // still 3, 25000 is 4. Zero and negative values stay at 1.
    const std::pair<double, int> cases[] = {{25000, 4}, {24999, 3}, {8000, 3}, {7999, 2},
                                            {2000, 2},  {1999, 1},  {0, 1},    {-5, 1}};
    for (const auto& [value, level] : cases) EXPECT_EQ(level_from_value(value), level) << value;
}

TEST(GuardCalc, HalflingArmyRoundsHalvesToEvenWithinOneAndHundredFifty) {
    // The counts fit one halfling per 70 of value. 105 / 70 = 1.5 and 175 / 70 = 2.5 both give 2,
    // where rounding halves up would turn the second into 3. 35 / 70 = 0.5 rounds to 0 and is
    // lifted to 1; 20000 / 70 is about 286 and is cut to 150.
    const std::pair<double, std::int64_t> cases[] = {{20000, 150}, {30, 1}, {9375, 134},
                                                     {35, 1},      {105, 2}, {175, 2}};
    for (const auto& [value, count] : cases)
        EXPECT_EQ(halfling_army(value), (Army{Stack{"halfling", count}})) << value;
}

TEST(GuardCalc, ThresholdOfTheZone) {
    auto ctx = make_context();
    auto& zones = ctx.tmpl->zones;
    // An explicit 0 is a threshold of its own and must not be taken for "not set".
    zones[ZoneId(1)].min_guarded_value = 0;
    zones[ZoneId(2)].guard_strength = 3;
    zones[ZoneId(3)].guard_strength = 5;
    zones[ZoneId(4)].guard_strength = 5;
    // Zones 3 and 4 share strength 5, which has no threshold; the explicit 700 spares zone 4 the
    // lookup that throws for zone 3.
    zones[ZoneId(4)].min_guarded_value = 700;
    EXPECT_EQ(zone_min_guarded(*ctx, ZoneId(1)), 0);
    EXPECT_EQ(zone_min_guarded(*ctx, ZoneId(2)), 1000);
    EXPECT_EQ(zone_min_guarded(*ctx, ZoneId(0)), 1500);
    EXPECT_EQ(zone_min_guarded(*ctx, ZoneId(4)), 700);
    try {
        zone_min_guarded(*ctx, ZoneId(3));
        ADD_FAILURE() << "no error";
    } catch (const core::LookupError& e) {
        EXPECT_STREQ(e.what(), "zone 3: guard strength 5 has no guarded-value threshold");
    }
    EXPECT_THROW(zone_strength(*ctx, ZoneId(9)), core::LookupError);
}

TEST(GuardCalc, JitterDrawsOneUniformAndTruncatesTowardZero) {
    auto ctx = make_context();
    // The negative value tells truncation from flooring: -2.7 times 0.8 to 1.2 lies between -3.24
    // and -2.16, so -3 or -2 is right, while flooring could give -4.
    for (const double value : {9375.0, -2.7}) {
        core::Random replay = ctx->rng;
        const double u = replay.uniform(0.8, 1.2);
        const std::int64_t got = jitter_value(*ctx, value);
        EXPECT_EQ(got, static_cast<std::int64_t>(std::trunc(value * u)));
        EXPECT_TRUE(same_state(replay, ctx->rng));
    }
    for (int i = 0; i < 200; ++i) {
        const std::int64_t v = jitter_value(*ctx, 9375.0);
        // The ends of the range: 9375 x 0.8 = 7500 and 9375 x 1.2 = 11250.
        EXPECT_GE(v, 7500);
        EXPECT_LE(v, 11250);
    }
}

TEST(GuardCalc, StacksTakeTheLevelFromTheUnjitteredValue) {
    auto ctx = make_context();
    ctx.tmpl->zones[ZoneId(1)].guard_strength = 1;
    struct Case {
        double value;
        int monster, guard;
        double base;
        int level;
    };
    // The bases fit one factor for the monster strength and one for the zone: 5000 x 1.5 x 1.25 =
    // 9375. Zone strength 5 gives the same 1500 as strength 1, although zone_min_guarded throws
    // for it.
    const Case cases[] = {{5000, 3, 2, 9375.0, 4}, {300, 1, 1, 300.0, 1}, {240.4, 2, 1, 300.5, 2},
                          {1000, 3, 1, 1500.0, 3}, {1000, 3, 5, 1500.0, 3}};
    for (const Case& c : cases) {
        ctx.tmpl->monster_strength = c.monster;
        ctx.tmpl->zones[ZoneId(2)].guard_strength = c.guard;
        const ZoneId zone = c.guard == 1 ? ZoneId(1) : ZoneId(2);
        core::Random replay = ctx->rng;
        // The jitter draw comes before the draws of pick_guard, and both use the same copy. The
        // jittered, truncated number is the target; the unjittered base goes in as nominal_value.
        const std::int64_t target = static_cast<std::int64_t>(std::trunc(c.base * replay.uniform(0.8, 1.2)));
        placement::creature_data::GuardOptions options;
        options.nominal_value = c.base;
        const Army want = placement::creature_data::pick_guard(static_cast<double>(target), replay, options).stacks;
        const auto [army, level] = stacks(*ctx, c.value, zone);
        EXPECT_EQ(level, c.level) << c.value;
        EXPECT_EQ(army, want) << c.value;
        EXPECT_TRUE(same_state(replay, ctx->rng));
    }
    ctx.tmpl->monster_strength = 4;
    EXPECT_THROW(stacks(*ctx, 100, ZoneId(1)), core::LookupError);
}

TEST(GuardCalc, RegisterByValueOrByCatalogueGuardCells) {
    auto ctx = make_context();
    MapState& s = *ctx;
    ctx.tmpl->zones[ZoneId(1)].min_guarded_value = 500;
    const Cell door{21, 30};
    s.anchor_visit().insert_or_assign(Cell{20, 30}, door);
    const core::Random before = s.rng;
    // The threshold is exclusive: a value of 500 against 500 registers nothing, 501 does.
    register_(s, {20, 30}, 500, ZoneId(1));
    EXPECT_TRUE(s.guard_targets.empty());
    register_(s, {20, 30}, 501, ZoneId(1), true);
    register_(s, {20, 30}, 501.5, ZoneId(1));
    s.cell_guardcells().insert_or_assign(Cell{20, 40}, std::vector<Cell>{{0, 0}});
    // Guard cells from the catalogue are enough by themselves: value 0 is far below the threshold
    // of 500 and is still registered.
    register_(s, {20, 40}, 0, ZoneId(1));
    // Three entries for two anchors: a second call for the same anchor appends and does not
    // replace.
    ASSERT_EQ(s.guard_targets.size(), 3u);
    EXPECT_EQ(s.guard_targets[0].anchor, (Cell{20, 30}));
    EXPECT_EQ(s.guard_targets[0].visit, door);
    EXPECT_EQ(s.guard_targets[1].value, 501.5);
    EXPECT_EQ(s.guard_targets[2].anchor, (Cell{20, 40}));
    EXPECT_EQ(s.guard_targets[2].zone, ZoneId(1));
    EXPECT_TRUE(same_state(before, s.rng));
}

TEST(GuardCalc, GuardCellsAndRoadEntrances) {
    auto ctx = make_context();
    MapState& s = *ctx;
    // Offsets count from 1, so {1, 1} would be the anchor itself: {0, 1} at {10, 20} gives {10 + 0
    // - 1, 20 + 1 - 1} = {9, 20}.
    s.cell_guardcells().insert_or_assign(Cell{10, 20}, std::vector<Cell>{{0, 1}, {2, 3}});
    EXPECT_EQ(obj_guard_cells(s, {10, 20}), (std::vector<Cell>{{9, 20}, {11, 22}}));
    EXPECT_TRUE(obj_guard_cells(s, {10, 21}).empty());
    EXPECT_FALSE(_catalog_guarded(s, {10, 21}));

    // A door at (20, 30) and guard cells (20, 32), (19, 30) (also a door side) and a blocked
    // (20, 33); of the door's other sides one is solid and one a barrier cell.
    const Cell anchor{20, 31};
    s.anchor_visit().insert_or_assign(anchor, Cell{20, 30});
    s.cell_guardcells().insert_or_assign(anchor, std::vector<Cell>{{1, 2}, {0, 0}, {1, 3}});
    s.occ().add_flag(Cell{20, 33}, Occ::OBSTACLE);
    s.occ().add_flag(Cell{20, 29}, Occ::SOLID);
    s.region().insert_or_assign(Cell{21, 30}, domain::BarrierRegion{});
    // Guard cells come first, in catalogue order, then the usable door sides. {19, 30} qualifies
    // as both and is listed once; the anchor {20, 31} counts as a door side.
    EXPECT_EQ(road_entrances(s, anchor), (std::vector<Cell>{{20, 32}, {19, 30}, {20, 31}}));
    // A gate-clear barrier cell is usable.
    s._gate_clear = CellSet{{21, 30}};
    // Without the offset {0, 0}, {19, 30} now gets in as a door side only.
    s.cell_guardcells().insert_or_assign(anchor, std::vector<Cell>{{1, 2}});
    EXPECT_EQ(road_entrances(s, anchor), (std::vector<Cell>{{20, 32}, {19, 30}, {21, 30}, {20, 31}}));
    // Door sides outside the map are left out: the first cell of the top row.
    int c = 0;
    while (!s.geo().in_diamond(1, c)) ++c;
    // c is the leftmost map cell of row 1, so the sides above and to the left both fall outside.
    const Cell top{1, c};
    s.anchor_visit().insert_or_assign(top, top);
    EXPECT_EQ(road_entrances(s, top), (std::vector<Cell>{{2, c}, {1, c + 1}}));
}

}  // namespace
