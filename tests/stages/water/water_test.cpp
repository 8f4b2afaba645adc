// The seas: coast shapes against reference vectors of the run's generator, smoothing and
// clean-up, bands, bridges, landmasses and the skeleton reconnection on drawn region maps,
// depth and basins with their cut-offs, the shore tests, the adoption stage on a
// partitioned small map in both modes, and the word-wise neighbour marks and walks against
// cell-by-cell ones on random sets.
#include "stages/water/water.hpp"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "core/console.hpp"
#include "core/errors.hpp"
#include "data/catalog.hpp"
#include "domain/template.hpp"
#include "generator/context_fixture.hpp"
#include "grid/map_cells.hpp"
#include "grid/map_geometry.hpp"
#include "layout/geometry_regions.hpp"
#include "layout/passages.hpp"
#include "layout/passages_fixture.hpp"
#include "layout/skeleton.hpp"
#include "placement/selection_fixture.hpp"
#include "placement/services_fixture.hpp"
#include "placement/reachability.hpp"
#include "stages/sea_fixture.hpp"

namespace brimsolt::stages::water {
namespace {

using domain::rules::ConnectionType;
using layout::testing::Drawn;
using layout::testing::drawn;
using layout::testing::four_zones;
using layout::testing::link;

// Cells given in drawing coordinates.
CellSet at(std::initializer_list<Cell> cells) {
    CellSet out;
    for (const Cell& c : cells) out.insert(Drawn::at(c.r, c.c));
    return out;
}

// The cells of a drawing marked with `mark`.
CellSet marked(const std::vector<std::string>& rows, char mark) {
    CellSet out;
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            if (rows[r][c] == mark) out.insert(Drawn::at(static_cast<int>(r), static_cast<int>(c)));
    return out;
}

// ------------------------------------------------------------------ coast shape fields

TEST(CoastShapes, FieldsFollowTheGeneratorBitForBit) {
    // Reference values from python3's random.Random(2026) with the same formulas.
    core::Random rng(2026);
    const CoastNoise noise = _coast_noise(rng, 3, 18, 42);
    EXPECT_EQ(noise(0, 0), -0x1.6a72e7b94d380p-6);
    EXPECT_EQ(noise(17, -40), 0x1.27ae606e469b2p-1);
    EXPECT_EQ(noise(150, 220), -0x1.1cedaa2d3d6f9p-2);
    const AngularCoast profile = _angular_coast(rng, {ZoneId("a"), ZoneId("b")});
    EXPECT_EQ(profile(ZoneId("a"), 0.3), 0x1.0a78b5ab87953p-8);
    EXPECT_EQ(profile(ZoneId("b"), -2.5), -0x1.998a05351ff98p-5);
    // Three draws a wave, fifteen a zone: the next draw is python's next draw.
    EXPECT_EQ(rng.random(), 0x1.6ecdfe24f4811p-1);
    EXPECT_THROW(profile(ZoneId("c"), 0.0), core::LookupError);
}

TEST(CoastShapes, EmptyProfileDrawsNothingAndIsFlat) {
    core::Random rng(5);
    const core::Random before = rng;
    const AngularCoast flat = _angular_coast(rng, {ZoneId(1)}, 0);
    EXPECT_EQ(flat(ZoneId(1), 1.0), 0.0);
    EXPECT_TRUE(placement::testing::same_state(rng, before));
}

TEST(CoastShapes, ZoneRadiiSkipTheBarrierAndStartAtZero) {
    Drawn d(four_zones({}), {"1#1",
                             "#22",
                             "111"});
    d.centre(1, 0, 0);
    d.centre(2, 1, 2);
    const auto radii = _zone_radii(*d);
    ASSERT_EQ(radii.size(), 2u);
    EXPECT_EQ(radii.begin()->first, ZoneId(1));
    EXPECT_DOUBLE_EQ(radii.at(ZoneId(1)), std::sqrt(8.0));  // (2, 2) from (0, 0)
    EXPECT_DOUBLE_EQ(radii.at(ZoneId(2)), 1.0);
    d.centre(2, 5, 5);
    d.draw({"2"});
    EXPECT_EQ(_zone_radii(*d).at(ZoneId(2)), std::sqrt(50.0));
    d->zc.erase(ZoneId(2));
    EXPECT_THROW(_zone_radii(*d), core::LookupError);
}

// The raw sea by the formula alone, at every region cell.
CellSet raw_sea_by_formula(const MapState& ctx, const CoastShape& shape) {
    const auto radii = _zone_radii(ctx);
    CellSet out;
    for (const auto& [cell, reg] : ctx.region()) {
        if (!reg.is_zone()) {
            out.insert(cell);
            continue;
        }
        const ZoneId& z = reg.zone_id();
        const Cell centre = ctx.zc.at(z);
        const double r = cell.r;
        const double c = cell.c;
        const double wr = r + shape.warp * shape.warp_rows(r, c);
        const double wc = c + shape.warp * shape.warp_cols(r, c);
        const double d = std::pow((wr - centre.r) * (wr - centre.r) + (wc - centre.c) * (wc - centre.c), 0.5);
        const double frac = d / std::max(1.0, radii.get(z, 1.0));
        if (frac > shape.min_land + shape.a_ang * shape.profile(z, std::atan2(wr - centre.r, wc - centre.c)))
            out.insert(cell);
    }
    return out;
}

TEST(CoastShapes, RawSeaDecidesEveryCellAsTheFormulaDoes) {
    // The raw sea passes over most cells with bounds of the fields and of the profile; on a
    // partitioned map, with coasts from deep inside the zones to their rims and both modes'
    // figures, every cell must still get the formula's answer.
    domain::template_::Template tmpl = generator::testing::cross(76, true);
    tmpl.has_water = true;
    for (const std::int64_t seed : {3, 8}) {
        auto ctx = placement::testing::serviced(generator::testing::make_state(tmpl, {.seed = seed}));
        std::ostringstream quiet;
        core::ConsoleRedirect to(quiet);
        layout::geometry_regions::assign_regions(*ctx);
        std::vector<ZoneId> zones;
        for (const auto& [z, centre] : ctx->zc) zones.push_back(z);
        const AngularCoast profile = _angular_coast(ctx->rng, zones);
        const CoastNoise rows = _coast_noise(ctx->rng, 4, 18, 42);
        const CoastNoise cols = _coast_noise(ctx->rng, 4, 18, 42);
        for (const auto& [a_ang, warp] : {std::pair{0.09, 7.0}, {0.14, 10.0}})
            for (const double min_land : {0.2, 0.5, 0.8}) {
                const CoastShape shape{profile, rows, cols, min_land, a_ang, warp};
                const CellSet sea = _raw_sea(*ctx, shape);
                EXPECT_EQ(drawn(sea), drawn(raw_sea_by_formula(*ctx, shape)))
                    << "seed " << seed << " warp " << warp << " min_land " << min_land;
                EXPECT_GT(sea.size(), 0u);
                EXPECT_LT(sea.size(), ctx->region().size());
            }
    }
}

// ------------------------------------------------------------ smoothing and clean-up

TEST(CoastSmoothing, MajorityOfFiveTurnsACellAndTheBarrierStaysWet) {
    // Land cell (1, 1) has five water neighbours: it floods. Water cell (1, 5) has five land
    // neighbours: it dries, unless it is barrier (1, 9).
    const std::vector<std::string> rows = {"11111111111",
                                           "11111111#11",
                                           "11111111111"};
    Drawn d(four_zones({}), rows);
    const CellSet water = at({{0, 0}, {0, 1}, {0, 2}, {1, 0}, {2, 0}, {1, 5}, {0, 5}, {2, 5}, {0, 4}, {1, 8}});
    EXPECT_EQ(_smooth_coast(*d, water, 0), water);
    const CellSet once = _smooth_coast(*d, water, 1);
    EXPECT_TRUE(once.contains(Drawn::at(1, 1)));   // 5 water neighbours
    EXPECT_FALSE(once.contains(Drawn::at(2, 1)));  // 2 water neighbours
    EXPECT_FALSE(once.contains(Drawn::at(1, 5)));  // 5 land neighbours, the last three beside it
    EXPECT_TRUE(once.contains(Drawn::at(0, 5)));   // rim: 4 land neighbours on the map
    EXPECT_TRUE(once.contains(Drawn::at(1, 8)));   // barrier water never dries
}

TEST(CoastCleanup, SmallBodiesDryAndCornerCellsJoinTheLand) {
    struct Case {
        const char* what;
        std::vector<std::string> rows;  // 'w' water of zone 1, 'B' water of the barrier
        std::vector<Cell> dry;          // water cells that become land
    };
    const std::vector<Case> cases = {
        {"seven cells dry", {"wwwwwww1", "11111111"}, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}}},
        {"eight cells stay", {"wwwwwwww", "11111111"}, {}},
        {"two fours meeting at a corner stay", {"ww1111", "ww1111", "11ww11", "11ww11"}, {}},
        {"cut off cell joins by its first shoulder",
         {"wwwwwwwwww", "wwww1wwwww", "wwwww1wwww", "wwwwwwwwww"},
         {{2, 4}}},
        {"a barrier shoulder passes to the other one",
         {"wwwwwwwwww", "wwww1wwwww", "wwwwB1wwww", "wwwwwwwwww"},
         {{1, 5}}},
    };
    for (const Case& k : cases) {
        std::vector<std::string> rows = k.rows;
        CellSet water = marked(rows, 'w');
        water.insert_all(marked(rows, 'B'));
        for (auto& row : rows)
            for (char& ch : row) ch = ch == 'w' ? '1' : ch == 'B' ? '#' : ch;
        Drawn d(four_zones({}), rows);
        CellSet expect = water;
        for (const Cell& c : k.dry) expect.erase(Drawn::at(c.r, c.c));
        CellSet cleaned = water;
        EXPECT_EQ(&_clean_coast(*d, cleaned), &cleaned) << k.what;
        EXPECT_EQ(drawn(cleaned), drawn(expect)) << k.what;
    }
}

