// A map cell as a (row, column) pair. One type serves every cell frame; which frame a
// cell is in is told by the name of the variable or function that holds it.
#pragma once

#include <compare>
#include <cstddef>
#include <functional>

namespace brimsolt::core {

struct Cell {
    int r = 0;
    int c = 0;

    friend constexpr auto operator<=>(const Cell&, const Cell&) = default;
    friend constexpr Cell operator+(Cell a, Cell b) { return {a.r + b.r, a.c + b.c}; }
    friend constexpr Cell operator-(Cell a, Cell b) { return {a.r - b.r, a.c - b.c}; }
};

struct CellHash {
    std::size_t operator()(const Cell& cell) const noexcept {
        return std::hash<long long>{}((static_cast<long long>(cell.r) << 32) ^
                                      static_cast<unsigned int>(cell.c));
    }
};

}  // namespace brimsolt::core

template <>
struct std::hash<brimsolt::core::Cell> : brimsolt::core::CellHash {};
