// The road network's vocabulary on a real context: road nodes and destinations in road-node
// order, the nodes a set of road cells reaches, served doors and the start candidates.
#include <gtest/gtest.h>

#include <random>

#include "road_net_fixture.hpp"
#include "stages/roads/road_nodes.hpp"

using namespace road_net;
using namespace brimsolt::stages::roads;

namespace {

// Towns of zones 1 and 2, a far-zone gateway, two mirror spots, a portal between levels, a
// zone portal and a dock, each with its own door one row below its anchor.
struct Nodes : ::testing::Test {
    Net net;
    void SetUp() override {
        net->center = ZoneId(9);
        net.town(ZoneId(1), {10, 40}, {11, 40});
        net.town(ZoneId(1), {14, 40}, {15, 40});
        net.town(ZoneId(2), {20, 40}, {21, 40});
        net->monolith_links.push_back({ZoneId(2), Cell{24, 40}});
        net.door({24, 40}, {25, 40});
        net->_mirror_gate_spots = {Cell{30, 41}, Cell{50, 61}};
        net.door({30, 41}, {31, 41});
        net.door({50, 61}, {51, 61});
        net->_ug_portals.push_back({ZoneId(3), Cell{34, 40}});
        net.door({34, 40}, {35, 40});
        net->zone_portal_links.push_back({ZoneId(4), Cell{38, 40}});
        net.door({38, 40}, {39, 40});
        net->shipyard_dock[ZoneId(2)] = Cell{42, 40};
    }
};

TEST_F(Nodes, NodesAndDestinationsFollowRoadNodeOrder) {
    const std::vector<RoadNode> links = _link_portals(*net);
    EXPECT_EQ(links, (std::vector<RoadNode>{{ZoneId(2), {24, 40}},
                                            {ZoneId(9), {30, 41}},
                                            {ZoneId(9), {50, 61}},
                                            {ZoneId(3), {34, 40}}}));
    EXPECT_EQ(_zone_portals(*net), (std::vector<RoadNode>{{ZoneId(4), {38, 40}}}));
    const std::vector<RoadNode> nodes = _road_nodes(*net);
    ASSERT_EQ(nodes.size(), 9u);
    EXPECT_EQ(nodes[0], (RoadNode{ZoneId(1), {10, 40}}));
    EXPECT_EQ(nodes[2], (RoadNode{ZoneId(2), {20, 40}}));
    EXPECT_EQ(nodes[7], (RoadNode{ZoneId(4), {38, 40}}));
    EXPECT_EQ(nodes[8], (RoadNode{ZoneId(2), {42, 40}}));
    // Doors of towns and portals; the dock cell itself for the shipyard.
    EXPECT_EQ(_road_destinations(*net),
              (std::vector<Cell>{{11, 40}, {15, 40}, {21, 40}, {25, 40}, {31, 41}, {51, 61},
                                 {35, 40}, {39, 40}, {42, 40}}));
    EXPECT_EQ(_visit_doorstep({5, 7}), (std::vector<Cell>{{5, 7}, {4, 7}, {6, 7}, {5, 6}, {5, 8}}));
}

TEST_F(Nodes, MirrorSpotsWithoutCentreHaveNoZone) {
    net->center.reset();
    EXPECT_FALSE(_link_portals(*net)[1].zone);
}

TEST(NodesAt, IdentityOfDestinationAndGateNodes) {
    // Destinations at (10, 10) and (10, 20) (twice); a gate at (20, 10) stepping east, also
    // listed as a passage gate; a passage gate alone at (30, 10).
    const std::vector<Cell> dests{{10, 10}, {10, 20}, {10, 20}};
    const std::vector<GateNode> gates{{{20, 10}, {20, 9}, {20, 11}}};
    const std::vector<Cell> passage{{20, 10}, {30, 10}};
    struct Case {
        const char* what;
        CellSet comp;
        std::size_t dests, gates;
    };
    const Case cases[] = {
        {"destination on the cells", {{10, 10}}, 1, 0},
        {"destination beside the cells", {{9, 10}}, 1, 0},
        {"diagonal contact is none", {{9, 11}}, 0, 0},
        {"two road nodes on one cell count once", {{10, 21}}, 1, 0},
        {"gate through its pre cell", {{20, 9}}, 0, 1},
        {"gate through post, no contact by a neighbour", {{20, 11}, {21, 10}}, 0, 1},
        {"neighbours of a gate are no contact", {{21, 10}, {19, 10}}, 0, 0},
        {"gate and passage gate on one cell count once", {{20, 10}}, 0, 1},
        {"passage gate alone", {{30, 10}}, 0, 1},
    };
    for (const Case& k : cases) {
        const NodeSet n = detail::nodes_among_(k.comp, dests, gates, passage);
        EXPECT_EQ(n.destinations.size(), k.dests) << k.what;
        EXPECT_EQ(n.gates.size(), k.gates) << k.what;
    }
    // A destination on a gate cell is a second node.
    const NodeSet both = detail::nodes_among_({{30, 10}}, {{30, 10}}, {}, passage);
    EXPECT_EQ(both.size(), 2u);
}

// The door test that stops at the second node says what counting every node of the flooded
// component says, on random road layouts with repeated destinations, destinations on gate
// cells, gates also listed as passage gates, contacts through a gate's end cells, and seeds
// on and off the roads.
TEST(NodesAt, StoppingAtTheSecondNodeAgreesWithCountingTheComponent) {
    std::mt19937 rng(4242);
    const auto cell_in = [&](int n) { return Cell{static_cast<int>(rng() % n), static_cast<int>(rng() % n)}; };
    int served = 0, unserved = 0;
    for (int layout = 0; layout < 400; ++layout) {
        const int n = 6 + layout % 10;
        brimsolt::grid::tile_map::detail::PyTileMap_ occ;
        for (int k = 0; k < n * n / 2; ++k) occ.add_flag(cell_in(n), brimsolt::grid::tile_map::Occ::ROAD);
        std::vector<Cell> dests;
        for (int k = 0; k < 2 + layout % 4; ++k) dests.push_back(cell_in(n));
        if (layout % 3 == 0) dests.push_back(dests.front());
        std::vector<GateNode> gates;
        for (int k = 0; k < layout % 3; ++k) {
            const Cell g = cell_in(n);
            gates.push_back({g, {g.r, g.c - 1}, {g.r, g.c + 1}});
        }
        std::vector<Cell> passage;
        if (!gates.empty() && layout % 2) passage.push_back(gates.front().cell);
        if (layout % 5 == 1) passage.push_back(dests.back());
        std::vector<Cell> seeds{cell_in(n)};
        if (layout % 2) seeds.push_back(cell_in(n));
        SCOPED_TRACE("layout " + std::to_string(layout));
        const CellSet comp = detail::flood_roads_(occ, seeds);
        const bool want = !comp.empty() && detail::nodes_among_(comp, dests, gates, passage).size() >= 2;
        EXPECT_EQ(detail::serves_two_nodes_(occ, seeds, dests, gates, passage), want);
        (want ? served : unserved)++;
    }
    // Both answers occur often.
    EXPECT_GT(served, 50);
    EXPECT_GT(unserved, 50);
}

TEST(DoorServed, NeedsTwoNodesOnTheDoorstepsComponents) {
    Net net;
    net.town(ZoneId(1), {10, 40}, {11, 40});
    net.town(ZoneId(1), {10, 60}, {11, 60});
    // A diagonal road cell only: not served.
    net.roads({{12, 41}});
    EXPECT_FALSE(_door_served(*net, {11, 40}));
    // A road from the doorstep that reaches no other node: not served.
    net.roads({{12, 40}, {13, 41}, {13, 42}});
    EXPECT_FALSE(_door_served(*net, {11, 40}));
    // Reaching the other town's door beside it serves both doors.
    for (int c = 43; c <= 59; ++c) net.roads({{12, c}});
    net.roads({{12, 60}});
    EXPECT_TRUE(_door_served(*net, {11, 40}));
    EXPECT_TRUE(_door_served(*net, {11, 60}));
    // A door of no node between two components that each reach one node: flooded together.
    Net two;
    two.town(ZoneId(1), {10, 40}, {11, 40});
    two.town(ZoneId(1), {10, 60}, {11, 60});
    for (int c = 40; c <= 49; ++c) two.roads({{12, c}});
    for (int c = 51; c <= 60; ++c) two.roads({{12, c}});
    EXPECT_FALSE(_door_served(*two, {11, 40}));
    EXPECT_TRUE(_door_served(*two, {12, 50}));
    // A gate counts as the second node.
    Net gated;
    gated.town(ZoneId(1), {10, 40}, {11, 40});
    gated->gate_list.push_back(gate(ZoneId(1), ZoneId(2), {12, 45}, {0, 1}, Cell{12, 44}, Cell{12, 46}));
    gated.roads({{12, 40}, {12, 41}, {12, 42}, {12, 43}});
    EXPECT_FALSE(_door_served(*gated, {11, 40}));
    gated.roads({{12, 44}});  // the gate's pre cell
    EXPECT_TRUE(_door_served(*gated, {11, 40}));
}

TEST(ZoneAnchors, TownsServedNodesAndRoadGateDoors) {
    Net net;
    const Cell t1{10, 40}, t2{14, 40};
    net.town(ZoneId(1), t1, {11, 40});
    net.town(ZoneId(1), t2, {15, 40});
    net->gate_list.push_back(gate(ZoneId(1), ZoneId(2), {20, 40}, {1, 0}, Cell{19, 40}, Cell{21, 40}));
    net->gate_list.push_back(gate(ZoneId(3), ZoneId(1), {20, 50}, {1, 0}, Cell{19, 50}, Cell{21, 50}));
    net->gate_list.push_back(gate(ZoneId(1), ZoneId(4), {20, 60}, {1, 0}, Cell{19, 60}, Cell{21, 60}, false));
    net->gate_list.push_back(gate(ZoneId(1), ZoneId(1), {20, 70}, {1, 0}, std::nullopt, Cell{21, 70}));
    const std::vector<RoadNode> served{{ZoneId(2), {1, 1}}, {ZoneId(1), {5, 5}}, {ZoneId(1), t1}, {ZoneId(1), {5, 5}}};
    using Starts = std::vector<std::optional<Cell>>;
    // The first town, served nodes of the zone (repeats kept, the excluded one left out),
    // then the zone-side doors of road gates: near door, far door; no door for a gate
    // without road or with no door on the near side.
    EXPECT_EQ(_zone_anchors(*net, ZoneId(1), t1, served),
              (Starts{t2, Cell{5, 5}, Cell{5, 5}, Cell{19, 40}, Cell{21, 50}}));
    EXPECT_EQ(_zone_anchors(*net, ZoneId(1)), (Starts{t1, Cell{19, 40}, Cell{21, 50}}));
    EXPECT_EQ(_zone_anchors(*net, ZoneId(4)), (Starts{std::nullopt}));
}

}  // namespace
