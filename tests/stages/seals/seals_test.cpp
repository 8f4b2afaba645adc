#include "stages/seals/seals.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <tuple>

#include "core/console.hpp"
#include "core/random.hpp"
#include "grid/write_log.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/catalog_fixture.hpp"
#include "stages/seal_world.hpp"

namespace stages_seals_test {

using namespace brimsolt;
using namespace brimsolt::stages;
using namespace brimsolt::stages::testing;
using domain::rules::ConnectionType;
using seals::_walk_path;

namespace {

using Path = std::optional<std::vector<Cell>>;

// A world whose diamond is zone 1 above row 38, the barrier on row 38 and zone `below`
// under it, every cell filled with an obstacle; windows are then opened by drawing.
void filled_bands(SealWorld& w, int below = 2) {
    w.base(
        [below](Cell c) -> std::optional<domain::RegionValue> {
            if (c.r < 38) return ZoneId(1);
            if (c.r == 38) return domain::BarrierRegion{};
            return ZoneId(below);
        },
        Occ::PLACED | Occ::OBSTACLE);
}

// A town reach that keeps its ground from the first question on (a walk budget of 0) and
// reads the store's writes from a log. answer() asks as the sealing does: an answer stays
// until a refresh drops it.
struct WatchedReach {
    grid::tile_map::WriteLog log;
    grid::tile_map::WriteWatch watch;
    seals::TownReach reach;
    explicit WatchedReach(SealWorld& w) : watch(*w->cells->occ, log) {
        reach.log = &log;
        reach.walk_budget = 0;
    }
    bool answer(SealWorld& w, Cell c, const std::vector<Cell>& towns) {
        if (!reach.asked.contains(c)) {
            reach.asked.insert(c);
            if (seals::_splits_towns(*w, c, towns, &reach)) reach.splits.insert(c);
        }
        return reach.splits.contains(c);
    }
};

struct Captured {
    std::ostringstream out;
    core::ConsoleRedirect redirect{out};
};

}  // namespace

// ---------------------------------------------------------------- toolkit

TEST(SealToolkit, WalkTakesTheFewestStepsInDiscoveryOrder) {
    SealWorld w;
    const Cell p{30, 30};
    struct Row {
        std::string name;
        Cell start;
        CellSet goals;
        CellSet walls;
        bool pinch;
        Path expected;
    };
    const std::vector<Row> rows = {
        {"start is a goal", p, {p}, {}, true, std::vector<Cell>{p}},
        {"first discovered of two goals", p, {{29, 29}, {29, 31}}, {}, true, std::vector<Cell>{p, {29, 29}}},
        {"three steps east, first found", p, {{30, 33}}, {}, true,
         std::vector<Cell>{p, {29, 31}, {29, 32}, {30, 33}}},
        {"squeeze without the pinch rule", p, {{31, 31}}, {{31, 30}, {30, 31}}, false, std::vector<Cell>{p, {31, 31}}},
        {"one shoulder never pinches", p, {{31, 31}}, {{31, 30}}, true, std::vector<Cell>{p, {31, 31}}},
        {"walled goal is never reached", p, {{33, 33}}, {{33, 33}}, true, std::nullopt},
        {"start in the walls", p, {{31, 31}}, {p}, true, std::nullopt},
        {"start off the diamond", {0, 0}, {{1, 1}}, {}, true, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(_walk_path(*w, row.start, row.goals, row.walls, row.pinch), row.expected);
    }
    // With the pinch rule the squeeze is walked round in three steps; a single goal cell
    // behaves as a set of one.
    const auto round = _walk_path(*w, p, Cell{31, 31}, {{31, 30}, {30, 31}}, true);
    ASSERT_TRUE(round);
    EXPECT_EQ(round->size(), 4u);
    EXPECT_EQ(round->back(), (Cell{31, 31}));
}

TEST(SealToolkit, KeptGoalStepsAnswerAsAFreshWalkWhileWallsComeAndGo) {
    // Walls (obstacles, guards, water) are added one by one round two starts and three goals,
    // now and then a wall opens again; after every change the kept steps give the path of a
    // fresh walk over the same walls and step rule from either start (the farther one now
    // and then, asked before or after the nearer one, now and then narrowed to it first),
    // including none while the goals are cut off: guards
    // as walls without the pinch rule, or obstacles only under it; the walls read from the
    // whole grid, or only where the store's write log says a flag was written.
    struct Case {
        std::uint32_t wall_flags;
        bool pinch;
        bool logged;
    };
    for (const Case& k : {Case{Occ::OBSTACLE | Occ::GUARD, false, false}, Case{Occ::OBSTACLE | Occ::GUARD, false, true},
                          Case{Occ::OBSTACLE, true, false}, Case{Occ::OBSTACLE, true, true}}) {
        SCOPED_TRACE(std::to_string(k.wall_flags) + (k.pinch ? " pinch" : "") + (k.logged ? " logged" : ""));
        SealWorld w;
        const Cell start{30, 30};
        const Cell far_start{44, 19};
        const CellSet goals{{40, 41}, {41, 36}, {22, 44}};
        grid::tile_map::WriteLog log;
        std::optional<grid::tile_map::WriteWatch> watch;
        if (k.logged) watch.emplace(w->occ(), log);
        seals::detail::GoalSteps steps(*w, goals, k.wall_flags, k.pinch, k.logged ? &log : nullptr);
        std::uint32_t seed = 12345;
        const auto next = [&](int n) {
            seed = seed * 1103515245u + 12345u;
            return static_cast<int>((seed >> 16) % static_cast<std::uint32_t>(n));
        };
        const std::string kinds = "oooooG~.";
        int cut_off = 0, walked = 0;
        for (int step = 0; step < 2500; ++step) {
            const Cell c{18 + next(28), 18 + next(30)};
            if (c == start || c == far_start || goals.contains(c)) continue;
            w.flag_at(c, kinds[static_cast<std::size_t>(next(static_cast<int>(kinds.size())))]);
            CellSet walls = w->cells->cells_with(k.wall_flags);
            walls |= w->water_cells();
            steps.update();
            // The far start every fourth change, asked before or after the near one by turns.
            for (const Cell& from : step % 8 == 0 ? std::array{far_start, start} : std::array{start, far_start}) {
                if (from == far_start && step % 4 != 0) continue;
                const auto fresh = _walk_path(*w, from, goals, walls, k.pinch);
                // Now and then the steps beyond the start are forgotten first (as when a
                // gate takes over the steps another gate measured farther out).
                if (step % 3 == 0) steps.narrow_to(from);
                ASSERT_EQ(steps.path(from), fresh)
                    << "from " << from.r << "," << from.c << " after change " << step << " at " << c.r << "," << c.c;
                ++(fresh ? walked : cut_off);
            }
        }
        // The run saw both open and cut-off goals, so both answers were compared.
        EXPECT_GT(walked, 0);
        EXPECT_GT(cut_off, 0);
        // A start in the walls has no path.
        w.flag_at(start, 'o');
        steps.update();
        EXPECT_FALSE(steps.path(start));
    }
}

TEST(SealToolkit, GameplayAndWalkerStopTests) {
    SealWorld w;
    struct Row {
        std::uint32_t flags;
        bool buries;
        bool stops;
    };
    const std::vector<Row> rows = {
        {0, false, false},
        {Occ::SOLID, false, true},
        {Occ::OBSTACLE, false, true},
        {Occ::ROAD, false, false},
        {Occ::FREE_PATHS | Occ::SAFE_ZONE, false, false},
        {Occ::OBJ_BODY, true, true},
        {Occ::OBJ_BODY | Occ::WALK_ONTO, true, false},
        {Occ::VISIT_CELLS, true, false},
        {Occ::GUARD, true, true},
        {Occ::GUARD | Occ::WALK_ONTO, true, true},
    };
    const Cell c{30, 30};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.flags);
        w->occ().discard_flag(c, 0x7FF);
        w->occ().add_flag(c, row.flags);
        EXPECT_EQ(seals::_buries_gameplay(*w, c), row.buries);
        EXPECT_EQ(seals::_blocks_bypass(*w, c), row.stops);
    }
    EXPECT_FALSE(seals::_blocks_bypass(*w, Cell{0, 0}));  // off the diamond: no flags
}

