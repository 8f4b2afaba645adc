#include "placement/spots.hpp"

#include <gtest/gtest.h>

#include <set>

#include "core/cell_distance.hpp"
#include "core/random.hpp"
#include "placement/placement_fixture.hpp"

using namespace brimsolt;
using namespace brimsolt::placement;
using namespace brimsolt::placement::testing;

namespace {

CellSet flagged(const MapState& s, std::uint32_t bit) { return s.occ().members(bit); }

}  // namespace

TEST(Discs, EuclideanCellCounts) {
    for (const auto& [radius, count] : std::vector<std::pair<int, std::size_t>>{{0, 1}, {1, 5}, {2, 13}, {3, 29}, {6, 113}, {-1, 0}}) {
        auto ctx = make_context();
        _mark_clear(*ctx, 30, 30, radius);
        EXPECT_EQ(flagged(*ctx, Occ::CLEAR).size(), count) << radius;
    }
    auto ctx = make_context();
    _mark_safe(*ctx, 30, 30, 3);
    const CellSet safe = flagged(*ctx, Occ::SAFE_ZONE);
    EXPECT_TRUE(safe.contains(Cell{28, 28}));
    EXPECT_TRUE(safe.contains(Cell{27, 30}));
    EXPECT_FALSE(safe.contains(Cell{27, 29}));
    EXPECT_TRUE(flagged(*ctx, Occ::CLEAR).empty());
    _mark_clear(*ctx, 1, 1, 4);  // off-map cells are handed over without error
}

TEST(NearestFree, RingOrder) {
    auto ctx = make_context();
    MapState& s = *ctx;
    const Cell ideal{20, 38};
    const NearestOptions at0{.pad = 0};
    EXPECT_EQ(_nearest_free(s, ideal, at0), ideal);
    EXPECT_EQ(_nearest_free(s, ideal, {.pad = 0, .max_r = 0}), std::nullopt);
    s.occ().add_flag(ideal, Occ::PLACED);
    EXPECT_EQ(_nearest_free(s, ideal, {.pad = 0, .max_r = 1}), std::nullopt);
    EXPECT_EQ(_nearest_free(s, ideal, at0), (Cell{19, 37}));
    for (const Cell& c : {Cell{19, 37}, Cell{19, 38}, Cell{19, 39}, Cell{20, 37}, Cell{21, 38}, Cell{21, 39}})
        s.occ().add_flag(c, Occ::PLACED);
    // Left (21, 37) and right (20, 39): row 20 comes first.
    EXPECT_EQ(_nearest_free(s, ideal, at0), (Cell{20, 39}));
    // A clearance disc is never returned.
    s.occ().add_flag(Cell{20, 39}, Occ::CLEAR);
    EXPECT_EQ(_nearest_free(s, ideal, at0), (Cell{21, 37}));
}

TEST(NearestFree, StartsAtTheFirstRingAsked) {
    auto ctx = make_context();
    MapState& s = *ctx;
    const Cell ideal{20, 38};
    // Rings below min_r are not searched, even when they hold a free cell.
    EXPECT_EQ(_nearest_free(s, ideal, {.pad = 0, .min_r = 2}), (Cell{18, 36}));
    EXPECT_EQ(_nearest_free(s, ideal, {.pad = 0, .max_r = 2, .min_r = 2}), std::nullopt);
    EXPECT_EQ(_nearest_free(s, ideal, {.pad = 0, .min_r = -3}), ideal);
}

