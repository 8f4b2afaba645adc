#include "stages/fill/fill.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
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
    std::ostringstream out;
    core::ConsoleRedirect redirect{out};
};

const Cell START{20, 38};

}  // namespace

struct FillWorld : placement::testing::WithCatalogue {
    std::shared_ptr<const mapfile::template_lib::LibEntry> rock_entry;
    std::unique_ptr<mapfile::template_lib::TemplateLib> lib;

    void prepare(SealWorld& w) {
        lib = library({entry("decorative", "rock")});
        rock_entry = lib->by_type["decorative"].front();
        w->lib = lib.get();
        w.base([](Cell) -> std::optional<domain::RegionValue> { return ZoneId(1); });
        w->_gate_lines = CellSet{};
        // The main network: a skeleton row through the start.
        for (int c = 30; c <= 46; ++c) w.flag_at({20, c}, 'F');
    }
    void rock(SealWorld& w, int r, int c) {
        ASSERT_TRUE(placement::_place_blob(*w, rock_entry->blob, r, c,
                                           {.obstacle = true, .kind = "decorative", .entry = rock_entry}));
    }
    // A skeleton pocket of rows and columns 31 to 33 inside a ring of rocks.
    void rock_pocket(SealWorld& w) {
        for (int c = 29; c <= 34; c += 2) rock(w, 30, c), rock(w, 34, c);
        for (int r = 31; r <= 33; ++r) rock(w, r, 29), rock(w, r, 34);
        for (int r = 31; r <= 33; ++r)
            for (int c = 31; c <= 33; ++c) w.flag_at({r, c}, 'F');
    }
};

// The predecessor map keeps each cell's own entry apart from every other, in rows it has
// and rows it has not touched, at the square's edges as in its middle.
TEST(FillPrev, KeepsEachCellsPredecessorAndForgetsOnReset) {
    fill::Prev prev;
    const Cell last{grid::cell_set::DOMAIN_ROWS - 1, grid::cell_set::DOMAIN_COLS - 1};
    const std::vector<std::pair<Cell, std::optional<Cell>>> marks = {
        {{0, 0}, std::nullopt}, {{0, 1}, Cell{0, 0}}, {{5, 7}, Cell{4, 7}}, {last, Cell{0, 1}},
        {{5, 8}, last},
    };
    for (const auto& [c, from] : marks) prev.set(c, from);
    for (const auto& [c, from] : marks) {
        SCOPED_TRACE(::testing::Message() << c.r << "," << c.c);
        EXPECT_TRUE(prev.has(c));
        EXPECT_EQ(prev.of(c), from);
    }
    for (const Cell c : {Cell{0, 2}, Cell{1, 0}, Cell{5, 6}, Cell{last.r - 1, last.c}})
        EXPECT_FALSE(prev.has(c)) << c.r << "," << c.c;
    prev.reset({5, 7});
    prev.reset({200, 3});  // never set, in a row never touched
    EXPECT_FALSE(prev.has({5, 7}));
    EXPECT_FALSE(prev.has({200, 3}));
    EXPECT_EQ(prev.of({5, 8}), last);
    prev.set({5, 7}, Cell{9, 9});
    EXPECT_EQ(prev.of({5, 7}), (Cell{9, 9}));
}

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
    for (int c = 36; c <= 40; ++c)
        if (!filled.contains(Cell{21, c}) && !filled.contains(Cell{22, c}) && !filled.contains(Cell{23, c})) ++kept;
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(*brimsolt::stages::fill::state(*w)._walkable_count, 17 + 5 + 3);
    EXPECT_EQ(*brimsolt::stages::fill::state(*w)._fill_count, static_cast<std::int64_t>(filled.size()));
    // Every zone cell off the network is filled; the fringe touches the network.
    EXPECT_TRUE(filled.contains(Cell{30, 30}));
    ASSERT_EQ(stage.calls.size(), 1u);
    EXPECT_TRUE(stage.calls[0].fringe.contains(Cell{19, 38}));
    EXPECT_FALSE(stage.calls[0].fringe.contains(Cell{18, 38}));
    EXPECT_FALSE(brimsolt::stages::fill::state(*w)._fill_orphans);
}

