// Gate corridors and gate lanes: the line rasteriser, the dry gate-clear corridor to the
// first town of each side, and the road lane across a gate with its doors as road ends.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "core/console.hpp"
#include "road_net_fixture.hpp"
#include "stages/roads/gates.hpp"
#include "stages/roads/state.hpp"

using namespace road_net;
using namespace brimsolt::stages::roads;

namespace {

TEST(LineCells, RoundsHalfToEvenInDoubleArithmetic) {
    using Line = std::vector<Cell>;
    EXPECT_EQ(_line_cells({0, 0}, {2, 1}), (Line{{0, 0}, {1, 0}, {2, 1}}));
    EXPECT_EQ(_line_cells({0, 0}, {6, 3}), (Line{{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 2}, {6, 3}}));
    EXPECT_EQ(_line_cells({10, 10}, {6, 7}), (Line{{10, 10}, {9, 9}, {8, 8}, {7, 8}, {6, 7}}));
    EXPECT_EQ(_line_cells({5, 5}, {5, 5}), (Line{{5, 5}, {5, 5}}));
    // 11 * (15 / 22) is 7.499999999999999; 3 + that is exactly 10.5, which rounds to 10.
    EXPECT_EQ(_line_cells({0, 0}, {22, 11})[15], (Cell{15, 7}));
    EXPECT_EQ(_line_cells({5, 3}, {27, 14})[15], (Cell{20, 10}));
}

// Zone 1 (columns 0-9) and zone 2 (11-20) on either side of a barrier column, a lake in zone
// 1 on the way to its town.
struct Corridors : ::testing::Test {
    Net net{std::vector<std::string>(9, "1111111111#2222222222")};
    void SetUp() override {
        net.gate_clear();
        net->town_pos[ZoneId(1)] = {at(4, 2)};
        net->town_pos[ZoneId(2)] = {at(4, 18), at(0, 12)};
        for (int r = 3; r <= 5; ++r) {
            net->water_cells().insert(at(r, 5));
            net->water_deep.insert(at(r, 5));
        }
        net.sync();
        net->gate_list.push_back(gate(ZoneId(1), ZoneId(2), at(4, 10), {0, 1}, at(4, 9), at(4, 11)));
        net->gate_list.push_back(gate(ZoneId(1), ZoneId(2), at(8, 10), {0, 1}, at(8, 9), at(8, 11), false));
    }
};

TEST_F(Corridors, DryGateClearBandToTheFirstTownOfEachSide) {
    reserve_road_corridors(*net);
    const CellSet& gc = *net->_gate_clear;
    for (int r = 3; r <= 5; ++r)
        for (int c = 1; c <= 19; ++c) EXPECT_TRUE(gc.contains(at(r, c))) << r << "," << c;
    EXPECT_FALSE(gc.contains(at(4, 0)));
    EXPECT_FALSE(gc.contains(at(4, 20)));
    EXPECT_FALSE(gc.contains(at(2, 12)));  // the second town of zone 2 gets none
    EXPECT_FALSE(gc.contains(at(7, 8)));   // the gate without a road gets none
    for (int r = 3; r <= 5; ++r) {
        EXPECT_FALSE(net->water_cells().count(at(r, 5)));
        EXPECT_FALSE(net->water_deep.count(at(r, 5)));
        EXPECT_TRUE(net->occ().has_flag(at(r, 5), Occ::FREE_PATHS));
    }
}

TEST_F(Corridors, NoGateClearSetNoCorridorAndSideWithoutTown) {
    net->_gate_clear.reset();
    reserve_road_corridors(*net);
    EXPECT_FALSE(net->_gate_clear);
    EXPECT_TRUE(net->water_cells().count(at(4, 5)));
    net.gate_clear();
    net->town_pos[ZoneId(1)].clear();
    reserve_road_corridors(*net);
    EXPECT_FALSE(net->_gate_clear->contains(at(4, 5)));
    EXPECT_TRUE(net->_gate_clear->contains(at(4, 15)));
}

// A zone without a town whose shore water covers a gate's door: the lane goes on along its
// axis over the water until the zone's land, or the door stays an islet that no road of the
// zone reaches; the water beside the axis and a gate without a road stay wet.
TEST_F(Corridors, LaneCarriedOverShoreWaterPastItsDoorToTheZonesLand) {
    net->town_pos[ZoneId(2)].clear();
    for (int r = 3; r <= 5; ++r)
        for (int c = 11; c <= 13; ++c) net->water_cells().insert(at(r, c));
    net->water_cells().insert(at(8, 11));
    net.sync();
    reserve_road_corridors(*net);
    const CellSet& gc = *net->_gate_clear;
    for (int c = 11; c <= 13; ++c) {
        EXPECT_FALSE(net->water_cells().count(at(4, c))) << c;
        EXPECT_TRUE(gc.contains(at(4, c))) << c;
        EXPECT_TRUE(net->occ().has_flag(at(4, c), Occ::FREE_PATHS)) << c;
    }
    EXPECT_FALSE(gc.contains(at(4, 14)));  // dry land ends the carry
    // Zone 1's corridor to its town dries the margin of column 11; the carry dries no margin.
    for (int c = 12; c <= 13; ++c) {
        EXPECT_TRUE(net->water_cells().count(at(3, c))) << c;
        EXPECT_TRUE(net->water_cells().count(at(5, c))) << c;
    }
    EXPECT_TRUE(net->water_cells().count(at(8, 11)));
}

// A gate from zone 1 down column 10 into zone 2, whose door (8, 10) lies on shore water that
// fills zone 2 west of column 15 from row 8 down: carried along its axis the lane meets no
// land, and the corridor to zone 2's home (its town, or in a zone without one its centre)
// runs from the gate along row 4 through the barrier, away from the door. The door must join
// that home over zone 2's dry ground all the same: the shortest way, along row 8, is dried.
TEST(ShoreDoor, ADoorOffItsZonesLandIsJoinedToItsHome) {
    struct Case {
        const char* name;
        bool town;      // zone 2's home is a town, else its centre
        int sea_to;     // the shore water of zone 2 covers columns 0 to this
        int dried_to;   // the way dried along row 8 runs from column 11 to this
    };
    for (const Case& k : {Case{"town", true, 14, 14}, Case{"centre", false, 14, 14},
                          Case{"door on land", true, 9, 10}}) {
        SCOPED_TRACE(k.name);
        std::vector<std::string> rows;
        for (int r = 0; r < 2; ++r) rows.push_back("111111111111111#22222");
        for (int r = 2; r < 8; ++r) rows.push_back("################22222");
        for (int r = 8; r < 12; ++r) rows.push_back("222222222222222222222");
        Net net{rows};
        net.gate_clear();
        for (int r = 8; r < 12; ++r)
            for (int c = 0; c <= k.sea_to; ++c) net->water_cells().insert(at(r, c));
        net->town_pos[ZoneId(1)] = {at(0, 5)};
        if (k.town)
            net->town_pos[ZoneId(2)] = {at(4, 18)};
        else
            net->zc.insert_or_assign(ZoneId(2), at(4, 18));
        net.sync();
        net->gate_list.push_back(gate(ZoneId(1), ZoneId(2), at(4, 10), {1, 0}, at(1, 10), at(8, 10)));
        reserve_road_corridors(*net);
        const auto dry = [&](Cell c) {
            const auto it = net->region().find(c);
            return it != net->region().end() && it->second == brimsolt::domain::RegionValue(ZoneId(2)) &&
                   !net->water_cells().count(c);
        };
        // The walker's step rule over zone 2's dry ground, from the door.
        std::set<Cell> seen{at(8, 10)};
        std::vector<Cell> todo{at(8, 10)};
        while (!todo.empty()) {
            const Cell c = todo.back();
            todo.pop_back();
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc) {
                    const Cell n{c.r + dr, c.c + dc};
                    if (seen.count(n) || !dry(n) || (dr && dc && !dry({c.r + dr, c.c}) && !dry({c.r, c.c + dc})))
                        continue;
                    seen.insert(n);
                    todo.push_back(n);
                }
        }
        EXPECT_TRUE(seen.count(at(4, 18))) << "the door walks to zone 2's home";
        for (int c = 11; c <= k.sea_to; ++c) {
            const bool dried = c <= k.dried_to;
            EXPECT_EQ(net->water_cells().count(at(8, c)) == 0, dried) << c;
            EXPECT_EQ(net->_gate_clear->contains(at(8, c)), dried) << c;
            EXPECT_EQ(net->occ().has_flag(at(8, c), Occ::FREE_PATHS), dried) << c;
            EXPECT_TRUE(net->water_cells().count(at(9, c))) << c;  // one way only
        }
        for (int c = 0; c < 10; ++c) EXPECT_TRUE(net->water_cells().count(at(8, c))) << c;
    }
}

