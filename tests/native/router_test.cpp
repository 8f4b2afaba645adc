// The native road router against a plain reference written from the router's rules: a
// best-first search over (cell, heading) states with ordered maps and an ordered open list.
#include "bc_router.h"
#include "grid.hpp"
#include "kernel_world.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <tuple>

namespace kernel_world::native_router_test {

using namespace kernel_world;

namespace {

using Dir = std::optional<Cell>;
using Path = std::optional<std::vector<Cell>>;

// One routing request, filled by position in the scenario table and the tests, so a new field
// belongs at the end; put anywhere else, it shifts the values in existing brace lists.
struct RouteArgs {
    Cell p0, p1;
    std::vector<int32_t> regions_ok{1};
    // Opens cells marked gate_clear, which then pass whatever their water or region says.
    bool allow_barrier = false;
    // Decides what a door away from both ends does: true refuses the cell, false lets it through
    // at eight times the step and turn cost.
    bool block = false;
    // Offsets added inside the two sines of the noise term, so they shift the noise pattern
    // without changing its size.
    double pr = 0.0, pc = 0.0;
    bool has_curve = false;
    // Without a heading the first step has no turn: it may go any way and pays no turn cost.
    Dir start_dir = std::nullopt;
};

// ---- Reference -----------------------------------------------------------------------

const std::vector<Cell> NB8 = {{-1, 0}, {1, 0}, {0, -1}, {0, 1},
                               {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
// The eight headings in clockwise order, 45 degrees apart, so that the distance between two
// indices is the size of the turn. NB8 holds the same steps in another order and cannot stand in
// for it.
const std::vector<Cell> RING = {{-1, 0}, {-1, 1}, {0, 1}, {1, 1},
                                {1, 0}, {1, -1}, {0, -1}, {-1, -1}};

// Steps needed between two cells when diagonals count as one. It gives the search its estimate of
// the way left, and also tells which cells touch an end.
int64_t cheb(Cell a, Cell b) {
    return std::max(std::llabs(a.first - b.first), std::llabs(a.second - b.second));
}

// Gives the turn in steps of 45 degrees, 0 to 4, going round the ring the shorter way. From east,
// index 2, to (-1, -1), index 7, the indices differ by 5, and min(5, 3) makes it 3.
int turn_between(Cell from, Cell to) {
    const auto i = std::find(RING.begin(), RING.end(), from) - RING.begin();
    const auto j = std::find(RING.begin(), RING.end(), to) - RING.begin();
    // Only the old heading can be off the ring, because the new one comes from NB8. An invalid
    // start heading therefore ends here.
    if (i == 8) throw std::invalid_argument("start heading");
    const auto d = std::llabs(i - j);
    return static_cast<int>(std::min<int64_t>(d, 8 - d));
}

// Breadth-first flood from the curve cells over cells that have a region.
std::vector<int32_t> reference_curve(const World& w, const std::vector<Cell>& curve) {
    // -1 means not reached and also serves as the unvisited mark, so a cell gets its distance
    // once.
    std::vector<int32_t> dist(w.dim * w.dim, -1);
    std::deque<Cell> queue;
    // Sources outside the frame and repeated sources are dropped. The region is not looked at, so
    // a source without one still starts at 0 and spreads.
    for (const Cell& c : curve)
        if (w.in(c.first, c.second) && dist[w.at(c.first, c.second)] != 0) {
            dist[w.at(c.first, c.second)] = 0;
            queue.push_back(c);
        }
    while (!queue.empty()) {
        const Cell c = queue.front();
        queue.pop_front();
        for (const Cell& d : NB8) {
            const Cell m{c.first + d.first, c.second + d.second};
            if (!w.in(m.first, m.second) || w.region[w.at(m.first, m.second)] == 0 ||
                dist[w.at(m.first, m.second)] >= 0)
                continue;
            // The queue is first in, first out, so cells leave it in order of distance and the
            // first value written is the smallest.
            dist[w.at(m.first, m.second)] = dist[w.at(c.first, c.second)] + 1;
            queue.push_back(m);
        }
    }
    return dist;
}

// Best-first search over (cell, arriving heading). The least entry is popped and settled, its
// allowed neighbours are priced, and improved states are queued; the path is read back through
// `came` once p1 is popped. Since the native path must match cell for cell, the order of ties
// matters as much as the costs.
Path reference_route(const World& w, const std::vector<int32_t>& curve, const RouteArgs& a) {
    const RoadConfig& k = w.cfg;
    // Indexed by turn_between's result. The reversal at index 4 has a fixed price and is reached
    // only when max_turn is at least 4.
    const double turn_cost[5] = {k.turn0, k.turn1, k.turn2, k.turn3, 1e9};
    // Answered before any look at the frame, regions or heading, so even a cell outside the frame
    // gives a path of one cell.
    if (a.p0 == a.p1) return std::vector<Cell>{a.p0};
    using State = std::pair<Cell, Dir>;
    // The tuple's order is the tie rule: least f, then least g, then row, column and heading, with
    // no heading sorting before any heading.
    std::set<std::tuple<double, double, int64_t, int64_t, Dir>> open;
    std::map<State, double> gscore;
    std::map<State, std::optional<State>> came;
    std::set<State> seen;
    // This f leaves out h_weight, which has no effect: the start is alone in the list and is
    // popped before anything is queued.
    open.insert({static_cast<double>(cheb(a.p0, a.p1)), 0.0, a.p0.first, a.p0.second,
                 a.start_dir});
    gscore[{a.p0, a.start_dir}] = 0.0;
    // The empty predecessor marks the start and ends the walk back.
    came[{a.p0, a.start_dir}] = std::nullopt;
    while (!open.empty()) {
        const auto [f, g, row, col, dir] = *open.begin();
        open.erase(open.begin());
        const Cell cell{row, col};
        const State cur{cell, dir};
        // The goal is tested when popped, not when queued, so a cheaper way to p1 found in the
        // meantime still wins. Any arriving heading will do.
        if (cell == a.p1) {
            std::vector<Cell> path;
            std::optional<State> st = cur;
            while (st) {
                if (path.empty() || path.back() != st->first) path.push_back(st->first);
                const auto it = came.find(*st);
                if (it == came.end()) break;
                st = it->second;
            }
            std::reverse(path.begin(), path.end());
            return path;
        }
        // An improved state is inserted again and its older entry stays in the set. The cheaper
        // one is popped first and settles the state; the stale one is dropped here.
        if (seen.count(cur)) continue;
        seen.insert(cur);
        for (const Cell& d : NB8) {
            const Cell n{row + d.first, col + d.second};
            // Only the neighbour is tested against the frame and the diamond, never the cell being
            // left, so a start outside the frame can still step in.
            if (!w.in(n.first, n.second) || !w.diamond[w.at(n.first, n.second)]) continue;
            const size_t i = w.at(n.first, n.second);
            // A corridor cell is excused from the water and region checks and from the wall and
            // skeleton costs, but not from the town body, placed object and door checks.
            const bool in_corridor = w.gate_clear[i] && a.allow_barrier;
            if (w.water[i] && !in_corridor) continue;
            // Both ends are excused from the zone, town body, placed object and door checks. The
            // water test above comes first, so an end on water stays closed unless it is a
            // corridor cell.
            const bool is_ep = n == a.p0 || n == a.p1;
            const int32_t reg = w.region[i];
            const bool zone_ok = std::find(a.regions_ok.begin(), a.regions_ok.end(), reg) !=
                                 a.regions_ok.end();
            const bool zone_like = reg >= 1 || reg == BC_REGION_PASSAGE;
            // A zone or passage cell outside regions_ok may still be an end. With regions_ok {1},
            // a road can finish on a zone 2 cell but not cross one.
            if (zone_like && !zone_ok && !in_corridor && !is_ep) continue;
            // Barrier (-1) and region-less (0) cells pass only as corridor, even when they are an
            // end.
            if (!zone_like && !in_corridor) continue;
            const uint32_t v = w.flags[i];
            const bool near_ep = cheb(n, a.p0) <= 1 || cheb(n, a.p1) <= 1;
            const bool door = (v & VISIT_CELLS) != 0;
            if (!is_ep) {
                if (w.town_bodies[i] && !near_ep) continue;
                // A guard also carries PLACED, so its own bit is what lets the road through.
                if ((v & PLACED) && !(v & GUARD)) continue;
                if (door && !near_ep && a.block) continue;
            }
            int turn = 0;
            if (dir) {
                // Reached only once a neighbour has passed the checks above. A bad start heading
                // thus goes unnoticed when every neighbour is refused, and the native router is
                // held to the same.
                turn = turn_between(*dir, d);
                if (turn > k.max_turn) continue;
            }
            // The factor covers the base step and the turn, not the terms added later. By the
            // default costs, a straight step onto a far door is 1 * 8 = 8, and one with a turn of
            // two is (1 + 1.8) * 8 = 22.4.
            const double penalty = (!is_ep && door && !near_ep) ? 8.0 : 1.0;
            double step = (d.first != 0 && d.second != 0) ? k.diag : 1.0;
            if (dir) step = step + turn_cost[turn];
            step = step * penalty;
            const double A = (static_cast<double>(n.first) * k.freq1 +
                              static_cast<double>(n.second) * k.freq2) + a.pr;
            const double B = (static_cast<double>(n.second) * (k.freq1 * 0.8) -
                              static_cast<double>(n.first) * (k.freq2 * 0.9)) + a.pc;
            // The two sines add up to between -2 and 2, which the scaling brings into 0 to 1. The
            // noise thus adds between 0 and noise_amp and never makes a step cheaper.
            step = step + k.noise_amp * (0.5 * (1.0 + 0.5 * (std::sin(A) + std::sin(B))));
            if (!is_ep && a.has_curve) {
                const int32_t cd = curve[i];
                // A cell the flood did not reach counts as 40 steps from the curve, so it is dear
                // but not closed.
                step = step + k.bezier_w * (cd < 0 ? 40.0 : static_cast<double>(cd));
            }
            // The added 1 keeps the divisor above zero on the frame's edge. With border_repel 25,
            // a wall distance of 0 costs 25 and one of 4 costs 5.
            if (!is_ep && !in_corridor)
                step = step + k.border_repel / (static_cast<double>(w.wall_dist[i]) + 1.0);
            bool beside = false;
            // word() gives 0 outside the frame, so the neighbours need no bounds check of their
            // own.
            for (const Cell& e : NB8)
                beside = beside || (w.word(n.first + e.first, n.second + e.second) & ROAD);
            // Charges for running alongside a road without being on it; a cell that is itself road
            // is exempt, so joining one is cheaper than shadowing it.
            if (!is_ep && !(v & ROAD) && beside) step = step + k.beside;
            // WALK_ONTO overrides the blocking bits. This does not close the cell; it only decides
            // whether a skeleton cell counts as one, so an obstacle on the skeleton pays
            // off_skeleton.
            const bool blocks_foot =
                !(v & WALK_ONTO) && (v & (SOLID | OBJ_BODY | OBSTACLE)) != 0;
            const bool on_skeleton = (v & FREE_PATHS) && !blocks_foot;
            if (!is_ep && !in_corridor && !on_skeleton) step = step + k.off_skeleton;
            if (!is_ep && w.town_halo[i]) step = step + 6.0;
            if (!is_ep && !w.eok[i]) step = step + 8.0;
            const double ng = g + step;
            // The heading is part of the state because the next turn's price depends on it. A
            // dearer arrival at the same cell may still lead to the cheaper road.
            const State ns{n, d};
            const auto it = gscore.find(ns);
            // An unknown state counts as 1e18, so a total at or above that is never queued. With
            // bezier_w at 1e308, a cell one step off the curve adds 1e308 and is left out.
            if (ng < (it == gscore.end() ? 1e18 : it->second)) {
                gscore[ns] = ng;
                came[ns] = cur;
                // With the default costs a step is at least 1, so the distance left never exceeds
                // the real remaining cost.
                open.insert({ng + k.h_weight * static_cast<double>(cheb(n, a.p1)), ng, n.first,
                             n.second, Dir{d}});
            }
        }
    }
    return std::nullopt;
}

// ---- Native --------------------------------------------------------------------------

Path native_route(const Grid& g, const RouteArgs& a, int64_t* status = nullptr) {
    // Stays null unless the router hands out a buffer of row and column pairs, which the caller
    // must give back with bc_free.
    int64_t* out = nullptr;
    const int64_t n = bc_grid_route(g.get(), a.p0.first, a.p0.second, a.p1.first, a.p1.second,
                                    a.regions_ok.data(), a.regions_ok.size(), a.allow_barrier,
                                    a.block, a.pr, a.pc, a.has_curve, a.start_dir.has_value(),
                                    a.start_dir ? a.start_dir->first : 0,
                                    a.start_dir ? a.start_dir->second : 0, &out);
    // A negative result is an error code and 0 means no path. Both return an empty Path, so a test
    // that must tell them apart has to pass `status`.
    if (status) *status = n < 0 ? n : BC_OK;
    if (n <= 0) {
        EXPECT_EQ(out, nullptr);
        return std::nullopt;
    }
    std::vector<Cell> path;
    for (int64_t i = 0; i < n; ++i) path.emplace_back(out[2 * i], out[2 * i + 1]);
    bc_free(out);
    return path;
}

// Lays cells out as row, column, row, column for the C interface. The count passed beside it is of
// cells, half the length of this list.
std::vector<int64_t> flat(const std::vector<Cell>& cells) {
    std::vector<int64_t> out;
    for (const Cell& c : cells) out.insert(out.end(), {c.first, c.second});
    return out;
}

// Reads the distance of every cell in the frame, which also makes the grid grow its flood to the
// end. A test of a partly grown flood must do its own reads before calling this.
std::vector<int32_t> native_curve(const Grid& g, const World& w) {
    std::vector<int32_t> out(w.dim * w.dim);
    for (int64_t r = 0; r < w.dim; ++r)
        for (int64_t c = 0; c < w.dim; ++c) {
            int64_t v = 0;
            EXPECT_EQ(bc_grid_curve_dist_at(g.get(), r, c, &v), BC_OK);
            out[w.at(r, c)] = static_cast<int32_t>(v);
        }
    return out;
}

// Paths are compared as text so that a failure prints both routes, and so that a missing path
// compares like any other result.
std::string show(const Path& p) {
    if (!p) return "no path";
    std::string s;
    for (const Cell& c : *p)
        s += "(" + std::to_string(c.first) + "," + std::to_string(c.second) + ")";
    return s;
}

// ---- Scenarios -----------------------------------------------------------------------

struct Scenario {
    // Also the key by which ScenarioPathsKeepTheirRules finds a row, so the names used there must
    // stay in step with the table.
    const char* name;
    // Drawn by World::draw, which makes the frame square: a map of 10 columns and 6 rows gives dim
    // 10, with the added rows outside the diamond.
    std::vector<std::string> map;
    RouteArgs args;
    // Used only when args.has_curve is set.
    std::vector<Cell> curve;
    Path expected;  // a hand-checked path, or absent where only the reference decides
};

// The table is a local static, built on first use. That matters because the suite's registration
// asks for its size while other globals are still being set up, and it keeps references to its
// rows valid for the whole run.
const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> table = {
        {"water forces the detour",
         {"          ",
          " ........ ",
          " ..~~~~.. ",
          " ..~~~~.. ",
          " ........ ",
          "          "},
         {{2, 1}, {2, 8}},
         {},
         std::nullopt},
        {"single file through water",
         {"       ",
          " ~~~~~ ",
          " ..... ",
          " ~~~~~ ",
          "       "},
         {{2, 1}, {2, 5}},
         {},
         std::vector<Cell>{{2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}}},
        {"gate corridor through the barrier",
         {"         ",
          " ~~~#~~ ",
          " ...g22 ",
          " ~~~#~~ ",
          "         "},
         {{2, 1}, {2, 6}, {1, 2}, true},
         {},
         std::vector<Cell>{{2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {2, 6}}},
        {"gate corridor closed without the barrier switch",
         {"         ",
          " ...#22 ",
          " ...g22 ",
          " ...#22 ",
          "         "},
         {{2, 1}, {2, 6}, {1, 2}, false},
         {},
         std::nullopt},
        {"foreign zone only as an endpoint",
         {"        ",
          " ....2 ",
          " ##### ",
          "        "},
         {{1, 1}, {1, 5}, {1}},
         {},
         std::vector<Cell>{{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}}},
        {"foreign zone not crossed",
         {"         ",
          " ..2..  ",
          " ..2..  ",
          "         "},
         {{1, 1}, {1, 4}, {1}},
         {},
         std::nullopt},
        {"region-less cell is no endpoint",
         {"       ",
          " ...x ",
          "       "},
         {{1, 1}, {1, 4}, {1}},
         {},
         std::nullopt},
        {"town halo costs, town body blocks",
         {"            ",
          " .......... ",
          " ...hhhh... ",
          " ...hTTh... ",
          " ...hTTh... ",
          " ...hhhh... ",
          " .......... ",
          "            "},
         {{3, 1}, {3, 10}},
         {},
         std::nullopt},
        {"town body next to an endpoint",
         {"       ",
          " .T.. ",
          "       "},
         {{1, 1}, {1, 4}},
         {},
         std::vector<Cell>{{1, 1}, {1, 2}, {1, 3}, {1, 4}}},
        {"guard crossed, placed object not",
         {"        ",
          " ~~~~~~ ",
          " ..G... ",
          " ~~~~~~ ",
          "        "},
         {{2, 1}, {2, 6}},
         {},
         std::vector<Cell>{{2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {2, 6}}},
        {"placed object closes the only way",
         {"        ",
          " ~~~~~~ ",
          " ...P.. ",
          " ~~~~~~ ",
          "        "},
         {{2, 1}, {2, 6}},
         {},
         std::nullopt},
        {"placed object is an endpoint",
         {"        ",
          " ~~~~~~ ",
          " ....P~ ",
          " ~~~~~~ ",
          "        "},
         {{2, 1}, {2, 5}},
         {},
         std::vector<Cell>{{2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}}},
        {"door far from the ends blocks",
         {"         ",
          " ~~~~~~~ ",
          " ...D... ",
          " ~~~~~~~ ",
          "         "},
         {{2, 1}, {2, 7}, {1}, false, true},
         {},
         std::nullopt},
        {"door far from the ends is avoided",
         {"         ",
          " ....... ",
          " ...D... ",
          " ....... ",
          "         "},
         {{2, 1}, {2, 7}, {1}, false, true},
         {},
         std::nullopt},
        {"door far from the ends costs eight times",
         {"         ",
          " ....... ",
          " ...D... ",
          " ....... ",
          "         "},
         {{2, 1}, {2, 7}, {1}, false, false},
         {},
         std::nullopt},
        {"door next to an end is free",
         {"        ",
          " ~~~~~~ ",
          " ....D. ",
          " ~~~~~~ ",
          "        "},
         {{2, 1}, {2, 6}, {1}, false, true},
         {},
         std::vector<Cell>{{2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {2, 6}}},
        {"walk-onto cell is no door",
         {"         ",
          " ~~~~~~~ ",
          " ...W... ",
          " ~~~~~~~ ",
          "         "},
         {{2, 1}, {2, 7}, {1}, false, true},
         {},
         std::vector<Cell>{{2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {2, 6}, {2, 7}}},
        {"start heading forbids the reversal",
         {"       ",
          " ..... ",
          "       "},
         {{1, 3}, {1, 1}, {1}, false, false, 0.0, 0.0, false, Cell{0, 1}},
         {},
         std::nullopt},
        {"start heading in a wider field",
         {"         ",
          " ....... ",
          " ....... ",
          " ....... ",
          "         "},
         {{2, 4}, {2, 1}, {1}, false, false, 0.3, -1.2, false, Cell{0, 1}},
         {},
         std::nullopt},
        {"roads, skeleton and curve",
         {"            ",
          " .......... ",
          " ..RRRRRR.. ",
          " .......... ",
          " .fffff.... ",
          " .......... ",
          "            "},
         {{5, 1}, {1, 10}, {1}, false, false, 2.0, 0.5, true},
         {{5, 2}, {4, 4}, {3, 6}, {2, 8}, {1, 10}},
         std::nullopt},
        {"curve flood reaches only region cells",
         {"            ",
          " .....x.... ",
          " .....x.... ",
          " .......... ",
          "            "},
         {{1, 1}, {1, 10}, {1}, false, false, 0.0, 0.0, true},
         {{1, 1}, {2, 3}},
         std::nullopt},
    };
    return table;
}

// The parameter is an index into scenarios().
class RouterScenario : public ::testing::TestWithParam<size_t> {};

// Draws the map, checks the curve flood first if the row has one, then holds the native path
// against the reference and against the hand-checked path. Checking the flood first keeps a wrong
// distance from showing up only as a strange route.
TEST_P(RouterScenario, MatchesReferenceAndExpectedPath) {
    const Scenario& s = scenarios()[GetParam()];
    SCOPED_TRACE(s.name);
    World w = World::draw(s.map);
    Grid g(w);
    // Filled with -1 as a stand-by; the reference does not read it unless has_curve is set.
    std::vector<int32_t> curve(w.dim * w.dim, -1);
    if (s.args.has_curve) {
        const auto cells = flat(s.curve);
        // The build answers 1 when at least one source lies in the frame.
        ASSERT_EQ(bc_grid_build_curve_dist(g.get(), cells.data(), s.curve.size()), 1);
        curve = reference_curve(w, s.curve);
        ASSERT_EQ(native_curve(g, w), curve);
    }
    const Path ref = reference_route(w, curve, s.args);
    const Path got = native_route(g, s.args);
    EXPECT_EQ(show(got), show(ref));
    if (s.expected) {
        EXPECT_EQ(show(got), show(s.expected));
    }
    if (got) {
        EXPECT_EQ(got->front(), s.args.p0);
        EXPECT_EQ(got->back(), s.args.p1);
        // Consecutive cells must differ and touch, which rules out both gaps and repeated cells.
        for (size_t i = 1; i < got->size(); ++i) EXPECT_EQ(cheb((*got)[i - 1], (*got)[i]), 1);
    }
}

// Each row becomes a test of its own, numbered by its place in the table, so inserting a row
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Table, RouterScenario, ::testing::Range<size_t>(0, scenarios().size()));

// Facts the scenario table's reference cannot show on its own.
TEST(Router, ScenarioPathsKeepTheirRules) {
    const auto path_of = [](size_t k) {
        const Scenario& s = scenarios()[k];
        World w = World::draw(s.map);
        Grid g(w);
        // The world is returned along with the path because the callers check the path's cells
        // against its layers.
        return std::make_pair(w, native_route(g, s.args));
    };
    const auto find = [](const char* name) {
        for (size_t k = 0; k < scenarios().size(); ++k)
            if (std::string(scenarios()[k].name) == name) return k;
        // An unknown name fails the test but still returns a valid index, so the code that follows
        // does not read past the table.
        ADD_FAILURE() << "no scenario named " << name;
        return size_t{0};
    };
    {
        const auto [w, p] = path_of(find("water forces the detour"));
        ASSERT_TRUE(p);
        for (const Cell& c : *p) EXPECT_FALSE(w.water[w.at(c.first, c.second)]);
    }
    {
        const Scenario& s = scenarios()[find("town halo costs, town body blocks")];
        const auto [w, p] = path_of(find("town halo costs, town body blocks"));
        ASSERT_TRUE(p);
        for (const Cell& c : *p) EXPECT_FALSE(w.town_bodies[w.at(c.first, c.second)]);
        // Without the halo's cost the road takes another way.
        World open = w;
        std::fill(open.town_halo.begin(), open.town_halo.end(), 0);
        Grid g(open);
        EXPECT_NE(show(native_route(g, s.args)), show(p));
    }
    {
        const auto [w, p] = path_of(find("door far from the ends is avoided"));
        ASSERT_TRUE(p);
        // (2, 4) is the door in this map. With `block` set and both ends three columns away, the
        // road has to go round it.
        EXPECT_EQ(std::count(p->begin(), p->end(), Cell{2, 4}), 0);
    }
    {
        const auto [w, p] = path_of(find("start heading in a wider field"));
        ASSERT_TRUE(p);
        // The first step may turn by at most three steps of 45 degrees from east.
        EXPECT_NE((*p)[1], (Cell{2, 3}));
    }
}

// A world of n x n cells whose inner cells are drawn from `kinds`, ringed by cells without
// region.
World drawn_world(std::mt19937& rng, int n, const std::string& kinds) {
    std::vector<std::string> rows(n, std::string(n, ' '));
    // The outer ring keeps its spaces and so stays outside the diamond. A character repeated in
    // `kinds` is drawn that much more often.
    for (int r = 1; r <= n - 2; ++r)
        for (int c = 1; c <= n - 2; ++c) rows[r][c] = kinds[rng() % kinds.size()];
    return World::draw(rows);
}

// Builds the grid's curve field from `count` random inner cells and gives the reference's.
std::vector<int32_t> random_curve(std::mt19937& rng, const Grid& g, const World& w, int count) {
    const int64_t inner = w.dim - 2;
    std::vector<Cell> curve_cells;
    // Sources fall in 1 to dim - 2, but may repeat or land on a cell without region. Both floods
    // get the same list, so it does not matter which of the two draws the compiler makes first.
    for (int k = 0; k < count; ++k) curve_cells.emplace_back(1 + rng() % inner, 1 + rng() % inner);
    const auto cells = flat(curve_cells);
    EXPECT_EQ(bc_grid_build_curve_dist(g.get(), cells.data(), curve_cells.size()), 1);
    return reference_curve(w, curve_cells);
}

// Random worlds with every kind of cell, routed between random ends with both switches; the
// worlds change size, so the router's working memory is made anew between them.
TEST(Router, RandomWorldsMatchReference) {
    // The seed is fixed and all draws share one stream, so a failing world and leg can be run
    // again. An extra draw anywhere changes every world after it.
    std::mt19937 rng(20261215);
    const std::string kinds = "......................~~#g2xThPGDWRfop";
    for (int world = 0; world < 25; ++world) {
        const int n = 16 + 4 * (world % 3), inner = n - 2;
        World w = drawn_world(rng, n, kinds);
        // The differing divisors mix the settings from world to world. Where two lines set the
        // same field the later one holds: world 18 gets max_turn 2, then 1. All of them must come
        // before the Grid is built, which takes the costs from w.cfg, while the reference reads
        // w.cfg directly.
        if (world % 3 == 1) w.cfg.diag = 1.4;
        if (world % 4 == 2) w.cfg.max_turn = 2;
        if (world % 5 == 3) w.cfg.max_turn = 1;
        if (world % 7 == 5) w.cfg.max_turn = 4;
        // Curve costs past the largest double: steps of infinite cost, queued beyond every band.
        if (world % 6 == 1) w.cfg.bezier_w = 1e308;
        Grid g(w);
        const auto curve = random_curve(rng, g, w, 4);
        ASSERT_EQ(native_curve(g, w), curve);
        for (int leg = 0; leg < 6; ++leg) {
            RouteArgs a;
            // The ends may coincide or fall on cells no road can enter; "no path" then has to be
            // the answer on both sides.
            a.p0 = {1 + rng() % inner, 1 + rng() % inner};
            a.p1 = {1 + rng() % inner, 1 + rng() % inner};
            // The switches follow different patterns over the six legs: zone 2 is open on odd
            // legs, the barrier on 0 and 3, doors block on even ones, and leg 3 ignores the curve.
            a.regions_ok = leg % 2 ? std::vector<int32_t>{1, 2} : std::vector<int32_t>{1};
            a.allow_barrier = leg % 3 == 0;
            a.block = leg % 2 == 0;
            a.pr = std::uniform_real_distribution<double>(0, 6.3)(rng);
            a.pc = std::uniform_real_distribution<double>(0, 6.3)(rng);
            a.has_curve = leg % 4 != 3;
            // Taken from the ring, so it is a valid heading and turn_between cannot throw.
            if (leg == 5) a.start_dir = RING[rng() % 8];
            SCOPED_TRACE("world " + std::to_string(world) + " leg " + std::to_string(leg));
            EXPECT_EQ(show(native_route(g, a)), show(reference_route(w, curve, a)));
        }
    }
}

// Wider worlds, mostly open, with doors and costly cells: long searches whose queue spans
// many cost bands, with steps dearer than the bands kept at hand (door cells entered at eight
// times the cost) and steps of infinite cost, routed between far-apart ends.
TEST(Router, WideWorldsMatchReference) {
    std::mt19937 rng(7781);
    const std::string kinds = "..............................~#DDhfffR";
    for (int world = 0; world < 5; ++world) {
        const int n = 40, inner = n - 2;
        World w = drawn_world(rng, n, kinds);
        if (world == 1) w.cfg.bezier_w = 1e308;
        if (world == 2) w.cfg.max_turn = 4;
        if (world == 3) {
            // Costs of whole tenths: many ways tie, and the queue's order picks among them.
            w.cfg.noise_amp = 0.0;
            w.cfg.border_repel = 0.0;
            w.cfg.diag = 1.0;
        }
        // Steps far dearer than the bands the queue keeps at hand.
        if (world == 4) w.cfg.bezier_w = 6.0;
        Grid g(w);
        // The native flood is not read back here, so the route calls themselves are the first to
        // ask for its distances.
        const auto curve = random_curve(rng, g, w, 6);
        for (int leg = 0; leg < 6; ++leg) {
            RouteArgs a;
            // Start rows are 1 to 8 and end rows 31 to 38, so the ends are at least 23 rows apart.
            a.p0 = {1 + rng() % 8, 1 + rng() % inner};
            a.p1 = {inner - rng() % 8, 1 + rng() % inner};
            a.block = leg % 2 == 0;
            a.pr = std::uniform_real_distribution<double>(0, 6.3)(rng);
            a.pc = std::uniform_real_distribution<double>(0, 6.3)(rng);
            a.has_curve = leg % 3 != 2;
            SCOPED_TRACE("world " + std::to_string(world) + " leg " + std::to_string(leg));
            EXPECT_EQ(show(native_route(g, a)), show(reference_route(w, curve, a)));
        }
    }
}

TEST(Router, SameCellAndUnreachableEnds) {
    World w = World::draw({"      ", " .... ", "      "});
    Grid g(w);
    EXPECT_EQ(show(native_route(g, {{-5, 99}, {-5, 99}})), "(-5,99)");
    // The end lies outside the frame and can never be entered, so the search runs until its list
    // is empty.
    EXPECT_EQ(show(native_route(g, {{1, 1}, {-1, 3}})), "no path");
    // Starts at the ends of the coordinate range have no neighbour in the frame.
    int64_t status = -1;
    // Only the native router is asked: the reference would add 1 to this coordinate and overflow
    // int64_t. The status shows that the answer is "no path" and not an error.
    EXPECT_EQ(show(native_route(g, {{INT64_MAX, INT64_MAX}, {1, 1}}, &status)), "no path");
    EXPECT_EQ(status, BC_OK);
    EXPECT_EQ(show(native_route(g, {{INT64_MIN, INT64_MIN}, {1, 1}}, &status)), "no path");
    EXPECT_EQ(status, BC_OK);
    // Neither the empty region list nor the invalid heading matters when both ends are the same
    // cell.
    EXPECT_EQ(show(native_route(g, {{1, 1}, {1, 1}, {}, false, false, 0, 0, false, Cell{5, 5}})),
              "(1,1)");
    // A start outside the frame still searches its neighbours.
    World edge = World::draw({". .", "...", "..."});
    Grid ge(edge);
    // Straight below this start, (0, 1) is outside the diamond, so the way in leads through (0, 0)
    // or (0, 2).
    const RouteArgs from_outside{{-1, 1}, {1, 1}};
    EXPECT_EQ(show(native_route(ge, from_outside)),
              show(reference_route(edge, std::vector<int32_t>(9, -1), from_outside)));
}

TEST(Router, BadStartHeadingFailsOnlyWhenATurnIsPriced) {
    World w = World::draw({"      ", " .... ", "      "});
    Grid g(w);
    int64_t status = 0;
    // (2, 0) is no unit step. (1, 2) passes the cell checks, so its turn must be priced and the
    // call fails; the reference would throw here and is not compared.
    EXPECT_FALSE(native_route(g, {{1, 1}, {1, 4}, {1}, false, false, 0, 0, false, Cell{2, 0}},
                              &status));
    EXPECT_EQ(status, BC_ERR_VALUE);
    // No neighbour of the start passes: no turn is priced, so no error.
    World closed = World::draw({"     ", " .~. ", "     "});
    Grid gc(closed);
    EXPECT_FALSE(native_route(gc, {{1, 1}, {1, 3}, {1}, false, false, 0, 0, false, Cell{0, 0}},
                              &status));
    EXPECT_EQ(status, BC_OK);
}

TEST(Router, RefusedArguments) {
    World w = World::draw({"      ", " .... ", "      "});
    Grid g(w);
    // Checked at the end: a refused call must leave it null, so there is nothing to free.
    int64_t* out = nullptr;
    const int32_t zones[] = {1};
    // The 2 is in the place of allow_barrier, a switch that must be 0 or 1.
    EXPECT_EQ(bc_grid_route(g.get(), 1, 1, 1, 4, zones, 1, 2, 0, 0, 0, 0, 0, 0, 0, &out),
              BC_ERR_ARGUMENT);
    // A null region list is refused here because its count says 1.
    EXPECT_EQ(bc_grid_route(g.get(), 1, 1, 1, 4, nullptr, 1, 0, 0, 0, 0, 0, 0, 0, 0, &out),
              BC_ERR_ARGUMENT);
    EXPECT_EQ(bc_grid_route(nullptr, 1, 1, 1, 4, zones, 1, 0, 0, 0, 0, 0, 0, 0, 0, &out),
              BC_ERR_ARGUMENT);
    // The search onto the network checks both lists and its own switch.
    EXPECT_EQ(bc_grid_route_network(g.get(), 1, 1, 1, 4, 1, 1, zones, 1, 0, nullptr, 1, 0, 0, 0, 0, 0, 0, 0, &out),
              BC_ERR_ARGUMENT);
    EXPECT_EQ(bc_grid_route_network(g.get(), 1, 1, 1, 4, 1, 1, zones, 1, 0, zones, 1, 2, 0, 0, 0, 0, 0, 0, &out),
              BC_ERR_ARGUMENT);
    EXPECT_EQ(bc_grid_route_network(g.get(), 1, 1, 1, 4, 1, 1, zones, 1, 0, zones, 1, 0, 0, 0, 0, 0, 0, 0, nullptr),
              BC_ERR_ARGUMENT);
    EXPECT_EQ(out, nullptr);
}

TEST(Router, MaxTurnFourTakesReversalsAtTheirFixedCost) {
    // A dead-end lane: with a start heading east the road can only come back by reversing.
    World w = World::draw({"      ", " ~~~~ ", " ..~~ ", " ~~~~ ", "      "});
    // Water and the edge of the diamond leave (2, 1) as the only neighbour, due west and so a turn
    // of four, one above the default limit.
    const RouteArgs a{{2, 2}, {2, 1}, {1}, false, false, 0.0, 0.0, false, Cell{0, 1}};
    {
        Grid g(w);
        EXPECT_FALSE(native_route(g, a));
    }
    w.cfg.max_turn = 4;
    // A new grid is needed because the costs are handed over when it is loaded; changing w.cfg
    // does not reach a grid already built.
    Grid g(w);
    const Path got = native_route(g, a);
    // The step costs about 1e9, still well below the 1e18 limit for a new state, so the reversal
    // is taken.
    EXPECT_EQ(show(got), "(2,2)(2,1)");
    EXPECT_EQ(show(got), show(reference_route(w, std::vector<int32_t>(w.dim * w.dim, -1), a)));
    // With no turn allowed the road runs straight only: from (1, 1) to (3, 6) impossible.
    World open = World::draw({"        ", " ...... ", " ...... ", " ...... ", "        "});
    open.cfg.max_turn = 0;
    Grid go(open);
    // The first step has no heading to turn from, so any of the eight straight lines is open. (3,
    // 6) is 2 down and 5 across, which is on none of them; (3, 3) is on the diagonal.
    EXPECT_FALSE(native_route(go, {{1, 1}, {3, 6}}));
    EXPECT_EQ(show(native_route(go, {{1, 1}, {3, 3}})), "(1,1)(2,2)(3,3)");
}

// The road layers loaded in one call: the edge layer from the grid's own edge test, which
// lists the cells bc_grid_edge_ok_cells gives, at several margins; the wall distances from one
// array of the square, refused unless it has a value for every cell.
TEST(RoadLayers, EdgeLayerFromTheEdgeTestAndDenseWallDistances) {
    World w = World::draw({"            ", "  ......    ", " ........   ", " .........  ", "  .......   ",
                           "   ....     ", "            "});
    Grid g(w);
    for (const int64_t m : {0, 1, 2, 3}) {
        SCOPED_TRACE("margin " + std::to_string(m));
        // The margins grow from 0 to 3 on the same grid, so a cell left over from the wider set
        // before would show up in the comparison.
        ASSERT_EQ(bc_grid_set_eok_margin(g.get(), m), BC_OK);
        int64_t* cells = nullptr;
        const int64_t n = bc_grid_edge_ok_cells(g.get(), m, &cells);
        ASSERT_GE(n, 0);
        std::vector<uint8_t> want(static_cast<size_t>(w.dim * w.dim), 0);
        for (int64_t i = 0; i < n; ++i) want[static_cast<size_t>(w.at(cells[2 * i], cells[2 * i + 1]))] = 1;
        bc_free(cells);
        // The layer is read straight from the grid's own structure, which grid.hpp makes visible.
        const bc_grid* raw = g.get();
        EXPECT_EQ(std::vector<uint8_t>(raw->eok.begin(), raw->eok.end()), want);
        if (m == 0) EXPECT_EQ(n, static_cast<int64_t>(w.cells_where(w.diamond).size() / 2));
        if (m == 3) EXPECT_LT(n, 6);
    }
    std::vector<int32_t> wall(static_cast<size_t>(w.dim * w.dim));
    // Values differ between neighbours along a row and, as 12 % 7 is 5, down a column too, so a
    // shifted or transposed copy would not compare equal.
    for (size_t i = 0; i < wall.size(); ++i) wall[i] = static_cast<int32_t>(i % 7);
    ASSERT_EQ(bc_grid_set_wall_dist_dense(g.get(), wall.data(), static_cast<int64_t>(wall.size())), BC_OK);
    EXPECT_EQ(std::vector<int32_t>(g.get()->wall_dist.begin(), g.get()->wall_dist.end()), wall);
    // One value short of the full square of 144.
    EXPECT_EQ(bc_grid_set_wall_dist_dense(g.get(), wall.data(), static_cast<int64_t>(wall.size()) - 1), BC_ERR_ARGUMENT);
    EXPECT_EQ(bc_grid_set_wall_dist_dense(g.get(), nullptr, static_cast<int64_t>(wall.size())), BC_ERR_ARGUMENT);
    EXPECT_EQ(bc_grid_set_eok_margin(nullptr, 2), BC_ERR_ARGUMENT);
}

TEST(CurveDist, FloodRules) {
    World w = World::draw({"       ", " ..x.. ", " ..x.. ", " ..... ", "       "});
    Grid g(w);
    // Empty curve: false and -1 everywhere.
    EXPECT_EQ(bc_grid_build_curve_dist(g.get(), nullptr, 0), 0);
    EXPECT_EQ(native_curve(g, w), std::vector<int32_t>(w.dim * w.dim, -1));
    // Only cells outside the frame: false as well.
    const int64_t outside[] = {-1, 0, 7, 7};
    EXPECT_EQ(bc_grid_build_curve_dist(g.get(), outside, 2), 0);
    // A duplicated source and a source without region, which still floods its neighbours.
    const std::vector<Cell> curve = {{1, 3}, {1, 3}, {0, 0}};
    const auto cells = flat(curve);
    EXPECT_EQ(bc_grid_build_curve_dist(g.get(), cells.data(), curve.size()), 1);
    const auto got = native_curve(g, w);
    EXPECT_EQ(got, reference_curve(w, curve));
    EXPECT_EQ(got[w.at(1, 3)], 0);
    EXPECT_EQ(got[w.at(0, 0)], 0);
    // Reached diagonally from the source at (0, 0), although that cell has no region.
    EXPECT_EQ(got[w.at(1, 1)], 1);
    EXPECT_EQ(got[w.at(2, 3)], -1);  // no region: never reached
    EXPECT_EQ(got[w.at(1, 5)], 2);
    // (2, 3) is closed, so the flood goes round it from (1, 3) by (2, 2) or (2, 4).
    EXPECT_EQ(got[w.at(3, 3)], 2);
    int64_t v = 0;
    // Asking outside the frame is no error and gives the same -1 as an unreached cell.
    EXPECT_EQ(bc_grid_curve_dist_at(g.get(), -1, 2, &v), BC_OK);
    EXPECT_EQ(v, -1);
}

// The flood grows only as far as the cells asked for; what it answers must still be the
// distances over the regions it was built on, and a new build must forget the old curve.
TEST(CurveDist, PartlyGrownFloodKeepsItsRegionsAndIsResetByTheNextBuild) {
    World w = World::draw({"          ", " ........ ", " .xxxxxx. ", " ........ ", "          "});
    Grid g(w);
    const auto at = [&](int64_t r, int64_t c) {
        int64_t v = 0;
        EXPECT_EQ(bc_grid_curve_dist_at(g.get(), r, c, &v), BC_OK);
        return v;
    };
    const std::vector<Cell> first = {{1, 1}};
    const auto cells = flat(first);
    ASSERT_EQ(bc_grid_build_curve_dist(g.get(), cells.data(), first.size()), 1);
    EXPECT_EQ(at(1, 2), 1);  // one ring grown
    // Cut the bottom row beyond the ring: the rest of the flood still runs over the regions
    // of the build.
    World cut = w;
    // items() skips region 0, so this cell is missing from the list loaded next and has no region
    // in the grid from then on.
    cut.region[w.at(3, 2)] = 0;
    const auto items = cut.items(cut.region, 0);
    ASSERT_EQ(bc_grid_set_region(g.get(), items.data(), items.size() / 3), BC_OK);
    // By (2, 1) and (3, 2) the cell is 3 steps away. Over the cut regions the flood would have to
    // come round the right side and give 12, so 3 shows that the regions of the build are still in
    // use.
    EXPECT_EQ(at(3, 3), 3);
    EXPECT_EQ(native_curve(g, w), reference_curve(w, first));
    // A route reading the curve grows it the same way.
    const std::vector<Cell> second = {{3, 8}};
    const auto cells2 = flat(second);
    ASSERT_EQ(bc_grid_build_curve_dist(g.get(), cells2.data(), second.size()), 1);
    // A short route near the source, so the flood need not be complete when native_curve reads the
    // rest.
    RouteArgs a{{3, 8}, {3, 6}};
    a.has_curve = true;
    EXPECT_TRUE(native_route(g, a));
    // The new build must use the cut regions and drop the old distances: (3, 1) is now 9 steps
    // away, over the top row, where the uncut bottom row would give 7.
    EXPECT_EQ(native_curve(g, w), reference_curve(cut, second));
}

}  // namespace

}  // namespace kernel_world::native_router_test
