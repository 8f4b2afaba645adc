// Road components, thinning and ring opening: drawn figures with their known results, and
// the invariants (what was joined stays joined, protected cells and termini stay) on random
// networks.
#include <gtest/gtest.h>

#include <random>

#include "road_net_fixture.hpp"
#include "stages/roads/components.hpp"
#include "stages/roads/state.hpp"

using namespace road_net;
using namespace brimsolt::stages::roads;

namespace {

// The cells drawn 'R' (or 'T', which also names them in `marked`), from (0, 0).
CellSet figure(const std::vector<std::string>& rows, CellSet* marked = nullptr) {
    CellSet out;
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            const Cell cell{static_cast<int>(r), static_cast<int>(c)};
            if (rows[r][c] == 'R' || rows[r][c] == 'T') out.insert(cell);
            if (rows[r][c] == 'T' && marked) marked->insert(cell);
        }
    return out;
}

CellSet thinned(CellSet roads) {
    detail::thin_(roads, [](Cell, const CellSet&) { return false; }, [](const CellSet&) { return CellSet(); });
    return roads;
}

TEST(RoadComponents, EightConnectedInOrderOfTheirSmallestCell) {
    const CellSet cells{{5, 5}, {6, 6}, {5, 8}, {0, 9}, {1, 9}};
    const std::vector<CellSet> comps = _road_components(cells);
    ASSERT_EQ(comps.size(), 3u);
    EXPECT_EQ(comps[0], (CellSet{{0, 9}, {1, 9}}));
    EXPECT_EQ(comps[1], (CellSet{{5, 5}, {6, 6}}));  // corners touch
    EXPECT_EQ(comps[2], (CellSet{{5, 8}}));          // two columns from (6, 6)
    EXPECT_TRUE(_road_components({}).empty());
}

TEST(Thinning, FiguresKeepOnlyWhatJoins) {
    struct Case {
        const char* what;
        std::vector<std::string> before, after;
    };
    const Case cases[] = {
        {"straight line", {"RRRRR"}, {"RRRRR"}},
        {"bend", {"RRR", "..R", "..R"}, {"RRR", "..R", "..R"}},
        {"diagonal chain", {"R...", ".R..", "..R.", "...R"}, {"R...", ".R..", "..R.", "...R"}},
        {"2x2 block", {"RR", "RR"}, {".R", "RR"}},
        {"3x3 block", {"RRR", "RRR", "RRR"}, {"..R", "..R", "RRR"}},
        {"two wide", {"RRRRRR", "RRRRRR"}, {".....R", "RRRRRR"}},
        {"staircase", {"RR..", ".RR.", "..RR", "...R"}, {"R...", ".R..", "..RR", "...R"}},
        {"crossing", {"..R..", "..R..", "RRRRR", "..R..", "..R.."},
         {"..R..", "..R..", "RR.RR", "..R..", "..R.."}},
        {"T-junction", {"RRRRR", "..R..", "..R.."}, {"RR.RR", "..R..", "..R.."}},
        {"3x3 border", {"RRR", "R.R", "RRR"}, {"R.R", "R.R", "RRR"}},
        {"3x4 border", {"RRRR", "R..R", "RRRR"}, {"R.RR", "R..R", "RRRR"}},
        {"4x4 border stays", {"RRRR", "R..R", "R..R", "RRRR"}, {"RRRR", "R..R", "R..R", "RRRR"}},
        {"3x5 border stays", {"RRRRR", "R...R", "RRRRR"}, {"RRRRR", "R...R", "RRRRR"}},
    };
    for (const Case& k : cases) EXPECT_EQ(thinned(figure(k.before)), figure(k.after)) << k.what;
}

