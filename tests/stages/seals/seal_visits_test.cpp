#include "stages/seals/seal_visits.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "core/console.hpp"
#include "grid/map_geometry.hpp"
#include "placement/catalog_fixture.hpp"
#include "stages/seal_world.hpp"

namespace stages_seal_visits_test {

using namespace brimsolt;
using namespace brimsolt::stages;
using namespace brimsolt::stages::testing;
using stages::seals::seal_visits::SealVisitsStage;

namespace {

std::optional<domain::RegionValue> all_zone_1(Cell) { return ZoneId(1); }

// An object with a two-cell body at A (30, 30)-(30, 31), visit cells below it at (31, 30)
// and (31, 31), a guard at (32, 29) that covers the first visit cell, and its guard target.
constexpr Cell A{30, 30};
const std::vector<Cell> VISITS{{31, 30}, {31, 31}};

void guarded_object(SealWorld& w, double value = 3000) {
    w.draw({30, 29}, {}, {" BB", " VV", "G"});
    w->cells->anchor_visits.insert_or_assign(A, VISITS);
    w->objects.emplace_back("hut", A);
    w->guard_targets.push_back({A, VISITS[0], value, ZoneId(1)});
}

// The cells a walker reaches from far away when the cells of `closed` count as walls.
CellSet reach_from_afar(const MapState& ctx, const CellSet& closed) {
    const auto open = [&](Cell c) {
        return ctx.geo().in_diamond(c.r, c.c) && !ctx.cells->blocks_foot(c) && !closed.contains(c);
    };
    return grid::map_geometry::MapGeometry::flood(std::vector<Cell>{{20, 38}}, open);
}

struct Captured {
    std::ostringstream out;
    core::ConsoleRedirect redirect{out};
};

}  // namespace

struct SealVisits : placement::testing::WithCatalogue {
    std::unique_ptr<mapfile::template_lib::TemplateLib> lib = library({});
    // The world's whole diamond is zone 1, with an empty record library.
    void prepare(SealWorld& w) {
        w->lib = lib.get();
        w.base(all_zone_1);
    }
};

TEST_F(SealVisits, CutProbeSplitsOnlyWhatTheStrictFloodWouldSplit) {
    struct Row {
        std::string name;
        std::vector<std::string> regions;  // window of 11 x 11 round the probed cell (30, 30)
        std::vector<std::string> flags;
        bool cuts;
    };
    const std::string open(11, '.'), wall(11, 'o');
    const auto rows_of = [&](std::initializer_list<std::pair<int, std::string>> special, const std::string& rest) {
        std::vector<std::string> out(11, rest);
        for (const auto& [r, s] : special) out[static_cast<std::size_t>(r)] = s;
        return out;
    };
    const std::vector<Row> rows = {
        {"open field", {}, rows_of({}, open), false},
        {"corridor whose ends meet only outside the square", {}, rows_of({{5, open}}, wall), true},
        {"dead end", {}, rows_of({{5, "......ooooo"}}, wall), false},
        {"no open neighbour", {}, rows_of({}, wall), false},
        {"corner contact between closed shoulders", {},
         rows_of({{4, "ooooo.ooooo"}, {5, "oooooo....."}, {3, "ooooo.ooooo"}}, wall), true},
        {"corner contact with an open shoulder", {},
         rows_of({{4, "ooooo......"}, {5, "oooooo....."}, {3, "ooooo.ooooo"}}, wall), false},
        {"loop through the square", {},
         rows_of({{5, "..........."}, {1, "..........."}, {2, ".ooooooooo."}, {3, ".ooooooooo."},
                  {4, ".ooooooooo."}},
                 wall),
         false},
        {"neighbours without a region are closed",
         rows_of({{4, "-----1-----"}, {5, "-----1-----"}, {6, "-----1-----"}}, std::string(11, '-')),
         rows_of({}, open), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SealWorld w;
        prepare(w);
        w.draw({25, 25}, row.regions, row.flags);
        EXPECT_EQ(SealVisitsStage()._cuts_net(*w, {30, 30}, {}), row.cuts);
    }
    // Cells handed in as already closed count as walls.
    SealWorld w;
        prepare(w);
    CellSet already;
    for (int c = 25; c <= 35; ++c) already.insert({29, c}), already.insert({31, c});
    EXPECT_TRUE(SealVisitsStage()._cuts_net(*w, {30, 30}, already));
}

TEST_F(SealVisits, ApproachCellsLeaveOutEverythingThatMustStayOpenOrIsClosed) {
    const Cell v{30, 30};
    const Cell probe{29, 30};  // the first neighbour of the ring
    struct Row {
        std::string name;
        std::function<void(SealWorld&, CellSet& zoc, std::vector<Cell>& visits)> setup;
        bool listed;
    };
    const std::vector<Row> rows = {
        {"free ground", [](SealWorld&, CellSet&, std::vector<Cell>&) {}, true},
        {"road", [&](SealWorld& w, CellSet&, std::vector<Cell>&) { w.flag_at(probe, 'R'); }, false},
        {"occupied", [&](SealWorld& w, CellSet&, std::vector<Cell>&) { w->occ().add_flag(probe, Occ::PLACED); }, false},
        {"guard", [&](SealWorld& w, CellSet&, std::vector<Cell>&) { w->occ().add_flag(probe, Occ::GUARD); }, false},
        {"another object's visit", [&](SealWorld& w, CellSet&, std::vector<Cell>&) { w.flag_at(probe, 'V'); }, false},
        {"own visit", [&](SealWorld&, CellSet&, std::vector<Cell>& visits) { visits.push_back(probe); }, false},
        {"barrier", [&](SealWorld& w, CellSet&, std::vector<Cell>&) { w.region_at(probe, '#'); }, false},
        {"gate line", [&](SealWorld& w, CellSet&, std::vector<Cell>&) { w->_gate_lines = CellSet{probe}; }, false},
        {"zone of control", [&](SealWorld&, CellSet& zoc, std::vector<Cell>&) { zoc.insert(probe); }, false},
        {"blocks foot", [&](SealWorld& w, CellSet&, std::vector<Cell>&) { w.flag_at(probe, 'o'); }, false},
        {"no region is still ground", [&](SealWorld& w, CellSet&, std::vector<Cell>&) { w.region_at(probe, '-'); },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SealWorld w;
        prepare(w);
        CellSet zoc;
        std::vector<Cell> visits{v};
        row.setup(w, zoc, visits);
        const CellSet cells = SealVisitsStage()._approach_cells(*w, {v}, visits, zoc);
        EXPECT_EQ(cells.contains(probe), row.listed);
        EXPECT_TRUE(cells.contains(Cell{31, 30}));
        EXPECT_EQ(cells.size(), row.listed ? 8u : 7u);
    }
    // Only the ring of the open visit cells is examined, and cells off the diamond never
    // join.
    SealWorld w;
        prepare(w);
    const CellSet edge = SealVisitsStage()._approach_cells(*w, {{1, 38}}, {{1, 38}}, {});
    for (const Cell& c : edge) EXPECT_TRUE(w->geo().in_diamond(c.r, c.c));
}

TEST_F(SealVisits, GuardedObjectIsReachedOnlyThroughItsGuard) {
    SealWorld w;
        prepare(w);
    guarded_object(w);
    Faked<SealVisitsStage> fake;
    fake.wb_soils = {};  // every wall is a grass mountain
    Captured cap;
    fake.run(*w);

    const std::vector<Cell> approach{{30, 32}, {31, 32}, {32, 31}, {32, 32}};
    const auto& cells = *w->cells;
    EXPECT_EQ(cells_of(cells.seal_stones), approach);
    EXPECT_EQ(cells_of(cells.no_road), approach);
    for (const Cell& c : approach) {
        EXPECT_TRUE(cells.blocks_foot(c));
        EXPECT_FALSE(cells.is_obstacle_free_zone(c));
    }
    // The way in beside the guard is kept open (and reserved clear and safe).
    EXPECT_TRUE(cells.is_kept_open(Cell{32, 30}));
    EXPECT_TRUE(cells.is_obstacle_free_zone(Cell{32, 30}));
    EXPECT_EQ(cap.out.str(), "    seal-visits: 1 object(s), 4 approach cell(s) walled\n");
    // Closing the guard's zone of control cuts both visit cells off; opening it lets them in.
    const CellSet zoc = SealVisitsStage::_zoc(*w);
    const CellSet shut = reach_from_afar(*w, zoc);
    const CellSet open = reach_from_afar(*w, {});
    for (const Cell& v : VISITS) {
        EXPECT_FALSE(shut.contains(v));
        EXPECT_TRUE(open.contains(v));
    }
}

TEST_F(SealVisits, StagePassesOverWhatNeedsNoWalls) {
    struct Row {
        std::string name;
        std::function<void(SealWorld&)> setup;
    };
    const std::vector<Row> rows = {
        {"no guards on the map",
         [](SealWorld& w) {
             guarded_object(w);
             w->occ().discard_flag(Cell{32, 29}, Occ::GUARD);
         }},
        {"every visit cell covered",
         [](SealWorld& w) {
             guarded_object(w);
             w.flag_at({32, 31}, 'G');
         }},
        {"open visits but no way in",
         [](SealWorld& w) {
             guarded_object(w);
             w.flag_at({32, 29}, '.');
             w.flag_at({33, 27}, 'G');  // its zone of control touches no doorstep
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SealWorld w;
        prepare(w);
        row.setup(w);
        Faked<SealVisitsStage> fake;
        Captured cap;
        fake.run(*w);
        EXPECT_TRUE(w->cells->seal_stones.empty());
        EXPECT_TRUE(w->cells->no_road.empty());
        EXPECT_TRUE(fake.log.empty());
        EXPECT_EQ(cap.out.str(), "");
    }
}

TEST_F(SealVisits, CellsThatMustStayOpenGetAGuardOrNothing) {
    struct Row {
        std::string name;
        double value;
        bool last_doorstep;  // else the last free seat of a guard still to come
        std::vector<std::string> log;
        bool guarded;
    };
    const std::vector<Row> rows = {
        {"last doorstep without a value", 0, true, {}, false},
        {"last doorstep with a value", 3000, true, {"stacks 3000 1", "guard level_2"}, true},
        {"last guard seat with a value", 3000, false, {"stacks 3000 1", "guard level_2"}, true},
    };
    const Cell c{30, 32};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SealWorld w;
        prepare(w);
        guarded_object(w, row.value);
        Faked<SealVisitsStage> fake;
        if (row.last_doorstep) {
            fake.last_doorsteps = {c};
        } else {
            w->cells->reserve_guard_seat(c, Cell{40, 40});
        }
        Captured cap;
        const CellSet done = fake._block(*w, A, CellSet{c}, row.value, ZoneId(1));
        EXPECT_EQ(fake.log, row.log);
        EXPECT_EQ(done.contains(c), row.guarded);
        EXPECT_EQ(w->cells->is_guard(c), row.guarded);
        EXPECT_FALSE(w->cells->is_seal(c));
    }
}

TEST_F(SealVisits, WallsFollowTheSoilAndOrderAndKeepTheNetWhole) {
    // The approach cells (30, 32) and (31, 32) of a one-cell corridor's end: walling the
    // first leaves the second as the only link, so it stays open.
    SealWorld w;
        prepare(w);
    w.draw({28, 30}, {}, {"ooooo", "oo.oo", "oo..o", "oo.oo", "oo.oo"});
    Faked<SealVisitsStage> fake;
    fake.wb_soils = {};
    fake.mt_soils = {};
    // No blocker at all: nothing is walled and nothing is drawn beyond the two picks a cell.
    const CellSet cells{{29, 32}, {30, 32}, {30, 33}};
    EXPECT_TRUE(fake._block(*w, {31, 32}, cells).empty());
    EXPECT_EQ(fake.log.size(), 4u);  // (29, 32) is a dead end; (30, 32) cuts the corridor
    // With blockers, ascending order: the dead end (29, 32) first, then (30, 32) cuts, then
    // (30, 33).
    fake.wb_soils = {1, 2, 3, 4, 5, 6, 7, 8};
    fake.log.clear();
    const CellSet done = fake._block(*w, {31, 32}, cells);
    EXPECT_EQ(cells_of(done), (std::vector<Cell>{{29, 32}, {30, 33}}));
    EXPECT_FALSE(w->cells->blocks_foot(Cell{30, 32}));
}

TEST_F(SealVisits, BarrierAnchorTakesItsZoneSoilAndWalkableBlockersGoAgain) {
    SealWorld w;
        prepare(w);
    w->zone_faction.insert_or_assign(ZoneId(2), "death");
    w.region_at(A, '#');
    Faked<SealVisitsStage> fake;
    const std::size_t records = w->map->objects.size();
    // The approach cell carries a walk-onto flag: the blocker leaves it walkable.
    w->occ().add_flag(Cell{40, 40}, Occ::WALK_ONTO);
    std::vector<std::uint32_t> flags_before;
    for (int r = 37; r <= 43; ++r)
        for (int c = 37; c <= 43; ++c) flags_before.push_back(w->occ()._raw(Cell{r, c}));
    const auto types_before = w->cells->cell_type.size();
    const CellSet done = fake._block(*w, A, CellSet{{40, 40}}, 0, ZoneId(2));
    // Taken off again, it leaves every flag and cell type round it as they were.
    std::vector<std::uint32_t> flags_after;
    for (int r = 37; r <= 43; ++r)
        for (int c = 37; c <= 43; ++c) flags_after.push_back(w->occ()._raw(Cell{r, c}));
    EXPECT_EQ(flags_after, flags_before);
    EXPECT_EQ(w->cells->cell_type.size(), types_before);
    EXPECT_FALSE(w->cells->is_occupied(Cell{40, 40}));
    ASSERT_FALSE(fake.log.empty());
    EXPECT_EQ(fake.log[0], "wb" + std::to_string(w->_zone_soil(ZoneId(2))));
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(w->map->objects.size(), records);
    EXPECT_FALSE(w->cells->is_seal(Cell{40, 40}));
}

}  // namespace stages_seal_visits_test
