// The route search: its cost terms on small drawn maps, its tie-breaking, the shadow dispatch,
// and the differential test of the portable search against the native router.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <utility>

#include "core/console.hpp"
#include "core/errors.hpp"
#include "road_world.hpp"
#include "stages/roads/corridor.hpp"
#include "stages/roads/route.hpp"
#include "stages/roads/search.hpp"

using namespace road_world;
using namespace brimsolt::stages::roads::detail;
using brimsolt::grid::map_geometry::MapGeometry;
using brimsolt::grid::tile_map::detail::NativeTileMap_;

namespace {

using OptPath = std::optional<std::vector<Cell>>;

OptPath portable(const World& w, RouteCall call, std::vector<int> zones = {1},
                 const RoadTuning& t = RoadTuning()) {
    return _route_portable(View(w, std::move(zones)), call, t);
}

// A route call from p0 to p1 with the two switches.
RouteCall rc(Cell p0, Cell p1, bool allow_barrier = false, bool block = true) {
    RouteCall call;
    call.p0 = p0;
    call.p1 = p1;
    call.allow_barrier = allow_barrier;
    call.block = block;
    return call;
}

// ---- Cost terms ----------------------------------------------------------------------

// A two-zone map: zone 1 left, zone 2 right, a barrier column with a gate corridor.
const std::vector<std::string> DIAMOND = {
    "             ",
    " .....#22222 ",
    " .....#22222 ",
    " .....g22222 ",
    " .....#22222 ",
    " .....#22222 ",
    "             ",
};

struct TermCase {
    const char* name;
    std::vector<std::string> map;
    RouteCall call;
    std::vector<int> zones;
    std::string expected;  // the path, or "none"
};

const std::vector<TermCase>& term_cases() {
    static const std::vector<TermCase> table = {
        {"same cell needs no search, even a closed one",
         {"     ", " ~P~ ", "     "}, rc({1, 2}, {1, 2}), {1}, "(1,2)"},
        {"gate corridor opens only with the barrier",
         DIAMOND, rc({3, 5}, {3, 7}, false), {1, 2}, "none"},
        {"gate corridor crossed with the barrier",
         DIAMOND, rc({3, 5}, {3, 7}, true), {1, 2}, "(3,5)(3,6)(3,7)"},
        {"end on the barrier outside a corridor is unreachable",
         DIAMOND, rc({2, 4}, {2, 6}, true), {1, 2}, "none"},
        {"foreign zone only as an end point",
         {"       ", " ~~~~~ ", " ...2~ ", " ~~~~~ ", "       "},
         rc({2, 1}, {2, 4}), {1}, "(2,1)(2,2)(2,3)(2,4)"},
        {"foreign zone not crossed",
         {"       ", " ~~~~~ ", " ..2.. ", " ~~~~~ ", "       "},
         rc({2, 1}, {2, 5}), {1}, "none"},
        {"water in a corridor is crossed with the barrier",
         {"       ", " ~~~~~ ", " ..w.. ", " ~~~~~ ", "       "},
         rc({2, 1}, {2, 5}, true), {1}, "(2,1)(2,2)(2,3)(2,4)(2,5)"},
        {"water in a corridor is closed without the barrier",
         {"       ", " ~~~~~ ", " ..w.. ", " ~~~~~ ", "       "},
         rc({2, 1}, {2, 5}, false), {1}, "none"},
        {"door with block on closes the lane",
         {"       ", " ~~~~~ ", " ..D.. ", " ~~~~~ ", "       "},
         rc({2, 1}, {2, 5}, false, true), {1}, "none"},
        {"door with block off is crossed",
         {"       ", " ~~~~~ ", " ..D.. ", " ~~~~~ ", "       "},
         rc({2, 1}, {2, 5}, false, false), {1}, "(2,1)(2,2)(2,3)(2,4)(2,5)"},
        {"door next to an end stays open with block on",
         {"      ", " ~~~~ ", " ..D. ", " ~~~~ ", "      "},
         rc({2, 1}, {2, 4}, false, true), {1}, "(2,1)(2,2)(2,3)(2,4)"},
        {"placed object closes, guard stays open",
         {"       ", " ~~~~~ ", " .G.P. ", " ~~~~~ ", "       "},
         rc({2, 1}, {2, 3}), {1}, "(2,1)(2,2)(2,3)"},
        {"placed object beyond the guard closes the lane",
         {"       ", " ~~~~~ ", " .G.P. ", " ~~~~~ ", "       "},
         rc({2, 1}, {2, 5}), {1}, "none"},
        {"town body open only next to an end",
         {"       ", " ~~~~~ ", " .T.T. ", " ~~~~~ ", "       "},
         rc({2, 1}, {2, 3}), {1}, "(2,1)(2,2)(2,3)"},
        {"town body away from the ends closes",
         {"        ", " ~~~~~~ ", " ..T... ", " ~~~~~~ ", "        "},
         rc({2, 1}, {2, 6}), {1}, "none"},
        {"passage cell only as an end point",
         {"       ", " ~~~~~ ", " ...p~ ", " ~~~~~ ", "       "},
         rc({2, 1}, {2, 4}), {1}, "(2,1)(2,2)(2,3)(2,4)"},
        {"passage cell not crossed",
         {"       ", " ~~~~~ ", " ..p.. ", " ~~~~~ ", "       "},
         rc({2, 1}, {2, 5}), {1}, "none"},
        {"placed end point is entered",
         {"      ", " ~~~~ ", " ..P~ ", " ~~~~ ", "      "},
         rc({2, 1}, {2, 3}), {1}, "(2,1)(2,2)(2,3)"},
    };
    return table;
}

TEST(RouteTerms, PassabilityTable) {
    for (const TermCase& k : term_cases()) {
        SCOPED_TRACE(k.name);
        const World w = World::draw(k.map);
        EXPECT_EQ(show(portable(w, k.call, k.zones)), k.expected);
    }
}

// One step priced by the cost model. The lane world: zone 1 with a fixed wall distance of 4,
// so the wall term is 25 / 5 = 5; noise amplitude 0 unless a case sets it.
struct StepCase {
    const char* name;
    char cell;                 // drawn at (2, 3)
    std::uint32_t extra = 0;   // more flags on (2, 3)
    std::uint32_t road_n = 0;  // flags on (1, 3), a neighbour
    RouteCall call = rc({2, 1}, {2, 6});
    std::optional<Cell> last_dir = Cell{0, 1};
    Cell d{0, 1};
    std::optional<double> expected;
};

TEST(RouteTerms, StepCostOfEachTerm) {
    RoadTuning t;
    t.ROAD_NOISE_AMP_ = 0.0;
    t.ROAD_DIAG_COST_ = 1.5;
    const double wall = 25.0 / (1.0 + 4.0);
    const std::vector<StepCase> table = {
        {"skeleton cell: straight step and wall", 'f', 0, 0, rc({2, 1}, {2, 6}), Cell{0, 1}, {0, 1}, 1.0 + wall},
        {"no heading: no turn term", 'f', 0, 0, rc({2, 1}, {2, 6}), std::nullopt, {0, 1}, 1.0 + wall},
        {"diagonal base cost", 'f', 0, 0, rc({2, 1}, {2, 6}), Cell{1, 1}, {1, 1}, 1.5 + wall},
        {"turn by 45 degrees", 'f', 0, 0, rc({2, 1}, {2, 6}), Cell{0, 1}, {-1, 1}, 1.5 + 0.6 + wall},
        {"turn by 90 degrees", 'f', 0, 0, rc({2, 1}, {2, 6}), Cell{0, 1}, {1, 0}, 1.0 + 0.6 * 3.0 + wall},
        {"turn by 135 degrees", 'f', 0, 0, rc({2, 1}, {2, 6}), Cell{0, 1}, {1, -1},
         1.5 + 0.6 * (3.0 * 3.0) + wall},
        {"reversal refused", 'f', 0, 0, rc({2, 1}, {2, 6}), Cell{0, 1}, {0, -1}, std::nullopt},
        {"off the skeleton", '.', 0, 0, rc({2, 1}, {2, 6}), Cell{0, 1}, {0, 1}, 1.0 + wall + 4.0},
        {"skeleton cell that blocks foot is off it", 'o', 0, 0, rc({2, 1}, {2, 6}), Cell{0, 1}, {0, 1},
         1.0 + wall + 4.0},
        {"beside a road", 'f', 0, Occ::ROAD, rc({2, 1}, {2, 6}), Cell{0, 1}, {0, 1}, 1.0 + wall + 6.0},
        {"a road cell beside a road pays nothing for it", 'f', Occ::ROAD, Occ::ROAD, {},
         Cell{0, 1}, {0, 1}, 1.0 + wall},
        {"town halo", 'h', Occ::FREE_PATHS, 0, rc({2, 1}, {2, 6}), Cell{0, 1}, {0, 1}, 1.0 + wall + 6.0},
        {"outside the edge set", 'e', Occ::FREE_PATHS, 0, rc({2, 1}, {2, 6}), Cell{0, 1}, {0, 1},
         1.0 + wall + 8.0},
        {"door with block on is refused", 'f', Occ::VISIT_CELLS, 0, rc({2, 1}, {2, 6}), Cell{0, 1}, {0, 1},
         std::nullopt},
        {"door with block off: base and turn times eight", 'f', Occ::VISIT_CELLS, 0,
         rc({2, 1}, {2, 6}, false, false), Cell{-1, 1}, {0, 1}, (1.0 + 0.6) * 8.0 + wall},
        {"door next to an end: factor one even with block on", 'f', Occ::VISIT_CELLS, 0,
         rc({2, 1}, {2, 4}, false, true), Cell{0, 1}, {0, 1}, 1.0 + wall},
        {"end point pays base, turn and noise only", '.', Occ::VISIT_CELLS, Occ::ROAD,
         rc({2, 1}, {2, 3}), Cell{-1, 1}, {0, 1}, 1.0 + 0.6},
        {"guard cell is entered", 'G', 0, 0, rc({2, 1}, {2, 6}), Cell{0, 1}, {0, 1}, 1.0 + wall + 4.0},
        {"gate-clear water with the barrier: no wall, no skeleton term", 'w', 0, 0,
         rc({2, 1}, {2, 6}, true), Cell{0, 1}, {0, 1}, 1.0},
    };
    for (const StepCase& k : table) {
        SCOPED_TRACE(k.name);
        World w = World::draw({"         ", " ....... ", " ....... ", " ....... ", "         "});
        w.paint({2, 3}, k.cell);
        w.flags[w.at({2, 3})] |= k.extra;
        w.flags[w.at({1, 3})] |= k.road_n;
        std::fill(w.wall.begin(), w.wall.end(), 4);
        const std::optional<double> got =
            _step_cost(View(w, {1}), k.call, t, {2, 3}, k.last_dir, k.d);
        ASSERT_EQ(got.has_value(), k.expected.has_value());
        if (got) {
            EXPECT_EQ(*got, *k.expected);
        }
    }
}

TEST(RouteTerms, CorridorTermAndNoiseAreAddedInOrder) {
    World w = World::draw({"       ", " ..... ", " ..f.. ", " ..... ", "       "});
    std::fill(w.wall.begin(), w.wall.end(), 2);
    CellField curve(0, 0, 5, 7);
    curve.set({2, 3}, 3);
    RoadTuning t;
    RouteCall call = rc({2, 1}, {2, 5});
    call.phase = {0.25, 1.5};
    call.curve_dist = &curve;
    const double noise = _road_noise({2, 3}, call.phase, t);
    const double expected = (((1.0 + 0.6) * 1.0 + noise) + 1.0 * 3.0) + 25.0 / (1.0 + 2.0);
    EXPECT_EQ(_step_cost(View(w, {1}), call, t, {2, 3}, Cell{-1, 1}, {0, 1}), expected);
    // A cell without a corridor value reads 40.
    const double far = (((1.0 + 0.6) + _road_noise({1, 3}, call.phase, t)) + 40.0) +
                       25.0 / 3.0 + 4.0;
    EXPECT_EQ(_step_cost(View(w, {1}), call, t, {1, 3}, Cell{-1, 1}, {0, 1}), far);
}

TEST(RouteTerms, TurnTableAndHeadings) {
    const RoadTuning t;
    EXPECT_EQ(t.ROAD_TURN_BY_ANGLE_[2], 1.7999999999999998);
    EXPECT_EQ(t.ROAD_TURN_BY_ANGLE_[3], 5.3999999999999995);
    EXPECT_EQ(_turn_steps({-1, 0}, {-1, 0}), 0);
    EXPECT_EQ(_turn_steps({-1, 0}, {-1, -1}), 1);
    EXPECT_EQ(_turn_steps({-1, 0}, {1, 0}), 4);
    EXPECT_EQ(_turn_steps({0, 1}, {-1, -1}), 3);
    EXPECT_THROW(_turn_steps({0, 0}, {1, 0}), brimsolt::core::ValueError);
    EXPECT_THROW(_turn_steps({2, 0}, {1, 0}), brimsolt::core::ValueError);
}

TEST(RouteTerms, NoiseFollowsItsFormula) {
    const RoadTuning t;
    for (const Cell c : {Cell{0, 0}, Cell{17, 230}, Cell{-3, 5}}) {
        const double r = c.r, col = c.c;
        const double s1 = std::sin((r * 1.9 + col * 1.45) + 0.5);
        const double s2 = std::sin((col * (1.9 * 0.8) - r * (1.45 * 0.9)) + 2.0);
        EXPECT_EQ(_road_noise(c, {0.5, 2.0}, t), (0.5 * (1.0 + (s1 + s2) * 0.5)) * 7.0);
        EXPECT_GE(_road_noise(c, {0.5, 2.0}, t), 0.0);
        EXPECT_LE(_road_noise(c, {0.5, 2.0}, t), 7.0);
    }
}

TEST(RouteSearch, ReversalTakenOnlyWithMaxTurnFour) {
    // A dead-end lane: the road must come back, which needs a reversal.
    World w = World::draw({"      ", " ~~~~ ", " ..~~ ", " ~~~~ ", "      "});
    RouteCall call = rc({2, 2}, {2, 1});
    call.start_dir = Cell{0, 1};
    EXPECT_EQ(show(portable(w, call)), "none");
    RoadTuning t;
    t.ROAD_MAX_TURN_ = 4;
    EXPECT_EQ(show(portable(w, call, {1}, t)), "(2,2)(2,1)");
    // In the open the road comes round by sharp turns instead: a reversal costs 1e9.
    const World open = World::draw({"      ", " .... ", " .... ", " .... ", "      "});
    const std::string round = show(portable(open, call, {1}, t));
    EXPECT_NE(round, "(2,2)(2,1)");
    EXPECT_EQ(round.substr(0, 5), "(2,2)");
    // A start heading that is no heading fails when its first turn is priced.
    call.start_dir = Cell{2, 0};
    EXPECT_THROW(portable(w, call), brimsolt::core::ValueError);
}

// Equal-cost alternatives: the queue's order (f, g, row, col, heading) picks the way.
TEST(RouteSearch, TiesBreakByRowThenColumnThenHeading) {
    RoadTuning t;
    t.ROAD_NOISE_AMP_ = 0.0;
    t.ROAD_TURN_BY_ANGLE_ = {0.0, 0.0, 0.0, 0.0, 1e9};
    World w = World::draw({"     ", " fff ", " fff ", " fff ", "     "});
    std::fill(w.wall.begin(), w.wall.end(), 4);
    // Over a 3x3 open block every two-step way costs the same. The middle cells pop in row
    // and column order, and of the goal states reached at equal cost the one whose heading
    // has the lower (dr, dc) pops first: its predecessor makes the path.
    EXPECT_EQ(show(portable(w, rc({1, 1}, {3, 3}), {1}, t)), "(1,1)(2,2)(3,3)");
    // Goal headings (1, 0) from (2, 2) and (1, 1) from (2, 1): (1, 0) wins.
    EXPECT_EQ(show(portable(w, rc({1, 1}, {3, 2}), {1}, t)), "(1,1)(2,2)(3,2)");
    // Goal headings (-1, 0) from (2, 2) and (-1, -1) from (2, 3): (-1, -1) wins.
    EXPECT_EQ(show(portable(w, rc({3, 3}, {1, 2}), {1}, t)), "(3,3)(2,3)(1,2)");
    // Three goal headings (1, -1), (1, 0), (1, 1): the first, from (2, 3).
    EXPECT_EQ(show(portable(w, rc({1, 2}, {3, 2}), {1}, t)), "(1,2)(2,3)(3,2)");
}

// The queue compares costs by their integer keys: the keys keep the order of the costs, and
// -0.0 and 0.0 share one key, as they compare equal.
TEST(RouteSearch, CostKeysKeepTheOrderOfCosts) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> costs = {-inf, -1e18, -2.5, -1.0, -4.9e-324, -0.0, 0.0, 4.9e-324,
                                       1e-300, 0.1, 1.0, 1.0000000000000002, 2.5, 1e9, 1e18, inf};
    for (const double a : costs)
        for (const double b : costs) {
            EXPECT_EQ(cost_key(a) < cost_key(b), a < b) << a << " " << b;
            EXPECT_EQ(cost_key(a) == cost_key(b), a == b) << a << " " << b;
            if (a != 0.0) {
                EXPECT_EQ(std::bit_cast<std::uint64_t>(key_cost(cost_key(a))), std::bit_cast<std::uint64_t>(a));
            }
        }
}

