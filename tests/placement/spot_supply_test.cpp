#include "placement/spot_supply.hpp"

#include <gtest/gtest.h>

#include <map>
#include <queue>
#include <stdexcept>

#include "core/random.hpp"
#include "placement/placement_fixture.hpp"

using namespace brimsolt;
using namespace brimsolt::placement;
using namespace brimsolt::placement::spot_supply;
using namespace brimsolt::placement::testing;

namespace {

bool native_loaded() { return grid::tile_map::detail::_core() != nullptr; }

// The back ends a test can run on here.
std::vector<bool> back_ends() { return native_loaded() ? std::vector<bool>{false, true} : std::vector<bool>{false}; }

std::int64_t cheb(Cell a, Cell b) { return std::max(std::abs(a.r - b.r), std::abs(a.c - b.c)); }

const CellTest yes = [](Cell) { return true; };
const CellTest no = [](Cell) { return false; };

// The supply's contract by brute force: queued cells judged in the order of their true
// capped distance to every centre (largest first, then row, then column).
struct Reference {
    std::vector<Cell> centres;
    std::map<Cell, std::int64_t> queued;  // cell -> its true distance

    Reference(const std::vector<Cell>& cells, const std::vector<Cell>& seeds) : centres(seeds) {
        for (const Cell& c : cells) queued[c] = distance(c);
    }
    std::int64_t distance(Cell c) const {
        std::int64_t best = FAR_;
        for (const Cell& p : centres) best = std::min(best, cheb(c, p));
        return best;
    }
    void requeue(Cell c) { queued[c] = distance(c); }
    void mark_placed(Cell c) {
        centres.push_back(c);
        for (auto& [q, d] : queued) d = std::min(d, cheb(q, c));
    }
    std::optional<Cell> take(const CellTest& accept, double min_dist, const CellTest& dead) {
        using Key = std::pair<std::int64_t, Cell>;
        std::vector<Key> all;
        for (const auto& [c, d] : queued) all.emplace_back(-d, c);
        std::priority_queue<Key, std::vector<Key>, std::greater<Key>> order(std::greater<Key>{}, std::move(all));
        for (; !order.empty(); order.pop()) {
            const auto [key, c] = order.top();
            if (static_cast<double>(-key) < min_dist) return std::nullopt;
            if (dead(c)) {
                queued.erase(c);
                continue;
            }
            if (accept(c)) {
                queued.erase(c);
                return c;
            }
        }
        return std::nullopt;
    }
};

}  // namespace

TEST(FarthestFirst, DrawOrderFloorAndLength) {
    for (bool native : back_ends()) {
        SCOPED_TRACE(native ? "native" : "portable");
        // No centres: every cell measures 64, so (row, col) order decides, whatever the
        // order given.
        FarthestFirstSpots fresh({{9, 4}, {3, 7}, {3, 2}, {12, 1}}, {}, native);
        EXPECT_EQ(fresh.native(), native);
        EXPECT_EQ(fresh._distance(Cell{400, 400}), 64);
        EXPECT_EQ(fresh.take(yes, 64), (Cell{3, 2}));
        EXPECT_EQ(fresh.take([](Cell c) { return c.r > 5; }, 64), (Cell{9, 4}));
        EXPECT_EQ(fresh.size(), 2u);

        // A seed at (10, 10): (10, 16) is 6 away, (10, 14) 4, (20, 10) 10, (10, 30) 20.
        FarthestFirstSpots s({{10, 16}, {10, 14}, {20, 10}, {10, 30}}, {{10, 10}}, native);
        EXPECT_EQ(s.take(yes, 65), std::nullopt);  // a floor above the cap
        EXPECT_EQ(s.size(), 4u);
        EXPECT_EQ(s.take(yes, 20), (Cell{10, 30}));  // exactly at the floor
        s.mark_placed(Cell{20, 12});  // (20, 10) now 2 away, stale in the queue
        EXPECT_EQ(s.take(yes, 5), (Cell{10, 16}));
        EXPECT_EQ(s.take(yes, 5), std::nullopt);  // (10, 14) is 4 away
        s.requeue(Cell{10, 16});
        EXPECT_EQ(s.size(), 3u);
        // Nothing accepted with no floor: every entry comes back.
        EXPECT_EQ(s.take(no, 0), std::nullopt);
        EXPECT_EQ(s.size(), 3u);
        // A condemned cell leaves for good before accept is asked; the length drops by the
        // taken one and the condemned one.
        std::vector<Cell> asked;
        const auto cell = s.take(
            [&](Cell c) {
                asked.push_back(c);
                return true;
            },
            -5, [](Cell c) { return c == Cell{10, 16}; });
        EXPECT_EQ(cell, (Cell{10, 14}));
        EXPECT_EQ(asked, (std::vector<Cell>{Cell{10, 14}}));
        EXPECT_EQ(s.size(), 1u);
        // An error in accept passes on; the entries deferred before it come back, the one
        // under test does not.
        FarthestFirstSpots t({{1, 1}, {1, 2}, {1, 3}}, {}, native);
        EXPECT_THROW(t.take(
                         [](Cell c) {
                             if (c == Cell{1, 2}) throw std::runtime_error("accept failed");
                             return false;
                         },
                         0),
                     std::runtime_error);
        EXPECT_EQ(t.size(), 2u);
        EXPECT_EQ(t.take(yes, 0), (Cell{1, 1}));
        EXPECT_EQ(t.take(yes, 0), (Cell{1, 3}));
    }
}

