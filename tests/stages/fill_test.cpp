/*
 * Runs the fill stage on small hand-drawn worlds and checks which cells it fills, which it keeps
 * walkable and what it logs. A test first calls prepare for a one-zone world with a skeleton row,
 * then draws its own pieces and sets the stage's starts. The run hands its cell sets to a
 * recording double, and the test reads those records, the counters left on the state and the
 * captured console text. No soil is really placed, so the expectations rest on the stage's choice
 * of cells.
 */
#include "stages/fill.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "core/console.hpp"
#include "mapfile/h4c_map.hpp"
#include "placement/catalog_fixture.hpp"
#include "placement/placement.hpp"
#include "stages/seal_world.hpp"

using namespace brimsolt;
using namespace brimsolt::stages;
using namespace brimsolt::stages::testing;
using fill::FillStage;

namespace {

// The stage with its start list given, the role map left alone and the per-soil fill
// recorded instead of placed.
struct Fill : FillStage {
    std::vector<Cell> starts;
    struct Call {
        int soil;
        CellSet cells;
        CellSet fringe;
    };
    std::vector<Call> calls;
    std::vector<Cell> flood_starts(const MapState&) override { return starts; }
    // The record holds its sets by value, so it stays valid after the run. Returning the full size
    // reports the whole area as filled, which lets the first test compare _fill_count with the
    // recorded cells.
    std::int64_t fill_area(MapState&, const CellSet& cells, int soil, const CellSet& fringe, const CellSet&) override {
        calls.push_back({soil, cells, fringe});
        return static_cast<std::int64_t>(cells.size());
    }
    void build_occupancy(MapState&) override {}
    CellSet filled() const {
        CellSet out;
        for (const auto& c : calls) out |= c.cells;
        return out;
    }
};

struct Captured {
    // Declared before the redirect because members are built in this order and destroyed in
    // reverse, so the stream outlives the redirect that refers to it.
    std::ostringstream out;
    core::ConsoleRedirect redirect{out};
};

// Midway along the skeleton row that prepare draws, columns 30 to 46 of row 20.
const Cell START{20, 38};

}  // namespace

struct FillWorld : placement::testing::WithCatalogue {
    std::shared_ptr<const mapfile::template_lib::LibEntry> rock_entry;
    std::unique_ptr<mapfile::template_lib::TemplateLib> lib;

    // Has to run before rock and rock_pocket, which read rock_entry. The world gets only a raw
    // pointer to the library; the fixture keeps ownership and outlives the test's local world.
    void prepare(SealWorld& w) {
        lib = library({entry("decorative", "rock")});
        rock_entry = lib->by_type["decorative"].front();
        w->lib = lib.get();
        w.base([](Cell) -> std::optional<domain::RegionValue> { return ZoneId(1); });
        w->_gate_lines = CellSet{};
        // The main network: a skeleton row through the start.
        for (int c = 30; c <= 46; ++c) w.flag_at({20, c}, 'F');
    }
    // ASSERT_TRUE returns from this helper alone: a failed placement fails the test, but the test
    // body goes on.
    void rock(SealWorld& w, int r, int c) {
        ASSERT_TRUE(placement::_place_blob(*w, rock_entry->blob, r, c,
                                           {.obstacle = true, .kind = "decorative", .entry = rock_entry}));
    }
    // A skeleton pocket of rows and columns 31 to 33 inside a ring of rocks.
    void rock_pocket(SealWorld& w) {
        for (int c = 29; c <= 34; c += 2) rock(w, 30, c), rock(w, 34, c);
        // A rock covers its cell and the one to its right, so the sides are two cells thick (29
        // and 30, 34 and 35) while the top and bottom rows are one. That is why the bridge test
        // expects 1 body cell.
        for (int r = 31; r <= 33; ++r) rock(w, r, 29), rock(w, r, 34);
        for (int r = 31; r <= 33; ++r)
            for (int c = 31; c <= 33; ++c) w.flag_at({r, c}, 'F');
    }
};

TEST_F(FillWorld, JoinsComponentsByTheShortestFreeWayAndFillsTheRest) {
    SealWorld w;
    prepare(w);
    // A second skeleton piece below, three free cells away.
    for (int c = 36; c <= 40; ++c) w.flag_at({24, c}, 'F');
    Fill stage;
    stage.starts = {START};
    Captured cap;
    stage.run(*w);
    const CellSet filled = stage.filled();
    for (int c = 36; c <= 40; ++c) EXPECT_FALSE(filled.contains(Cell{24, c}));
    // The way between the two pieces is kept: one column from row 21 to row 23.
    int kept = 0;
    // A column counts only when it is open in all three rows, so a total of 1 means one straight
    // way and no second one beside it.
    for (int c = 36; c <= 40; ++c)
        if (!filled.contains(Cell{21, c}) && !filled.contains(Cell{22, c}) && !filled.contains(Cell{23, c})) ++kept;
    EXPECT_EQ(kept, 1);
    // 17 cells of row 20, 5 of the second piece and 3 bridge cells in rows 21 to 23.
    EXPECT_EQ(*w->_walkable_count, 17 + 5 + 3);
    EXPECT_EQ(*w->_fill_count, static_cast<std::int64_t>(filled.size()));
    // Every zone cell off the network is filled; the fringe touches the network.
    EXPECT_TRUE(filled.contains(Cell{30, 30}));
    ASSERT_EQ(stage.calls.size(), 1u);
    EXPECT_TRUE(stage.calls[0].fringe.contains(Cell{19, 38}));
    EXPECT_FALSE(stage.calls[0].fringe.contains(Cell{18, 38}));
    EXPECT_FALSE(w->_fill_orphans);
}

