#include "placement/reachability.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/random.hpp"
#include "grid/map_geometry.hpp"
#include "placement/placement_fixture.hpp"

namespace {

using namespace brimsolt;
using namespace brimsolt::placement::reachability;
using placement::testing::make_context;
using domain::ZoneId;
using generator::MapState;
using grid::tile_map::Occ;

TEST(RepairStarts, DoorOfEachZonesFirstTownMovedToAFreeNeighbour) {
    auto ctx = make_context();
    MapState& s = *ctx;
    s.zone_order = {ZoneId(1), ZoneId(2), ZoneId(3), ZoneId(4)};
    // Zone 1: an open door. Zone 2: a blocked door whose upper neighbour blocks too. Zone 3:
    // a door walled on all four sides. Zone 4: no towns.
    s.town_pos[ZoneId(1)] = {{20, 30}, {25, 30}};
    s.anchor_visit().insert_or_assign(Cell{20, 30}, Cell{21, 30});
    s.anchor_visit().insert_or_assign(Cell{25, 30}, Cell{26, 30});
    s.town_pos[ZoneId(2)] = {{50, 30}};
    s.anchor_visit().insert_or_assign(Cell{50, 30}, Cell{51, 30});
    for (const Cell& c : std::vector<Cell>{{51, 30}, {50, 30}}) s.occ().add_flag(c, Occ::SOLID);
    s.town_pos[ZoneId(3)] = {{50, 40}};  // no recorded visit: the anchor
    for (const Cell& c : std::vector<Cell>{{50, 40}, {49, 40}, {51, 40}, {50, 39}, {50, 41}})
        s.occ().add_flag(c, Occ::OBSTACLE);
    s.town_pos[ZoneId(4)] = {};
    s._ug_portals = {{ZoneId(1), {30, 30}}};
    EXPECT_EQ(flood_starts(s), (std::vector<Cell>{{21, 30}, {52, 30}, {50, 40}}));
    // A walk-onto cell does not block.
    s.occ().add_flag(Cell{50, 40}, Occ::WALK_ONTO);
    EXPECT_EQ(_standable(s, Cell{50, 40}), (Cell{50, 40}));
    EXPECT_EQ(_standable(s, std::nullopt), std::nullopt);
}

TEST(RepairStarts, WithoutTownsTheLinkArrivalsStart) {
    auto ctx = make_context();
    MapState& s = *ctx;
    s.zone_order = {ZoneId(1), ZoneId(2)};
    EXPECT_TRUE(flood_starts(s).empty());
    s._ug_portals = {{ZoneId(1), {30, 30}}, {ZoneId(2), {50, 30}}, {ZoneId(1), {30, 30}}};
    s.anchor_visit().insert_or_assign(Cell{30, 30}, Cell{31, 30});
    EXPECT_EQ(flood_starts(s), (std::vector<Cell>{{31, 30}, {50, 30}, {31, 30}}));
}

TEST(RepairStarts, StrictFloodRefusesAClosedCorner) {
    auto ctx = make_context();
    const CellSet passable{{10, 10}, {11, 11}, {12, 12}, {12, 13}};
    EXPECT_EQ(strict_reach(*ctx, {{10, 10}}, passable), (CellSet{{10, 10}}));
    CellSet shoulder = passable;
    shoulder.insert(Cell{10, 11});
    EXPECT_EQ(strict_reach(*ctx, {{10, 10}, {40, 40}}, shoulder),
              (CellSet{{10, 10}, {10, 11}, {11, 11}}));
    EXPECT_TRUE(strict_reach(*ctx, {}, passable).empty());
    EXPECT_TRUE(strict_reach(*ctx, {{40, 40}}, passable).empty());
}

// The fast walk and the parts against the geometry's flood over eight directions under the
// pinch rule, on scattered sets dense enough to hold many parts joined only by corners; and
// on sets with cells beyond the dense square, at its edges and at the wrap of a row.
TEST(RepairStarts, StrictFloodAndPartsMatchThePinchedFlood) {
    auto ctx = make_context();
    core::Random rng(7);
    const Cell far{-3, 500};
    for (const double density : {0.45, 0.6, 0.75}) {
        CellSet cells;
        for (int r = 0; r < grid::cell_set::DOMAIN_ROWS; ++r)
            for (int c = 0; c < 40; ++c)
                if (rng.random() < density) cells.insert(Cell{r, c});
        for (int r = 0; r < 12; ++r) cells.insert(Cell{r, grid::cell_set::DOMAIN_COLS - 1});  // the row's last column
        cells.insert(far);
        cells.insert(far + Cell{0, 1});
        const auto flood = [&](const std::vector<Cell>& s) {
            return grid::map_geometry::MapGeometry::flood(s, [&](Cell c) { return cells.contains(c); });
        };
        const Parts parts(cells);
        CellSet seen;
        std::size_t total = 0;
        for (std::size_t k = 0; k < parts.size(); ++k) {
            const CellSet part = parts.cells_of(k);
            ASSERT_EQ(part.size(), parts.part_size(k));
            EXPECT_EQ(parts.least(k), part.front());
            if (k > 0) EXPECT_LT(parts.least(k - 1), parts.least(k));
            EXPECT_EQ(part, flood({parts.least(k)})) << "part " << k;
            EXPECT_TRUE(part.is_disjoint(seen));
            seen |= part;
            total += part.size();
            for (const Cell& c : part) EXPECT_EQ(parts.part_of(c), static_cast<int>(k));
        }
        EXPECT_EQ(seen, cells);
        EXPECT_EQ(total, cells.size());
        EXPECT_EQ(parts.part_of(Cell{5, 100}), -1);
        EXPECT_EQ(parts.part_of(Cell{-9, -9}), -1);
        // Several starts at once, some outside the set.
        std::vector<Cell> starts{Cell{3, 3}, Cell{150, 20}, Cell{305, 39}, Cell{0, 319}, Cell{7, 200}};
        for (const Cell& c : cells)
            if (rng.random() < 0.002) starts.push_back(c);
        EXPECT_EQ(strict_reach(*ctx, starts, cells), flood(starts));
        const CellSet far_part{far, far + Cell{0, 1}};
        EXPECT_EQ(strict_reach(*ctx, {far}, cells), far_part);
        EXPECT_EQ(strict_reach(*ctx, starts, cells - far_part), flood(starts));
    }
    EXPECT_EQ(Parts(CellSet{}).size(), 0u);
}

// A walk long enough to go on row by row (flat::fill_rows) against the geometry's flood, over
// sets that fill the whole square: scattered cells at densities around the point where one
// part takes most of the map, a winding lane that turns back at every row (up and down
// sweeps many times over, from a start at either end), and runs that cross every word
// boundary with a one-cell link between rows at those boundaries.
TEST(RepairStarts, RowByRowWalkMatchesTheFloodOverTheWholeSquare) {
    auto ctx = make_context();
    core::Random rng(11);
    const int rows = grid::cell_set::DOMAIN_ROWS;
    const int cols = grid::cell_set::DOMAIN_COLS;
    std::vector<std::pair<CellSet, std::vector<Cell>>> cases;
    for (const double density : {0.55, 0.62, 0.7}) {
        CellSet cells;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                if (rng.random() < density) cells.insert(Cell{r, c});
        std::vector<Cell> starts;
        for (const Cell& c : cells)
            if (rng.random() < 0.0005) starts.push_back(c);
        cases.emplace_back(cells, starts);
    }
    CellSet lane;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if (r % 2 == 0 || c == (r % 4 == 1 ? cols - 1 : 0)) lane.insert(Cell{r, c});
    cases.emplace_back(lane, std::vector<Cell>{{0, 0}});
    cases.emplace_back(lane, std::vector<Cell>{{rows - 2, 5}});
    CellSet boundaries;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const int k = c % 64;
            if (r % 3 == 0 ? (k > 40 || k < 20) : (k == 63 || k == 0)) boundaries.insert(Cell{r, c});
        }
    cases.emplace_back(boundaries, std::vector<Cell>{{150, 63}});
    cases.emplace_back(boundaries, std::vector<Cell>{{0, 319}, {rows - 1, 0}});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const CellSet& cells = cases[i].first;
        const std::vector<Cell>& starts = cases[i].second;
        const CellSet want = grid::map_geometry::MapGeometry::flood(starts, [&](Cell c) { return cells.contains(c); });
        ASSERT_GT(want.size(), 4096u) << "case " << i;  // long enough to go on row by row
        EXPECT_EQ(strict_reach(*ctx, starts, cells), want) << "case " << i;
        flat::Words reached = flat::words_of(CellSet(starts.begin(), starts.end()));
        flat::fill_rows(flat::words_of(cells), reached);
        EXPECT_EQ(reached, flat::words_of(want)) << "case " << i;
    }
}

