// The road builders on small worlds: waypoints, road ends and stubs, trimming and painting,
// one road with its draws and ends, the hook onto the network, the served-door test and the
// road to an object with its undo.
#include <gtest/gtest.h>

#include <cmath>

#include "core/random.hpp"
#include "road_cells.hpp"
#include "road_world.hpp"
#include "stages/roads/network.hpp"
#include "stages/roads/road.hpp"
#include "stages/roads/road_ends.hpp"
#include "stages/roads/waypoints.hpp"

namespace stages_roads_builders_test {

using namespace road_world;
using namespace brimsolt::stages::roads;
using namespace brimsolt::stages::roads::detail;
using brimsolt::core::Random;
using brimsolt::domain::ZoneId;

namespace {

const Regions ZONE1{ZoneId(1)};

// An open zone-1 field of rows 1..h and columns 1..w, walled by the frame.
World field(int h, int w) {
    std::vector<std::string> rows(h + 2, std::string(w + 2, ' '));
    for (int r = 1; r <= h; ++r)
        for (int c = 1; c <= w; ++c) rows[r][c] = '.';
    return World::draw(rows);
}

// Whether `rng` made exactly the draws `replay` makes on a generator seeded alike: the next
// raw outputs of both agree.
template <class Replay>
void expect_draws(Random& rng, std::uint64_t seed, Replay replay) {
    Random twin(static_cast<std::int64_t>(seed));
    replay(twin);
    EXPECT_EQ(rng.next_u32(), twin.next_u32());
}

// Whether road cells join a and b through 8-neighbour steps.
bool road_joined(FakeRoads& ctx, Cell a, Cell b) {
    return road_cells::joined(ctx.cells_with(Occ::ROAD), a, b);
}

// ---- Waypoints ---------------------------------------------------------------------------

TEST(Waypoints, ShortRoadsGetNoneAndDrawNothing) {
    const World w = field(40, 40);
    FakeRoads ctx(w, 5);
    EXPECT_TRUE(_road_waypoints(ctx, {10, 10}, {15, 13}, ZONE1).empty());  // 5.83 apart
    EXPECT_TRUE(_road_waypoints(ctx, {10, 10}, {16, 10}, ZONE1).empty());  // 6.0: arrived
    expect_draws(ctx.rng(), 5, [](Random&) {});
}

TEST(Waypoints, NoAllowedRegionStopsAfterOnePass) {
    const World w = field(40, 40);
    FakeRoads ctx(w, 6);
    EXPECT_TRUE(_road_waypoints(ctx, {5, 5}, {35, 35}, Regions{ZoneId(9)}).empty());
    expect_draws(ctx.rng(), 6, [](Random& r) {
        for (int k = 0; k < 6; ++k) r.random();
    });
}

TEST(Waypoints, LongRoadGetsAtMostEightEachNearerTheTarget) {
    const World w = field(60, 210);
    FakeRoads ctx(w, 7);
    const Cell p0{30, 3}, p1{30, 205};
    const auto pts = _road_waypoints(ctx, p0, p1, ZONE1);
    ASSERT_FALSE(pts.empty());
    EXPECT_LE(pts.size(), 8u);
    double last = std::hypot(p1.r - p0.r, p1.c - p0.c);
    for (const Cell& p : pts) {
        const double d = std::hypot(p1.r - p.r, p1.c - p.c);
        EXPECT_LT(d, last);
        last = d;
        EXPECT_GE(_wall_dist(ctx).get(p, 0), 4);
    }
}

TEST(Waypoints, NearestRoutableWalksRingsRowByRow) {
    World w = field(40, 40);
    FakeRoads open(w);
    EXPECT_EQ(_nearest_routable(open, {20, 20}, ZONE1), (Cell{20, 20}));
    // The ideal cell is a door: radius 1 is walked from its top-left corner.
    World door = w;
    door.flags[door.at({20, 20})] |= Occ::VISIT_CELLS;
    FakeRoads d1(door);
    EXPECT_EQ(_nearest_routable(d1, {20, 20}, ZONE1), (Cell{19, 19}));
    // A placed object at the top-left corner: the ring goes on along its top row, and the
    // corner's own orthogonal neighbours are no longer open ground.
    World obj = door;
    obj.flags[obj.at({19, 19})] |= Occ::PLACED;
    FakeRoads d2(obj);
    EXPECT_EQ(_nearest_routable(d2, {20, 20}, ZONE1), (Cell{19, 21}));
    // Only diagonal neighbours occupied: still open ground.
    World diag = w;
    for (Cell c : {Cell{19, 19}, Cell{19, 21}, Cell{21, 19}, Cell{21, 21}})
        diag.flags[diag.at(c)] |= Occ::PLACED;
    FakeRoads d3(diag);
    EXPECT_TRUE(_wp_in_open_ground(d3, {20, 20}, ZONE1));
    EXPECT_EQ(_nearest_routable(d3, {20, 20}, ZONE1), (Cell{20, 20}));
}

TEST(Waypoints, WallMarginAndTheThirteenRings) {
    const World w = field(40, 40);
    FakeRoads ctx(w);
    // Wall distance 3 at row 4 is refused; row 5 (distance 4) is the first accepted.
    EXPECT_EQ(_nearest_routable(ctx, {4, 20}, ZONE1), (Cell{5, 19}));
    // From outside the map: 13 rings reach (5, 5) from (-8, 5) but not from (-9, 5).
    EXPECT_EQ(_nearest_routable(ctx, {-8, 5}, ZONE1), (Cell{5, 5}));
    EXPECT_FALSE(_nearest_routable(ctx, {-9, 5}, ZONE1));
}

// ---- Road ends --------------------------------------------------------------------------

TEST(RoadEnds, GateFacing) {
    EXPECT_EQ(_gate_facing({10, 10}, {16, 12}), (Cell{1, 0}));
    EXPECT_EQ(_gate_facing({10, 10}, {9, 12}), (Cell{-1, 0}));
    EXPECT_EQ(_gate_facing({10, 10}, {12, 16}), (Cell{0, 1}));
    EXPECT_EQ(_gate_facing({10, 10}, {12, 9}), (Cell{0, -1}));
    // Exactly diagonal from the body centre (12.5, 12.5): the row axis.
    EXPECT_EQ(_gate_facing({10, 10}, {15, 15}), (Cell{1, 0}));
    EXPECT_EQ(_gate_facing({10, 10}, {10, 15}), (Cell{-1, 0}));
}

struct StubCase {
    const char* name;
    std::string type;
    std::vector<Cell> side_doors;
    std::vector<Cell> refused;
    std::optional<Cell> apron;
    std::size_t plaza = 0;
};

TEST(RoadEnds, ApproachStubs) {
    // A town at (5, 5) whose door (11, 8) faces down (+row).
    const std::vector<StubCase> table = {
        {"open front: reach 3", "town", {}, {}, Cell{14, 8}, 4},
        {"random town alike", "random_town", {}, {}, Cell{14, 8}, 4},
        {"first front cell refused: no stub", "town", {}, {{12, 8}}, std::nullopt, 0},
        {"third front cell refused: reach 2", "town", {}, {{14, 8}}, Cell{13, 8}, 3},
        {"two-cell door: the + side first", "town", {{11, 9}, {11, 7}}, {}, Cell{14, 8}, 8},
        {"a mine gets no stub", "mine", {}, {}, std::nullopt, 0},
    };
    for (const StubCase& k : table) {
        SCOPED_TRACE(k.name);
        World w = field(30, 30);
        w.flags[w.at({11, 8})] |= Occ::VISIT_CELLS;
        for (const Cell& c : k.side_doors) w.flags[w.at(c)] |= Occ::VISIT_CELLS;
        FakeRoads ctx(w);
        ctx.types[{5, 5}] = k.type;
        for (const Cell& c : k.refused) ctx.forbidden.insert(c);
        const auto stub = _approach_stub(ctx, {5, 5}, {11, 8});
        ASSERT_EQ(stub.has_value(), k.apron.has_value());
        if (!stub) continue;
        EXPECT_EQ(stub->apron, *k.apron);
        EXPECT_EQ(stub->plaza.size(), k.plaza);
        EXPECT_EQ(stub->plaza.front(), (Cell{11, 8}));
        if (k.side_doors.size() == 2) {
            EXPECT_EQ(stub->plaza[4], (Cell{11, 9}));
        }
    }
}

TEST(RoadEnds, ReserveStubSkipsObjectsAndClearsAroundRefusedCells) {
    World w = field(20, 20);
    w.flags[w.at({5, 5})] |= Occ::PLACED;                // an object: left alone
    w.flags[w.at({5, 6})] |= Occ::PLACED | Occ::GUARD;   // a guard: handled like a free cell
    w.water[w.at({5, 7})] = 1;                           // refused as road, still cleared
    FakeRoads ctx(w);
    _reserve_stub(ctx, {{5, 5}, {5, 6}, {5, 7}, {0, 0}});
    EXPECT_FALSE(ctx.occ().has_flag({5, 5}, Occ::ROAD));
    EXPECT_TRUE(ctx.occ().has_flag({5, 6}, Occ::ROAD));
    EXPECT_FALSE(ctx.occ().has_flag({5, 7}, Occ::ROAD));
    EXPECT_TRUE(ctx.occ().has_flag({6, 8}, Occ::CLEAR));
    EXPECT_TRUE(ctx.occ().has_flag({4, 5}, Occ::CLEAR));  // around the guard
    // Nothing around the object's own cell beyond its neighbours' blocks, nothing off the map.
    EXPECT_FALSE(ctx.occ().has_flag({6, 4}, Occ::CLEAR));
    EXPECT_FALSE(ctx.occ().has_flag({0, 0}, Occ::CLEAR));
    EXPECT_FALSE(ctx.occ().has_flag({-1, -1}, Occ::CLEAR));
}

TEST(RoadEnds, ExitDirection) {
    EXPECT_EQ(_exit_dir({{5, 5}, {4, 6}}), (Cell{-1, 1}));
    EXPECT_EQ(_exit_dir({{5, 5}, {8, 5}}), (Cell{1, 0}));
    EXPECT_FALSE(_exit_dir({{5, 5}, {5, 5}}));
    EXPECT_FALSE(_exit_dir({{5, 5}}));
}

// ---- Trimming and painting ------------------------------------------------------------------

TEST(RoadPaint, TrimToLastTouch) {
    World w = field(20, 20);
    w.flags[w.at({4, 1})] |= Occ::ROAD;
    FakeRoads ctx(w);
    const std::vector<Cell> two{{5, 1}, {5, 2}};
    EXPECT_EQ(_trim_to_last_touch(ctx, two), two);
    // Cells 0 to 2 of six touch the road at (4, 1) and (4, 3).
    ctx.occ().add_flag({4, 3}, Occ::ROAD);
    const std::vector<Cell> six{{5, 1}, {5, 2}, {5, 3}, {5, 5}, {5, 7}, {5, 9}};
    EXPECT_EQ(_trim_to_last_touch(ctx, six), std::vector<Cell>(six.begin() + 3 - 1, six.end()));
    // A first cell away from the network: unchanged.
    const std::vector<Cell> away{{9, 9}, {5, 2}, {5, 3}};
    EXPECT_EQ(_trim_to_last_touch(ctx, away), away);
    // Every cell touches: the last two stay.
    const std::vector<Cell> all{{5, 1}, {5, 2}, {5, 3}, {5, 4}};
    EXPECT_EQ(_trim_to_last_touch(ctx, all), std::vector<Cell>(all.end() - 2, all.end()));
}

TEST(RoadPaint, FirstUnbrokenRunIsPainted) {
    World w = field(20, 20);
    FakeRoads ctx(w);
    ctx.forbidden = {{5, 1}, {5, 4}};
    const auto painted = _add_road_path(ctx, {{5, 1}, {5, 2}, {5, 3}, {5, 4}, {5, 5}});
    EXPECT_EQ(painted, (std::vector<Cell>{{5, 2}, {5, 3}}));
    EXPECT_EQ(ctx.cells_with(Occ::ROAD), (CellSet{{5, 2}, {5, 3}}));
    EXPECT_EQ(ctx.cells_with(Occ::CLEAR).size(), 12u);
}

// ---- One road ---------------------------------------------------------------------------------

TEST(OneRoad, ShortPlainRoadDrawsOnlyItsPhase) {
    const World w = field(20, 20);
    FakeRoads ctx(w, 11);
    const auto path = _road(ctx, {5, 5}, {7, 9}, ZONE1);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->front(), (Cell{5, 5}));
    EXPECT_EQ(path->back(), (Cell{7, 9}));
    EXPECT_EQ(ctx.road_ends(), (CellSet{{5, 5}, {7, 9}}));
    EXPECT_EQ(ctx.cells_with(Occ::ROAD), CellSet(path->begin(), path->end()));
    expect_draws(ctx.rng(), 11, [](Random& r) {
        r.uniform(0, 6.2832);
        r.uniform(0, 6.2832);
    });
}

TEST(OneRoad, LongRoadDrawsPhaseThenWaypointsThenOneCurvePerLeg) {
    const World w = field(60, 120);
    const Cell p0{30, 5}, p1{30, 115};
    FakeRoads ctx(w, 17);
    const auto path = _road(ctx, p0, p1, ZONE1);
    ASSERT_TRUE(path);
    // The same draws made step by step on a twin context: the phase, the waypoint list, and
    // the curve of each leg from the start through the waypoints to the end.
    FakeRoads twin(w, 17);
    draw_phase_(twin);
    const std::vector<Cell> wps = _road_waypoints(twin, p0, p1, ZONE1);
    ASSERT_FALSE(wps.empty());
    Cell from = p0;
    for (const Cell& wp : wps) {
        curve_controls_(from, wp, twin.rng());
        EXPECT_NE(std::find(path->begin(), path->end(), wp), path->end());
        from = wp;
    }
    curve_controls_(from, p1, twin.rng());
    EXPECT_EQ(ctx.rng().next_u32(), twin.rng().next_u32());
    // Joined legs repeat no cell; every cell of the road is painted and cleared around.
    for (std::size_t i = 1; i < path->size(); ++i) EXPECT_NE((*path)[i], (*path)[i - 1]);
    EXPECT_EQ(ctx.cells_with(Occ::ROAD), CellSet(path->begin(), path->end()));
    for (const Cell& c : *path) EXPECT_TRUE(ctx.occ().has_flag(c + Cell{1, 1}, Occ::CLEAR));
}

TEST(OneRoad, FailedLegIsReplacedByAFreshWaypoint) {
    // The first waypoint stands on an island: its leg fails, and the first cell of a fresh
    // waypoint list from the current point takes its place; the next waypoint is kept.
    World w = field(30, 60);
    for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc)
            if (dr || dc) w.water[w.at({5 + dr, 30 + dc})] = 1;
    const Cell ra{15, 5}, rb{15, 55}, island{5, 30}, kept{20, 40};
    FakeRoads ctx(w, 23);
    const Phase phase{1.0, 2.0};
    const auto path = _route_via(ctx, ra, rb, {island, kept}, ZONE1, phase);
    ASSERT_TRUE(path);
    FakeRoads twin(w, 23);
    curve_controls_(ra, island, twin.rng());
    const std::vector<Cell> fresh = _road_waypoints(twin, ra, rb, ZONE1);
    ASSERT_FALSE(fresh.empty());
    curve_controls_(ra, fresh[0], twin.rng());
    curve_controls_(fresh[0], kept, twin.rng());
    curve_controls_(kept, rb, twin.rng());
    EXPECT_EQ(ctx.rng().next_u32(), twin.rng().next_u32());
    EXPECT_EQ(std::find(path->begin(), path->end(), island), path->end());
    EXPECT_NE(std::find(path->begin(), path->end(), fresh[0]), path->end());
    EXPECT_NE(std::find(path->begin(), path->end(), kept), path->end());
    EXPECT_TRUE(ctx.cells_with(Occ::ROAD).empty());  // routing paints nothing
}

