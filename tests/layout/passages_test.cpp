#include "layout/passages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "core/cell_distance.hpp"
#include "core/cell_text.hpp"
#include "core/console.hpp"
#include "core/errors.hpp"
#include "layout/geometry_regions.hpp"
#include "layout/passages_fixture.hpp"
#include "layout/state.hpp"

namespace brimsolt::layout::geometry_regions {
namespace {

using namespace layout::testing;

// Zone 1 left, zone 2 right, a barrier four cells thick between them.
const std::vector<std::string> TWO_ZONES = {
    "1111####2222",
    "1111####2222",
    "1111####2222",
    "1111####2222",
    "1111####2222",
    "1111####2222",
    "1111####2222",
    "1111####2222",
    "1111####2222",
    "1111####2222",
    "1111####2222",
};

TEST(GateSeating, StraightBarrierGivesTheMiddleHitAndAThreeWideCorridor) {
    Drawn d(four_zones({link(1, 2)}), TWO_ZONES);
    d.centre(1, 5, 1);
    d.centre(2, 5, 10);
    _build_passages(*d, "thin");

    ASSERT_EQ(d->gate_list.size(), 1u);
    const GateRecord& g = d->gate_list[0];
    EXPECT_EQ(g.near, ZoneId(1));
    EXPECT_EQ(g.far, domain::RegionValue(ZoneId(2)));
    // The march crosses columns 4..7; the gate is hits[2].
    EXPECT_EQ(g.cell, Drawn::at(5, 6));
    EXPECT_EQ(g.dir, (Cell{0, 1}));
    EXPECT_EQ(g.halflen, (std::pair{3, 2}));
    EXPECT_EQ(g.pre, Drawn::at(5, 5));
    EXPECT_EQ(g.post, Drawn::at(5, 7));
    CellSet corridor;
    for (int r = 4; r <= 6; ++r)
        for (int c = 3; c <= 8; ++c) corridor.insert(Drawn::at(r, c));
    EXPECT_EQ(drawn(g.corridor), drawn(corridor));
    EXPECT_FALSE(g.line.has_value());
    EXPECT_FALSE(g.near_door.has_value());

    EXPECT_EQ(d->passage_gate.at(1), g.cell);
    EXPECT_EQ(brimsolt::layout::caches(*d).passage_cells.at(1), (CellSet{g.pre, g.post}));
    EXPECT_EQ(d->gate_dir.at(1), g.dir);
    EXPECT_EQ(brimsolt::layout::caches(*d).gate_halflen.at(1), g.halflen);
    EXPECT_EQ(brimsolt::layout::caches(*d).passage_corridor.at(1), corridor);
    EXPECT_EQ(*d->_gate_clear, corridor);
    EXPECT_FALSE(brimsolt::layout::caches(*d)._zone_adj.has_value());  // voronoi mode

    const GatePunch p = punch_line(*d, g);
    EXPECT_EQ(p.near_door, Drawn::at(5, 3));
    EXPECT_EQ(p.far_door, Drawn::at(5, 8));
    EXPECT_EQ(p.line.size(), 6u);
}

// A gate on a seam whose thinnest crossing (down: 1 + up: 3) differs from the march axis
// (across: 2 + 3).
const std::vector<std::string> CORNER = {
    "1111111111",
    "111111#111",
    "111111#111",
    "111111#111",
    "111######2",
    "111111#222",
    "2222222222",
};

// A seam on the diagonal: zone 1 where row + column is at most 6, the barrier from 7 to 9,
// zone 2 beyond. From (4, 4) both crossings, down and across, take one barrier cell each way
// and touch each zone only beside the end that lands in it.
std::vector<std::string> diagonal_seam() {
    std::vector<std::string> rows;
    for (int r = 0; r < 9; ++r) {
        std::string row;
        for (int c = 0; c < 10; ++c) row += r + c <= 6 ? '1' : r + c <= 9 ? '#' : '2';
        rows.push_back(row);
    }
    return rows;
}

TEST(GateSeating, DirectionRuleOnASeam) {
    // "thin" takes the first thinnest crossing (down, as deep as across); every other rule
    // keeps the march axis.
    struct Case {
        const char* rule;
        Cell dir;
    };
    for (const Case& k : {Case{"thin", {1, 0}}, Case{"Thin", {0, 1}}, Case{"", {0, 1}},
                          Case{"axis", {0, 1}}}) {
        SCOPED_TRACE(k.rule);
        Drawn d(four_zones({link(1, 2)}), diagonal_seam());
        d.centre(1, 4, 0);
        d.centre(2, 4, 9);
        _build_passages(*d, k.rule);
        ASSERT_EQ(d->gate_list.size(), 1u);
        EXPECT_EQ(d->gate_list[0].cell, Drawn::at(4, 4));
        EXPECT_EQ(d->gate_list[0].dir, k.dir);
    }
}

TEST(GateSeating, WallDepthAndThinnestCrossing) {
    Drawn d(four_zones({}), CORNER);
    const Cell g = Drawn::at(4, 6);
    EXPECT_EQ(_wall_depth(*d, g, {1, 0}, 2), 1);
    EXPECT_EQ(_wall_depth(*d, g, {-1, 0}, 1), 3);
    EXPECT_EQ(_wall_depth(*d, g, {-1, 0}, 2), std::nullopt);  // lands in the wrong zone
    EXPECT_EQ(_wall_depth(*d, g, {1, 0}, 2, 1), std::nullopt);  // horizon spent in the wall
    EXPECT_EQ(_seam_cross_dir(*d, g, 1, 2), (Cell{1, 0}));
    EXPECT_EQ(_seam_cross_dir(*d, g, 2, 1), (Cell{-1, 0}));
    EXPECT_EQ(_seam_cross_dir(*d, Drawn::at(0, 0), 1, 2), std::nullopt);
}

// Zone 3 touches the straight crossing row 5 from below at column 6.
TEST(GateSeating, ReseatsAwayFromAThirdZone) {
    std::vector<std::string> rows = TWO_ZONES;
    rows[6] = "1111##3#2222";
    Drawn d(four_zones({link(1, 2)}), rows);
    d.centre(1, 5, 1);
    d.centre(2, 5, 10);
    _build_passages(*d, "thin");
    ASSERT_EQ(d->gate_list.size(), 1u);
    const GateRecord& g = d->gate_list[0];
    // The march gate (5, 6) touches zone 3 in every direction; the nearest clean seat is
    // the first in (row, col) order at distance 1.
    EXPECT_EQ(g.cell, Drawn::at(4, 6));
    EXPECT_EQ(g.dir, (Cell{0, 1}));
    const auto line = _punch_line(*d, g.cell, g.dir, 1, 2);
    ASSERT_TRUE(line);
    EXPECT_FALSE(_crossing_touches_third(*d, line->line, 1, 2));
    // The corridor is open a cell to each side of the line: the cell of zone 3 beside its
    // side joins the barrier.
    EXPECT_TRUE(d->region().at(Drawn::at(6, 6)).is_barrier());
    const Drawn before(four_zones({link(1, 2)}), rows);
    EXPECT_TRUE(_crossing_touches_third(*before.ctx, {Drawn::at(5, 6)}, 1, 2));
}

TEST(GateSeating, ASeatWhoseLineRunsAlongItsFarZoneIsNotClean) {
    // Down column 6 the line runs beside zone 2 from row 2 on, four steps before it lands
    // there: a walker would leave it round the guard. Column 5 meets zone 2 only at its end.
    const std::vector<std::string> rows = {
        "1111111111",
        "##########",
        "#######222",
        "#######222",
        "#######222",
        "#######222",
        "2222222222",
    };
    Drawn d(four_zones({link(1, 2)}), rows);
    const Seat seat = _seat_clean(*d, Drawn::at(3, 6), {1, 0}, {}, 1, 2);
    EXPECT_EQ(seat.cell, Drawn::at(3, 5));
    EXPECT_EQ(seat.dir, (Cell{1, 0}));
}

TEST(GateSeating, ASeatLandsWhereItsPunchLandsPastALoneCell) {
    // Row 5 reaches zone 2 first at (5, 5), a cell the barrier rings, which the punch goes
    // through to the ground beyond it. Beyond lies zone 3 (the seat is refused: the punch
    // would find no door in zone 2, and the nearest clean seat is row 3) or zone 2's own
    // ground (the seat stays).
    struct Case {
        char beyond;
        Cell seat;
    };
    for (const Case& k : {Case{'3', Drawn::at(3, 4)}, Case{'#', Drawn::at(5, 4)}}) {
        std::vector<std::string> rows(11, "1111########2222");
        rows[5] = std::string("1111#2#") + k.beyond + k.beyond + "###2222";
        rows[6] = std::string("1111###") + k.beyond + k.beyond + "###2222";
        Drawn d(four_zones({link(1, 2)}), rows);
        const Seat seat = _seat_clean(*d, Drawn::at(5, 4), {0, 1}, {}, 1, 2);
        EXPECT_EQ(seat.cell, k.seat) << k.beyond;
        EXPECT_EQ(seat.dir, (Cell{0, 1})) << k.beyond;
        GateRecord rec;
        rec.near = 1;
        rec.far = ZoneId(2);
        rec.cell = seat.cell;
        rec.dir = seat.dir;
        const GatePunch p = punch_line(*d, rec);
        EXPECT_TRUE(p.near_door && p.far_door) << k.beyond;
    }
}

TEST(GateSeating, WithNoCleanSeatTheZonesBesideTheLineJoinTheBarrier) {
    // Zone 3 sits in the barrier on every even row: a crossing of an even row lands in it and
    // one of an odd row touches it, so the gate keeps its dirty seat on row 5. The cells of
    // zone 3 within two steps of that line's barrier cells become barrier; the others stay.
    std::vector<std::string> rows;
    for (int r = 0; r < 11; ++r) rows.push_back(r % 2 == 0 ? "1111##3#2222" : "1111####2222");
    Drawn d(four_zones({link(1, 2)}), rows);
    d.centre(1, 5, 1);
    d.centre(2, 5, 10);
    std::ostringstream out;
    core::ConsoleRedirect redirect{out};
    _build_passages(*d, "thin");
    ASSERT_EQ(d->gate_list.size(), 1u);
    EXPECT_EQ(d->gate_list[0].cell.r, Drawn::at(5, 0).r);
    const auto barrier = [&](int r, int c) { return d->region().at(Drawn::at(r, c)).is_barrier(); };
    EXPECT_TRUE(barrier(4, 6));
    EXPECT_TRUE(barrier(6, 6));
    for (const int r : {0, 2, 8, 10}) EXPECT_FALSE(barrier(r, 6)) << "row " << r;
    // The two zones the line joins keep their ground beside its doors.
    for (int r = 0; r < 11; ++r) {
        EXPECT_FALSE(barrier(r, 3)) << "row " << r;
        EXPECT_FALSE(barrier(r, 8)) << "row " << r;
    }
    EXPECT_NE(out.str().find("    layout: 2 cell(s) of zones beside gate lines join the barrier"), std::string::npos)
        << out.str();
}

TEST(GateSeating, ADoorAtTheTipOfItsZoneKeepsItsWayIn) {
    // Zone 3 in the barrier on even rows leaves no clean seat, so the gate keeps row 5. Its
    // line lands on a tip of zone 2 at column 10, which joins the rest of zone 2 only by the
    // cells (4, 9) and (3, 9) above the line, beside line cells three steps back: cut, they
    // would leave the door an island.
    const std::vector<std::string> rows = {
        "1111##3###2222", "1111######2222", "1111##3#222222", "1111#####22222",
        "1111##3##2####", "1111######2###", "1111##3#######", "1111##########",
        "1111##3###2222", "1111######2222", "1111##3###2222",
    };
    Drawn d(four_zones({link(1, 2)}), rows);
    d.centre(1, 5, 1);
    d.centre(2, 5, 10);
    std::ostringstream out;
    core::ConsoleRedirect redirect{out};
    _build_passages(*d, "thin");
    ASSERT_EQ(d->gate_list.size(), 1u);
    EXPECT_EQ(d->gate_list[0].cell.r, Drawn::at(5, 0).r);
    const auto zone = [&](int r, int c) { return d->region().at(Drawn::at(r, c)); };
    EXPECT_EQ(zone(4, 9).str(), "2");
    EXPECT_EQ(zone(3, 9).str(), "2");
    EXPECT_TRUE(zone(4, 6).is_barrier());  // zone 3 beside the line still joins the barrier
    EXPECT_TRUE(zone(6, 6).is_barrier());
    EXPECT_NE(out.str().find("    layout: 2 cell(s) of zones beside gate lines join the barrier"), std::string::npos)
        << out.str();
}

TEST(GateSeating, ALineKeepsOffTheLinesOfTheGatesSeatedBeforeIt) {
    // The link 3-2 comes first: its line runs along row 5 from zone 3 on the right to the
    // tongue of zone 2 at column 3, through the barrier between zones 1 and 2. The march of
    // the link 2-1 crosses that barrier at column 8, and a line there would cross the first
    // one: a hero from zone 3 would turn down it into zone 2 before meeting either guard. The
    // second gate is seated where its line keeps off the first one.
    const std::vector<std::string> rows = {
        "11111111111111###",
        "11111111111111###",
        "##############333",
        "##############333",
        "###2##########333",
        "###2##########333",
        "###2##########333",
        "22222222222222###",
        "22222222222222###",
    };
    Drawn d(four_zones({link(3, 2), link(2, 1)}), rows);
    d.centre(1, 0, 8);
    d.centre(2, 8, 8);
    d.centre(3, 4, 16);
    _build_passages(*d, "thin");
    ASSERT_EQ(d->gate_list.size(), 2u);
    const auto barrier_cells = [&](const GateRecord& g) {
        std::vector<Cell> out;
        for (const Cell& c : punch_line(*d, g).line)
            if (d->region().at(c).is_barrier()) out.push_back(c);
        return out;
    };
    const std::vector<Cell> first = barrier_cells(d->gate_list[0]);
    const std::vector<Cell> second = barrier_cells(d->gate_list[1]);
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](Cell c) { return c.r == Drawn::at(5, 0).r; }))
        << "the line of 3-2 runs along row 5";
    for (const Cell& a : first)
        for (const Cell& b : second)
            EXPECT_GT(core::chebyshev(a, b), 1) << "line cells " << core::cell_text(a - ORIGIN) << " and " << core::cell_text(b - ORIGIN);
    const GatePunch p = punch_line(*d, d->gate_list[1]);
    EXPECT_TRUE(p.near_door && p.far_door) << "the gate of 2-1 still lands in both its zones";
}

