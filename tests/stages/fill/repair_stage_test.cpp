#include "stages/fill/repair_stage.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sstream>

#include "core/console.hpp"
#include "grid/map_geometry.hpp"
#include "mapfile/h4c_map.hpp"
#include "placement/catalog_fixture.hpp"
#include "placement/placement.hpp"
#include "placement/guard_calc.hpp"
#include "stages/seal_world.hpp"

namespace stages_repair_stage_test {

using namespace brimsolt;
using namespace brimsolt::stages;
using namespace brimsolt::stages::testing;
using stages::fill::repair::RepairStage;

namespace {

// The stage with its start list given and the strict flood done by the geometry's flood.
struct Repair : RepairStage {
    std::vector<Cell> starts;
    using RepairStage::RepairStage;
    std::vector<Cell> flood_starts(const MapState&) override { return starts; }
    CellSet strict_reach(const MapState&, const std::vector<Cell>& s, const CellSet& passable) override {
        return grid::map_geometry::MapGeometry::flood(s, [&](Cell c) { return passable.contains(c); });
    }
};

struct Captured {
    std::ostringstream out;
    core::ConsoleRedirect redirect{out};
};

struct EnvVar {
    explicit EnvVar(const char* value) {
        if (value)
            setenv("RMG_NO_REPAIR", value, 1);
        else
            unsetenv("RMG_NO_REPAIR");
    }
    ~EnvVar() { unsetenv("RMG_NO_REPAIR"); }
};

const Cell START{20, 38};

}  // namespace

// A world of land, all zone 1, with two-cell rocks (carveable decorations) to build walls.
struct RepairWorld : placement::testing::WithCatalogue {
    std::shared_ptr<const mapfile::template_lib::LibEntry> rock_entry;
    std::unique_ptr<mapfile::template_lib::TemplateLib> lib;