TEST_F(FillWorld, BridgesThroughSceneryAndDisplacesIt) {
    SealWorld w;
    prepare(w);
    rock_pocket(w);
    Fill stage;
    stage.starts = {START};
    Captured cap;
    stage.run(*w);
    // The 9 cells are the 3 by 3 pocket. The match stops at the bracket, leaving open which rock
    // gives way.
    EXPECT_NE(cap.out.str().find("    fill: bridged a 9-cell component through 1 body cell(s); displaced 1 object(s): "
                                 "decorative@("),
              std::string::npos)
        << cap.out.str();
    EXPECT_FALSE(stage.filled().contains(Cell{32, 32}));
    EXPECT_FALSE(w->_fill_orphans);
}

TEST_F(FillWorld, NeverTakesAnObjectOfValueForABridge) {
    SealWorld w;
    prepare(w);
    // The pocket is walled by the body of a hut instead.
    for (int r = 30; r <= 34; ++r)
        for (int c = 30; c <= 34; ++c) {
            if (r > 30 && r < 34 && c > 30 && c < 34) continue;
            w.flag_at({r, c}, 'B');
            w->cell_type().insert_or_assign(Cell{r, c}, "hut");
        }
    for (int r = 31; r <= 33; ++r)
        for (int c = 31; c <= 33; ++c) w.flag_at({r, c}, 'F');
    // This cell is what the orphan record must list in its visits and what the log counts as 1
    // visit tile.
    w.flag_at({32, 32}, 'V');
    Fill stage;
    stage.starts = {START};
    Captured cap;
    const std::size_t records = w->map->objects.size();
    stage.run(*w);
    EXPECT_EQ(w->map->objects.size(), records);
    ASSERT_TRUE(w->_fill_orphans);
    ASSERT_EQ(w->_fill_orphans->size(), 1u);
    EXPECT_EQ(w->_fill_orphans->front().visits, (CellSet{{32, 32}}));
    EXPECT_EQ(w->_fill_orphans->front().cells.size(), 9u);
    const std::string out = cap.out.str();
    EXPECT_NE(out.find("    fill: no bridge for a 9-cell component without displacing objects of value; spared 1 "
                       "object(s): hut@("),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("    fill: 9-cell component has no bridge to the main net (1 visit tile(s) inside) \u2014 "
                       "RepairStage will be asked for it\n"),
              std::string::npos)
        << out;
}

TEST_F(FillWorld, KeepsOneShoulderOfADiagonalLinkOpen) {
    SealWorld w;
    prepare(w);
    // Two seeded pieces of the network touch at a corner, (20, 46) and (21, 47); both
    // shoulders would be fill cells.
    w.flag_at({21, 47}, 'F');
    Fill stage;
    // Seeding both pieces makes them parts of the main network from the outset, so the link under
    // test is the diagonal one and not a bridge.
    stage.starts = {START, {21, 47}};
    Captured cap;
    stage.run(*w);
    const CellSet filled = stage.filled();
    EXPECT_FALSE(filled.contains(Cell{21, 46}));  // the shoulder in the column of the first cell
    EXPECT_TRUE(filled.contains(Cell{20, 47}));
    EXPECT_NE(cap.out.str().find("    fill: kept 1 cell(s) open \u2014 filling them would have pinched a diagonal "
                                 "link shut\n"),
              std::string::npos)
        << cap.out.str();
}

TEST_F(FillWorld, BarrierCellsTakeTheirSideSoilOrRough) {
    SealWorld w;
    prepare(w);
    w->zone_faction.insert_or_assign(ZoneId(1), "death");
    w.region_at({40, 40}, '#');
    w.region_at({40, 41}, '#');
    w->barrier_side.emplace();
    w->barrier_side->insert_or_assign(Cell{40, 40}, ZoneId(1));
    Fill stage;
    stage.starts = {START};
    Captured cap;
    stage.run(*w);
    const int zone_soil = w->_zone_soil(ZoneId(1));
    // If the zone's soil were 2 as well, the two barrier cells could not be told apart by soil.
    ASSERT_NE(zone_soil, 2);
    // Turns true only when a call holding (40, 41) has soil 2, so the last check also fails if
    // that cell was never filled.
    bool rough_has_side_less = false;
    for (const auto& call : stage.calls) {
        if (call.cells.contains(Cell{40, 40})) EXPECT_EQ(call.soil, zone_soil);
        if (call.cells.contains(Cell{40, 41})) rough_has_side_less = call.soil == 2;
    }
    EXPECT_TRUE(rough_has_side_less);
}