// The open list against an ordered set: costs spread within a few of its bands, across the
// bands it keeps at hand and beyond them, ties of f, and extreme costs (infinities, NaN,
// costs behind the last one taken); each pop is the least entry, also after the list was
// emptied and used again.
TEST(RouteSearch, OpenListPopsInTheTotalOrderOfItsEntries) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> extremes = {inf, -inf, nan, -nan, 1e13, -1e13, 1e9, -0.0, 0.0, -3.5};
    struct Mix {
        double spread, odd;
    };
    std::mt19937 rng(5150);
    OpenQueue q;
    for (const Mix m : {Mix{0.5, 0.0}, Mix{60.0, 0.0}, Mix{400.0, 0.05}, Mix{0.0, 0.0}, Mix{80.0, 0.3}}) {
        SCOPED_TRACE("spread " + std::to_string(m.spread) + ", odd " + std::to_string(m.odd));
        q.clear();
        const auto before = [](const OpenEntry& a, const OpenEntry& b) { return a < b; };
        std::set<OpenEntry, decltype(before)> want(before);
        double base = 0.0;
        int col = 0;
        for (int step = 0; step < 4000; ++step) {
            if (want.empty() || rng() % 5 < 3) {
                std::uniform_real_distribution<double> u(0.0, 1.0);
                const double f = u(rng) < m.odd ? extremes[rng() % extremes.size()]
                                 : m.spread == 0.0 ? base + static_cast<double>(rng() % 3)
                                                   : base + u(rng) * m.spread;
                const OpenEntry e = OpenEntry::of(f, static_cast<double>(rng() % 4),
                                                  SearchState{{static_cast<int>(rng() % 3) - 1, col++}, static_cast<int>(rng() % 10) - 2});
                q.push(f, e);
                want.insert(e);
            } else {
                const OpenEntry got = q.pop();
                ASSERT_FALSE(before(got, *want.begin()) || before(*want.begin(), got)) << "step " << step;
                want.erase(want.begin());
                const double f = key_cost(got.f);
                if (std::isfinite(f) && std::fabs(f) < 1e6) base = f;
            }
        }
        for (; !want.empty(); want.erase(want.begin())) {
            const OpenEntry got = q.pop();
            ASSERT_FALSE(before(got, *want.begin()) || before(*want.begin(), got));
        }
        EXPECT_TRUE(q.empty());
    }
}