TEST(GateSeating, SeamSearchMovesAnOffSeamGate) {
    // The march's middle hit lies in the top wall, on no seam; the seam cell nearest to the
    // march line ahead of the start takes the gate.
    const std::vector<std::string> rows = {
        "111111##########",
        "111111#2222222##",
        "111111#2222222##",
        "111111#2222222##",
    };
    Drawn d(four_zones({link(1, 2)}), rows);
    d.centre(1, 2, 0);
    d.centre(2, 2, 15);  // the aim lies in the pocket of barrier on the far right
    _build_passages(*d, "thin");
    ASSERT_EQ(d->gate_list.size(), 1u);
    EXPECT_EQ(d->gate_list[0].cell, Drawn::at(2, 6));
    EXPECT_EQ(d->gate_list[0].dir, (Cell{0, 1}));
}

TEST(GateSeating, TwoLinksOfOneNearZoneKeepTheLastInTheTables) {
    const std::vector<std::string> rows = {
        "2222##1111##3333",
        "2222##1111##3333",
        "2222##1111##3333",
        "2222##1111##3333",
        "2222##1111##3333",
    };
    Drawn d(four_zones({link(1, 2), link(1, 3)}), rows);
    d.centre(1, 2, 7);
    d.centre(2, 2, 1);
    d.centre(3, 2, 14);
    _build_passages(*d, "thin");
    ASSERT_EQ(d->gate_list.size(), 2u);
    EXPECT_EQ(d->gate_list[0].far, domain::RegionValue(ZoneId(2)));
    EXPECT_EQ(d->gate_list[1].far, domain::RegionValue(ZoneId(3)));
    EXPECT_EQ(d->passage_gate.at(1), d->gate_list[1].cell);
    EXPECT_EQ(d->gate_dir.at(1), d->gate_list[1].dir);
    EXPECT_EQ(brimsolt::layout::caches(*d).passage_corridor.at(1), d->gate_list[1].corridor);
    EXPECT_EQ(*d->_gate_clear, d->gate_list[0].corridor | d->gate_list[1].corridor);
    EXPECT_EQ(gate_lines_of(*d).size(), 2 * 4u);
}