TEST(Thinning, SoleDoorCellsAndProtection) {
    const CellSet roads{{4, 5}, {5, 6}, {9, 9}};
    // (3, 5) has one road cell beside it, (20, 20) none, (4, 6) two; (9, 9) is on the road.
    EXPECT_EQ(_sole_door_cells({{3, 5}, {20, 20}, {4, 6}}, roads), (CellSet{{4, 5}}));
    EXPECT_EQ(_sole_door_cells({{9, 9}}, roads), (CellSet{{9, 9}}));
    // A protected corner of a 2x2 block stays; the next cell goes instead.
    CellSet block = figure({"RR", "RR"});
    detail::thin_(block, [](Cell c, const CellSet&) { return c == Cell{0, 0}; },
                  [](const CellSet&) { return CellSet(); });
    EXPECT_EQ(block, figure({"R.", "RR"}));
    // The sweep's sole door cells are protected as well.
    CellSet door_block = figure({"RR", "RR"});
    detail::thin_(door_block, [](Cell c, const CellSet& doors) { return doors.contains(c); },
                  [](const CellSet& r) { return _sole_door_cells({{-1, 0}}, r); });
    EXPECT_TRUE(door_block.contains({0, 0}));
}

TEST(Thinning, OnTheContextKeepsGateClearAndVisitNeighbours) {
    Net net({"11111", "11111", "11111", "11111"});
    net.roads({at(1, 1), at(1, 2), at(2, 1), at(2, 2)});
    net.gate_clear().insert(at(1, 1));
    _thin_road(*net);
    EXPECT_EQ(net.drawn_road(), (std::vector<Cell>{{1, 1}, {2, 1}, {2, 2}}));
    Net near_visit({"11111", "11111", "11111", "11111"});
    near_visit.roads({at(1, 1), at(1, 2), at(2, 1), at(2, 2)});
    near_visit->reserve_visit(at(0, 2));
    _thin_road(*near_visit);
    EXPECT_EQ(near_visit.drawn_road(), (std::vector<Cell>{{1, 1}, {1, 2}, {2, 2}}));
}

// Random blobs: thinning keeps the components and every protected cell.
TEST(Thinning, RandomNetworksKeepTheirComponents) {
    std::mt19937 rng(11);
    for (int round = 0; round < 30; ++round) {
        CellSet roads, kept;
        for (int r = 0; r < 14; ++r)
            for (int c = 0; c < 14; ++c) {
                if (rng() % 100 < 55) roads.insert({r, c});
                if (rng() % 100 < 10) kept.insert({r, c});
            }
        CellSet out = roads;
        detail::thin_(out, [&](Cell c, const CellSet&) { return kept.contains(c); },
                      [](const CellSet&) { return CellSet(); });
        EXPECT_EQ(_road_components(out).size(), _road_components(roads).size()) << round;
        for (const Cell& c : roads)
            if (kept.contains(c)) {
                EXPECT_TRUE(out.contains(c));
            }
        for (const Cell& c : out) EXPECT_TRUE(roads.contains(c));
        EXPECT_EQ(thinned(thinned(roads)), thinned(roads)) << round;
    }
}

struct RingCase {
    const char* what;
    std::vector<std::string> before, after;  // 'T' marks a terminus
};

TEST(RingOpening, FiguresWearBackToTheirTermini) {
    const RingCase cases[] = {
        {"straight road between ends", {"TRRRRT"}, {"TRRRRT"}},
        {"bend loses its corner", {"TRRRR", "....R", "....R", "....T"},
         {"TRRR.", "....R", "....R", "....T"}},
        {"two routes: the upper one goes",
         {"..RRRRRR..", ".R......R.", "T........T", ".R......R.", "..RRRRRR.."},
         {"..........", "..........", "T........T", ".R......R.", "..RRRRRR.."}},
        {"a hanging loop goes whole",
         {".....R.....", "....R.R....", "....R.R....", ".....R.....", "TRRRRRRRRRT"},
         {"...........", "...........", "...........", "...........", "TRRRRRRRRRT"}},
        {"no terminus: one cell left", {"RRR", "R.R", "RRR"}, {"...", "...", "..R"}},
    };
    for (const RingCase& k : cases) {
        CellSet ends;
        CellSet cells = figure(k.before, &ends);
        const bool changed = detail::open_rings_(cells, [&](Cell c) { return ends.contains(c); });
        EXPECT_EQ(cells, figure(k.after)) << k.what;
        EXPECT_EQ(changed, figure(k.before) != figure(k.after)) << k.what;
    }
}