// The search's working memory is kept between searches: a search started inside another one's
// prices, and searches over cells beyond the dense square, find what each finds alone.
TEST(RouteSearch, KeptMemoryServesNestedAndFarSearches) {
    // Cell terms that vary from cell to cell, every cell enterable.
    const auto prices = [](Cell c) {
        CellTerms cell;
        cell.enterable = true;
        cell.noise = static_cast<double>((c.r * 7 + c.c * 13) % 5) * 0.25;
        return cell;
    };
    const StepCosts costs{1.0, 1.4, {0.0, 0.3, 0.9, 2.7, 1e9}};
    const auto search = [&](Cell from, Cell to, const auto& price_of) {
        const auto h = [to](Cell p) { return static_cast<double>(chebyshev(p, to)); };
        return best_first_path(SearchState{from, NO_HEADING}, [to](Cell c) { return c == to; }, price_of, costs,
                               3, [](Cell) {}, h, 1.0);
    };
    // One prices type for every search, so that all of them share the thread's memory; the
    // hook, when set, starts an inner search halfway through the outer one.
    std::function<void()> hook;
    int asked = 0;
    const auto price_of = [&](Cell c) {
        if (hook && ++asked == 40) std::exchange(hook, nullptr)();
        return prices(c);
    };
    const Cell a0{20, 20}, a1{26, 31};
    const Cell far0{-4, 310}, far1{3, 330};  // partly outside the dense square
    const std::string alone_a = show(search(a0, a1, price_of));
    const std::string alone_far = show(search(far0, far1, price_of));
    ASSERT_NE(alone_a, "none");
    ASSERT_NE(alone_far, "none");
    std::string nested;
    hook = [&] { nested = show(search(far0, far1, price_of)); };
    EXPECT_EQ(show(search(a0, a1, price_of)), alone_a);
    EXPECT_EQ(nested, alone_far);
    EXPECT_EQ(show(search(far0, far1, price_of)), alone_far);
    EXPECT_EQ(show(search(a0, a1, price_of)), alone_a);
}