TEST(GateSeating, ALinkBetweenZonesWithNoBorderIsLeftToATeleporter) {
    // Zone 1 lies between zones 2 and 3: the crossing of their link never lands in zone 3, so
    // no gate is seated for it and it joins the far links; the link into zone 1 keeps its gate.
    const std::vector<std::string> rows = {
        "2222##1111##3333",
        "2222##1111##3333",
        "2222##1111##3333",
        "2222##1111##3333",
        "2222##1111##3333",
    };
    Drawn d(four_zones({link(2, 3), link(1, 2)}), rows);
    d.centre(1, 2, 7);
    d.centre(2, 2, 1);
    d.centre(3, 2, 14);
    std::ostringstream out;
    core::ConsoleRedirect redirect{out};
    _build_passages(*d, "thin");
    ASSERT_EQ(d->gate_list.size(), 1u);
    EXPECT_EQ(d->gate_list[0].far, domain::RegionValue(ZoneId(2)));
    ASSERT_EQ(d->portal_connections.size(), 1u);
    EXPECT_EQ(d->portal_connections[0].zone_a, ZoneId(2));
    EXPECT_EQ(d->portal_connections[0].zone_b, ZoneId(3));
    EXPECT_NE(out.str().find("    layout: link 2<->3 has no border to cross at ("), std::string::npos) << out.str();
}

