// The loot-pocket geometry: deep cells of a zone, straight spurs back to the skeleton, the
// mate cell with its walls, and the walls themselves.
#include <gtest/gtest.h>

#include "stages/loot_fixture.hpp"
#include "mapfile/h4c_map.hpp"
#include "stages/treasure/loot.hpp"

using namespace loot_test;
namespace loot = brimsolt::stages::treasure::loot;

namespace {

const ZoneId Z1{1};
const ZoneId Z2{2};

}  // namespace

TEST(DeepCells, CellsAwayFromTheSkeletonInRegionOrderThenShuffled) {
    World w({});
    MapState& s = *w.ctx;
    // A block is given as zone, top-left cell, rows and columns, so Z1 covers rows 30 to 34 and
    // columns 30 to 35.
    set_region(s, {{Z1, {30, 30}, 5, 6}, {Z2, {35, 30}, 2, 6}});
    s.add_free_path({32, 30});  // its whole 3 x 3 block is not deep
    s.add_free_path({36, 34});  // a skeleton cell of another zone still counts
    // Column 35 carries a different reason for exclusion in each of its five rows: placed, road,
    // clear, visit cell and water.
    flag(s, {{30, 35}}, Occ::PLACED);
    flag(s, {{31, 35}}, Occ::ROAD);
    flag(s, {{32, 35}}, Occ::CLEAR);
    flag(s, {{33, 35}}, Occ::VISIT_CELLS);
    s.water_cells().insert({34, 35});
    flag(s, {{30, 32}}, Occ::GUARD);  // not a reason

    std::vector<Cell> kept;
    // Of the 30 cells, 5 go with column 35 and 6 with the skeleton block (rows 31 to 33, columns
    // 30 and 31). That leaves 19, the guard cell (30, 32) among them.
    for (int r = 30; r < 35; ++r)
        for (int c = 30; c < 36; ++c) {
            const bool by_skeleton = r >= 31 && r <= 33 && c <= 31;
            if (!by_skeleton && c != 35) kept.push_back({r, c});
        }
    // A copy of the generator, taken before the call, shuffles the row-by-row list. The results
    // agree if the function starts from the same order and shuffles once; the state check then
    // rules out further draws.
    Random expected = s.rng;
    expected.shuffle(kept);
    EXPECT_EQ(loot::zone_deep_cells(s, Z1), kept);
    EXPECT_TRUE(same_state(s.rng, expected));
}

TEST(DeepCells, AZoneWithoutDeepCellsGivesAnEmptyListWithoutADraw) {
    World w({});
    MapState& s = *w.ctx;
    // The 3 x 3 block around (31, 31) is the whole zone, so nothing in it is deep, and Z2 has no
    // cells at all. Neither way to an empty list may move the generator.
    set_region(s, {{Z1, {30, 30}, 3, 3}});
    s.add_free_path({31, 31});
    const Random before = s.rng;
    EXPECT_TRUE(loot::zone_deep_cells(s, Z1).empty());
    EXPECT_TRUE(loot::zone_deep_cells(s, Z2).empty());
    EXPECT_TRUE(same_state(s.rng, before));
}

TEST(Spur, DirectionOrderFollowsThePreferredStep) {
    // Without a preference the search starts upwards. A diagonal such as (1, 1) is not one of the
    // four straight steps, so that case expects the default start too.
    struct Case {
        std::optional<Cell> prefer;
        Cell first;  // the first cell of the corridor found
    };
    // The skeleton lies three steps away in all four directions.
    const std::vector<Case> cases = {{std::nullopt, {39, 40}}, {Cell{1, 0}, {41, 40}}, {Cell{0, 1}, {40, 41}},
                                     {Cell{0, -1}, {40, 39}}, {Cell{1, 1}, {39, 40}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first.r * 100 + c.first.c);
        // Carving adds skeleton cells, so each case needs a new world; in a shared one the next
        // case would meet the corridor of the last.
        World w({});
        MapState& s = *w.ctx;
        set_region(s, {{Z1, {30, 30}, 21, 21}});
        for (const Cell& sk : {Cell{37, 40}, Cell{43, 40}, Cell{40, 37}, Cell{40, 43}}) s.add_free_path(sk);
        const std::vector<Cell> run = loot::carve_straight_spur(s, {40, 40}, 8, c.prefer);
        // The run leaves out both ends: from (40, 40) up to the skeleton at (37, 40) it holds (39,
        // 40) and (38, 40).
        ASSERT_EQ(run.size(), 2u);
        EXPECT_EQ(run.front(), c.first);
        for (const Cell& cell : run) EXPECT_TRUE(s.cells->is_skeleton(cell));
    }
}