TEST(SealToolkit, HoldsARoadStepOnlyAsItsLastOpenShoulder) {
    // The cell (30, 30) is a shoulder of the diagonal step (29, 30)-(30, 31); the other
    // shoulder is (29, 31). Drawn from (29, 29): rows 29 and 30, columns 29 to 31.
    struct Row {
        std::vector<std::string> flags;
        bool holds;
    };
    const std::vector<Row> rows = {
        {{".Ro", "..R"}, true},   // the other shoulder blocked: the last way along the road
        {{".R~", "..R"}, true},   // the other shoulder is sea
        {{".R.", "..R"}, false},  // both shoulders open: either one keeps the step
        {{".Ro", "..."}, false},  // no road on one end
        {{".Ro", ".oR"}, false},  // the cell is blocked already
        {{"o.o", "R.."}, false},  // the road of the other diagonal passes beside, not across
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.flags[0] + "/" + row.flags[1]);
        SealWorld w;
        w.draw({29, 29}, {}, row.flags);
        EXPECT_EQ(seals::_holds_road_step(*w, Cell{30, 30}), row.holds);
    }
}

TEST(SealToolkit, FillerWriterRecordsSealStonesAndRespectsRefusals) {
    SealWorld w;
    FakeSealing fake;
    fake.last_doorsteps = {{30, 32}};
    ASSERT_TRUE(fake._add_filler_obj(*w, record("wb1"), 30, 30));
    EXPECT_TRUE(w->cells->is_seal(Cell{30, 30}));
    EXPECT_TRUE(w->cells->blocks_foot(Cell{30, 30}));
    EXPECT_EQ(w->map->objects.back(), mapfile::template_lib::patch_xy(record("wb1"), 29, 29));
    // The last doorstep of an object and a kept-open cell stay open and are no seal stones.
    w->cells->keep_open(Cell{30, 34});
    for (const Cell c : {Cell{30, 32}, Cell{30, 34}}) {
        EXPECT_FALSE(fake._add_filler_obj(*w, record("wb1"), c.r, c.c));
        EXPECT_FALSE(w->cells->is_seal(c));
        EXPECT_FALSE(w->cells->blocks_foot(c));
    }
    EXPECT_EQ(w->map->objects.size(), 1u);
}

// ---------------------------------------------------------------- the map frame

struct FrameSeal : placement::testing::WithCatalogue {};

TEST_F(FrameSeal, SealsBarrierAndRimHolesAndSparesGameplay) {
    SealWorld w;
    auto lib = library({});
    w->lib = lib.get();
    w.base([](Cell c) -> std::optional<domain::RegionValue> {
        if (c.r == 38) return domain::BarrierRegion{};
        return ZoneId(c.r < 38 ? 1 : 2);
    });
    // Barrier: a gate line, a guard, a visit cell, a road and a skeleton cell.
    w->_gate_lines = CellSet{{38, 20}};
    w.draw({38, 20}, {""}, {"..G.V.R.F"});
    // Rim cells of zone 1, spaced apart.
    std::vector<Cell> rim;
    for (const auto& t : w->geo().iter_cells()) {
        const Cell c{static_cast<int>(t.row), static_cast<int>(t.col)};
        if (c.r >= 30 || (!rim.empty() && std::abs(rim.back().r - c.r) + std::abs(rim.back().c - c.c) < 6)) continue;
        for (const Cell& n : grid::map_geometry::MapGeometry::neighbours8(c)) {
            if (w->geo().in_diamond(n.r, n.c)) continue;
            rim.push_back(c);
            break;
        }
    }
    ASSERT_GE(rim.size(), 6u);
    const Cell road = rim[0], water = rim[1], skeleton = rim[2], body = rim[3], pinched = rim[5];
    w.flag_at(road, 'R');
    w.flag_at(water, '~');
    w.flag_at(skeleton, 'F');
    w->map->add_object(mapfile::template_lib::patch_xy(record("statue"), body.r - 1, body.c - 1));
    w.flag_at(pinched + Cell{1, 1}, 'o');  // closing `pinched` would leave a corner squeeze
    const Cell inner{30, 30};

    FakeSealing fake;
    fake.mt_soils = {};  // walk blockers only where no 1x1 mountain exists
    Captured cap;
    const auto sealed = fake._seal_solid_game_frame(*w);

    const auto& cells = *w->cells;
    for (const Cell c : {Cell{38, 20}, Cell{38, 22}, Cell{38, 24}, road, water, skeleton, body, pinched, inner}) {
        SCOPED_TRACE(::testing::PrintToString(c));
        EXPECT_FALSE(cells.is_obstacle(c));
    }
    for (const Cell c : {Cell{38, 21}, Cell{38, 26}, Cell{38, 28}}) {
        SCOPED_TRACE(::testing::PrintToString(c));
        EXPECT_TRUE(cells.is_obstacle(c));
        EXPECT_TRUE(cells.is_seal(c));
    }
    EXPECT_FALSE(cells.is_skeleton(Cell{38, 28}));
    EXPECT_TRUE(std::any_of(rim.begin(), rim.end(), [&](Cell c) { return cells.is_seal(c); }));
    EXPECT_EQ(static_cast<std::size_t>(sealed), cells.seal_stones.size());
    EXPECT_EQ(cap.out.str(), "    game-seal: +" + std::to_string(sealed) + " blockers (barrier/edge holes)\n");
    // Every cell asked for a mountain first, then for a walk blocker of the same soil.
    ASSERT_GE(fake.log.size(), 2u);
    EXPECT_EQ(fake.log[0].substr(0, 2), "mt");
    EXPECT_EQ(fake.log[1].substr(0, 2), "wb");
    EXPECT_EQ(fake.log[0].substr(2), fake.log[1].substr(2));
}

