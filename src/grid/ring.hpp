// The ring of eight cells around a cell, and whether what is open on it falls into separate
// runs (a cell whose closing could part what is open around it).
#pragma once

#include <array>
#include <cstddef>

#include "core/cell.hpp"

namespace brimsolt::grid::ring {

using core::Cell;

// The eight neighbours in ring order, clockwise from the north-west one.
inline constexpr std::array<Cell, 8> RING{
    {{-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}}};

// Whether the open cells of the ring around `centre` form two or more separate runs, so that
// closing the centre could cut them apart. Every ring cell is asked, in ring order; the
// centre is not.
template <class Pred>
bool ring_splits(Cell centre, Pred&& open_pred) {
    std::array<bool, 8> ring{};
    int open = 0;
    for (std::size_t i = 0; i < RING.size(); ++i) {
        ring[i] = open_pred(centre + RING[i]);
        open += ring[i] ? 1 : 0;
    }
    if (open <= 1) return false;
    int runs = 0;
    for (std::size_t i = 0; i < ring.size(); ++i)
        if (ring[i] && !ring[(i + ring.size() - 1) % ring.size()]) ++runs;
    return runs > 1;
}

}  // namespace brimsolt::grid::ring
