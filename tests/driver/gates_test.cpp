// The placers of the gates between the levels on a real small map (the regions of "clash",
// the program's catalogue and record library): down gates on the overlap of the linked zones
// or a monolith pair instead, up gates at the down gates' cells, placed or forced, and the
// guard of a gate, which never stands in a body or on a door.
#include "stages/underground/portals.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "core/console.hpp"
#include "data/catalog.hpp"
#include "domain/template.hpp"
#include "driver/map_generator.hpp"
#include "generator/map_state.hpp"
#include "grid/map_cells.hpp"
#include "grid/map_geometry.hpp"
#include "layout/geometry_regions.hpp"
#include "mapfile/h4c_map.hpp"
#include "mapfile/object_scanner.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/placement.hpp"
#include "placement/placers.hpp"
#include "placement/guard_calc.hpp"
#include "templates/registry.hpp"

namespace brimsolt::stages::underground::portals {
namespace {

using core::Cell;
using domain::ZoneId;
using generator::MapState;
using mapfile::h4c_map::H4CMap;
using grid::tile_map::Occ;

const Cell SHIFT = grid::map_geometry::MapGeometry::WORK_SHIFT;

// The small map's regions, ready for the gate step: one link from zone 1 to zone 1.
struct GateWorld {
    domain::template_::Template t;
    std::unique_ptr<driver::MapGenerator> gen;
    std::ostringstream out;
    std::unique_ptr<core::ConsoleRedirect> quiet;

    explicit GateWorld(const std::string& role) : t(*templates::registry::get("clash")) {
        t.level.ug_role = role;
        t.level.ug_edges = std::vector<std::pair<ZoneId, ZoneId>>{{ZoneId(1), ZoneId(1)}};
        generator::MapStateOptions o;
        o.seed = 5;
        gen = std::make_unique<driver::MapGenerator>(t, o);
        quiet = std::make_unique<core::ConsoleRedirect>(out);
        layout::geometry_regions::assign_regions(ctx());
        ctx().occ().sync_aux(ctx());
    }
    MapState& ctx() { return *gen->state; }
    Cell centre() { return ctx().zc.at(ZoneId(1)); }