TEST(OneRoad, TailThatCannotLeaveItsWaypointGivesWayToTheDirectLeg) {
    // The waypoint ends a one-cell dead end entered eastward: leaving it needs a reversal, so
    // the tail fails with doors closed and open, and the direct leg from the start is taken.
    World w = field(30, 60);
    for (int c = 19; c <= 23; ++c) w.water[w.at({24, c})] = w.water[w.at({26, c})] = 1;
    w.water[w.at({25, 23})] = 1;
    const Cell ra{15, 5}, rb{15, 55}, dead_end{25, 22};
    FakeRoads ctx(w, 29);
    const Phase phase{0.5, 0.5};
    const auto path = _route_via(ctx, ra, rb, {dead_end}, ZONE1, phase);
    ASSERT_TRUE(path);
    EXPECT_EQ(std::find(path->begin(), path->end(), dead_end), path->end());
    EXPECT_EQ(path->front(), ra);
    EXPECT_EQ(path->back(), rb);
    FakeRoads twin(w, 29);
    curve_controls_(ra, dead_end, twin.rng());
    curve_controls_(dead_end, rb, twin.rng());
    curve_controls_(ra, rb, twin.rng());
    EXPECT_EQ(ctx.rng().next_u32(), twin.rng().next_u32());
}

TEST(OneRoad, NoRouteStillRecordsBothEnds) {
    World w = field(20, 20);
    for (int r = 1; r <= 20; ++r) w.water[w.at({r, 10})] = 1;
    FakeRoads ctx(w, 3);
    EXPECT_FALSE(_road(ctx, {5, 5}, {5, 15}, ZONE1));
    EXPECT_EQ(ctx.road_ends(), (CellSet{{5, 5}, {5, 15}}));
    EXPECT_TRUE(ctx.cells_with(Occ::ROAD).empty());
}