// ---- Dispatch and shadow ---------------------------------------------------------------

struct NativeFixture : ::testing::Test {
    void SetUp() override {
        if (!brimsolt::grid::tile_map::detail::_core()) GTEST_SKIP() << "native library missing";
        occ = std::make_unique<NativeTileMap_>(MapGeometry(76));
    }
    std::unique_ptr<NativeTileMap_> occ;
};

TEST_F(NativeFixture, ShadowReturnsPortablePathCountsAndPrintsMismatches) {
    const World w = plain_world();
    const RoadTuning t;
    load_native(*occ, w, t);
    RouteCall call = rc({30, 20}, {38, 31});
    call.phase = {1.0, 2.0};
    auto& stats = _route_shadow_stats();
    const auto before = stats;
    std::ostringstream out;
    {
        brimsolt::core::ConsoleRedirect redirect(out);
        const auto nat = _route_dispatch(View(w, {1}), occ.get(), {1}, call, false);
        EXPECT_EQ(stats.calls, before.calls);
        const auto same = _route_dispatch(View(w, {1}), occ.get(), {1}, call, true);
        ASSERT_TRUE(nat);
        EXPECT_EQ(show(same), show(nat));
        EXPECT_EQ(stats.calls, before.calls + 1);
        EXPECT_EQ(stats.mismatch, before.mismatch);
        // A view whose zone differs from the grid's makes the twins disagree.
        const auto port = _route_dispatch(View(w, {2}), occ.get(), {1}, call, true);
        EXPECT_EQ(show(port), "none");
        EXPECT_EQ(stats.mismatch, before.mismatch + 1);
        // Without a native grid the portable search answers and nothing is counted.
        EXPECT_EQ(show(_route_dispatch(View(w, {1}), nullptr, {}, call, true)), show(nat));
        EXPECT_EQ(stats.calls, before.calls + 2);
    }
    if (before.mismatch < 12) {
        EXPECT_EQ(out.str(), "[ROUTESHADOW] (30, 20)->(38, 31) block=True: py_len=None nat_len=" +
                                 std::to_string(_route_dispatch(View(w, {1}), nullptr, {}, call)->size()) +
                                 "\n");
    }
}