TEST(CoastCleanup, CornerRuleLeavesTheRimAndStopsAtTheFirstLandDiagonal) {
    // (2, 2) is cut off; its first land diagonal (3, 3) has barrier shoulders only, so nothing
    // drains, and the land at (1, 1) is not tried. (5, 0) would be cut off (the water set
    // holds cells off the region map) but lies on the rim.
    std::vector<std::string> rows = {"wwwwwww",
                                     "11wwwww",
                                     "ww1Bwww",
                                     "wwB11ww",
                                     "w11wwww",
                                     "1wwwwww"};
    CellSet water = marked(rows, 'w');
    water.insert_all(marked(rows, 'B'));
    water.insert(Drawn::at(6, 0));
    water.insert(Drawn::at(5, -1));
    for (auto& row : rows)
        for (char& ch : row) ch = ch == 'w' ? '1' : ch == 'B' ? '#' : ch;
    Drawn d(four_zones({}), rows);
    CellSet cleaned = water;
    _clean_coast(*d, cleaned);
    EXPECT_EQ(drawn(cleaned), drawn(water));
}

// -------------------------------------------------- land bridges and reconnection

TEST(LineBand, SamplesRoundHalfToEvenAndStayOnTheRegionMap) {
    // Rounding halves to even depends on where the band lies, so these bands are drawn at
    // the cells the cases name, on a region map that holds rows and columns -2 to 15.
    Drawn d(four_zones({}), {});
    for (int r = -2; r <= 15; ++r)
        for (int c = -2; c <= 15; ++c) d->region().insert_or_assign(Cell{r, c}, ZoneId(1));
    const auto band = [&](Cell a, Cell b, int hw) {
        const CellSet cells = _line_band(*d, a, b, hw);
        return std::vector<Cell>(cells.begin(), cells.end());
    };
    using Cells = std::vector<Cell>;
    Cells three_rows;
    for (int r = 9; r <= 11; ++r)
        for (int c = 10; c <= 14; ++c) three_rows.push_back({r, c});
    EXPECT_EQ(band({10, 10}, {10, 14}, 1), three_rows);
    EXPECT_EQ(band({1, 2}, {0, 0}, 0), (Cells{{0, 0}, {0, 1}, {1, 2}}));
    EXPECT_EQ(band({0, 0}, {3, 3}, 1), (Cells{{-1, 1}, {0, 0}, {0, 2}, {1, -1}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2},
                                             {2, 3}, {2, 4}, {3, 2}, {3, 3}, {4, 2}}));
    EXPECT_EQ(band({5, 5}, {5, 5}, 0), (Cells{{5, 5}}));
    EXPECT_EQ(band({0, 14}, {0, 18}, 0), (Cells{{0, 14}, {0, 15}}));  // off the map: left out
    EXPECT_TRUE(band({-20, 0}, {-20, 5}, 1).empty());
}