// Both back ends on twin contexts of every map size (random flags, regions, water and
// gate-clear cells), through random sequences of draws, requeues and placements, against
// each other and against the brute-force reference.
TEST(FarthestFirstDifferential, NativeAndPortableDrawTheSameCells) {
    if (!native_loaded()) GTEST_SKIP() << "native library not loaded";
    struct Geom {
        int pad;
        std::optional<std::vector<Cell>> body;
    };
    const std::vector<Geom> geoms = {
        {0, std::vector<Cell>{}},
        {1, std::vector<Cell>{}},
        {0, std::vector<Cell>{{0, 1}, {1, 0}, {1, 1}}},
        {1, std::vector<Cell>{{-1, 2}}},
        // A wide body: the edge test refuses many anchors far from every centre, which wait
        // apart from the queue while the draws keep this body.
        {0, std::vector<Cell>{{-6, 0}, {6, 0}, {0, -6}, {0, 6}}},
        {0, std::nullopt},  // no body offsets: served by the portable queue on both sides
    };
    const std::vector<double> floors = {0, 3, 7.5, 12, 30, 64};
    const std::vector<domain::RegionValue> regions = {domain::ZoneId(1), domain::ZoneId(2),
                                                      domain::ZoneId(std::string("1"))};
    for (int size : {76, 152, 228, 304}) {
        SCOPED_TRACE(size);
        auto nat_ctx = make_context(size, true);
        auto py_ctx = make_context(size, false);
        MapState& n = *nat_ctx;
        MapState& p = *py_ctx;
        scatter_grid(n, static_cast<std::uint64_t>(size) * 3);
        scatter_grid(p, static_cast<std::uint64_t>(size) * 3);
        core::Random rng(size);
        std::vector<Cell> cells, seeds;
        for (const auto& [c, v] : p.region())
            if (v.is_zone() && rng.random() < 0.25) (rng.random() < 0.02 ? seeds : cells).push_back(c);
        FarthestFirstSpots nat(cells, seeds, true);
        FarthestFirstSpots py(cells, seeds, false);
        Reference ref(cells, seeds);
        std::vector<Cell> taken, condemned;
        int hits = 0;
        for (int step = 0; step < 300; ++step) {
            const double u = rng.random();
            if (u < 0.15 && !taken.empty()) {  // give a drawn cell back
                const std::size_t i = static_cast<std::size_t>(rng.randrange(static_cast<std::int64_t>(taken.size())));
                const Cell c = taken[i];
                taken.erase(taken.begin() + static_cast<std::ptrdiff_t>(i));
                nat.requeue(c);
                py.requeue(c);
                ref.requeue(c);
            } else if (u < 0.35 && !taken.empty()) {  // place an object on a drawn cell
                const Cell c = taken.back();
                taken.pop_back();
                for (MapState* s : {&n, &p}) s->occ().add_flag(c, Occ::PLACED);
                nat.mark_placed(c);
                py.mark_placed(c);
                ref.mark_placed(c);
            } else if (u < 0.4) {  // an object elsewhere condemns its anchor
                const Cell c = cells[static_cast<std::size_t>(rng.randrange(static_cast<std::int64_t>(cells.size())))];
                for (MapState* s : {&n, &p}) s->occ().add_flag(c, Occ::PLACED);
                condemned.push_back(c);
            } else if (u < 0.43 && !condemned.empty()) {
                // That object is taken off again: the anchor lives on unless a draw met it
                // while condemned.
                const Cell c = condemned.front();
                condemned.erase(condemned.begin());
                for (MapState* s : {&n, &p}) s->occ().discard_flag(c, Occ::PLACED);
            } else {
                // The draws the native field cannot make come last, once it has served the rest.
                const bool late = step >= 240;
                const auto pick = [&](std::size_t n, std::size_t early) {
                    return static_cast<std::size_t>(rng.randrange(static_cast<std::int64_t>(late ? n : early)));
                };
                const Geom& g = geoms[pick(geoms.size(), geoms.size() - 1)];
                const double floor = floors[pick(floors.size(), floors.size())];
                const auto& region = regions[pick(regions.size(), regions.size() - 1)];
                const bool avoid_clear = rng.random() < 0.5;
                CellSet ngc;
                for (int k = 0; k < 20; ++k)
                    ngc.insert(cells[static_cast<std::size_t>(rng.randrange(static_cast<std::int64_t>(cells.size())))]);
                const FreeGeometry gn = prepare_free_geom(n, g.pad, 0, std::nullopt, g.body);
                const FreeGeometry gp = prepare_free_geom(p, g.pad, 0, std::nullopt, g.body);
                const auto a = nat.take_free(n, ngc, gn, region, avoid_clear, floor);
                const auto b = py.take_free(p, ngc, gp, region, avoid_clear, floor);
                const auto dead = [&](Cell c) { return p.occ().has_flag(c, Occ::PLACED); };
                const auto accept = [&](Cell c) {
                    return !ngc.contains(c) && !dead(c) &&
                           free_prepared(p, c.r, c.c, gp, {.region = region, .avoid_clear = avoid_clear});
                };
                const auto want = ref.take(accept, floor, dead);
                ASSERT_EQ(a, b) << "step " << step;
                ASSERT_EQ(b, want) << "step " << step;
                if (a) {
                    taken.push_back(*a);
                    ++hits;
                }
            }
            if (step < 240) ASSERT_TRUE(nat.native());
            ASSERT_EQ(nat.size(), py.size()) << "step " << step;
            ASSERT_EQ(py.size(), ref.queued.size()) << "step " << step;
            const Cell probe = cells[static_cast<std::size_t>(rng.randrange(static_cast<std::int64_t>(cells.size())))];
            ASSERT_EQ(nat._distance(probe), ref.distance(probe));
            ASSERT_EQ(py._distance(probe), ref.distance(probe));
        }
        EXPECT_GT(hits, 20);  // the sequence reaches accepted draws
        EXPECT_FALSE(nat.native());  // the draws without body offsets moved it to the portable queue
    }
}