TEST_F(FrameSeal, KeepsTheLastShoulderOfARoadStepThroughTheBarrier) {
    // The road crosses the barrier row on the gate line (38, 40) and steps on diagonally to
    // (39, 41); the shoulder (39, 40) is rock, so the barrier cell (38, 41) is the road's
    // only way on. It stays open; a barrier hole beside it that holds no road is sealed.
    SealWorld w;
    auto lib = library({});
    w->lib = lib.get();
    w.base([](Cell c) -> std::optional<domain::RegionValue> {
        if (c.r == 38) return domain::BarrierRegion{};
        return ZoneId(c.r < 38 ? 1 : 2);
    });
    w->_gate_lines = CellSet{{38, 40}};
    w.draw({37, 40}, {}, {"R", "R...", "oR", "R"});
    FakeSealing fake;
    Captured cap;
    fake._seal_solid_game_frame(*w);
    const auto& cells = *w->cells;
    EXPECT_FALSE(cells.blocks_foot(Cell{38, 41}));
    EXPECT_TRUE(cells.is_seal(Cell{38, 43}));
    const auto open = [&](Cell c) { return w->geo().in_diamond(c.r, c.c) && !cells.blocks_foot(c); };
    EXPECT_TRUE(w->geo().flood(std::vector<Cell>{{37, 40}}, open).contains(Cell{40, 41}));
}

TEST_F(FrameSeal, PrefersMountainsAndReportsAnEmptyRun) {
    SealWorld w;
    auto lib = library({});
    w->lib = lib.get();
    // Only an inner zone: nothing is on the rim, nothing is barrier.
    w.draw({30, 30}, {"111", "111", "111"}, {"...", "...", "..."});
    FakeSealing fake;
    {
        Captured cap;
        // Cells without a region on the rim are sealed too; with no blocker for any soil
        // nothing is written and the line still comes.
        fake.mt_soils = {};
        fake.wb_soils = {};
        EXPECT_EQ(fake._seal_solid_game_frame(*w), 0);
        EXPECT_EQ(cap.out.str(), "    game-seal: +0 blockers (barrier/edge holes)\n");
    }
    fake.mt_soils = {1};
    fake.wb_soils = {1};
    fake.log.clear();
    Captured cap;
    const auto sealed = fake._seal_solid_game_frame(*w);
    EXPECT_GT(sealed, 0);
    for (const auto& tail : w.tails()) EXPECT_EQ(tail, "mt1");
    for (const auto& call : fake.log) EXPECT_EQ(call, "mt1");
    EXPECT_FALSE(w->cells->is_obstacle(Cell{31, 31}));
}

// ---------------------------------------------------------------- sea crossings

// Zone 1 (player 0) above row 30, the water zone 3's land between the barrier rows 30 and 46,
// zone 2 (player 1) below; one open column from town to town crosses both barrier rows on
// the lines of the links 1-3 and 3-2. A walk from town to town past no guard walls the
// lines; a guard on the way, a guard on one link, or a land link without a guard between the
// players' zones leave them open.
TEST_F(FrameSeal, WallsTheSeaZonesLinesWhereThePlayersWalkToEachOtherPastNoGuard) {
    using domain::rules::ConnectionType;
    struct Case {
        const char* what;
        bool guard_on_the_way;
        ConnectionType link_3_2;
        bool players_linked;
        std::int64_t walled;
    };
    for (const Case& c : {Case{"an open walk", false, ConnectionType::WIDE, false, 2},
                          Case{"a guard on the way", true, ConnectionType::WIDE, false, 0},
                          Case{"a guard on link 3-2", false, ConnectionType::GUARDED, false, 0},
                          Case{"the players' zones joined over land", false, ConnectionType::WIDE, true, 0}}) {
        SCOPED_TRACE(c.what);
        SealWorld w;
        auto lib = library({});
        w->lib = lib.get();
        const auto link = [](int a, int b, ConnectionType type) {
            domain::connection::Connection l;
            l.zone_a = ZoneId(a);
            l.zone_b = ZoneId(b);
            l.type = type;
            l.guard_value = 5000;
            return l;
        };
        w.tmpl.zones.at(ZoneId(3)).type = domain::rules::ZoneType::WATER;
        w.tmpl.connections = {link(1, 3, ConnectionType::WIDE), link(3, 2, c.link_3_2)};
        if (c.players_linked) w.tmpl.connections.push_back(link(1, 2, ConnectionType::WIDE));
        w.base(
            [](Cell x) -> std::optional<domain::RegionValue> {
                if (x.r == 30 || x.r == 46) return domain::BarrierRegion{};
                return ZoneId(x.r < 30 ? 1 : x.r < 46 ? 3 : 2);
            },
            Occ::PLACED | Occ::OBSTACLE);
        for (int r = 24; r <= 52; ++r) w.flag_at({r, 38}, '.');
        if (c.guard_on_the_way) w.flag_at({38, 38}, 'G');
        w->occ().sync_aux(*w.ctx);
        for (const auto& [near, far, row] : {std::tuple{1, 3, 30}, std::tuple{3, 2, 46}}) {
            generator::GateRecord rec;
            rec.near = ZoneId(near);
            rec.far = ZoneId(far);
            rec.conn = w.tmpl.connections[near == 1 ? 0 : 1];
            rec.line = std::vector<Cell>{{row - 1, 38}, {row, 38}, {row + 1, 38}};
            w->gate_list.push_back(rec);
        }
        w->town_pos.insert_or_assign(ZoneId(1), std::vector<Cell>{{24, 38}});
        w->town_pos.insert_or_assign(ZoneId(2), std::vector<Cell>{{52, 38}});
        FakeSealing fake;
        Captured cap;
        EXPECT_EQ(fake._wall_sea_crossings(*w), c.walled);
        const auto& cells = *w->cells;
        EXPECT_EQ(cells.is_seal({30, 38}), c.walled > 0);
        EXPECT_EQ(cells.is_seal({46, 38}), c.walled > 0);
        EXPECT_FALSE(cells.is_seal({38, 38}));
    }
}