TEST(Spur, TheSkeletonMustBeMetWithinTheLongestRun) {
    World w({});
    MapState& s = *w.ctx;
    set_region(s, {{Z1, {25, 25}, 30, 30}});
    s.add_free_path({48, 40});  // 8 steps down
    s.add_free_path({40, 31});  // 9 steps left
    std::vector<Cell> down;
    // The limit counts the steps to the skeleton cell and is itself allowed: row 48 is 8 steps
    // from row 40, and the corridor is the seven cells of rows 41 to 47.
    for (int r = 41; r < 48; ++r) down.push_back({r, 40});
    EXPECT_EQ(loot::carve_straight_spur(s, {40, 40}, 8, Cell{1, 0}), down);
    EXPECT_TRUE(s.cells->is_skeleton({41, 40}));

    World w2({});
    MapState& t = *w2.ctx;
    set_region(t, {{Z1, {25, 25}, 30, 30}});
    t.add_free_path({40, 31});
    t.add_free_path({40, 44});  // 4 steps right, the last direction
    // The preferred step left fails because (40, 31) is 9 steps away, so the search goes on to the
    // other directions. The preference sets the order and does not restrict the choice.
    EXPECT_EQ(loot::carve_straight_spur(t, {40, 40}, 8, Cell{0, -1}),
              (std::vector<Cell>{{40, 41}, {40, 42}, {40, 43}}));
    EXPECT_TRUE(loot::carve_straight_spur(t, {40, 40}, 3, Cell{0, 1}).empty());
}