TEST(LandBridges, StraightWithoutAGateAndBentThroughIt) {
    std::vector<std::string> rows(12, std::string(12, '1'));
    Drawn d(four_zones({}), rows);
    d.centre(1, 0, 0);
    d->center_pos = Drawn::at(0, 10);
    EXPECT_EQ(_bridge_cells(*d, ZoneId(1), 0), _line_band(*d, Drawn::at(0, 0), Drawn::at(0, 10), 0));
    d->passage_gate.insert_or_assign(ZoneId(1), Drawn::at(8, 4));
    CellSet bent = _line_band(*d, Drawn::at(0, 0), Drawn::at(8, 4), 2);
    bent.insert_all(_line_band(*d, Drawn::at(8, 4), Drawn::at(0, 10), 2));
    EXPECT_EQ(_bridge_cells(*d, ZoneId(1), 2), bent);
}

TEST(Landmasses, FictiveAndPortalLinksDoNotJoin) {
    Drawn d(four_zones({link(1, 2), link(2, 3, ConnectionType::FICTIVE), link(3, 4, ConnectionType::PORTAL),
                        link(4, 9), link(3, 4, ConnectionType::WIDE)}),
            {"1234"});
    for (int z = 1; z <= 4; ++z) d.centre(z, 0, z - 1);
    Landmasses find = _land_landmass(*d);
    EXPECT_EQ(find(ZoneId(1)), find(ZoneId(2)));
    EXPECT_EQ(find(ZoneId(3)), find(ZoneId(4)));
    EXPECT_NE(find(ZoneId(1)), find(ZoneId(3)));
    EXPECT_EQ(find(ZoneId(1)), ZoneId(2));  // the root of zone_a goes under zone_b's
    EXPECT_THROW(find(ZoneId(9)), core::LookupError);
}