TEST(OneRoad, ObjectEndsRunFromTheirDoorsAndTownsGetTheirPlaza) {
    World w = field(40, 40);
    w.flags[w.at({11, 8})] |= Occ::VISIT_CELLS;
    w.flags[w.at({30, 30})] |= Occ::VISIT_CELLS;
    FakeRoads ctx(w, 21);
    ctx.types[{5, 5}] = "town";
    ctx.visits[{5, 5}] = {11, 8};
    ctx.types[{29, 29}] = "mine";
    ctx.visits[{29, 29}] = {30, 30};
    const auto path = _road(ctx, {5, 5}, {29, 29}, ZONE1);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->front(), (Cell{14, 8}));  // the town's apron
    EXPECT_EQ(path->back(), (Cell{30, 30}));  // the mine's door
    EXPECT_EQ(ctx.road_ends(), (CellSet{{11, 8}, {30, 30}}));
    for (const Cell c : {Cell{11, 8}, Cell{12, 8}, Cell{13, 8}, Cell{14, 8}})
        EXPECT_TRUE(ctx.occ().has_flag(c, Occ::ROAD));
    for (const Cell& c : *path) EXPECT_TRUE(ctx.occ().has_flag(c, Occ::ROAD));
}

TEST(OneRoad, FailedLegsFallBackToTheDirectLeg) {
    // The only way across the water is a door cell: every search with door cells closed
    // fails, and the tail or the direct leg, which open them, finds the way.
    World w = field(30, 80);
    for (int r = 1; r <= 30; ++r) w.water[w.at({r, 40})] = 1;
    w.water[w.at({15, 40})] = 0;
    w.flags[w.at({15, 40})] |= Occ::VISIT_CELLS;
    FakeRoads ctx(w, 9);
    const auto path = _road(ctx, {15, 5}, {15, 75}, ZONE1);
    ASSERT_TRUE(path);
    EXPECT_NE(std::find(path->begin(), path->end(), Cell{15, 40}), path->end());
}

