// The stranded count of a zone on hand-drawn regions: cells a block cuts off, the pinch rule
// at corners, cells that already block a walker, and the start of the flood in a zone that
// is split already.
#include "stages/underground/portals.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "layout/passages_fixture.hpp"

namespace {

using brimsolt::core::Cell;
using brimsolt::domain::ZoneId;
using brimsolt::layout::testing::Drawn;
using brimsolt::layout::testing::four_zones;
using brimsolt::tile_map::Occ;
using brimsolt::underground::portals::_stranded;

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

}  // namespace
