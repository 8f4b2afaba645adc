// The town stage's pieces on hand-drawn zones: the spot rules and their distances, the
// environment switches, the spreading of ideal spots and the nudge off spots that wall off
// part of a zone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/errors.hpp"
#include "data/catalog.hpp"
#include "grid/map_geometry.hpp"
#include "layout/passages_fixture.hpp"
#include "stages/towns/towns.hpp"
#include "stages/underground/portals.hpp"

namespace {

using brimsolt::core::Cell;
using brimsolt::core::Random;
using brimsolt::domain::BarrierRegion;
using brimsolt::domain::ZoneId;
using brimsolt::grid::cell_set::CellSet;
using brimsolt::layout::testing::Drawn;
using brimsolt::layout::testing::four_zones;
using brimsolt::stages::towns::TownSwitches;
using brimsolt::stages::towns::TownsStage;
using brimsolt::grid::tile_map::Occ;
namespace towns = brimsolt::stages::towns;

std::vector<std::string> square_rows(int side, char fill = '1') {
    return std::vector<std::string>(static_cast<std::size_t>(side), std::string(static_cast<std::size_t>(side), fill));
}

bool same_state(Random a, Random b) {
    for (int i = 0; i < 4; ++i)
        if (a.next_u32() != b.next_u32()) return false;
    return true;
}

// ---------------------------------------------------------------- spot rules

// Zone 1 over a 24 x 24 square; the rules judge the anchor at drawing (10, 10) with the
// left-facing gate (5, 2), so the gate lies at drawing (15, 12).
struct Rules {
    Drawn d{four_zones({}), square_rows(24)};
    CellSet barrier;
    std::optional<TownsStage::SpotRules_> rules;
    const Cell anchor = Drawn::at(10, 10);
    const Cell gate = Drawn::at(15, 12);

