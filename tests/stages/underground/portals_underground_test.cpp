// The stranded count of a zone on hand-drawn regions: cells a block cuts off, the pinch rule
// at corners, cells that already block a walker, and the start of the flood in a zone that
// is split already. The kept-walk counter and the largest group against plain walks over
// random sets.
#include "stages/underground/portals.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "grid/map_geometry.hpp"

#include "layout/passages_fixture.hpp"

namespace {

using brimsolt::core::Cell;
using brimsolt::domain::ZoneId;
using brimsolt::layout::testing::Drawn;
using brimsolt::layout::testing::four_zones;
using brimsolt::grid::tile_map::Occ;
using brimsolt::grid::cell_set::CellSet;
using brimsolt::grid::map_geometry::MapGeometry;
using brimsolt::stages::underground::portals::_stranded;
using brimsolt::stages::underground::portals::detail::largest_group;
using brimsolt::stages::underground::portals::detail::OpenCells;

std::vector<Cell> drawn_cells(std::initializer_list<Cell> cells) {
    std::vector<Cell> out;
    for (const Cell& c : cells) out.push_back(Drawn::at(c.r, c.c));
    return out;
}

TEST(Stranded, CountsTheCellsABlockCutsOff) {
    // A room of zone 1 with a one-cell door at (1, 4) to a pocket of nine cells.
    Drawn d{four_zones({}), {"1111#111",
                             "11111111",
                             "1111#111",
                             "2222#222"}};
    struct Case {
        const char* what;
        std::vector<Cell> block;
        std::optional<std::int64_t> stranded;
    };
    const std::vector<Case> cases = {
        {"nothing blocked", {}, 0},
        {"the door", drawn_cells({{1, 4}}), 9},
        // The cells before the door's corners: the door is still reached straight on.
        {"beside the door", drawn_cells({{0, 3}, {2, 3}}), 0},
        {"every cell of the zone", {}, std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<Cell> block = k.block;
        if (!k.stranded)
            for (const auto& [cell, value] : d->region())
                if (value == ZoneId(1)) block.push_back(cell);
        EXPECT_EQ(_stranded(*d, ZoneId(1), block), k.stranded);
    }
}

TEST(Stranded, FollowsThePinchRuleAndWalkersBlockingCells) {
    // Two rooms that meet only at a corner: the diagonal step between them is open only when
    // one of the two cells beside the corner is free.
    Drawn closed{four_zones({}), {"11.",
                                  "11.",
                                  "..1"}};
    EXPECT_EQ(_stranded(*closed, ZoneId(1)), 1);
    const std::vector<std::string> side = {"11.",
                                           "111",
                                           "..1"};
    Drawn open{four_zones({}), side};
    EXPECT_EQ(_stranded(*open, ZoneId(1)), 0);
    // A solid object on the side cell closes the corner again, and is not counted itself.
    Drawn solid{four_zones({}), side};
    solid->occ().add_flag(Drawn::at(1, 2), Occ::SOLID);
    EXPECT_EQ(_stranded(*solid, ZoneId(1)), 1);
    // A walk-onto object does not block.
    solid->occ().add_flag(Drawn::at(1, 2), Occ::WALK_ONTO);
    EXPECT_EQ(_stranded(*solid, ZoneId(1)), 0);
}

TEST(Stranded, ASplitZoneFloodsFromItsFirstCellInRowOrder) {
    // The part that holds the zone's first cell in (row, column) order is the reached one,
    // whichever part the region map lists first.
    Drawn d{four_zones({}), {"..1",
                             "...",
                             "111"}};
    d->region().clear();
    for (const Cell c : {Cell{2, 0}, Cell{2, 1}, Cell{2, 2}, Cell{0, 2}})
        d->region().insert_or_assign(Drawn::at(c.r, c.c), ZoneId(1));
    EXPECT_EQ(_stranded(*d, ZoneId(1)), 3);
    EXPECT_EQ(_stranded(*d, ZoneId(1), drawn_cells({{0, 2}})), 0);
}

// The stranded count by a plain walk: the open cells less those reached from the first.
std::optional<std::int64_t> walked_stranded(const std::set<Cell>& walkable, const std::vector<Cell>& block) {
    std::set<Cell> open = walkable;
    for (const Cell& b : block) open.erase(b);
    if (open.empty()) return std::nullopt;
    const CellSet reached =
        MapGeometry::flood(std::array<Cell, 1>{*open.begin()}, [&](Cell c) { return open.count(c) > 0; });
    return static_cast<std::int64_t>(open.size() - reached.size());
}

// Random rooms of 14 x 14 cells: with few open cells blocks part them often, with many the
// kept walk answers most; blocks are single cells, entrance blocks, town squares half off the
// set, and the set's first cell.
TEST(Stranded, KeptWalkAnswersAsAFreshWalk) {
    std::mt19937 gen(11);
    int kept = 0, walked = 0;
    for (int room = 0; room < 300; ++room) {
        const double density = 0.45 + 0.5 * (room % 10) / 10.0;
        std::bernoulli_distribution on(density);
        std::vector<Cell> cells;
        for (int r = 0; r < 14; ++r)
            for (int c = 0; c < 14; ++c)
                if (on(gen)) cells.push_back({20 + r, 30 + c});
        std::shuffle(cells.begin(), cells.end(), gen);
        const std::set<Cell> walkable(cells.begin(), cells.end());
        OpenCells open(cells);
        std::uniform_int_distribution<int> at(-3, 15);
        for (int q = 0; q < 30; ++q) {
            const Cell a{20 + at(gen), 30 + at(gen)};
            std::vector<Cell> block;
            switch (q % 4) {
                case 0: block = {a}; break;
                case 1:
                    for (int i = 0; i < 3; ++i)
                        for (int j = 0; j < 2; ++j) block.push_back({a.r + i, a.c + j});
                    break;
                case 2:
                    for (int i = 0; i < 6; ++i)
                        for (int j = 0; j < 6; ++j) block.push_back({a.r + i, a.c + j});
                    break;
                default:
                    if (!walkable.empty()) block = {*walkable.begin(), a};
            }
            SCOPED_TRACE(::testing::Message() << "room " << room << " block " << q);
            ASSERT_EQ(open.stranded(block), walked_stranded(walkable, block));
            (open.walked() ? walked : kept) += 1;
        }
    }
    // Both ways of answering were taken often.
    EXPECT_GT(kept, 1000);
    EXPECT_GT(walked, 1000);
}

TEST(LargestGroup, IsTheLargestSideStepGroupAndTheFirstOnATie) {
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        std::vector<Cell> want;
    };
    const std::vector<Case> cases = {
        {"none", {"..."}, {}},
        {"corners do not join", {"x.", ".x"}, {{0, 0}}},
        {"a tie goes to the first in row order", {"..xx", "xx..", "...."}, {{0, 2}, {0, 3}}},
        {"the larger group later", {"x...", "..xx", "..xx"}, {{1, 2}, {1, 3}, {2, 2}, {2, 3}}},
        {"a hook", {"x.xx", "x..x", "xxxx"}, {{0, 0}, {0, 2}, {0, 3}, {1, 0}, {1, 3}, {2, 0}, {2, 1}, {2, 2}, {2, 3}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<Cell> cells;
        for (std::size_t r = 0; r < k.rows.size(); ++r)
            for (std::size_t c = 0; c < k.rows[r].size(); ++c)
                if (k.rows[r][c] == 'x') cells.push_back({static_cast<int>(r) + 5, static_cast<int>(c) + 5});
        std::reverse(cells.begin(), cells.end());  // any order in
        std::vector<Cell> want;
        for (const Cell& c : k.want) want.push_back({c.r + 5, c.c + 5});
        const CellSet got = largest_group(cells);
        EXPECT_EQ(std::vector<Cell>(got.begin(), got.end()), want);
    }
}

}  // namespace