    // The records of a type, by their cells (anchors, the work frame).
    std::vector<Cell> records_of(const std::string& type, const std::string& subtype = "") {
        std::vector<Cell> out;
        for (const auto& rec : ctx().map->objects) {
            const auto [row, col, level, flag] = H4CMap::object_xy(rec);
            const Cell at = Cell{static_cast<int>(row), static_cast<int>(col)} + SHIFT;
            if (flag == 1) {
                if (type == "army") out.push_back(at);
                continue;
            }
            const auto base = mapfile::object_scanner::parse_flag0_base(rec, 13);
            if (base && base->names.size() >= 2 && base->names[0] == type && (subtype.empty() || base->names[1] == subtype))
                out.push_back(at);
        }
        return out;
    }
    // The up gate's body, door and guard cells at `anchor`, from the catalogue.
    static std::vector<Cell> body_of(Cell anchor) {
        std::vector<Cell> out;
        for (const Cell& o : data::catalog::footprint_cells_rel(PORTAL, "up")) out.push_back(anchor + o);
        return out;
    }
};

bool inside(const std::vector<Cell>& cells, Cell c) { return std::find(cells.begin(), cells.end(), c) != cells.end(); }

// A gate's guard stands beside it: on a cell that is no body cell and no door.
void expect_guard_outside(GateWorld& w, Cell gate) {
    const auto armies = w.records_of("army");
    ASSERT_EQ(armies.size(), 1u);
    const Cell guard = armies.front();
    EXPECT_FALSE(inside(GateWorld::body_of(gate), guard));
    EXPECT_NE(guard, placement::_visit_of(w.ctx(), gate));
    EXPECT_TRUE(w.ctx().cells->is_guard(guard));
    EXPECT_LE(std::max(std::abs(guard.r - gate.r), std::abs(guard.c - gate.c)), 3);
}

TEST(UpGates, PlacedOrForcedTheGateTakesItsRealBodyAndItsGuardStandsBesideIt) {
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced" : "placed");
        GateWorld w("surface");
        const Cell g = w.centre();
        w.t.level.gate_cells = core::OrderedMap<int, Cell>{};
        w.t.level.gate_cells->insert_or_assign(0, g);
        // A road under the body refuses the placement rules: the gate is forced there.
        if (forced) w.ctx().occ().add_flag(g + Cell{1, 1}, Occ::ROAD);
        _place_up_gates(w.ctx());
        EXPECT_NE(w.out.str().find("+1/1 up-gates"), std::string::npos) << w.out.str();
        EXPECT_NE(w.out.str().find(forced ? "(1 forced" : "(0 forced"), std::string::npos) << w.out.str();
        ASSERT_EQ(w.records_of(PORTAL, "up"), (std::vector<Cell>{g}));
        for (const Cell& b : GateWorld::body_of(g)) EXPECT_TRUE(w.ctx().cells->is_body(b)) << b.r << "," << b.c;
        // Nothing outside the footprint was taken as body.
        EXPECT_FALSE(w.ctx().cells->is_body(g - Cell{1, 1}));
        EXPECT_EQ(placement::_visit_of(w.ctx(), g), (g + Cell{2, 1}));
        expect_guard_outside(w, g);
        ASSERT_EQ(w.ctx()._ug_portals.size(), 1u);
        EXPECT_EQ(w.ctx()._ug_portals.front().cell, g);
    }
}

TEST(UpGates, AGateNeverStandsOnAnObjectThatCannotMoveNorOnAnotherEntrance) {
    // A monolith stands where the gate's body would go, or the gate is forced (a road under
    // its body) onto the recorded entrance of another object, one that carries no visit flag
    // (a town's gate): the gate stays out, named.
    for (const bool entrance : {false, true}) {
        SCOPED_TRACE(entrance ? "entrance" : "monolith");
        GateWorld w("surface");
        const Cell g = w.centre();
        if (entrance) {
            w.ctx().occ().add_flag(g + Cell{1, 1}, Occ::ROAD);
            w.ctx().anchor_visit().insert_or_assign(g + Cell{-4, 0}, g + Cell{0, 1});
        } else {
            ASSERT_TRUE(placement::_place(w.ctx(), MONOLITH, g.r, g.c + 1, [] {
                placement::PlaceOptions o;
                o.filter.subtype = "1";
                return o;
            }()));
        }
        w.t.level.gate_cells = core::OrderedMap<int, Cell>{};
        w.t.level.gate_cells->insert_or_assign(0, g);
        _place_up_gates(w.ctx());
        EXPECT_TRUE(w.records_of(PORTAL, "up").empty());
        EXPECT_TRUE(w.records_of("army").empty());
        EXPECT_TRUE(w.ctx()._ug_portals.empty());
        EXPECT_NE(w.out.str().find("+0/1 up-gates"), std::string::npos);
        EXPECT_NE(w.out.str().find("!! ug portals(surface): no up-gate at (" + std::to_string(g.r) + ", " +
                                   std::to_string(g.c) + ")"),
                  std::string::npos)
            << w.out.str();
    }
}

TEST(UpGates, TheCellsOfTheGatesAreKeptFromEverythingPlacedBeforeThem) {
    GateWorld w("surface");
    const Cell g = w.centre();
    w.t.level.gate_cells = core::OrderedMap<int, Cell>{};
    w.t.level.gate_cells->insert_or_assign(0, g);
    _reserve_up_gates(w.ctx());
    for (const Cell& b : GateWorld::body_of(g)) EXPECT_TRUE(w.ctx().cells->is_kept_open(b));
    EXPECT_TRUE(w.ctx().cells->is_kept_open(g + Cell{2, 1}));  // the door
    // An object whose body would cover them is refused.
    EXPECT_FALSE(placement::_place(w.ctx(), MONOLITH, g.r, g.c + 1, [] {
        placement::PlaceOptions o;
        o.filter.subtype = "1";
        return o;
    }()));
    _place_up_gates(w.ctx());
    EXPECT_EQ(w.records_of(PORTAL, "up"), (std::vector<Cell>{g}));
    EXPECT_FALSE(w.ctx().cells->is_kept_open(g + Cell{2, 1}));
}

TEST(DownGates, OnTheOverlapOfTheLinkedZonesElseAMonolithPair) {
    for (const bool overlap : {true, false}) {
        SCOPED_TRACE(overlap ? "overlap" : "no overlap");
        GateWorld w("under");
        std::map<Cell, ZoneId> surface;
        if (overlap)
            for (const auto& [c, v] : w.ctx().region())
                if (v.is_zone()) surface.emplace(c, v.zone_id());
        w.t.level.surf_region = surface;
        _place_down_gates(w.ctx());
        const auto& gates = w.ctx()._ug_gate_coords;
        const auto& monoliths = w.ctx()._ug_monolith_coords;
        EXPECT_EQ(gates.size(), overlap ? 1u : 0u);
        EXPECT_EQ(monoliths.size(), overlap ? 0u : 1u);
        const Cell at = overlap ? gates.at(0) : monoliths.at(0);
        EXPECT_EQ(w.records_of(overlap ? PORTAL : MONOLITH, overlap ? "down" : "1"), (std::vector<Cell>{at}));
        // The entrance block lies in the zone, and the guard beside the gate.
        for (const Cell& d : _ENTRANCE_SPAN) EXPECT_TRUE(w.ctx().region().at(at + d) == ZoneId(1));
        const auto armies = w.records_of("army");
        ASSERT_EQ(armies.size(), 1u);
        EXPECT_FALSE(w.ctx().cells->is_body(armies.front()) && !w.ctx().cells->is_guard(armies.front()));
        EXPECT_NE(w.out.str().find(overlap ? "+1/1 down-gates" : "+0/1 down-gates"), std::string::npos);
        if (!overlap) EXPECT_NE(w.out.str().find("monolith pair instead: 1->1"), std::string::npos);
    }
}

TEST(GuardGate, TakesTheFirstFreeGuardCellThenTheNeighboursOutsideTheBody) {
    GateWorld w("surface");
    const Cell g = w.centre();
    ASSERT_TRUE(placement::_place(w.ctx(), PORTAL, g.r, g.c, [] {
        placement::PlaceOptions o;
        o.filter.subtype = "up";
        return o;
    }()));
    const std::vector<Cell> seats = placement::guard_calc::obj_guard_cells(w.ctx(), g);
    ASSERT_FALSE(seats.empty());
    // Every guard cell taken: the neighbours (1, 1), (1, 0) and (0, 1) are the gate's own
    // body, so the guard goes to (-1, 0).
    for (const Cell& s : seats) w.ctx().occ().add_flag(s, Occ::PLACED | Occ::SOLID | Occ::OBJ_BODY);
    EXPECT_TRUE(_guard_gate(w.ctx(), g.r, g.c));
    const auto armies = w.records_of("army");
    ASSERT_EQ(armies.size(), 1u);
    EXPECT_EQ(armies.front(), (g + Cell{-1, 0}));
}

}  // namespace
}  // namespace brimsolt::stages::underground::portals