    void prepare(SealWorld& w) {
        lib = library({entry("decorative", "rock")});
        rock_entry = lib->by_type["decorative"].front();
        w->lib = lib.get();
        w.base([](Cell) -> std::optional<domain::RegionValue> { return ZoneId(1); });
        for (auto& t : w->map->tiles) t.base_terrain = 1;
    }
    // A rock on (r, c) and (r, c + 1).
    void rock(SealWorld& w, int r, int c) {
        ASSERT_TRUE(placement::_place_blob(*w, rock_entry->blob, r, c,
                                           {.obstacle = true, .kind = "decorative", .entry = rock_entry}));
        ASSERT_TRUE(w->cells->is_obstacle(Cell{r, c + 1}));
    }
    // Rocks round the box of rows r0..r1 and columns c0..c1 (inside), two columns thick at
    // the sides, one row at the top and bottom.
    void box(SealWorld& w, int r0, int r1, int c0, int c1) {
        for (int c = c0 - 2; c <= c1 + 1; c += 2) rock(w, r0 - 1, c), rock(w, r1 + 1, c);
        for (int r = r0; r <= r1; ++r) rock(w, r, c0 - 2), rock(w, r, c1 + 1);
    }
    static CellSet reached(const MapState& ctx) {
        return grid::map_geometry::MapGeometry::flood(std::vector<Cell>{START},
                                                [&](Cell c) { return ctx.geo().in_diamond(c.r, c.c) && !ctx.cells->blocks_foot(c); });
    }
};

TEST_F(RepairWorld, CarvesIntoAPocketBehindAWallAndStops) {
    SealWorld w;
    prepare(w);
    box(w, 31, 34, 31, 34);  // a pocket of 16 cells
    Repair stage;
    stage.starts = {START};
    Captured cap;
    EXPECT_EQ(stage.repair(*w), 1);  // one rock cell on the corridor, then nothing is left
    EXPECT_TRUE(reached(*w).contains(Cell{32, 32}));
    EXPECT_EQ(cap.out.str(), "");
    EXPECT_TRUE(w->_unreached_targets.empty());
}

TEST_F(RepairWorld, SmallPocketsAreLeftAloneAndTargetsGetTheirCorridor) {
    SealWorld w;
    prepare(w);
    box(w, 31, 33, 31, 33);  // 9 cells: too small to be a pocket worth a corridor
    Repair stage;
    stage.starts = {START};
    EXPECT_EQ(stage.repair(*w), 0);
    EXPECT_FALSE(reached(*w).contains(Cell{32, 32}));
    // A visit cell inside makes it a target.
    w->cells->anchor_visits.insert_or_assign(Cell{32, 32}, std::vector<Cell>{{32, 32}});
    w->objects.emplace_back("hut", Cell{32, 32});
    EXPECT_EQ(stage.repair(*w), 1);
    EXPECT_TRUE(reached(*w).contains(Cell{32, 32}));
}

TEST_F(RepairWorld, WhatNoWalkReachesGoesOffTheMapWithItsValueElseIsNamed) {
    // Walled in by plain obstacles that belong to no object (nothing can be carved): a guard,
    // an object of value and a town.
    struct Row {
        const char* name;
        std::function<void(SealWorld&)> put;
        std::vector<Cell> unreached;
        std::string out;
        std::int64_t spent;  // the zone's value afterwards
    };
    const Cell in{31, 31};
    const std::vector<Row> rows = {
        {"a guard guards nothing", [](SealWorld& w) { w.draw({30, 30}, {}, {"ooo", "oGo", "ooo"}); }, {},
         "    repair: took 1 object(s) no walk and no boat reaches off the map, their value back to the zone: "
         "random_monster at (31, 31)\n",
         5000},
        {"an object of value",
         [&](SealWorld& w) {
             lib = library({entry("campfire")});
             w->lib = lib.get();
             const auto fire = lib->by_type["campfire"].front();
             ASSERT_TRUE(placement::_place_blob(*w, fire->blob, in.r, in.c, {.kind = "campfire", .entry = fire}));
             w.draw({30, 30}, {}, {"ooo", "o o", "ooo"});
             w->guard_targets.push_back({in, in, 1200.0, ZoneId(1)});
         },
         {},
         "    repair: took 1 object(s) no walk and no boat reaches off the map, their value back to the zone: "
         "campfire at (31, 31)\n",
         3800},
        {"what the object walled in is walked to once it is gone",
         // The hut's body (31, 31)-(31, 32) is the only way into the cells of its door and of
         // the town (32, 32); taken off, it frees them, and the town is no longer out of reach.
         [&](SealWorld& w) {
             lib = library({entry("hut", "a")});
             w->lib = lib.get();
             const auto hut = lib->by_type["hut"].front();
             ASSERT_TRUE(placement::_place_blob(*w, hut->blob, in.r, in.c, {.kind = "hut", .entry = hut}));
             w.draw({30, 30}, {}, {"o..o", "o  o", "o  o", "oooo"});
             w->guard_targets.push_back({in, in, 1200.0, ZoneId(1)});
             w->cells->anchor_visits.insert_or_assign(Cell{32, 32}, std::vector<Cell>{{32, 32}});
             w->objects.emplace_back("town", Cell{32, 32});
         },
         {},
         "    repair: took 1 object(s) no walk and no boat reaches off the map, their value back to the zone: "
         "hut at (31, 31)\n",
         3800},
        {"a town stays and is named",
         [&](SealWorld& w) {
             w.draw({30, 30}, {}, {"ooo", "o.o", "ooo"});
             w->cells->anchor_visits.insert_or_assign(in, std::vector<Cell>{in});
             w->objects.emplace_back("town", in);
         },
         {in}, "    WARNING: repair: 1 target(s) still unreachable after 1 pass(es): (31, 31)\n", 5000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SealWorld w;
        prepare(w);
        w->zone_value.insert_or_assign(ZoneId(1), 5000);
        row.put(w);
        Repair stage;
        stage.starts = {START};
        Captured cap;
        EXPECT_EQ(stage.repair(*w), 0);
        EXPECT_EQ(w->_unreached_targets, row.unreached);
        EXPECT_EQ(cap.out.str(), row.out);
        EXPECT_EQ(w->zone_value.at(ZoneId(1)), row.spent);
        EXPECT_EQ(w->cells->is_guard(in), false);
        if (row.unreached.empty()) {
            EXPECT_TRUE(w->map->objects.empty());
            EXPECT_TRUE(w->faults.empty());
        } else {
            EXPECT_EQ(w->faults, (std::vector<std::string>{"zone 1: 1 object(s) no walk and no boat reaches: (31, 31)"}));
        }
    }
}

TEST_F(RepairWorld, AFarLinksGatewayPairTakesTheWalkerIntoAClosedPocket) {
    // A town in a pocket of plain obstacles (nothing to carve) whose other cell holds the door
    // of a gateway; its partner's door is beside the start. Through the pair the town is
    // reached; without it the town is named.
    for (const bool paired : {true, false}) {
        SCOPED_TRACE(paired);
        SealWorld w;
        prepare(w);
        const Cell in{31, 31};
        w.draw({30, 30}, {}, {"oooo", "o..o", "oooo"});
        w->cells->anchor_visits.insert_or_assign(in, std::vector<Cell>{in});
        w->objects.emplace_back("town", in);
        w->anchor_visit().insert_or_assign(Cell{30, 32}, Cell{31, 32});
        w->anchor_visit().insert_or_assign(Cell{19, 39}, Cell{20, 39});
        if (paired) w->monolith_links = {{ZoneId(1), Cell{19, 39}}, {ZoneId(1), Cell{30, 32}}};
        Repair stage;
        stage.starts = {START};
        Captured cap;
        EXPECT_EQ(stage.repair(*w), 0);
        EXPECT_EQ(w->_unreached_targets.empty(), paired);
        EXPECT_EQ(cap.out.str().empty(), paired) << cap.out.str();
    }
}

TEST_F(RepairWorld, EveryTownIsFloodedFromTheFirstSoATownInAPocketGetsItsCorridor) {
    // The second town stands in a closed pocket of 16 cells. Flooded together with the first
    // town the pocket would count as reached; flooded from the first town it is a target.
    SealWorld w;
    prepare(w);
    box(w, 31, 34, 31, 34);
    w->town_pos.insert_or_assign(ZoneId(1), std::vector<Cell>{START});
    w->town_pos.insert_or_assign(ZoneId(2), std::vector<Cell>{{32, 32}});
    Repair stage;
    stage.starts = {START, Cell{32, 32}};
    EXPECT_EQ(stage.repair(*w), 1);
    EXPECT_TRUE(reached(*w).contains(Cell{32, 32}));
}

// On the largest map, behind a long wall round a wide open pocket: a hut behind a second
// wall costs two rock cells, so its search has to settle every cell of the pocket first; a
// hut in a ring of seal stones only the search through seals reaches; a town in a ring of
// object bodies no search reaches. The searches answer the last at once once they know what they
// can reach, and the first two as a search run to the end would.
TEST_F(RepairWorld, LongSearchesReachWhatTheyCanAndNameTheRest) {
    SealWorld w(false, 304);
    prepare(w);
    box(w, 100, 200, 100, 200);
    box(w, 140, 150, 140, 150);
    box(w, 120, 124, 170, 174);
    for (int r = 119; r <= 125; ++r)
        for (int c = 168; c <= 175; ++c)
            if (w->cells->is_obstacle(Cell{r, c})) w->cells->seal_stones.insert(Cell{r, c});
    const Cell town{180, 160};
    w.draw(town - Cell{1, 1}, {}, {"BBB", "B B", "BBB"});
    const Cell hut{145, 145};
    const Cell sealed_hut{122, 172};
    for (const Cell& c : {hut, sealed_hut, town}) {
        w->cells->anchor_visits.insert_or_assign(c, std::vector<Cell>{c});
        w->objects.emplace_back(c == town ? "town" : "hut", c);
    }
    Repair stage;
    const Cell start{60, 152};
    stage.starts = {start};
    Captured cap;
    EXPECT_GE(stage.repair(*w, 1), 3);  // one pass: its searches must find every way
    const CellSet now = grid::map_geometry::MapGeometry::flood(std::vector<Cell>{start}, [&](Cell c) {
        return w->geo().in_diamond(c.r, c.c) && !w->cells->blocks_foot(c);
    });
    EXPECT_TRUE(now.contains(hut));
    EXPECT_TRUE(now.contains(sealed_hut));
    EXPECT_TRUE(now.contains(Cell{101, 101}));
    EXPECT_EQ(w->_unreached_targets, (std::vector<Cell>{town}));
    EXPECT_NE(cap.out.str().find("1 target(s) still unreachable"), std::string::npos) << cap.out.str();
}

TEST_F(RepairWorld, SwitchAndStartsDecideWhetherItRuns) {
    SealWorld w;
    prepare(w);
    box(w, 31, 34, 31, 34);
    Repair stage;
    stage.starts = {START};
    {
        EnvVar off("0");
        EXPECT_EQ(stage.repair(*w), 0);
    }
    Repair no_starts;
    EXPECT_EQ(no_starts.repair(*w), 0);
    EXPECT_FALSE(reached(*w).contains(Cell{32, 32}));
    EnvVar empty("");
    EXPECT_EQ(stage.repair(*w), 1);
}

TEST_F(RepairWorld, PinchedContactsOpenThePlainShoulderInTheSameColumnFirst) {
    struct Row {
        std::string name;
        CellSet seals;
        Cell opened;
    };
    const std::vector<Row> rows = {
        {"plain shoulders", {}, {30, 31}},
        {"a seal stone is spared", {{30, 31}}, {31, 30}},
        {"two seal stones", {{30, 31}, {31, 30}}, {30, 31}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SealWorld w;
        prepare(w);
        // The open cell (31, 31) touches the open ground only at its corner (30, 30).
        rock(w, 30, 31);
        rock(w, 31, 29);
        rock(w, 31, 32);
        rock(w, 32, 30);
        rock(w, 32, 32);
        w->cells->seal_stones = row.seals;
        Repair stage;
        Captured cap;
        EXPECT_EQ(stage._open_pinched_contacts(*w, {START}), 1);
        EXPECT_FALSE(w->cells->is_obstacle(row.opened));
        EXPECT_TRUE(reached(*w).contains(Cell{31, 31}));
        EXPECT_EQ(cap.out.str(), "    repair: opened 1 pinched diagonal shoulder(s)\n");
    }
    // Shoulders that no object gives up open nothing and count nothing.
    SealWorld w;
    prepare(w);
    w.draw({30, 30}, {}, {" oo", "o.o", "ooo"});
    Repair stage;
    Captured cap;
    EXPECT_EQ(stage._open_pinched_contacts(*w, {START}), 0);
    EXPECT_EQ(cap.out.str(), "");
}

TEST_F(RepairWorld, PinchedContactsKeepBarrierBesideAnotherZonesLinkShut) {
    struct Row {
        std::string name;
        std::optional<std::pair<ZoneId, ZoneId>> link;  // a link whose corridor touches the shoulders
        std::int64_t opened;
    };
    const std::vector<Row> rows = {
        {"barrier away from every link", std::nullopt, 1},
        {"beside the corridor of a link of the zone", std::pair{ZoneId(1), ZoneId(2)}, 1},
        {"beside the corridor of a link of two other zones", std::pair{ZoneId(2), ZoneId(3)}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SealWorld w;
        prepare(w);
        // The open cell (31, 31) touches the open ground only at its corner (30, 30), and both
        // shoulders are barrier.
        rock(w, 30, 31);
        rock(w, 31, 29);
        rock(w, 31, 32);
        rock(w, 32, 30);
        rock(w, 32, 32);
        for (const Cell& b : {Cell{30, 31}, Cell{31, 30}}) w->region().insert_or_assign(b, domain::BarrierRegion{});
        if (row.link) {
            generator::GateRecord rec;
            rec.near = row.link->first;
            rec.far = row.link->second;
            // Past the corner: beside both shoulders.
            rec.cell = {29, 29};
            rec.corridor = CellSet{{29, 29}, {29, 30}, {30, 29}};
            w->gate_list = {rec};
        }
        Repair stage;
        Captured cap;
        EXPECT_EQ(stage._open_pinched_contacts(*w, {START}), row.opened);
        EXPECT_EQ(reached(*w).contains(Cell{31, 31}), row.opened == 1);
    }
}

TEST_F(RepairWorld, CarvedSealsInAZoneGetAGuardInCellOrder) {
    SealWorld w;
    prepare(w);
    w.region_at({30, 36}, '#');
    w.flag_at({30, 34}, 'R');
    w.flag_at({30, 38}, 'o');
    w->cells->seal_stones = {{30, 30}, {30, 34}, {30, 36}, {30, 38}, {29, 40}};
    const CellSet opened{{30, 30}, {30, 32}, {30, 34}, {30, 36}, {30, 38}, {29, 40}};
    Faked<RepairStage> fake;
    Captured cap;
    EXPECT_EQ(fake._refight_carved_seals(*w, opened), 2);
    const std::string value = std::to_string(placement::guard_calc::zone_min_guarded(*w, ZoneId(1)) + 1);
    EXPECT_EQ(fake.log, (std::vector<std::string>{"stacks " + value + " 1", "guard level_2",
                                                  "stacks " + value + " 1", "guard level_2"}));
    EXPECT_TRUE(w->cells->is_guard(Cell{29, 40}));
    EXPECT_TRUE(w->cells->is_guard(Cell{30, 30}));
    EXPECT_EQ(cap.out.str(), "    repair: 2 carved seal(s) now hold a fight instead of a stone\n");
    // A seal that already holds a guard gets no second one; nothing seated prints nothing.
    fake.log.clear();
    Captured quiet;
    EXPECT_EQ(fake._refight_carved_seals(*w, {{30, 30}}), 0);
    EXPECT_TRUE(fake.log.empty());
    EXPECT_EQ(quiet.out.str(), "");
}

}  // namespace stages_repair_stage_test