// Random networks: termini stay, joins stay, and every other cell left is alone or a cut.
TEST(RingOpening, RandomNetworksKeepTerminiAndJoins) {
    std::mt19937 rng(5);
    for (int round = 0; round < 30; ++round) {
        CellSet cells, ends;
        for (int r = 0; r < 12; ++r)
            for (int c = 0; c < 12; ++c) {
                if (rng() % 100 < 50) cells.insert({r, c});
                if (rng() % 100 < 8) ends.insert({r, c});
            }
        CellSet out = cells;
        const auto terminus = [&](Cell c) { return ends.contains(c); };
        detail::open_rings_(out, terminus);
        const std::vector<CellSet> before = _road_components(cells);
        const auto comp_of = [&](Cell c) {
            for (std::size_t i = 0; i < before.size(); ++i)
                if (before[i].contains(c)) return i;
            return before.size();
        };
        for (const Cell& c : cells)
            if (ends.contains(c)) {
                EXPECT_TRUE(out.contains(c)) << round;
            }
        const std::vector<CellSet> after = _road_components(out);
        // Cells of one original component that remain are still in one component.
        for (const CellSet& comp : after) {
            const std::size_t home = comp_of(*comp.begin());
            for (const Cell& c : comp) EXPECT_EQ(comp_of(c), home);
        }
        EXPECT_EQ(after.size(), before.size()) << round;
        for (const Cell& c : out) {
            if (terminus(c)) continue;
            CellSet without = out;
            without.erase(c);
            EXPECT_NE(_road_components(without).size(), after.size()) << round;
        }
    }
}

TEST(RingOpening, OnTheContextSparesOtherRegionsAndDoors) {
    // A ring of zone 1 closed through a barrier road cell; a door below the ring.
    Net net({"RBR..", "R.R..", "RRR..", ".D..."});
    net.town(ZoneId(1), at(5, 5), at(3, 1));
    _open_zone_rings(*net, ZoneId(1));
    const CellSet left = net.road();
    EXPECT_TRUE(left.contains(at(0, 1)));  // barrier
    // The cells on and beside the door stay: (2, 0), (2, 1), (2, 2).
    for (const Cell& c : {at(2, 0), at(2, 1), at(2, 2)}) EXPECT_TRUE(left.contains(c));
    // The ring's arms wear back to them.
    EXPECT_FALSE(left.contains(at(0, 0)));
    EXPECT_FALSE(left.contains(at(0, 2)));
    // A town road that meets the rest only through a road cell of the barrier (a gate lane)
    // is no dead branch: it stays whole. Without the barrier cell it would wear back to the
    // door.
    Net lane({"RRRRRRR", "......B", "..RRRR.", "..D...."});
    lane.town(ZoneId(1), at(5, 5), at(3, 2));
    brimsolt::stages::roads::caches(*lane).road_ends = CellSet{at(0, 0)};
    _open_zone_rings(*lane, ZoneId(1));
    for (const Cell& c : {at(2, 3), at(2, 4), at(2, 5), at(1, 6)}) EXPECT_TRUE(lane.road().contains(c));
    const std::vector<CellSet> parts = _road_components(lane.road());
    ASSERT_EQ(parts.size(), 1u);  // the town's road still joins the road end (0, 0)
    EXPECT_TRUE(parts[0].contains(at(0, 0)) && parts[0].contains(at(2, 2)));
    // A zone with two road cells is left alone.
    Net small({"RR.", "..."});
    _open_zone_rings(*small, ZoneId(1));
    EXPECT_EQ(small.road().size(), 2u);
}

}  // namespace
