#include "grid/tile_map.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cell_print.hpp"
#include "core/errors.hpp"
#include "core/paths.hpp"

namespace grid_tile_map_test {

using brimsolt::core::Cell;
using brimsolt::grid::map_geometry::MapGeometry;
using namespace brimsolt::grid::tile_map;
using namespace brimsolt::grid::tile_map::detail;

namespace {

const NativeCore& native() {
    const NativeCore* core = _core();
    if (!core) throw brimsolt::core::InternalError("brimsolt_core.so is not next to the test");
    return *core;
}

// Both stores over the size-76 geometry, the portable one first.
struct Stores {
    PyTileMap_ py{MapGeometry(76)};
    NativeTileMap_ nat{MapGeometry(76), &native()};
    std::vector<TileMapBase_*> both() { return {&py, &nat}; }
};

}  // namespace

TEST(Occupancy, FlagsMasksAndRoles) {
    std::uint32_t expect = 1;
    for (Occ bit : OCC_BITS) {
        EXPECT_EQ(static_cast<std::uint32_t>(bit), expect);
        expect <<= 1;
    }
    EXPECT_EQ(BLOCK_MASK_, 518u);
    EXPECT_EQ(BODY_MASK_, 514u);
    EXPECT_EQ(VISIT_MASK_, 1024u);
    EXPECT_EQ(REGION_BARRIER_, -1);
    EXPECT_EQ(REGION_NONE_, INT64_MIN);
    // Roles 0..10 without gap, each either walkable or blocking.
    for (int v = 0; v <= 10; ++v) {
        const Role r = static_cast<Role>(v);
        EXPECT_NE(in_walkable(r), in_blocking(r)) << role_name(r);
    }
    EXPECT_STREQ(role_name(Role::WATER), "WATER");
    EXPECT_STREQ(role_name(Role::OBJECT_DECO), "OBJECT_DECO");
    EXPECT_EQ(WALKABLE.size(), 7u);
    EXPECT_EQ(BLOCKING.size(), 4u);
}

TEST(Occupancy, NativeSwitchAndLoading) {
    EXPECT_TRUE(native_enabled_for(true, nullptr));
    EXPECT_FALSE(native_enabled_for(true, "0"));
    for (const char* on : {"", "00", " 0", "false", "1"}) EXPECT_TRUE(native_enabled_for(true, on)) << on;
    EXPECT_FALSE(native_enabled_for(false, nullptr));
    EXPECT_FALSE(native_enabled_for(false, "1"));
    EXPECT_EQ(load_core(brimsolt::core::program_dir() / "no_such_library.so"), nullptr);
    EXPECT_EQ(load_core(BRIMSOLT_SOURCE_DIR "/CMakeLists.txt"), nullptr);
    const NativeCore& core = native();
    EXPECT_EQ(core.ping(41), 42);
    EXPECT_STREQ(core.core_version(), "0.1.0");
    EXPECT_NE(core.symbol("bc_grid_new"), nullptr);
    EXPECT_EQ(core.symbol("bc_no_such_entry"), nullptr);
}

TEST(Occupancy, FactoryChoosesTheStore) {
    EXPECT_FALSE(TileMap()->is_native());
    EXPECT_EQ(TileMap(MapGeometry(76))->is_native(), NATIVE_ENABLED_());
    EXPECT_THROW(NativeTileMap_(MapGeometry(76), nullptr), brimsolt::core::InternalError);
}

TEST(TileMapRoles, PriorityOwnersAndOrder) {
    PyTileMap_ g;
    EXPECT_TRUE(g.is_free({0, 0}));
    EXPECT_EQ(g.role({0, 0}), Role::FREE);
    EXPECT_EQ(g.owner({0, 0}), std::nullopt);
    EXPECT_TRUE(g.is_walkable({0, 0}));
    EXPECT_FALSE(g.blocks({0, 0}));
    EXPECT_TRUE(g.counts().empty());

    EXPECT_TRUE(g.reserve({1, 1}, Role::OBJECT_BODY, "mine#1"));
    EXPECT_TRUE(g.blocks({1, 1}));
    EXPECT_EQ(g.owner({1, 1}), "mine#1");
    // The same role again is refused and keeps the owner; with force it replaces it.
    EXPECT_FALSE(g.reserve({1, 1}, Role::OBJECT_BODY, "mine#2"));
    EXPECT_EQ(g.owner({1, 1}), "mine#1");
    EXPECT_TRUE(g.reserve({1, 1}, Role::OBJECT_BODY, "mine#2", true));
    EXPECT_EQ(g.owner({1, 1}), "mine#2");
    // Force also lets a lower role in.
    EXPECT_TRUE(g.reserve({1, 1}, Role::FILL, std::nullopt, true));
    EXPECT_EQ(g.role({1, 1}), Role::FILL);
    EXPECT_EQ(g.owner({1, 1}), std::nullopt);
    EXPECT_TRUE(g.reserve({1, 1}, Role::FREE));
    EXPECT_TRUE(g.is_free({1, 1}));
    EXPECT_TRUE(g.reserve({1, 1}, Role::FREE));  // releasing a free cell is no error

    // A higher role without owner removes the owner.
    EXPECT_TRUE(g.reserve({6, 6}, Role::FILL, "x"));
    EXPECT_TRUE(g.reserve({6, 6}, Role::SKELETON));
    EXPECT_EQ(g.owner({6, 6}), std::nullopt);
    // Water overrules barrier, not the other way round.
    EXPECT_TRUE(g.reserve({4, 4}, Role::WATER, "a"));
    EXPECT_FALSE(g.reserve({4, 4}, Role::BARRIER, "b"));
    EXPECT_EQ(g.role({4, 4}), Role::WATER);
    EXPECT_EQ(g.owner({4, 4}), "a");

    EXPECT_EQ(g.reserve_all({{7, 1}, {4, 4}, {7, 2}}, Role::VISIT), (std::vector<Cell>{{7, 1}, {7, 2}}));
    EXPECT_TRUE(g.cells_with(Role::FREE).empty());
    EXPECT_EQ(g.ver(), 0);  // roles never touch the counter
}

TEST(TileMapRoles, InsertionOrderOfCellsWithAndCounts) {
    PyTileMap_ g;
    const Cell a{1, 1}, b{2, 2};
    g.reserve(a, Role::FILL);
    g.reserve(b, Role::SKELETON);
    g.reserve(a, Role::SKELETON);
    EXPECT_EQ(g.cells_with(Role::SKELETON), (std::vector<Cell>{a, b}));
    g.release(a);
    g.reserve(a, Role::SKELETON);
    EXPECT_EQ(g.cells_with(Role::SKELETON), (std::vector<Cell>{b, a}));

    PyTileMap_ h;
    h.reserve({1, 1}, Role::FILL);
    h.reserve({1, 2}, Role::FILL);
    h.reserve({1, 3}, Role::WATER);
    const auto counts = h.counts();
    std::vector<std::pair<std::string, std::int64_t>> got(counts.begin(), counts.end());
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::int64_t>>{{"FILL", 2}, {"WATER", 1}}));
}