// A search that moves its centre one diagonal step may start one ring inside the ring of the
// last answer (or the last ring when there was none) and still give the full search's answer.
TEST(NearestFree, DiagonalStepKeepsTheAnswerFromTheLastRingLessOne) {
    for (const std::uint64_t seed : {1u, 2u, 3u}) {
        auto ctx = make_context();
        MapState& s = *ctx;
        core::Random rng(static_cast<std::int64_t>(seed));
        const int mid = s.geo().map_size / 2;
        // A field of placed cells with a few open holes, rarer towards the top rows.
        for (int r = mid - 24; r <= mid + 24; ++r)
            for (int c = mid - 24; c <= mid + 24; ++c)
                if (rng.random() > 0.001 * (r - mid + 24)) s.occ().add_flag(Cell{r, c}, Occ::PLACED);
        for (const auto& [dr, dc, max_r] :
             std::vector<std::tuple<int, int, int>>{{1, 1, 12}, {-1, 1, 12}, {1, -1, 6}, {-1, -1, 4}}) {
            const NearestOptions full{.pad = 0, .max_r = max_r};
            Cell cand{mid + 3 * dr, mid - 2 * dc};
            int from = 0;
            for (int step = 0; step < 8; ++step) {
                NearestOptions skip = full;
                skip.min_r = from;
                const std::optional<Cell> want = _nearest_free(s, cand, full);
                ASSERT_EQ(_nearest_free(s, cand, skip), want) << seed << " " << step;
                from = std::max(0, (want ? core::chebyshev(*want, cand) : full.max_r) - 1);
                cand = cand + Cell{dr, dc};
            }
        }
    }
}

TEST(NearNet, SidesCountDiagonalsDoNot) {
    auto ctx = make_context();
    MapState& s = *ctx;
    EXPECT_TRUE(_near_net(s, Cell{20, 20}));  // no net at all
    s.add_free_path(Cell{20, 20});
    EXPECT_TRUE(_near_net(s, Cell{20, 20}));
    EXPECT_TRUE(_near_net(s, Cell{20, 21}));
    EXPECT_FALSE(_near_net(s, Cell{21, 21}));
}

// Far from the net the answer turns on whether the net holds any cell at all, which follows
// every change: the net cell found for one question may leave the net, or block foot.
TEST(NearNet, AnEmptyNetIsNearEverywhereWhateverWasAskedBefore) {
    for (bool native : {false, true}) {
        if (native && !grid::tile_map::detail::_core()) continue;
        SCOPED_TRACE(native ? "native" : "portable");
        auto ctx = make_context(76, native);
        MapState& s = *ctx;
        const Cell far{40, 40};
        EXPECT_TRUE(_near_net(s, far));
        s.add_free_path(Cell{20, 20});
        EXPECT_FALSE(_near_net(s, far));
        s.add_free_path(Cell{25, 25});
        s.discard_free_path(Cell{20, 20});
        EXPECT_FALSE(_near_net(s, far));  // another cell holds the net
        s.occ().add_flag(Cell{25, 25}, Occ::SOLID);
        EXPECT_TRUE(_near_net(s, far));  // a blocked cell is off the net
        s.occ().discard_flag(Cell{25, 25}, Occ::SOLID);
        EXPECT_FALSE(_near_net(s, far));
        s.discard_free_path(Cell{25, 25});
        EXPECT_TRUE(_near_net(s, far));
    }
}

TEST(GateApproach, SideRules) {
    auto ctx = make_context();
    MapState& s = *ctx;
    const int mid = s.geo().map_size / 2;
    const Cell gate{mid - 1, 30};  // above: zone 1, below: barrier
    const std::vector<Cell> all{{mid - 2, 30}, {mid, 30}, {mid - 1, 29}, {mid - 1, 31}};
    EXPECT_FALSE(gate_has_zone_approach(s, gate, all, gate, std::nullopt));
    EXPECT_TRUE(gate_has_zone_approach(s, gate, {{mid - 2, 30}, {mid - 1, 29}, {mid - 1, 31}}, gate, std::nullopt) ==
                false);  // only the barrier side is left
    EXPECT_TRUE(gate_has_zone_approach(s, gate, {{mid - 1, 29}}, gate, domain::ZoneId(1)));
    EXPECT_FALSE(gate_has_zone_approach(s, gate, {{mid - 2, 30}, {mid - 1, 29}, {mid - 1, 31}}, gate, domain::ZoneId(2)));
    s.occ().add_flag(Cell{mid - 2, 30}, Occ::PLACED);
    EXPECT_FALSE(gate_has_zone_approach(s, gate, {{mid - 1, 29}, {mid - 1, 31}}, gate, domain::ZoneId(1)));
}

