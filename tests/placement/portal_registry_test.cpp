/*
 * Checks that portal registrations are kept in call order and turned into arrival cells, and that
 * the cells shared by an underground and a surface zone come out in a stable order.
 */
#include "placement/portal_registry.hpp"

#include <gtest/gtest.h>

#include "placement/placement_fixture.hpp"

namespace {

using namespace brimsolt;
using namespace brimsolt::placement::portal_registry;
using brimsolt::core::Cell;
using brimsolt::domain::ZoneId;

TEST(PortalRegistry, RegistrationsAndTheirArrivalCells) {
    auto ctx = placement::testing::make_context();
    MapState& s = *ctx;
    EXPECT_TRUE(arrival_points(s).empty());
    s.anchor_visit().insert_or_assign(Cell{20, 30}, Cell{21, 30});
    _register_portal(s, ZoneId(1), {20, 30});
    _register_portal(s, ZoneId(2), {50, 30});  // no visit cell: the anchor answers
    _register_portal(s, ZoneId(1), {20, 30});
    // Registering the same portal twice keeps both records, and the arrival list repeats its cell
    // as well.
    ASSERT_EQ(s._ug_portals.size(), 3u);
    EXPECT_EQ(s._ug_portals[1].zone, ZoneId(2));
    EXPECT_EQ(arrival_points(s), (std::vector<Cell>{{21, 30}, {50, 30}, {21, 30}}));
}

TEST(PortalRegistry, OverlapKeepsTheUndergroundOrder) {
    grid::map_cells::RegionMap under, surface;
    under.insert_or_assign(Cell{5, 5}, ZoneId(1));
    under.insert_or_assign(Cell{1, 1}, ZoneId(1));
    under.insert_or_assign(Cell{3, 3}, ZoneId(2));
    under.insert_or_assign(Cell{4, 4}, domain::BarrierRegion{});
    under.insert_or_assign(Cell{6, 6}, ZoneId(1));
    // The surface map is filled in another order than the underground one, so the expected {5, 5}
    // before {1, 1} can come neither from the surface order nor from sorting. Cell {6, 6} has no
    // surface partner and drops out.
    surface.insert_or_assign(Cell{1, 1}, ZoneId(7));
    surface.insert_or_assign(Cell{5, 5}, ZoneId(7));
    surface.insert_or_assign(Cell{3, 3}, ZoneId(7));
    surface.insert_or_assign(Cell{4, 4}, ZoneId(7));
    EXPECT_EQ(_overlap_cells(under, surface, ZoneId(1), ZoneId(7)), (std::vector<Cell>{{5, 5}, {1, 1}}));
    EXPECT_TRUE(_overlap_cells(under, surface, ZoneId(1), ZoneId(8)).empty());
    EXPECT_EQ(_overlap_cells(under, under, ZoneId(1), ZoneId(1)), (std::vector<Cell>{{5, 5}, {1, 1}, {6, 6}}));
}

}  // namespace