// Many releases, inside the map square and beyond it (negative and far cells), keep the
// order and owners of the cells still holding roles, also once the released records are
// dropped from the store.
TEST(TileMapRoles, OrderAndOwnersSurviveManyReleases) {
    PyTileMap_ g;
    std::vector<Cell> cells;
    for (int i = 0; i < 3000; ++i) cells.push_back(i % 7 == 0 ? Cell{-1 - i, 5} : Cell{i / 40, (i * 13) % 400});
    EXPECT_EQ(g.reserve_all(cells, Role::FILL, "f").size(), cells.size());
    std::vector<Cell> kept, freed;
    for (std::size_t i = 0; i < cells.size(); ++i) (i % 3 == 0 ? kept : freed).push_back(cells[i]);
    EXPECT_EQ(g.reserve_all(freed, Role::FREE), freed);
    // Cells taken again go to the end of the order; a raised role keeps its place.
    for (std::size_t i = 0; i < 10; ++i) g.reserve(freed[i], Role::FILL, "again");
    g.reserve(kept[1], Role::VISIT);
    std::vector<Cell> want_fill = kept;
    want_fill.erase(want_fill.begin() + 1);
    want_fill.insert(want_fill.end(), freed.begin(), freed.begin() + 10);
    EXPECT_EQ(g.cells_with(Role::FILL), want_fill);
    EXPECT_EQ(g.cells_with(Role::VISIT), (std::vector<Cell>{kept[1]}));
    EXPECT_EQ(g.owner(kept[0]), "f");
    EXPECT_EQ(g.owner(kept[1]), std::nullopt);
    EXPECT_EQ(g.owner(freed[0]), "again");
    EXPECT_TRUE(g.is_free(freed[10]));
    EXPECT_EQ(g.owner(freed[10]), std::nullopt);
    const auto counts = g.counts();
    std::vector<std::pair<std::string, std::int64_t>> got(counts.begin(), counts.end());
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::int64_t>>{
                       {"FILL", static_cast<std::int64_t>(want_fill.size())}, {"VISIT", 1}}));
}