TEST(ZonePool, BuiltOnceShuffledKeepingOffTheBarrier) {
    auto ctx = make_context();
    MapState& s = *ctx;
    const core::Random before = s.rng;
    ZoneCells& pool = _zone_placeable(s, domain::ZoneId(1));
    ASSERT_GT(pool.size(), 10u);
    EXPECT_TRUE(same_state(after_shuffles(before, {pool.size()}), s.rng));
    const core::Random after = s.rng;
    EXPECT_EQ(&_zone_placeable(s, domain::ZoneId(1)), &pool);
    EXPECT_TRUE(same_state(after, s.rng));
    const int mid = s.geo().map_size / 2;
    for (const Cell& c : pool) {
        EXPECT_LT(c.r, mid - 2);
        EXPECT_TRUE(_edge_ok(s, c.r, c.c, s.EDGE_MARGIN()));
    }
    // The row three above the barrier is kept, two above is not.
    EXPECT_TRUE(std::any_of(pool.begin(), pool.end(), [&](Cell c) { return c.r == mid - 3; }));
    // The zone list keeps the region map's order.
    const ZoneCells& cells = _zone_cell_list(s, domain::ZoneId(1));
    EXPECT_TRUE(std::is_sorted(cells.begin(), cells.end()));
    EXPECT_TRUE(_zone_placeable(s, domain::ZoneId(9)).empty());
}

// Barrier cells scattered over a map wider than one word of columns, and some past the
// map's square: the pool holds exactly the zone's edge-safe cells with no barrier cell
// within two steps either way.
TEST(ZonePool, KeepsOffScatteredBarrierCells) {
    auto ctx = make_context(152);
    MapState& s = *ctx;
    core::Random rng(4);
    std::vector<Cell> barrier;
    for (const auto& [c, v] : s.region())
        if (v.is_zone() && rng.random() < 0.01) barrier.push_back(c);
    // Beside the word edges of the columns (63 | 64, 127 | 128), and past the map's square.
    for (const Cell& c : {Cell{20, 63}, Cell{30, 62}, Cell{40, 64}, Cell{50, 65}, Cell{60, 127}, Cell{66, 128},
                          Cell{85, 126}, Cell{90, 129}, Cell{-1, 40}, Cell{1, 400}, Cell{305, 319}, Cell{3, 1}})
        barrier.push_back(c);
    for (const Cell& c : barrier) s.region().insert_or_assign(c, domain::BarrierRegion{});
    barrier.clear();  // with the band between the zones
    for (const auto& [c, v] : s.region())
        if (v.is_barrier()) barrier.push_back(c);
    for (const domain::ZoneId z : {domain::ZoneId(1), domain::ZoneId(2)}) {
        const ZoneCells& pool = _zone_placeable(s, z);
        const std::set<Cell> got(pool.begin(), pool.end());
        std::set<Cell> want;
        for (const Cell& c : _zone_cell_list(s, z)) {
            const bool near = std::any_of(barrier.begin(), barrier.end(),
                                          [&](Cell b) { return core::chebyshev(b, c) <= 2; });
            if (!near && _edge_ok(s, c.r, c.c, s.EDGE_MARGIN())) want.insert(c);
        }
        EXPECT_EQ(got, want);
        EXPECT_GT(want.size(), 1000u);
    }
}