// ---------------------------------------------------------------- diagonal gaps

TEST(DiagonalSeal, FillsOneOpenCellOfEverySplitSquare) {
    struct Row {
        std::string name;
        std::vector<std::string> flags;
        std::optional<Cell> filled;  // in window coordinates
        std::function<void(SealWorld&, FakeSealing&)> setup;
        std::vector<std::string> picks;
    };
    const auto none = [](SealWorld&, FakeSealing&) {};
    const std::vector<Row> rows = {
        {"falling diagonal", {"o.", ".o"}, Cell{0, 1}, none, {"wb1"}},
        {"rising diagonal", {".o", "o."}, Cell{0, 0}, none, {"wb1"}},
        {"guard blocks like an obstacle", {"G.", ".o"}, Cell{0, 1}, none, {"wb1"}},
        {"road cell passed over", {"oR", ".o"}, Cell{1, 0}, none, {"wb1"}},
        {"safe and water cells stay open", {"oS", "~o"}, std::nullopt, none, {}},
        {"both in the gate clearance", {"o.", ".o"}, std::nullopt,
         [](SealWorld& w, FakeSealing&) { w->_gate_clear = CellSet{{30, 31}, {31, 30}}; }, {}},
        {"road halo", {"o.", ".o"}, Cell{1, 0},
         [](SealWorld& w, FakeSealing&) { w->_road_halo = CellSet{{30, 31}}; }, {"wb1"}},
        {"visit cell is gameplay", {"oV", ".o"}, Cell{1, 0}, none, {"wb1"}},
        {"row pair", {"oo", ".."}, std::nullopt, none, {}},
        {"column pair", {"o.", "o."}, std::nullopt, none, {}},
        {"three blocking", {"oo", "o."}, std::nullopt, none, {}},
        {"one blocking", {"o.", ".."}, std::nullopt, none, {}},
        {"walk-onto body is open", {"oB", ".o"}, Cell{1, 0},
         [](SealWorld& w, FakeSealing&) { w->occ().add_flag(Cell{30, 31}, Occ::WALK_ONTO); }, {"wb1"}},
        {"grass mountain without walk blockers", {"o.", ".o"}, Cell{0, 1},
         [](SealWorld&, FakeSealing& f) { f.wb_soils = {}; }, {"wb1", "mt1"}},
        {"refused filler leaves the square open", {"o.", ".o"}, std::nullopt,
         [](SealWorld&, FakeSealing& f) { f.last_doorsteps = {{30, 31}}; }, {"wb1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SealWorld w;
        w->zone_faction.insert_or_assign(ZoneId(1), "life");
        w.draw({30, 30}, {"11", "11"}, row.flags);
        FakeSealing fake;
        row.setup(w, fake);
        const int soil = w->_cell_soil(30, 30);
        std::vector<std::string> picks;
        for (const auto& p : row.picks) picks.push_back(p == "wb1" ? "wb" + std::to_string(soil) : p);
        Captured cap;
        const auto sealed = fake._seal_diagonal_gaps(*w);
        EXPECT_EQ(fake.log, picks);
        if (row.filled) {
            EXPECT_EQ(sealed, 1);
            EXPECT_TRUE(w->cells->is_seal(Cell{30, 30} + *row.filled));
            EXPECT_EQ(cap.out.str(), "  sealed 1 diagonal-split gaps\n");
        } else {
            EXPECT_EQ(sealed, 0);
            EXPECT_TRUE(w->cells->seal_stones.empty());
            EXPECT_EQ(cap.out.str(), "");
        }
    }
}

// ---------------------------------------------------------------- gate bypasses

TEST(GateBypass, ClosesEachWayRoundTheGuardedGate) {
    const Cell g{38, 30};
    struct Row {
        std::string name;
        std::vector<std::string> regions;
        std::vector<std::string> flags;
        std::function<void(SealWorld&)> setup;
        std::int64_t sealed;
        std::vector<Cell> stones;
        std::vector<std::string> log;
        std::optional<Cell> guard;
    };
    const auto none = [](SealWorld&) {};
    const auto clear_hole = [](SealWorld& w) { w->_gate_clear = CellSet{{38, 35}}; };
    // Window rows 34 to 40, columns 24 to 37; the gate (38, 30) carries its guard.
    const std::vector<std::string> no_regions;
    const std::vector<Row> rows = {
        {"hole in the barrier",
         no_regions,
         {"      .", "      .", "      .", "      ......", "      G    .", "      .......", "      ."},
         none, 1, {{38, 35}}, {"wb1"}, std::nullopt},
        {"through a third zone",
         {"", "", "", "", "           3", "", ""},
         {"      .", "      .", "      .", "      ......", "      G    .", "      .......", "      ."},
         none, 1, {{38, 35}}, {"wb1"}, std::nullopt},
        {"no bypass", no_regions,
         {"      .", "      .", "      .", "      ......", "      G", "      .......", "      ."},
         none, 0, {}, {}, std::nullopt},
        {"shoulder in the near zone",
         no_regions,
         {"      .", "      .", "      .", "      ......", "      G    .", "      ....RRR", "      ."},
         clear_hole, 1, {{37, 31}}, {"wb1"}, std::nullopt},
        {"guard on the leak",
         no_regions,
         {"      .", "      .", "      .", "      .", "      G.", "        R", ""},
         [](SealWorld& w) {
             w->_gate_clear = CellSet{{38, 31}};
             w->gate_list[0].conn.guard_value = 5000;
         },
         1, {}, {"stacks 5000 1", "guard level_2 gate"}, Cell{37, 30}},
        {"leak without a guard value",
         no_regions,
         {"      .", "      .", "      .", "      .", "      G.", "        R", ""},
         [](SealWorld& w) {
             w->_gate_clear = CellSet{{38, 31}};
             w->gate_list[0].conn.type = ConnectionType::BORDER_GUARD;
             w->gate_list[0].conn.guard_value.reset();
         },
         0, {}, {}, std::nullopt},
        // A link that seats no guard: a way round its gate is open ground, not a bypass.
        {"wide link",
         no_regions,
         {"      .", "      .", "      .", "      ......", "      .    .", "      .......", "      ."},
         [](SealWorld& w) {
             w->gate_list[0].conn.type = ConnectionType::WIDE;
             w->gate_list[0].conn.guard_value.reset();
         },
         0, {}, {}, std::nullopt},
        {"guarded link of no value",
         no_regions,
         {"      .", "      .", "      .", "      ......", "      .    .", "      .......", "      ."},
         [](SealWorld& w) { w->gate_list[0].conn.guard_value = 0; }, 0, {}, {}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SealWorld w;
        filled_bands(w);
        w.draw({34, 24}, row.regions, row.flags);
        generator::GateRecord rec;
        rec.near = ZoneId(1);
        rec.far = ZoneId(2);
        rec.cell = g;
        rec.dir = {1, 0};
        rec.conn.guard_value = 3000;  // the link seats a guard unless the row says otherwise
        w->gate_list.push_back(rec);
        row.setup(w);
        FakeSealing fake;
        Captured cap;
        const auto total = fake._seal_gate_bypass(*w, seals::MAX_ITER);
        EXPECT_EQ(total, row.sealed);
        EXPECT_EQ(cells_of(w->cells->seal_stones), row.stones);
        std::vector<std::string> log;
        for (const auto& l : fake.log) log.push_back(l.starts_with("wb") ? "wb1" : l);
        EXPECT_EQ(log, row.log);
        if (row.guard) EXPECT_TRUE(w->cells->is_guard(*row.guard));
        EXPECT_EQ(cap.out.str(), total ? "  sealed " + std::to_string(total) + " \u0413\u041e-bypass cells\n" : "");
        const auto walls = *w->obstacle() | *w->guard();
        CellSet goals;
        for (const auto& [c, r] : w->region())
            if (r == ZoneId(2) && !w->cells->is_obstacle(c)) goals.insert(c);
        // Whatever was done, no walk round the guard is left; a way round a gate that seats
        // no guard stays open.
        const bool no_guard = row.name == "wide link" || row.name == "guarded link of no value";
        if (no_guard) EXPECT_TRUE(_walk_path(*w, {37, 30}, goals, walls, false));
        else if (row.name != "leak without a guard value")
            EXPECT_FALSE(_walk_path(*w, {37, 30}, goals, walls, false));
    }
}

// The fill opens barrier cells to join a cut-off part of a zone to its ground: a wall on one
// would cut the part off again. The bypass through such a cell is walled past it.
TEST(GateBypass, ABarrierCellTheFillOpenedIsNeverWalled) {
    SealWorld w;
    filled_bands(w);
    w.draw({34, 24}, {},
           {"      .", "      .", "      .", "      ......", "      G    .", "      .......", "      ."});
    w->_gate_lines = CellSet{{38, 35}};
    w->_fill_bridges = CellSet{{38, 35}};
    generator::GateRecord rec;
    rec.near = ZoneId(1);
    rec.far = ZoneId(2);
    rec.cell = {38, 30};
    rec.dir = {1, 0};
    rec.conn.guard_value = 3000;
    w->gate_list.push_back(rec);
    FakeSealing fake;
    Captured cap;
    EXPECT_EQ(fake._seal_gate_bypass(*w, seals::MAX_ITER), 3);
    EXPECT_EQ(cells_of(w->cells->seal_stones), (std::vector<Cell>{{39, 34}, {39, 35}, {39, 36}}));
    const auto walls = *w->obstacle() | *w->guard();
    CellSet goals;
    for (const auto& [c, r] : w->region())
        if (r == ZoneId(2) && !w->cells->is_obstacle(c)) goals.insert(c);
    EXPECT_FALSE(_walk_path(*w, {37, 30}, goals, walls, false));
}

TEST(GateBypass, WithACentreEveryOuterPassageGateWalksToTheCentre) {
    SealWorld w(true);
    filled_bands(w, 0);
    w.draw({34, 24}, {},
           {"      .", "      .", "      .", "      ......", "      G    .", "      ...R...", "      ."});
    w->passage_gate.insert_or_assign(ZoneId(1), Cell{38, 30});
    w->gate_dir.insert_or_assign(ZoneId(1), Cell{1, 0});
    // Zone 2 has no passage gate; zone 3's has no direction, so its walk starts on the gate.
    w->passage_gate.insert_or_assign(ZoneId(3), Cell{5, 5});
    FakeSealing fake;
    Captured cap;
    EXPECT_EQ(fake._seal_gate_bypass(*w, seals::MAX_ITER), 1);
    EXPECT_EQ(cells_of(w->cells->seal_stones), (std::vector<Cell>{{38, 35}}));
}

TEST(GateBypass, AWallNeverPartsTwoTownsThatWalkToEachOther) {
    // The guarded gate (38, 30) leads nowhere (its far side is rock); the cell (38, 33) of a
    // third zone is the only walk between the town of zone 1 (door (36, 33)) and the town of
    // zone 2 (door (40, 33)). It is a bypass of the gate, but walling it, or the cell behind
    // it, would shut zone 1 in: both stay open, and where the link has a guard value a leak
    // guard takes the way instead.
    for (const std::int64_t guard_value : {0, 5000}) {
        SCOPED_TRACE(guard_value);
        SealWorld w;
        filled_bands(w);
        w.draw({34, 24}, {"", "", "", "", "         3"},
               {"      .", "      .  .", "      ....", "      ....", "      G  .", "         .", "         ."});
        w->town_pos[ZoneId(1)] = {Cell{35, 33}};
        w->anchor_visit().insert_or_assign(Cell{35, 33}, Cell{36, 33});
        w->town_pos[ZoneId(2)] = {Cell{41, 33}};
        w->anchor_visit().insert_or_assign(Cell{41, 33}, Cell{40, 33});
        generator::GateRecord rec;
        rec.near = ZoneId(1);
        rec.far = ZoneId(2);
        rec.cell = {38, 30};
        rec.dir = {1, 0};
        rec.conn.guard_value = guard_value;
        w->gate_list.push_back(rec);
        FakeSealing fake;
        Captured cap;
        fake._seal_gate_bypass(*w, seals::MAX_ITER);
        EXPECT_FALSE(w->cells->is_seal(Cell{38, 33}));
        EXPECT_FALSE(w->cells->is_seal(Cell{39, 33}));
        const auto open = [&](Cell c) { return !w->cells->blocks_foot(c); };
        EXPECT_TRUE(grid::map_geometry::MapGeometry::flood(std::vector<Cell>{{36, 33}}, open).contains(Cell{40, 33}));
        EXPECT_EQ(!fake.log.empty() && fake.log.back() == "guard level_2 gate", guard_value != 0);
    }
}

TEST(GateBypass, KeptTownFloodsAnswerAsFreshOnesUntilTheGridChanges) {
    // Two ways over the barrier, columns 33 and 35, join the town doors (36, 33) and
    // (40, 33): a wall on one way parts nothing until the other way is walled too.
    SealWorld w;
    filled_bands(w);
    w.draw({34, 24}, {"", "", "", "", "         3 3"},
           {"      .", "      .  .", "      ......", "      .  . .", "      G  . .", "         . .", "         ..."});
    const std::vector<Cell> towns{{36, 33}, {40, 33}};
    seals::TownReach reach;
    const auto same_answers = [&] {
        for (int r = 33; r <= 42; ++r)
            for (int c = 28; c <= 38; ++c) {
                SCOPED_TRACE(std::to_string(r) + ", " + std::to_string(c));
                EXPECT_EQ(seals::_splits_towns(*w, {r, c}, towns, &reach), seals::_splits_towns(*w, {r, c}, towns));
            }
    };
    reach.forget();
    EXPECT_FALSE(seals::_splits_towns(*w, {37, 33}, towns, &reach));
    same_answers();
    w.draw({37, 35}, {}, {"o"});
    reach.forget();
    EXPECT_TRUE(seals::_splits_towns(*w, {37, 33}, towns, &reach));
    same_answers();
}

TEST(GateBypass, KeptTownSplitsAnswerAsTownFloodsOnAMaze) {
    // A maze drawn at random over both bands, joined across the barrier by two visit cells,
    // with six towns in several pieces: walling any of its cells parts towns by the kept
    // answers (walks round the wall) exactly when it does by fresh floods from the towns,
    // also after more walls go up between the rounds.
    SealWorld w;
    filled_bands(w);
    core::Random rng(7);
    const Cell origin{26, 20};
    constexpr int rows = 24, cols = 32;
    const auto in_window = [&](Cell c) { return w->geo().in_diamond(c.r, c.c); };
    std::vector<std::string> flags(rows, std::string(cols, ' '));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if (in_window(origin + Cell{r, c})) flags[r][c] = rng.random() < 0.62 ? '.' : 'o';
    const std::vector<Cell> towns{{28, 22}, {30, 48}, {36, 36}, {41, 24}, {47, 44}, {49, 30}};
    for (const Cell& t : towns) flags[t.r - origin.r][t.c - origin.c] = '.';
    flags[38 - origin.r][30 - origin.c] = 'V';
    flags[38 - origin.r][44 - origin.c] = 'V';
    w.draw(origin, {}, flags);
    int asked = 0, parted = 0;
    seals::TownReach reach;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        reach.forget();
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                const Cell cell = origin + Cell{r, c};
                if (!in_window(cell)) continue;
                SCOPED_TRACE(std::to_string(cell.r) + ", " + std::to_string(cell.c));
                const bool kept = seals::_splits_towns(*w, cell, towns, &reach);
                EXPECT_EQ(kept, seals::_splits_towns(*w, cell, towns));
                ++asked;
                parted += kept;
            }
        for (int k = 0; k < 30; ++k) {
            const Cell cell = origin + Cell{static_cast<int>(rng.randbelow(rows)), static_cast<int>(rng.randbelow(cols))};
            if (in_window(cell) && std::find(towns.begin(), towns.end(), cell) == towns.end()) w.draw(cell, {}, {"o"});
        }
    }
    // Both answers are common, so the comparison above means something.
    EXPECT_GT(parted, 60);
    EXPECT_GT(asked - parted, 600);
}

TEST(GateBypass, TownSplitsFollowThePinchRuleBeyondTheWindow) {
    // The short way between the doors (30, 30) and (34, 32) turns a corner at (32, 31) ->
    // (33, 32), a diagonal step whose one open shoulder is (32, 32); a long way round runs
    // beyond the window of the local test. Walling the shoulder shuts the corner: it parts
    // the towns only without the long way, and a wall on the long way parts nothing.
    const std::vector<std::string> short_way{"", "", "", "", "  .", "  .", "  ...", "    .", "    ."};
    const std::vector<std::string> both_ways{"  ...........", "  .         .", "  .         .",
                                             "  .         .", "  .         .", "  .         .",
                                             "  ...       .", "    .       .", "    ........."};
    struct Case {
        bool long_way;
        Cell wall;
        bool splits;
    };
    for (const Case& k : {Case{false, {32, 32}, true}, Case{false, {32, 31}, true}, Case{false, {31, 30}, true},
                          Case{true, {32, 32}, false}, Case{true, {33, 32}, false}, Case{true, {27, 30}, false},
                          Case{true, {26, 40}, false}}) {
        SCOPED_TRACE(std::to_string(k.long_way) + " " + std::to_string(k.wall.r) + ", " + std::to_string(k.wall.c));
        SealWorld w;
        filled_bands(w);
        w.draw({26, 28}, {}, k.long_way ? both_ways : short_way);
        const std::vector<Cell> towns{{30, 30}, {34, 32}};
        seals::TownReach reach;
        reach.forget();
        EXPECT_EQ(seals::_splits_towns(*w, k.wall, towns, &reach), k.splits);
        EXPECT_EQ(seals::_splits_towns(*w, k.wall, towns), k.splits);
    }
}

TEST(GateBypass, KeptTownSplitsAnswerAsFreshFloodsOnRandomGround) {
    // Scattered obstacles, barrier cells, guards and roads round three town doors: every
    // cell's answer with the cache, the doors' own cells included, must be the answer of the
    // fresh floods, corners under the pinch rule and barrier openings included.
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        SealWorld w;
        w.base([](Cell) -> std::optional<domain::RegionValue> { return ZoneId(1); });
        unsigned state = seed * 2654435761u;
        const auto next = [&] {
            state = state * 1103515245u + 12345u;
            return (state >> 16) % 100;
        };
        std::vector<std::string> regions, flags;
        for (int r = 0; r < 24; ++r) {
            std::string reg, fl;
            for (int c = 0; c < 24; ++c) {
                const unsigned roll = next();
                reg += roll < 6 ? '#' : ' ';
                fl += roll < 34 ? 'o' : roll < 37 ? 'G' : roll < 40 ? 'R' : '.';
            }
            regions.push_back(reg);
            flags.push_back(fl);
        }
        w.draw({26, 26}, regions, flags);
        const std::vector<Cell> towns{{28, 28}, {46, 30}, {38, 47}};
        w.draw({28, 28}, {"1"}, {"."});
        w.draw({46, 30}, {"1"}, {"."});
        w.draw({38, 47}, {"1"}, {"."});
        // Seeds answer by the walks round the wall, by the cut cells, or by the walks until
        // they have taken a few hundred cells in all and by the cut cells from then on.
        seals::TownReach reach;
        reach.forget();
        if (seed % 3 == 0) reach.walk_budget = 0;
        if (seed % 3 == 2) reach.walk_total = 300;
        int parting = 0;
        for (int r = 25; r <= 50; ++r)
            for (int c = 25; c <= 50; ++c) {
                SCOPED_TRACE(std::to_string(r) + ", " + std::to_string(c));
                const bool fresh = seals::_splits_towns(*w, {r, c}, towns);
                EXPECT_EQ(seals::_splits_towns(*w, {r, c}, towns, &reach), fresh);
                parting += fresh;
            }
        EXPECT_GT(parting, 0);
        // The walks did hand over.
        if (seed % 3 == 2) EXPECT_FALSE(reach.cuts.empty());
    }
}