// The walk that goes on from the last one against a whole walk, over rounds of ground that
// opens a few cells at a time (most rounds), loses a cell, or starts from other seeds.
TEST(RepairStarts, WalkGoingOnFromTheLastMatchesAWholeWalk) {
    auto ctx = make_context();
    core::Random rng(11);
    CellSet ground;
    for (int r = 0; r < 70; ++r)
        for (int c = 0; c < 70; ++c)
            if (rng.random() < 0.5) ground.insert(Cell{r, c});
    std::vector<Cell> seeds{Cell{35, 35}, Cell{5, 60}};
    for (const Cell& s : seeds) ground.insert(s);
    WalkSoFar so_far;
    int whole = 0;
    const auto reach = [&](const std::vector<Cell>& from, const CellSet& over) {
        if (over == ground) ++whole;
        return strict_reach(*ctx, from, over);
    };
    CellSet last;
    for (int round = 0; round < 60; ++round) {
        if (round % 15 == 7) {
            for (const Cell& c : last)  // the ground loses a reached cell
                if (std::find(seeds.begin(), seeds.end(), c) == seeds.end()) {
                    ground.erase(c);
                    break;
                }
        } else if (round % 15 == 11) {
            seeds.push_back(Cell{60, 5});
            ground.insert(seeds.back());
        } else {
            for (int k = 0; k < 40; ++k) ground.insert(Cell{static_cast<int>(rng.random() * 70),
                                                            static_cast<int>(rng.random() * 70)});
        }
        const int whole_before = whole;
        last = so_far.walk(seeds, ground, reach);
        ASSERT_EQ(last, strict_reach(*ctx, seeds, ground)) << "round " << round;
        const bool must_be_whole = round == 0 || round % 15 == 7 || round % 15 == 11;
        EXPECT_EQ(whole - whole_before, must_be_whole ? 1 : 0) << "round " << round;
    }
}