TEST(SpotInZone, DrawsRemovalsAndFallback) {
    auto ctx = make_context();
    MapState& s = *ctx;
    const domain::ZoneId z(2);
    ZoneCells& pool = _zone_placeable(s, z);
    const std::size_t n = pool.size();
    // tries 0: nothing drawn.
    core::Random before = s.rng;
    EXPECT_EQ(_spot_in_zone(s, z, 1, 0), std::nullopt);
    EXPECT_TRUE(same_state(before, s.rng));
    // No net: the first free cell drawn is returned.
    before = s.rng;
    const auto first = _spot_in_zone(s, z);
    ASSERT_TRUE(first);
    core::Random replay = before;
    EXPECT_EQ(pool[static_cast<std::size_t>(replay.randrange(static_cast<std::int64_t>(n)))], *first);
    // With a net far away the first free cell drawn is the fallback.
    s.add_free_path(Cell{10, 38});
    before = s.rng;
    const auto fb = _spot_in_zone(s, z, 1, 5);
    replay = before;
    EXPECT_EQ(fb, pool[static_cast<std::size_t>(replay.randrange(static_cast<std::int64_t>(n)))]);
    // Every cell taken: each draw removes one, then nothing is drawn.
    for (const Cell& c : std::vector<Cell>(pool)) s.occ().add_flag(c, Occ::PLACED);
    EXPECT_EQ(_spot_in_zone(s, z, 1, 100000), std::nullopt);
    EXPECT_TRUE(pool.empty());
    before = s.rng;
    EXPECT_EQ(_spot_in_zone(s, z), std::nullopt);
    EXPECT_TRUE(same_state(before, s.rng));
}

TEST(SpotInZone, KeptAnswersKeepDrawsAndOutcomes) {
    // The same searches on two equal maps, one keeping its answers over the run: every outcome,
    // the pool and the generator's state agree after each call, on either store. The scattered
    // grid leaves cells near and away from the net, dead cells and unfree ones.
    for (const bool native : {false, true}) {
        auto plain_ctx = make_context(76, native);
        auto kept_ctx = make_context(76, native);
        MapState& plain = *plain_ctx;
        MapState& kept = *kept_ctx;
        scatter_grid(plain, 11);
        scatter_grid(kept, 11);
        const domain::ZoneId z(2);
        ASSERT_GT(_zone_placeable(plain, z).size(), 40u);
        ASSERT_EQ(_zone_placeable(plain, z), _zone_placeable(kept, z));
        SpotAnswers answers;
        const std::vector<std::pair<int, int>> runs{{2, 400}, {1, 400}, {2, 3}, {0, 50}, {2, 400}, {1, 1}};
        for (const auto& [pad, tries] : runs)
            for (int k = 0; k < 6; ++k) {
                const auto want = _spot_in_zone(plain, z, pad, tries);
                ASSERT_EQ(_spot_in_zone(kept, z, pad, tries, &answers), want) << native << " " << pad << " " << k;
                ASSERT_TRUE(same_state(plain.rng, kept.rng)) << native << " " << pad << " " << k;
                ASSERT_EQ(_zone_placeable(plain, z), _zone_placeable(kept, z)) << native << " " << pad << " " << k;
            }
    }
}

TEST(FreeAdjacent, RingOneBeforeRingTwo) {
    auto ctx = make_context();
    MapState& s = *ctx;
    const Cell c{20, 38};
    for (int i = 0; i < 20; ++i) {
        const auto a = _free_adjacent(s, c.r, c.c, domain::ZoneId(1));
        ASSERT_TRUE(a);
        EXPECT_EQ(std::max(std::abs(a->r - c.r), std::abs(a->c - c.c)), 1);
    }
    for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) s.occ().add_flag(Cell{c.r + dr, c.c + dc}, Occ::ROAD);
    const core::Random before = s.rng;
    const auto a = _free_adjacent(s, c.r, c.c, domain::ZoneId(1));
    ASSERT_TRUE(a);
    EXPECT_EQ(std::max(std::abs(a->r - c.r), std::abs(a->c - c.c)), 2);
    EXPECT_TRUE(same_state(after_shuffles(before, {8, 16}), s.rng));
    EXPECT_EQ(_free_adjacent(s, c.r, c.c, domain::ZoneId(2)), std::nullopt);
}

TEST(FootprintClear, WithoutEntryAlwaysClear) {
    auto ctx = make_context();
    EXPECT_TRUE(_footprint_clear(*ctx, Cell{0, 0}, nullptr));
    EXPECT_EQ(_cat_footprint(*ctx, nullptr), std::nullopt);
}