TEST(GateSeating, ACentreLinkOfALevelAimsAtTheCentreZoneWhereTheJointLayoutFixedIt) {
    // Bands from the top: the centre zone 0, zone 1 (28 rows deep), zone 2, which holds the
    // map's centre point. A level of a two-level map has its centres from a layout of both
    // levels, so its centre zone need not lie at that point; aimed at the point, the march
    // from zone 1 crosses into zone 2, farther than the reseating looks from the border of
    // zones 1 and 0.
    std::vector<std::string> rows;
    const auto band = [&](char ch, int n) {
        for (int i = 0; i < n; ++i) rows.push_back("      " + std::string(5, ch));
    };
    band('0', 4);
    band('#', 2);
    band('1', 28);
    band('#', 2);
    band('2', 4);
    struct Case {
        const char* name;
        bool level;
        std::optional<Cell> gate;  // drawing coordinates; none: the link gets no gate
    };
    for (const Case& k : {Case{"one level: aimed at the centre point", false, std::nullopt},
                          Case{"a level: aimed at the centre zone", true, Cell{4, 8}}}) {
        SCOPED_TRACE(k.name);
        auto t = generator::testing::cross(76, true);
        t.connections = {link(0, 1)};
        Drawn d(std::move(t), rows);
        d.centre(0, 1, 8);
        d.centre(1, 19, 8);
        d.centre(2, 38, 8);
        d->center_pos = Drawn::at(38, 8);
        if (k.level) {
            d->template_.level.fixed_zc = d->zc;
            d->template_.level.ug_role = "under";
        }
        std::ostringstream out;
        core::ConsoleRedirect redirect{out};
        _build_passages(*d, "thin");
        if (!k.gate) {
            EXPECT_TRUE(d->gate_list.empty());
            EXPECT_NE(out.str().find("    layout: link 1<->0 has no border to cross"), std::string::npos) << out.str();
            continue;
        }
        ASSERT_EQ(d->gate_list.size(), 1u);
        const GateRecord& g = d->gate_list[0];
        EXPECT_EQ(g.cell - ORIGIN, *k.gate);
        EXPECT_EQ(g.dir, (Cell{-1, 0}));
        const GatePunch punch = punch_line(*d, g);
        EXPECT_EQ(punch.near_door, Drawn::at(6, 8));
        EXPECT_EQ(punch.far_door, Drawn::at(3, 8));
        EXPECT_EQ(out.str(), "");
    }
}

TEST(GateSeating, ALinkOfALevelBetweenZonesWithNoBorderFailsTheGeneration) {
    // A level keeps the gateway channels for the links between the levels, so the link
    // cannot become a teleporter there; the run fails naming it instead of leaving it unbuilt.
    const std::vector<std::string> rows = {
        "2222##1111##3333",
        "2222##1111##3333",
        "2222##1111##3333",
    };
    for (const auto& [role, level] : {std::pair{"under", "underground"}, std::pair{"surface", "surface"}}) {
        Drawn d(four_zones({link(1, 2), link(2, 3)}), rows);
        d.centre(1, 1, 7);
        d.centre(2, 1, 1);
        d.centre(3, 1, 14);
        d->template_.level.ug_role = role;
        try {
            _build_passages(*d, "thin");
            FAIL() << "built";
        } catch (const core::ValueError& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind(std::string("link 2<->3 cannot be built on the ") + level +
                                     " level: its zones share no border to cross at (",
                                 0),
                      0u)
                << what;
        }
    }
}

TEST(GateSeating, NoLinkLeavesTheKeptTablesAlone) {
    Drawn d(four_zones({link(1, 2, ConnectionType::FICTIVE)}), TWO_ZONES);
    d->passage_gate.insert_or_assign(4, Cell{1, 1});
    _build_passages(*d, "thin");
    EXPECT_TRUE(d->gate_list.empty());
    EXPECT_TRUE(brimsolt::layout::caches(*d).passage_corridor.empty());
    EXPECT_TRUE(d->_gate_clear->empty());
    EXPECT_EQ(d->passage_gate.size(), 1u);
    EXPECT_TRUE(gate_lines_of(*d).empty());
}

TEST(GateSeating, CoincidentStartAndAimFallBackToTheCentresOrATeleporter) {
    // Two parallel links between zones with one centre: no sideways spread, L = 0.
    Drawn d(four_zones({link(1, 2), link(1, 2)}), TWO_ZONES);
    d.centre(1, 5, 6);
    d.centre(2, 5, 6);
    _build_passages(*d, "thin");
    EXPECT_TRUE(d->gate_list.empty());
    ASSERT_EQ(d->portal_connections.size(), 2u);

    // A centre link whose zone centre is the map's centre point falls back to the centres.
    auto t = generator::testing::cross(76, true);
    t.connections = {link(0, 1)};
    Drawn c(std::move(t), TWO_ZONES, {{'1', domain::RegionValue(ZoneId(0))}, {'2', ZoneId(1)}});
    c->center_pos = Drawn::at(5, 9);
    c.centre(1, 5, 9);
    c.centre(0, 5, 1);
    _build_passages(*c, "thin");
    ASSERT_EQ(c->gate_list.size(), 1u);
    EXPECT_EQ(c->gate_list[0].near, ZoneId(1));
    EXPECT_TRUE(c->portal_connections.empty());
}

TEST(PunchLine, StrictAndTolerantForms) {
    const std::vector<std::string> rows = {
        "1##2",
        "1#33",
        "1###",
    };
    Drawn d(four_zones({}), rows);
    // Across row 0: lands in 1 and 2.
    auto ok = _punch_line(*d, Drawn::at(0, 1), {0, 1}, 1, 2);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->near_land, Drawn::at(0, 0));
    EXPECT_EQ(ok->far_land, Drawn::at(0, 3));
    EXPECT_EQ(ok->line.size(), 4u);
    // The reverse direction gives the same.
    auto rev = _punch_line(*d, Drawn::at(0, 1), {0, -1}, 1, 2);
    ASSERT_TRUE(rev);
    EXPECT_EQ(rev->line, ok->line);
    // Row 1 lands in zone 3: strict fails, tolerant has no far door.
    EXPECT_FALSE(_punch_line(*d, Drawn::at(1, 1), {0, 1}, 1, 2));
    GateRecord rec;
    rec.near = 1;
    rec.far = ZoneId(2);
    rec.cell = Drawn::at(1, 1);
    rec.dir = {0, 1};
    auto p = punch_line(*d, rec);
    EXPECT_EQ(p.near_door, Drawn::at(1, 0));
    EXPECT_FALSE(p.far_door);
    EXPECT_EQ(p.line, (Line{Drawn::at(1, 0), Drawn::at(1, 1), Drawn::at(1, 2)}));
    // Row 2 ends without landing after the drawing: the side runs to the cap.
    rec.cell = Drawn::at(2, 1);
    p = punch_line(*d, rec);
    EXPECT_EQ(p.near_door, Drawn::at(2, 0));
    EXPECT_FALSE(p.far_door);
    EXPECT_EQ(p.line.size(), 2u + _PUNCH_CAP);
    // Both sides in the same zone: the door of the +1 side.
    rec.cell = Drawn::at(1, 0);
    rec.dir = {1, 0};
    EXPECT_FALSE(_punch_line(*d, rec.cell, rec.dir, 1, 2));
}

