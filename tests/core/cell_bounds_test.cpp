/*
 * Checks that bounds_of gives the smallest box around a set of cells, with the lowest row and
 * column in r0 and c0 and the highest, inclusive, in r1 and c1.
 */
#include "core/cell_bounds.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace core_cell_bounds_test {

using brimsolt::core::bounds_of;
using brimsolt::core::Cell;
using brimsolt::core::CellBounds;

TEST(CellBounds, HoldsEveryCellAndNoMore) {
    struct Case {
        std::vector<Cell> cells;
        int r0, c0, r1, c1;
    };
    const Case cases[] = {
        {{{4, 7}}, 4, 7, 4, 7},
        // The corners come from different cells, negative ones included.
        {{{3, -2}, {-5, 9}, {0, 0}, {8, 1}}, -5, -2, 8, 9},
        // Repeated cells, all in one column.
        {{{2, 2}, {2, 2}, {6, 2}}, 2, 2, 6, 2},
    };
    for (const Case& k : cases) {
        const CellBounds box = bounds_of(k.cells);
        EXPECT_FALSE(box.empty());
        EXPECT_EQ(box.r0, k.r0);
        EXPECT_EQ(box.c0, k.c0);
        EXPECT_EQ(box.r1, k.r1);
        EXPECT_EQ(box.c1, k.c1);
    }
    // A single cell has equal corners and is not empty, so only a box that never received a cell
    // counts as empty.
    EXPECT_TRUE(bounds_of(std::vector<Cell>{}).empty());
    CellBounds grown;
    grown.add({1, 1});
    EXPECT_FALSE(grown.empty());
}

}  // namespace core_cell_bounds_test