TEST_F(NativeFixture, PassageEndPointsAreTreatedAlike) {
    World w = plain_world();
    for (int c = 20; c <= 40; ++c) w.region[w.at({30, c})] = PASSAGE;
    w.derive_walls();
    const RoadTuning t;
    load_native(*occ, w, t);
    for (const auto& [p0, p1] : std::vector<std::pair<Cell, Cell>>{
             {{20, 30}, {30, 30}}, {{30, 25}, {20, 25}}, {{20, 30}, {40, 30}}}) {
        RouteCall call = rc(p0, p1);
        const auto port = _route_portable(View(w, {1}), call, t);
        EXPECT_EQ(show(_route_native(*occ, {1}, call)), show(port));
        // An end on the passage is reached; no other passage cell is entered.
        ASSERT_TRUE(port);
        for (const Cell& c : *port)
            if (w.region[w.at(c)] == PASSAGE) {
                EXPECT_TRUE(c == p0 || c == p1);
            }
    }
}

// ---- Differential test ------------------------------------------------------------------

RoadTuning random_tuning(std::mt19937& rng, int variant) {
    RoadTuning t;
    const auto real = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    };
    if (variant % 4 == 1) t.ROAD_DIAG_COST_ = real(0.5, 2.0);
    if (variant % 5 == 2) t.ROAD_MAX_TURN_ = 1 + static_cast<int>(rng() % 4);
    if (variant % 3 == 0) t.ROAD_NOISE_AMP_ = real(0.0, 15.0);
    if (variant % 6 == 4) {
        t.ROAD_FREQ1_ = real(0.1, 3.0);
        t.ROAD_FREQ2_ = real(0.1, 3.0);
    }
    if (variant % 7 == 3) {
        t.ROAD_BEZIER_W_ = real(0.0, 3.0);
        t.ROAD_BORDER_REPEL_ = real(0.0, 60.0);
        t.ROAD_BESIDE_ = real(0.0, 12.0);
        t.ROAD_OFF_SKELETON_ = real(0.0, 9.0);
    }
    if (variant % 4 == 3) {
        t.ROAD_TURN_COST_ = real(0.0, 2.0);
        t.ROAD_TURN_STEP_ = real(1.0, 4.0);
        const double sq = t.ROAD_TURN_STEP_ * t.ROAD_TURN_STEP_;
        t.ROAD_TURN_BY_ANGLE_ = {0.0, t.ROAD_TURN_COST_, t.ROAD_TURN_COST_ * t.ROAD_TURN_STEP_,
                                 t.ROAD_TURN_COST_ * sq, 1e9};
    }
    return t;
}