// The cells of one set beside another, read from the words of the square, against a test of
// each cell's neighbours: dense and sparse sets, cells on both sides of every word boundary
// and on the square's first and last rows and columns, side and diagonal neighbours.
TEST(RepairStarts, CellsBesideASetMatchTheirNeighbourTest) {
    core::Random rng(5);
    const Cell off_square{-2, 7};
    for (const double density : {0.02, 0.3, 0.7}) {
        CellSet from;
        CellSet to;
        for (int r = 0; r < grid::cell_set::DOMAIN_ROWS; ++r)
            for (int c = 0; c < grid::cell_set::DOMAIN_COLS; ++c) {
                const bool edge = r < 2 || r + 2 >= grid::cell_set::DOMAIN_ROWS || c % 64 == 0 || c % 64 == 63;
                const double p = edge ? 0.5 : density;
                if (rng.random() < p) from.insert(Cell{r, c});
                if (rng.random() < p) to.insert(Cell{r, c});
            }
        to.insert(off_square);
        std::size_t inside = 0;
        const flat::Words from_words = flat::words_of(from);
        const flat::Words to_words = flat::words_of(to, &inside);
        EXPECT_EQ(inside, to.size() - 1);
        for (const bool diagonal : {false, true}) {
            std::vector<Cell> want;
            for (const Cell& c : from) {
                bool near = false;
                for (int dr = -1; dr <= 1; ++dr)
                    for (int dc = -1; dc <= 1; ++dc)
                        if ((dr == 0) != (dc == 0) ? !diagonal : (diagonal && dr != 0))
                            near = near || (grid::cell_set::in_domain(c + Cell{dr, dc}) && to.contains(c + Cell{dr, dc}));
                if (near) want.push_back(c);
            }
            std::vector<Cell> got;
            flat::each_beside(from_words, to_words, diagonal, [&](std::int32_t i) {
                got.push_back(Cell{i / grid::cell_set::DOMAIN_COLS, i % grid::cell_set::DOMAIN_COLS});
            });
            EXPECT_EQ(got, want) << "density " << density << (diagonal ? ", diagonal" : ", side");
        }
    }
}

}  // namespace