// blocks_foot and the object-body test over every flag word, on both stores, against the
// rules stated flag by flag.
TEST(TileMapFlags, TruthTableOfFootAndBody) {
    Stores s;
    const Cell cell{38, 38};
    for (std::uint32_t f = 0; f < (1u << 11); ++f) {
        const bool walk_onto = f & Occ::WALK_ONTO;
        const bool solid = f & Occ::SOLID, obj_body = f & Occ::OBJ_BODY, obstacle = f & Occ::OBSTACLE;
        const bool foot = !walk_onto && (solid || obj_body || obstacle);
        const bool body = !walk_onto && !(obstacle && !obj_body) && (solid || obj_body);
        for (TileMapBase_* g : s.both()) {
            g->clear_flag_everywhere(0x7FF);
            g->add_flag(cell, f);
            ASSERT_EQ(g->_raw(cell), f);
            ASSERT_EQ(g->blocks_foot(cell), foot) << f << (g->is_native() ? " native" : " portable");
            ASSERT_EQ(g->is_object_body(cell), body) << f << (g->is_native() ? " native" : " portable");
        }
    }
}

TEST(TileMapFlags, BodyCellsAndEightNeighbours) {
    Stores s;
    for (TileMapBase_* g : s.both()) {
        SCOPED_TRACE(g->is_native() ? "native" : "portable");
        g->add_flag({10, 10}, Occ::OBJ_BODY | Occ::VISIT_CELLS);  // object body, not in body_cells
        g->add_flag({10, 11}, Occ::SOLID | Occ::WALK_ONTO);       // in body_cells, not a body
        g->add_flag({10, 12}, Occ::OBSTACLE | Occ::SOLID);        // neither
        g->add_flag({10, 13}, Occ::OBSTACLE | Occ::OBJ_BODY);     // both
        EXPECT_TRUE(g->is_object_body({10, 10}));
        EXPECT_FALSE(g->is_object_body({10, 11}));
        EXPECT_EQ(g->body_cells(), (CellSet{{10, 11}, {10, 13}}));

        g->add_flag({5, 5}, Occ::ROAD);
        EXPECT_FALSE(g->any_flag_8nb({5, 5}, Occ::ROAD));
        g->add_flag({4, 6}, Occ::GUARD);
        EXPECT_TRUE(g->any_flag_8nb({5, 5}, Occ::ROAD | Occ::GUARD));
        EXPECT_FALSE(g->any_flag_8nb({5, 5}, Occ::ROAD));
        EXPECT_FALSE(g->any_flag_8nb({0, 0}, 0x7FF));
    }
}

