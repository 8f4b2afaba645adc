/*
 * Checks where the repair flood starts and which cells it reaches. Starts come from the door of
 * each zone's first town, moved to a free neighbour if blocked, or from the underground link
 * arrivals when there are no towns. The flood then spreads from such starts over a set of passable
 * cells.
 */
#include "stages/fill/repair.hpp"

#include <gtest/gtest.h>

#include "placement/placement_fixture.hpp"

namespace {

using namespace brimsolt;
using namespace brimsolt::stages::repair;
using placement::testing::make_context;
using domain::ZoneId;
using generator::MapState;
using tile_map::Occ;

TEST(RepairStarts, DoorOfEachZonesFirstTownMovedToAFreeNeighbour) {
    auto ctx = make_context();
    MapState& s = *ctx;
    s.zone_order = {ZoneId(1), ZoneId(2), ZoneId(3), ZoneId(4)};
    // Zone 1: an open door. Zone 2: a blocked door whose upper neighbour blocks too. Zone 3:
    // a door walled on all four sides. Zone 4: no towns.
    s.town_pos[ZoneId(1)] = {{20, 30}, {25, 30}};
    s.anchor_visit().insert_or_assign(Cell{20, 30}, Cell{21, 30});
    s.anchor_visit().insert_or_assign(Cell{25, 30}, Cell{26, 30});
    s.town_pos[ZoneId(2)] = {{50, 30}};
    s.anchor_visit().insert_or_assign(Cell{50, 30}, Cell{51, 30});
    for (const Cell& c : std::vector<Cell>{{51, 30}, {50, 30}}) s.occ().add_flag(c, Occ::SOLID);
    s.town_pos[ZoneId(3)] = {{50, 40}};  // no recorded visit: the anchor
    for (const Cell& c : std::vector<Cell>{{50, 40}, {49, 40}, {51, 40}, {50, 39}, {50, 41}})
        s.occ().add_flag(c, Occ::OBSTACLE);
    s.town_pos[ZoneId(4)] = {};
    s._ug_portals = {{ZoneId(1), {30, 30}}};
    // The second town of zone 1 adds no start, and neither does the portal at (30, 30), since
    // towns exist. Zone 3 finds no free neighbour and keeps its blocked cell.
    EXPECT_EQ(flood_starts(s), (std::vector<Cell>{{21, 30}, {52, 30}, {50, 40}}));
    // A walk-onto cell does not block.
    s.occ().add_flag(Cell{50, 40}, Occ::WALK_ONTO);
    EXPECT_EQ(_standable(s, Cell{50, 40}), (Cell{50, 40}));
    EXPECT_EQ(_standable(s, std::nullopt), std::nullopt);
}

TEST(RepairStarts, WithoutTownsTheLinkArrivalsStart) {
    auto ctx = make_context();
    MapState& s = *ctx;
    s.zone_order = {ZoneId(1), ZoneId(2)};
    EXPECT_TRUE(flood_starts(s).empty());
    s._ug_portals = {{ZoneId(1), {30, 30}}, {ZoneId(2), {50, 30}}, {ZoneId(1), {30, 30}}};
    s.anchor_visit().insert_or_assign(Cell{30, 30}, Cell{31, 30});
    // An arrival with a recorded visit cell starts there, another at its own cell. Order and
    // duplicates are kept.
    EXPECT_EQ(flood_starts(s), (std::vector<Cell>{{31, 30}, {50, 30}, {31, 30}}));
}

TEST(RepairStarts, StrictFloodRefusesAClosedCorner) {
    auto ctx = make_context();
    const CellSet passable{{10, 10}, {11, 11}, {12, 12}, {12, 13}};
    // The diagonal to (11, 11) is refused because neither (10, 11) nor (11, 10) is passable.
    EXPECT_EQ(strict_reach(*ctx, {{10, 10}}, passable), (CellSet{{10, 10}}));
    CellSet shoulder = passable;
    shoulder.insert(Cell{10, 11});
    // (11, 11) is now reached by straight steps through (10, 11), while the corner to (12, 12)
    // stays closed. The start (40, 40) is not passable and is dropped.
    EXPECT_EQ(strict_reach(*ctx, {{10, 10}, {40, 40}}, shoulder),
              (CellSet{{10, 10}, {10, 11}, {11, 11}}));
    EXPECT_TRUE(strict_reach(*ctx, {}, passable).empty());
    EXPECT_TRUE(strict_reach(*ctx, {{40, 40}}, passable).empty());
}

}  // namespace
