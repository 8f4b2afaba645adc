// The sea content stage with a double of the placement services that records every call and
// books the cell as occupied: the console lines and density figures, wanted counts of the
// loot, decoration and animal rows, loot spacing and water neighbours, boats in every basin
// with a spot (round robin, walkable shores first, refused guards reported, no boat where its
// guard may not stand), and the fish
// schools' end without records or cells.
#include "stages/water/water_content.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>

#include "core/console.hpp"
#include "grid/map_cells.hpp"
#include "grid/map_geometry.hpp"
#include "generator/shared.hpp"
#include "generator/stage.hpp"
#include "mapfile/h4c_map.hpp"
#include "placement/selection_fixture.hpp"
#include "stages/sea_fixture.hpp"

namespace brimsolt::stages::water {
namespace stages_water_content_test {
namespace {

using placement::testing::Json;
using placement::testing::Obj;
using placement::testing::World;

class Recorder : public WaterContentStage {
public:
    struct Call {
        std::string what;     // the type of a typed placement, the kind of a written record
        Cell cell;
        std::string subtype;  // the asked subtype ("*" for none), or the written entry's
        placement::PlaceOptions options{};
    };
    std::vector<Call> calls;
    std::function<bool(const std::string& what, Cell)> accept = [](const std::string&, Cell) { return true; };