// The change counter of each store, and the difference outside the native square.
TEST(TileMapFlags, ChangeCounterPerStore) {
    Stores s;
    const Cell c{5, 5};
    // With a geometry both stores count alike. An add with no bit counts; a discard on a
    // cell without flags (the one just added to included) changes nothing.
    for (TileMapBase_* g : s.both()) {
        g->add_flag(c, 0);
        g->discard_flag(c, Occ::SOLID);
        EXPECT_EQ(g->ver(), 1);
        EXPECT_TRUE(g->members(0x7FF).empty());
        g->discard_flag({9, 9}, Occ::SOLID);
        EXPECT_EQ(g->ver(), 1);
        // A clear counts once, on an empty store too, and on one with several flagged cells.
        g->clear_flag_everywhere(Occ::ROAD);
        EXPECT_EQ(g->ver(), 2);
        g->add_flag({1, 1}, Occ::ROAD);
        g->add_flag({1, 2}, Occ::CLEAR);
        g->discard_flag({1, 2}, Occ::SOLID);  // flagged, though not with the bit: counts
        EXPECT_EQ(g->ver(), 5);
        g->clear_flag_everywhere(Occ::ROAD);
        EXPECT_EQ(g->ver(), 6);
        EXPECT_EQ(g->members(0x7FF), (CellSet{{1, 2}}));
    }
    // The unbounded portable store counts per cell entry: an add with no bit makes an entry,
    // a clear counts once for each cell holding one.
    {
        PyTileMap_ sparse;
        sparse.add_flag(c, 0);
        sparse.discard_flag(c, Occ::SOLID);
        EXPECT_EQ(sparse.ver(), 2);
        sparse.clear_flag_everywhere(Occ::ROAD);
        EXPECT_EQ(sparse.ver(), 2);
        sparse.add_flag({1, 1}, Occ::ROAD);
        sparse.add_flag({1, 2}, Occ::CLEAR);
        sparse.clear_flag_everywhere(Occ::ROAD);
        EXPECT_EQ(sparse.ver(), 6);
        EXPECT_EQ(sparse.members(0x7FF), (CellSet{{1, 2}}));
    }
    // Outside the square both stores drop the flag and still count the call.
    const auto py_before = s.py.ver();
    const auto nat_before = s.nat.ver();
    s.py.add_flag({-1, -1}, Occ::GUARD);
    s.nat.add_flag({-1, -1}, Occ::GUARD);
    for (const TileMapBase_* g : s.both()) {
        EXPECT_TRUE(g->members(Occ::GUARD).empty());
        EXPECT_EQ(g->_raw({-1, -1}), 0u);
    }
    EXPECT_EQ(s.py.ver(), py_before + 1);
    EXPECT_EQ(s.nat.ver(), nat_before + 1);
    // Without a geometry the portable store has no square and keeps every write.
    PyTileMap_ unbounded;
    unbounded.add_flag({-1, -1}, Occ::GUARD);
    EXPECT_EQ(unbounded.members(Occ::GUARD), (CellSet{{-1, -1}}));
    // Flags of an unflagged cell are the empty Occ; members of nothing are empty.
    EXPECT_EQ(static_cast<std::uint32_t>(s.nat.flags({30, 30})), 0u);
    EXPECT_TRUE(s.nat.members(0).empty());
}

namespace {

struct FakeContext : AuxSource {
    std::vector<std::pair<Cell, std::optional<std::int64_t>>> region;
    std::vector<Cell> water;
    std::optional<std::vector<Cell>> gate_clear;
    void each_region(const std::function<void(Cell, std::optional<std::int64_t>)>& f) const override {
        for (const auto& [c, z] : region) f(c, z);
    }
    void each_water_cell(const std::function<void(Cell)>& f) const override {
        for (const Cell& c : water) f(c);
    }
    void each_gate_clear(const std::function<void(Cell)>& f) const override {
        if (gate_clear)
            for (const Cell& c : *gate_clear) f(c);
    }
};

}  // namespace

TEST(TileMapSync, HooksFillTheNativeLayers) {
    Stores s;
    const NativeCore& core = native();
    bc_grid* grid = s.nat.grid();
    FakeContext ctx;
    ctx.region = {{{10, 10}, 3}, {{10, 11}, std::nullopt}, {{10, 12}, 7}};
    ctx.water = {{20, 20}, {20, 21}};
    ctx.gate_clear = std::vector<Cell>{{30, 30}};
    s.nat.sync_aux(ctx);
    EXPECT_EQ(core.symbol("bc_grid_region_at") != nullptr, true);
    auto region_at = reinterpret_cast<decltype(&bc_grid_region_at)>(core.symbol("bc_grid_region_at"));
    auto water_at = reinterpret_cast<decltype(&bc_grid_water_at)>(core.symbol("bc_grid_water_at"));
    auto gate_at = reinterpret_cast<decltype(&bc_grid_gate_clear_at)>(core.symbol("bc_grid_gate_clear_at"));
    EXPECT_EQ(region_at(grid, 10, 10), 3);
    EXPECT_EQ(region_at(grid, 10, 11), -1);
    EXPECT_EQ(region_at(grid, 10, 12), 7);
    EXPECT_EQ(region_at(grid, 10, 13), 0);
    EXPECT_EQ(water_at(grid, 20, 21), 1);
    EXPECT_EQ(gate_at(grid, 30, 30), 1);
    s.nat.discard_water_cell({20, 21});
    EXPECT_EQ(water_at(grid, 20, 21), 0);
    EXPECT_EQ(water_at(grid, 20, 20), 1);
    // A context without the gate-clear field empties the layer.
    ctx.gate_clear.reset();
    s.nat.sync_gate_clear(ctx);
    EXPECT_EQ(gate_at(grid, 30, 30), 0);
    // A zone id beyond 32 bits is refused by the grid and the error passes on.
    ctx.region = {{{10, 10}, std::int64_t{1} << 40}};
    EXPECT_THROW(s.nat.sync_aux(ctx), brimsolt::core::ValueError);
    EXPECT_EQ(region_at(grid, 10, 10), 3);
    // The portable store ignores the hooks.
    s.py.sync_aux(ctx);
    s.py.discard_water_cell({1, 1});
    s.py.sync_gate_clear(ctx);
    EXPECT_EQ(s.py.ver(), 0);
}