TEST(OneRoad, TownWhoseApronIsCutOffIsRoutedFromItsDoor) {
    // The town's door (11, 8) faces down; its apron (14, 8) is closed in by water and by two
    // cells of another zone in front of the door, so no route leaves it and the road is
    // routed again between the plain ends.
    World w = field(40, 40);
    w.flags[w.at({11, 8})] |= Occ::VISIT_CELLS;
    w.region[w.at({12, 8})] = w.region[w.at({13, 8})] = 2;
    for (const Cell c : {Cell{13, 7}, Cell{13, 9}, Cell{14, 7}, Cell{14, 9}, Cell{15, 7},
                         Cell{15, 8}, Cell{15, 9}})
        w.water[w.at(c)] = 1;
    FakeRoads ctx(w, 13);
    ctx.types[{5, 5}] = "town";
    ctx.visits[{5, 5}] = {11, 8};
    const auto path = _road(ctx, {5, 5}, {30, 30}, ZONE1);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->front(), (Cell{11, 8}));
    EXPECT_EQ(ctx.road_ends(), (CellSet{{11, 8}, {30, 30}}));
    // No plaza: the cells in front of the door stay without road.
    EXPECT_FALSE(ctx.occ().has_flag({13, 8}, Occ::ROAD));
}

// ---- The network -----------------------------------------------------------------------------