    TownsStage::SpotRules_& make(int min_gap = 0) {
        const auto* net = d->free_paths().empty() ? nullptr : &d->free_paths();
        rules.emplace(TownsStage::SpotRules_{*d, ZoneId(1), Cell{5, 2}, barrier, net, min_gap, {}});
        return *rules;
    }
};

TEST(SpotRules, GateRulesMeasureFromTheGate) {
    struct Case {
        const char* rule;
        Cell off;   // from the gate
        bool pass;  // the rule's answer with one marked cell there
    };
    const std::vector<Case> cases = {
        {"barrier", {2, -2}, false}, {"barrier", {0, 3}, true},  {"barrier", {-3, 1}, true},
        {"water", {3, -3}, false},   {"water", {-4, 0}, true},   {"water", {0, 4}, true},
        // The gate is on the square's bottom row: only the cell below it lies outside the
        // square; a diagonal neighbour is no side neighbour.
        {"net", {1, 0}, true},       {"net", {-1, 0}, false},    {"net", {0, -1}, false},
        {"net", {0, 1}, false},      {"net", {1, 1}, false},
        // A cell kept open for an up gate on the gate or beside it, where a walker steps in.
        {"kept", {0, 0}, false},     {"kept", {1, -1}, false},   {"kept", {2, 0}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.rule << " at (" << k.off.r << ", " << k.off.c << ")");
        Rules w;
        const Cell cell = w.gate + k.off;
        if (std::string(k.rule) == "barrier") w.barrier.insert(cell);
        if (std::string(k.rule) == "water") w.d->water_cells().insert(cell);
        if (std::string(k.rule) == "net") w.d->add_free_path(cell);
        if (std::string(k.rule) == "kept") w.d->cells->kept_open.insert(cell);
        auto& rules = w.make();
        const int r = w.anchor.r, c = w.anchor.c;
        const bool answer = std::string(k.rule) == "barrier" ? rules.gate_off_barrier(r, c)
                            : std::string(k.rule) == "water" ? rules.gate_faces_land(r, c)
                            : std::string(k.rule) == "kept"  ? rules.gate_not_kept(r, c)
                                                             : rules.gate_connects(r, c);
        EXPECT_EQ(answer, k.pass);
    }
    // With no water and no barrier anywhere both pass; with no net the gate never connects.
    Rules w;
    auto& rules = w.make();
    EXPECT_TRUE(rules.gate_off_barrier(w.anchor.r, w.anchor.c));
    EXPECT_TRUE(rules.gate_faces_land(w.anchor.r, w.anchor.c));
    EXPECT_FALSE(rules.gate_connects(w.anchor.r, w.anchor.c));
}

TEST(SpotRules, TheTownSquareMustLieInTheZone) {
    Rules w;
    auto& rules = w.make();
    EXPECT_TRUE(rules.body_in_zone(w.anchor.r, w.anchor.c));
    // The square's far corner is (5, 5) from the anchor; (6, 6) lies outside it.
    const Cell far = w.anchor + Cell{5, 5};
    w.d->region().insert_or_assign(w.anchor + Cell{6, 6}, BarrierRegion{});
    EXPECT_TRUE(rules.body_in_zone(w.anchor.r, w.anchor.c));
    for (const auto& value : {brimsolt::domain::RegionValue(BarrierRegion{}), brimsolt::domain::RegionValue(ZoneId(2))}) {
        w.d->region().insert_or_assign(far, value);
        EXPECT_FALSE(rules.body_in_zone(w.anchor.r, w.anchor.c));
    }
    w.d->region().erase(far);
    EXPECT_FALSE(rules.body_in_zone(w.anchor.r, w.anchor.c));
    // Past the edge of the drawing.
    EXPECT_FALSE(rules.body_in_zone(Drawn::at(19, 19).r, Drawn::at(19, 19).c));
}

TEST(SpotRules, TownsOfTheSameZoneKeepTheMinimumGap) {
    Rules w;
    auto& rules = w.make(7);
    const Cell a = w.anchor;
    EXPECT_TRUE(rules.far_from_towns(a.r, a.c));  // the zone's first town
    w.d->town_pos[ZoneId(2)] = {a};                  // another zone's town does not count
    EXPECT_TRUE(rules.far_from_towns(a.r, a.c));
    w.d->town_pos[ZoneId(1)] = {a + Cell{7, -3}};
    EXPECT_TRUE(rules.far_from_towns(a.r, a.c));     // exactly min_gap away
    w.d->town_pos[ZoneId(1)].push_back(a + Cell{-2, 6});
    EXPECT_FALSE(rules.far_from_towns(a.r, a.c));
    EXPECT_TRUE(w.make(0).far_from_towns(a.r, a.c));
}

// ---------------------------------------------------------------- switches

TEST(TownSwitches, ReadFromTheEnvironment) {
    using Env = std::map<std::string, std::string>;
    auto read = [](const Env& env) {
        return towns::detail::read_switches([&](const char* name) -> std::optional<std::string> {
            auto it = env.find(name);
            if (it == env.end()) return std::nullopt;
            return it->second;
        });
    };
    const TownSwitches defaults = read({});
    EXPECT_EQ(defaults.TOWN_LAYOUT_TRIES, 12);
    EXPECT_FALSE(defaults.TOWN_FARTHEST_FIRST);
    EXPECT_EQ(defaults.TOWN_GAP_MARGIN, 1.15);
    EXPECT_EQ(defaults.TOWN_GAP_RELAX, 0.85);
    EXPECT_EQ(defaults.TOWN_GAP_RELAX_STEPS, 8);

    for (const auto& [text, on] : std::vector<std::pair<std::string, bool>>{
             {"0", false}, {"", true}, {"00", true}, {"1", true}, {"false", true}}) {
        SCOPED_TRACE("RMG_TOWN_FARTHEST=" + text);
        EXPECT_EQ(read({{"RMG_TOWN_FARTHEST", text}}).TOWN_FARTHEST_FIRST, on);
    }
    const TownSwitches set = read({{"RMG_TOWN_TRIES", " 5 "},
                                   {"RMG_TOWN_GAP_MARGIN", "1"},
                                   {"RMG_TOWN_GAP_RELAX", "\t0.5e0"},
                                   {"RMG_TOWN_GAP_RELAX_STEPS", "-2"}});
    EXPECT_EQ(set.TOWN_LAYOUT_TRIES, 5);
    EXPECT_EQ(set.TOWN_GAP_MARGIN, 1.0);
    EXPECT_EQ(set.TOWN_GAP_RELAX, 0.5);
    EXPECT_EQ(set.TOWN_GAP_RELAX_STEPS, -2);

    const std::vector<std::pair<Env, std::string>> bad = {
        {{{"RMG_TOWN_TRIES", "12.0"}}, "RMG_TOWN_TRIES: cannot convert '12.0' to a whole number"},
        {{{"RMG_TOWN_GAP_RELAX_STEPS", ""}}, "RMG_TOWN_GAP_RELAX_STEPS: cannot convert '' to a whole number"},
        {{{"RMG_TOWN_GAP_MARGIN", "1.2x"}}, "RMG_TOWN_GAP_MARGIN: cannot convert '1.2x' to a real number"},
        {{{"RMG_TOWN_GAP_RELAX", "0x1p1"}}, "RMG_TOWN_GAP_RELAX: cannot convert '0x1p1' to a real number"},
        {{{"RMG_TOWN_GAP_RELAX", "nan"}}, "RMG_TOWN_GAP_RELAX: cannot convert 'nan' to a real number"},
        {{{"RMG_TOWN_GAP_RELAX", "-inf"}}, "RMG_TOWN_GAP_RELAX: cannot convert '-inf' to a real number"},
        {{{"RMG_TOWN_GAP_MARGIN", "Infinity"}}, "RMG_TOWN_GAP_MARGIN: cannot convert 'Infinity' to a real number"},
        {{{"RMG_TOWN_GAP_MARGIN", "1e999"}}, "RMG_TOWN_GAP_MARGIN: cannot convert '1e999' to a real number"},
    };
    for (const auto& [env, message] : bad) {
        SCOPED_TRACE(message);
        try {
            read(env);
            ADD_FAILURE() << "no error";
        } catch (const brimsolt::core::ValueError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

// ---------------------------------------------------------------- ideal spots

TEST(TownIdeals, SpacingStepsOfANineHundredCellZone) {
    const std::vector<double> floors = towns::detail::spacing_floors(900, 3, TownSwitches{});
    std::vector<int> spacing;
    for (double f : floors) spacing.push_back(static_cast<int>(std::ceil(f)));
    EXPECT_EQ(spacing, (std::vector<int>{17, 15, 13, 11, 9, 8, 7, 6}));
    EXPECT_NEAR(floors.front(), 16.93, 0.005);
    EXPECT_TRUE(towns::detail::spacing_floors(900, 3, TownSwitches{.TOWN_GAP_RELAX_STEPS = 0}).empty());
}

TEST(TownIdeals, SpreadOverTheZoneWithTheCentralOneFirst) {
    Drawn d{four_zones({}), square_rows(24)};
    TownsStage stage;
    const Random start = d->rng;
    const std::vector<Cell> ideals = stage._spread_town_ideals(*d, ZoneId(1), 3);
    ASSERT_EQ(ideals.size(), 3u);
    double mr = 0, mc = 0;
    for (const Cell& p : ideals) {
        EXPECT_EQ(d->region().at(p), ZoneId(1));
        mr += p.r / 3.0, mc += p.c / 3.0;
    }
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = i + 1; j < 3; ++j)
            EXPECT_GE(std::max(std::abs(ideals[i].r - ideals[j].r), std::abs(ideals[i].c - ideals[j].c)), 14);
    auto dist = [&](Cell p) { return (p.r - mr) * (p.r - mr) + (p.c - mc) * (p.c - mc); };
    EXPECT_LE(dist(ideals[0]), dist(ideals[1]));
    EXPECT_LE(dist(ideals[0]), dist(ideals[2]));
    // The same generator gives the same spots and leaves the same state.
    Drawn again{four_zones({}), square_rows(24)};
    again->rng = start;
    EXPECT_EQ(stage._spread_town_ideals(*again, ZoneId(1), 3), ideals);
    EXPECT_TRUE(same_state(again->rng, d->rng));
}

TEST(TownIdeals, OneTownDrawsOnceAndAnEmptyZoneNotAtAll) {
    Drawn d{four_zones({}), square_rows(4)};
    TownsStage stage;
    Random replay = d->rng;
    const std::vector<Cell> one = stage._spread_town_ideals(*d, ZoneId(1), 1);
    std::vector<Cell> pool;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) pool.push_back(Drawn::at(r, c));
    EXPECT_EQ(one, std::vector<Cell>{replay.choice(pool)});
    EXPECT_TRUE(same_state(replay, d->rng));
    // Zone 2 has no cells: its centre, n times, without a draw; without a centre the map's.
    d->zc[ZoneId(2)] = Cell{40, 41};
    EXPECT_EQ(stage._spread_town_ideals(*d, ZoneId(2), 3), std::vector<Cell>(3, Cell{40, 41}));
    EXPECT_EQ(stage._spread_town_ideals(*d, ZoneId(9), 2), std::vector<Cell>(2, Cell{d->cr, d->cc}));
    EXPECT_TRUE(same_state(replay, d->rng));
}

TEST(TownIdeals, AZoneTooSmallForSpacingFallsBackToPlainDraws) {
    // Three cells, four towns: no spaced layout exists; the result drops copies of its first.
    Drawn d{four_zones({}), {"111"}};
    TownsStage stage;
    for (int seed = 1; seed <= 6; ++seed) {
        d->rng = Random(seed);
        const std::vector<Cell> ideals = stage._spread_town_ideals(*d, ZoneId(1), 4);
        ASSERT_FALSE(ideals.empty());
        EXPECT_LE(ideals.size(), 4u);
        for (std::size_t i = 1; i < ideals.size(); ++i) EXPECT_NE(ideals[i], ideals[0]);
    }
}

TEST(TownIdeals, FirstFitModeIsReadAtEachCall) {
    auto run = [](const char* pick) {
        if (pick)
            setenv("RMG_TOWN_PICK", pick, 1);
        else
            unsetenv("RMG_TOWN_PICK");
        Drawn d{four_zones({}), square_rows(24)};
        d->rng = Random(5);
        std::pair<std::vector<Cell>, Random> out{TownsStage()._spread_town_ideals(*d, ZoneId(1), 3), d->rng};
        unsetenv("RMG_TOWN_PICK");
        return out;
    };
    const auto plain = run(nullptr);
    const auto other = run("First");
    const auto first = run("first");
    EXPECT_EQ(other.first, plain.first);
    EXPECT_TRUE(same_state(other.second, plain.second));
    // The first layout that fits is taken: fewer draws, still spaced.
    EXPECT_FALSE(same_state(first.second, plain.second));
    ASSERT_EQ(first.first.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = i + 1; j < 3; ++j)
            EXPECT_GE(std::max(std::abs(first.first[i].r - first.first[j].r),
                               std::abs(first.first[i].c - first.first[j].c)),
                      14);
}

// ---------------------------------------------------------------- unsevered preference

// An open room of zone 1 (12 x 12) with a corridor six rows high leaving it to the right; a
// town anchored at the corridor's mouth, drawing (3, 12), walls off the corridor beyond its
// square (columns 18 on) plus `extra` cells on the corridor's top row.
std::vector<std::string> corridor_rows(int pocket_cols, int extra) {
    std::vector<std::string> rows(12, std::string(12, '1'));
    const int width = 18 + pocket_cols + extra;
    for (auto& row : rows) row.resize(static_cast<std::size_t>(width), '.');
    for (int r = 3; r <= 8; ++r)
        for (int c = 12; c < 18 + pocket_cols; ++c) rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = '1';
    for (int c = 18 + pocket_cols; c < width; ++c) rows[3][static_cast<std::size_t>(c)] = '1';
    return rows;
}

TEST(SpotRules, TheGateOpensOntoTheLargerSideOfWhatTheSquareParts) {
    // The square anchored at the corridor's mouth walls the 19 cells beyond it off the room.
    struct Case {
        const char* what;
        Cell anchor;  // drawing coordinates
        Cell visit;   // the gate's offset in the square
        bool sea;     // the corridor's bottom row under the square is sea
        bool pass;
    };
    const std::vector<Case> cases = {
        {"gate onto the walled corridor", {3, 12}, {2, 5}, false, false},
        {"gate onto the room", {3, 12}, {2, 0}, false, true},
        // A row higher the square leaves the corridor's bottom row joining the two.
        {"square a row higher", {2, 12}, {2, 5}, false, true},
        // Sea there joins them by boat only: no walker crosses it.
        {"square a row higher over sea", {2, 12}, {2, 5}, true, false},
        {"square a row higher over sea, gate onto the room", {2, 12}, {2, 0}, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Drawn d{four_zones({}), corridor_rows(3, 1)};
        if (k.sea)
            for (int c = 12; c < 18; ++c) d->water_cells().insert(Drawn::at(8, c));
        const CellSet barrier;
        const TownsStage::SpotRules_ rules{*d, ZoneId(1), k.visit, barrier, nullptr, 0, {}};
        const Cell a = Drawn::at(k.anchor.r, k.anchor.c);
        EXPECT_EQ(rules.gate_opens_onto_ground(a.r, a.c), k.pass);
    }
}

TEST(SpotRules, TheSquareKeepsTheZonesLinkDoorsWalkingToTheGate) {
    // A link's door of zone 1 in the corridor beyond the mouth (drawing (5, 19)) or in the
    // room (7, 4); the gate opens onto the room. The square at the mouth walls the corridor's
    // door off; a row higher it leaves the corridor's bottom row, and the door walks round it.
    struct Case {
        const char* what;
        Cell anchor;  // drawing coordinates
        std::optional<Cell> door;
        bool pass;
    };
    const std::vector<Case> cases = {
        {"door beyond the square", {3, 12}, Cell{5, 19}, false},
        {"door in the room", {3, 12}, Cell{7, 4}, true},
        {"door beyond a square a row higher", {2, 12}, Cell{5, 19}, true},
        {"no link door", {3, 12}, std::nullopt, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Drawn d{four_zones({}), corridor_rows(3, 1)};
        if (k.door) {
            brimsolt::generator::GateRecord rec;
            rec.near = ZoneId(2);
            rec.far = ZoneId(1);
            rec.far_door = Drawn::at(k.door->r, k.door->c);
            d->gate_list.push_back(rec);
        }
        const CellSet barrier;
        const TownsStage::SpotRules_ rules{*d, ZoneId(1), Cell{2, 0}, barrier, nullptr, 0, {}};
        const Cell a = Drawn::at(k.anchor.r, k.anchor.c);
        EXPECT_EQ(rules.keeps_link_doors(a.r, a.c), k.pass);
    }
}

struct Nudge {
    Cell spot;
    std::string line;
};

// The town's gate offset of the up-gate cases: the gate on the square's left side, its step
// into the room.
constexpr Cell LEFT_GATE{2, 0};

// With `door` (drawing coordinates), the surface run of a two-level map whose one up gate
// has its door there, and the town's gate at LEFT_GATE.
Nudge nudge(const std::vector<std::string>& rows, const std::function<bool(Cell)>& valid_drawing,
            bool block_zone = false, std::optional<Cell> door = std::nullopt, const std::vector<Cell>& sea = {},
            std::optional<Cell> gate = std::nullopt) {
    auto tmpl = four_zones({});
    if (door) {
        namespace portals = brimsolt::stages::underground::portals;
        const auto& offsets = brimsolt::data::catalog::visit_offsets_for(portals::PORTAL, "up");
        EXPECT_FALSE(offsets.empty());
        const Cell shift = brimsolt::grid::map_geometry::MapGeometry::WORK_SHIFT;
        tmpl.level.ug_role = "surface";
        tmpl.level.gate_cells.emplace();
        tmpl.level.gate_cells->insert_or_assign(0, Drawn::at(door->r, door->c) + shift - offsets.front());
    }
    Drawn d{tmpl, rows};
    for (const Cell& c : sea) d->water_cells().insert(Drawn::at(c.r, c.c));
    if (block_zone)
        for (const auto& [cell, value] : d->region()) d->occ().add_flag(cell, Occ::SOLID);
    std::ostringstream out;
    brimsolt::core::ConsoleRedirect redirect(out);
    const Cell spot = TownsStage()._prefer_unsevered(
        *d, ZoneId(1), Drawn::at(3, 12),
        [&](int r, int c) { return valid_drawing(Cell{r, c} - brimsolt::layout::testing::ORIGIN); },
        door || gate ? gate.value_or(LEFT_GATE) : std::optional<Cell>());
    return {spot - brimsolt::layout::testing::ORIGIN, out.str()};
}

TEST(PreferUnsevered, KeepsCheapSpotsAndMovesCostlyOnes) {
    auto any = [](Cell) { return true; };
    auto none = [](Cell) { return false; };
    // 18 + 1 walled cells: kept without a look around.
    EXPECT_EQ(nudge(corridor_rows(3, 1), none).spot, (Cell{3, 12}));
    // 18 + 2: the first cell of ring 1 in row order, (2, 11), leaves the corridor's bottom row
    // open and walls nothing.
    const Nudge moved = nudge(corridor_rows(3, 2), any);
    EXPECT_EQ(moved.spot, (Cell{2, 11}));
    EXPECT_EQ(moved.line, "    town (zone 1): moved 1 cell(s) off a spot that walled 20 cells of its own zone\n");
    // No valid candidate: the spot stays, silently.
    const Nudge stays = nudge(corridor_rows(3, 2), none);
    EXPECT_EQ(stays.spot, (Cell{3, 12}));
    EXPECT_EQ(stays.line, "");
    // A zone without a free cell: nothing to measure.
    const Nudge blocked = nudge(corridor_rows(3, 2), any, true);
    EXPECT_EQ(blocked.spot, (Cell{3, 12}));
    EXPECT_EQ(blocked.line, "");
}

TEST(PreferUnsevered, TheCheapestCostlyCandidateWinsWithItsReport) {
    // 36 + 2 walled cells. Only spots further down the corridor are valid: one column in walls
    // six cells fewer, two columns in twelve fewer, all still 20 or more.
    auto down_the_corridor = [](Cell c) { return c.r == 3 && (c.c == 13 || c.c == 14); };
    const Nudge best = nudge(corridor_rows(6, 2), down_the_corridor);
    EXPECT_EQ(best.spot, (Cell{3, 14}));
    EXPECT_EQ(best.line, "    town (zone 1): best nearby spot still walls 26 cells (was 38)\n");
}

TEST(PreferUnsevered, TheSeaJoinsNothingForAWalker) {
    auto any = [](Cell) { return true; };
    // 18 + 2 cells past the square, and a row of the zone under the corridor, from the room to
    // past its end, that joins them to the room again; the town's gate opens onto the room.
    std::vector<std::string> rows = corridor_rows(3, 2);
    std::vector<Cell> row;
    for (int c = 12; c < 22; ++c) {
        rows[9][static_cast<std::size_t>(c)] = '1';
        row.push_back({9, c});
    }
    // Over land the corridor's end is not walled: the spot stays.
    EXPECT_EQ(nudge(rows, any, false, std::nullopt, {}, LEFT_GATE).spot, (Cell{3, 12}));
    // As sea the row joins them for a boat only: the square parts the 20 cells from the gate,
    // and the town moves off them.
    const Nudge moved = nudge(rows, any, false, std::nullopt, row, LEFT_GATE);
    EXPECT_EQ(moved.spot, (Cell{2, 11}));
    EXPECT_EQ(moved.line, "    town (zone 1): moved 1 cell(s) off a spot that walled 20 cells of its own zone\n");
}

TEST(PreferUnsevered, AnUpGateDoorCutFromTheTownsGateMovesEvenACheapSpot) {
    auto any = [](Cell) { return true; };
    auto none = [](Cell) { return false; };
    // 18 + 1 walled cells, under the bound, but the door of the zone's up gate lies among
    // them, where neither the town's gate nor a road would reach it: the town moves to the
    // first spot of ring 1 that walls nothing, (2, 11).
    const Nudge moved = nudge(corridor_rows(3, 1), any, false, Cell{5, 19});
    EXPECT_EQ(moved.spot, (Cell{2, 11}));
    EXPECT_EQ(moved.line,
              "    town (zone 1): moved 1 cell(s) off a spot that walled 19 cells and the door of an up gate of its "
              "own zone\n");
    // With no valid spot round it the town stays, silently.
    const Nudge stays = nudge(corridor_rows(3, 1), none, false, Cell{5, 19});
    EXPECT_EQ(stays.spot, (Cell{3, 12}));
    EXPECT_EQ(stays.line, "");
    // A door on the room's side stays joined to the town's gate: the cheap spot is kept.
    EXPECT_EQ(nudge(corridor_rows(3, 1), any, false, Cell{5, 5}).spot, (Cell{3, 12}));
    // Only cells of other zones count: a door outside zone 1 changes nothing either.
    EXPECT_EQ(nudge(corridor_rows(3, 1), any, false, Cell{0, 30}).spot, (Cell{3, 12}));
}

}  // namespace