TEST(PunchLine, GoesThroughALoneCellOfAZoneToTheGroundBeyond) {
    const std::vector<std::string> rows = {
        "1#2#22",
        "1###22",
        "1#2###",
        "1#####",
    };
    Drawn d(four_zones({}), rows);
    // Row 0: (0, 2) is a cell of zone 2 that the barrier rings; a door there would join
    // nothing of the zone, so the line goes on to the zone's ground at (0, 4).
    const auto strict = _punch_line(*d, Drawn::at(0, 1), {0, 1}, 1, 2);
    ASSERT_TRUE(strict);
    EXPECT_EQ(strict->far_land, Drawn::at(0, 4));
    GateRecord rec;
    rec.near = 1;
    rec.far = ZoneId(2);
    rec.cell = Drawn::at(0, 1);
    rec.dir = {0, 1};
    GatePunch p = punch_line(*d, rec);
    EXPECT_EQ(p.near_door, Drawn::at(0, 0));
    EXPECT_EQ(p.far_door, Drawn::at(0, 4));
    EXPECT_EQ(p.line, (Line{Drawn::at(0, 0), Drawn::at(0, 1), Drawn::at(0, 2), Drawn::at(0, 3), Drawn::at(0, 4)}));
    // Row 2: no ground beyond the lone cell within the cap: the side lands on the lone cell,
    // and the line ends there.
    rec.cell = Drawn::at(2, 1);
    p = punch_line(*d, rec);
    EXPECT_EQ(p.far_door, Drawn::at(2, 2));
    EXPECT_EQ(p.line, (Line{Drawn::at(2, 0), Drawn::at(2, 1), Drawn::at(2, 2)}));
}

TEST(PunchLine, GoesThroughASmallPartOfAZoneThatTheBarrierRings) {
    // Column 2 holds a part of zone 2 that the barrier rings, from row 0 down: up to three
    // cells a door there would join nothing of the zone, so the line goes on to the zone's
    // ground at (0, 4); from four cells on, the part is ground the side lands on.
    for (int cells = 2; cells <= 4; ++cells) {
        SCOPED_TRACE(cells);
        std::vector<std::string> rows;
        for (int r = 0; r < 5; ++r)
            rows.push_back(std::string("1#") + (r < cells ? '2' : '#') + '#' + (r < 2 ? "22" : "##"));
        Drawn d(four_zones({}), rows);
        const auto strict = _punch_line(*d, Drawn::at(0, 1), {0, 1}, 1, 2);
        ASSERT_TRUE(strict);
        EXPECT_EQ(strict->far_land, cells <= 3 ? Drawn::at(0, 4) : Drawn::at(0, 2));
    }
}

TEST(PassageTargets, KindsCentreLinksAndParallelSpread) {
    auto t = generator::testing::cross(76, true);
    t.connections = {link(1, 2, ConnectionType::PORTAL), link(1, 2), link(1, 2),
                     link(3, 4, ConnectionType::FICTIVE), link(0, 3), link(3, 4)};
    Drawn d(std::move(t), {});
    d->zc.insert_or_assign(1, Cell{0, 0});
    d->zc.insert_or_assign(2, Cell{0, 10});
    d->zc.insert_or_assign(3, Cell{20, 20});
    d->zc.insert_or_assign(4, Cell{20, 30});
    d->center_pos = {40, 40};
    brimsolt::layout::caches(*d)._zone_adj = generator::ZonePairSet{pair_key(1, 2)};
    d->portal_connections.clear();
    const auto targets = _passage_targets(*d);
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[0].aim, (std::pair{6.0, 10.0}));
    EXPECT_EQ(targets[0].near_anchor, (std::pair{6.0, 0.0}));
    EXPECT_EQ(targets[1].aim, (std::pair{-6.0, 10.0}));
    EXPECT_EQ(targets[1].near_anchor, (std::pair{-6.0, 0.0}));
    EXPECT_EQ(targets[2].z, ZoneId(3));
    EXPECT_EQ(targets[2].far_region, ZoneId(0));
    EXPECT_EQ(targets[2].aim, (std::pair{40.0, 40.0}));
    EXPECT_EQ(targets[2].near_anchor, (std::pair{20.0, 20.0}));
    // The portal link, then the link whose pair has no seam.
    ASSERT_EQ(d->portal_connections.size(), 2u);
    EXPECT_EQ(d->portal_connections[0].type, ConnectionType::PORTAL);
    EXPECT_EQ(d->portal_connections[1].zone_a, ZoneId(3));
}

TEST(LinkRealisation, KeyTextsAndTheNudge) {
    EXPECT_EQ(_key_text({ZoneId(1), ZoneId(12)}), "(1, 12)");
    EXPECT_EQ(_key_text({ZoneId("a"), ZoneId("b")}), "('a', 'b')");
    EXPECT_LT(_key_text(pair_key(1, 12)), _key_text(pair_key(1, 2)));

    Drawn d(four_zones({link(1, 2)}), {});
    d->zc.insert_or_assign(1, Cell{10, 10});
    d->zc.insert_or_assign(2, Cell{10, 35});  // 25 * 0.12 = 3 exactly
    _pull_together(*d, link(1, 2));
    EXPECT_EQ(d->zc.at(1), (Cell{10, 13}));
    EXPECT_EQ(d->zc.at(2), (Cell{10, 32}));
    d->zc.insert_or_assign(1, Cell{0, 0});
    d->zc.insert_or_assign(2, Cell{0, 50});  // 12.5 each way: halves to even
    _pull_together(*d, link(1, 2), 0.25);
    EXPECT_EQ(d->zc.at(1), (Cell{0, 12}));  // 12.5 -> 12
    EXPECT_EQ(d->zc.at(2), (Cell{0, 38}));  // 37.5 -> 38
}

