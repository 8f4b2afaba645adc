// The shipyard stage: the ladder of tests as a table, the walk of _place_one, the land-reach
// searches and dock tests on a small map, and whole runs with a double of the object writer
// and of the guard registration: which zones get a shipyard, their docks, the warnings and
// the summary line.
#include "stages/water/shipyard.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "core/console.hpp"
#include "data/catalog.hpp"
#include "grid/map_cells.hpp"
#include "grid/map_geometry.hpp"
#include "placement/selection_fixture.hpp"

namespace brimsolt::stages::water {
namespace {

using placement::testing::Obj;
using placement::testing::offsets;
using placement::testing::World;

using Filter = ShipyardStage::Filter;

Obj yard_record(bool with_visit = true) {
    core::Json rec{{"kind", "visitable"}, {"footprint_offsets", offsets({{1, 1}})}};
    if (with_visit) {
        rec["visit_offset"] = {2, 1};  // the cell below the anchor
        rec["visit_offsets"] = offsets({{2, 1}});
    }
    return Obj("shipyard", "", "", rec, "shipyard");
}

// The shipyard as the game's catalogue draws it: a body of two rows of three cells, the door two
// rows below the anchor and five guard seats in the two rows under the body.
Obj catalogue_yard_record() {
    core::Json rec{{"kind", "visitable"},
                   {"footprint_offsets", offsets({{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}})},
                   {"visit_offset", {3, 2}},
                   {"visit_offsets", offsets({{3, 2}})},
                   {"guard_offsets", offsets({{3, 1}, {3, 3}, {4, 1}, {4, 2}, {4, 3}})}};
    return Obj("shipyard", "", "", rec, "shipyard");
}

class Yard : public ShipyardStage {
public:
    std::vector<Cell> body{{0, 0}};  // the cells the writer takes, from the anchor
    std::vector<Cell> written;
    std::vector<std::pair<Cell, ZoneId>> guarded;
    std::function<bool(Cell)> accept = [](Cell) { return true; };

protected:
    bool _place_blob(MapState& ctx, const ShipyardEntry&, Cell spot) override {
        written.push_back(spot);
        if (!accept(spot)) return false;
        for (const Cell& o : body) ctx.occupy_body(spot + o);
        return true;
    }
    void _register_guard(MapState&, Cell spot, double value, const ZoneId& z) override {
        EXPECT_EQ(value, 100);  // a shipyard's value without a selection value
        guarded.emplace_back(spot, z);
    }
};

std::string captured(const std::function<void()>& f) {
    std::ostringstream out;
    core::ConsoleRedirect to(out);
    f();
    return out.str();
}

// The small map: zone 1 north of row 40, zone 3 south of it, zone 2 an inland corner; a
// strait of sea across rows 36 to 44, columns 20 to 56.
void strait(MapState& ctx) {
    ctx.region().clear();
    ctx.water_cells().clear();
    for (const auto& t : ctx.geo().iter_cells()) {
        const Cell c{t.row, t.col};
        const int zone = c.r < 20 && c.c < 38 ? 2 : c.r <= 40 ? 1 : 3;
        ctx.region().insert_or_assign(c, ZoneId(zone));
        if (c.r >= 36 && c.r <= 44 && c.c >= 20 && c.c <= 56) ctx.water_cells().insert(c);
    }
}

// ------------------------------------------------------------------- the ladder

TEST(ShipyardLadder, FirstRungForEveryOutcomeOfTheTests) {
    struct Case {
        bool good, opensea, reach, dockable;
        int rung;
    };
    const std::vector<Case> cases = {
        {true, true, true, true, 1},    {true, false, true, true, 2},   {true, true, false, true, 3},
        {true, false, false, true, 4},  {true, true, true, false, 5},   {true, false, true, false, 6},
        {true, true, false, false, 7},  {true, false, false, false, 8}, {false, true, true, true, 9},
        {false, false, false, false, 9},
    };
    for (const Case& k : cases) {
        std::vector<std::string> asked;
        const auto test = [&](const char* name, bool answer) -> Filter {
            return [&asked, name, answer](Cell, const ShipyardEntry&) {
                asked.push_back(name);
                return answer;
            };
        };
        const auto ladder = ShipyardStage::_ladder(test("good", k.good), test("opensea", k.opensea),
                                                   test("reach", k.reach), test("dockable", k.dockable));
        ASSERT_EQ(ladder.size(), 9u);
        int rung = 0;
        while (!ladder[static_cast<std::size_t>(rung)]({0, 0}, nullptr)) ++rung;
        EXPECT_EQ(rung + 1, k.rung);
        // A shore that is not good is asked nothing else.
        if (!k.good) EXPECT_EQ(asked, std::vector<std::string>(8, "good"));
    }
}

TEST(ShipyardLadder, PlaceOneWalksFiltersThenCellsThenEntries) {
    World w({yard_record()});
    MapState& ctx = *w.ctx;
    strait(ctx);
    const auto e1 = w.entry("shipyard");
    const auto e2 = std::make_shared<mapfile::template_lib::LibEntry>(*e1);
    const Cell a{30, 30}, b{31, 31};
    Yard yard;
    yard.accept = [&](Cell c) { return c == b; };
    const std::vector<Filter> filters = {
        [](Cell, const ShipyardEntry&) { return false; },
        [&](Cell, const ShipyardEntry& e) { return e == e2; },
    };
    const auto rung = yard._place_one(ctx, ZoneId(3), {a, b}, {28, 30}, {e1, e2}, filters);
    EXPECT_EQ(rung, 2);
    EXPECT_EQ(yard.written, (std::vector<Cell>{a, b}));  // entry e2 on a, refused; then on b
    EXPECT_EQ(yard.guarded, (std::vector<std::pair<Cell, ZoneId>>{{b, ZoneId(3)}}));
    EXPECT_EQ(ctx.shipyard_dock.at(ZoneId(3)), (Cell{30, 31}));  // the nearest free neighbour
    EXPECT_EQ(yard._place_one(ctx, ZoneId(1), {a}, {28, 30}, {e1}, {}), std::nullopt);
    Yard player;
    player._place_one(ctx, ZoneId(1), {{20, 20}}, {28, 30}, {e1}, {[](Cell, const ShipyardEntry&) { return true; }});
    EXPECT_TRUE(player.guarded.empty());  // zone 1 is a player zone
}

// ------------------------------------------------------------------ dock tests

TEST(DockTests, LandReachSearches) {
    World w({yard_record()});
    MapState& ctx = *w.ctx;
    strait(ctx);
    const Cell target{30, 40};
    EXPECT_FALSE(_reaches_by_land(ctx, {30, 39}, target, 1));  // a limit of 1 stops at once
    EXPECT_TRUE(_reaches_by_land(ctx, {29, 41}, target, 2));   // the ring counts
    EXPECT_TRUE(_reaches_by_land(ctx, {30, 30}, target));
    // Only (30, 30), (31, 31) and (32, 32) stay open: a diagonal step between two blocked
    // cells is no step, as for a walker.
    for (const auto& t : ctx.geo().iter_cells()) {
        const Cell c{t.row, t.col};
        if (c != Cell{30, 30} && c != Cell{31, 31} && c != Cell{32, 32}) ctx.occupy_body(c);
    }
    EXPECT_FALSE(_reaches_by_land(ctx, {30, 30}, {33, 33}));
    // One open flank of each diagonal step opens the way, the last one to the target too (a
    // door whose one diagonal step runs between two bodies is shut); the target's ring is
    // tested when a cell is taken, not when it is found.
    ctx.free_body(Cell{30, 31});
    ctx.free_body(Cell{31, 32});
    EXPECT_FALSE(_reaches_by_land(ctx, {30, 30}, {33, 33}));
    ctx.free_body(Cell{33, 32});
    EXPECT_TRUE(_reaches_by_land(ctx, {30, 30}, {33, 33}));
    EXPECT_FALSE(_reaches_by_land_avoiding(ctx, {30, 30}, {33, 33}, {{31, 31}}));
    EXPECT_FALSE(_reaches_by_land(ctx, {30, 30}, {33, 33}, 5));
    EXPECT_TRUE(_reaches_by_land(ctx, {30, 30}, {33, 33}, 6));
}

TEST(DockTests, OrthogonalLandComponent) {
    World w({yard_record()});
    MapState& ctx = *w.ctx;
    strait(ctx);
    EXPECT_TRUE(_orth_land_component(ctx, {40, 30}).empty());  // sea
    ctx.region().insert_or_assign({10, 10}, domain::BarrierRegion{});
    EXPECT_TRUE(_orth_land_component(ctx, {10, 10}).empty());
    const CellSet land = _orth_land_component(ctx, {30, 30});
    EXPECT_TRUE(land.contains({25, 40}) && land.contains({50, 30}));  // zones 1 and 3 round the strait
    EXPECT_FALSE(land.contains({10, 10}));
    // A text zone stops it, as does the sea: cut the west end with text-zone cells.
    for (const auto& t : ctx.geo().iter_cells())
        if (t.col < 20 && t.row >= 36 && t.row <= 44) ctx.region().insert_or_assign({t.row, t.col}, ZoneId("t"));
    for (const auto& t : ctx.geo().iter_cells())
        if (t.col > 56 && t.row >= 36 && t.row <= 44) ctx.water_cells().insert({t.row, t.col});
    const CellSet north = _orth_land_component(ctx, {30, 30});
    EXPECT_TRUE(north.contains({30, 30}));
    EXPECT_FALSE(north.contains({50, 30}));
}

TEST(DockTests, WouldHaveADockAndTheDockCell) {
    World w({yard_record()});
    MapState& ctx = *w.ctx;
    strait(ctx);
    const auto e = w.entry("shipyard");
    const Cell town{25, 45};
    // A spot on the north shore: the cell above it reaches the town ...
    EXPECT_TRUE(_would_have_a_dock(ctx, {35, 45}, e, town));
    // ... and one boxed in but for the cell below it, which is its own visit cell.
    const Cell spot{30, 30};
    for (const Cell& c : {Cell{29, 30}, Cell{30, 29}, Cell{30, 31}}) ctx.occupy_body(c);
    EXPECT_FALSE(_would_have_a_dock(ctx, spot, e, town));
    // After placement the visit cell (31, 30) is a dock, being free land.
    EXPECT_EQ(_dock_cell(ctx, spot, town), (Cell{31, 30}));
    // At equal distance the table order decides: (1, 0) before (0, 1) before (0, -1).
    ctx.free_body({30, 31});
    ctx.free_body({30, 29});
    EXPECT_EQ(_dock_cell(ctx, spot, {30, 30}), (Cell{31, 30}));
    // The nearer candidate is tried first; when it cannot reach, the farther one is taken:
    // (31, 30) is boxed in, (29, 30) gets round.
    ctx.occupy_body(spot);
    ctx.occupy_body({30, 29});
    ctx.water_cells().insert({30, 31});
    for (const Cell& c : {Cell{32, 29}, Cell{32, 30}, Cell{32, 31}, Cell{31, 29}, Cell{31, 31}}) ctx.occupy_body(c);
    const Cell south{35, 30};
    EXPECT_EQ(_dock_cell(ctx, spot, south), std::nullopt);  // (29, 30) is still taken
    ctx.free_body({29, 30});
    EXPECT_EQ(_dock_cell(ctx, spot, south), (Cell{29, 30}));
}

// A town's anchor is a body cell: a pocket between the body and the shore touches it, yet no
// road gets from the pocket to the door. A dock must reach the door.
TEST(DockTests, TheDockReachesTheTownsDoorNotItsAnchor) {
    World w({yard_record()});
    MapState& ctx = *w.ctx;
    strait(ctx);
    const auto e = w.entry("shipyard");
    // A wall round rows 30-35, columns 40-50; the sea closes it at row 36.
    for (int c = 40; c <= 50; ++c) ctx.occupy_body({30, c});
    for (int r = 31; r <= 35; ++r) {
        ctx.occupy_body({r, 40});
        ctx.occupy_body({r, 50});
    }
    const Cell town{31, 45}, door{29, 45};
    ctx.occupy_body(town);
    const Cell spot{35, 45};
    // Without a door on record the anchor is the target, and the pocket reaches it.
    EXPECT_TRUE(_would_have_a_dock(ctx, spot, e, town));
    ctx.anchor_visit().insert_or_assign(town, door);
    EXPECT_FALSE(_would_have_a_dock(ctx, spot, e, town));
    EXPECT_EQ(_dock_cell(ctx, spot, town), std::nullopt);
    ctx.free_body({30, 41});  // a gap in the wall: the pocket now walks round to the door
    EXPECT_TRUE(_would_have_a_dock(ctx, spot, e, town));
    EXPECT_EQ(_dock_cell(ctx, spot, town), (Cell{34, 45}));
    // A gap on another zone's ground, where the zone's roads never run, is no way round.
    const CellSet other_zone{{30, 41}};
    EXPECT_FALSE(_would_have_a_dock(ctx, spot, e, town, &other_zone));
    EXPECT_EQ(_dock_cell(ctx, spot, town, &other_zone), std::nullopt);
    const CellSet far_away{{10, 10}};
    EXPECT_TRUE(_would_have_a_dock(ctx, spot, e, town, &far_away));
    EXPECT_EQ(_dock_cell(ctx, spot, town, &far_away), (Cell{34, 45}));
}

// A shipyard squeezed between the sea and a town: the cells beside its anchor are sea and
// town, so it has no dock there; its door, which walks to the town, is its dock. A door that
// walks nowhere is none.
TEST(DockTests, ACrampedShipyardIsDockedAtItsDoor) {
    World w({catalogue_yard_record()});
    MapState& ctx = *w.ctx;
    strait(ctx);
    const auto e = w.entry("shipyard");
    const Cell spot{30, 30}, door{32, 31}, town{25, 45};
    ctx.water_cells().insert({30, 29});
    ctx.occupy_body({29, 30});
    Yard yard;
    yard.body = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}};
    const std::vector<Filter> any = {[](Cell, const ShipyardEntry&) { return true; }};
    EXPECT_EQ(yard._place_one(ctx, ZoneId(1), {spot}, town, {e}, any), 1);
    EXPECT_EQ(ctx.shipyard_dock.at(ZoneId(1)), door);
    EXPECT_TRUE(_reaches_by_land(ctx, door, town));
    // Ringed by rock, the door walks nowhere.
    for (const Cell& o : yard.body) ctx.free_body(spot + o);
    ctx.shipyard_dock = {};
    for (int c = 29; c <= 34; ++c) ctx.occupy_body({33, c});
    for (const Cell& c : {Cell{32, 29}, Cell{32, 30}, Cell{32, 32}, Cell{32, 33}, Cell{31, 33}, Cell{30, 33}})
        ctx.occupy_body(c);
    EXPECT_EQ(yard._place_one(ctx, ZoneId(1), {spot}, town, {e}, any), 1);
    EXPECT_FALSE(ctx.shipyard_dock.contains(ZoneId(1)));
}