// Zone 3 is a sea between the two players' zones 1 and 2 and a neutral zone 4, each link's
// line one barrier cell long: a sea that joins two players' zones without a guard is crossed
// by boat between them, so the lines of its links to their zones are its crossings (not that
// of the neutral zone); a guard on one of them, or both zones one player's, leave none.
TEST(BoatCrossings, ASeaBetweenTwoPlayersIsCrossedOnTheLinesToTheirZones) {
    const std::vector<std::string> rows = {"11#33#22",
                                           "44#33#22"};
    struct Case {
        const char* what;
        ConnectionType to_2;
        int owner_of_2;
        std::vector<Cell> crossings;  // drawing coordinates
    };
    for (const Case& c : {Case{"two players", ConnectionType::WIDE, 1, {{0, 2}, {0, 5}}},
                          Case{"a guard to one", ConnectionType::GUARDED, 1, {}},
                          Case{"one player's zones", ConnectionType::WIDE, 0, {}}}) {
        SCOPED_TRACE(c.what);
        auto to_2 = link(ZoneId(3), ZoneId(2), c.to_2);
        to_2.guard_value = 5000;
        auto t = four_zones({link(ZoneId(1), ZoneId(3), ConnectionType::WIDE), to_2,
                             link(ZoneId(4), ZoneId(3), ConnectionType::WIDE)});
        t.zone(ZoneId(3)).type = domain::rules::ZoneType::WATER;
        t.zone(ZoneId(2)).owner = c.owner_of_2;
        Drawn d(t, rows);
        const auto gate = [&](int near, int far, int row, int from) {
            generator::GateRecord rec;
            rec.near = ZoneId(near);
            rec.far = ZoneId(far);
            for (const auto& l : t.connections)
                if ((l.zone_a == rec.near && l.zone_b == ZoneId(far)) || (l.zone_b == rec.near && l.zone_a == ZoneId(far)))
                    rec.conn = l;
            rec.line = std::vector<Cell>{Drawn::at(row, from), Drawn::at(row, from + 1), Drawn::at(row, from + 2)};
            d->gate_list.push_back(rec);
        };
        gate(1, 3, 0, 1);
        gate(3, 2, 0, 4);
        gate(4, 3, 1, 1);
        EXPECT_EQ(drawn(_boat_crossings(*d)), c.crossings);
    }
}

TEST(Landmasses, OnIslandsALinkToAWaterZoneJoinsNoLand) {
    // 1 - 3 - 2 by wide links, 3 a water zone: on islands it is crossed by boat, so three
    // landmasses; 1 - 4 is a link between land zones and joins them. Where the seas are not
    // islands the water zone's land joins like any other.
    auto t = four_zones({link(1, 3, ConnectionType::WIDE), link(3, 2, ConnectionType::WIDE), link(1, 4)});
    t.zone(ZoneId(3)).type = domain::rules::ZoneType::WATER;
    t.water_content = "islands";
    Drawn d(t, {"1234"});
    for (int z = 1; z <= 4; ++z) d.centre(z, 0, z - 1);
    Landmasses find = _land_landmass(*d);
    EXPECT_NE(find(ZoneId(1)), find(ZoneId(2)));
    EXPECT_NE(find(ZoneId(1)), find(ZoneId(3)));
    EXPECT_NE(find(ZoneId(2)), find(ZoneId(3)));
    EXPECT_EQ(find(ZoneId(1)), find(ZoneId(4)));
    t.water_content = "water";
    Drawn seas(t, {"1234"});
    for (int z = 1; z <= 4; ++z) seas.centre(z, 0, z - 1);
    Landmasses joined = _land_landmass(*seas);
    EXPECT_EQ(joined(ZoneId(1)), joined(ZoneId(2)));
    EXPECT_EQ(joined(ZoneId(3)), joined(ZoneId(4)));
}

TEST(DryComponents, ACornerJoinsUnlessBothShouldersAreSeaAndDiscoveryOrderIsKept) {
    EXPECT_TRUE(_dry_components({}).empty());
    const CellSet cells{{5, 5}, {6, 6}, {1, 1}, {9, 9}};
    const auto comps = _dry_components(cells);
    ASSERT_EQ(comps.size(), 3u);
    EXPECT_EQ(comps[0], (CellSet{{1, 1}}));
    EXPECT_EQ(comps[1], (CellSet{{5, 5}, {6, 6}}));
    // (5, 5) and (6, 6) touch at a corner between two sea cells: no walker steps there.
    const auto apart = _dry_components(cells, CellSet{{5, 6}, {6, 5}});
    ASSERT_EQ(apart.size(), 4u);
    EXPECT_EQ(apart[1], (CellSet{{5, 5}}));
    EXPECT_EQ(apart[2], (CellSet{{6, 6}}));
    // One dry shoulder is enough, unless a later stage shuts it.
    EXPECT_EQ(_dry_components(cells, CellSet{{5, 6}}).size(), 3u);
    EXPECT_EQ(_dry_components(cells, CellSet{{5, 6}}, [](Cell c) { return c == Cell{6, 5}; }).size(), 4u);
    // Cells off the map's square are pieces like any other.
    const auto far = _dry_components(CellSet{{-3, -3}, {-2, -2}, {400, 2}, {-2, -3}}, CellSet{{-3, -2}});
    ASSERT_EQ(far.size(), 2u);
    EXPECT_EQ(far[0], (CellSet{{-3, -3}, {-2, -3}, {-2, -2}}));
    EXPECT_EQ(far[1], (CellSet{{400, 2}}));
}

