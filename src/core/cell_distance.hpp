// Distances between two cells: the king's-move distance (Chebyshev) and the sum of the row
// and column distances (Manhattan).
#pragma once

#include <cstdlib>

#include "core/cell.hpp"

namespace brimsolt::core {

// Steps of a king between the cells: the larger of the row and column distances.
constexpr int chebyshev(Cell a, Cell b) {
    const int dr = a.r > b.r ? a.r - b.r : b.r - a.r;
    const int dc = a.c > b.c ? a.c - b.c : b.c - a.c;
    return dr > dc ? dr : dc;
}

// Orthogonal steps between the cells: the row distance plus the column distance.
constexpr int manhattan(Cell a, Cell b) {
    return (a.r > b.r ? a.r - b.r : b.r - a.r) + (a.c > b.c ? a.c - b.c : b.c - a.c);
}

}  // namespace brimsolt::core