Cell random_cell(std::mt19937& rng, const World& w) {
    for (;;) {
        const Cell c{static_cast<int>(rng() % 78), static_cast<int>(rng() % 78)};
        if (w.diamond[w.at(c)] && (w.region[w.at(c)] >= 1 || rng() % 10 == 0)) return c;
    }
}

TEST_F(NativeFixture, DifferentialRandomWorlds) {
    std::mt19937 rng(25);
    int routes = 0, found = 0;
    for (int world = 0; world < 24; ++world) {
        const World w = random_world(rng, world);
        const RoadTuning t = random_tuning(rng, world);
        load_native(*occ, w, t);
        for (int leg = 0; leg < 5; ++leg) {
            SCOPED_TRACE("world " + std::to_string(world) + " leg " + std::to_string(leg));
            RouteCall call;
            call.p0 = random_cell(rng, w);
            call.p1 = leg == 4 ? call.p0 + Cell{static_cast<int>(rng() % 30) - 15, static_cast<int>(rng() % 30) - 15}
                               : random_cell(rng, w);
            std::vector<int> zones{w.region[w.at(call.p0)] >= 1 ? w.region[w.at(call.p0)] : 1};
            if (leg % 2) zones.push_back(zones[0] % 4 + 1);
            call.allow_barrier = leg != 1;
            call.block = leg % 3 != 2;
            call.phase = {std::uniform_real_distribution<double>(0, 6.2832)(rng),
                          std::uniform_real_distribution<double>(0, 6.2832)(rng)};
            if (leg == 3) call.start_dir = DIR_RING_[rng() % 8];
            // A curve from a Bezier between the ends, on region cells only.
            CellField field;
            if (leg != 2) {
                std::vector<Cell> curve;
                const Point c1{call.p0.r + 10.0, call.p0.c - 5.0}, c2{call.p1.r - 7.0, call.p1.c + 9.0};
                for (const Cell& c : _bezier_cells(call.p0, call.p1, c1, c2))
                    if (World::Regions(w).contains(c)) curve.push_back(c);
                if (!curve.empty()) {
                    ASSERT_TRUE(occ->build_curve_dist(curve));
                    field = curve_field_(World::Regions(w), curve);
                    for (int r = 0; r < 78; ++r)
                        for (int c = 0; c < 78; ++c)
                            ASSERT_EQ(occ->curve_dist_at({r, c}), field.get({r, c}, -1))
                                << r << "," << c;
                    call.curve_dist = &field;
                }
            }
            const auto port = _route_portable(View(w, zones), call, t);
            const auto nat = _route_native(*occ, zones, call);
            ASSERT_EQ(show(port), show(nat));
            ++routes;
            found += port.has_value();
        }
    }
    // Many legs find a way: the comparison covers real paths, not only failures.
    EXPECT_GT(found, routes / 3);
}

}  // namespace
