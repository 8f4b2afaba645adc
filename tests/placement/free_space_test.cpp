#include "placement/free_space.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "core/console.hpp"
#include "core/random.hpp"
#include "layout/region_grid.hpp"
#include "placement/placement_fixture.hpp"

namespace placement_free_space_test {

using namespace brimsolt;
using namespace brimsolt::placement;
using namespace brimsolt::placement::testing;
namespace detail = brimsolt::placement::detail;

namespace {

bool native_loaded() { return grid::tile_map::detail::_core() != nullptr; }

// The back ends a test can run on here.
std::vector<bool> back_ends() { return native_loaded() ? std::vector<bool>{false, true} : std::vector<bool>{false}; }

// body(ctx) on a context of each back end, of the map size given, with the grid scattered
// from `seed`.
template <class Body>
void on_each_back_end(int size, std::uint64_t seed, Body&& body) {
    for (bool native : back_ends()) {
        SCOPED_TRACE(native ? "native" : "portable");
        auto ctx = make_context(size, native);
        scatter_grid(*ctx, seed);
        body(*ctx);
    }
}

// n random cells of the square of `side` cells a side whose first row and column are `lo`.
std::vector<Cell> random_cells(core::Random& rng, int n, int side, int lo = 0) {
    std::vector<Cell> out;
    for (int i = 0; i < n; ++i)
        out.push_back(Cell{lo + static_cast<int>(rng.randrange(side)), lo + static_cast<int>(rng.randrange(side))});
    return out;
}

}  // namespace

TEST(EdgeSets, MarginsAndCaches) {
    auto ctx = make_context(76);
    MapState& s = *ctx;
    EXPECT_EQ(*_edge_ok_set(s, 0), *_diamond_cells(s));
    EXPECT_EQ(_diamond_cells(s), _diamond_cells(s));
    EXPECT_EQ(_diamond_cells(s)->size(), static_cast<std::size_t>(s.geo().tiles_per_level));
    const SetPtr none = _edge_ok_set(s, 500);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(_edge_ok_set(s, 500), none);
    EXPECT_EQ(*_edge_ok_set(s, -4), *_edge_ok_set(s, 4));
    // On the portable path the body set of the box (0, 0, 0, 0) is the margin's own set.
    EXPECT_EQ(_body_edge_ok_set(s, {}), _edge_ok_set(s, s.EDGE_MARGIN()));
    EXPECT_EQ(_body_edge_ok_set(s, {{0, 0}}), _edge_ok_set(s, s.EDGE_MARGIN()));
    // Same box, same set.
    EXPECT_EQ(_body_edge_ok_set(s, {{-1, 2}, {0, 1}}), _body_edge_ok_set(s, {{-1, 0}, {0, 2}}));
    // All-negative offsets keep the anchor's own margin.
    const SetPtr neg = _body_edge_ok_set(s, {{-2, -2}});
    for (const Cell& p : *neg) {
        EXPECT_TRUE(_edge_ok(s, p.r, p.c, s.EDGE_MARGIN()));
        EXPECT_TRUE(_edge_ok(s, p.r - 2, p.c - 2, s.EDGE_MARGIN()));
    }
}

TEST(EdgeSets, OneDiagonalProbeOutsideIsNotEdgeOk) {
    auto ctx = make_context(76);
    MapState& s = *ctx;
    const auto& g = s.geo();
    int hits = 0;
    for (const auto& t : g.iter_cells()) {
        const int r = t.row, c = t.col;
        const bool straight = g.in_diamond(r + 2, c) && g.in_diamond(r - 2, c) && g.in_diamond(r, c + 2) &&
                              g.in_diamond(r, c - 2);
        const bool diag = g.in_diamond(r + 2, c + 2) && g.in_diamond(r + 2, c - 2) && g.in_diamond(r - 2, c + 2) &&
                          g.in_diamond(r - 2, c - 2);
        EXPECT_EQ(_edge_ok(s, r, c, 2), straight && diag);
        hits += straight && !diag;
    }
    EXPECT_GT(hits, 0);
}

// The native edge sets against the portable ones on every map size.
TEST(EdgeSetsDifferential, NativeAndPortableSetsAgree) {
    if (!native_loaded()) GTEST_SKIP() << "native library not loaded";
    for (int size : {76, 152, 228, 304}) {
        SCOPED_TRACE(size);
        auto ctx = make_context(size, true);
        MapState& s = *ctx;
        for (int m : {0, 1, 3, 4, 7, 40, 200})
            EXPECT_EQ(detail::edge_ok_set_native(s, m), detail::edge_ok_set_portable(s, m)) << "m=" << m;
        const CellSet base = detail::edge_ok_set_portable(s, s.EDGE_MARGIN());
        for (const std::array<int, 4>& box : {std::array<int, 4>{0, 0, 0, 0}, {-1, 1, -1, 1}, {0, 5, 0, 5},
                                              {-3, 0, 0, 2}, {-6, 0, -6, 0}, {0, 1, -4, 0}})
            EXPECT_EQ(detail::body_edge_ok_set_native(s, box, s.EDGE_MARGIN()),
                      detail::body_edge_ok_set_portable(base, box));
    }
}

// The body edge set of a box on bases that are no diamond: scattered cells, full rows that
// meet the square's rim and its word edges (columns 63/64, 319), a solid block, and cells
// outside the square; each against its definition (p stays when p and p plus every box
// corner are in the base).
TEST(EdgeSets, BodySetOfABoxOnIrregularBases) {
    core::Random rng(11);
    CellSet scattered, rims, block, spilled;
    for (int i = 0; i < 4000; ++i) scattered.insert(Cell{static_cast<int>(rng.randbelow(306)), static_cast<int>(rng.randbelow(320))});
    for (int c = 0; c < 320; ++c)
        for (int r : {0, 1, 2, 150, 304, 305}) rims.insert(Cell{r, c});
    for (int r = 0; r < 306; ++r)
        for (int c : {0, 1, 62, 63, 64, 65, 127, 128, 318, 319}) rims.insert(Cell{r, c});
    for (int r = 40; r < 60; ++r)
        for (int c = 50; c < 140; ++c) block.insert(Cell{r, c});
    spilled = block;
    for (const Cell& c : {Cell{-1, 50}, Cell{41, -2}, Cell{60, 51}, Cell{41, 320}}) spilled.insert(c);
    const std::pair<const char*, const CellSet*> bases[] = {
        {"scattered", &scattered}, {"rims", &rims}, {"block", &block}, {"spilled", &spilled}};
    const std::array<int, 4> boxes[] = {{0, 0, 0, 0},   {-1, 1, -1, 1},  {0, 5, 0, 5},    {-3, 0, 0, 2},
                                        {-6, 0, -6, 0}, {0, 1, -64, 0},  {0, 0, 0, 70},   {-1, 0, -65, 1},
                                        {0, 2, -1, 63}, {-305, 0, 0, 0}, {0, 0, -319, 319}};
    for (const auto& named : bases) {
        const char* name = named.first;
        const CellSet* base = named.second;
        for (const auto& box : boxes) {
            const std::array<Cell, 4> corners{{{box[0], box[2]}, {box[0], box[3]}, {box[1], box[2]}, {box[1], box[3]}}};
            CellSet want;
            for (const Cell& p : *base)
                if (std::all_of(corners.begin(), corners.end(), [&](Cell k) { return base->contains(p + k); }))
                    want.insert(p);
            EXPECT_EQ(detail::body_edge_ok_set_portable(*base, box), want)
                << name << " box " << box[0] << "," << box[1] << "," << box[2] << "," << box[3];
        }
    }
}

// The native free scan against the portable test on random grids of every map size, over a
// table of parameter combinations and random anchors.
TEST(FreeDifferential, NativeScanAgreesWithPortable) {
    if (!native_loaded()) GTEST_SKIP() << "native library not loaded";
    const std::vector<FreeOptions> table = {
        {},
        {.pad = 0},
        {.pad = 2, .avoid_clear = true},
        {.region = domain::ZoneId(1), .pad = 1, .visit = Cell{1, 0}},
        {.region = domain::ZoneId(2), .pad = 1, .fp = 2, .allow_free_paths = true},
        {.pad = 2, .body_radius = 1},
        {.pad = 1, .visit = Cell{0, 4}, .body_radius = 3},
        {.pad = 1, .avoid_clear = true, .body_cells = std::vector<Cell>{{0, 1}, {1, 0}, {1, 1}}},
        {.region = domain::ZoneId(3), .pad = 0, .visit = Cell{2, 2}, .body_cells = std::vector<Cell>{{-2, 3}}},
        {.pad = 3, .fp = 1, .allow_free_paths = true, .body_radius = 0, .body_cells = std::vector<Cell>{}},
        {.region = domain::BarrierRegion{}, .pad = 0},
        {.region = domain::ZoneId(7), .pad = 0},
        {.region = domain::PassageRegion{"passage:1-2"}, .pad = 0, .visit = Cell{0, 1}},
    };
    for (int size : {76, 152, 228, 304}) {
        SCOPED_TRACE(size);
        auto ctx = make_context(size, true);
        MapState& s = *ctx;
        scatter_grid(s, static_cast<std::uint64_t>(size));
        // The same grid on the portable store, where the prepared test runs the portable scan.
        auto pctx = make_context(size, false);
        MapState& p = *pctx;
        scatter_grid(p, static_cast<std::uint64_t>(size));
        // And on the portable store with the region map read from a snapshot.
        auto qctx = make_context(size, false);
        MapState& q = *qctx;
        scatter_grid(q, static_cast<std::uint64_t>(size));
        const layout::geometry_regions::detail::RegionSnapshot snapshot(q);
        core::Random rng(size * 7);
        int accepted = 0;
        for (int i = 0; i < 4000; ++i) {
            const int r = static_cast<int>(rng.randrange(size + 2));
            const int c = static_cast<int>(rng.randrange(size + 2));
            const FreeOptions& o = table[static_cast<std::size_t>(i) % table.size()];
            const bool py = _free_py(s, r, c, o);
            ASSERT_EQ(_free(s, r, c, o), py) << "cell (" << r << ", " << c << ") row " << i % table.size();
            const PreparedOptions po{.region = o.region, .avoid_clear = o.avoid_clear,
                                     .allow_free_paths = o.allow_free_paths, .visit = o.visit};
            ASSERT_EQ(free_prepared(s, r, c, prepare_free_geom(s, o.pad, o.fp, o.body_radius, o.body_cells), po), py);
            ASSERT_EQ(_free_py(p, r, c, o), py);
            ASSERT_EQ(free_prepared(p, r, c, prepare_free_geom(p, o.pad, o.fp, o.body_radius, o.body_cells), po), py)
                << "portable store, cell (" << r << ", " << c << ") row " << i % table.size();
            ASSERT_EQ(_free_py(q, r, c, o), py) << "snapshot, cell (" << r << ", " << c << ") row " << i % table.size();
            ASSERT_EQ(free_prepared(q, r, c, prepare_free_geom(q, o.pad, o.fp, o.body_radius, o.body_cells), po), py);
            accepted += py;
        }
        EXPECT_GT(accepted, 100);  // the table reaches both answers
    }
}

// The prepared test keeps, per anchor, the cell that refused it last time and tests that cell
// first. The grid changes between rounds (refusing cells are cleared, others set), the
// geometries change from one test to the next, and some tests carry a witness of their own
// with any offset at all: every answer stays the plain portable test's.
TEST(FreeDifferential, WitnessesFollowAChangingGrid) {
    const std::vector<FreeOptions> table = {
        {.pad = 1, .avoid_clear = true},
        {.region = domain::ZoneId(1), .pad = 2},
        {.pad = 0, .visit = Cell{1, 0}, .body_cells = std::vector<Cell>{{0, 1}, {1, 0}, {1, 1}}},
        {.region = domain::ZoneId(2), .pad = 1, .allow_free_paths = true, .body_radius = 0},
        {.pad = 3, .body_cells = std::vector<Cell>{{-3, 0}, {0, 2}}},
        {.region = domain::BarrierRegion{}, .pad = 0},
    };
    const std::array<std::uint32_t, 6> bits{Occ::PLACED, Occ::SOLID, Occ::ROAD, Occ::FREE_PATHS, Occ::CLEAR,
                                            Occ::WALK_ONTO};
    on_each_back_end(76, 5, [&](MapState& s) {
        core::Random rng(3);
        const std::vector<Cell> anchors = random_cells(rng, 600, 78);
        std::vector<FreeGeometry> geoms;
        for (const FreeOptions& o : table) geoms.push_back(prepare_free_geom(s, o.pad, o.fp, o.body_radius, o.body_cells));
        int refused = 0, passed = 0;
        for (int round = 0; round < 6; ++round) {
            for (std::size_t i = 0; i < anchors.size(); ++i) {
                const Cell a = anchors[i];
                const std::size_t k = (i + static_cast<std::size_t>(round)) % table.size();
                const FreeOptions& o = table[k];
                const PreparedOptions po{.region = o.region, .avoid_clear = o.avoid_clear,
                                         .allow_free_paths = o.allow_free_paths, .visit = o.visit};
                const bool want = _free_py(s, a.r, a.c, o);
                ASSERT_EQ(free_prepared(s, a.r, a.c, geoms[k], po), want)
                    << "round " << round << " cell (" << a.r << ", " << a.c << ") row " << k;
                FreeWitness own{static_cast<std::int8_t>(rng.randrange(9) - 4), static_cast<std::int8_t>(rng.randrange(9) - 4)};
                const FreeWitness given = own;
                ASSERT_EQ(free_prepared(s, a.r, a.c, geoms[k], po, &own), want)
                    << "own witness, round " << round << " cell (" << a.r << ", " << a.c << ") row " << k;
                if (want) EXPECT_EQ(own, given);  // a test that passes keeps the hint it was given
                (want ? passed : refused) += 1;
            }
            // Clear some cells that refuse anchors now and set others, on the flag layer.
            for (int j = 0; j < 400; ++j) {
                const Cell c{static_cast<int>(rng.randrange(78)), static_cast<int>(rng.randrange(78))};
                const std::uint32_t b = bits[static_cast<std::size_t>(rng.randrange(bits.size()))];
                if (rng.random() < 0.6)
                    s.occ().discard_flag(c, s.occ()._raw(c));
                else
                    s.occ().add_flag(c, b);
            }
        }
        EXPECT_GT(passed, 100);
        EXPECT_GT(refused, 300);
    });
}

// The kept geometries: one per argument list and store, answering as a fresh one.
TEST(FreeDifferential, KeptGeometriesPerArguments) {
    on_each_back_end(76, 9, [](MapState& s) {
        const std::vector<Cell> body{{0, 1}, {1, 0}};
        const FreeGeometry& a = prepared_free_geom(s, 1, 0, std::nullopt, body);
        EXPECT_EQ(&a, &prepared_free_geom(s, 1, 0, std::nullopt, body));
        EXPECT_NE(&a, &prepared_free_geom(s, 2, 0, std::nullopt, body));
        EXPECT_NE(&a, &prepared_free_geom(s, 1, 0, std::nullopt, std::vector<Cell>{{0, 1}}));
        EXPECT_NE(&a, &prepared_free_geom(s, 1, 0, 1, body));
        EXPECT_NE(&prepared_free_geom(s, 1), &prepared_free_geom(s, 1, 1));
        const FreeGeometry fresh = prepare_free_geom(s, 1, 0, std::nullopt, body);
        for (const auto& t : s.geo().iter_cells())
            ASSERT_EQ(free_prepared(s, t.row, t.col, a, {.avoid_clear = true}),
                      free_prepared(s, t.row, t.col, fresh, {.avoid_clear = true}));
    });
}

// The test of many anchors at once answers as the test of each, with and without a region.
TEST(FreeDifferential, ManyAnchorsAnswerAsOneByOne) {
    on_each_back_end(152, 21, [](MapState& s) {
        core::Random rng(8);
        const std::vector<Cell> cells = random_cells(rng, 3000, 160, -4);
        const FreeGeometry& g = prepared_free_geom(s, 1, 0, std::nullopt, std::vector<Cell>{{0, 1}, {1, 1}});
        for (const PreparedOptions& o : {PreparedOptions{}, PreparedOptions{.region = domain::ZoneId(1), .avoid_clear = true},
                                         PreparedOptions{.visit = Cell{1, 0}}}) {
            const std::vector<std::uint8_t> many = free_prepared_many(s, cells, g, o);
            ASSERT_EQ(many.size(), cells.size());
            int yes = 0;
            for (std::size_t i = 0; i < cells.size(); ++i) {
                ASSERT_EQ(many[i] != 0, free_prepared(s, cells[i].r, cells[i].c, g, o)) << i;
                yes += many[i];
            }
            EXPECT_GT(yes, 50);
        }
        EXPECT_TRUE(free_prepared_many(s, {}, g).empty());
    });
}

TEST(Free, ScanRules) {
    auto ctx = make_context(76);
    MapState& s = *ctx;
    const Cell a{20, 38};
    ASSERT_TRUE(_free(s, a.r, a.c));
    // The default 3 x 3 is all body: a skeleton cell refuses it, unless it is the visit cell.
    s.occ().add_flag(Cell{21, 38}, Occ::FREE_PATHS);
    EXPECT_FALSE(_free(s, a.r, a.c));
    EXPECT_TRUE(_free(s, a.r, a.c, {.visit = Cell{1, 0}}));
    EXPECT_TRUE(_free(s, a.r, a.c, {.allow_free_paths = true}));
    // A ring outside the body may hold skeleton and CLEAR cells, not roads.
    EXPECT_TRUE(_free(s, a.r, a.c, {.pad = 1, .avoid_clear = true, .body_radius = 0}));
    s.occ().add_flag(Cell{19, 37}, Occ::CLEAR);
    EXPECT_TRUE(_free(s, a.r, a.c, {.pad = 1, .avoid_clear = true, .body_radius = 0}));
    EXPECT_FALSE(_free(s, a.r, a.c, {.pad = 1, .avoid_clear = true, .allow_free_paths = true}));
    s.occ().add_flag(Cell{19, 39}, Occ::ROAD);
    EXPECT_FALSE(_free(s, a.r, a.c, {.pad = 1, .body_radius = 0}));
    // pad 0: the anchor alone.
    EXPECT_TRUE(_free(s, a.r, a.c, {.pad = 0}));
    // The visit cell: a road outside the square is fine, PLACED or OBSTACLE or off the map is not.
    EXPECT_TRUE(_free(s, a.r, a.c, {.pad = 0, .visit = Cell{-1, 1}}));
    s.occ().add_flag(Cell{20, 41}, Occ::OBSTACLE);
    EXPECT_FALSE(_free(s, a.r, a.c, {.pad = 0, .visit = Cell{0, 3}}));
    EXPECT_FALSE(_free(s, a.r, a.c, {.pad = 0, .visit = Cell{-100, 0}}));
    // A region: a barrier cell in the square refuses an integer zone.
    const int mid = s.geo().map_size / 2;
    EXPECT_TRUE(_free(s, mid - 2, 30, {.region = domain::ZoneId(1)}));
    EXPECT_FALSE(_free(s, mid - 1, 30, {.region = domain::ZoneId(1)}));
    EXPECT_TRUE(_free(s, mid, 30, {.region = domain::BarrierRegion{}, .pad = 0}));
    EXPECT_FALSE(_free(s, mid, 30, {.region = domain::BarrierRegion{}, .pad = 1}));
    // An anchor off the diamond.
    EXPECT_FALSE(_free(s, 0, 0, {.pad = 0}));
}

TEST(Free, ShadowCountsAndReportsMismatches) {
    if (!native_loaded()) GTEST_SKIP() << "native library not loaded";
    auto ctx = make_context(76, true);
    MapState& s = *ctx;
    std::ostringstream out;
    core::ConsoleRedirect redirect(out);
    detail::set_shadow(true);
    const ShadowStats before = _shadow_stats();
    // Water the native mirror does not know of: the two roads disagree where the cell was free.
    std::int64_t free_before = 0;
    for (int c = 30; c < 60; ++c) free_before += _free_py(s, 30, c, {.pad = 0});
    ASSERT_GT(free_before, 20);
    for (int c = 30; c < 60; ++c) s.water_cells().insert(Cell{30, c});
    for (int c = 30; c < 60; ++c) EXPECT_FALSE(_free(s, 30, c, {.pad = 0}));
    EXPECT_FALSE(_free(s, 30, 40, {.region = domain::BarrierRegion{}, .pad = 0}));  // portable road only
    detail::set_shadow(false);
    // With the switch off the native answer is the answer.
    EXPECT_EQ(_free(s, 30, 41, {.pad = 0}),
              _free_native(s.occ(), 30, 41, 0, 0, std::nullopt, 0, std::nullopt, false, false, std::nullopt));
    EXPECT_EQ(_shadow_stats().calls - before.calls, 30);
    EXPECT_EQ(_shadow_stats().mismatch - before.mismatch, free_before);
    const std::string text = out.str();
    EXPECT_NE(text.find("[SHADOW] _free mismatch (30,"),
              std::string::npos);
    std::size_t lines = 0;
    for (char ch : text) lines += ch == '\n';
    EXPECT_EQ(lines, static_cast<std::size_t>(std::clamp<std::int64_t>(20 - before.mismatch, 0, free_before)));
    EXPECT_NE(text.find(") region=None visit=None: py=False nat=True\n"), std::string::npos);
}

TEST(Free, ShadowSummaryLineOnlyWhileTheSwitchIsOn) {
    std::ostringstream out;
    core::ConsoleRedirect redirect(out);
    detail::set_shadow(false);
    _shadow_summary();
    EXPECT_EQ(out.str(), "");
    detail::set_shadow(true);
    const ShadowStats& stats = _shadow_stats();
    _shadow_summary();
    detail::set_shadow(false);
    EXPECT_EQ(out.str(), "[SHADOW] _free calls=" + std::to_string(stats.calls) +
                             " mismatches=" + std::to_string(stats.mismatch) + "\n");
}

}  // namespace placement_free_space_test