TEST(Reconnection, DrainsTheOldSkeletonBetweenPiecesOfOneLandmass) {
    // Zones 1 and 2 are one landmass; 3 is apart. The old skeleton 's' runs along row 1.
    const std::vector<std::string> rows = {"1111##2222##3333",
                                           "1111##2222##3333",
                                           "1111##2222##3333"};
    Drawn d(four_zones({link(1, 2)}), rows);
    d.centre(1, 1, 1);
    d.centre(2, 1, 7);
    d.centre(3, 1, 13);
    d.centre(4, 0, 0);
    CellSet pre;
    for (int c = 0; c < 16; ++c) pre.insert(Drawn::at(1, c));
    // The sea covers columns 2 to 5 and 9 to 12 of every row.
    CellSet water;
    for (int r = 0; r < 3; ++r)
        for (int c : {2, 3, 4, 5, 9, 10, 11, 12}) water.insert(Drawn::at(r, c));
    const CellSet after = _reconnect_skeleton(*d, pre, water, {});
    CellSet expect = water;
    for (int c = 2; c <= 5; ++c) expect.erase(Drawn::at(1, c));  // 1 and 2 are joined
    EXPECT_EQ(drawn(after), drawn(expect));                       // 2 and 3 are not
    EXPECT_EQ(_reconnect_skeleton(*d, {}, water, {}), water);
}

TEST(Reconnection, IslandsJoinedOnlyThroughAWaterZoneGetNoCauseway) {
    // Zones 1 and 2 are linked to zone 3 only, which lies between them; the old skeleton runs
    // along row 1 through all three. A land zone 3 is joined to both by drained corridors, and
    // so is a water zone 3 where the seas are not islands; on islands a water zone 3 is
    // crossed by boat and the sea stays whole.
    const std::vector<std::string> rows = {"1111##3333##2222",
                                           "1111##3333##2222",
                                           "1111##3333##2222"};
    CellSet pre;
    for (int c = 0; c < 16; ++c) pre.insert(Drawn::at(1, c));
    CellSet water;
    for (int r = 0; r < 3; ++r)
        for (int c : {2, 3, 4, 5, 9, 10, 11, 12}) water.insert(Drawn::at(r, c));
    CellSet causeways = water;
    for (int c : {2, 3, 4, 5, 9, 10, 11, 12}) causeways.erase(Drawn::at(1, c));
    struct Case {
        const char* what;
        domain::rules::ZoneType middle;
        const char* seas;
        const CellSet& expect;
    };
    const std::vector<Case> cases = {
        {"islands, a neutral zone between them", domain::rules::ZoneType::NEUTRAL, "islands", causeways},
        {"seas, a water zone between them", domain::rules::ZoneType::WATER, "water", causeways},
        {"islands, a water zone between them", domain::rules::ZoneType::WATER, "islands", water},
    };
    for (const Case& k : cases) {
        auto t = four_zones({link(1, 3, ConnectionType::WIDE), link(3, 2, ConnectionType::WIDE)});
        t.zone(ZoneId(3)).type = k.middle;
        t.water_content = k.seas;
        Drawn d(t, rows);
        d.centre(1, 1, 1);
        d.centre(3, 1, 7);
        d.centre(2, 1, 13);
        d.centre(4, 0, 0);
        EXPECT_EQ(drawn(_reconnect_skeleton(*d, pre, water, {})), drawn(k.expect)) << k.what;
    }
}

TEST(Reconnection, EachJoinWalksFromEveryPieceJoinedBefore) {
    // Three dry skeleton pieces on row 1: A (columns 0-3), B (6-8) and C (10-12), cut by the
    // sea at columns 4-5 and 9. Joined in order of size (ties in order of discovery): with
    // B before C, the walk to C must start from B, joined just before; with C as large as A
    // (a skeleton cell above it), the walk to C crosses B, which is then joined already.
    const std::vector<std::string> rows = {"1111111111111",
                                           "1111111111111",
                                           "1111111111111"};
    Drawn d(four_zones({}), rows);
    d.centre(1, 1, 1);
    struct Case {
        const char* what;
        CellSet extra_skeleton;
    };
    const std::vector<Case> cases = {
        {"B joined first", {}},
        {"C joined first, across B", at({{0, 11}})},
    };
    for (const Case& k : cases) {
        CellSet pre;
        for (int c = 0; c < 13; ++c) pre.insert(Drawn::at(1, c));
        pre.insert_all(k.extra_skeleton);
        CellSet water;
        for (int r = 0; r < 3; ++r)
            for (int c : {4, 5, 9}) water.insert(Drawn::at(r, c));
        CellSet expect = water;
        for (int c : {4, 5, 9}) expect.erase(Drawn::at(1, c));
        EXPECT_EQ(drawn(_reconnect_skeleton(*d, pre, water, {})), drawn(expect)) << k.what;
    }
}

TEST(Reconnection, AfterAPieceWithoutAPathTheWalksGoOnFromEveryCellJoined) {
    // Pieces on row 0: A (columns 0-4, skeleton), C (7-8, a bridge: no skeleton cell to walk
    // through) and D (11, skeleton), with sea skeleton between them; B (row 3) has no way to
    // the others. Joined by size: B first, which no walk reaches; then C over (0, 5)-(0, 6);
    // then D, which only a walk from C's cells reaches.
    Drawn d(four_zones({}), std::vector<std::string>(5, std::string(12, '1')));
    d.centre(1, 2, 6);
    const CellSet pre = at({{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 9}, {0, 10}, {0, 11},
                            {3, 0}, {3, 1}, {3, 2}});
    const CellSet bridges = at({{0, 7}, {0, 8}});
    CellSet water;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 12; ++c) water.insert(Drawn::at(r, c));
    for (const CellSet* dry : {&bridges, &pre})
        for (const Cell& c : *dry) water.erase(c);
    for (const Cell& c : at({{0, 5}, {0, 6}, {0, 9}, {0, 10}})) water.insert(c);
    CellSet expect = water;
    for (const Cell& c : at({{0, 5}, {0, 6}, {0, 9}, {0, 10}})) expect.erase(c);
    EXPECT_EQ(drawn(_reconnect_skeleton(*d, pre, water, bridges)), drawn(expect));
}