TEST(Spur, ACorridorStopsAtAnotherRegionOrATakenCellAndChangesNothing) {
    struct Case {
        const char* what;
        std::function<void(MapState&)> block;  // something on (40, 42), the skeleton at (40, 44)
    };
    const std::vector<Case> cases = {
        {"another zone", [](MapState& s) { s.region().insert_or_assign({40, 42}, RegionValue(Z2)); }},
        {"barrier", [](MapState& s) { s.region().insert_or_assign({40, 42}, RegionValue(BarrierRegion{})); }},
        {"no region", [](MapState& s) { s.region().erase({40, 42}); }},
        {"occupied", [](MapState& s) { flag(s, {{40, 42}}, Occ::PLACED); }},
        {"road", [](MapState& s) { flag(s, {{40, 42}}, Occ::ROAD); }},
        {"visit", [](MapState& s) { flag(s, {{40, 42}}, Occ::VISIT_CELLS); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w({});
        MapState& s = *w.ctx;
        set_region(s, {{Z1, {38, 38}, 1, 8}, {Z1, {39, 38}, 3, 8}});
        s.add_free_path({40, 44});
        // The obstacle goes in last because set_region has to lay the zone on (40, 42) first; the
        // region cases then replace or erase that value.
        c.block(s);
        EXPECT_TRUE(loot::carve_straight_spur(s, {40, 40}, 8, Cell{0, 1}).empty());
        // The free cell (40, 41) comes before the obstacle, yet it must not stay behind in the
        // skeleton: a corridor that fails leaves no part of itself.
        EXPECT_EQ(skeleton(s), (std::vector<Cell>{{40, 44}}));
    }
}

TEST(Spur, TheEndingSkeletonCellMayLieElsewhereAndABlockingCellStaysListed) {
    World w({});
    MapState& s = *w.ctx;
    // The corridor from (40, 40) ends at (40, 43), which lies in Z2. The cells passed on the way
    // must belong to the start's zone, but the skeleton cell that ends the run need not.
    set_region(s, {{Z1, {38, 38}, 5, 5}, {Z2, {40, 43}, 1, 3}});
    s.add_free_path({40, 44});
    s.add_free_path({40, 43});
    flag(s, {{40, 42}}, Occ::SOLID);  // blocks foot: listed, but the skeleton refuses it
    EXPECT_EQ(loot::carve_straight_spur(s, {40, 40}, 8, Cell{0, 1}), (std::vector<Cell>{{40, 41}, {40, 42}}));
    EXPECT_TRUE(s.cells->is_skeleton({40, 41}));
    EXPECT_FALSE(s.cells->is_skeleton({40, 42}));
    // Next to the skeleton: a corridor of no cells, the same answer as none found.
    EXPECT_TRUE(loot::carve_straight_spur(s, {40, 42}, 8, Cell{0, 1}).empty());
}

// A candidate is turned down when an open neighbour cannot become a wall, and the search moves on
// to the next one. The walls are the open neighbours outside the group.
TEST(Mate, CandidatesAndTheirWalls) {
    struct Case {
        const char* what;
        std::function<void(MapState&)> setup;
        CellSet forbid;
        std::optional<loot::Mate> expected;
    };
    // The group is (40, 40) and (40, 41); its first candidate is (39, 40), its second (41, 40).
    const std::vector<Cell> around_up = {{38, 39}, {38, 40}, {38, 41}, {39, 39}, {39, 41}, {40, 39}};
    // Of the eight neighbours of (41, 40), two are the group itself, so six remain, listed row by
    // row.
    const std::vector<Cell> around_down = {{40, 39}, {41, 39}, {41, 41}, {42, 39}, {42, 40}, {42, 41}};
    const auto blocked = [](MapState& s, std::initializer_list<Cell> cells) { flag(s, cells, Occ::SOLID); };
    const std::vector<Case> cases = {
        {"open field", [](MapState&) {}, {}, loot::Mate{{39, 40}, around_up}},
        {"a road next to it", [](MapState& s) { flag(s, {{38, 40}}, Occ::ROAD); }, {},
         loot::Mate{{41, 40}, around_down}},
        {"a guard next to it", [](MapState& s) { flag(s, {{39, 39}}, Occ::GUARD); }, {},
         loot::Mate{{41, 40}, around_down}},
        {"a skeleton cell next to it", [](MapState& s) { s.add_free_path({38, 41}); }, {},
         loot::Mate{{41, 40}, around_down}},
        {"a placed cell that lets feet through", [](MapState& s) { flag(s, {{38, 39}}, Occ::PLACED); }, {},
         loot::Mate{{41, 40}, around_down}},
        {"a barrier next to it",
         [](MapState& s) { s.region().insert_or_assign({38, 40}, RegionValue(BarrierRegion{})); }, {},
         loot::Mate{{41, 40}, around_down}},
        {"the candidate taken", [](MapState& s) { flag(s, {{39, 40}}, Occ::VISIT_CELLS); }, {},
         loot::Mate{{41, 40}, around_down}},
        {"the candidate not walkable", [blocked](MapState& s) { blocked(s, {{39, 40}}); }, {},
         loot::Mate{{41, 40}, around_down}},
        {"the candidate in another zone", [](MapState& s) { s.region().insert_or_assign({39, 40}, RegionValue(Z2)); },
         {}, loot::Mate{{41, 40}, around_down}},
        {"forbidden cells may be walls", [](MapState&) {}, {{39, 40}, {41, 39}}, loot::Mate{{41, 40}, around_down}},
        {"blocked neighbours are neither walls nor reasons",
         [](MapState& s) {
             // Feet cannot enter these six cells, so they need no wall, and the mate is valid with
             // an empty list. PLACED does no harm beside SOLID, whereas PLACED alone rejects the
             // candidate in the case above.
             flag(s, {{38, 39}, {38, 40}, {38, 41}}, Occ::SOLID | Occ::PLACED);
             flag(s, {{39, 39}}, Occ::OBSTACLE);
             flag(s, {{39, 41}, {40, 39}}, Occ::OBJ_BODY);
         },
         {}, loot::Mate{{39, 40}, {}}},
        {"walls in another zone", [](MapState& s) { s.region().insert_or_assign({38, 39}, RegionValue(Z2)); }, {},
         loot::Mate{{39, 40}, around_up}},
        {"no candidate left",
         [](MapState& s) {
             // The group has six side neighbours: two above, two below and one at each end. Roads
             // take them all, and the answer is no value instead of a mate without walls.
             for (int c = 38; c <= 43; ++c) flag(s, {{39, c}, {41, c}}, Occ::ROAD);
             flag(s, {{40, 39}, {40, 42}}, Occ::ROAD);
         },
         {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w({});
        MapState& s = *w.ctx;
        set_region(s, {{Z1, {35, 35}, 10, 10}});
        c.setup(s);
        EXPECT_EQ(loot::wallable_mate(s, {{40, 40}, {40, 41}}, Z1, c.forbid), c.expected);
    }
}

TEST(Mate, NeighboursOffTheDiamondAreSkipped) {
    World w({});
    MapState& s = *w.ctx;
    const int n = s.geo().map_size;
    // A corner cell of the square's first row: its upper neighbours lie off the diamond.
    Cell top{1, 1};
    while (!s.geo().in_diamond(top.r, top.c)) ++top.c;
    set_region(s, {{Z1, {0, 0}, 4, n}});
    // The group is the single cell below top, so the candidate above it is top itself. Neighbours
    // off the diamond neither reject it nor appear among its walls.
    const std::optional<loot::Mate> mate = loot::wallable_mate(s, {{top.r + 1, top.c}}, Z1, {});
    ASSERT_TRUE(mate.has_value());
    EXPECT_EQ(mate->cell, top);
    for (const Cell& c : mate->wall) EXPECT_TRUE(s.geo().in_diamond(c.r, c.c));
}

namespace {

// The single footprint offset lets one object fill one walled cell, which is why two cells later
// need two records.
Obj mountain(const std::string& core, const std::string& biome) {
    return with_record({core, "mountain", biome, Json{{"footprint_offsets", offsets({{1, 1}})}}});
}
// The type is the core name itself and not "mountain", so this record is the second choice.
Obj blocker(const std::string& core, const std::string& biome) {
    return with_record({core, core, biome, Json{{"footprint_offsets", offsets({{1, 1}})}}});
}

}  // namespace

TEST(Walls, AMountainOfTheSoilElseAWalkBlockerElseAFailure) {
    struct Case {
        std::vector<Obj> objects;
        bool all;
        std::string blob;  // the record at the walled cell, empty for none
    };
    // With both kinds on hand the mountain wins, and without one the blocker is used. A sand
    // mountain does not fit the soil, so the last call returns false and places nothing.
    const std::vector<Case> cases = {
        {{mountain("peak", "grass"), blocker("bush", "grass")}, true, "peak"},
        {{blocker("bush", "grass")}, true, "bush"},
        {{mountain("dune", "sand")}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blob);
        World w(c.objects);
        // The terrain is set on Z1, whose region holds both walled cells, while the call below
        // passes Z2. The grass records fit this soil and the sand one does not.
        w.tmpl().zones[Z1].terrain = 1;
        MapState& s = *w.ctx;
        set_region(s, {{Z1, {35, 35}, 10, 10}});
        EXPECT_EQ(loot::wall_cells(s, {{40, 40}, {40, 42}}, Z2), c.all);
        EXPECT_EQ(s.cells->is_occupied({40, 40}), !c.blob.empty());
        EXPECT_EQ(s.cells->is_occupied({40, 42}), !c.blob.empty());
        // contains is asked first because the failing case leaves no entry at (40, 40); the empty
        // text stands for that.
        EXPECT_EQ(s.cell_type().contains({40, 40}) ? s.cell_type().at({40, 40}) : "",
                  c.blob.empty() ? "" : "landmark");
        ASSERT_EQ(s.map->objects.size(), c.blob.empty() ? 0u : 2u);
        // The first 12 characters of a record come before the object's own text, so the rest must
        // equal the expected name.
        for (const std::string& record : s.map->objects) EXPECT_EQ(record.substr(12), c.blob);
    }
    World w({});
    // An empty list of cells counts as success, even in a world that has no objects to build walls
    // from.
    EXPECT_TRUE(loot::wall_cells(*w.ctx, {}, Z1));
}