TEST(LinkRealisation, OnlyArrangementTemplatesWithoutFixedCentresAreTouched) {
    Drawn d(four_zones({link(1, 3)}), TWO_ZONES);
    const auto zc = d->zc;
    std::ostringstream out;
    {
        core::ConsoleRedirect redirect(out);
        resolve_unrealizable_links(*d);
    }
    EXPECT_EQ(d->zc.size(), zc.size());
    EXPECT_TRUE(d->layout_dropped.empty());
    EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace brimsolt::layout::geometry_regions

namespace brimsolt::layout::geometry_regions {
namespace {

using namespace layout::testing;

// Link realisation over doubles: the seam of a pair is a function of its zones' centres.
struct Realisation : ::testing::Test {
    std::unique_ptr<Drawn> d;
    int partitions = 0;
    int arranges = 0;
    std::map<ZonePair, std::function<int(double)>, generator::ZonePairLess> seam_of;  // by distance
    std::function<double(const std::vector<Connection>&)> strain = [](const auto&) { return 0.0; };

    void make(std::vector<Connection> links) {
        d = std::make_unique<Drawn>(four_zones(std::move(links), "arrangement"),
                                    std::vector<std::string>{});
        ASSERT_TRUE(d->ctx->_arr_layout);
    }
    detail::RealisationSteps steps() {
        detail::RealisationSteps s;
        s.partition = [this](MapState&) { ++partitions; };
        s.arrange = [this](MapState&) { ++arranges; };
        s.strain = strain;
        s.seams = [this](const MapState& ctx) {
            SeamCounts out;
            for (const auto& [key, f] : seam_of) {
                const Cell a = ctx.zc.at(key.first), b = ctx.zc.at(key.second);
                out[key] = f(std::hypot(a.r - b.r, a.c - b.c));
            }
            return out;
        };
        return s;
    }
    std::string run(int min_seam = 10) {
        std::ostringstream out;
        core::ConsoleRedirect to(out);
        detail::resolve_unrealizable_links(**d, min_seam, steps());
        return out.str();
    }
};

TEST_F(Realisation, AcceptedNudgeStopsWhenTheSeamHolds) {
    make({link(1, 2)});
    (*d)->zc.insert_or_assign(1, Cell{0, 0});
    (*d)->zc.insert_or_assign(2, Cell{0, 35});
    seam_of[pair_key(1, 2)] = [](double dist) { return static_cast<int>(40 - dist); };
    EXPECT_EQ(run(), "");
    EXPECT_EQ((*d)->zc.at(1), (Cell{0, 4}));
    EXPECT_EQ((*d)->zc.at(2), (Cell{0, 31}));
    EXPECT_EQ(partitions, 1);
    EXPECT_TRUE((*d)->layout_dropped.empty());
}

TEST_F(Realisation, NudgeThatBreaksAHeldSeamIsUndoneThenTheLinkDropped) {
    make({link(1, 2), link(2, 3)});
    auto& zc = (*d)->zc;
    zc.insert_or_assign(1, Cell{0, 0});
    zc.insert_or_assign(2, Cell{0, 40});
    zc.insert_or_assign(3, Cell{0, 50});
    seam_of[pair_key(1, 2)] = [](double dist) { return static_cast<int>(std::max(0.0, 45 - dist)); };
    seam_of[pair_key(2, 3)] = [](double dist) { return dist <= 10 ? 10 : 0; };
    const auto before = zc;
    EXPECT_EQ(run(), "    layout: 1 link(s) cannot be a border, teleporter instead: 1<->2\n");
    std::vector<std::pair<ZoneId, Cell>> was(before.begin(), before.end()),
        now(zc.begin(), zc.end());
    EXPECT_EQ(now, was);
    EXPECT_EQ(partitions, 3);  // nudge, undo, after the drop
    EXPECT_EQ(arranges, 1);
    EXPECT_EQ((*d)->layout_dropped, (generator::ZonePairSet{pair_key(1, 2)}));
}

TEST_F(Realisation, ParallelLinksShareSixNudgesAndOneDrop) {
    make({link(3, 4), link(1, 2), link(3, 4)});
    auto& zc = (*d)->zc;
    zc.insert_or_assign(1, Cell{0, 0});
    zc.insert_or_assign(2, Cell{0, 1});
    zc.insert_or_assign(3, Cell{100, 0});
    zc.insert_or_assign(4, Cell{100, 250});
    seam_of[pair_key(1, 2)] = [](double) { return 2000; };
    // Every nudge lengthens the seam, which never reaches the minimum.
    seam_of[pair_key(3, 4)] = [](double dist) { return static_cast<int>(300 - dist); };
    EXPECT_EQ(run(1000), "    layout: 1 link(s) cannot be a border, teleporter instead: 3<->4\n");
    EXPECT_EQ(partitions, 6 + 1);
    EXPECT_EQ(arranges, 1);
}

TEST_F(Realisation, DropTieBreakByRoundedStrainThenKeyText) {
    make({link(1, 2), link(1, 12)});
    auto& zc = (*d)->zc;
    zc.insert_or_assign(1, Cell{0, 0});
    zc.insert_or_assign(2, Cell{0, 50});
    zc.insert_or_assign(12, Cell{50, 0});
    seam_of[pair_key(1, 2)] = [](double) { return 0; };
    seam_of[pair_key(1, 12)] = [](double) { return 0; };
    std::vector<std::size_t> sizes;
    // Without (1, 2) the strain is 0.0004, without (1, 12) 0.0001: both round to 0.000.
    strain = [&](const std::vector<Connection>& rest) {
        sizes.push_back(rest.size());
        const bool has_12 = std::any_of(rest.begin(), rest.end(),
                                        [](const Connection& c) { return c.touches(12); });
        return has_12 ? 0.0004 : 0.0001;
    };
    const std::string out = run();
    EXPECT_EQ(out, "    layout: 2 link(s) cannot be a border, teleporter instead: 1<->12, 1<->2\n");
    EXPECT_EQ(arranges, 2);
    // The first drop scores both links against the two live ones; the second, one link.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 1, 0}));
}

TEST_F(Realisation, WorkIsBoundedAndTheLinksStillWithoutASeamNamed) {
    // A large map: fewer partitions are allowed than the nudges and drops of six links that
    // never get a seam would take (n * n + 2 * n for n links).
    auto t = generator::testing::cross(228, false);
    t.connections = {link(1, 2), link(1, 3), link(1, 4), link(2, 3), link(2, 4), link(3, 4)};
    t.region_mode = "arrangement";
    d = std::make_unique<Drawn>(std::move(t), std::vector<std::string>{});
    const MapState& ctx = **d;
    const std::int64_t most = std::max(
        MIN_REPARTITIONS, REPARTITION_WORK / (std::int64_t{ctx.s} * ctx.s * std::int64_t(ctx.all_zones.size())));
    ASSERT_LT(most, 6 * 6 + 2 * 6);
    for (const Connection& c : ctx.template_.connections) seam_of[pair_key(c.zone_a, c.zone_b)] = [](double) { return 0; };
    try {
        run();
        ADD_FAILURE() << "no failure";
    } catch (const core::ValueError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("found no border of 10 cells between their zones within " + std::to_string(most) +
                            " partitions of the map"),
                  std::string::npos)
            << what;
        // Every link not yet dropped is named.
        for (const Connection& c : ctx.template_.connections)
            if (!ctx.layout_dropped.contains(pair_key(c.zone_a, c.zone_b)))
                EXPECT_NE(what.find(c.zone_a.str() + "<->" + c.zone_b.str()), std::string::npos) << what;
    }
    EXPECT_LE(partitions, most);
    EXPECT_GE(partitions, most - 1);
}

}  // namespace
}  // namespace brimsolt::layout::geometry_regions