TEST(Network, StartOnTheNetworkOrEmptyNetwork) {
    World w = field(30, 30);
    FakeRoads empty(w, 4);
    EXPECT_FALSE(_road_to_network(empty, {5, 5}, ZONE1));
    EXPECT_FALSE(empty.has_road_ends());
    w.flags[w.at({5, 5})] |= Occ::ROAD;
    FakeRoads on(w, 4);
    EXPECT_TRUE(_road_to_network(on, {5, 5}, ZONE1));
    EXPECT_EQ(on.road_ends(), (CellSet{{5, 5}}));
    expect_draws(on.rng(), 4, [](Random&) {});
}

TEST(Network, TownApronOnTheNetworkReservesThePlaza) {
    World w = field(30, 30);
    w.flags[w.at({11, 8})] |= Occ::VISIT_CELLS;
    w.flags[w.at({14, 8})] |= Occ::ROAD;
    FakeRoads ctx(w, 4);
    ctx.types[{5, 5}] = "town";
    ctx.visits[{5, 5}] = {11, 8};
    EXPECT_TRUE(_road_to_network(ctx, {5, 5}, ZONE1));
    EXPECT_TRUE(ctx.occ().has_flag({12, 8}, Occ::ROAD));
    EXPECT_EQ(ctx.road_ends(), (CellSet{{11, 8}}));
    expect_draws(ctx.rng(), 4, [](Random&) {});
}

