/*
 * Checks how the connections stage seats guards on the crossing of a gate: which cells are
 * candidates, which one the draw picks, what level the guard gets, and what is counted or reported
 * when seating fails. The fixture builds a map with one straight crossing, and a stage subclass
 * books placements instead of making them. Expected draws come from a copy of the map's generator,
 * taken before the call and advanced by the same calls in the same order. Comparing both generator
 * states afterwards exposes an extra, absent or reordered draw.
 */
#include "stages/links/connections.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "core/console.hpp"
#include "core/errors.hpp"
#include "domain/template.hpp"
#include "placement/placement_fixture.hpp"

namespace {

using namespace brimsolt;
using namespace brimsolt::stages::links;
using domain::RegionValue;
using domain::rules::ConnectionType;
using placement::testing::same_state;
using grid::tile_map::Occ;

struct Placed {
    Cell cell;
    std::string subtype;
    bool water_guard;
    bool gate_guard;
    friend bool operator==(const Placed&, const Placed&) = default;
};

// Replaces the placement step, so a run records its requests without occupying a cell. Several
// gates sharing one crossing can therefore each draw from the full window. Records pile up over
// repeated runs of one stage.
struct Recording : ConnectionsStage {
    std::vector<Placed> placed;
    bool accept = true;
    bool place(MapState&, const std::string& type, Cell cell, const placement::PlaceOptions& o) override {
        EXPECT_EQ(type, "random_monster");
        // The subtype is read without a check, so the stage must set it in the filter before
        // placing.
        placed.push_back({cell, *o.filter.subtype, o.water_guard, o.gate_guard});
        return accept;
    }
};

// Zone 1 above row 36, the barrier on rows 36 to 40, zone 2 below; one straight crossing
// down column 30 from its near door (35, 30) to its far door (41, 30).
struct Crossing : ::testing::Test {
    placement::testing::Context ctx = placement::testing::make_context();
    // Refers into the context above, which must stay declared first. Likewise the redirect below
    // needs its stream built before it and destroyed after it.
    MapState& s = *ctx;
    Recording stage;
    std::ostringstream out;
    core::ConsoleRedirect redirect{out};