TEST_F(FillWorld, APieceHoldingAnotherTownIsBridgedToTheFirstTownsNet) {
    // The second town's door (24, 38) stands on a skeleton piece of its own, three free cells
    // below the first town's net: it is no net of its own but joined like any other piece.
    SealWorld w;
    prepare(w);
    for (int c = 36; c <= 40; ++c) w.flag_at({24, c}, 'F');
    Fill stage;
    stage.starts = {START, {24, 38}};
    Captured cap;
    stage.run(*w);
    const CellSet filled = stage.filled();
    const auto open = [&](Cell c) { return !filled.contains(c) && w->region().contains(c); };
    EXPECT_TRUE(grid::map_geometry::MapGeometry::flood(std::vector<Cell>{START}, open).contains(Cell{24, 38}));
    EXPECT_FALSE(brimsolt::stages::fill::state(*w)._fill_orphans);
}

TEST_F(FillWorld, APieceWithTheFarEndOfAGatewayPairIsJoinedThroughIt) {
    // A pocket walled by a hut holds one gateway's door; the other gateway's door is on the
    // main net. The pocket is joined through the pair; without the pair it is an orphan.
    for (const bool paired : {true, false}) {
        SCOPED_TRACE(paired);
        SealWorld w;
        prepare(w);
        for (int r = 30; r <= 34; ++r)
            for (int c = 30; c <= 34; ++c) {
                if (r > 30 && r < 34 && c > 30 && c < 34) continue;
                w.flag_at({r, c}, 'B');
                w->cell_type().insert_or_assign(Cell{r, c}, "hut");
            }
        for (int r = 31; r <= 33; ++r)
            for (int c = 31; c <= 33; ++c) w.flag_at({r, c}, 'F');
        w.flag_at({32, 32}, 'V');
        w.flag_at({20, 40}, 'V');
        w->anchor_visit().insert_or_assign(Cell{19, 40}, Cell{20, 40});
        w->anchor_visit().insert_or_assign(Cell{31, 32}, Cell{32, 32});
        if (paired) w->monolith_links = {{ZoneId(1), Cell{19, 40}}, {ZoneId(1), Cell{31, 32}}};
        Fill stage;
        stage.starts = {START};
        Captured cap;
        stage.run(*w);
        EXPECT_EQ(!brimsolt::stages::fill::state(*w)._fill_orphans, paired);
        if (!paired) {
            EXPECT_EQ(brimsolt::stages::fill::state(*w)._fill_orphans->front().visits, (CellSet{{32, 32}}));
        }
    }
}