namespace brimsolt::layout::geometry_regions {
namespace {

using namespace layout::testing;

// Joining the links of one level of a two-level map over doubles: the seam of a pair is a
// function of its zones' centres, as in link realisation's tests.
struct LevelJoin : ::testing::Test {
    std::unique_ptr<Drawn> d;
    int partitions = 0;
    std::map<ZonePair, std::function<int(double)>, generator::ZonePairLess> seam_of;  // by distance

    void make(std::vector<Connection> links, std::vector<std::pair<ZoneId, Cell>> centres) {
        d = std::make_unique<Drawn>(four_zones(std::move(links)), std::vector<std::string>{});
        for (const auto& [z, c] : centres) (*d)->zc.insert_or_assign(z, c);
    }
    void run(int min_seam = 10) {
        detail::RealisationSteps s;
        s.partition = [this](MapState&) { ++partitions; };
        s.seams = [this](const MapState& ctx) {
            SeamCounts out;
            for (const auto& [key, f] : seam_of) {
                const Cell a = ctx.zc.at(key.first), b = ctx.zc.at(key.second);
                out[key] = f(std::hypot(a.r - b.r, a.c - b.c));
            }
            return out;
        };
        detail::join_level_links(**d, min_seam, s);
    }
    Cell at(ZoneId z) { return (*d)->zc.at(z); }
};

TEST_F(LevelJoin, ZonesWithAThirdBetweenThemArePulledTogetherUntilTheyMeet) {
    // No seam at all until the centres are 30 apart: the nudges that only bring them closer
    // are kept, and the one that gives the seam ends the pulling.
    make({link(1, 2)}, {{1, {0, 0}}, {2, {0, 50}}});
    seam_of[pair_key(1, 2)] = [](double dist) { return dist < 30 ? 12 : 0; };
    run();
    // 50 apart, then 38 (6 each way), then 28 (0.12 x 38 = 4.56: columns 11 and 39).
    EXPECT_EQ(at(1), (Cell{0, 11}));
    EXPECT_EQ(at(2), (Cell{0, 39}));
    EXPECT_EQ(partitions, 2);
}

TEST_F(LevelJoin, ANudgeThatCostsAHeldBorderIsUndoneAndTheFreeZoneMovesAlone) {
    // Pulling zone 2 toward zone 1 costs the border 2-3; zone 1, which holds no border, is
    // pulled alone instead, 12 % of the way a nudge: 40 apart, then 35, 31, 27, 24, 21, 18.
    make({link(1, 2), link(2, 3)}, {{1, {0, 0}}, {2, {0, 40}}, {3, {0, 50}}});
    seam_of[pair_key(1, 2)] = [](double) { return 0; };
    seam_of[pair_key(2, 3)] = [](double dist) { return dist <= 10 ? 10 : 0; };
    const auto weights = (*d)->ZONE_WEIGHT;
    run();
    EXPECT_EQ(at(1), (Cell{0, 22}));
    EXPECT_EQ(at(2), (Cell{0, 40}));
    EXPECT_EQ(at(3), (Cell{0, 50}));
    // Each nudge: both zones (undone), zone 1 alone (kept). Then each zone of the pair grows in
    // vain and gets its weight back, the zone with more links of the level first.
    EXPECT_EQ(partitions, MAX_NUDGES * 2 + 2 * (MAX_GROWTH_STEPS + 1));
    EXPECT_EQ((*d)->ZONE_WEIGHT, weights);
}

TEST_F(LevelJoin, APairTheNudgesCannotJoinGetsItsBorderFromTheGrowingHub) {
    // Every nudge costs the border 1-2; the border 1-3 comes once zone 1 has grown by 30 %.
    make({link(1, 2), link(1, 3)}, {{1, {0, 0}}, {2, {0, 20}}, {3, {0, 60}}});
    const double w1 = (*d)->ZONE_WEIGHT.at(1), w3 = (*d)->ZONE_WEIGHT.at(3);
    const MapState& ctx = **d;
    seam_of[pair_key(1, 2)] = [](double dist) { return dist == 20 ? 10 : 0; };
    seam_of[pair_key(1, 3)] = [&ctx, w1](double) { return ctx.ZONE_WEIGHT.at(1) >= 1.3 * w1 ? 12 : 0; };
    run();
    // Zone 1 stays; zone 3 alone comes closer, nudge by nudge: 60, 53, 47, 41, 36, 32, 28.
    EXPECT_EQ(at(1), (Cell{0, 0}));
    EXPECT_EQ(at(3), (Cell{0, 28}));
    // The first step of 4 % a step past 1.3: 1.04 ^ 7.
    EXPECT_DOUBLE_EQ(ctx.ZONE_WEIGHT.at(1), w1 * std::pow(GROWTH_STEP, 7));
    EXPECT_EQ(ctx.ZONE_WEIGHT.at(3), w3);
}

TEST_F(LevelJoin, AGrowingZoneGoesOnWhileItsSeamDipsOnTheWay) {
    // The seam by growth step of zone 1: none, none, 8, 7, then 14. The count of a seam that
    // a growing zone lengthens wavers by a cell here and there; the growth goes on past the dip
    // and keeps the step that gives the border.
    make({link(1, 2)}, {{1, {0, 0}}, {2, {0, 50}}});
    const MapState& ctx = **d;
    const double w1 = ctx.ZONE_WEIGHT.at(1), w2 = ctx.ZONE_WEIGHT.at(2);
    seam_of[pair_key(1, 2)] = [&ctx, w1](double) {
        const auto step = std::lround(std::log(ctx.ZONE_WEIGHT.at(1) / w1) / std::log(GROWTH_STEP));
        static constexpr int BY_STEP[] = {0, 0, 8, 7, 14};
        return step < 5 ? BY_STEP[step] : 14;
    };
    run();
    EXPECT_DOUBLE_EQ(ctx.ZONE_WEIGHT.at(1), w1 * std::pow(GROWTH_STEP, 4));
    EXPECT_EQ(ctx.ZONE_WEIGHT.at(2), w2);
    // The nudges, then the four growth steps.
    EXPECT_EQ(partitions, MAX_NUDGES + 4);
}

TEST_F(LevelJoin, NoZoneIsSqueezedBelowAThirdOfItsShare) {
    // Four zones of 12 cells; any move or growth leaves zone 4 with 3 cells, below a third of
    // its share (4): nothing is kept.
    const std::vector<std::string> even = {"111111222222", "111111222222", "333333444444", "333333444444"};
    const std::vector<std::string> squeezed = {"111111222222", "111111222222", "333333333333", "333333333444"};
    make({link(1, 2)}, {{1, {0, 0}}, {2, {0, 50}}});
    (*d).draw(even);
    seam_of[pair_key(1, 2)] = [](double) { return 0; };
    const auto centres = (*d)->zc;
    const auto weights = (*d)->ZONE_WEIGHT;
    detail::RealisationSteps s;
    s.partition = [&](MapState& ctx) {
        ++partitions;
        d->draw(ctx.zc == centres && ctx.ZONE_WEIGHT == weights ? even : squeezed);
    };
    s.seams = [this](const MapState& ctx) {
        SeamCounts out;
        for (const auto& [key, f] : seam_of) out[key] = f(0);
        return out;
    };
    detail::join_level_links(**d, 10, s);
    EXPECT_EQ((*d)->zc, centres);
    EXPECT_EQ((*d)->ZONE_WEIGHT, weights);
    // One nudge, its three moves and the partition back (with nothing moved no pass follows);
    // for each zone of the pair one growth step and the partition back.
    EXPECT_EQ(partitions, 4 + 2 * 2);
}

TEST_F(LevelJoin, AGrowingZoneMayPressOnItsSmallPartnerButOnNoThirdZone) {
    // Zones 2 and 4 hold 3 cells each, under their floor (a third of 12). Zone 1's first growth
    // step gives the border 1-2 and costs one of those zones a cell: its partner 2 (the step
    // holds: a zone under its floor could never be reached else) or the third zone 4 (the step
    // is given back, and zone 2 grows in vain).
    const std::vector<std::string> even = {"111111111222", "111111111111", "333333333444", "333333333333"};
    struct Case {
        std::vector<std::string> grown;
        bool joined;
    };
    const Case cases[] = {
        {{"111111111122", "111111111111", "333333333444", "333333333333"}, true},
        {{"111111111222", "111111111111", "333333333344", "333333333333"}, false},
    };
    for (const Case& k : cases) {
        make({link(1, 2)}, {{1, {0, 0}}, {2, {0, 50}}});
        MapState& ctx = **d;
        d->draw(even);
        const double w1 = ctx.ZONE_WEIGHT.at(1), w2 = ctx.ZONE_WEIGHT.at(2);
        detail::RealisationSteps s;
        s.partition = [&](MapState& m) { d->draw(m.ZONE_WEIGHT.at(1) > w1 ? k.grown : even); };
        s.seams = [&](const MapState& m) {
            SeamCounts out;
            out[pair_key(1, 2)] = m.ZONE_WEIGHT.at(1) > w1 ? 12 : 0;
            return out;
        };
        detail::join_level_links(ctx, 10, s);
        EXPECT_DOUBLE_EQ(ctx.ZONE_WEIGHT.at(1), k.joined ? w1 * GROWTH_STEP : w1) << k.joined;
        EXPECT_EQ(ctx.ZONE_WEIGHT.at(2), w2) << k.joined;
    }
}

TEST_F(LevelJoin, AScrapOfAZoneGivesItNoBorder) {
    // Zone 1's main part lies behind zone 3; a one-column scrap of it, cut off by the barrier,
    // touches zone 2's side. The seam count of the partition takes the scrap for a border; a
    // crossing into it would lead nowhere in zone 1, so the level's zones are still pulled.
    const std::vector<std::string> rows(12, "2222#1#333#1111");
    d = std::make_unique<Drawn>(four_zones({link(1, 2)}), rows);
    d->centre(1, 6, 12);
    d->centre(2, 6, 1);
    d->centre(3, 6, 8);
    EXPECT_GE(_seam_lengths(**d)[pair_key(1, 2)], 10);
    const Cell was = at(1);
    detail::RealisationSteps s;
    s.partition = [this](MapState&) { ++partitions; };
    detail::join_level_links(**d, 10, s);
    EXPECT_GT(partitions, 0);
    EXPECT_LT(at(1).c, was.c);
}

TEST_F(LevelJoin, APairThatNeverMeetsGetsAtMostSixNudgesAndBorderedPairsNone) {
    make({link(1, 2), link(3, 4)}, {{1, {0, 0}}, {2, {0, 1000}}, {3, {100, 0}}, {4, {100, 300}}});
    seam_of[pair_key(1, 2)] = [](double) { return 0; };
    seam_of[pair_key(3, 4)] = [](double) { return 10; };
    run();
    // Six kept nudges, then the growth of each zone of the pair, given back.
    EXPECT_EQ(partitions, MAX_NUDGES + 2 * (MAX_GROWTH_STEPS + 1));
    EXPECT_EQ(at(3), (Cell{100, 0}));
    EXPECT_EQ(at(4), (Cell{100, 300}));
    EXPECT_GT(at(1).c, 0);
}

}  // namespace
}  // namespace brimsolt::layout::geometry_regions