TEST(Network, HookReachesTheNetworkAndTouchesIt) {
    World w = field(40, 40);
    for (int c = 20; c <= 35; ++c) w.flags[w.at({30, c})] |= Occ::ROAD;
    FakeRoads ctx(w, 8);
    EXPECT_TRUE(_road_to_network(ctx, {6, 6}, ZONE1));
    EXPECT_TRUE(ctx.occ().has_flag({6, 6}, Occ::ROAD));
    // The laid road and the old one form one road component.
    EXPECT_TRUE(road_joined(ctx, {6, 6}, {30, 20}));
}

TEST(Network, NetworkOfOtherRegionsIsNotAGoal) {
    World w = field(30, 30);
    for (int r = 1; r <= 30; ++r) w.region[w.at({r, 25})] = 2;
    w.flags[w.at({10, 25})] |= Occ::ROAD;
    FakeRoads ctx(w, 8);
    EXPECT_FALSE(_road_to_network(ctx, {10, 5}, ZONE1));
    EXPECT_FALSE(ctx.has_road_ends());
}

// ---- Served doors and the road to an object ----------------------------------------------------

TEST(ServedDoor, NeedsTwoNodesOnTheDoorstepComponent) {
    World w = field(30, 30);
    FakeRoads ctx(w);
    ctx.destinations = {{5, 5}, {5, 12}};
    // Only a diagonal road cell: no doorstep road.
    ctx.occ().add_flag({4, 4}, Occ::ROAD);
    EXPECT_FALSE(_door_served(ctx, {5, 5}));
    // A road from the doorstep that reaches only the door itself.
    for (int c = 6; c <= 8; ++c) ctx.occ().add_flag({5, c}, Occ::ROAD);
    EXPECT_FALSE(_door_served(ctx, {5, 5}));
    // Reaching beside the second destination (one of its four neighbours).
    for (int c = 9; c <= 11; ++c) ctx.occ().add_flag({5, c}, Occ::ROAD);
    EXPECT_TRUE(_door_served(ctx, {5, 5}));
    // A gate counts by its cell, pre or post; listed twice it is one node.
    FakeRoads gate(w);
    gate.destinations = {{5, 5}};
    for (int c = 6; c <= 8; ++c) gate.occ().add_flag({5, c}, Occ::ROAD);
    gate.gates = {{{20, 20}, {5, 8}, {20, 22}}};
    gate.passage = {{20, 20}};
    EXPECT_TRUE(_door_served(gate, {5, 5}));
    gate.destinations = {};
    EXPECT_FALSE(_door_served(gate, {5, 5}));
}

