#include "grid/map_geometry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <vector>

#include "cell_print.hpp"
#include "core/errors.hpp"
#include "grid/ring.hpp"

using brimsolt::core::Cell;
using brimsolt::grid::map_geometry::gen_row_records;
using brimsolt::grid::map_geometry::MapGeometry;
using brimsolt::grid::map_geometry::RowRecord;
using brimsolt::grid::map_geometry::detail::_cdiv;

namespace brimsolt::grid::map_geometry {
inline void PrintTo(const RowRecord& r, std::ostream* os) {
    *os << "(" << r.base << ", " << r.col_start << ", " << r.col_end << ")";
}
}  // namespace brimsolt::grid::map_geometry

TEST(MapGeometry, CdivTruncatesTowardZero) {
    struct Case {
        std::int64_t a, b, q;
    };
    for (const Case& c : std::vector<Case>{
             {-2495, 64, -38}, {2495, 64, 38}, {-7, 2, -3}, {7, -2, -3}, {-8, 2, -4}, {-7, -2, 3},
             {0, 5, 0}}) {
        EXPECT_EQ(_cdiv(c.a, c.b), c.q) << c.a << " / " << c.b;
    }
}

// The row records of the four map sizes against the published tables.
TEST(MapGeometry, RowRecordsOfTheFourSizes) {
    struct Case {
        int size;
        std::vector<RowRecord> first3;
        RowRecord mid_a, mid_b, last;
        std::int64_t total;
    };
    const std::vector<Case> cases{
        {76, {{-37, 37, 39}, {-34, 36, 40}, {-29, 35, 41}}, {1406, 0, 76}, {1482, 0, 76}, {2925, 37, 39}, 2964},
        {152, {{-75, 75, 77}, {-72, 74, 78}, {-67, 73, 79}}, {5700, 0, 152}, {5852, 0, 152}, {11627, 75, 77}, 11704},
        {228, {{-113, 113, 115}, {-110, 112, 116}, {-105, 111, 117}}, {12882, 0, 228}, {13110, 0, 228}, {26105, 113, 115}, 26220},
        {304, {{-151, 151, 153}, {-148, 150, 154}, {-143, 149, 155}}, {22952, 0, 304}, {23256, 0, 304}, {46359, 151, 153}, 46512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const MapGeometry geo(c.size);
        ASSERT_EQ(geo.records.size(), static_cast<std::size_t>(c.size));
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(geo.records[i], c.first3[i]);
        EXPECT_EQ(geo.records[c.size / 2 - 1], c.mid_a);
        EXPECT_EQ(geo.records[c.size / 2], c.mid_b);
        EXPECT_EQ(geo.records.back(), c.last);
        EXPECT_EQ(geo.tiles_per_level, c.total);
        EXPECT_EQ(c.total, c.size * (c.size + 2) / 2);
        // Every row follows the closed form of the diamond.
        const int S = c.size;
        for (int r = 0; r < S; ++r) {
            const RowRecord& rec = geo.records[r];
            if (r < S / 2) {
                EXPECT_EQ(rec.col_start, S / 2 - 1 - r);
                EXPECT_EQ(rec.col_end, S / 2 + 1 + r);
            } else {
                EXPECT_EQ(rec.col_start, r - S / 2);
                EXPECT_EQ(rec.col_end, 3 * S / 2 - r);
            }
        }
    }
}

// The elevation node layout (one row more) gives the elevation sizes.
TEST(MapGeometry, ElevationLayoutAndSizes) {
    const std::map<int, std::int64_t> elevation{{76, 3117}, {152, 12009}, {228, 26677}, {304, 47121}};
    for (const auto& [size, bytes] : elevation) {
        EXPECT_EQ(gen_row_records(size + 1).second, bytes) << size;
        EXPECT_EQ(MapGeometry(size).elevation_size, bytes);
    }
    const auto [recs, total] = gen_row_records(77);
    EXPECT_EQ(recs[0], (RowRecord{-37, 37, 40}));
    EXPECT_EQ(recs[1], (RowRecord{-33, 36, 41}));
    EXPECT_EQ(recs[2], (RowRecord{-27, 35, 42}));
    EXPECT_EQ(recs[37], (RowRecord{1443, 0, 77}));
    EXPECT_EQ(recs[38], (RowRecord{1520, 0, 77}));
    EXPECT_EQ(recs[39], (RowRecord{1597, 0, 77}));
    EXPECT_EQ(recs[76], (RowRecord{3077, 37, 40}));
}

TEST(MapGeometry, ConstructionLevelsAndNames) {
    const MapGeometry two(76, 2);
    EXPECT_EQ(two.tiles_per_level, 2964);
    EXPECT_EQ(two.total_tiles, 5928);
    EXPECT_EQ(two.elevation_size, 6234);
    EXPECT_EQ(two.tile_index(1, 38, 1), 2964);
    EXPECT_THROW(MapGeometry(100), brimsolt::core::LookupError);
    EXPECT_EQ(MapGeometry(76).size_name(), "S");
    EXPECT_EQ(MapGeometry(152).size_name(), "M");
    EXPECT_EQ(MapGeometry(228).size_name(), "L");
    EXPECT_EQ(MapGeometry(304).size_name(), "XL");
    MapGeometry odd(76);
    odd.map_size = 100;
    EXPECT_EQ(odd.size_name(), "?100");
}

TEST(MapGeometry, TileIndexExamples) {
    const MapGeometry geo(76);
    struct Case {
        std::int64_t r, c;
        std::optional<std::int64_t> index;
    };
    constexpr std::int64_t MIN = INT64_MIN, MAX = INT64_MAX;
    for (const Case& c : std::vector<Case>{{1, 38, 0},      {1, 39, 1},      {2, 37, 2},
                                           {38, 1, 1406},   {39, 1, 1482},   {39, 39, 1520},
                                           {39, 76, 1557},  {76, 38, 2962},  {76, 39, 2963},
                                           {1, 37, {}},     {1, 40, {}},     {0, 38, {}},
                                           {77, 38, {}},    {39, 77, {}},    {-5, -5, {}},
                                           {MIN, 38, {}},   {39, MIN, {}},   {MAX, MAX, {}}}) {
        EXPECT_EQ(geo.tile_index(c.r, c.c), c.index) << c.r << "," << c.c;
        EXPECT_EQ(geo.in_diamond(c.r, c.c), c.index.has_value());
    }
}

// tile_index inverts the iteration over the whole diamond, on every size and level, and no
// cell of the square and its ring outside the iteration has an index.
TEST(MapGeometry, TileIndexInvertsIteration) {
    for (int size : {76, 152, 228, 304}) {
        SCOPED_TRACE(size);
        const MapGeometry geo(size, 2);
        for (int level : {0, 1}) {
            std::vector<char> seen(static_cast<std::size_t>(size + 2) * (size + 2), 0);
            std::int64_t expected = level * geo.tiles_per_level;
            for (const auto& t : geo.iter_cells(level)) {
                ASSERT_EQ(t.index, expected);
                ASSERT_EQ(geo.tile_index(t.row, t.col, level), t.index);
                seen[static_cast<std::size_t>(t.row) * (size + 2) + t.col] = 1;
                ++expected;
            }
            EXPECT_EQ(expected, (level + 1) * geo.tiles_per_level);
            for (int r = 0; r < size + 2; ++r)
                for (int c = 0; c < size + 2; ++c)
                    ASSERT_EQ(geo.in_diamond(r, c), seen[static_cast<std::size_t>(r) * (size + 2) + c] != 0)
                        << r << "," << c;
        }
    }
    const MapGeometry geo(76);
    auto it = geo.iter_cells().begin();
    EXPECT_EQ(it->row, 1);
    EXPECT_EQ(it->col, 38);
    ++it;
    EXPECT_EQ(it->col, 39);
    ++it;
    EXPECT_EQ((std::pair{it->row, it->col}), (std::pair{2, 37}));
}

// The frame is the diamond's cells with a neighbour off it, on every size: the first row's,
// the widest row's ends, and a ring one step in from them; an inner cell is not on it.
TEST(MapGeometry, TheFrameIsTheCellsBesideTheDiamondsEdge) {
    for (int size : {76, 152, 228, 304}) {
        SCOPED_TRACE(size);
        const MapGeometry geo(size);
        std::int64_t frame = 0;
        for (const auto& t : geo.iter_cells()) {
            const Cell c{static_cast<int>(t.row), static_cast<int>(t.col)};
            const auto n8 = MapGeometry::neighbours8(c);
            const bool beside = std::any_of(n8.begin(), n8.end(), [&](Cell n) { return !geo.in_diamond(n.r, n.c); });
            ASSERT_EQ(geo.on_frame(c), beside) << c.r << "," << c.c;
            frame += beside;
        }
        EXPECT_LT(frame, geo.tiles_per_level / 8);
    }
    const MapGeometry geo(76);
    EXPECT_TRUE(geo.on_frame({1, 38}));
    EXPECT_TRUE(geo.on_frame({39, 1}));
    EXPECT_TRUE(geo.on_frame({38, 2}));  // the row below is a column wider, the row above narrower
    EXPECT_FALSE(geo.on_frame({39, 39}));
    EXPECT_FALSE(geo.on_frame({3, 38}));
}

TEST(MapGeometry, NeighboursFollowTheTables) {
    EXPECT_EQ(MapGeometry::neighbours4({1, 38}),
              (std::array<Cell, 4>{{{0, 38}, {2, 38}, {1, 37}, {1, 39}}}));
    EXPECT_EQ(MapGeometry::neighbours8({10, 20}),
              (std::array<Cell, 8>{{{9, 20}, {11, 20}, {10, 19}, {10, 21}, {9, 19}, {9, 21}, {11, 19}, {11, 21}}}));
}

TEST(MapGeometry, PinchRule) {
    int calls = 0;
    auto none_open = [&](Cell) {
        ++calls;
        return false;
    };
    EXPECT_FALSE(MapGeometry::pinch_blocked(5, 5, 1, 0, none_open));
    EXPECT_FALSE(MapGeometry::pinch_blocked(5, 5, 0, -1, none_open));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(MapGeometry::pinch_blocked(5, 5, 1, 1, none_open));
    EXPECT_EQ(calls, 2);
    // The row-side cell open: not blocked, and the column-side cell is not consulted.
    std::vector<Cell> asked;
    auto row_side = [&](Cell c) {
        asked.push_back(c);
        return c == Cell{6, 5};
    };
    EXPECT_FALSE(MapGeometry::pinch_blocked(5, 5, 1, 1, row_side));
    EXPECT_EQ(asked, (std::vector<Cell>{{6, 5}}));
    auto col_side = [](Cell c) { return c == Cell{5, 6}; };
    EXPECT_FALSE(MapGeometry::pinch_blocked(5, 5, 1, 1, col_side));
}

// A fixture of open cells drawn as text: '.' open, '#' closed.
namespace {
std::set<Cell> open_cells(const std::vector<std::string>& rows) {
    std::set<Cell> out;
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        for (int c = 0; c < static_cast<int>(rows[r].size()); ++c)
            if (rows[r][c] == '.') out.insert({r, c});
    return out;
}
}  // namespace

TEST(MapGeometry, FloodModes) {
    // Two rooms that touch only diagonally at (1,1)-(2,2), and a third reached only through
    // a corridor going round.
    const auto open = open_cells({
        "##....",
        "#.##.#",
        "##.#.#",
        "##...#",
        "######",
    });
    auto pred = [&](Cell c) { return open.count(c) != 0; };
    const std::set<Cell> all_but_corner = [&] {
        auto s = open;
        s.erase({1, 1});
        return s;
    }();
    // Diagonal with pinch: (1,1) is reached neither from (2,2) (both flanks closed).
    EXPECT_EQ(MapGeometry::flood(std::vector<Cell>{{3, 2}}, pred), all_but_corner);
    // Without pinch the diagonal step is taken.
    EXPECT_EQ(MapGeometry::flood(std::vector<Cell>{{3, 2}}, pred, true, false), open);
    // Four directions only: same as pinch here.
    EXPECT_EQ(MapGeometry::flood(std::vector<Cell>{{3, 2}}, pred, false), all_but_corner);
    // Closed starts are dropped; no starts give nothing; a start twice is reached once.
    EXPECT_TRUE(MapGeometry::flood(std::vector<Cell>{{0, 0}}, pred).empty());
    EXPECT_TRUE(MapGeometry::flood(std::vector<Cell>{}, pred).empty());
    EXPECT_EQ(MapGeometry::flood(std::vector<Cell>{{1, 1}, {1, 1}}, pred), (std::set<Cell>{{1, 1}}));
}

TEST(MapGeometry, PinchedCellStillReachedByAnotherWay) {
    // From the first start (0,0) the step to (1,1) is pinched; the second start reaches it.
    const auto open = open_cells({
        ".#.",
        "#..",
    });
    auto pred = [&](Cell c) { return open.count(c) != 0; };
    EXPECT_EQ(MapGeometry::flood(std::vector<Cell>{{0, 0}}, pred), (std::set<Cell>{{0, 0}}));
    EXPECT_EQ(MapGeometry::flood(std::vector<Cell>{{0, 0}, {0, 2}}, pred),
              (std::set<Cell>{{0, 0}, {0, 2}, {1, 1}, {1, 2}}));
}

TEST(MapGeometry, FloodOfTheWholeDiamond) {
    const MapGeometry geo(76);
    auto pred = [&](Cell c) { return geo.in_diamond(c.r, c.c); };
    EXPECT_EQ(MapGeometry::flood(std::vector<Cell>{{38, 38}}, pred).size(), 2964u);
    EXPECT_EQ(MapGeometry::flood(std::vector<Cell>{{38, 38}}, pred, false).size(), 2964u);
}

TEST(Ring, OpenCellsFallIntoRuns) {
    // Open ring cells as bits in ring order, clockwise from the north-west one.
    struct Case {
        unsigned open;
        bool splits;
    };
    for (const Case& k : std::vector<Case>{{0x00, false},    // nothing open
                                           {0x01, false},    // one cell
                                           {0x03, false},    // one run
                                           {0x81, false},    // one run across the ring's start
                                           {0xFF, false},    // the whole ring
                                           {0x11, true},     // two opposite corners
                                           {0x22, true},     // north and south
                                           {0x7F, false},    // all but one
                                           {0x55, true}}) {  // the four corners
        std::vector<Cell> asked;
        const Cell centre{10, 20};
        const bool got = brimsolt::grid::ring::ring_splits(centre, [&](Cell c) {
            asked.push_back(c);
            for (std::size_t i = 0; i < 8; ++i)
                if (centre + brimsolt::grid::ring::RING[i] == c) return ((k.open >> i) & 1u) != 0;
            return false;
        });
        EXPECT_EQ(got, k.splits) << k.open;
        EXPECT_EQ(asked.size(), 8u);
        EXPECT_EQ(asked.front(), (Cell{9, 19}));
        EXPECT_EQ(asked.back(), (Cell{10, 19}));
    }
}

TEST(MapGeometry, BreadthFirstWalk) {
    using Walk = MapGeometry::Walk;
    const auto open = open_cells({
        "##....",
        "#.##.#",
        "##.#.#",
        "##...#",
        "######",
    });
    const std::array<Cell, 4> four{{{-1, 0}, {1, 0}, {0, -1}, {0, 1}}};
    // Distances and the order cells are taken in: nearest first, ties in the order queued.
    std::map<Cell, int> dist{{{3, 2}, 0}};
    std::vector<Cell> taken;
    const bool stopped = MapGeometry::breadth_first(
        {{3, 2}}, four,
        [&](Cell c) {
            taken.push_back(c);
            return Walk::enter;
        },
        [&](Cell from, Cell to) {
            if (!open.count(to) || dist.count(to)) return Walk::skip;
            dist[to] = dist[from] + 1;
            return Walk::enter;
        });
    EXPECT_FALSE(stopped);
    EXPECT_EQ(taken, (std::vector<Cell>{{3, 2}, {2, 2}, {3, 3}, {3, 4}, {2, 4}, {1, 4}, {0, 4},
                                        {0, 3}, {0, 5}, {0, 2}}));
    EXPECT_EQ(dist.at({0, 2}), 7);
    EXPECT_FALSE(dist.count({1, 1}));

    // A stop from the visit ends the walk at once; a skip from take keeps a cell's neighbours out.
    std::vector<Cell> visited;
    EXPECT_TRUE(MapGeometry::breadth_first({{3, 2}}, four, [&](Cell, Cell to) {
        visited.push_back(to);
        return to == Cell{3, 3} ? Walk::stop : Walk::skip;
    }));
    EXPECT_EQ(visited, (std::vector<Cell>{{2, 2}, {4, 2}, {3, 1}, {3, 3}}));
    std::size_t offered = 0;
    EXPECT_FALSE(MapGeometry::breadth_first(
        {{3, 2}, {0, 4}}, four, [](Cell c) { return c == Cell{3, 2} ? Walk::skip : Walk::enter; },
        [&](Cell from, Cell) {
            EXPECT_EQ(from, (Cell{0, 4}));
            ++offered;
            return Walk::skip;
        }));
    EXPECT_EQ(offered, 4u);
}

TEST(MapGeometry, BreadthFirstDistancesOverALongQueue) {
    // A 60 x 60 square walked from one corner: every cell's distance is its row plus column,
    // also after the walked front of the queue has been dropped.
    using Walk = MapGeometry::Walk;
    const std::array<Cell, 4> four{{{-1, 0}, {1, 0}, {0, -1}, {0, 1}}};
    std::vector<int> dist;
    const auto at = [&](Cell c) -> int& { return dist[static_cast<std::size_t>(c.r * 60 + c.c)]; };
    const auto visit = [&](Cell from, Cell to) {
        if (to.r < 0 || to.r >= 60 || to.c < 0 || to.c >= 60) return Walk::skip;
        if (at(to) >= 0) return Walk::skip;
        at(to) = at(from) + 1;
        return Walk::enter;
    };
    const auto take = [](Cell) { return Walk::enter; };
    for (const bool in_own_queue : {false, true}) {
        SCOPED_TRACE(in_own_queue ? "caller's queue" : "walk's queue");
        dist.assign(60 * 60, -1);
        dist[0] = 0;
        std::vector<Cell> queue{{0, 0}};
        if (in_own_queue)
            EXPECT_FALSE(MapGeometry::breadth_first_in(queue, four, take, visit));
        else
            EXPECT_FALSE(MapGeometry::breadth_first(queue, four, take, visit));
        for (int r = 0; r < 60; ++r)
            for (int c = 0; c < 60; ++c) ASSERT_EQ(at(Cell{r, c}), r + c);
        if (!in_own_queue) continue;
        // The caller's queue keeps every cell queued, once each, nearest first.
        ASSERT_EQ(queue.size(), 3600u);
        EXPECT_EQ(queue.front(), (Cell{0, 0}));
        EXPECT_EQ(std::set<Cell>(queue.begin(), queue.end()).size(), 3600u);
        for (std::size_t i = 1; i < queue.size(); ++i) ASSERT_LE(at(queue[i - 1]), at(queue[i]));
    }
}
