/*
 * Checks how zones get their centres on the diamond map, from links between zone sides to final
 * cells. One route walks the sided links into grid points, written (row, column), and fits them to
 * the diamond. The other spreads zones by forces in a unit square, starting on a jittered circle
 * or from given seed points. arrangement_place chooses a route by its variant, and relax_centers
 * moves given centres to the mean of the cells they win. The number of random draws is part of the
 * tested behaviour, measured against a generator copy taken before the call.
 */
#include "layout/zone_placer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "core/random.hpp"
#include "domain/connection.hpp"
#include "grid/map_geometry.hpp"
#include "layout/geometry_regions.hpp"

using brimsolt::core::Cell;
using brimsolt::core::Random;
using brimsolt::domain::ZoneId;
using brimsolt::domain::connection::Connection;
using brimsolt::layout::geometry_regions::pair_key;
using brimsolt::grid::map_geometry::MapGeometry;
namespace zp = brimsolt::layout::zone_placer;

namespace {

// A null side leaves that end of the link unsided, which is how the tests below build half-sided
// and unsided links. An absent position stays nullopt, which is not the same as rank 0.
Connection link(ZoneId a, const char* side_a, ZoneId b, const char* side_b,
                std::optional<double> pos_a = std::nullopt,
                std::optional<double> pos_b = std::nullopt) {
    Connection c;
    c.zone_a = std::move(a);
    c.zone_b = std::move(b);
    if (side_a) c.side_a = side_a;
    if (side_b) c.side_b = side_b;
    c.pos_a = pos_a;
    c.pos_b = pos_b;
    return c;
}

// A zone listed twice keeps its last size. Callers hold the result in a named variable when an
// options struct stores its address, since the struct keeps only the pointer.
zp::Sizes sizes_of(std::initializer_list<std::pair<ZoneId, double>> entries) {
    zp::Sizes out;
    for (const auto& [zone, size] : entries) out.insert_or_assign(zone, size);
    return out;
}

// True when `rng` now stands where a copy of `start` stands after `draws` plain draws.
bool advanced_by(const Random& start, Random rng, int draws) {
    // rng is a copy as well, so the caller's generator does not move and can be tested again. A
    // uniform() draw counts as one plain draw, which the force layout tests rely on.
    Random expect = start;
    for (int i = 0; i < draws; ++i) expect.random();
    return expect.random() == rng.random();
}

}  // namespace

// As text "10" comes before "9", because '1' is less than '9', so both argument orders give (10,
// 9).
TEST(PairKey, OrdersIdsByTheirText) {
    EXPECT_EQ(pair_key(9, 10), (std::pair<ZoneId, ZoneId>{10, 9}));
    EXPECT_EQ(pair_key(10, 9), (std::pair<ZoneId, ZoneId>{10, 9}));
    EXPECT_EQ(pair_key(3, 3), (std::pair<ZoneId, ZoneId>{3, 3}));
    EXPECT_EQ(pair_key("north", "center"), (std::pair<ZoneId, ZoneId>{"center", "north"}));
}