// ------------------------------------------------------------------------ the stage

TEST(ShipyardStage, TownZonesGetShipyardsDocksAndWarnings) {
    World w({yard_record()});
    MapState& ctx = *w.ctx;
    strait(ctx);
    ctx.town_pos.insert_or_assign(ZoneId(1), std::vector<Cell>{{25, 45}, {60, 40}});
    ctx.town_pos.insert_or_assign(ZoneId(2), std::vector<Cell>{{15, 30}});
    ctx.town_pos.insert_or_assign(ZoneId(3), std::vector<Cell>{{52, 40}});
    Yard yard;
    std::int64_t placed = 0;
    const std::string out = captured([&] { placed = yard.place(ctx); });
    EXPECT_EQ(placed, 2);
    EXPECT_EQ(out, "    WARNING: zone 2 has no OPEN-SEA shore for a shipyard\n"
                   "    shipyards: +2 (one per castle zone; roads reserved; 1 without sea shore)\n");
    // Zone 1: its shore faces south, so only the strait's ends give a dry visit cell, none
    // of them open sea; the nearest with a dock. Zone 3: the nearest open-sea shore (55 of
    // the 121 cells of its window are sea).
    EXPECT_EQ(yard.written, (std::vector<Cell>{{35, 57}, {45, 40}}));
    EXPECT_EQ(yard.guarded, (std::vector<std::pair<Cell, ZoneId>>{{{45, 40}, ZoneId(3)}}));
    EXPECT_EQ(ctx.shipyard_dock.at(ZoneId(1)), (Cell{35, 56}));
    EXPECT_EQ(ctx.shipyard_dock.at(ZoneId(3)), (Cell{46, 40}));
    EXPECT_TRUE(brimsolt::stages::water::caches(ctx).sea_shortfalls.empty());
}