TEST(Reconnection, DiagonalStepsDrainAShoulderAndPiecesWithoutAPathStayApart) {
    const std::vector<std::string> rows = {"1111111",
                                           "1111111",
                                           "1111111"};
    Drawn d(four_zones({}), rows);
    d.centre(1, 1, 1);
    // Skeleton: (0, 0) and (0, 1), then a diagonal through water (1, 2) to (2, 3); (2, 6) has
    // no skeleton path at all.
    const CellSet pre = at({{0, 0}, {0, 1}, {1, 2}, {2, 3}, {2, 6}});
    const CellSet water = at({{1, 1}, {1, 2}, {0, 2}, {2, 2}, {1, 3}, {0, 3}, {2, 5}, {1, 6}, {1, 5}});
    const CellSet after = _reconnect_skeleton(*d, pre, water, {});
    // The path (2, 3), (1, 2), (0, 1) drains (1, 2); both its steps are diagonal with water on
    // both shoulders, so the first shoulder of each drains: (2, 2), then (1, 1).
    CellSet expect = water;
    for (const Cell& c : {Cell{1, 2}, Cell{1, 1}, Cell{2, 2}}) expect.erase(Drawn::at(c.r, c.c));
    EXPECT_EQ(drawn(after), drawn(expect));
}

TEST(Reconnection, PiecesTouchingAtASeaCornerAreJoinedOverADrainedShoulder) {
    // The dry skeleton (0, 0)-(0, 1) and (1, 2)-(1, 3) meet only at the corner (0, 1)/(1, 2),
    // whose shoulders (0, 2) and (1, 1) are sea: the walker cannot step there, so the pieces
    // are two, and joining them drains the first shoulder.
    Drawn d(four_zones({}), {"1111", "1111"});
    d.centre(1, 0, 0);
    const CellSet pre = at({{0, 0}, {0, 1}, {1, 2}, {1, 3}});
    const CellSet water = at({{0, 2}, {0, 3}, {1, 0}, {1, 1}});
    const CellSet after = _reconnect_skeleton(*d, pre, water, {});
    CellSet expect = water;
    expect.erase(Drawn::at(1, 1));
    EXPECT_EQ(drawn(after), drawn(expect));
}

TEST(Reconnection, ACornerBetweenTwoBarrierShouldersIsCrossedOnlyPastAKeptSkeletonCell) {
    // The skeleton piece on row 0 meets the strip (1, 3) only at the corner (0, 2)/(1, 3),
    // whose shoulders (0, 3) and (1, 2) are barrier sea. Barrier ground is walled later unless
    // the skeleton keeps it, so a drain of zone ground is no help there: the join must drain
    // a shoulder that is a skeleton cell, or not be made at all.
    const std::vector<std::string> rows = {"111##",
                                           "###1#",
                                           "11111"};
    Drawn d(four_zones({}), rows);
    d.centre(1, 2, 2);
    const CellSet water = at({{0, 3}, {0, 4}, {1, 0}, {1, 1}, {1, 2}, {1, 4}});
    const CellSet land = at({{0, 0}, {0, 1}, {0, 2}, {1, 3}, {2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}});
    struct Case {
        const char* what;
        CellSet extra_skeleton;
        CellSet drained;
    };
    const std::vector<Case> cases = {
        {"the barrier shoulder (1, 2) is skeleton: it drains", at({{1, 2}}), at({{1, 2}})},
        {"no shoulder can be kept open: the pieces stay apart", {}, {}},
    };
    for (const Case& k : cases) {
        CellSet pre = land;
        pre.insert_all(k.extra_skeleton);
        CellSet expect = water;
        for (const Cell& c : k.drained) expect.erase(c);
        EXPECT_EQ(drawn(_reconnect_skeleton(*d, pre, water, {})), drawn(expect)) << k.what;
    }
}

// ----------------------------------------------------- depth, basins and shore tests

TEST(SeaDepth, ElevenStepsFromTheShoreIsDeepAndASeaWithoutLandIsDeepThroughout) {
    // A strip of sea with land at its left end only.
    Drawn d(four_zones({}), {std::string(16, '1')});
    CellSet water;
    for (int c = 1; c < 16; ++c) water.insert(Drawn::at(0, c));
    d.draw({"1"});
    // Only (0, 0) is land on the region map; the strip's other neighbours are off it.
    const CellSet deep = _depth_deep(*d, water);
    CellSet expect;
    for (int c = 12; c < 16; ++c) expect.insert(Drawn::at(0, c));  // (0, 1) is step 0
    EXPECT_EQ(drawn(deep), drawn(expect));
    d->region().clear();
    EXPECT_EQ(_depth_deep(*d, water), water);
}

