// The smallest box of rows and columns that holds a group of cells.
#pragma once

#include <climits>

#include "core/cell.hpp"

namespace brimsolt::core {

// Grows with every cell added; empty (r0 > r1) until the first.
struct CellBounds {
    int r0 = INT_MAX;
    int c0 = INT_MAX;
    int r1 = INT_MIN;
    int c1 = INT_MIN;

    constexpr void add(Cell cell) {
        if (cell.r < r0) r0 = cell.r;
        if (cell.r > r1) r1 = cell.r;
        if (cell.c < c0) c0 = cell.c;
        if (cell.c > c1) c1 = cell.c;
    }
    constexpr bool empty() const { return r0 > r1; }
};

// The box of every cell of `cells` (any range of Cell).
template <class Cells>
constexpr CellBounds bounds_of(const Cells& cells) {
    CellBounds box;
    for (const Cell& cell : cells) box.add(cell);
    return box;
}

}  // namespace brimsolt::core
