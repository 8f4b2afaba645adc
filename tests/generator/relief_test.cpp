// Water elevation flattening, land relief and the sea-content patch.
#include "generator/relief.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "context_fixture.hpp"
#include "core/numbers.hpp"
#include "mapfile/h4c_map.hpp"
#include "mapfile/terrain_unpacker.hpp"

namespace brimsolt::generator {
namespace {

using namespace testing;

// Tests how land relief is written into the elevation bytes, from the numbering of vertices to the
// caps on their heights, and ends with a patch to the map's object bytes. Most relief tests build
// a small map from a land predicate, run the generator, and recompute from the bytes what its
// summary should say. The land mask is compared with a plain breadth-first walk over random land.
// Seeds are fixed, so failures repeat.
TEST(Relief, VertexIndicesOfTheSmallMap) {
    const grid::map_geometry::MapGeometry g(76);
    const auto nrecs = _elev_node_records(g);
    ASSERT_EQ(nrecs.size(), 77u);
    struct Case {
        int R, C;
        std::optional<std::int64_t> index;
    };
    // Indices run on from row to row. Row 0 covers columns 37 to 39 with indices 0 to 2, so row 1
    // starts at 3 in column 36 and (1, 38) is 3 + 2 = 5. The last index, 3116, gives the 3117
    // vertices per level used below.
    for (const Case& c : {Case{0, 37, 0}, Case{1, 36, 3}, Case{2, 35, 8}, Case{76, 39, 3116},
                          Case{0, 36, std::nullopt}, Case{0, 40, std::nullopt},
                          Case{1, 38, 5}, Case{-1, 0, std::nullopt}, Case{77, 38, std::nullopt}})
        EXPECT_EQ(_elev_vertex_index(nrecs, c.R, c.C), c.index) << c.R << "," << c.C;
}

// A map of the small size: `land` decides the soil of each tile.
std::unique_ptr<MapState> state_with(Template& t, std::int64_t seed,
                                     const std::function<bool(Cell)>& land) {
    auto s = make_state(t, {.seed = seed});
    // Soil 1 stands for land and 0 for water.
    for (const auto& ct : s->geo().iter_cells())
        s->map->tiles[static_cast<std::size_t>(ct.index)] =
            mapfile::terrain_unpacker::make_uniform_tile(land({ct.row, ct.col}) ? 1 : 0);
    return s;
}

TEST(Relief, TooLittleLandDrawsNothing) {
    Template t = cross();
    struct Case {
        const char* name;
        std::function<bool(Cell)> land;
    };
    // A vertex can be lifted only when the four cells around it, in two adjacent rows, are all
    // land. A single row therefore offers none, however long it is.
    for (const Case& c : {Case{"59 land cells", [](Cell x) { return x.r == 39 && x.c < 60; }},
                          Case{"a row of land, nothing liftable", [](Cell x) { return x.r == 39; }},
                          Case{"no land", [](Cell) { return false; }}}) {
        auto s = state_with(t, 7, c.land);
        // A non-zero fill tells bytes left alone from bytes reset to 0.
        std::fill(s->map->elevation.begin(), s->map->elevation.end(), '\x05');
        const Bytes before = s->map->elevation;
        // A copy of the generator from before the call. If both give the same next number
        // afterwards, the call drew nothing from the map's own generator, so later stages see an
        // unchanged sequence.
        core::Random rng = s->rng;
        const std::optional<ReliefSummary> summary = _generate_land_relief(*s);
        EXPECT_EQ(s->map->elevation, before) << c.name;
        EXPECT_FALSE(summary) << c.name;
        EXPECT_EQ(s->rng.random(), rng.random()) << c.name;
    }
}

// Land everywhere but a lake: every raised vertex is capped by its cell's distance to the
// nearest position that is not land (the shore distance), the summary matches the bytes,
// and the underground level stays flat.
TEST(Relief, HeightsAreCappedByTheShoreAndTheSummaryMatches) {
    Template t = cross();
    t.has_underground = true;
    // The lake is the 9 by 9 square centred on (40, 30), since cells up to 4 away in either
    // direction are water.
    auto is_land = [](Cell x) { return std::max(std::abs(x.r - 40), std::abs(x.c - 30)) > 4; };
    for (std::int64_t seed : {1, 2, 3, 99}) {
        auto s = state_with(t, seed, is_land);
        // Filled with 7 so that flattening has something to clear; the zeros expected next cover
        // two levels of 3117 vertices, land included.
        std::fill(s->map->elevation.begin(), s->map->elevation.end(), '\x07');
        _flatten_water_elevation(*s);
        EXPECT_EQ(s->map->elevation, Bytes(2 * 3117, '\0'));
        const std::optional<ReliefSummary> summary = _generate_land_relief(*s);
        const Bytes& ev = s->map->elevation;
        ASSERT_EQ(ev.size(), 2u * 3117);
        // The second half of the bytes belongs to the underground level.
        EXPECT_EQ(ev.substr(3117), Bytes(3117, '\0'));
        const auto& g = s->geo();
        const auto nrecs = _elev_node_records(g);
        // Positions outside the diamond count as not land, so the map's edge lowers the relief
        // just as the lake does.
        auto land_at = [&](Cell x) { return g.in_diamond(x.r, x.c) && is_land(x); };
        std::int64_t raised = 0, land_cells = 0;
        for (const auto& ct : g.iter_cells()) {
            const Cell c{ct.row, ct.col};
            if (!land_at(c)) continue;
            ++land_cells;
            const auto ei = _elev_vertex_index(nrecs, c.r, c.c);
            if (!ei) continue;
            const int v = static_cast<unsigned char>(ev[static_cast<std::size_t>(*ei)]);
            if (!v) continue;
            ++raised;
            // Liftable: the four cells around the vertex are land.
            EXPECT_TRUE(land_at({c.r, c.c + 1}) && land_at({c.r + 1, c.c}) &&
                        land_at({c.r + 1, c.c + 1}));
            // Searching 5 cells out is enough: the cap is 8 per cell of distance and at most 40,
            // and 8 * 5 already reaches 40. Starting from 6 means no shore within reach, where 48
            // is cut to 40; right at the shore the cap is 8.
            int shore = 6;
            for (int dr = -5; dr <= 5; ++dr)
                for (int dc = -5; dc <= 5; ++dc)
                    if (!land_at({c.r + dr, c.c + dc}))
                        shore = std::min(shore, std::max(std::abs(dr), std::abs(dc)));
            EXPECT_LE(v, std::min(40, 8 * shore)) << c.r << "," << c.c;
        }
        ASSERT_TRUE(summary);
        const ReliefSummary& sum = *summary;
        EXPECT_EQ(sum.vertices_raised, raised);
        EXPECT_GT(raised, 0);
        EXPECT_EQ(sum.land_cells, land_cells);
        EXPECT_DOUBLE_EQ(sum.coverage_pct, core::round_to(raised * 100.0 / land_cells, 1));
        EXPECT_LE(sum.peaks.size(), 8u);
        for (std::size_t i = 0; i < sum.peaks.size(); ++i) {
            // A peak is row, column and height. Peaks come highest first, and each height must
            // equal the byte stored at its vertex.
            const auto [r, c, h] = sum.peaks[i];
            EXPECT_GE(h, 34);
            if (i) {
                EXPECT_GE(sum.peaks[i - 1][2], h);
            }
            EXPECT_EQ(static_cast<unsigned char>(ev[static_cast<std::size_t>(
                          *_elev_vertex_index(nrecs, r, c))]),
                      h);
        }
        // The same seed gives the same relief.
        auto again = state_with(t, seed, is_land);
        _generate_land_relief(*again);
        EXPECT_EQ(again->map->elevation, ev);
    }
}

// Shore distances by a walk over land from the land cells beside anything else, against the
// mask's answers, on random land up to the edges of the square.
TEST(Relief, TheLandMaskMeasuresTheShoreAsAWalkOverLandDoes) {
    // Two more than the map size, so the mask is also tried on the margin rows and columns 0 and
    // 77.
    const int n = 76, side = n + 2;
    for (unsigned seed : {1u, 2u, 3u}) {
        std::mt19937 gen(seed);
        std::vector<std::vector<bool>> land(side, std::vector<bool>(side, false));
        // Large blobs with holes, so that distances run from 1 to well past the reach.
        for (int r = 0; r < side; ++r)
            for (int c = 0; c < side; ++c)
                land[r][c] = ((r / 23 + c / 29 + seed) % 3 != 0) && gen() % 151 != 0;
        // Anything outside the square reads as not land, which makes land on its border a coast.
        // With seed 1 the block at rows 0 to 22, columns 58 to 77 has (0 + 2 + 1) % 3 = 0 and
        // stays empty.
        const auto at = [&](int r, int c) { return r >= 0 && r < side && c >= 0 && c < side && land[r][c]; };
        detail::LandMask mask(n);
        for (int r = 0; r < side; ++r)
            for (int c = 0; c < side; ++c)
                if (land[r][c]) mask.set_land({r, c});
        // Queries start only after sealing, when the last land cell has been set.
        mask.seal();

        std::vector<std::vector<int>> dist(side, std::vector<int>(side, 0));
        std::deque<Cell> queue;
        for (int r = 0; r < side; ++r)
            for (int c = 0; c < side; ++c) {
                bool coast = false;
                for (int dr = -1; dr <= 1; ++dr)
                    for (int dc = -1; dc <= 1; ++dc) coast = coast || !at(r + dr, c + dc);
                // The 3 by 3 scan includes the cell itself, so water also passes the coast test
                // and must be ruled out here.
                if (land[r][c] && coast) {
                    dist[r][c] = 1;
                    queue.push_back({r, c});
                }
            }
        // All coast cells enter the queue first, at distance 1, so the first visit to a cell comes
        // by a shortest walk. A distance of 0 marks land not yet visited, as well as water.
        for (; !queue.empty(); queue.pop_front()) {
            const Cell x = queue.front();
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc)
                    if (at(x.r + dr, x.c + dc) && !dist[x.r + dr][x.c + dc]) {
                        dist[x.r + dr][x.c + dc] = dist[x.r][x.c] + 1;
                        queue.push_back({x.r + dr, x.c + dc});
                    }
        }
        int deepest = 0;
        for (int r = -1; r <= side; ++r)
            for (int c = -1; c <= side; ++c) {
                ASSERT_EQ(mask.land({r, c}), at(r, c)) << r << "," << c;
                // The vertex belongs to the corner shared by this cell, its right neighbour, the
                // one below and the one diagonally between them.
                EXPECT_EQ(mask.liftable({r, c}), at(r, c) && at(r, c + 1) && at(r + 1, c) && at(r + 1, c + 1)) << r << "," << c;
                if (!at(r, c)) continue;
                EXPECT_EQ(mask.shore({r, c}), std::min(dist[r][c], detail::LandMask::REACH)) << r << "," << c;
                deepest = std::max(deepest, dist[r][c]);
            }
        // Guards the test itself: without land deeper than REACH, the clamp in the shore
        // comparison would go untried.
        EXPECT_GT(deepest, detail::LandMask::REACH);
    }
}

TEST(Relief, SeaContentPatch) {
    // The explicit length keeps the zero byte, which would otherwise end the literal. The block is
    // 32 bytes long.
    const Bytes block = Bytes("\xF8\x00", 2) + Bytes(30, '\xFF');
    mapfile::h4c_map::H4CMap m;
    struct Case {
        const char* name;
        Bytes middle;
        bool patched;
    };
    // The patch needs three zero bytes directly before the block. The second case has 01 in the
    // first of those places, and the third has only two bytes in front.
    for (const Case& c : {Case{"no pattern", Bytes("abcdef"), false},
                          Case{"no zeros before", Bytes("ab\x01\x00\x00", 5) + block, false},
                          Case{"pattern at 2", Bytes(2, '\0') + block, false},
                          Case{"patched", Bytes("xy") + Bytes(3, '\0') + block + "tail", true}}) {
        m.middle = c.middle;
        // The map object is shared by the cases, so the flag is reset to show what this call alone
        // does.
        m._objects_dirty = false;
        EXPECT_EQ(_restrict_sea_content(m), c.patched) << c.name;
        EXPECT_EQ(m._objects_dirty, c.patched) << c.name;
        if (!c.patched) {
            EXPECT_EQ(m.middle, c.middle) << c.name;
            continue;
        }
        // The three zero bytes grow into 44, hence 41 more, and the block now starts at 2 + 44 =
        // 46 with the tail behind it unchanged.
        EXPECT_EQ(m.middle.size(), c.middle.size() + 41);
        EXPECT_EQ(m.middle.substr(0, 5), Bytes("xy\x01\x00\x00", 5));
        EXPECT_EQ(m.middle.substr(2 + 44), block + "tail");
        const Bytes once = m.middle;
        // A second call must find nothing to do, or each pass would add another 41 bytes.
        EXPECT_FALSE(_restrict_sea_content(m));
        EXPECT_EQ(m.middle, once);
    }
}

}  // namespace
}  // namespace brimsolt::generator