TEST(SeaBasins, CutoffPinchAndTheCacheOfTheFirstCall) {
    struct Case {
        int big;
        int small;
        bool kept;
    };
    for (const Case& k : std::vector<Case>{{103, 21, true}, {103, 20, false}, {100, 20, true}}) {
        Drawn d(four_zones({}), {});
        CellSet water;
        for (int i = 0; i < k.big; ++i) water.insert(Drawn::at(i / 20, i % 20));
        for (int i = 0; i < k.small; ++i) water.insert(Drawn::at(10 + i / 10, i % 10));
        d->water_cells() = water;
        const auto& basins = _sea_basins(*d);
        ASSERT_EQ(basins.size(), k.kept ? 2u : 1u) << k.big << " " << k.small;
        EXPECT_EQ(basins[0].size(), static_cast<std::size_t>(k.big));
        EXPECT_EQ(_main_sea(*d).size(), static_cast<std::size_t>(k.big + (k.kept ? k.small : 0)));
        d->water_cells() = {};
        EXPECT_EQ(&_sea_basins(*d), &basins);
        EXPECT_FALSE(_main_sea(*d).empty());
    }
    // Two seas meeting at a corner are two basins, unless a cell beside the corner is sea.
    Drawn d(four_zones({}), {});
    d->water_cells() = at({{0, 0}, {1, 1}});
    EXPECT_EQ(_sea_basins(*d).size(), 2u);
    Drawn e(four_zones({}), {});
    e->water_cells() = at({{0, 0}, {1, 1}, {0, 1}});
    EXPECT_EQ(_sea_basins(*e).size(), 1u);
}

TEST(ShoreTests, InteriorLooksAtTheDiamondOnly) {
    Drawn d(four_zones({}), {});
    const auto& geo = d->geo();
    EXPECT_TRUE(_interior(*d, 38, 38));
    int edge_row = 38, edge_col = 1;
    while (!geo.in_diamond(edge_row, edge_col)) ++edge_col;
    EXPECT_FALSE(_interior(*d, edge_row, edge_col));
    EXPECT_FALSE(_interior(*d, edge_row, edge_col - 5));
}

TEST(ShoreTests, ZoneConnectorsFollowRoadGatesOfTheZone) {
    std::vector<std::string> rows(10, std::string(20, '1'));
    Drawn d(four_zones({}), rows);
    const Cell town = Drawn::at(5, 5);
    const auto gate = [&](ZoneId near, ZoneId far, Cell cell, bool road) {
        generator::GateRecord g;
        g.near = std::move(near);
        g.far = far;
        g.cell = cell;
        g.conn.road = road;
        d->gate_list.push_back(g);
    };
    EXPECT_TRUE(_zone_connectors(*d, ZoneId(1), town).empty());
    gate(1, 2, Drawn::at(0, 15), true);
    gate(3, 1, Drawn::at(9, 0), true);
    gate(1, 2, Drawn::at(9, 19), false);
    gate(2, 3, Drawn::at(0, 0), true);
    CellSet expect = _line_band(*d, Drawn::at(0, 15), town, 2);
    expect.insert_all(_line_band(*d, Drawn::at(9, 0), town, 2));
    EXPECT_EQ(_zone_connectors(*d, ZoneId(1), town), expect);
}

struct ShoreOk : placement::testing::World {
    ShoreOk()
        : World({{"yard", "", "", core::Json{{"kind", "visitable"},
                                             {"footprint_offsets", placement::testing::offsets({{1, 1}})},
                                             {"visit_offset", {2, 1}},
                                             {"guard_offsets", placement::testing::offsets({{1, 2}})}},
                  "shipyard"},
                 {"bare", "", "", core::Json{{"kind", "visitable"}}, "shipyard"}}) {}
};

TEST(ShoreTests, ShoreNeedsDryFreeGuardAndVisitCells) {
    ShoreOk w;
    auto& ctx = *w.ctx;
    const data::catalog::CatalogObject yard(w.entry("yard")->json());
    const Cell spot{30, 30};  // visit (31, 30), guard (30, 31)
    EXPECT_TRUE(_shore_ok(ctx, spot, yard));
    ctx.water_cells().insert({31, 30});
    EXPECT_FALSE(_shore_ok(ctx, spot, yard));
    ctx.water_cells().clear();
    ctx.occupy_body({30, 31});
    EXPECT_FALSE(_shore_ok(ctx, spot, yard));
    EXPECT_FALSE(_shore_ok(ctx, {2, 2}, yard));  // off the diamond
    EXPECT_FALSE(_shore_ok(ctx, spot, data::catalog::CatalogObject(w.entry("bare")->json())));
}

// ------------------------------------------------------------------ the adoption stage

using testing::Sea;

TEST(SeaAdoption, WithoutWaterNothingChangesAndNothingIsDrawn) {
    Sea s(false, "water", 3);
    EXPECT_TRUE(s.water().empty());
    EXPECT_TRUE(s.ctx->water_deep.empty());
    EXPECT_EQ(s.ctx->free_paths()._as_set(), s.skeleton);
    EXPECT_TRUE(placement::testing::same_state(s.rng_before, s.rng_after));
}