TEST(GateBypass, KeptGroundDropsTheAnswersAChangeCanTurn) {
    // Small grounds walled all round, each with a wall whose answer a change turns: every
    // cell is asked, the change is written, and after a refresh every answer must be that of
    // fresh floods. A walk budget of 0 keeps the ground from the first question on.
    struct Case {
        const char* name;
        std::vector<std::string> regions, flags;
        std::vector<Cell> towns;                         // in the window's frame
        std::function<void(SealWorld&, Cell)> change;  // given the window's origin
    };
    const auto wall_at = [](Cell at) {
        return [at](SealWorld& w, Cell o) { w->occ().add_flag(o + at, Occ::PLACED | Occ::OBSTACLE); };
    };
    const std::vector<Case> cases{
        // (2, 3) parts the towns until the obstacle on the upper way goes.
        {"an obstacle taken away opens a way round",
         {},
         {"...o...", ".ooooo.", "......."},
         {{0, 0}, {0, 6}},
         [](SealWorld& w, Cell o) { w->occ().discard_flag(o + Cell{0, 3}, Occ::PLACED | Occ::OBSTACLE); }},
        // Either way from the town at (0, 0) alone parts nothing; both shut it off, and then
        // (1, 5) parts no towns any more.
        {"two walls at once shut a town off",
         {},
         {".....ooo", ".ooo....", ".....ooo"},
         {{0, 0}, {1, 7}},
         [](SealWorld& w, Cell o) {
             w->occ().add_flag(o + Cell{0, 2}, Occ::PLACED | Occ::OBSTACLE);
             w->occ().add_flag(o + Cell{2, 2}, Occ::PLACED | Occ::OBSTACLE);
         }},
        // The barrier cell (2, 2) between the roads (3, 2) and (2, 3) opens once (3, 3) is
        // walled: the only way between the towns through (1, 5) gets a second one.
        {"a wall opens a barrier cell between two roads",
         {"", "", "  #"},
         {"......", "oo.oo.", "oo.R..", "ooR..."},
         {{0, 0}, {3, 5}},
         wall_at({3, 3})},
        // The town at (0, 3) walls in itself while it has two neighbours apart; walling the
        // dead end (0, 4) leaves it one.
        {"a wall beside a town", {}, {"....."}, {{0, 0}, {0, 3}}, wall_at({0, 4})},
    };
    const Cell origin{30, 30};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SealWorld w;
        w.base([](Cell) -> std::optional<domain::RegionValue> { return ZoneId(1); }, Occ::PLACED | Occ::OBSTACLE);
        w.draw(origin, k.regions, k.flags);
        std::vector<Cell> towns;
        for (const Cell& t : k.towns) towns.push_back(origin + t);
        WatchedReach kept(w);
        seals::TownReach& reach = kept.reach;
        const auto kept_answer = [&](Cell c) { return kept.answer(w, c, towns); };
        std::vector<bool> before;
        for (const bool changed : {false, true}) {
            SCOPED_TRACE(changed ? "after" : "before");
            if (changed) {
                ASSERT_FALSE(reach.ground.empty());
                k.change(w, origin);
                reach.refresh(*w);
            }
            int turned = 0;
            std::size_t at = 0;
            for (int r = -1; r <= 4; ++r)
                for (int c = -1; c <= 8; ++c, ++at) {
                    SCOPED_TRACE(std::to_string(r) + ", " + std::to_string(c));
                    const bool fresh = seals::_splits_towns(*w, origin + Cell{r, c}, towns);
                    EXPECT_EQ(kept_answer(origin + Cell{r, c}), fresh);
                    if (!changed) before.push_back(fresh);
                    turned += changed && before[at] && !fresh;
                }
            // The change turned some wall from parting towns to parting none.
            if (changed) EXPECT_GT(turned, 0);
        }
    }
}