    // Calls per (what, subtype).
    std::map<std::pair<std::string, std::string>, int> counts() const {
        std::map<std::pair<std::string, std::string>, int> out;
        for (const Call& c : calls) ++out[{c.what, c.subtype}];
        return out;
    }
    std::vector<Call> of(const std::string& what) const {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.what == what) out.push_back(c);
        return out;
    }

protected:
    bool book(MapState& ctx, Call call) {
        const bool ok = accept(call.what, call.cell);
        if (ok) ctx.occupy_body(call.cell);
        calls.push_back(std::move(call));
        return ok;
    }
    bool _place(MapState& ctx, const std::string& type_name, int row, int col,
                const placement::PlaceOptions& options) override {
        return book(ctx, {type_name, {row, col}, options.filter.subtype.value_or("*"), options});
    }
    bool _place_blob(MapState& ctx, const Bytes&, int row, int col,
                     const placement::PlaceBlobOptions& options) override {
        const std::string what = options.kind == "boat" ? "boat" : options.entry->type;
        return book(ctx, {what, {row, col}, options.entry ? options.entry->subtype : ""});
    }
    std::pair<std::vector<placement::creature_data::GuardStack>, int> _guard_stacks(MapState&, double value,
                                                                                   const ZoneId&) override {
        EXPECT_EQ(value, 3000);
        return {{{"pikeman", 12}}, 2};
    }
};

std::vector<Obj> sea_records(bool with_fish = true) {
    std::vector<Obj> out;
    for (const char* sub : {"kelp", "lillypad", "ice_flow", "iceberg", "whale", "shark", "duck", "fish"})
        if (with_fish || std::string(sub) != "fish") out.push_back(Obj(sub, sub, "", std::nullopt, "decorative"));
    out.push_back(Obj("buoy", "", "", std::nullopt, "buoy"));
    out.push_back(Obj("dolphins", "", "", std::nullopt, "dolphin_school"));
    for (int i = 0; i < 6; ++i) out.push_back(Obj("boat", std::to_string(i), "", std::nullopt, "boat"));
    return out;
}

// Every diamond cell of the small map becomes a cell of zone 1; `water` the sea.
void set_map(MapState& ctx, const std::function<bool(Cell)>& water) {
    ctx.region().clear();
    ctx.water_cells().clear();
    for (const auto& t : ctx.geo().iter_cells()) {
        const Cell c{t.row, t.col};
        ctx.region().insert_or_assign(c, ZoneId(1));
        if (water(c)) ctx.water_cells().insert(c);
    }
    ctx.water_deep = _depth_deep(ctx, ctx.water_cells());
}

bool in_rect(Cell c, int r0, int r1, int c0, int c1) { return c.r >= r0 && c.r <= r1 && c.c >= c0 && c.c <= c1; }

std::string captured(const std::function<void()>& f) {
    std::ostringstream out;
    core::ConsoleRedirect to(out);
    f();
    return out.str();
}

// ------------------------------------------------------------------------ the stage

TEST(SeaContent, ConsoleLinesAndDensityFigures) {
    struct Case {
        int cells;
        int density;
    };
    for (const Case& k : std::vector<Case>{{4000, 100}, {12000, 150}, {10000, 125}, {8001, 100}, {9200, 114}}) {
        World w(sea_records());
        // A sea beyond the small map's diamond: no candidate anywhere, one basin.
        for (int i = 0; i < k.cells; ++i) w.ctx->water_cells().insert({100 + i / 300, i % 300});
        Recorder stage;
        std::int64_t placed = -1;
        const std::string out = captured([&] { placed = stage.fill(*w.ctx); });
        EXPECT_EQ(placed, 0);
        EXPECT_EQ(out, "    water-loot: +0 sea (banks/pickups) +0 coastal (lighthouse)\n"
                       "    boats: +0 guarded boats on the shore (0/1 navigable basins covered)\n"
                       "    !! 1 navigable basin(s) got NO boat \u2014 no shore spot was placeable: sizes [" +
                           std::to_string(k.cells) +
                           "]\n"
                           "    water-content: +0 decor, +0 animals (" +
                           std::to_string(k.density) + "% density)\n")
            << k.cells;
        EXPECT_EQ(brimsolt::stages::water::caches(*w.ctx).sea_shortfalls,
                  std::vector<std::string>{"navigable basin of " + std::to_string(k.cells) + " cells has no boat"});
    }
    World dry(sea_records());
    const core::Random before = dry.ctx->rng;
    Recorder stage;
    EXPECT_EQ(captured([&] { EXPECT_EQ(stage.fill(*dry.ctx), 0); }), "");
    EXPECT_TRUE(placement::testing::same_state(before, dry.ctx->rng));
    EXPECT_TRUE(stage.calls.empty());
}

TEST(SeaContent, TheProgramsServicesOnAnAdoptedSeaGiveTheSameSeaTwice) {
    const auto fill = [](std::int64_t seed) {
        testing::Sea s(true, "water", seed);
        s.ctx->lib = &generator::_shared_lib();
        std::int64_t placed = 0;
        const std::string out = captured([&] { placed = WaterContentStage().fill(*s.ctx); });
        return std::tuple(out, placed, s.ctx->map->objects.size(), s.ctx->map->objects);
    };
    const auto first = fill(3);
    EXPECT_EQ(first, fill(3));
    EXPECT_GT(std::get<1>(first), 0);
    EXPECT_NE(std::get<0>(first).find("    boats: +"), std::string::npos) << std::get<0>(first);
    // Another seed, another sea (the counts on the console may coincide).
    EXPECT_NE(std::get<3>(first), std::get<3>(fill(11)));
}

// ------------------------------------------------------------------------- sea loot

TEST(SeaLoot, WantedCountsPerRow) {
    struct Case {
        double scale;
        std::vector<int> sea;  // the eleven open-sea rows
        int coast;
    };
    const std::vector<Case> cases = {
        {1.0, {14, 8, 4, 4, 2, 2, 2, 2, 1, 1, 2}, 2},
        {1.5, {21, 12, 6, 6, 3, 3, 3, 3, 2, 2, 3}, 3},
        {1.25, {18, 10, 5, 5, 3, 3, 3, 3, 2, 2, 3}, 3},
        {1.000125, {15, 9, 5, 5, 3, 3, 3, 3, 2, 2, 3}, 3},
    };
    std::vector<Cell> grid;  // far enough apart for the spacing
    for (int r = 2; r < 76; r += 6)
        for (int c = 2; c < 76; c += 6) grid.push_back({r, c});
    for (const Case& k : cases) {
        World w(sea_records());
        Recorder stage;
        std::vector<Cell> centres;
        const auto n_sea = stage._scatter(*w.ctx, WaterContentStage::WATER_LOOT(), grid, centres, k.scale, 0);
        const auto n_coast =
            stage._scatter(*w.ctx, WaterContentStage::COASTAL_LOOT(), grid, centres, k.scale, std::nullopt);
        const auto counts = stage.counts();
        std::vector<int> got;
        for (const auto& row : WaterContentStage::WATER_LOOT())
            got.push_back(counts.at({std::string(row.type), std::string(row.subtype)}));
        EXPECT_EQ(got, k.sea) << k.scale;
        EXPECT_EQ(counts.at({"lighthouse", ""}), k.coast) << k.scale;
        EXPECT_EQ(n_sea + n_coast, static_cast<std::int64_t>(centres.size()));
        // The placements leave the skeleton alone and may take sea records; the open sea asks
        // for water records, the coast for any soil.
        const auto& first = stage.calls.front().options;
        EXPECT_TRUE(first.no_graft && !first.filter.land_only && first.filter.soil == 0 && !first.any_soil);
        const auto& last = stage.calls.back().options;
        EXPECT_TRUE(!last.filter.soil && last.any_soil);
    }
}

TEST(SeaLoot, SpacingWaterNeighboursAndRefusals) {
    World w(sea_records());
    MapState& ctx = *w.ctx;
    Recorder stage;
    // An earlier anchor at (10, 10): five rows or columns away is too near, six is not.
    std::vector<Cell> centres{{10, 10}};
    EXPECT_EQ(stage._scatter(ctx, WaterContentStage::COASTAL_LOOT(), {{15, 15}, {5, 14}, {16, 10}}, centres, 1.0,
                             std::nullopt),
              1);
    EXPECT_EQ(centres, (std::vector<Cell>{{10, 10}, {16, 10}}));

    // Open water needs six of the eight neighbours wet: (40, 40) has five, (50, 50) six.
    for (const Cell& c : {Cell{39, 39}, Cell{39, 40}, Cell{39, 41}, Cell{40, 39}, Cell{40, 41}})
        ctx.water_cells().insert(c);
    for (const Cell& c : {Cell{49, 49}, Cell{49, 50}, Cell{49, 51}, Cell{50, 49}, Cell{50, 51}, Cell{51, 49}})
        ctx.water_cells().insert(c);
    stage.calls.clear();
    centres.clear();
    stage._scatter(ctx, {{"flotsam", "", 2}}, {{40, 40}, {50, 50}}, centres, 1.0, 0, true);
    ASSERT_EQ(stage.calls.size(), 1u);
    EXPECT_EQ(stage.calls[0].cell, (Cell{50, 50}));

    // A refused cell is not counted: the row goes on until it has its count.
    stage.calls.clear();
    centres.clear();
    stage.accept = [](const std::string&, Cell c) { return c != Cell{20, 20}; };
    EXPECT_EQ(stage._scatter(ctx, {{"oyster", "", 2}}, {{20, 20}, {20, 30}, {30, 20}, {30, 30}}, centres, 1.0, 0), 2);
    EXPECT_EQ(centres, (std::vector<Cell>{{20, 30}, {30, 20}}));
}

// Every cell that gets past the cheap tests costs one record draw, as the placer's own pick
// would: a land record on the open sea is refused without the placer, and a sea record goes
// to the placer with the drawn entry, so the placer draws nothing more.
TEST(SeaLoot, EveryTriedCellDrawsOneRecordWhetherTheSeaTakesItOrNot) {
    World w({Obj("atlas", "", "", Json{{"water", false}}, "cartographer"),
             Obj("bottle", "", "", Json{{"water", true}}, "ocean_bottle")});
    MapState& ctx = *w.ctx;
    set_map(ctx, [](Cell c) { return in_rect(c, 30, 60, 30, 60); });
    const std::vector<Cell> cells{{35, 35}, {35, 45}, {45, 35}};
    const auto draws = [&](const std::string& type, core::Random rng) {
        mapfile::template_lib::Filter filter;
        filter.land_only = false;
        filter.soil = 0;
        for (std::size_t i = 0; i < cells.size(); ++i) EXPECT_TRUE(w.lib->get(type, rng, filter));
        return rng;
    };
    Recorder stage;
    std::vector<Cell> centres;
    core::Random expect = draws("cartographer", ctx.rng);
    EXPECT_EQ(stage._scatter(ctx, {{"cartographer", "", 3}}, cells, centres, 1.0, 0, true), 0);
    EXPECT_TRUE(stage.calls.empty());
    EXPECT_TRUE(placement::testing::same_state(expect, ctx.rng));

    expect = draws("ocean_bottle", ctx.rng);
    EXPECT_EQ(stage._scatter(ctx, {{"ocean_bottle", "", 3}}, cells, centres, 1.0, 0, true), 3);
    ASSERT_EQ(stage.calls.size(), 3u);
    for (const auto& call : stage.calls) EXPECT_EQ(call.options.entry, w.entry("bottle"));
    EXPECT_TRUE(placement::testing::same_state(expect, ctx.rng));
}

// A sea object's body must not part the sea round it: its door would lie in a pocket that no
// boat reaches. The walker's step rule applies: a corner between two closed cells is no way.
TEST(SeaLoot, ABodyThatPartsTheSeaRoundItIsFound) {
    struct Case {
        const char* what;
        bool strait;                 // a strait two rows wide (rows 40-41), else open sea
        std::vector<Cell> body;
        std::vector<Cell> blocked;  // taken beforehand
        bool parts;
    };
    const std::vector<Case> cases = {
        {"a body in open sea", false, {{40, 40}, {40, 41}, {41, 40}, {41, 41}}, {}, false},
        {"a block with a closed cell at its corner", false, {{40, 40}, {40, 41}, {41, 40}, {41, 41}}, {{42, 42}},
         false},
        // The corners join only through the sea farther out.
        {"a block whose ring is open at its corners alone", false, {{40, 40}, {40, 41}, {41, 40}, {41, 41}},
         {{39, 40}, {39, 41}, {40, 42}, {41, 42}, {42, 40}, {42, 41}, {40, 39}, {41, 39}}, false},
        {"a body across the strait", true, {{40, 40}, {41, 40}}, {}, true},
        {"half the strait left open", true, {{40, 40}}, {}, false},
        {"only a corner left open", true, {{40, 40}}, {{41, 39}}, true},
        {"a blocker away from the body", true, {{40, 40}}, {{41, 30}}, false},
        {"a small pocket cut off at the strait's end", true, {{40, 23}, {41, 23}}, {}, true},
        {"a body closing the strait's end", true, {{40, 20}, {41, 20}}, {}, false},
        {"a ring round one cell of open sea",
         false,
         {{39, 39}, {39, 40}, {39, 41}, {40, 39}, {40, 41}, {41, 39}, {41, 40}, {41, 41}},
         {},
         true},
        {"a ring with a gap", false, {{39, 39}, {39, 40}, {39, 41}, {40, 39}, {41, 39}, {41, 40}, {41, 41}}, {},
         false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        World w(sea_records());
        MapState& ctx = *w.ctx;
        set_map(ctx, [&](Cell c) {
            return k.strait ? in_rect(c, 40, 41, 20, 60) : in_rect(c, 30, 50, 30, 50);
        });
        for (const Cell& c : k.blocked) ctx.occupy_body(c);
        EXPECT_EQ(WaterContentStage::_body_parts_sea(ctx, k.body), k.parts);
    }
}

// A coastal object's body must not part the shore's walk round it, nor take the one open
// flank of a diagonal step along the sea (as a walker steps: not between the sea and a body).
TEST(SeaLoot, ABodyThatPartsTheShoreRoundItIsFound) {
    // Two pieces of land, A (rows 30-39, columns 41-60) and B (rows 40-50, columns 20-40),
    // touch at the corner (39, 41)-(40, 40); `flanks` are the corner's flanks on land.
    struct Case {
        const char* what;
        std::vector<Cell> flanks;
        std::vector<Cell> body;
        bool parts;
    };
    const std::vector<Case> cases = {
        {"the only land flank of the corner", {{40, 41}}, {{40, 41}}, true},
        {"one flank of two", {{40, 41}, {39, 40}}, {{40, 41}}, false},
        {"a body on the straight shore of B", {{40, 41}}, {{45, 39}, {45, 40}}, false},
        {"a body inside B", {{40, 41}}, {{45, 30}}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        World w(sea_records());
        MapState& ctx = *w.ctx;
        set_map(ctx, [&](Cell c) {
            const bool land = in_rect(c, 30, 39, 41, 60) || in_rect(c, 40, 50, 20, 40) ||
                              std::find(k.flanks.begin(), k.flanks.end(), c) != k.flanks.end();
            return !land;
        });
        EXPECT_EQ(WaterContentStage::_body_parts_land(ctx, k.body), k.parts);
    }
    // A causeway one cell wide: a body on it cuts it.
    World w(sea_records());
    MapState& ctx = *w.ctx;
    set_map(ctx, [](Cell c) { return !in_rect(c, 40, 40, 20, 60); });
    EXPECT_TRUE(WaterContentStage::_body_parts_land(ctx, {{40, 40}}));
    EXPECT_FALSE(WaterContentStage::_body_parts_land(ctx, {{40, 20}}));  // at its end
}

// ---------------------------------------------------------------------------- boats

TEST(Boats, EveryBasinWithASpotGetsOneAndTheRestAreReported) {
    World w(sea_records());
    MapState& ctx = *w.ctx;
    // Lake A (80 cells) has zone land around it; lake B (18 cells) only barrier.
    set_map(ctx, [](Cell c) { return in_rect(c, 30, 37, 25, 34) || in_rect(c, 30, 32, 45, 50); });
    for (const auto& t : ctx.geo().iter_cells())
        if (in_rect({t.row, t.col}, 29, 33, 44, 51)) ctx.region().insert_or_assign({t.row, t.col}, domain::BarrierRegion{});
    ctx.water_deep = _depth_deep(ctx, ctx.water_cells());
    Recorder stage;
    std::int64_t placed = 0;
    std::string out = captured([&] { placed = stage._place_boats(ctx, 1.0); });
    EXPECT_EQ(placed, 3);
    EXPECT_EQ(out, "    boats: +3 guarded boats on the shore (1/2 navigable basins covered)\n"
                   "    !! 1 navigable basin(s) got NO boat \u2014 no shore spot was placeable: sizes [18]\n");
    const auto boats = stage.of("boat");
    const auto guards = stage.of("random_monster");
    ASSERT_EQ(boats.size(), 3u);
    ASSERT_EQ(guards.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(in_rect(boats[i].cell, 30, 37, 25, 34));
        const Cell d = guards[i].cell - boats[i].cell;
        EXPECT_EQ(std::abs(d.r) + std::abs(d.c), 1);  // the boarding cell beside the boat
        EXPECT_FALSE(ctx.water_cells().contains(guards[i].cell));
        EXPECT_EQ(guards[i].subtype, "level_2");
        ASSERT_EQ(guards[i].options.army.size(), 1u);
        EXPECT_EQ(guards[i].options.army[0].count, 12);
    }

    // Refused guards: the boats stand, but are not counted as guarded.
    World again(sea_records());
    set_map(*again.ctx, [](Cell c) { return in_rect(c, 30, 37, 25, 34); });
    Recorder refusing;
    refusing.accept = [](const std::string& what, Cell) { return what != "random_monster"; };
    out = captured([&] { placed = refusing._place_boats(*again.ctx, 1.0); });
    EXPECT_EQ(placed, 3);
    EXPECT_EQ(out, "    boats: +0 guarded boats on the shore (1/1 navigable basins covered)\n"
                   "    !! 3 boat(s) placed without a guard: the guard was refused\n");
    EXPECT_EQ(brimsolt::stages::water::caches(*again.ctx).sea_shortfalls.size(), 3u);
    EXPECT_EQ(again.ctx->faults.size(), 3u);
}

// A boarding cell where the guard would be refused whatever it draws (a town's no-guard ring,
// a cell kept open for a way in) takes no boat: the boats go to the shore beyond it, each with
// its guard, and a lake whose every boarding cell is such a cell is reported without a boat.
TEST(Boats, NoBoatWaitsWhereItsGuardMayNotStand) {
    struct Case {
        const char* name;
        bool ring;     // the forbidden cells are a town's no-guard ring, else kept open
        int below;     // land rows below this are forbidden
        std::int64_t placed;
        const char* out;
    };
    const Case cases[] = {
        {"ring over the north shore", true, 34, 3,
         "    boats: +3 guarded boats on the shore (1/1 navigable basins covered)\n"},
        {"kept open over the north shore", false, 34, 3,
         "    boats: +3 guarded boats on the shore (1/1 navigable basins covered)\n"},
        {"ring round the whole lake", true, 100, 0,
         "    boats: +0 guarded boats on the shore (0/1 navigable basins covered)\n"
         "    !! 1 navigable basin(s) got NO boat \u2014 no shore spot was placeable: sizes [80]\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        World w(sea_records());
        MapState& ctx = *w.ctx;
        set_map(ctx, [](Cell c) { return in_rect(c, 30, 37, 25, 34); });
        CellSet forbidden;
        for (const auto& t : ctx.geo().iter_cells())
            if (t.row < k.below && !ctx.water_cells().contains({t.row, t.col})) forbidden.insert({t.row, t.col});
        if (k.ring)
            ctx.no_guard_cells = forbidden;
        else
            for (const Cell& c : forbidden) ctx.cells->keep_open(c);
        Recorder stage;
        std::int64_t placed = 0;
        const std::string out = captured([&] { placed = stage._place_boats(ctx, 1.0); });
        EXPECT_EQ(placed, k.placed);
        EXPECT_EQ(out, k.out);
        EXPECT_TRUE(ctx.faults.empty());
        const auto boats = stage.of("boat");
        const auto guards = stage.of("random_monster");
        ASSERT_EQ(boats.size(), guards.size());
        for (std::size_t i = 0; i < guards.size(); ++i) {
            EXPECT_FALSE(forbidden.contains(guards[i].cell));
            const Cell d = guards[i].cell - boats[i].cell;
            EXPECT_EQ(std::abs(d.r) + std::abs(d.c), 1);
        }
    }
}

TEST(Boats, RoundRobinOverBasinsAndWalkableShoresFirst) {
    // Two lakes of one size; an obstacle wall along row 34 cuts the land south of it off from
    // the town of player zone 1. The town gets a boat on each lake at a shore it walks to (a
    // refused spot is followed by its next one there) before the round robin goes on.
    const auto lake = [](Cell c) { return in_rect(c, 28, 40, 20, 30) ? 0 : in_rect(c, 28, 40, 44, 54) ? 1 : -1; };
    for (const bool refuse_first_in_b : {false, true}) {
        World w(sea_records());
        MapState& ctx = *w.ctx;
        set_map(ctx, [&](Cell c) { return lake(c) >= 0; });
        for (const auto& t : ctx.geo().iter_cells())
            if (t.row == 34 && !ctx.water_cells().contains({t.row, t.col}))
                ctx.occupy_body({t.row, t.col}, {.obstacle = true});
        ctx.town_pos.insert_or_assign(ZoneId(1), std::vector<Cell>{{20, 38}});
        ctx.anchor_visit().insert_or_assign(Cell{20, 38}, Cell{21, 38});
        Recorder stage;
        int tries_in_b = 0;
        stage.accept = [&](const std::string& what, Cell c) {
            if (what != "boat" || lake(c) != 1) return true;
            return !(refuse_first_in_b && tries_in_b++ == 0);
        };
        std::int64_t placed = 0;
        captured([&] { placed = stage._place_boats(ctx, 1.0); });
        EXPECT_EQ(placed, 3);  // want is 3, and both basins are covered
        std::vector<int> lakes;
        for (const auto& b : stage.of("boat")) lakes.push_back(lake(b.cell));
        EXPECT_EQ(lakes, refuse_first_in_b ? (std::vector<int>{0, 1, 1, 0}) : (std::vector<int>{0, 1, 0}));
        for (const auto& g : stage.of("random_monster")) EXPECT_LT(g.cell.r, 34);
    }
}

// Each player town walks from its door: towns on one side of a wall share their land, a town
// beyond it has only its own.
TEST(Boats, EachPlayerTownReachesTheLandItsDoorWalksTo) {
    World w(sea_records());
    MapState& ctx = *w.ctx;
    set_map(ctx, [](Cell c) { return in_rect(c, 28, 40, 20, 30); });
    for (const auto& t : ctx.geo().iter_cells())
        if (t.row == 34 && !ctx.water_cells().contains({t.row, t.col}))
            ctx.occupy_body({t.row, t.col}, {.obstacle = true});
    const std::vector<Cell> towns{{20, 38}, {24, 48}, {44, 38}};
    ctx.town_pos.insert_or_assign(ZoneId(1), towns);
    for (const Cell& t : towns) ctx.anchor_visit().insert_or_assign(t, t + Cell{1, 0});
    const std::vector<CellSet> reaches = Recorder()._town_reaches(ctx);
    ASSERT_EQ(reaches.size(), 3u);
    EXPECT_EQ(reaches[0], reaches[1]);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(reaches[i].contains(towns[j] + Cell{1, 0}), (i == 2) == (j == 2));
        for (const Cell& c : reaches[i]) EXPECT_EQ(c.r < 34, i < 2);
        EXPECT_FALSE(reaches[i].contains({34, 38}));
        EXPECT_FALSE(reaches[i].contains({30, 25}));  // the lake
    }
}

// ---------------------------------------------------------- decoration and animals

TEST(SeaDecor, WantedCountsOfDecorationAnimalsAndFish) {
    struct Case {
        double scale;
        std::map<std::string, int> want;
    };
    const std::vector<Case> cases = {
        {1.0,
         {{"kelp", 7}, {"lillypad", 5}, {"ice_flow", 5}, {"iceberg", 5}, {"buoy", 2}, {"dolphin_school", 1},
          {"whale", 2}, {"shark", 4}, {"duck", 1}, {"fish", 10}}},
        {1.5,
         {{"kelp", 10}, {"lillypad", 8}, {"ice_flow", 8}, {"iceberg", 6}, {"buoy", 2}, {"dolphin_school", 2},
          {"whale", 3}, {"shark", 5}, {"duck", 2}, {"fish", 15}}},
    };
    for (const Case& k : cases) {
        World w(sea_records());
        MapState& ctx = *w.ctx;
        set_map(ctx, [](Cell c) { return std::abs(c.r - 38) + std::abs(c.c - 38) <= 26; });
        ASSERT_FALSE(ctx.water_deep.empty());
        Recorder stage;
        stage._place_habitat(ctx, k.scale);
        stage._place_decor(ctx, k.scale);
        std::map<std::string, int> got;
        for (const auto& c : stage.calls) {
            ++got[c.what == "decorative" ? c.subtype : c.what];
            EXPECT_TRUE(ctx.water_cells().contains(c.cell) && _interior(ctx, c.cell.r, c.cell.c));
        }
        EXPECT_EQ(got, k.want) << k.scale;
        // Whales and sharks keep to the deep sea while it has room; decoration to the shallow.
        for (const auto& c : stage.calls) {
            if (c.subtype == "whale" || c.subtype == "shark") EXPECT_TRUE(ctx.water_deep.contains(c.cell));
            if (c.subtype == "kelp") EXPECT_FALSE(ctx.water_deep.contains(c.cell));
        }
    }
}

TEST(SeaDecor, FishSchoolsEndWithoutRecordsOrRoom) {
    {
        World w(sea_records(false));
        MapState& ctx = *w.ctx;
        set_map(ctx, [](Cell c) { return std::abs(c.r - 38) + std::abs(c.c - 38) <= 10; });
        const core::Random before = ctx.rng;
        Recorder stage;
        std::int64_t placed = -1;
        EXPECT_EQ(captured([&] { placed = stage._place_fish_schools(ctx, 1.0, {{38, 38}}); }),
                  "    water-content: no fish record \u2014 0/10 fish placed\n");
        EXPECT_EQ(placed, 0);
        EXPECT_TRUE(placement::testing::same_state(before, ctx.rng));
        EXPECT_EQ(stage._place_fish_schools(ctx, 1.0, {}), 0);
    }
    World w(sea_records());
    MapState& ctx = *w.ctx;
    set_map(ctx, [](Cell c) { return std::abs(c.r - 38) + std::abs(c.c - 38) <= 10; });
    Recorder stage;
    stage.accept = [](const std::string&, Cell) { return false; };
    std::int64_t placed = -1;
    EXPECT_EQ(captured([&] { placed = stage._place_fish_schools(ctx, 0.2, {{38, 38}}); }),
              "    water-content: fish schools stopped after 25 empty schools \u2014 0/3 fish placed\n");
    EXPECT_EQ(placed, 0);
    EXPECT_FALSE(stage.calls.empty());
}

TEST(SeaDecor, CoastCellsAreDryZoneCellsBesideTheSea) {
    World w(sea_records());
    MapState& ctx = *w.ctx;
    set_map(ctx, [](Cell c) { return in_rect(c, 30, 32, 30, 32); });
    ctx.region().insert_or_assign({29, 30}, domain::BarrierRegion{});
    Recorder stage;
    std::vector<Cell> expect;
    for (int r = 29; r <= 33; ++r)
        for (int c = 29; c <= 33; ++c)
            if (!in_rect({r, c}, 30, 32, 30, 32) && Cell{r, c} != Cell{29, 30}) expect.push_back({r, c});
    EXPECT_EQ(stage._coast_cells(ctx), expect);
}

}  // namespace
}  // namespace stages_water_content_test
}  // namespace brimsolt::stages::water