TEST(TileMapSelfTest, PrintsItsLine) {
    testing::internal::CaptureStdout();
    _selftest();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tile_map selftest OK: {'VISIT': 1, 'MONSTER': 1}\n");
}

namespace {

// Every diamond cell of the store's geometry in zone 1.
struct OneZone : AuxSource {
    const MapGeometry& geo;
    explicit OneZone(const MapGeometry& g) : geo(g) {}
    void each_region(const std::function<void(Cell, std::optional<std::int64_t>)>& f) const override {
        for (const auto& t : geo.iter_cells()) f({t.row, t.col}, 1);
    }
    void each_water_cell(const std::function<void(Cell)>&) const override {}
    void each_gate_clear(const std::function<void(Cell)>&) const override {}
};

}  // namespace

// The road operations go to the grid; its visit rule reads the visit-cell flag the store
// gave it at construction.
TEST(TileMapRoad, RoutesThroughTheStore) {
    NativeTileMap_ nat{MapGeometry(76), &native()};
    nat.sync_aux(OneZone(*nat.geo));
    nat.set_road_config(1.0, 0.0, 0.6, 0.6 * 3.0, 0.6 * 9.0, 3, 1.0, 25.0, 6.0, 4.0, 7.0, 1.9, 1.45, 1.0);
    const Cell p0{38, 30}, p1{38, 46};
    auto path = nat.route(p0, p1, {1}, false, true, {0.0, 0.0}, false, std::nullopt);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->front(), p0);
    EXPECT_EQ(path->back(), p1);
    // A wall of visit cells across the whole map closes the way when visits block.
    for (int r = 1; r <= 76; ++r) nat.add_flag({r, 38}, Occ::VISIT_CELLS);
    EXPECT_FALSE(nat.route(p0, p1, {1}, false, true, {0.0, 0.0}, false, std::nullopt).has_value());
    EXPECT_TRUE(nat.route(p0, p1, {1}, false, false, {0.0, 0.0}, false, std::nullopt).has_value());
    // Walk-onto bits are not what the visit rule reads.
    nat.clear_flag_everywhere(Occ::VISIT_CELLS);
    for (int r = 1; r <= 76; ++r) nat.add_flag({r, 38}, Occ::WALK_ONTO);
    EXPECT_TRUE(nat.route(p0, p1, {1}, false, true, {0.0, 0.0}, false, std::nullopt).has_value());

    EXPECT_TRUE(nat.build_curve_dist({{38, 38}}));
    EXPECT_EQ(nat.curve_dist_at({38, 38}), 0);
    EXPECT_EQ(nat.curve_dist_at({38, 41}), 3);
    EXPECT_EQ(nat.curve_dist_at({-4, 0}), -1);
    EXPECT_FALSE(nat.build_curve_dist({}));
}

TEST(TileMapRoad, PlacementQueriesThroughTheStore) {
    NativeTileMap_ nat{MapGeometry(76), &native()};
    EXPECT_EQ(nat.edge_ok_cells(0).size(), 2964u);
    const auto eok = nat.edge_ok_cells(2);
    EXPECT_TRUE(std::is_sorted(eok.begin(), eok.end()));
    EXPECT_LT(eok.size(), 2964u);
    EXPECT_TRUE(nat.free_scan(38, 38, 1, 1, {}, 1, false, REGION_NONE_, true, false, true, 1, 0));
    nat.add_flag({39, 38}, Occ::OBSTACLE);  // the visit cell
    EXPECT_FALSE(nat.free_scan(38, 38, 1, 1, {}, 1, false, REGION_NONE_, true, false, true, 1, 0));
    EXPECT_TRUE(nat.free_scan(38, 38, 0, 0, {{0, 0}}, 0, true, REGION_NONE_, true, false, false, 0, 0));
    // Outside the diamond (row 1 holds only columns 38 and 39).
    EXPECT_FALSE(nat.free_scan(1, 10, 0, 0, {}, 0, false, REGION_NONE_, false, false, false, 0, 0));
}

}  // namespace grid_tile_map_test