    Crossing() {
        for (auto& [cell, value] : s.region())
            value = cell.r < 36 ? RegionValue(ZoneId(1)) : cell.r <= 40 ? RegionValue(domain::BarrierRegion{})
                                                                        : RegionValue(ZoneId(2));
    }
    static generator::GateRecord gate(ConnectionType type = ConnectionType::GUARDED,
                                      std::optional<std::int64_t> value = 5000, std::optional<int> level = {}) {
        generator::GateRecord rec;
        rec.near = ZoneId(1);
        rec.far = ZoneId(2);
        rec.cell = {38, 30};
        rec.dir = {1, 0};
        rec.conn.zone_a = ZoneId(1);
        rec.conn.zone_b = ZoneId(2);
        rec.conn.type = type;
        rec.conn.guard_value = value;
        rec.conn.guard = level;
        rec.near_door = Cell{35, 30};
        // Listed out of order on purpose of no caller: the expected windows run by ascending row,
        // so the stage cannot simply keep this order.
        rec.line = std::vector<Cell>{{41, 30}, {38, 30}, {35, 30}, {36, 30}, {40, 30}, {37, 30}, {39, 30}};
        return rec;
    }
    void clear_sides(int r0, int r1) {
        // Starts a fresh set, dropping earlier cells. The columns 29 to 31 take in the crossing's
        // own column 30 and its neighbour on both sides.
        s._gate_clear.emplace();
        for (int r = r0; r <= r1; ++r)
            for (int c = 29; c <= 31; ++c) s._gate_clear->insert(Cell{r, c});
    }
    std::vector<Cell> column(int r0, int r1) {
        std::vector<Cell> cells;
        for (int r = r0; r <= r1; ++r) cells.push_back({r, 30});
        return cells;
    }
};

TEST_F(Crossing, SeatWindowNarrowAndWide) {
    struct Case {
        int clear_from, clear_to;          // gate-clear rows beside the crossing (none when from > to)
        std::vector<Cell> window;          // the candidate seats after the call
        std::int64_t lo, hi;               // the randint range
        std::vector<Cell> pick_from;       // what the drawn index picks from
    };
    const std::vector<Case> cases = {
        {1, 0, column(36, 40), 0, 4, column(36, 40)},    // walls on both sides all along
        {36, 40, column(36, 40), 1, 5, column(35, 41)},  // wide: no cell between walls
        {37, 39, {{36, 30}, {40, 30}}, 0, 1, {{36, 30}, {40, 30}}},
    };
    for (const Case& c : cases) {
        // The map is shared by the cases, so the cells cleared for the previous one must go first.
        s._gate_clear.reset();
        if (c.clear_from <= c.clear_to) clear_sides(c.clear_from, c.clear_to);
        core::Random replay = s.rng;
        // In the wide case the index counts along all seven cells from door to door: 1 to 5 picks
        // rows 36 to 40 and leaves out the doors at 35 and 41. With rows 37 to 39 cleared, only
        // two cells remain and the index is 0 or 1.
        const Cell want = c.pick_from[static_cast<std::size_t>(replay.randint(c.lo, c.hi))];
        EXPECT_EQ(stage._guard_seat(s, gate()), want);
        EXPECT_EQ(stage._window, c.window);
        EXPECT_TRUE(same_state(replay, s.rng));
    }
}

TEST_F(Crossing, SeatWithoutWindowIsTheGateCellAndDrawsNothing) {
    auto no_line = gate();
    no_line.line.reset();
    auto no_door = gate();
    no_door.near_door.reset();
    auto no_far = gate();
    // Zone 7 holds no cell of this map, so the crossing never reaches its far side.
    no_far.far = ZoneId(7);
    for (const auto& rec : {no_line, no_door, no_far}) {
        const core::Random before = s.rng;
        EXPECT_EQ(stage._guard_seat(s, rec), (Cell{38, 30}));
        EXPECT_EQ(stage._window, (std::vector<Cell>{{38, 30}}));
        EXPECT_TRUE(same_state(before, s.rng));
    }
    // No cell up to the far side touches the near zone: the window is that one cell.
    auto no_near = gate();
    no_near.near = ZoneId(9);
    core::Random replay = s.rng;
    // A window of one cell still goes through the draw, so the replay has to make the same call.
    replay.randint(0, 0);
    EXPECT_EQ(stage._guard_seat(s, no_near), (Cell{40, 30}));
    EXPECT_TRUE(same_state(replay, s.rng));
}

TEST_F(Crossing, GuardDrawsInOrderAndCountsForTheNearZone) {
    // The wide gate carries the default value of 5000 and still gets no guard.
    s.gate_list = {gate(ConnectionType::WIDE), gate(ConnectionType::GUARDED, 9000),
                   gate(ConnectionType::STANDARD, std::nullopt), gate(ConnectionType::STANDARD, 30000, 2)};
    core::Random replay = s.rng;
    replay.randint(0, 4);  // the wide record's seat draw
    const Cell seat = column(36, 40)[static_cast<std::size_t>(replay.randint(0, 4))];
    // The jitter comes after the seat draw and is cut to a whole number: 9000 gives 7200 to 10800.
    const auto gv = static_cast<std::int64_t>(std::trunc(9000 * replay.uniform(0.8, 1.2)));
    placement::creature_data::GuardOptions options;
    options.nominal_value = 9000;
    // The result is dropped; the call is made to advance the replay as the stage does. It takes
    // the jittered value, while the options hold the nominal one.
    placement::creature_data::pick_guard(static_cast<double>(gv), replay, options);
    replay.randint(0, 4);  // no guard value: the seat draw only
    const Cell seat2 = column(36, 40)[static_cast<std::size_t>(replay.randint(0, 4))];
    const auto gv2 = static_cast<std::int64_t>(std::trunc(30000 * replay.uniform(0.8, 1.2)));
    options.nominal_value = 30000;
    placement::creature_data::pick_guard(static_cast<double>(gv2), replay, options);
    const std::int64_t before = s.zone_value[ZoneId(1)];
    stage.run(s);
    // The template's level stays, also where the value gives another.
    EXPECT_EQ(stage.placed, (std::vector<Placed>{{seat, "level_3", false, true}, {seat2, "level_2", false, true}}));
    // Two of the four gates had a guard placed, and both count for zone 1, their near side.
    EXPECT_EQ(s.zone_value[ZoneId(1)], before + 2);
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(same_state(replay, s.rng));
}

TEST_F(Crossing, TakenSeatsAndRefusedPlacementsWarn) {
    // The whole window occupied: no guard, no count, the first warning, still one draw.
    for (const Cell& c : column(36, 40)) s.occ().add_flag(c, Occ::PLACED);
    s.gate_list = {gate()};
    const std::int64_t before = s.zone_value[ZoneId(1)];
    stage.run(s);
    EXPECT_TRUE(stage.placed.empty());
    EXPECT_EQ(s.zone_value[ZoneId(1)], before);
    EXPECT_EQ(out.str(), "    WARNING: gate \u0413\u041e has NO free seat on its crossing (38, 30) (near=1) \u2014 gate left "
                         "UNGUARDED\n");
    EXPECT_EQ(s.faults, (std::vector<std::string>{"link 1-2: no free seat for the guard of the gate at (38, 30)"}));
    // One window cell free: the fallback takes it; a refused placement warns and still counts.
    out.str("");
    // With a single free cell the outcome does not depend on which seat is drawn.
    s.occ().discard_flag(Cell{39, 30}, Occ::PLACED);
    stage.accept = false;
    stage.run(s);
    ASSERT_EQ(stage.placed.size(), 1u);
    EXPECT_EQ(stage.placed[0].cell, (Cell{39, 30}));
    EXPECT_EQ(s.zone_value[ZoneId(1)], before + 1);
    EXPECT_EQ(out.str(), "    WARNING: gate \u0413\u041e FAILED to seat at (39, 30) (near=1) \u2014 gate left UNGUARDED\n");
    // Faults add up over both runs, so the refused placement is the second entry.
    ASSERT_EQ(s.faults.size(), 2u);
    EXPECT_EQ(s.faults[1], "link 1-2: the guard of the gate at (38, 30) could not be seated");
}

TEST_F(Crossing, WaterSeatTakesTheLevelOfTheWaterStacks) {
    // The whole window is water, so whichever seat is drawn is a water seat.
    for (const Cell& c : column(36, 40)) s.water_cells().insert(c);
    s.gate_list = {gate(ConnectionType::GUARDED, 600, 4)};
    stage.run(s);
    // 600 jittered, then scaled by 1.5 and 1.25: level 3 whatever the draw, not the given 4.
    ASSERT_EQ(stage.placed.size(), 1u);
    // The jitter gives 480 to 720, and the two factors make that 900 to 1350, a span that stays
    // within one level.
    EXPECT_EQ(stage.placed[0].subtype, "level_3");
    EXPECT_TRUE(stage.placed[0].water_guard);
}

TEST_F(Crossing, AGuardLevelOffTheLadderNamesTheConnection) {
    s.gate_list = {gate(ConnectionType::GUARDED, 5000, 7)};
    try {
        stage.run(s);
        // Reached only if the run returns normally; an exception of another type is not caught
        // here and fails the test by itself.
        ADD_FAILURE() << "no error";
    } catch (const core::LookupError& e) {
        EXPECT_STREQ(e.what(), "connection 1-2: guard level 7 is not one of the guard levels 1 to 4");
    }
}

}  // namespace
