// Reading a road layer back in tests: whether two cells are joined by road cells, and the
// road cells joined to seeds.
#pragma once

#include <vector>

#include "core/cell.hpp"
#include "grid/cell_set.hpp"

namespace road_cells {

// Whether a chain of 8-neighbour steps over road cells leads from a to b.
inline bool joined(const brimsolt::grid::cell_set::CellSet& roads, brimsolt::core::Cell a,
                   brimsolt::core::Cell b) {
    brimsolt::grid::cell_set::CellSet seen{a};
    std::vector<brimsolt::core::Cell> stack{a};
    while (!stack.empty()) {
        const brimsolt::core::Cell cur = stack.back();
        stack.pop_back();
        if (cur == b) return true;
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) {
                const brimsolt::core::Cell nb{cur.r + dr, cur.c + dc};
                if (roads.contains(nb) && seen.insert(nb)) stack.push_back(nb);
            }
    }
    return false;
}

// The cells of `roads` that chains of 8-neighbour steps over road cells lead to from the seeds
// on a road.
inline brimsolt::grid::cell_set::CellSet component(const brimsolt::grid::cell_set::CellSet& roads,
                                             const std::vector<brimsolt::core::Cell>& seeds) {
    brimsolt::grid::cell_set::CellSet comp;
    for (const brimsolt::core::Cell& s : seeds)
        if (roads.contains(s) && !comp.contains(s))
            for (const brimsolt::core::Cell& c : roads)
                if (joined(roads, s, c)) comp.insert(c);
    return comp;
}

}  // namespace road_cells
