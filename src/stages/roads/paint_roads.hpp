// The step "Painting roads": the road layer cleaned (road cells where no road may stand, and
// road pieces that join fewer than two destinations, are dropped), the soil of its ground
// written under every road cell left, and the road tiles painted.
#pragma once

#include <vector>

#include "grid/cell_set.hpp"

namespace brimsolt::generator {
class MapState;
}

namespace brimsolt::stages::roads {

void paint_roads(generator::MapState& ctx);

// Keeps the road cells on dry zone ground, in gate corridors, and on or beside a
// destination; then drops the fragments.
void _keep_legal_roads(generator::MapState& ctx);
// Drops the fragments with one console line.
void _drop_pointless_roads(generator::MapState& ctx);
// The road components with fewer than two nodes, in component order.
std::vector<grid::cell_set::CellSet> _fragments(const generator::MapState& ctx);

}  // namespace brimsolt::stages::roads
