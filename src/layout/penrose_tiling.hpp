// Vertices of a Penrose tiling: a wheel of thin Robinson triangles, turned by one random
// angle and deflated, with the corners mapped into the unit square and onto the diamond.
#pragma once

#include <array>
#include <set>
#include <utility>
#include <vector>

#include "core/cell.hpp"

namespace brimsolt::core {
class Random;
}
namespace brimsolt::grid::map_geometry {
class MapGeometry;
}

namespace brimsolt::layout::penrose_tiling {

extern const double PHI;
extern const double PHI_INV;

enum Kind { THIN = 0, FAT = 1 };

using Point = std::pair<double, double>;
struct Triangle {
    Kind kind;
    Point a, b, c;
};

std::vector<Triangle> _seed_wheel(int n_spokes, double rotation);
// One deflation of every triangle, children in order.
std::vector<Triangle> _split(const std::vector<Triangle>& triangles);
// The corners inside the unit square, each coordinate rounded to `quantize` decimals. The
// set is walked in ascending (x, y) order. One draw from `rand`.
std::set<Point> generate_vertices(core::Random& rand, int depth = 4, int n_spokes = 10,
                                  int quantize = 5);
// The vertices as diamond cells: row from y, column from x, scaled by map size - 1. A cell
// may appear more than once.
std::vector<core::Cell> vertices_in_diamond(core::Random& rand,
                                            const grid::map_geometry::MapGeometry& geo, int depth = 4);

}  // namespace brimsolt::layout::penrose_tiling