TEST(SeaAdoption, BothModesOnTwoSeeds) {
    for (const char* mode : {"water", "islands"}) {
        for (const std::int64_t seed : {4, 11}) {
            const std::string what = std::string(mode) + " seed " + std::to_string(seed);
            Sea s(true, mode, seed);
            const MapState& ctx = *s.ctx;
            // Determinism, and the draws: 15 per zone and 12 per noise field.
            Sea again(true, mode, seed);
            EXPECT_EQ(again.water(), s.water()) << what;
            EXPECT_EQ(again.ctx->water_deep, ctx.water_deep) << what;
            core::Random replay = s.rng_before;
            for (std::size_t z = 0; z < ctx.zc.size(); ++z)
                for (int h = 0; h < 5; ++h) replay.randint(1, 6), replay.random(), replay.random();
            for (int i = 0; i < 24; ++i) replay.random();
            EXPECT_TRUE(placement::testing::same_state(replay, s.rng_after)) << what;

            ASSERT_FALSE(s.water().empty()) << what;
            for (const CellSet& body : _dry_components(s.water()))
                EXPECT_GE(body.size(), static_cast<std::size_t>(_MIN_SEA)) << what;
            // Every barrier cell off the bridges and the drained corridors is sea.
            const CellSet skel = ctx.free_paths()._as_set();
            for (const auto& [cell, reg] : ctx.region())
                if (reg.is_barrier() && !skel.contains(cell)) EXPECT_TRUE(s.water().contains(cell)) << what << " (" << cell.r << ", " << cell.c << ")";
            // The bridges (none on islands) are dry skeleton.
            for (const ZoneId& z : ctx.template_.outer_zones()) {
                const CellSet bridge = _bridge_cells(ctx, z, 2);
                for (const Cell& c : bridge) {
                    if (std::string(mode) == "islands") break;
                    EXPECT_FALSE(s.water().contains(c)) << what;
                    EXPECT_TRUE(skel.contains(c)) << what;
                }
            }
            // The new skeleton is the dry old one plus bridges, and one 8-connected piece.
            for (const Cell& c : s.skeleton)
                EXPECT_EQ(skel.contains(c), !s.water().contains(c)) << what;
            EXPECT_EQ(_dry_components(skel).size(), 1u) << what;
            // Deep: no land within 11 steps; shallow: land within 11 steps.
            const auto land_within = [&](Cell c, int k) {
                for (int dr = -k; dr <= k; ++dr)
                    for (int dc = -k; dc <= k; ++dc) {
                        const Cell n{c.r + dr, c.c + dc};
                        if (ctx.region().contains(n) && !s.water().contains(n)) return true;
                    }
                return false;
            };
            std::size_t deep = 0;
            for (const Cell& c : s.water()) {
                const bool is_deep = ctx.water_deep.contains(c);
                deep += is_deep;
                EXPECT_EQ(land_within(c, 11), !is_deep) << what << " " << c.r << "," << c.c;
            }
            EXPECT_EQ(deep, ctx.water_deep.size()) << what;
        }
    }
}

// Random sets over a band of the square that crosses word boundaries and reaches its
// first and last rows and columns.
TEST(WordSets, BesideAndSideWalkAnswerAsCellByCellTests) {
    namespace flat = placement::reachability::flat;
    std::mt19937 gen(5);
    const std::vector<std::pair<int, int>> bands = {{0, 0}, {120, 60}, {grid::cell_set::DOMAIN_ROWS - 20, grid::cell_set::DOMAIN_COLS - 80}};
    for (const auto& [r0, c0] : bands) {
        for (const double density : {0.1, 0.5, 0.65}) {
            SCOPED_TRACE(::testing::Message() << "band " << r0 << "," << c0 << " density " << density);
            std::bernoulli_distribution on(density);
            CellSet cells;
            for (int r = r0; r < r0 + 20; ++r)
                for (int c = c0; c < c0 + 80; ++c)
                    if (on(gen)) cells.insert({r, c});
            const detail::Words beside = detail::beside_words(flat::words_of(cells));
            for (int r = r0 - 1; r <= r0 + 20; ++r)
                for (int c = c0 - 1; c <= c0 + 80; ++c) {
                    const Cell x{r, c};
                    if (!grid::cell_set::in_domain(x)) continue;
                    bool want = false;
                    for (const Cell& d : _8NB) want = want || cells.contains(x + d);
                    const std::size_t i = CellSet::square_index(x);
                    ASSERT_EQ(((beside[i >> 6] >> (i & 63)) & 1u) != 0, want) << r << "," << c;
                }
            const std::vector<Cell> starts{*cells.begin(), {r0 + 10, c0 + 40}, {r0 + 19, c0 + 79}};
            const CellSet walked = detail::side_walk(flat::words_of(cells), starts);
            const CellSet want = grid::map_geometry::MapGeometry::flood(starts, [&](Cell c) { return cells.contains(c); });
            EXPECT_EQ(std::vector<Cell>(walked.begin(), walked.end()), std::vector<Cell>(want.begin(), want.end()));
        }
    }
}

}  // namespace
}  // namespace brimsolt::stages::water