// Long runs of centres recorded between draws: a stale entry is brought up to date against
// hundreds of new centres at once, near and far from it (some cells stay past the cap), and
// the draws still follow the true distances.
TEST(FarthestFirst, LongRunsOfNewCentresBetweenDraws) {
    for (bool native : back_ends()) {
        SCOPED_TRACE(native ? "native" : "portable");
        core::Random rng(11);
        std::vector<Cell> cells;
        for (int r = 1; r <= 200; r += 3)
            for (int c = 1; c <= 200; c += 3) cells.push_back(Cell{r, c});
        // `s` draws (the generic take moves a native queue to the portable one); `kept` only
        // measures, so it stays on its back end.
        FarthestFirstSpots s(cells, {{100, 100}}, native);
        FarthestFirstSpots kept(cells, {{100, 100}}, native);
        Reference ref(cells, {{100, 100}});
        for (int round : {40, 300, 1200}) {
            SCOPED_TRACE(round);
            const std::int64_t prev = s._order_len();
            // Centres in the upper left only: the lower right stays at the cap.
            for (int i = 0; i < round; ++i) {
                const Cell p{1 + static_cast<int>(rng.randrange(120)), 1 + static_cast<int>(rng.randrange(120))};
                s.mark_placed(p);
                kept.mark_placed(p);
                ref.mark_placed(p);
            }
            ASSERT_EQ(kept.native(), native);
            // Fixed probes, and the centres at both ends of the run and the last one before it:
            // the run starts exactly at prev.
            const auto first = static_cast<std::size_t>(prev);
            for (const Cell probe : {Cell{1, 1}, Cell{60, 61}, Cell{119, 2}, Cell{130, 130}, Cell{199, 199},
                                     ref.centres[first - 1], ref.centres[first], ref.centres.back()}) {
                std::int64_t since = FAR_;
                for (std::size_t i = static_cast<std::size_t>(prev); i < ref.centres.size(); ++i)
                    since = std::min(since, cheb(probe, ref.centres[i]));
                for (int cached : {0, 2, 9, 64}) {
                    EXPECT_EQ(kept._distance_since(probe, prev, cached), std::min<std::int64_t>(cached, since))
                        << probe.r << "," << probe.c << " cached " << cached;
                }
                EXPECT_EQ(kept._distance(probe), ref.distance(probe));
            }
            for (int k = 0; k < 30; ++k) {
                const auto want = ref.take(yes, 0, no);
                ASSERT_EQ(s.take(yes, 0), want) << "draw " << k;
                if (want && k % 3 == 0) {
                    s.mark_placed(*want);
                    kept.mark_placed(*want);
                    ref.mark_placed(*want);
                }
            }
            ASSERT_EQ(s.size(), ref.queued.size());
        }
    }
}
