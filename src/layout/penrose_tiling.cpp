/*
 * Builds the corner points of a Penrose tiling by cutting a wheel of thin triangles again and
 * again at golden-ratio points. The seed step sets size and rotation, the split step replaces the
 * whole list once per level of depth, and the final corners are scaled from [-1, 1] to [0, 1],
 * rounded and gathered in an ordered set. The cell conversion walks that set, so the cells come
 * out in coordinate order rather than in triangle order.
 */
#include "layout/penrose_tiling.hpp"

#include <cmath>
#include <numbers>

#include "core/numbers.hpp"
#include "core/random.hpp"
#include "grid/map_geometry.hpp"

namespace brimsolt::layout::penrose_tiling {

const double PHI = (1.0 + std::sqrt(5.0)) / 2.0;
const double PHI_INV = 1.0 / PHI;

namespace {

// from + (to - from) * PHI_INV, per coordinate.
Point toward(const Point& from, const Point& to) {
    return {from.first + (to.first - from.first) * PHI_INV,
            from.second + (to.second - from.second) * PHI_INV};
}

}  // namespace

std::vector<Triangle> _seed_wheel(int n_spokes, double rotation) {
    // Half the angle of one triangle: with 10 spokes it is 18 degrees, so each apex at the origin
    // spans 36.
    const double spoke = std::numbers::pi / n_spokes;
    std::vector<Triangle> out;
    for (int i = 0; i < n_spokes; ++i) {
        const Point a{0.0, 0.0};
        const double t1 = rotation + (2 * i - 1) * spoke;
        const double t2 = rotation + (2 * i + 1) * spoke;
        const Point b{std::cos(t1), std::sin(t1)};
        const Point c{std::cos(t2), std::sin(t2)};
        // Odd triangles swap b and c so that neighbours share an edge in the same role, a-c with
        // one side and a-b with the other. Their later cuts then meet on that edge. The wheel
        // closes this way for an even number of spokes.
        out.push_back(i % 2 == 0 ? Triangle{THIN, a, b, c} : Triangle{THIN, a, c, b});
    }
    return out;
}

std::vector<Triangle> _split(const std::vector<Triangle>& triangles) {
    std::vector<Triangle> out;
    // An upper bound: a thin triangle yields two children, a fat one three.
    out.reserve(triangles.size() * 3);
    for (const auto& [kind, a, b, c] : triangles) {
        if (kind == THIN) {
            Point p = toward(a, b);
            out.push_back({THIN, c, p, b});
            out.push_back({FAT, p, c, a});
        } else {
            Point q = toward(b, a);
            Point r = toward(b, c);
            out.push_back({FAT, r, c, a});
            out.push_back({FAT, q, r, b});
            out.push_back({THIN, r, q, a});
        }
    }
    return out;
}

std::set<Point> generate_vertices(core::Random& rand, int depth, int n_spokes, int quantize) {
    const double rotation = rand.uniform(0.0, 2.0 * std::numbers::pi);
    std::vector<Triangle> triangles = _seed_wheel(n_spokes, rotation);
    for (int i = 0; i < depth; ++i) triangles = _split(triangles);
    std::set<Point> out;
    for (const Triangle& t : triangles) {
        for (const Point* p : {&t.a, &t.b, &t.c}) {
            const double x = (p->first + 1.0) * 0.5;
            const double y = (p->second + 1.0) * 0.5;
            if (0.0 <= x && x <= 1.0 && 0.0 <= y && y <= 1.0) {
                // A corner shared by several triangles can differ in its last bits; rounding makes
                // the copies equal so that the set keeps one.
                out.insert({core::round_to(x, quantize), core::round_to(y, quantize)});
            }
        }
    }
    return out;
}

std::vector<core::Cell> vertices_in_diamond(core::Random& rand,
                                            const grid::map_geometry::MapGeometry& geo, int depth) {
    const int s = geo.map_size;
    std::vector<core::Cell> out;
    for (const auto& [x, y] : generate_vertices(rand, depth)) {
        // Scaling by s - 1 puts 1.0 on the last index: with s = 65, y = 0.5 gives row 32 and y =
        // 1.0 gives row 64.
        const auto row = core::round_half_even(y * (s - 1));
        const auto col = core::round_half_even(x * (s - 1));
        if (geo.in_diamond(row, col)) out.push_back({static_cast<int>(row), static_cast<int>(col)});
    }
    return out;
}

}  // namespace brimsolt::layout::penrose_tiling
