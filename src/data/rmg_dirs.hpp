// The neighbour offsets shared by the whole generator. Their order fixes the order of every
// walk that uses them, and with it the reproducibility of a map.
#pragma once

#include <array>

#include "core/cell.hpp"

namespace brimsolt::data::rmg_dirs {

// The four orthogonal neighbours: previous row, next row, previous column, next column.
inline constexpr std::array<core::Cell, 4> _4NB{{{-1, 0}, {1, 0}, {0, -1}, {0, 1}}};

// The four orthogonal neighbours in the order of _4NB, then the four diagonals.
inline constexpr std::array<core::Cell, 8> _8NB{
    {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}}};

}  // namespace brimsolt::data::rmg_dirs
