#include "layout/skeleton.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "core/console.hpp"
#include "data/rmg_dirs.hpp"
#include "layout/geometry_regions.hpp"
#include "layout/passages.hpp"
#include "layout/passages_fixture.hpp"
#include "layout/state.hpp"
#include "grid/map_geometry.hpp"

namespace brimsolt::layout::geometry_regions {
namespace {

using namespace layout::testing;
using data::rmg_dirs::_4NB;

// Steps inside `zone` from the nearest of `from` to every zone cell reached.
grid::cell_set::CellMap<int> steps_inside(const MapState& ctx, const CellSet& from, const ZoneId& zone) {
    const auto in_zone = [&](Cell c) {
        auto it = ctx.region().find(c);
        return it != ctx.region().end() && it->second == zone;
    };
    grid::cell_set::CellMap<int> dist;
    std::vector<Cell> queue;
    from.for_each([&](Cell c) {
        if (in_zone(c)) dist.insert_or_assign(c, 0), queue.push_back(c);
    });
    for (std::size_t h = 0; h < queue.size(); ++h) {
        for (const Cell& o : _4NB) {
            const Cell n = queue[h] + o;
            if (!in_zone(n) || dist.contains(n)) continue;
            dist.insert_or_assign(n, dist.get(queue[h]) + 1);
            queue.push_back(n);
        }
    }
    return dist;
}

// Two zones of 12 x 12 with bays and a wall of two between them.
const std::vector<std::string> ROOMS = {
    "111111111111##222222222222",
    "111111111111##222222222222",
    "111111111111##222222222222",
    "111#####1111##222222##2222",
    "111#####1111##222222##2222",
    "111111111111##222222##2222",
    "111111111111##222222##2222",
    "1111111111111#222222##2222",
    "111111111111##222222222222",
    "111111111111##222222222222",
    "111111111111##222222222222",
    "111111111111##222222222222",
};

struct Rooms : ::testing::Test {
    Drawn d{four_zones({link(1, 2)}), ROOMS};
    void SetUp() override {
        d.centre(1, 6, 5);
        d.centre(2, 6, 19);
        d->all_zones = {ZoneId(1), ZoneId(2), ZoneId(3)};
        _build_passages(*d, "thin");
    }
    grid::cell_set::CellMap<int> steps_from(const CellSet& from, ZoneId zone) {
        return steps_inside(*d, from, zone);
    }
};

TEST_F(Rooms, EveryCellWithinSpanAndTheDoorsOnTheTree) {
    for (int span : {0, 2, 4}) {
        SCOPED_TRACE(span);
        std::ostringstream out;
        core::ConsoleRedirect quiet(out);
        fractalize(*d, span);
        EXPECT_EQ(out.str(), "");
        const CellSet skel = d->free_paths()._as_set();
        for (ZoneId z : {ZoneId(1), ZoneId(2)}) {
            const auto dist = steps_from(skel, z);
            EXPECT_EQ(dist.size(), brimsolt::layout::caches(*d).area_possible.at(z).size());
            for (const auto& [cell, steps] : dist) EXPECT_LE(steps, span) << cell.r << "," << cell.c;
        }
        EXPECT_TRUE(brimsolt::layout::caches(*d).area_possible.at(3).empty());
        ASSERT_EQ(d->gate_list.size(), 1u);
        const GateRecord& g = d->gate_list[0];
        ASSERT_TRUE(g.near_door && g.far_door && g.line);
        // The skeleton is one piece: the tree of each zone, joined through the gate line.
        const CellSet joined = grid::map_geometry::MapGeometry::flood(
            std::vector<Cell>{*g.near_door}, [&](Cell c) { return skel.contains(c); }, false);
        EXPECT_EQ(joined, skel);
        for (const Cell& c : *g.line) EXPECT_TRUE(skel.contains(c));
        EXPECT_EQ(*d->_gate_lines, CellSet(g.line->begin(), g.line->end()));
    }
}

TEST_F(Rooms, SpanZeroTakesEveryConnectedCell) {
    fractalize(*d, 0);
    const CellSet skel = d->free_paths()._as_set();
    EXPECT_TRUE(brimsolt::layout::caches(*d).area_possible.at(1).is_subset_of(skel));
    EXPECT_TRUE(brimsolt::layout::caches(*d).area_possible.at(2).is_subset_of(skel));
}

TEST_F(Rooms, ZonesWithinSpanDrawNothing) {
    core::Random before = d->rng;
    fractalize(*d, 1000);
    EXPECT_EQ(d->rng.random(), before.random());
    // Root, door link and gate line only: a shortest way from each root to its door.
    const CellSet skel = d->free_paths()._as_set();
    const GateRecord& g = d->gate_list[0];
    const auto steps = [](Cell a, Cell b) {
        return static_cast<std::size_t>(std::abs(a.r - b.r) + std::abs(a.c - b.c));
    };
    EXPECT_EQ(skel.size(), steps(Drawn::at(6, 5), *g.near_door) + 1 +
                               steps(Drawn::at(6, 19), *g.far_door) + 1 + g.line->size() - 2);
}

// The random tree of one zone grown plainly, as the skeleton grows it: from the zone cell
// nearest to the centre, each cell beyond `span` steps of the root and of every path so far,
// farthest first, walks down a random shortest way to the tree; the cells within `span` steps
// of the new path are walked afresh each time. Returns the tree's cells.
CellSet plain_tree(const MapState& ctx, const ZoneId& zone, int span, core::Random& rng) {
    const auto in_zone = [&](Cell c) {
        auto it = ctx.region().find(c);
        return it != ctx.region().end() && it->second == zone;
    };
    std::vector<Cell> cells;
    for (const auto& [cell, value] : ctx.region())
        if (value == zone) cells.push_back(cell);
    std::sort(cells.begin(), cells.end());
    const Cell centre = ctx.zc.at(zone);
    Cell root = cells.front();
    for (const Cell& c : cells) {
        const auto d2 = [&](Cell x) { return (x.r - centre.r) * (x.r - centre.r) + (x.c - centre.c) * (x.c - centre.c); };
        if (d2(c) < d2(root)) root = c;
    }
    std::map<Cell, int> dist{{root, 0}};
    std::vector<Cell> order{root};
    for (std::size_t h = 0; h < order.size(); ++h)
        for (const Cell& o : _4NB)
            if (const Cell n = order[h] + o; in_zone(n) && !dist.contains(n)) dist[n] = dist[order[h]] + 1, order.push_back(n);
    std::vector<Cell> far;
    for (const Cell& c : order)
        if (dist[c] > span) far.push_back(c);
    std::stable_sort(far.begin(), far.end(), [&](Cell a, Cell b) { return dist[a] > dist[b]; });
    std::set<Cell> covered, tree{root};
    for (const Cell& c : order)
        if (dist[c] <= span) covered.insert(c);
    for (const Cell& f : far) {
        if (covered.contains(f)) continue;
        std::vector<Cell> path;
        for (Cell cur = f; dist[cur] > 0 && !tree.contains(cur);) {
            path.push_back(cur);
            std::vector<Cell> cands;
            for (const Cell& o : _4NB)
                if (in_zone(cur + o) && dist[cur + o] == dist[cur] - 1) cands.push_back(cur + o);
            cur = rng.choice(cands);
        }
        tree.insert(path.begin(), path.end());
        std::map<Cell, int> near;
        std::vector<Cell> queue = path;
        for (const Cell& p : path) near[p] = 0;
        for (std::size_t h = 0; h < queue.size(); ++h) {
            if (near[queue[h]] >= span) continue;
            for (const Cell& o : _4NB) {
                const Cell n = queue[h] + o;
                if (!in_zone(n) || near.contains(n)) continue;
                near[n] = near[queue[h]] + 1;
                covered.insert(n);
                queue.push_back(n);
            }
        }
    }
    return CellSet(tree.begin(), tree.end());
}

// The skeleton's random trees are the plain growth's, draw for draw, on every span from
// one that walks from almost every cell to one that walks from a few.
TEST_F(Rooms, TreesMatchThePlainGrowth) {
    for (int span : {1, 2, 3, 5, 8}) {
        SCOPED_TRACE(span);
        const core::Random start = d->rng;
        core::Random plain = start;
        CellSet want;
        for (ZoneId z : {ZoneId(1), ZoneId(2)}) want |= plain_tree(*d, z, span, plain);
        fractalize(*d, span);
        // The door links and the gate line come on top of the trees and draw nothing.
        EXPECT_TRUE(want.is_subset_of(d->free_paths()._as_set()));
        EXPECT_EQ(d->rng.random(), plain.random());
        d->rng = start;
    }
}

TEST_F(Rooms, RebuildingIsRepeatable) {
    core::Random start = d->rng;
    fractalize(*d, 3);
    const CellSet first = d->free_paths()._as_set();
    d->rng = start;
    fractalize(*d, 3);
    EXPECT_EQ(d->free_paths()._as_set(), first);
}

TEST(Skeleton, EachWalkStepDrawsOnceEvenFromOneCandidate) {
    Drawn d(four_zones({}), {"1111111111"});
    d.centre(1, 0, 0);
    d->all_zones = {ZoneId(1)};
    core::Random expect = d->rng;
    fractalize(*d, 2);
    // One walk from the far end (distance 9) down to distance 1: nine draws of one cell.
    std::vector<int> one{0};
    for (int i = 0; i < 9; ++i) expect.choice(one);
    EXPECT_EQ(d->rng.random(), expect.random());
    EXPECT_EQ(d->free_paths().size(), 10u);
}

TEST(Skeleton, DoorWithoutTreeOpensABarrierShoulder) {
    const std::vector<std::string> rows = {
        "111111#####",
        "1111#######",
        "####1######",
        "###########",
        "22222222222",
    };
    Drawn d(four_zones({}), rows);
    d.centre(1, 0, 0);
    d.centre(2, 4, 4);
    d->all_zones = {ZoneId(1), ZoneId(2)};
    GateRecord g;
    g.near = 1;
    g.far = ZoneId(2);
    g.cell = Drawn::at(3, 4);
    g.dir = {1, 0};
    d->gate_list = {g};
    fractalize(*d, 2);
    const Cell shoulder = Drawn::at(2, 3);
    EXPECT_TRUE(d->_gate_lines->contains(shoulder));
    EXPECT_TRUE(d->cells->is_skeleton(shoulder));
    EXPECT_TRUE(d->cells->is_skeleton(Drawn::at(1, 3)));
    EXPECT_FALSE(d->cells->is_skeleton(Drawn::at(1, 4)));
}

TEST(Skeleton, UnreachedSidesAreReportedNearFirst) {
    Drawn d(four_zones({}), {"###", "###", "###"});
    d->all_zones = {};
    GateRecord g;
    g.near = 1;
    g.far = ZoneId(2);
    g.cell = Drawn::at(1, 1);
    g.dir = {0, 1};
    d->gate_list = {g};
    std::ostringstream out;
    {
        core::ConsoleRedirect to(out);
        fractalize(*d);
    }
    const std::string cell = "(" + std::to_string(g.cell.r) + ", " + std::to_string(g.cell.c) + ")";
    EXPECT_EQ(out.str(),
              "    !! gate " + cell + " dir=(0, 1): the 1-wide punch never reached zone 1 within 24 "
              "cells \u2014 that side has NO bridge\n" +
              "    !! gate " + cell + " dir=(0, 1): the 1-wide punch never reached zone 2 within 24 "
              "cells \u2014 that side has NO bridge\n");
    // Each side without a way in is a fault of the generation, naming the gate and the zone.
    ASSERT_EQ(d->faults.size(), 2u);
    EXPECT_NE(d->faults[0].find("the gate at " + cell + " has no way into zone 1"), std::string::npos) << d->faults[0];
    EXPECT_NE(d->faults[1].find("the gate at " + cell + " has no way into zone 2"), std::string::npos) << d->faults[1];
    // The line still joins the skeleton where the region map holds it.
    EXPECT_TRUE(d->cells->is_skeleton(g.cell));
    EXPECT_FALSE(d->cells->is_skeleton(Drawn::at(1, 3)));
}

TEST(Skeleton, InvariantsOnAPartitionedMap) {
    auto t = generator::testing::cross(76, true);
    auto ctx = generator::testing::make_state(t);
    install_cell_services(*ctx);
    std::ostringstream quiet;
    core::ConsoleRedirect to(quiet);
    assign_regions(*ctx);
    _build_passages(*ctx, "thin");
    ASSERT_FALSE(ctx->gate_list.empty());
    const int span = 5;
    const core::Random start = ctx->rng;
    fractalize(*ctx, span);
    const CellSet skel = ctx->free_paths()._as_set();
    for (const ZoneId& z : ctx->all_zones) {
        // Steps inside the zone from the skeleton: none beyond the span.
        const auto dist = steps_inside(*ctx, skel, z);
        EXPECT_FALSE(dist.empty());
        for (const auto& [cell, steps] : dist) EXPECT_LE(steps, span);
    }
    for (const GateRecord& g : ctx->gate_list) {
        ASSERT_TRUE(g.line);
        for (const Cell& c : *g.line)
            if (ctx->region().contains(c)) {
                EXPECT_TRUE(skel.contains(c));
            }
    }
    ctx->rng = start;  // the same tree again, widened
    build_walkable(*ctx, span, 1);
    EXPECT_EQ(*ctx->_gate_clear, *ctx->_gate_lines);
    const CellSet area = ctx->free_paths()._as_set();
    EXPECT_TRUE(skel.is_subset_of(area));
}

// ------------------------------------------------------------------ walkable area

TEST(Walkable, WideningStaysOnZoneCells) {
    const std::vector<std::string> rows = {
        "1111111##",
        "1111111##",
        "1111111##",
        "1111111##",
        "1111111##",
        "1111111##",
        "1111111##",
    };
    for (int dilate : {0, 1, 2}) {
        SCOPED_TRACE(dilate);
        Drawn d(four_zones({}), rows);
        d.centre(1, 3, 5);
        d->all_zones = {ZoneId(1)};
        d->_gate_clear = CellSet{Cell{0, 0}};
        build_walkable(*d, 100, dilate);
        CellSet block;
        for (int r = 3 - dilate; r <= 3 + dilate; ++r)
            for (int c = 5 - dilate; c <= std::min(6, 5 + dilate); ++c) block.insert(Drawn::at(r, c));
        EXPECT_EQ(drawn(d->free_paths()._as_set()), drawn(block));
        EXPECT_TRUE(d->_gate_clear->empty());
    }
}

TEST(Walkable, CornerPairsGetAZoneShoulder) {
    const std::vector<std::string> rows = {
        "1#1",
        "#1#",
        "111",
    };
    Drawn d(four_zones({}), rows);
    const CellSet in{Drawn::at(0, 0), Drawn::at(1, 1), Drawn::at(2, 2)};
    const CellSet out = _open_diagonal_shoulders(*d, in);
    // (1,1)-(2,2): row shoulder (2,1) is a zone cell and opens; (0,0)-(1,1) stays joined at
    // the corner.
    EXPECT_EQ(drawn(out), drawn(in | CellSet{Drawn::at(2, 1)}));
    const CellSet again = _open_diagonal_shoulders(*d, CellSet{Drawn::at(2, 2), Drawn::at(1, 1)});
    EXPECT_EQ(again, out - CellSet{Drawn::at(0, 0)});
}

TEST_F(Rooms, WalkableKeepsTheGateLinesAndNoZoneCornerPinch) {
    build_walkable(*d, 4, 1);
    const CellSet area = d->free_paths()._as_set();
    EXPECT_EQ(*d->_gate_clear, *d->_gate_lines);
    EXPECT_TRUE(d->_gate_lines->is_subset_of(area));
    area.for_each([&](Cell c) {
        const auto& v = d->region().at(c);
        if (v.is_barrier()) {
            EXPECT_TRUE(d->_gate_lines->contains(c));
        }
        for (const Cell& o : _DIAG_NB) {
            const Cell n = c + o;
            if (!area.contains(n)) continue;
            const Cell a{c.r + o.r, c.c}, b{c.r, c.c + o.c};
            if (area.contains(a) || area.contains(b)) continue;
            const auto open = [&](Cell x) {
                auto it = d->region().find(x);
                return it != d->region().end() && !it->second.is_barrier();
            };
            EXPECT_FALSE(open(a) || open(b)) << c.r << "," << c.c;
        }
    });
}

// ------------------------------------------------------------------ visit grafting

struct Graft : ::testing::Test {
    // Zone 1 with a skeleton column at drawing column 0, a wall of bodies and a gate line.
    Drawn d{four_zones({}), {
        "1111111",
        "1111111",
        "1111111",
        "#######",
        "2222222",
    }};
    void SetUp() override {
        std::vector<Cell> skel;
        for (int r = 0; r < 3; ++r) skel.push_back(Drawn::at(r, 0));
        d->set_free_paths(skel);
        d->_gate_lines = CellSet{Drawn::at(3, 6)};
    }
    CellSet skeleton() { return d->free_paths()._as_set(); }
};

TEST_F(Graft, ShortestWayWidenedOntoOpenZoneCells) {
    EXPECT_TRUE(graft_visit(*d, Drawn::at(1, 3)));
    // Way (1,0)..(1,3) with its side rows 0 and 2.
    CellSet want;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c <= 4; ++c)
            if (c <= 3 || r == 1) want.insert(Drawn::at(r, c));
    EXPECT_EQ(drawn(skeleton()), drawn(want));
}

TEST_F(Graft, AlreadyJoinedAddsNothing) {
    EXPECT_TRUE(graft_visit(*d, Drawn::at(1, 1)));
    EXPECT_EQ(skeleton().size(), 3u);
}

TEST_F(Graft, CrossesTheBarrierOnlyAlongAGateLine) {
    EXPECT_TRUE(graft_visit(*d, Drawn::at(4, 6)));
    const CellSet skel = skeleton();
    EXPECT_TRUE(skel.contains(Drawn::at(3, 6)));
    EXPECT_FALSE(skel.contains(Drawn::at(3, 5)));
    // Side cells of the way in zone 2 are added; none in the barrier.
    EXPECT_TRUE(skel.contains(Drawn::at(4, 5)));
    for (int c = 0; c < 6; ++c) EXPECT_FALSE(skel.contains(Drawn::at(3, c)));
}

TEST_F(Graft, AvoidAndBodiesEncloseTheCell) {
    // Zone 2's cell (4, 2) between bodies at (4, 1) and avoid (4, 3), barrier above.
    d->cells->occ->add_flag(Drawn::at(4, 1), grid::tile_map::Occ::SOLID);
    const CellSet before = skeleton();
    EXPECT_FALSE(graft_visit(*d, Drawn::at(4, 2), CellSet{Drawn::at(4, 3)}));
    EXPECT_EQ(skeleton(), before);
    // Without it the way goes right and up the gate line; an avoid cell on the straight way
    // is neither on the way nor beside it, and the gate line gets no side cells.
    EXPECT_TRUE(graft_visit(*d, Drawn::at(4, 2), std::vector<Cell>{Drawn::at(2, 5)}));
    const CellSet skel = skeleton();
    EXPECT_FALSE(skel.contains(Drawn::at(2, 5)));
    EXPECT_TRUE(skel.contains(Drawn::at(4, 6)));
    EXPECT_TRUE(skel.contains(Drawn::at(3, 6)));
    EXPECT_TRUE(skel.contains(Drawn::at(1, 5)));
    EXPECT_FALSE(skel.contains(Drawn::at(3, 5)));
}

TEST_F(Graft, TheCellServicesReachItThroughTheContext) {
    grid::cell_context::CellContext& services = *d;
    EXPECT_TRUE(services.graft_visit(Drawn::at(1, 3), {}));
    EXPECT_TRUE(d->cells->is_skeleton(Drawn::at(1, 2)));
}

// ------------------------------------------------------------------ zone depth

TEST(ZoneDepth, RingsOfASquareAndCornerEdges) {
    const std::vector<std::string> rows = {
        "#######",
        "#11111#",
        "#11111#",
        "#11111#",
        "#11111#",
        "#11111#",
        "#######",
        "3333#22",
        "33333#2",
        "33333#2",
        "333332#",
    };
    Drawn d(four_zones({}), rows);
    const auto& depth = zone_depth(*d);
    for (int r = 1; r <= 5; ++r) {
        for (int c = 1; c <= 5; ++c) {
            const int ring = std::min({r - 1, 5 - r, c - 1, 5 - c});
            EXPECT_EQ(depth.get(Drawn::at(r, c), -1), ring) << r << "," << c;
        }
    }
    EXPECT_FALSE(depth.contains(Drawn::at(0, 0)));
    // (8, 3) has one neighbour outside its zone, the diagonal (7, 4).
    EXPECT_EQ(depth.get(Drawn::at(8, 3), -1), 0);
    EXPECT_EQ(depth.get(Drawn::at(8, 2), -1), 1);
    // Zones 2 and 3 touching without barrier: both sides are edge cells.
    EXPECT_EQ(depth.get(Drawn::at(10, 4), -1), 0);
    EXPECT_EQ(depth.get(Drawn::at(10, 5), -1), 0);
    // Cached: a changed region map changes nothing.
    d->region().insert_or_assign(Drawn::at(3, 3), domain::BarrierRegion{});
    EXPECT_EQ(&zone_depth(*d), &depth);
    EXPECT_EQ(zone_depth(*d).get(Drawn::at(3, 3)), 2);
}

}  // namespace
}  // namespace brimsolt::layout::geometry_regions
