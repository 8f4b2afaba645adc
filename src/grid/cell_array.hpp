// A flat array of one value per cell over the square of one map's cells with a margin of one
// cell on every side (rows and columns 0 .. map size + 1), so that every cell of the diamond
// and each of its eight neighbours has a slot. For per-cell scratch on hot paths (distances,
// parents, marks) where no key set or walk in cell order is needed; CellMap serves those.
#pragma once

#include <cstddef>
#include <vector>

#include "core/cell.hpp"

namespace brimsolt::grid::cell_array {

using core::Cell;

template <class T>
class CellArray {
public:
    CellArray(int map_size, T fill)
        : side_(map_size + 2), values_(static_cast<std::size_t>(side_) * static_cast<std::size_t>(side_), fill) {}

    // Whether the cell has a slot.
    bool holds(Cell c) const {
        return static_cast<unsigned>(c.r) < static_cast<unsigned>(side_) &&
               static_cast<unsigned>(c.c) < static_cast<unsigned>(side_);
    }
    // The slot of a held cell.
    T& operator[](Cell c) { return values_[index(c)]; }
    const T& operator[](Cell c) const { return values_[index(c)]; }
    // The value of a held cell, else `fallback`.
    T get(Cell c, T fallback) const { return holds(c) ? values_[index(c)] : fallback; }

private:
    std::size_t index(Cell c) const {
        return static_cast<std::size_t>(c.r) * static_cast<std::size_t>(side_) + static_cast<std::size_t>(c.c);
    }

    int side_;
    std::vector<T> values_;
};

}  // namespace brimsolt::grid::cell_array