TEST(RoadToObject, ServedDoorReturnsTheFirstEntranceAndLaysNothing) {
    World w = field(30, 30);
    FakeRoads ctx(w, 2);
    ctx.visits[{10, 10}] = {11, 10};
    ctx.types[{10, 10}] = "gateway";
    ctx.destinations = {{11, 10}, {11, 16}};
    for (int c = 11; c <= 15; ++c) ctx.occ().add_flag({11, c}, Occ::ROAD);
    ctx.entrances[{10, 10}] = {{12, 10}};
    const CellSet before = ctx.cells_with(Occ::ROAD);
    EXPECT_EQ(road_to_object(ctx, {10, 10}, ZoneId(1)), (Cell{12, 10}));
    EXPECT_EQ(ctx.cells_with(Occ::ROAD), before);
}

TEST(RoadToObject, FailedAttemptLeavesTheMapAsBefore) {
    World w = field(30, 30);
    FakeRoads ctx(w, 2);
    ctx.visits[{10, 10}] = {11, 10};
    ctx.types[{10, 10}] = "gateway";
    // A network that reaches no second node: hooking onto it never serves the door.
    for (int c = 20; c <= 25; ++c) ctx.occ().add_flag({25, c}, Occ::ROAD);
    ctx.destinations = {{11, 10}};
    ctx.road_ends().insert({1, 1});
    const CellSet roads = ctx.cells_with(Occ::ROAD), clear = ctx.cells_with(Occ::CLEAR);
    const CellSet ends = ctx.road_ends();
    EXPECT_FALSE(road_to_object(ctx, {10, 10}, ZoneId(1), Cell{28, 28}));
    EXPECT_EQ(ctx.cells_with(Occ::ROAD), roads);
    EXPECT_EQ(ctx.cells_with(Occ::CLEAR), clear);
    EXPECT_EQ(ctx.road_ends(), ends);
}