TEST(ShipyardStage, LastRungAndMissingDockAreNamed) {
    World w({yard_record(false)});  // no visit cell: no shore is good
    MapState& ctx = *w.ctx;
    strait(ctx);
    ctx.town_pos.insert_or_assign(ZoneId(1), std::vector<Cell>{{25, 45}});
    for (int dr = -2; dr <= 2; ++dr)
        for (int dc = -2; dc <= 2; ++dc)
            if (std::max(std::abs(dr), std::abs(dc)) == 2) ctx.occupy_body({25 + dr, 45 + dc});
    Yard yard;
    const std::string out = captured([&] { yard.place(ctx); });
    EXPECT_EQ(out, "    WARNING: zone 1 got its shipyard on a shore that passed no test\n"
                   "    WARNING: zone 1 shipyard has no dock cell that reaches the town\n"
                   "    shipyards: +1 (one per castle zone; roads reserved)\n");
    EXPECT_EQ(yard.written, (std::vector<Cell>{{35, 45}}));
    EXPECT_FALSE(ctx.shipyard_dock.contains(ZoneId(1)));
    EXPECT_EQ(brimsolt::stages::water::caches(ctx).sea_shortfalls.size(), 2u);
    EXPECT_EQ(ctx.faults, (std::vector<std::string>{"zone 1: the shipyard stands on a shore that passed no test",
                                                    "zone 1: the shipyard has no dock cell that reaches the town"}));
}