TEST_F(FillWorld, BridgesThroughSceneryAndDisplacesIt) {
    SealWorld w;
    prepare(w);
    rock_pocket(w);
    Fill stage;
    stage.starts = {START};
    Captured cap;
    stage.run(*w);
    EXPECT_NE(cap.out.str().find("    fill: bridged a 9-cell component through 1 body cell(s); displaced 1 object(s): "
                                 "decorative@("),
              std::string::npos)
        << cap.out.str();
    EXPECT_FALSE(stage.filled().contains(Cell{32, 32}));
    EXPECT_FALSE(brimsolt::stages::fill::state(*w)._fill_orphans);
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
    w.flag_at({32, 32}, 'V');
    Fill stage;
    stage.starts = {START};
    Captured cap;
    const std::size_t records = w->map->objects.size();
    stage.run(*w);
    EXPECT_EQ(w->map->objects.size(), records);
    ASSERT_TRUE(brimsolt::stages::fill::state(*w)._fill_orphans);
    ASSERT_EQ(brimsolt::stages::fill::state(*w)._fill_orphans->size(), 1u);
    EXPECT_EQ(brimsolt::stages::fill::state(*w)._fill_orphans->front().visits, (CellSet{{32, 32}}));
    EXPECT_EQ(brimsolt::stages::fill::state(*w)._fill_orphans->front().cells.size(), 9u);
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

TEST_F(FillWorld, PiecesShutInTogetherAreOrphansUntilTheNetReachesIntoTheirPocket) {
    // A ring of barrier round zone 2 shuts in two pieces, the visit cells (31, 31) and
    // (35, 31). Where a later piece crosses the ring at row 33 (through a visit cell on the
    // ring) and joins the net, the first piece is still an orphan (the crossing joins after
    // it), but the second reaches the net through the pocket.
    const std::vector<std::string> ring{"#######", "#22222#", "#22222#", "#22222#", "#22222#", "#22222#", "#######"};
    for (const bool crossing : {false, true}) {
        SCOPED_TRACE(crossing);
        SealWorld w;
        prepare(w);
        std::vector<std::string> flags{"", " V", "", "", "", " V"};
        if (crossing) flags[3] = "     FVF";
        w.draw({30, 30}, ring, flags);
        Fill stage;
        stage.starts = {START};
        Captured cap;
        stage.run(*w);
        ASSERT_TRUE(brimsolt::stages::fill::state(*w)._fill_orphans);
        std::vector<CellSet> orphans;
        for (const auto& o : *brimsolt::stages::fill::state(*w)._fill_orphans) orphans.push_back(o.visits);
        const std::vector<CellSet> expected =
            crossing ? std::vector<CellSet>{{{31, 31}}} : std::vector<CellSet>{{{31, 31}}, {{35, 31}}};
        EXPECT_EQ(orphans, expected);
        const std::string out = cap.out.str();
        std::size_t lines = 0;
        for (std::size_t at = out.find("has no bridge to the main net"); at != std::string::npos;
             at = out.find("has no bridge to the main net", at + 1))
            ++lines;
        EXPECT_EQ(lines, expected.size()) << out;
    }
}

TEST_F(FillWorld, GroundThatOnlyTheBarrierPartsFromTheNetIsBridgedThroughItsOwnZonesSide) {
    // A strip of barrier, two cells deep, runs across the map below the net at rows 23 and
    // 24; the ground below it, with a visit cell at (27, 38), is zone 1 (a zone cut in two
    // where its neck met the barrier) or zone 2 (another zone, no bridge). Skeleton cells on
    // the strip off the gate lines are closed later by the sealing, so they join nothing.
    struct Case {
        const char* name;
        char below;           // the zone under the strip
        bool skeleton_on_strip;
        bool bridged;
    };
    const std::vector<Case> cases = {
        {"own zone", '1', false, true},
        {"own zone, skeleton on the strip", '1', true, true},
        {"another zone", '2', false, false},
        {"another zone, skeleton on the strip", '2', true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SealWorld w;
        prepare(w);
        for (const auto& t : w->geo().iter_cells()) {
            const Cell c{static_cast<int>(t.row), static_cast<int>(t.col)};
            if (c.r == 23 || c.r == 24) w->region().insert_or_assign(c, domain::BarrierRegion{});
            if (c.r > 24) w->region().insert_or_assign(c, ZoneId(k.below - '0'));
        }
        for (int c = 30; c <= 46; ++c) w.flag_at({26, c}, 'F');
        w.flag_at({27, 38}, 'F');
        w.flag_at({27, 38}, 'V');
        if (k.skeleton_on_strip)
            for (int r = 21; r <= 25; ++r) w.flag_at({r, 44}, 'F');
        Fill stage;
        stage.starts = {START};
        Captured cap;
        stage.run(*w);
        const std::string out = cap.out.str();
        EXPECT_EQ(!fill::state(*w)._fill_orphans, k.bridged) << out;
        // What stays open once the sealing has closed the barrier off the gate lines.
        const CellSet filled = stage.filled();
        const auto open = [&](Cell c) {
            const auto it = w->region().find(c);
            return it != w->region().end() && !filled.contains(c) &&
                   (!it->second.is_barrier() || w->_gate_lines->contains(c));
        };
        EXPECT_EQ(grid::map_geometry::MapGeometry::flood(std::vector<Cell>{START}, open).contains(Cell{27, 38}),
                  k.bridged);
        // What a bridge opens is two barrier cells of one column, now gate lines: the
        // sealing keeps them open.
        CellSet opened;
        for (int r = 23; r <= 24; ++r)
            for (int c = 0; c < 76; ++c)
                if (w->_gate_lines->contains(Cell{r, c})) opened.insert(Cell{r, c});
        EXPECT_EQ(opened.size(), k.bridged ? 2u : 0u);
        for (const Cell& c : opened) EXPECT_FALSE(filled.contains(c));
        if (k.bridged)
            EXPECT_NE(out.find("-cell component through 2 barrier cell(s) of zone 1; displaced 0 "
                               "object(s)\n"),
                      std::string::npos)
                << out;
        else
            EXPECT_NE(out.find("-cell component has no bridge to the main net (1 visit tile(s) inside)"), std::string::npos)
                << out;
    }
}

TEST_F(FillWorld, ABridgeThroughTheBarrierNeverMeetsALinksLineMidway) {
    // Zone 1 above a barrier strip four cells deep (rows 23 to 26), zones 2 (left) and 3
    // (right) below it, parted by the barrier of columns 37 to 39. The line of the link
    // between zones 1 and 3 crosses the strip at column 44. The piece of zone 2 has no way
    // but along the strip onto the line, past the place of the link's guard: it stays an
    // orphan, and no barrier cell beside the line opens.
    SealWorld w;
    prepare(w);
    for (const auto& t : w->geo().iter_cells()) {
        const Cell c{static_cast<int>(t.row), static_cast<int>(t.col)};
        if (c.r >= 23 && c.r <= 26) w->region().insert_or_assign(c, domain::BarrierRegion{});
        if (c.r > 26) w->region().insert_or_assign(c, c.c < 37 ? ZoneId(2) : c.c > 39 ? ZoneId(3) : domain::RegionValue(domain::BarrierRegion{}));
    }
    for (int r = 21; r <= 28; ++r) w.flag_at({r, 44}, 'F');
    for (int r = 23; r <= 26; ++r) w->_gate_lines->insert(Cell{r, 44});
    for (int c = 24; c <= 35; ++c) w.flag_at({28, c}, 'F');
    w.flag_at({28, 30}, 'V');
    Fill stage;
    stage.starts = {START};
    Captured cap;
    stage.run(*w);
    ASSERT_TRUE(fill::state(*w)._fill_orphans) << cap.out.str();
    EXPECT_EQ(fill::state(*w)._fill_orphans->front().visits, (CellSet{{28, 30}}));
    EXPECT_EQ(w->_gate_lines->size(), 4u);
}

TEST_F(FillWorld, AZonesStrayPieceBeyondANeighbourIsJoinedToItThroughAGuardedWay) {
    // Barrier strips at rows 23 and 24 and at rows 29 and 30; the ground between them is
    // zone 2, reached along the line of a link at column 44. Below the second strip lies a
    // piece of the zone above the first (a visit cell at (33, 38)): its own zone's barrier
    // never touches it, only zone 2's. When the net reaches the zone's other ground the piece
    // is a stray that leads nowhere: it is joined to zone 2 through the second strip, and a
    // guard of its zone stands on the way. When the piece is all its zone holds, joining it
    // would let a player into a zone past its gates: it stays an orphan.
    struct Case {
        const char* name;
        char above;  // the zone above the first strip, with the start
        bool joined;
    };
    const std::vector<Case> cases = {
        {"stray piece of a reached zone", '1', true},
        {"all the zone holds", '3', false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SealWorld w;
        prepare(w);
        // The monsters of every level, for the guard.
        std::vector<mapfile::template_lib::EntryPtr> entries{entry("decorative", "rock")};
        for (int level = 1; level <= 7; ++level) {
            auto monster = std::make_shared<mapfile::template_lib::LibEntry>(
                *entry("random_monster", "level_" + std::to_string(level)));
            core::Json fields = monster->json();
            fields["size"] = 240;
            monster->fields = std::make_shared<const core::Json>(std::move(fields));
            entries.push_back(monster);
        }
        lib = library(entries);
        w->lib = lib.get();
        for (const auto& t : w->geo().iter_cells()) {
            const Cell c{static_cast<int>(t.row), static_cast<int>(t.col)};
            if (c.r < 23) w->region().insert_or_assign(c, ZoneId(k.above - '0'));
            if (c.r == 23 || c.r == 24 || c.r == 29 || c.r == 30)
                w->region().insert_or_assign(c, domain::BarrierRegion{});
            if (c.r > 24 && c.r < 29) w->region().insert_or_assign(c, ZoneId(2));
            if (c.r > 30) w->region().insert_or_assign(c, ZoneId(1));
        }
        for (int r = 21; r <= 27; ++r) w.flag_at({r, 44}, 'F');
        for (int r = 23; r <= 24; ++r) w->_gate_lines->insert(Cell{r, 44});
        for (int c = 30; c <= 46; ++c) w.flag_at({27, c}, 'F');
        for (int c = 30; c <= 46; ++c) w.flag_at({32, c}, 'F');
        w.flag_at({33, 38}, 'F');
        w.flag_at({33, 38}, 'V');
        Fill stage;
        stage.starts = {START};
        Captured cap;
        stage.run(*w);
        const std::string out = cap.out.str();
        EXPECT_EQ(!fill::state(*w)._fill_orphans, k.joined) << out;
        // The way: two barrier cells of one column of the second strip, kept open as gate
        // lines, and a guard of zone 1 on the one beside the piece.
        CellSet opened;
        for (int r = 29; r <= 30; ++r)
            for (int c = 0; c < 76; ++c)
                if (w->_gate_lines->contains(Cell{r, c})) opened.insert(Cell{r, c});
        EXPECT_EQ(opened.size(), k.joined ? 2u : 0u);
        const CellSet guards = w->cells->cells_with(grid::tile_map::Occ::GUARD);
        EXPECT_EQ(guards.size(), k.joined ? 1u : 0u);
        for (const Cell& g : guards) EXPECT_EQ(g, (Cell{30, (*opened.begin()).c}));
        if (k.joined)
            EXPECT_NE(
                out.find("-cell component through 2 barrier cell(s) into zone 2, guarded; displaced 0 object(s)\n"),
                std::string::npos)
                << out;
    }
}

TEST_F(FillWorld, KeepsOneShoulderOfADiagonalLinkOpen) {
    SealWorld w;
    prepare(w);
    // Two pieces of the network, joined through a gateway pair, touch at a corner, (20, 46)
    // and (21, 47); both shoulders would be fill cells.
    w.flag_at({21, 47}, 'F');
    w->anchor_visit().insert_or_assign(Cell{19, 40}, Cell{20, 40});
    w->anchor_visit().insert_or_assign(Cell{22, 47}, Cell{21, 47});
    w->monolith_links = {{ZoneId(1), Cell{19, 40}}, {ZoneId(1), Cell{22, 47}}};
    Fill stage;
    stage.starts = {START};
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

TEST_F(FillWorld, ASeaShoulderOfADiagonalLinkIsNoOpenShoulder) {
    SealWorld w;
    prepare(w);
    // The corner of KeepsOneShoulderOfADiagonalLinkOpen with its first shoulder under the
    // sea: a walker does not step between the sea and a filler, so the other one stays open.
    w.flag_at({21, 47}, 'F');
    w->anchor_visit().insert_or_assign(Cell{19, 40}, Cell{20, 40});
    w->anchor_visit().insert_or_assign(Cell{22, 47}, Cell{21, 47});
    w->monolith_links = {{ZoneId(1), Cell{19, 40}}, {ZoneId(1), Cell{22, 47}}};
    w->water_cells().insert(Cell{21, 46});
    Fill stage;
    stage.starts = {START};
    Captured cap;
    stage.run(*w);
    const CellSet filled = stage.filled();
    EXPECT_FALSE(filled.contains(Cell{21, 46}));
    EXPECT_FALSE(filled.contains(Cell{20, 47}));
    EXPECT_NE(cap.out.str().find("    fill: kept 1 cell(s) open"), std::string::npos) << cap.out.str();
}

TEST_F(FillWorld, JoinsAPieceOverLandRatherThanAcrossTheSea) {
    SealWorld w;
    prepare(w);
    // A piece three cells below the net with the sea between them (rows 21 to 23, columns
    // 33 to 41, skeleton cells under it too): the way goes round the sea's end at column 42.
    for (int c = 36; c <= 40; ++c) w.flag_at({24, c}, 'F');
    for (int r = 21; r <= 23; ++r)
        for (int c = 33; c <= 41; ++c) {
            if (c == 38) w.flag_at({r, c}, 'F');  // (drawing a cell takes its water away)
            w->water_cells().insert(Cell{r, c});
        }
    Fill stage;
    stage.starts = {START};
    Captured cap;
    stage.run(*w);
    const CellSet filled = stage.filled();
    for (const Cell c : {Cell{24, 41}, Cell{24, 42}, Cell{23, 42}, Cell{22, 42}, Cell{21, 42}})
        EXPECT_FALSE(filled.contains(c)) << c.r << "," << c.c;
    EXPECT_EQ(*brimsolt::stages::fill::state(*w)._walkable_count, 17 + 5 + 5);
    EXPECT_FALSE(brimsolt::stages::fill::state(*w)._fill_orphans);
}

TEST_F(FillWorld, JoinsAnIslandAcrossTheSeaWhenNoLandJoinsIt) {
    SealWorld w;
    prepare(w);
    // The same piece on an island: the sea runs the whole width, so it is joined across it.
    for (int c = 36; c <= 40; ++c) w.flag_at({24, c}, 'F');
    for (int r = 21; r <= 23; ++r)
        for (int c = 0; c < 80; ++c) w->water_cells().insert(Cell{r, c});
    Fill stage;
    stage.starts = {START};
    Captured cap;
    stage.run(*w);
    for (int c = 36; c <= 40; ++c) EXPECT_FALSE(stage.filled().contains(Cell{24, c}));
    EXPECT_FALSE(brimsolt::stages::fill::state(*w)._fill_orphans);
    EXPECT_EQ(cap.out.str().find("no bridge"), std::string::npos) << cap.out.str();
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
    ASSERT_NE(zone_soil, 2);
    bool rough_has_side_less = false;
    for (const auto& call : stage.calls) {
        if (call.cells.contains(Cell{40, 40})) EXPECT_EQ(call.soil, zone_soil);
        if (call.cells.contains(Cell{40, 41})) rough_has_side_less = call.soil == 2;
    }
    EXPECT_TRUE(rough_has_side_less);
}

// The render-space phase of the fill: what the main network reaches near visits and safe
// cells is protected, and a town whose protected area is walled off from the centre's gets a
// 4-connected corridor of walkable cells off the barrier's edge, or through a gate line.
TEST(RenderReconnect, OpensACorridorFromAWalledOffTownToTheCentre) {
    struct Row {
        const char* name;
        std::function<void(SealWorld&, Cell)> setup;
        const char* env;     // RMG_NO_RENDER_RECONNECT, or null for unset
        int carved;          // corridor cells; 0: no corridor and no line
    };
    // The centre's area: rows r-1..r+3, columns c-1..c+5; the town's: columns c+7..c+11. The
    // column c+6 between them is free ground.
    const auto wall = [](SealWorld& w, Cell o) {
        for (int r = 0; r < 80; ++r) w.region_at({r, o.c + 6}, '#');
    };
    const std::vector<Row> rows = {
        {"free ground between: a corridor through it", [](SealWorld&, Cell) {}, nullptr, 1},
        {"switched off, with any value", [](SealWorld&, Cell) {}, "0", 0},
        {"the switch set empty is no switch", [](SealWorld&, Cell) {}, "", 1},
        {"a barrier between: no way along its edge", wall, nullptr, 0},
        {"a gate line in the barrier: the corridor takes it",
         [&](SealWorld& w, Cell o) {
             wall(w, o);
             w->_gate_lines = CellSet{{o.r + 2, o.c + 6}};
         },
         nullptr, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SealWorld w;
        w.base([](Cell) -> std::optional<domain::RegionValue> { return ZoneId(1); });
        for (auto& t : w->map->tiles) t.base_terrain = 1;
        const Cell o{w->cr, w->cc};
        CellSet reach;
        for (int r = o.r - 1; r <= o.r + 3; ++r) {
            for (int c = o.c - 1; c <= o.c + 5; ++c) reach.insert({r, c});
            for (int c = o.c + 7; c <= o.c + 11; ++c) reach.insert({r, c});
        }
        // The town's door, shifted by (1, 1), lies in its own area.
        w->town_pos.insert_or_assign(ZoneId(2), std::vector<Cell>{{o.r - 3, o.c + 9}});
        w->anchor_visit().insert_or_assign(Cell{o.r - 3, o.c + 9}, Cell{o.r + 1, o.c + 8});
        row.setup(w, o);
        w->occ().sync_aux(*w);
        if (row.env)
            setenv("RMG_NO_RENDER_RECONNECT", row.env, 1);
        else
            unsetenv("RMG_NO_RENDER_RECONNECT");
        const CellSet before = reach;
        Captured cap;
        const fill::Reconnection rc = FillStage::_reconnect_town_corridors(*w, reach);
        unsetenv("RMG_NO_RENDER_RECONNECT");
        // Both areas are protected, corridor or not.
        for (const Cell& c : before) EXPECT_TRUE(rc.render_protect.contains(c) || w->cells->blocks_foot(c));
        EXPECT_EQ(reach.size() - before.size(), static_cast<std::size_t>(row.carved));
        if (row.carved) {
            EXPECT_EQ(cap.out.str(), "    render-reconnect: carved " + std::to_string(row.carved) +
                                         " cells to un-wall 1 town corridor(s)\n");
            EXPECT_TRUE(reach.contains(Cell{o.r + 2, o.c + 6}));  // the corridor, on the door's row
        } else {
            EXPECT_EQ(cap.out.str(), "");
        }
    }
}