// The walked and relaxed layouts of small link sets, with their residuals.
TEST(GridWalk, PositionsAndResiduals) {
    struct Case {
        std::string name;
        std::vector<Connection> links;
        std::vector<std::pair<ZoneId, zp::Point>> pos;
        std::vector<std::pair<std::pair<ZoneId, ZoneId>, double>> residuals;
    };
    const double third = 1.0 / 3.0;
    std::vector<Case> cases = {
        {"east to west", {link("A", "east", "B", "west")},
         {{"A", {0.0, 0.0}}, {"B", {0.0, 1.0}}},
         {{{"A", "B"}, 0.0}}},
        // Both ends ask for the other on their east: the pair swaps on every pass.
        {"east to east", {link("A", "east", "B", "east")},
         {{"A", {0.0, 0.0}}, {"B", {0.0, 1.0}}},
         {{{"A", "B"}, 2.0}}},
        {"fan of two on one side",
         {link("A", "east", "B", "west", 1, 1), link("A", "east", "C", "west", 2, 1)},
         {{"A", {0.0, 0.0}}, {"B", {-0.25, 1.0}}, {"C", {0.25, 1.0}}},
         {{{"A", "B"}, 0.25}, {{"A", "C"}, 0.25}}},
        {"triangle",
         {link("A", "east", "B", "west"), link("B", "south", "C", "north"),
          link("A", "south", "C", "north")},
         {{"A", {0.0, -1.0 / 12}}, {"B", {0.0, 0.75}}, {"C", {1.0, third}}},
         {{{"A", "B"}, 1.0 / 6}, {{"B", "C"}, 5.0 / 12}, {{"A", "C"}, 5.0 / 12}}},
        {"two links between one pair",
         {link("A", "east", "B", "west", 2, 1), link("A", "east", "B", "west", 1, 2)},
         {{"A", {0.0, 0.0}}, {"B", {0.5, 1.0}}},
         {{{"A", "B"}, 1.0}}},
        {"a link sided at one end only adds nothing",
         {link("A", "east", "B", "west"), link("A", "north", "C", nullptr)},
         {{"A", {0.0, 0.0}}, {"B", {0.0, 1.0}}},
         {{{"A", "B"}, 0.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zp::Positions pos = zp::_walk_grid(c.links);
        // The size check catches a zone that should not have been placed, such as C in the last
        // case, whose only link has no side at C's end.
        ASSERT_EQ(pos.size(), c.pos.size());
        double strain = 0;
        for (const auto& [zone, p] : c.pos) {
            ASSERT_TRUE(pos.contains(zone)) << zone.str();
            EXPECT_NEAR(pos.at(zone).first, p.first, 1e-12) << zone.str();
            EXPECT_NEAR(pos.at(zone).second, p.second, 1e-12) << zone.str();
        }
        // In the fan, A's two east slots want B at row -0.5 and C at 0.5, while the single west
        // links of B and C want them level with A. They settle half way, at -0.25 and 0.25, so
        // either pair is 0.25 off. In the east to east case B stands at (0, 1) and wants A at (0,
        // 2), which is 2 away from A's place.
        zp::Residuals res = zp::link_residuals(c.links);
        ASSERT_EQ(res.size(), c.residuals.size());
        for (const auto& [key, value] : c.residuals) {
            ASSERT_TRUE(res.contains(key)) << key.first.str() << key.second.str();
            EXPECT_NEAR(res.at(key), value, 1e-12);
            strain += value;
        }
        // The strain is the sum of the residuals; for the triangle that is 1/6 + 5/12 + 5/12 = 1.
        EXPECT_NEAR(zp::layout_strain(c.links), strain, 1e-12);
    }
}

TEST(GridWalk, UnreachedComponentsStartOnACircle) {
    std::vector<Connection> links = {link("A", "east", "B", "west"),
                                     link("C", "south", "D", "north")};
    zp::Positions pos = zp::_walk_grid(links);
    // Four zones stand a quarter turn apart on the circle, so C and D, the third and fourth, start
    // at pi and 1.5 pi with a radius of 3.
    const double pi = std::numbers::pi;
    // Each pass swaps C and D through each other's old place; 200 passes bring them back.
    EXPECT_NEAR(pos.at("C").first, 3.0 * std::cos(pi), 1e-9);
    EXPECT_NEAR(pos.at("C").second, 3.0 * std::sin(pi), 1e-9);
    EXPECT_NEAR(pos.at("D").first, 3.0 * std::cos(1.5 * pi), 1e-9);
    EXPECT_NEAR(pos.at("D").second, 3.0 * std::sin(1.5 * pi), 1e-9);
    // C is at (-3, 0) and D at (0, -3), so D lies (3, -3) from C where the link wants (1, 0). The
    // miss is (2, -3), whose length is sqrt(4 + 9).
    EXPECT_NEAR(zp::link_residuals(links).at({"C", "D"}), std::sqrt(13.0), 1e-9);
    std::vector<ZoneId> order;
    for (const auto& [zone, p] : pos) order.push_back(zone);
    EXPECT_EQ(order, (std::vector<ZoneId>{"A", "B", "C", "D"}));
}

TEST(GridWalk, RootIsTheBusiestZoneFirstByText) {
    // Equal numbers of link ends: B10 sorts before B2 as text, so it is the root at (0, 0).
    zp::Positions pos = zp::_walk_grid({link("B2", "east", "B10", "west")});
    EXPECT_EQ(pos.begin()->first, ZoneId("B10"));
    EXPECT_EQ(pos.at("B10"), (zp::Point{0.0, 0.0}));
    // B10 is joined on its west side, so B2 lands one column before it.
    EXPECT_EQ(pos.at("B2"), (zp::Point{0.0, -1.0}));
}

TEST(GridWalk, RanksAbsentSortAsOneAndZeroBeforeIt) {
    // B is listed first but has no rank, which counts as 1, so C with rank 0 takes the first slot.
    // Two links on one side are spread to -0.5 and 0.5 along it, and north is row -1, which gives
    // C (-1, -0.5).
    zp::Offsets off = zp::_side_offsets(zp::_sided_links(
        {link("A", "north", "B", "south", std::nullopt, 1), link("A", "north", "C", "south", 0, 1)}));
    EXPECT_EQ(off.at({"A", "C"}), (zp::Point{-1.0, -0.5}));
    EXPECT_EQ(off.at({"A", "B"}), (zp::Point{-1.0, 0.5}));
}

TEST(GridWalk, UnknownSideIsALookupErrorNamingIt) {
    // FAIL covers a walk that accepts the side without an error. An exception of another type is
    // not caught here and fails the test too.
    try {
        zp::_walk_grid({link("A", "up", "B", "west")});
        FAIL() << "no error";
    } catch (const brimsolt::core::LookupError& e) {
        EXPECT_NE(std::string(e.what()).find("up"), std::string::npos);
    }
}

TEST(PlaceToDiamond, FitsTurnsAndScales) {
    zp::Positions one;
    // A lone zone has no extent to scale by, so neither its own coordinates nor the angle matter:
    // it lands in the middle, at size / 2.
    one.insert_or_assign(1, {5.0, -3.0});
    for (double angle : {0.0, 33.0, -400.0}) {
        EXPECT_EQ(zp::_place_to_diamond(one, 76, angle).at(1), (Cell{38, 38}));
        EXPECT_EQ(zp::_place_to_diamond(one, 304, angle).at(1), (Cell{152, 152}));
    }
    zp::Positions two;
    two.insert_or_assign(1, {0.0, 0.0});
    two.insert_or_assign(2, {2.0, 0.0});
    // The two rows of extent are stretched to 14 and 62, which is 24 to either side of the middle,
    // 38. A turn by 90 degrees moves the same spread from rows to columns.
    zp::Centres flat = zp::_place_to_diamond(two, 76, 0.0);
    EXPECT_EQ(flat.at(1), (Cell{14, 38}));
    EXPECT_EQ(flat.at(2), (Cell{62, 38}));
    zp::Centres turned = zp::_place_to_diamond(two, 76, 90.0);
    EXPECT_EQ(turned.at(1), (Cell{38, 14}));
    EXPECT_EQ(turned.at(2), (Cell{38, 62}));
    // A margin this large caps the inset at 0.4 * mid: 38 +- (38 - 15.2).
    zp::Centres capped = zp::_place_to_diamond(two, 76, 0.0, 20);
    // 38 - 22.8 = 15.2 rounds to 15, and 38 + 22.8 = 60.8 rounds to 61.
    EXPECT_EQ(capped.at(1), (Cell{15, 38}));
    EXPECT_EQ(capped.at(2), (Cell{61, 38}));
    EXPECT_THROW(zp::_place_to_diamond({}, 76, 0.0), brimsolt::core::ValueError);
}

TEST(ArrangementPlace, VariantsAndDraws) {
    std::vector<Connection> links = {link(1, "east", 2, "west"), link(2, "south", 3, "north")};
    zp::Sizes sizes = sizes_of({{1, 30}, {2, 30}, {3, 30}, {4, 30}});
    struct Case {
        std::string variant;
        std::size_t zones;
        int draws;
    };
    // Zone 4 has a size but no link, so the walk leaves it out. The seeded variant draws only for
    // that zone, an angle and a radius; the plain force variant draws both for four zones, 4 * 2 =
    // 8.
    for (const Case& c : std::vector<Case>{{"walk", 3, 0}, {"seeded_force", 4, 2}, {"force", 4, 8}}) {
        SCOPED_TRACE(c.variant);
        Random rng(5);
        const Random start = rng;
        zp::ArrangementOptions opt;
        opt.variant = c.variant;
        opt.sizes = &sizes;
        opt.rotation_deg = 30.0;
        zp::Centres out = zp::arrangement_place(links, 152, rng, opt);
        EXPECT_EQ(out.size(), c.zones);
        EXPECT_TRUE(advanced_by(start, rng, c.draws));
        opt.iterations = 999;  // accepted, not used
        // Starting again from the saved state leaves iterations as the only difference between the
        // two calls, so equal centres show that it has no effect.
        Random again = start;
        EXPECT_EQ(zp::arrangement_place(links, 152, again, opt), out);
    }
}

TEST(ArrangementPlace, UnsidedLinks) {
    zp::Sizes sizes = sizes_of({{2, 30}, {5, 30}, {"a", 30}, {"b", 30}});
    zp::ArrangementOptions force;
    force.variant = "seeded_force";
    force.sizes = &sizes;
    Random rng(1);
    // No sided link at all: nothing placed, nothing drawn, in every variant.
    EXPECT_TRUE(zp::arrangement_place({link(2, nullptr, 5, nullptr)}, 76, rng, force).empty());
    EXPECT_TRUE(advanced_by(Random(1), rng, 0));

    // Only the first link has a side at both ends. The second lacks the side of 5 and the third
    // that of "a", so the force variant must name these two, in link order, with text ids quoted
    // and numbers bare.
    std::vector<Connection> links = {link("a", "east", "b", "west"), link(2, "east", 5, nullptr),
                                     link("a", nullptr, "b", "north")};
    try {
        zp::arrangement_place(links, 76, rng, force);
        FAIL() << "no error";
    } catch (const brimsolt::core::ValueError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "arrangement: connection(s) missing position (side/pos): [(2, 5), ('a', 'b')] "
                  "\u2014 every link must author both ends");
    }
    // The same links are accepted by the walk, which places "a" and "b" from the first link and
    // leaves out 2 and 5.
    zp::ArrangementOptions walk = force;
    walk.variant = "walk";
    EXPECT_EQ(zp::arrangement_place(links, 76, rng, walk).size(), 2u);
}

TEST(ForceLayout, StartsAnchorsAndBounds) {
    zp::Sizes sizes = sizes_of({{1, 30}, {2, 60}, {3, 30}});
    std::vector<zp::ZonePair> conns = {{1, 2}, {2, 3}, {3, 2}};
    zp::ForceLayoutOptions zero;
    // With no iterations the layout returns its start positions, so they can be compared before
    // any force has moved them.
    zero.iterations = 0;
    Random rng(9);
    const Random start = rng;
    zp::Positions at_start = zp::_force_layout(sizes, conns, rng, zero);
    EXPECT_TRUE(advanced_by(start, rng, 6));
    Random replay = start;
    for (std::size_t i = 0; i < 3; ++i) {
        // Zone i + 1 starts i thirds of a turn round the circle, shifted by up to 0.3 radians, at
        // a radius of 0.3 give or take 0.04. The comparison is exact, so the angle has to be drawn
        // before the radius, as the layout does.
        double a = 2 * std::numbers::pi * i / 3 + replay.uniform(-0.3, 0.3);
        double r = 0.3 + replay.uniform(-0.04, 0.04);
        EXPECT_EQ(at_start.at(static_cast<int>(i + 1)),
                  (zp::Point{0.5 + r * std::cos(a), 0.5 + r * std::sin(a)}));
    }

    // A seed holding one zone, and all its values equal: every anchor is (0.05, 0.05).
    zp::Positions seed;
    seed.insert_or_assign(2, {4.0, 4.0});
    seed.insert_or_assign(99, {4.0, 4.0});
    zp::ForceLayoutOptions seeded = zero;
    seeded.seed = &seed;
    Random rng2(9);
    zp::Positions anchored = zp::_force_layout(sizes, conns, rng2, seeded);
    EXPECT_DOUBLE_EQ(anchored.at(2).first, 0.05);
    EXPECT_DOUBLE_EQ(anchored.at(2).second, 0.05);
    // Only zone 2 has both a size and a seed value, so zones 1 and 3 still draw an angle and a
    // radius each. Comparing with start works because rng2 has the same seed as rng.
    EXPECT_TRUE(advanced_by(start, rng2, 4));

    Random rng3(9);
    // The default number of passes runs here, with two zones marked as players, so the bounds are
    // tested on points that the forces have moved.
    zp::ForceLayoutOptions run;
    run.players = {1, 3};
    for (const auto& [zone, p] : zp::_force_layout(sizes, conns, rng3, run)) {
        EXPECT_GE(p.first, 0.01);
        EXPECT_LE(p.first, 0.99);
        EXPECT_GE(p.second, 0.01);
        EXPECT_LE(p.second, 0.99);
    }
    Random rng4(9);
    // Zone 7 has no size, so the link points to a zone the layout cannot look up.
    EXPECT_THROW(zp::_force_layout(sizes, {{1, 7}}, rng4), brimsolt::core::LookupError);
}

TEST(ForceLayout, GraphDistancesWalkThroughZonesOutsideTheIds) {
    // Zones 2 and 3 are not among the ids but still carry the path 1-2-3, so 3 is two steps from
    // 1. The link from 1 to itself must leave its distance at 0. An unreachable zone has no entry
    // at all, so a reader must test contains before calling at.
    auto d = zp::_graph_distances({1, 4}, {{1, 2}, {2, 3}, {1, 1}});
    EXPECT_EQ(d.at(1).at(1), 0);
    EXPECT_EQ(d.at(1).at(3), 2);
    EXPECT_FALSE(d.at(1).contains(4));
    EXPECT_EQ(d.at(4).size(), 1u);
}

TEST(ForcePlace, CentresStayInTheDiamondAndDrawTwicePerZone) {
    zp::Sizes sizes = sizes_of({{1, 30}, {2, 30}, {3, 45}, {4, 20}, {5, 30}});
    std::vector<zp::ZonePair> conns = {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 1}, {2, 1}};
    zp::ForcePlaceOptions opt;
    opt.player_zones = {1, 4};
    Random rng(77);
    const Random start = rng;
    zp::Centres out = zp::force_place(sizes, conns, 228, rng, opt);
    EXPECT_TRUE(advanced_by(start, rng, 10));
    ASSERT_EQ(out.size(), 5u);
    const double mid = 114.0;
    for (const auto& [zone, cell] : out) {
        // The sum of row and column distance is what bounds a diamond. Rounding moves either
        // coordinate by up to half a cell, hence the extra 1.0; the limit here is 0.752 * 114 + 1,
        // about 86.7.
        EXPECT_LE(std::fabs(cell.r - mid) + std::fabs(cell.c - mid), 0.752 * mid + 1.0);
    }
    // The two player zones are pushed far apart.
    EXPECT_GT(std::hypot(out.at(1).r - out.at(4).r, out.at(1).c - out.at(4).c), 60.0);
    // A link to a zone without a size fails once the layout runs, after the start draws; with
    // no pass to run it is never read.
    Random bad(5);
    const Random bad_start = bad;
    EXPECT_THROW(zp::force_place(sizes_of({{1, 30}, {2, 30}}), {{1, 2}, {9, 1}}, 76, bad), brimsolt::core::LookupError);
    EXPECT_TRUE(advanced_by(bad_start, bad, 4));

    zp::ForcePlaceOptions still;
    still.iterations = 0;
    Random one_rng(3);
    Random replay = one_rng;
    zp::Centres one = zp::force_place(sizes_of({{7, 30}}), {}, 76, one_rng, still);
    Random unread(5);
    EXPECT_EQ(zp::force_place(sizes_of({{1, 30}, {2, 30}}), {{9, 1}}, 76, unread, still).size(), 2u);
    double a = replay.uniform(-0.3, 0.3);
    double r = 0.3 + replay.uniform(-0.04, 0.04);
    // The 0.5 is added and taken off again to repeat the steps of the layout in doubles;
    // cancelling it by hand could change the last bits.
    double u = 0.5 + r * std::cos(a) - 0.5, v = 0.5 + r * std::sin(a) - 0.5;
    // The unit square is turned by 45 degrees onto the diamond: the row takes u + v, the column u
    // - v, and the scale is 30.4 = 0.4 * 76. A corner such as u = v = 0.5 thus lands on the middle
    // column.
    EXPECT_EQ(one.at(7), (Cell{static_cast<int>(std::nearbyint(38 + 30.4 * (u + v))),
                               static_cast<int>(std::nearbyint(38 + 30.4 * (u - v)))}));
}

TEST(RelaxCenters, WeightedCentroids) {
    MapGeometry geo(76);
    zp::Centres start;
    start.insert_or_assign(1, Cell{20, 38});
    start.insert_or_assign(2, Cell{56, 38});
    start.insert_or_assign(3, Cell{56, 38});  // same place as 2: wins nothing
    zp::Sizes sizes = sizes_of({{1, 30}, {2, 30}, {3, 30}});
    EXPECT_EQ(zp::relax_centers(start, sizes, geo, 0), start);
    zp::Centres out = zp::relax_centers(start, sizes, geo, 1);
    // Zone 3 gets no cell and keeps its old centre, since a mean over no cells does not exist.
    EXPECT_EQ(out.at(3), (Cell{56, 38}));
    // The halves of the diamond split by symmetry; each centre moves to its half's mean.
    EXPECT_EQ(out.at(1).c, 38);
    EXPECT_EQ(out.at(2).c, 38);
    // Equal sizes weigh the same, so the border runs along row 38, half way between 20 and 56.
    EXPECT_LT(out.at(1).r, 38);
    EXPECT_GT(out.at(2).r, 38);
    EXPECT_THROW(zp::relax_centers(zp::Centres{}, sizes, geo, 1), brimsolt::core::ValueError);
}

// The relaxation against a plain one that scores every zone at every cell: random centres
// (fractional, crowded in a corner, or two on one spot), sizes far apart, several passes.
TEST(RelaxCenters, MatchesFullScanOfEveryZone) {
    const auto reference = [](const zp::Positions& start, const zp::Sizes& sizes, const MapGeometry& geo,
                              int iterations) {
        double total = 0;
        for (const auto& [zone, size] : sizes) total += size;
        const double mean = total / static_cast<double>(start.size());
        std::vector<ZoneId> zones;
        std::vector<zp::Point> centre;
        std::vector<double> weight;
        for (const auto& [zone, p] : start) {
            zones.push_back(zone);
            centre.push_back(p);
            // Dividing a distance by this weight gives larger zones a longer reach. Sizes 10 and
            // 40 have the mean 25 and weights of about 0.63 and 1.26, so the second zone reaches
            // twice as far. Sizes below 1 count as 1, which keeps the weight above zero.
            weight.push_back(std::sqrt(std::max(sizes.at(zone), 1.0) / mean));
        }
        for (int pass = 0; pass < iterations; ++pass) {
            std::vector<double> sr(zones.size()), sc(zones.size());
            std::vector<long> n(zones.size());
            for (const auto& cell : geo.iter_cells()) {
                std::size_t best = 0;
                double best_score = 1e18;
                for (std::size_t z = 0; z < zones.size(); ++z) {
                    const double s = std::hypot(cell.row - centre[z].first, cell.col - centre[z].second) / weight[z];
                    // The strict comparison leaves a tie with the zone that comes first in start.
                    // The result depends on this when two centres share one spot.
                    if (s < best_score) {
                        best_score = s;
                        best = z;
                    }
                }
                sr[best] += cell.row;
                sc[best] += cell.col;
                n[best] += 1;
            }
            // Centres move only after every cell has been given to a zone, so the order of the
            // cells does not affect who wins them. They stay fractional between passes and are
            // rounded once, at the end.
            for (std::size_t z = 0; z < zones.size(); ++z)
                if (n[z] > 0) centre[z] = {sr[z] / n[z], sc[z] / n[z]};
        }
        zp::Centres out;
        for (std::size_t z = 0; z < zones.size(); ++z)
            out.insert_or_assign(zones[z], Cell{static_cast<int>(std::nearbyint(centre[z].first)),
                                                static_cast<int>(std::nearbyint(centre[z].second))});
        return out;
    };
    // The seed is fixed, but the distribution's values may differ between standard libraries. That
    // does no harm, as both sides of the comparison get the same input.
    std::mt19937 rng(29);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 30; ++trial) {
        const int size = trial % 3 == 2 ? 152 : 76;
        const MapGeometry geo(size);
        const int zones = 2 + trial % 9;
        zp::Positions start;
        zp::Sizes sizes;
        for (int z = 1; z <= zones; ++z) {
            // A span of 10 puts the centres in rows 0 to 10 and within 5 columns of the middle,
            // crowded at the top corner of the diamond.
            const double span = trial % 3 == 1 ? 10.0 : size;
            zp::Point p{unit(rng) * span, size / 2.0 + (unit(rng) - 0.5) * span};
            // Trials 4, 9, 14 and so on put zone 2 exactly on zone 1. Zone 1 is already stored at
            // this point, because z counts up from 1.
            if (trial % 5 == 4 && z == 2) p = start.at(1);
            start.insert_or_assign(z, p);
            // One trial in four mixes sizes from 5 to 205, so weights differ strongly; the others
            // stay between 20 and 40.
            sizes.insert_or_assign(z, trial % 4 == 3 ? 5.0 + 200.0 * unit(rng) : 20.0 + 20.0 * unit(rng));
        }
        const int iterations = 1 + trial % 4;
        // Cells are compared exactly, so a zone wrongly skipped at a few cells shows up once it
        // shifts a rounded centre.
        EXPECT_EQ(zp::relax_centers(start, sizes, geo, iterations), reference(start, sizes, geo, iterations))
            << "trial " << trial;
    }
}
