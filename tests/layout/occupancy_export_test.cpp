/*
 * Checks the two read-outs of a laid-out map: the tile map of roles and owners, and the character
 * picture of the skeleton. Each test draws a small region map at ORIGIN, sets flags, free paths or
 * corridors by hand on the context, runs the export and compares single cells with expected
 * values. The inputs overlap on purpose, so that the results show which layer wins on a shared
 * cell.
 */
#include "layout/occupancy_export.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "layout/passages_fixture.hpp"
#include "layout/skeleton.hpp"
#include "layout/state.hpp"
#include "mapfile/h4c_map.hpp"

namespace brimsolt::layout::geometry_regions {
namespace {

using namespace layout::testing;
using grid::tile_map::Occ;
using grid::tile_map::Role;

TEST(OccupancyExport, HighestRoleAndItsOwnerWin) {
    Drawn d(four_zones({}), {
        "11111",
        "#####",
        "22222",
    });
    // Flags go into the live occupancy of the context, the source that build_occupancy reads, and
    // not into the exported map.
    auto& occ = *d->cells->occ;
    const auto flag = [&](int r, int c, std::uint32_t bits) { occ.add_flag(Drawn::at(r, c), bits); };
    // Water under barrier cell (1, 0).
    const auto water = d->geo().tile_index(Drawn::at(1, 0).r, Drawn::at(1, 0).c);
    // The tile index is optional, so the test stops here before dereferencing an empty one.
    ASSERT_TRUE(water);
    d->map->tiles[static_cast<std::size_t>(*water)].base_terrain = 0;
    // Gate line through the barrier at column 2, on the skeleton.
    d->_gate_lines = CellSet{Drawn::at(1, 2), Drawn::at(1, 3)};
    // Three of these cells also get a flag below: at (0, 1) the skeleton beats the road, while at
    // (0, 2) and (0, 4) the obstacle beats the skeleton.
    d->set_free_paths(std::vector<Cell>{Drawn::at(1, 2), Drawn::at(0, 1), Drawn::at(0, 2),
                                        Drawn::at(0, 4)});
    // Two flags on one cell test the ranking: the guard outranks the visit cell here, and at (2,
    // 1) the road outranks the placed object.
    flag(0, 0, Occ::VISIT_CELLS | Occ::GUARD);
    flag(0, 1, Occ::ROAD);
    flag(0, 2, Occ::OBSTACLE);
    flag(0, 3, Occ::PLACED);
    flag(0, 4, Occ::PLACED | Occ::OBSTACLE);
    flag(2, 0, Occ::VISIT_CELLS);
    flag(2, 1, Occ::PLACED | Occ::ROAD);

    // The returned reference is to the map the context holds, so the later checks can go through
    // d->tm.
    auto& tm = build_occupancy(*d);
    EXPECT_EQ(d->tm.get(), &tm);
    struct Case {
        int r, c;
        Role role;
        std::optional<std::string> owner;
    };
    // Both gate cells lose the barrier role: (1, 2) shows the skeleton, and (1, 3), with nothing
    // on it, is free and has no owner.
    const Case cases[] = {
        {0, 0, Role::MONSTER, "guard"},      {0, 1, Role::SKELETON, "skeleton"},
        {0, 2, Role::OBJECT_BODY, "object"}, {0, 3, Role::OBJECT_DECO, "object"},
        {0, 4, Role::OBJECT_BODY, "object"}, {1, 0, Role::WATER, "terrain"},
        {1, 1, Role::BARRIER, "barrier"},    {1, 2, Role::SKELETON, "skeleton"},
        {1, 3, Role::FREE, std::nullopt},    {2, 0, Role::VISIT, "visit"},
        {2, 1, Role::ROAD, "road"},          {2, 2, Role::FREE, std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.r << "," << k.c);
        EXPECT_EQ(tm.role(Drawn::at(k.r, k.c)), k.role);
        EXPECT_EQ(tm.owner(Drawn::at(k.r, k.c)), k.owner);
    }
    // The export is a snapshot, and its flag layer stays empty.
    flag(2, 2, Occ::GUARD);
    // This must be read before the next build_occupancy call, which would take in the new guard
    // flag.
    EXPECT_EQ(d->tm->role(Drawn::at(2, 2)), Role::FREE);
    EXPECT_FALSE(d->tm->has_flag(Drawn::at(0, 2), Occ::OBSTACLE));

    // Without gate lines every barrier cell is barrier.
    d->_gate_lines.reset();
    // The same cell was free in the first export, when it was a gate line cell.
    EXPECT_EQ(build_occupancy(*d).role(Drawn::at(1, 3)), Role::BARRIER);
}

TEST(SkeletonPicture, CharactersAndSampling) {
    const std::map<char, domain::RegionValue> legend = {
        {'N', ZoneId("north")}, {'C', ZoneId("center")}, {'x', ZoneId("xy")}};
    Drawn d(four_zones({}), {"NN#Cx", "1####"}, legend);
    d->set_free_paths(std::vector<Cell>{Drawn::at(0, 1), Drawn::at(1, 2), Drawn::at(1, 0)});
    // A skeleton cell in the corridor of zone 1 is drawn 'o', as at (1, 2); the one in the
    // corridor of id 7 stays '+'.
    brimsolt::layout::caches(*d).passage_corridor.insert_or_assign(1, CellSet{Drawn::at(1, 2)});
    brimsolt::layout::caches(*d).passage_corridor.insert_or_assign(7, CellSet{Drawn::at(1, 0)});  // not an outer zone
    // A copy of the generator draws the same next number as the original only if the picture used
    // up no random numbers in between.
    core::Random before = d->rng;
    const std::string pic = ascii_skeleton(*d);
    EXPECT_EQ(d->rng.random(), before.random());

    std::vector<std::string> lines;
    std::istringstream in(pic);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 76u);
    // getline gives the same 76 lines with or without a final newline, so its absence needs its
    // own check.
    EXPECT_NE(pic.back(), '\n');
    for (const auto& line : lines) EXPECT_EQ(line.size(), 76u);
    const auto row = [&](int r) { return lines[static_cast<std::size_t>(ORIGIN.r + r)].substr(ORIGIN.c, 5); };
    // The skeleton covers the second 'N', and the zone with the two-letter id is drawn as '.'.
    EXPECT_EQ(row(0), "N+#C.");
    EXPECT_EQ(row(1), "+#o##");
    EXPECT_EQ(lines[0][0], ' ');  // outside the diamond
    // The region map's other cells have no entry: "." inside the diamond.
    EXPECT_EQ(lines[static_cast<std::size_t>(ORIGIN.r + 5)][ORIGIN.c], '.');

    // A coarser target samples every second cell.
    const std::string coarse = ascii_skeleton(*d, 30);
    // Every second of 76 columns gives 38 characters before the first newline, so a target of 30
    // is no upper limit on the width.
    EXPECT_EQ(coarse.find('\n'), 38u);
}

TEST(SkeletonPicture, BuildsASkeletonWhenThereIsNone) {
    Drawn d(four_zones({}), {"1111111111"});
    d.centre(1, 0, 0);
    // Narrowed to the one zone that has cells in this drawing.
    d->all_zones = {ZoneId(1)};
    const std::string pic = ascii_skeleton(*d);
    // The skeleton built for the picture stays in the context afterwards.
    EXPECT_FALSE(d->free_paths().empty());
    EXPECT_NE(pic.find('+'), std::string::npos);
}

}  // namespace
}  // namespace brimsolt::layout::geometry_regions