// A shore running slantwise, the sea on the side of the body's first column and of its door:
// wherever the body touches the sea, some guard seat under it is wet, so no spot is good. The
// shipyard goes where its door and one seat are dry, with a dock that reaches the town.
TEST(ShipyardStage, ASlantwiseShoreGetsASeatedShipyardWithADock) {
    World w({catalogue_yard_record()});
    MapState& ctx = *w.ctx;
    ctx.region().clear();
    ctx.water_cells().clear();
    for (const auto& t : ctx.geo().iter_cells()) {
        ctx.region().insert_or_assign({t.row, t.col}, ZoneId(1));
        if (t.row - t.col > 10) ctx.water_cells().insert({t.row, t.col});
    }
    const Cell town{30, 36};
    ctx.town_pos.insert_or_assign(ZoneId(1), std::vector<Cell>{town});
    const auto e = w.entry("shipyard");
    const data::catalog::CatalogObject cat(e->json());
    const auto on_shore = [&](Cell c) {
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc)
                if (ctx.water_cells().contains({c.r + dr, c.c + dc})) return true;
        return false;
    };
    const std::vector<Cell> body{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}};
    for (const auto& t : ctx.geo().iter_cells()) {
        const Cell c{t.row, t.col};
        if (ctx.water_cells().contains(c)) continue;
        if (std::any_of(body.begin(), body.end(), [&](Cell o) { return on_shore(c + o); }))
            EXPECT_FALSE(_shore_ok(ctx, c, cat)) << c.r << ", " << c.c;
    }
    Yard yard;
    yard.body = body;
    const std::string out = captured([&] { EXPECT_EQ(yard.place(ctx), 1); });
    EXPECT_EQ(out, "    shipyards: +1 (one per castle zone; roads reserved)\n");
    EXPECT_TRUE(ctx.faults.empty());
    ASSERT_EQ(yard.written.size(), 1u);
    const Cell spot = yard.written.front();
    const Cell mo = spot - grid::map_geometry::MapGeometry::WORK_SHIFT;
    EXPECT_FALSE(ctx.water_cells().contains(*cat.visit_cell_at(mo)));
    const std::vector<Cell> seats = cat.guard_candidates(mo);
    EXPECT_TRUE(std::any_of(seats.begin(), seats.end(), [&](Cell c) { return !ctx.water_cells().contains(c); }));
    EXPECT_TRUE(std::any_of(seats.begin(), seats.end(), [&](Cell c) { return ctx.water_cells().contains(c); }));
    ASSERT_TRUE(ctx.shipyard_dock.contains(ZoneId(1)));
    EXPECT_TRUE(_reaches_by_land(ctx, ctx.shipyard_dock.at(ZoneId(1)), town));
}

TEST(ShipyardStage, WithoutWaterOrRecordsNothingHappens) {
    World dry({yard_record()});
    dry.ctx->shipyard_dock.insert_or_assign(ZoneId(9), Cell{1, 1});
    Yard yard;
    EXPECT_EQ(captured([&] { EXPECT_EQ(yard.place(*dry.ctx), 0); }), "");
    EXPECT_EQ(dry.ctx->shipyard_dock.size(), 1u);  // left as it was

    World bare({Obj("rock", "", "", std::nullopt, "decorative")});
    strait(*bare.ctx);
    bare.ctx->shipyard_dock.insert_or_assign(ZoneId(9), Cell{1, 1});
    bare.ctx->town_pos.insert_or_assign(ZoneId(1), std::vector<Cell>{{25, 45}});
    EXPECT_EQ(captured([&] { EXPECT_EQ(yard.place(*bare.ctx), 0); }), "");
    EXPECT_TRUE(bare.ctx->shipyard_dock.empty());
    EXPECT_TRUE(yard.written.empty());
}

}  // namespace
}  // namespace brimsolt::stages::water