TEST_F(Corridors, LaneTurnsTheAxisIntoRoadWithAClearMargin) {
    net.gate_clear().insert(at(4, 10));
    net.sync();
    GateRecord& g = net->gate_list.front();
    g.line = std::vector<Cell>{at(4, 11), at(4, 9), at(4, 10)};
    _reserve_gate_lane(*net, g);
    for (int c = 9; c <= 11; ++c) EXPECT_TRUE(net->occ().has_flag(at(4, c), Occ::ROAD));
    for (int r = 3; r <= 5; ++r)
        for (int c = 8; c <= 12; ++c) EXPECT_TRUE(net->occ().has_flag(at(r, c), Occ::CLEAR));
    EXPECT_EQ(*brimsolt::stages::roads::caches(*net).road_ends, (CellSet{at(4, 9), at(4, 11)}));
    // No road flag on a gate without a road.
    _reserve_gate_lane(*net, net->gate_list.back());
    EXPECT_FALSE(net->occ().has_flag(at(8, 9), Occ::ROAD));
}

TEST_F(Corridors, LaneWithoutLineOffTheGateLinesGetsClearButNoRoad) {
    net.gate_clear().insert(at(4, 10));
    net->_gate_lines = CellSet{at(0, 0)};
    net.sync();
    _reserve_gate_lane(*net, net->gate_list.front());
    EXPECT_TRUE(net->occ().has_flag(at(4, 9), Occ::ROAD));
    EXPECT_FALSE(net->occ().has_flag(at(4, 10), Occ::ROAD));
    EXPECT_TRUE(net->occ().has_flag(at(3, 10), Occ::CLEAR));
}

TEST_F(Corridors, AxisMissingASideIsReportedAndNothingIsLaned) {
    std::ostringstream out;
    brimsolt::core::ConsoleRedirect to(out);
    GateRecord g = net->gate_list.front();
    g.far_door.reset();
    _reserve_gate_lane(*net, g);
    g.near_door.reset();
    _reserve_gate_lane(*net, g);
    EXPECT_EQ(out.str(),
              "    !! gate (34, 40): crossing axis never reaches far=2 \u2014 that side's roads cannot join the network\n"
              "    !! gate (34, 40): crossing axis never reaches near=1, far=2 \u2014 that side's roads cannot join the network\n");
    EXPECT_FALSE(net->occ().has_flag(at(4, 9), Occ::ROAD));
    EXPECT_FALSE(brimsolt::stages::roads::caches(*net).road_ends);
}

}  // namespace
