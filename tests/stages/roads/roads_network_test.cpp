// The road network's phases on drawn contexts (the free-path search, zone growth and
// unification, the portal pass (no road asked in a sea zone), guard approaches, visit spurs,
// the halo and the town sets), and the whole driver with the painting pass on partitioned maps
// of two and four zones.
#include <gtest/gtest.h>

#include <sstream>

#include "core/console.hpp"
#include "domain/rules.hpp"
#include "domain/template.hpp"
#include "grid/map_geometry.hpp"
#include "layout/geometry_regions.hpp"
#include "layout/passages.hpp"
#include "layout/skeleton.hpp"
#include "mapfile/h4c_map.hpp"
#include "placement/placement.hpp"
#include "placement/services_fixture.hpp"
#include "road_net_fixture.hpp"
#include "stages/roads/components.hpp"
#include "stages/roads/gates.hpp"
#include "stages/roads/growth.hpp"
#include "stages/roads/paint_roads.hpp"
#include "stages/roads/passes.hpp"
#include "stages/roads/road_network.hpp"
#include "stages/roads/road_nodes.hpp"
#include "stages/roads/state.hpp"

namespace stages_roads_network_test {

using namespace road_net;
using namespace brimsolt::stages::roads;
namespace core = brimsolt::core;

namespace {

// An open zone-1 field on the skeleton, `h` rows by `w` columns.
std::vector<std::string> field(int h, int w, char ch = 'f') {
    return std::vector<std::string>(static_cast<std::size_t>(h), std::string(static_cast<std::size_t>(w), ch));
}

std::vector<Cell> rel(const std::vector<Cell>& cells) {
    std::vector<Cell> out;
    for (const Cell& c : cells) out.push_back(c - ORIGIN);
    return out;
}

// ---- free-path search -------------------------------------------------------------------

TEST(RouteFreepaths, FewestStepsTiesToTheSmallerCell) {
    Net net(field(8, 12));
    using Path = std::vector<Cell>;
    EXPECT_EQ(_route_freepaths(*net, at(2, 2), at(2, 2), ZoneId(1)), (Path{at(2, 2)}));
    EXPECT_EQ(rel(*_route_freepaths(*net, at(0, 0), at(3, 3), ZoneId(1))),
              (Path{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
    EXPECT_EQ(rel(*_route_freepaths(*net, at(2, 2), at(2, 4), ZoneId(1))), (Path{{2, 2}, {1, 3}, {2, 4}}));
    EXPECT_EQ(rel(*_route_freepaths(*net, at(2, 2), at(2, 6), ZoneId(1))),
              (Path{{2, 2}, {1, 3}, {0, 4}, {1, 5}, {2, 6}}));
}

TEST(RouteFreepaths, TargetNeedsNoTestAndAWallStopsTheSearch) {
    // A skeleton strip with an off-skeleton start and target; a wall of zone 2 in between.
    Net net({"1ffff2fff1"});
    using Path = std::vector<Cell>;
    EXPECT_EQ(rel(*_route_freepaths(*net, at(0, 0), at(0, 4), ZoneId(1))),
              (Path{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}));
    EXPECT_EQ(_route_freepaths(*net, at(0, 0), at(0, 9), ZoneId(1)), std::nullopt);
    // Road cells are eligible off the skeleton, gate-clear cells outside the zone.
    Net roads({"1RRG1"});
    EXPECT_TRUE(_route_freepaths(*roads, at(0, 0), at(0, 4), ZoneId(1)));
}

// ---- growth and unification -------------------------------------------------------------

TEST(ZoneRoads, GrowthJoinsTheNodesAndUnifyMergesComponents) {
    Net net(field(14, 40));
    // The first present node is the anchor; the second gets a road to it.
    _grow_nodes_in_zone(*net, ZoneId(1), {std::nullopt, at(3, 3), at(10, 34)});
    EXPECT_TRUE(joined(net.road(), at(3, 3), at(10, 34)));
    EXPECT_TRUE(brimsolt::stages::roads::caches(*net).road_ends->contains(at(3, 3)));
    EXPECT_TRUE(brimsolt::stages::roads::caches(*net).road_ends->contains(at(10, 34)));

    Net two(field(14, 40));
    for (int c = 2; c <= 12; ++c) two.roads({at(6, c)});
    for (int c = 24; c <= 28; ++c) two.roads({at(6, c)});
    two.roads({at(12, 36)});
    _unify_zone_roads(*two, ZoneId(1));
    EXPECT_EQ(_road_components(two.road()).size(), 1u);
    // The joining path keeps a clear band: some cell of the column between them is clear.
    bool clear = false;
    for (int r = 0; r < 14; ++r) clear = clear || two->occ().has_flag(at(r, 18), Occ::CLEAR);
    EXPECT_TRUE(clear);
    // A single component is left alone.
    const CellSet before = two.road();
    _unify_zone_roads(*two, ZoneId(1));
    EXPECT_EQ(two.road(), before);
}

// ---- the portal pass, guard approaches and visit spurs ----------------------------------

TEST(PortalPass, ReportsTheNodesLeftWithoutRoad) {
    Net net(field(20, 30));
    // Two towns whose doors stand off every region: nothing can reach them.
    net.town(ZoneId(3), {12, 40}, {13, 40});
    net.town(ZoneId(3), {20, 40}, {21, 40});
    // Two joined towns of zone 1: served, so left as they are.
    net.town(ZoneId(1), at(2, 2), at(3, 2));
    net.town(ZoneId(1), at(2, 20), at(3, 20));
    for (int c = 2; c <= 20; ++c) net.roads({at(4, c)});
    const CellSet before = net.road();
    std::ostringstream out;
    core::ConsoleRedirect to(out);
    _ensure_portal_roads(*net);
    EXPECT_EQ(out.str(), "    !! 2 road node(s) STILL have no road at the door: (12, 40), (20, 40)\n");
    EXPECT_EQ(net.road(), before);
    EXPECT_EQ(net.ctx->faults, (std::vector<std::string>{"zone 3: no road reaches the door of (12, 40)",
                                                     "zone 3: no road reaches the door of (20, 40)"}));
}

// A monolith of a link left to a teleporter whose far end stands in a sea zone: the sea has
// no road network, the gateway is reached by boat, so the pass neither asks a road of it nor
// reports it; the same end in a land zone is reported.
TEST(PortalPass, AGatewayInASeaZoneNeedsNoRoad) {
    for (const bool sea : {false, true}) {
        SCOPED_TRACE(sea ? "sea zone" : "land zone");
        Net net(field(20, 30));
        net.town(ZoneId(1), at(2, 2), at(3, 2));
        net.town(ZoneId(1), at(2, 20), at(3, 20));
        for (int c = 2; c <= 20; ++c) net.roads({at(4, c)});
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 8; ++c) net->region().insert_or_assign(at(30 + r, c), ZoneId(3));
        if (sea) net->template_.zone(ZoneId(3)).type = brimsolt::domain::rules::ZoneType::WATER;
        net->monolith_links.push_back({ZoneId(1), at(15, 12)});
        net.door(at(15, 12), at(16, 12));
        net->monolith_links.push_back({ZoneId(3), at(32, 4)});
        net.door(at(32, 4), at(33, 4));
        net.sync();
        std::ostringstream out;
        core::ConsoleRedirect to(out);
        _ensure_portal_roads(*net);
        EXPECT_TRUE(_door_served(*net, at(16, 12)));
        EXPECT_FALSE(_door_served(*net, at(33, 4)));
        if (sea) {
            EXPECT_EQ(out.str(), "");
            EXPECT_TRUE(net->faults.empty());
        } else {
            EXPECT_EQ(out.str(), "    !! 1 road node(s) STILL have no road at the door: (62, 34)\n");
            EXPECT_EQ(net->faults, (std::vector<std::string>{"zone 3: no road reaches the door of (62, 34)"}));
        }
    }
}

TEST(PortalPass, UnservedZonePortalGetsARoadFromItsZone) {
    Net net(field(20, 30));
    net.town(ZoneId(1), at(2, 2), at(3, 2));
    net.town(ZoneId(1), at(2, 20), at(3, 20));
    for (int c = 2; c <= 20; ++c) net.roads({at(4, c)});
    net->zone_portal_links.push_back({ZoneId(1), at(15, 12)});
    net.door(at(15, 12), at(16, 12));
    std::ostringstream out;
    core::ConsoleRedirect to(out);
    _ensure_portal_roads(*net);
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(_door_served(*net, at(16, 12)));
}

TEST(GuardApproach, ServedNodesGetARoadToTheirNearestGuard) {
    Net net(field(20, 30));
    const Cell a{at(2, 2)}, b{at(2, 20)};
    net.town(ZoneId(1), a, at(3, 2));
    net.town(ZoneId(1), b, at(3, 20));
    net.town(ZoneId(1), at(14, 5), at(15, 5));  // unserved
    for (int c = 2; c <= 20; ++c) net.roads({at(4, c)});
    // Seats are the anchor less (1, 1) plus the offset: (9, 11) and (10, 3); an off-map seat.
    net->cell_guardcells().insert_or_assign(a, std::vector<Cell>{{8, 10}, {-80, 0}});
    net->cell_guardcells().insert_or_assign(at(14, 5), std::vector<Cell>{{2, 2}});
    _hook_guard_approaches(*net);
    EXPECT_TRUE(joined(net.road(), at(9, 11), at(4, 11)));
    EXPECT_FALSE(net.road().contains(at(15, 6)));
    // A node whose guard is on the road already gets nothing more.
    const CellSet before = net.road();
    _hook_guard_approaches(*net);
    EXPECT_EQ(net.road(), before);
}

TEST(VisitSpurs, VisitCellsBesideTheRoadBecomeRoad) {
    Net net(field(10, 12, '1'));
    const Cell anchor = at(1, 1);
    net.town(ZoneId(1), anchor, at(5, 5));
    net->anchor_visits().insert_or_assign(anchor, std::vector<Cell>{at(5, 5), at(5, 6), at(2, 2), at(6, 8)});
    net->water_cells().insert(at(6, 8));
    net.roads({at(5, 7), at(7, 9)});
    _roads_onto_visits(*net);
    const CellSet r = net.road();
    EXPECT_TRUE(r.contains(at(5, 6)));  // beside (5, 7)
    EXPECT_TRUE(r.contains(at(5, 5)));  // beside (5, 6), in the next pass
    EXPECT_FALSE(r.contains(at(2, 2)));  // touches no road
    EXPECT_FALSE(r.contains(at(6, 8)));  // water
}

TEST(VisitSpurs, DistanceToTheNearestRoad) {
    EXPECT_EQ(_dist_to_nearest_road({0, 0}, {}), 1000000000);
    EXPECT_EQ(_dist_to_nearest_road({4, 4}, {{4, 4}}), 0);
    EXPECT_EQ(_dist_to_nearest_road({0, 0}, {{3, 1}, {2, 5}, {-1, 4}}), 3);
}

// ---- halo and town sets -----------------------------------------------------------------

TEST(RoadHalo, SquareOfTwoLessBarrierAndGateClear) {
    Net net({"1111111", "1111111", "111R111", "1111111", "1111111", "1111111", "####gg#"});
    _build_road_halo(*net);
    EXPECT_EQ(net->_road_halo->size(), 25u);
    net.roads({at(5, 3), at(6, 4)});
    _build_road_halo(*net);
    const CellSet& halo = *net->_road_halo;
    EXPECT_TRUE(halo.contains(at(0, 1)));
    EXPECT_TRUE(halo.contains(at(7, 5)));     // beyond the drawn region
    EXPECT_FALSE(halo.contains(at(6, 2)));    // barrier
    EXPECT_FALSE(halo.contains(at(6, 4)));    // gate-clear road cell
    EXPECT_FALSE(halo.contains(at(6, 5)));    // gate-clear
    EXPECT_FALSE(halo.contains(at(8, 1)));
    Net empty(field(3, 3));
    _build_road_halo(*empty);
    ASSERT_TRUE(empty->_road_halo);
    EXPECT_TRUE(empty->_road_halo->empty());
}

TEST(TownSets, BodiesAndHaloLeaveVisitCellsOut) {
    Net net(field(16, 16, '1'));
    net.town(ZoneId(1), at(3, 3), at(5, 5));   // the door inside the square
    net.town(ZoneId(1), at(6, 6), at(12, 8));  // overlapping squares
    std::ostringstream out;
    core::ConsoleRedirect to(out);
    reserve_critical_roads(*net);
    const CellSet& bodies = *brimsolt::stages::roads::caches(*net).town_bodies;
    const CellSet& halo = *brimsolt::stages::roads::caches(*net).town_halo;
    EXPECT_FALSE(bodies.contains(at(5, 5)));
    EXPECT_FALSE(halo.contains(at(5, 5)));
    EXPECT_TRUE(bodies.contains(at(3, 3)) && bodies.contains(at(8, 8)) && bodies.contains(at(11, 11)));
    EXPECT_EQ(bodies.size(), 35u + 36u - 9u);  // the shared 3x3 square once
    EXPECT_TRUE(halo.contains(at(1, 1)) && halo.contains(at(13, 13)));
    EXPECT_FALSE(halo.contains(at(0, 0)));
    ASSERT_TRUE(net->_road_halo);
}

// ---- the whole driver on partitioned maps -----------------------------------------------

// A map partitioned and cut into passages, with a town of 6 x 6 cells at each zone's centre
// (its door on the bottom row) and a zone portal in the last zone.
struct Whole {
    brimsolt::domain::template_::Template tmpl;
    std::unique_ptr<MapState> ctx;
    std::vector<Cell> doors;

    explicit Whole(int zones) : tmpl(brimsolt::generator::testing::cross(76, false)) {
        if (zones == 2) {
            tmpl.zones.erase(ZoneId(3));
            tmpl.zones.erase(ZoneId(4));
            tmpl.connections.resize(1);
        }
        ctx = brimsolt::placement::testing::serviced(brimsolt::generator::testing::make_state(tmpl));
        std::ostringstream quiet;
        core::ConsoleRedirect to(quiet);
        brimsolt::layout::geometry_regions::assign_regions(*ctx);
        brimsolt::layout::geometry_regions::_build_passages(*ctx);
        brimsolt::layout::geometry_regions::build_walkable(*ctx);
        for (const ZoneId& z : ctx->all_zones) place(z, ctx->zc.at(z) - Cell{3, 3});
        const ZoneId last = ctx->all_zones.back();
        const Cell portal = open_spot(last);
        ctx->zone_portal_links.push_back({last, portal});
        ctx->occ().add_flag(portal, Occ::PLACED | Occ::SOLID);
        ctx->cell_type().insert_or_assign(portal, "zone_portal");
        ctx->anchor_visit().insert_or_assign(portal, portal + Cell{1, 0});
        ctx->reserve_visit(portal + Cell{1, 0});
        doors.push_back(portal + Cell{1, 0});
        ctx->occ().sync_aux(*ctx);
    }

    // A cell 8 to 14 steps from the zone's centre whose 5 x 5 square is all the zone's.
    Cell open_spot(const ZoneId& z) const {
        for (int d = 8; d <= 14; ++d)
            for (const Cell dir : {Cell{-1, 0}, Cell{1, 0}, Cell{0, -1}, Cell{0, 1}}) {
                const Cell c = ctx->zc.at(z) + Cell{dir.r * d, dir.c * d};
                bool open = true;
                for (int dr = -2; dr <= 2; ++dr)
                    for (int dc = -2; dc <= 2; ++dc) {
                        const auto it = ctx->region().find(c + Cell{dr, dc});
                        open = open && it != ctx->region().end() && it->second == z &&
                               !ctx->occ().has_flag(c + Cell{dr, dc}, Occ::PLACED);
                    }
                if (open) return c;
            }
        ADD_FAILURE() << "no open spot";
        return ctx->zc.at(z);
    }

    void place(const ZoneId& z, Cell anchor) {
        const Cell door = anchor + Cell{5, 2};
        for (int dr = 0; dr < 6; ++dr)
            for (int dc = 0; dc < 6; ++dc) {
                const Cell c = anchor + Cell{dr, dc};
                EXPECT_TRUE(ctx->region().at(c) == z) << "town cell off its zone";
                if (c != door) ctx->occ().add_flag(c, Occ::PLACED | Occ::SOLID);
            }
        ctx->town_pos[z].push_back(anchor);
        ctx->cell_type().insert_or_assign(anchor, "town");
        ctx->anchor_visit().insert_or_assign(anchor, door);
        ctx->reserve_visit(door);
        doors.push_back(door);
    }

    void run() {
        std::ostringstream quiet;
        core::ConsoleRedirect to(quiet);
        reserve_road_corridors(*ctx);
        ctx->occ().sync_gate_clear(*ctx);
        reserve_critical_roads(*ctx);
        paint_roads(*ctx);
    }

    // A road cell on the door's doorstep, or the door itself when none.
    Cell step_of(Cell door) const {
        for (const Cell& c : _visit_doorstep(door))
            if (ctx->occ().has_flag(c, Occ::ROAD)) return c;
        return door;
    }
};

void expect_connected_network(Whole& w) {
    const CellSet roads = *w.ctx->road();
    ASSERT_FALSE(roads.empty());
    for (const Cell& d : w.doors) EXPECT_TRUE(_door_served(*w.ctx, d)) << d.r << "," << d.c;
    for (const Cell& d : w.doors) EXPECT_TRUE(joined(roads, w.step_of(w.doors.front()), w.step_of(d)));
    for (const GateRecord& g : w.ctx->gate_list)
        if (g.near_door && g.far_door) {
            EXPECT_TRUE(joined(roads, w.step_of(w.doors.front()), g.cell));
        }
    // Every road cell is painted with the template's road kind.
    const auto& geo = w.ctx->geo();
    for (const Cell& c : roads) {
        const auto idx = geo.tile_index(c.r, c.c, 0);
        ASSERT_TRUE(idx);
        EXPECT_EQ(w.ctx->map->tiles[static_cast<std::size_t>(*idx)].road_kind, 1);
    }
    // The halo recorded before painting covers every road cell outside the gates.
    for (const Cell& c : roads)
        if (!w.ctx->_gate_clear->contains(c)) {
            EXPECT_TRUE(w.ctx->_road_halo->contains(c));
        }
}

TEST(WholeNetwork, TwoZonesJoinTheirTownsPortalAndGate) {
    Whole w(2);
    ASSERT_EQ(w.ctx->gate_list.size(), 1u);
    w.run();
    expect_connected_network(w);
}

TEST(WholeNetwork, FourZonesJoinEverythingTheSameWayEachRun) {
    Whole w(4);
    ASSERT_GE(w.ctx->gate_list.size(), 3u);
    w.run();
    expect_connected_network(w);
    Whole again(4);
    again.run();
    EXPECT_EQ(*again.ctx->road(), *w.ctx->road());
}

}  // namespace

}  // namespace stages_roads_network_test