TEST(GateBypass, KeptGroundAnswersAsFreshFloodsWhileTheGridChanges) {
    // Random ground with barrier cells, roads and guards round three town doors, walled
    // everywhere else. The reach keeps its ground from the first question on (a walk budget
    // of 0) and reads each change from the store's write log; after every change, each
    // cell's answer (kept or asked afresh, as the sealing asks) must be that of fresh floods.
    struct Change {
        const char* name;
        std::function<void(SealWorld&, core::Random&, const seals::TownReach&)> apply;
    };
    constexpr int size = 22;
    const Cell origin{27, 27};
    const std::vector<Cell> towns{{28, 28}, {46, 30}, {38, 46}};
    const auto any_cell = [&](core::Random& rng) {
        for (;;) {
            const Cell c = origin + Cell{static_cast<int>(rng.randbelow(size)), static_cast<int>(rng.randbelow(size))};
            if (std::find(towns.begin(), towns.end(), c) == towns.end()) return c;
        }
    };
    const auto wall = [](SealWorld& w, Cell c) { w->occ().add_flag(c, Occ::PLACED | Occ::OBSTACLE); };
    const std::vector<Change> changes{
        {"a wall where the answer was: parts none",
         [&](SealWorld& w, core::Random& rng, const seals::TownReach& reach) {
             std::vector<Cell> free;
             for (const Cell& c : (reach.asked - reach.splits).to_vector())
                 if (!w->cells->blocks_foot(c) && std::find(towns.begin(), towns.end(), c) == towns.end())
                     free.push_back(c);
             if (!free.empty()) wall(w, free[rng.randbelow(free.size())]);
         }},
        {"a wall anywhere", [&](SealWorld& w, core::Random& rng, const seals::TownReach&) { wall(w, any_cell(rng)); }},
        {"two walls at once",
         [&](SealWorld& w, core::Random& rng, const seals::TownReach&) {
             wall(w, any_cell(rng));
             wall(w, any_cell(rng));
         }},
        {"an obstacle taken away",
         [&](SealWorld& w, core::Random& rng, const seals::TownReach&) {
             w->occ().discard_flag(any_cell(rng), Occ::PLACED | Occ::OBSTACLE);
         }},
        {"a road laid (a barrier shoulder may open)",
         [&](SealWorld& w, core::Random& rng, const seals::TownReach&) { w->occ().add_flag(any_cell(rng), Occ::ROAD); }},
        {"a guard seated", [&](SealWorld& w, core::Random& rng,
                               const seals::TownReach&) { w->occ().add_flag(any_cell(rng), Occ::GUARD); }},
        {"a flag the ground does not read",
         [&](SealWorld& w, core::Random& rng, const seals::TownReach&) {
             w->occ().add_flag(any_cell(rng), Occ::SAFE_ZONE);
         }},
    };
    int kept_walls = 0, kept_all = 0, parting = 0;
    for (const unsigned seed : {11u, 12u}) {
        SCOPED_TRACE(seed);
        SealWorld w;
        w.base([](Cell) -> std::optional<domain::RegionValue> { return ZoneId(1); }, Occ::PLACED | Occ::OBSTACLE);
        core::Random rng(seed);
        std::vector<std::string> regions, flags;
        for (int r = 0; r < size; ++r) {
            std::string reg, fl;
            for (int c = 0; c < size; ++c) {
                const double roll = rng.random();
                reg += roll < 0.06 ? '#' : ' ';
                fl += roll < 0.36 ? 'o' : roll < 0.39 ? 'G' : roll < 0.44 ? 'R' : '.';
            }
            regions.push_back(reg);
            flags.push_back(fl);
        }
        w.draw(origin, regions, flags);
        for (const Cell& t : towns) w.draw(t, {"1"}, {"."});
        WatchedReach kept(w);
        seals::TownReach& reach = kept.reach;
        const auto kept_answer = [&](Cell c) { return kept.answer(w, c, towns); };
        for (int round = 0; round < 36; ++round) {
            const Change& change = changes[static_cast<std::size_t>(round) % changes.size()];
            SCOPED_TRACE(std::to_string(round) + ": " + change.name);
            if (round > 0) {
                change.apply(w, rng, reach);
                reach.refresh(*w);
                if (!reach.ground.empty() && !reach.splits.empty()) ++kept_walls;
                if (!reach.ground.empty() && !reach.cuts.empty()) ++kept_all;
            }
            for (int r = origin.r - 1; r <= origin.r + size; ++r)
                for (int c = origin.c - 1; c <= origin.c + size; ++c) {
                    SCOPED_TRACE(std::to_string(r) + ", " + std::to_string(c));
                    const bool fresh = seals::_splits_towns(*w, {r, c}, towns);
                    ASSERT_EQ(kept_answer({r, c}), fresh);
                    parting += fresh;
                }
        }
    }
    // The kept answers were really kept across changes, and walls that part towns are common.
    EXPECT_GT(kept_walls, 6);
    EXPECT_GT(kept_all, 3);
    EXPECT_GT(parting, 300);
}

TEST(GateBypass, IterationCapBoundsOneGate) {
    SealWorld w;
    filled_bands(w);
    w.draw({34, 24}, {}, {"      .", "      .", "      .", "      ......", "      G    .", "      .......", "      ."});
    FakeSealing fake;
    fake.wb_soils = {};
    fake.mt_soils = {};  // nothing can wall, no shoulder blob, no guard value: the gate gives up
    Captured cap;
    EXPECT_EQ(fake._seal_one_gate(*w, {38, 30}, {1, 0}, CellSet{{39, 33}}, ZoneId(1), 80), 0);
    // With a cap of 0 nothing is walked at all.
    fake.log.clear();
    EXPECT_EQ(fake._seal_one_gate(*w, {38, 30}, {1, 0}, CellSet{{39, 33}}, ZoneId(1), 0), 0);
    EXPECT_TRUE(fake.log.empty());
}

}  // namespace stages_seals_test