// The undo log puts back every road and clear mark laid through the context while it was
// open, on cells with other flags too, and the road end set; cells that had their marks
// before keep them, and every other cell stays as it is. Both stores.
TEST(RoadToObject, UndoLogPutsBackWhatWasLaid) {
    struct Case {
        const char* what;
        std::vector<Cell> roads, clears, ends;
    };
    const Case cases[] = {
        {"nothing laid", {}, {}, {}},
        {"roads laid, one where the rules refuse it", {{3, 3}, {3, 4}, {9, 9}, {8, 2}}, {}, {}},
        {"clear marks laid", {}, {{2, 2}, {3, 3}}, {}},
        {"laid again on cells that had the marks", {{5, 5}, {5, 6}}, {{5, 7}, {7, 7}}, {}},
        {"both, on cells with other flags, twice", {{6, 6}, {6, 5}, {6, 6}}, {{6, 6}, {6, 5}}, {}},
        {"road ends added", {{4, 4}}, {}, {{4, 4}, {1, 1}}},
    };
    for (const bool native : {false, true}) {
        if (native && !brimsolt::grid::tile_map::detail::_core()) continue;
        for (const Case& k : cases)
            for (const bool had_ends : {false, true}) {
                SCOPED_TRACE(std::string(k.what) + (native ? ", native" : ", portable") +
                             (had_ends ? ", with road ends" : ""));
                World w = field(12, 12);
                FakeRoads ctx = native ? FakeRoads(w, 1, std::make_unique<brimsolt::grid::tile_map::detail::NativeTileMap_>(
                                                             brimsolt::grid::map_geometry::MapGeometry(76)))
                                       : FakeRoads(w, 1);
                for (int c = 5; c <= 7; ++c) ctx.occ().add_flag({5, c}, Occ::ROAD | Occ::CLEAR);
                ctx.occ().add_flag({6, 5}, Occ::ROAD | Occ::VISIT_CELLS);
                ctx.occ().add_flag({6, 6}, Occ::GUARD);
                ctx.occ().add_flag({7, 7}, Occ::CLEAR);
                ctx.occ().add_flag({8, 2}, Occ::PLACED);
                if (had_ends) ctx.road_ends().insert({2, 9});
                const auto flags_of = [&] {
                    std::vector<std::uint32_t> out;
                    for (int r = 0; r < w.dim; ++r)
                        for (int c = 0; c < w.dim; ++c) out.push_back(ctx.occ()._raw({r, c}));
                    return out;
                };
                const std::vector<std::uint32_t> before = flags_of();
                const CellSet ends_before = ctx.road_ends();
                RoadUndo undo(ctx);
                for (const Cell& c : k.roads) ctx.reserve_road(c);
                for (const Cell& c : k.clears) ctx.reserve_clear(c);
                for (const Cell& c : k.ends) ctx.road_ends().insert(c);
                if (!k.roads.empty()) EXPECT_TRUE(ctx.occ().has_flag(k.roads.front(), Occ::ROAD));
                undo.take_back();
                EXPECT_EQ(flags_of(), before);
                EXPECT_EQ(ctx.road_ends(), ends_before);
                // A log taken back is empty: laying more after it stays.
                ctx.reserve_road({1, 2});
                EXPECT_TRUE(ctx.occ().has_flag({1, 2}, Occ::ROAD));
            }
    }
}

// A log closed without taking back hands what was laid in it to the log it was opened in;
// a log taken back inside another takes back only its own layings.
TEST(RoadToObject, UndoLogsNest) {
    World w = field(12, 12);
    FakeRoads ctx(w, 1);
    {
        RoadUndo outer(ctx);
        ctx.reserve_road({2, 2});
        {
            RoadUndo kept(ctx);
            ctx.reserve_road({3, 3});
            ctx.reserve_clear({3, 4});
        }
        {
            RoadUndo dropped(ctx);
            ctx.reserve_road({4, 4});
            dropped.take_back();
        }
        EXPECT_TRUE(ctx.occ().has_flag({3, 3}, Occ::ROAD));
        EXPECT_FALSE(ctx.occ().has_flag({4, 4}, Occ::ROAD));
        outer.take_back();
    }
    EXPECT_TRUE(ctx.cells_with(Occ::ROAD | Occ::CLEAR).empty());
    // Without an open log nothing is noted: a new log takes back only what follows it.
    ctx.reserve_road({5, 5});
    RoadUndo later(ctx);
    ctx.reserve_road({6, 6});
    later.take_back();
    EXPECT_EQ(ctx.cells_with(Occ::ROAD), (CellSet{{5, 5}}));
}

}  // namespace

}  // namespace stages_roads_builders_test
