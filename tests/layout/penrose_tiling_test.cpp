/*
 * Checks the Penrose tiling in two parts: the triangle counts as a seed wheel is split again and
 * again, then the vertices and map cells drawn from the tiling. Copies of the generator show how
 * much randomness a call uses and that equal states give equal results.
 */
#include "layout/penrose_tiling.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/random.hpp"
#include "grid/map_geometry.hpp"

using brimsolt::core::Cell;
using brimsolt::core::Random;
using brimsolt::grid::map_geometry::MapGeometry;
namespace pt = brimsolt::layout::penrose_tiling;

TEST(PenroseTiling, ConstantsAndDeflationCounts) {
    EXPECT_EQ(pt::PHI, 1.618033988749895);
    EXPECT_EQ(pt::PHI_INV, 0.6180339887498948);
    auto tris = pt::_seed_wheel(10, 0.25);
    ASSERT_EQ(tris.size(), 10u);
    // Neighbouring spokes mirror each other.
    EXPECT_EQ(tris[0].c, tris[1].c);
    std::vector<std::size_t> sizes;
    for (int depth = 1; depth <= 5; ++depth) {
        tris = pt::_split(tris);
        sizes.push_back(tris.size());
    }
    EXPECT_EQ(sizes[0], 20u);
    EXPECT_EQ(sizes[3], 340u);
    EXPECT_EQ(sizes[4], 890u);
    // Of the 890 triangles 340 are thin, as many as there were triangles in total at depth four.
    // That leaves 550 others, and 550 / 340 is close to PHI.
    EXPECT_EQ(std::count_if(tris.begin(), tris.end(), [](const pt::Triangle& t) { return t.kind == pt::THIN; }),
              340);
}

TEST(PenroseTiling, VerticesAndCells) {
    Random rng(4);
    // The copy must be taken before the call: it keeps the old state, which one draw then brings
    // level with rng.
    Random replay = rng;
    auto wheel = pt::generate_vertices(rng, 0);
    // The centre and the ten rim points.
    EXPECT_EQ(wheel.size(), 11u);
    EXPECT_TRUE(wheel.contains({0.5, 0.5}));
    replay.random();  // the one rotation draw
    EXPECT_EQ(rng.random(), replay.random());

    for (auto [size, centre] : std::vector<std::pair<int, int>>{{76, 38}, {152, 76}, {228, 114}, {304, 152}}) {
        MapGeometry geo(size);
        Random r(11);
        auto cells = pt::vertices_in_diamond(r, geo, 0);
        EXPECT_NE(std::find(cells.begin(), cells.end(), Cell{centre, centre}), cells.end()) << size;
        for (const Cell& c : cells) EXPECT_TRUE(geo.in_diamond(c.r, c.c));
    }
    // The same generator state gives the same cells in the same order.
    MapGeometry geo(152);
    Random a(8), b(8);
    EXPECT_EQ(pt::vertices_in_diamond(a, geo, 5), pt::vertices_in_diamond(b, geo, 5));
}
