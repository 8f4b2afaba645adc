// The Grid's C interface: frame, initial layers, flag operations, loaders and refusals.
#include "brimsolt_core.h"
#include "grid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace native_grid_test {

namespace {

using CellPair = std::pair<int64_t, int64_t>;

constexpr int64_t WALK_ONTO = 1024, SOLID = 2, OBSTACLE = 4, OBJ_BODY = 512, PLACED = 1,
                  ROAD = 128, FREE_PATHS = 8, CLEAR = 32, GUARD = 256, VISIT_CELLS = 16;

struct GridDeleter {
    void operator()(bc_grid* g) const { bc_grid_free(g); }
};
using GridPtr = std::unique_ptr<bc_grid, GridDeleter>;

// A grid with the occupancy store's masks.
GridPtr make_grid(int64_t dim) {
    bc_grid* g = nullptr;
    EXPECT_EQ(bc_grid_new(dim, WALK_ONTO, SOLID | OBJ_BODY | OBSTACLE, SOLID | OBJ_BODY, OBSTACLE,
                          OBJ_BODY, PLACED, ROAD, FREE_PATHS, CLEAR, GUARD, &g),
              BC_OK);
    return GridPtr(g);
}

std::vector<CellPair> take(int64_t n, int64_t* flat) {
    std::vector<CellPair> out;
    for (int64_t i = 0; i < n; ++i) out.emplace_back(flat[2 * i], flat[2 * i + 1]);
    bc_free(flat);
    return out;
}

std::vector<CellPair> members(const bc_grid* g, int64_t bits) {
    int64_t* flat = nullptr;
    const int64_t n = bc_grid_members(g, bits, &flat);
    EXPECT_GE(n, 0);
    return take(n, flat);
}

}  // namespace

TEST(NativeFrame, PingAndVersion) {
    EXPECT_EQ(bc_ping(41), 42);
    EXPECT_EQ(bc_ping(INT64_MAX), INT64_MIN);
    EXPECT_STREQ(bc_core_version(), "0.1.0");
}

TEST(NativeGrid, FreshGridLayers) {
    auto g = make_grid(10);
    ASSERT_TRUE(g);
    EXPECT_EQ(bc_grid_dim(g.get()), 10);
    for (int64_t r = 0; r < 10; ++r)
        for (int64_t c = 0; c < 10; ++c) {
            EXPECT_EQ(bc_grid_get(g.get(), r, c), 0);
            EXPECT_EQ(bc_grid_region_at(g.get(), r, c), 0);
            EXPECT_EQ(bc_grid_wall_dist_at(g.get(), r, c), 99);
            EXPECT_EQ(bc_grid_diamond_at(g.get(), r, c), 0);
            EXPECT_EQ(g->curve_dist[g->at(r, c)], -1);
        }
    EXPECT_EQ(g->door, static_cast<uint32_t>(WALK_ONTO));
    EXPECT_EQ(g->road_config.diag, 0.0);
    EXPECT_EQ(g->road_config.max_turn, 0);
}

// Every layer of a new grid starts at its initial value, also where its memory is what a grid
// of the same size just gave back with every byte written: a small square's layers (one heap
// block) and a large one's (huge pages, from 1 MiB of layers).
TEST(NativeGrid, NewGridAfterAFreedOneStartsFresh) {
    for (const int64_t dim : {10, 150, 230}) {
        SCOPED_TRACE(dim);
        for (int round = 0; round < 2; ++round) {
            auto g = make_grid(dim);
            ASSERT_TRUE(g);
            const auto n = static_cast<std::size_t>(dim * dim);
            std::size_t wrong = 0;
            const auto check = [&](const auto& layer, auto initial) {
                if (layer.size() != n) ++wrong;
                for (const auto v : layer) wrong += v != initial;
            };
            check(g->flags, uint32_t{0});
            check(g->diamond, uint8_t{0});
            check(g->region, int32_t{0});
            check(g->water, uint8_t{0});
            check(g->gate_clear, uint8_t{0});
            check(g->town_bodies, uint8_t{0});
            check(g->town_halo, uint8_t{0});
            check(g->eok, uint8_t{0});
            check(g->wall_dist, int32_t{99});
            check(g->curve_dist, int32_t{-1});
            EXPECT_EQ(wrong, 0u) << "round " << round;
            // Dirty every byte before the grid goes, for the next round to find.
            const auto dirty = [](auto& layer) { std::fill(layer.begin(), layer.end(), 0x5a); };
            dirty(g->flags), dirty(g->diamond), dirty(g->region), dirty(g->water), dirty(g->gate_clear);
            dirty(g->town_bodies), dirty(g->town_halo), dirty(g->eok), dirty(g->wall_dist), dirty(g->curve_dist);
        }
    }
}

TEST(NativeGrid, CellsOutsideTheFrame) {
    auto g = make_grid(10);
    for (CellPair c : std::vector<CellPair>{{-1, 0}, {0, 10}, {10, 0}, {0, -1}, {INT64_MIN, INT64_MAX}}) {
        EXPECT_EQ(bc_grid_add_flag(g.get(), c.first, c.second, SOLID), BC_OK);
        EXPECT_EQ(bc_grid_get(g.get(), c.first, c.second), 0);
        EXPECT_EQ(bc_grid_has_flag(g.get(), c.first, c.second, SOLID), 0);
        EXPECT_EQ(bc_grid_blocks_foot(g.get(), c.first, c.second), 0);
        EXPECT_EQ(bc_grid_discard_water(g.get(), c.first, c.second), BC_OK);
        EXPECT_EQ(bc_grid_any_flag_8nb(g.get(), c.first, c.second, SOLID), 0);
        EXPECT_EQ(bc_grid_any_flag_8nb(g.get(), c.second, c.first, SOLID), 0);
    }
    EXPECT_TRUE(members(g.get(), SOLID).empty());
    // A neighbour test of a cell outside the frame still sees the neighbours inside it.
    bc_grid_add_flag(g.get(), 0, 0, ROAD);
    EXPECT_EQ(bc_grid_any_flag_8nb(g.get(), -1, -1, ROAD), 1);
}

TEST(NativeGrid, FlagOperationsAndTests) {
    auto g = make_grid(8);
    bc_grid* p = g.get();
    bc_grid_add_flag(p, 2, 3, SOLID | WALK_ONTO);
    bc_grid_add_flag(p, 2, 4, SOLID | OBSTACLE);
    bc_grid_add_flag(p, 2, 5, OBSTACLE | OBJ_BODY);
    EXPECT_EQ(bc_grid_blocks_foot(p, 2, 3), 0);
    EXPECT_EQ(bc_grid_is_object_body(p, 2, 3), 0);
    EXPECT_EQ(bc_grid_blocks_foot(p, 2, 4), 1);
    EXPECT_EQ(bc_grid_is_object_body(p, 2, 4), 0);
    EXPECT_EQ(bc_grid_is_object_body(p, 2, 5), 1);
    bc_grid_discard_flag(p, 2, 4, SOLID);
    EXPECT_EQ(bc_grid_get(p, 2, 4), OBSTACLE);
    // The corner looks at its three neighbours in the frame, never at itself.
    bc_grid_add_flag(p, 0, 0, GUARD);
    EXPECT_EQ(bc_grid_any_flag_8nb(p, 0, 0, GUARD), 0);
    bc_grid_add_flag(p, 1, 1, GUARD);
    EXPECT_EQ(bc_grid_any_flag_8nb(p, 0, 0, GUARD), 1);
    // Members are row-major; members(0) is empty; clearing reaches every cell.
    bc_grid_add_flag(p, 7, 0, SOLID);
    bc_grid_add_flag(p, 0, 7, SOLID);
    EXPECT_EQ(members(p, SOLID | OBSTACLE),
              (std::vector<CellPair>{{0, 7}, {2, 3}, {2, 4}, {2, 5}, {7, 0}}));
    EXPECT_TRUE(members(p, 0).empty());
    EXPECT_EQ(bc_grid_clear_everywhere(p, SOLID | GUARD), BC_OK);
    EXPECT_EQ(members(p, SOLID | GUARD), std::vector<CellPair>{});
    EXPECT_EQ(bc_grid_get(p, 2, 3), WALK_ONTO);
    EXPECT_EQ(bc_grid_set_door_mask(p, VISIT_CELLS), BC_OK);
    EXPECT_EQ(g->door, static_cast<uint32_t>(VISIT_CELLS));
}

TEST(NativeGrid, LoadersReplaceTheirLayer) {
    auto g = make_grid(6);
    bc_grid* p = g.get();
    const std::vector<int64_t> cells{1, 1, 1, 1, 2, 3, -1, 0, 0, 6};  // a repeat and two outside
    EXPECT_EQ(bc_grid_set_water(p, cells.data(), 5), BC_OK);
    EXPECT_EQ(bc_grid_water_at(p, 1, 1), 1);
    EXPECT_EQ(bc_grid_water_at(p, 2, 3), 1);
    EXPECT_EQ(bc_grid_set_water(p, nullptr, 0), BC_OK);
    EXPECT_EQ(bc_grid_water_at(p, 1, 1), 0);
    EXPECT_EQ(bc_grid_set_gate_clear(p, cells.data(), 1), BC_OK);
    EXPECT_EQ(bc_grid_gate_clear_at(p, 1, 1), 1);
    EXPECT_EQ(bc_grid_set_diamond(p, cells.data() + 4, 1), BC_OK);
    EXPECT_EQ(bc_grid_diamond_at(p, 2, 3), 1);
    EXPECT_EQ(bc_grid_diamond_at(p, 1, 1), 0);
    for (auto setter : {bc_grid_set_town_bodies, bc_grid_set_town_halo, bc_grid_set_eok})
        EXPECT_EQ(setter(p, cells.data(), 5), BC_OK);
    EXPECT_EQ(g->town_bodies[g->at(1, 1)], 1);
    EXPECT_EQ(g->town_halo[g->at(2, 3)], 1);
    EXPECT_EQ(g->eok[g->at(0, 0)], 0);

    // The last item of a cell wins; omitted cells read 0 (region) and 99 (wall distance).
    const std::vector<int64_t> items{1, 1, 5, 1, 1, 7, 2, 2, -1, 9, 9, 4};
    EXPECT_EQ(bc_grid_set_region(p, items.data(), 4), BC_OK);
    EXPECT_EQ(bc_grid_region_at(p, 1, 1), 7);
    EXPECT_EQ(bc_grid_region_at(p, 2, 2), -1);
    EXPECT_EQ(bc_grid_region_at(p, 3, 3), 0);
    EXPECT_EQ(bc_grid_set_region(p, items.data() + 6, 1), BC_OK);
    EXPECT_EQ(bc_grid_region_at(p, 1, 1), 0);
    EXPECT_EQ(bc_grid_set_wall_dist(p, items.data(), 4), BC_OK);
    EXPECT_EQ(bc_grid_wall_dist_at(p, 1, 1), 7);
    EXPECT_EQ(bc_grid_set_wall_dist(p, nullptr, 0), BC_OK);
    EXPECT_EQ(bc_grid_wall_dist_at(p, 1, 1), 99);
}

// The diamond by runs of columns gives the layer of the cell-list loader: rows outside the
// frame skipped, run ends clipped to it, an empty or reversed run adds nothing, and the
// grid's shape stamp moves as with the list.
TEST(NativeGrid, DiamondRowsMatchTheCellList) {
    const std::vector<std::vector<int64_t>> cases{
        {},
        {1, 2, 5, 3, 0, 7},
        {-1, 0, 3, 7, 0, 3, 2, -4, 2, 4, 5, 99, 5, 3, 3, 6, 4, 1},
    };
    for (const auto& runs : cases) {
        SCOPED_TRACE(testing::Message() << runs.size() / 3 << " runs");
        auto list = make_grid(7), rows = make_grid(7);
        std::vector<int64_t> cells;
        for (size_t i = 0; i < runs.size(); i += 3)
            for (int64_t c = runs[i + 1]; c < runs[i + 2]; ++c) {
                cells.push_back(runs[i]);
                cells.push_back(c);
            }
        const uint64_t stamp = rows->shape_stamp;
        ASSERT_EQ(bc_grid_set_diamond(list.get(), cells.data(), static_cast<int64_t>(cells.size() / 2)), BC_OK);
        ASSERT_EQ(bc_grid_set_diamond_rows(rows.get(), runs.data(), static_cast<int64_t>(runs.size() / 3)), BC_OK);
        EXPECT_NE(rows->shape_stamp, stamp);
        for (int64_t r = -1; r <= 7; ++r)
            for (int64_t c = -1; c <= 7; ++c)
                ASSERT_EQ(bc_grid_diamond_at(rows.get(), r, c), bc_grid_diamond_at(list.get(), r, c))
                    << r << "," << c;
    }
    auto g = make_grid(7);
    EXPECT_EQ(bc_grid_set_diamond_rows(g.get(), nullptr, 1), BC_ERR_ARGUMENT);
}

// The region of the whole square at once replaces every cell, as the item list does; a
// square of another size or a missing array is refused and changes nothing.
TEST(NativeGrid, DenseRegionReplacesEveryCell) {
    auto g = make_grid(4);
    bc_grid* p = g.get();
    const std::vector<int64_t> items{0, 0, 3, 1, 2, -1, 3, 3, -2};
    ASSERT_EQ(bc_grid_set_region(p, items.data(), 3), BC_OK);
    std::vector<int32_t> dense(16, 0);
    dense[1 * 4 + 1] = 5;
    dense[2 * 4 + 3] = -1;
    dense[3 * 4 + 0] = -2;
    for (const int64_t bad : {int64_t{15}, int64_t{17}})
        EXPECT_EQ(bc_grid_set_region_dense(p, dense.data(), bad), BC_ERR_VALUE);
    EXPECT_EQ(bc_grid_set_region_dense(p, nullptr, 16), BC_ERR_ARGUMENT);
    EXPECT_EQ(bc_grid_region_at(p, 0, 0), 3);
    ASSERT_EQ(bc_grid_set_region_dense(p, dense.data(), 16), BC_OK);
    for (int64_t r = 0; r < 4; ++r)
        for (int64_t c = 0; c < 4; ++c)
            EXPECT_EQ(bc_grid_region_at(p, r, c), dense[static_cast<size_t>(r * 4 + c)]) << r << "," << c;
    auto empty = make_grid(0);
    EXPECT_EQ(bc_grid_set_region_dense(empty.get(), nullptr, 0), BC_OK);
}

// Refused calls return their code and change nothing.
TEST(NativeGrid, RefusalsChangeNothing) {
    auto g = make_grid(6);
    bc_grid* p = g.get();
    bc_grid_add_flag(p, 1, 1, ROAD);
    for (int64_t bad : {int64_t{-1}, int64_t{1} << 32}) {
        EXPECT_EQ(bc_grid_add_flag(p, 1, 1, bad), BC_ERR_OVERFLOW);
        EXPECT_EQ(bc_grid_discard_flag(p, 1, 1, bad), BC_ERR_OVERFLOW);
        EXPECT_EQ(bc_grid_clear_everywhere(p, bad), BC_ERR_OVERFLOW);
        EXPECT_EQ(bc_grid_has_flag(p, 1, 1, bad), BC_ERR_OVERFLOW);
        EXPECT_EQ(bc_grid_set_door_mask(p, bad), BC_ERR_OVERFLOW);
        int64_t* flat = nullptr;
        EXPECT_EQ(bc_grid_members(p, bad, &flat), BC_ERR_OVERFLOW);
    }
    EXPECT_EQ(bc_grid_get(p, 1, 1), ROAD);
    EXPECT_EQ(bc_grid_add_flag(p, 1, 1, 0xFFFFFFFFll), BC_OK);  // the largest mask is fine
    bc_grid_discard_flag(p, 1, 1, 0xFFFFFFFFll);

    // An item value beyond 32 bits: nothing of the list is written.
    const std::vector<int64_t> region{1, 1, 3, 2, 2, int64_t{1} << 31};
    bc_grid_set_region(p, region.data(), 1);
    EXPECT_EQ(bc_grid_set_region(p, region.data(), 2), BC_ERR_OVERFLOW);
    EXPECT_EQ(bc_grid_region_at(p, 1, 1), 3);
    EXPECT_EQ(bc_grid_set_wall_dist(p, region.data(), 2), BC_ERR_OVERFLOW);
    // Malformed lists.
    EXPECT_EQ(bc_grid_set_water(p, nullptr, 2), BC_ERR_ARGUMENT);
    EXPECT_EQ(bc_grid_set_water(p, region.data(), -1), BC_ERR_ARGUMENT);
    EXPECT_EQ(bc_grid_members(p, ROAD, nullptr), BC_ERR_ARGUMENT);
    // Construction: a bad mask or too large a frame leaves the handle untouched.
    bc_grid* out = nullptr;
    EXPECT_EQ(bc_grid_new(6, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, &out), BC_ERR_OVERFLOW);
    EXPECT_EQ(bc_grid_new(40000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, &out), BC_ERR_VALUE);
    EXPECT_EQ(out, nullptr);
    // A negative side gives an empty frame.
    auto empty = make_grid(-3);
    EXPECT_EQ(bc_grid_dim(empty.get()), 0);
    EXPECT_EQ(bc_grid_add_flag(empty.get(), 0, 0, ROAD), BC_OK);
    EXPECT_TRUE(members(empty.get(), ROAD).empty());
}

// The flag layer read in place shows every change made through the interface, keeps its
// address through loaders and clearing, and is absent for an empty frame.
TEST(NativeGrid, FlagLayerIsReadInPlace) {
    auto g = make_grid(5);
    bc_grid* p = g.get();
    const uint32_t* layer = nullptr;
    int64_t dim = -1;
    ASSERT_EQ(bc_grid_flag_layer(p, &layer, &dim), BC_OK);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(dim, 5);
    bc_grid_add_flag(p, 4, 1, ROAD | GUARD);
    bc_grid_add_flag(p, 0, 4, SOLID);
    bc_grid_add_flag(p, 5, 0, SOLID);  // outside: dropped
    bc_grid_discard_flag(p, 4, 1, GUARD);
    const std::vector<int64_t> cells{1, 1, 2, 2};
    bc_grid_set_diamond(p, cells.data(), 2);
    bc_grid_set_water(p, cells.data(), 2);
    std::vector<uint32_t> want(25, 0u);
    want[4 * 5 + 1] = ROAD;
    want[0 * 5 + 4] = SOLID;
    EXPECT_EQ(std::vector<uint32_t>(layer, layer + 25), want);
    const uint32_t* again = nullptr;
    ASSERT_EQ(bc_grid_flag_layer(p, &again, &dim), BC_OK);
    EXPECT_EQ(again, layer);
    bc_grid_clear_everywhere(p, ROAD);
    EXPECT_EQ(layer[4 * 5 + 1], 0u);
    EXPECT_EQ(layer[4], static_cast<uint32_t>(SOLID));

    EXPECT_EQ(bc_grid_flag_layer(nullptr, &layer, &dim), BC_ERR_ARGUMENT);
    EXPECT_EQ(bc_grid_flag_layer(p, nullptr, &dim), BC_ERR_ARGUMENT);
    EXPECT_EQ(bc_grid_flag_layer(p, &layer, nullptr), BC_ERR_ARGUMENT);
    auto empty = make_grid(-1);
    ASSERT_EQ(bc_grid_flag_layer(empty.get(), &layer, &dim), BC_OK);
    EXPECT_EQ(layer, nullptr);
    EXPECT_EQ(dim, 0);
}

// A changing call is refused while another call holds the grid.
TEST(NativeGrid, HeldGridRefusesChanges) {
    auto g = make_grid(4);
    bc_grid* p = g.get();
    {
        bc_grid_hold::Read reading(*p);
        ASSERT_TRUE(reading.ok());
        EXPECT_EQ(bc_grid_add_flag(p, 1, 1, ROAD), BC_ERR_BUSY);
        EXPECT_EQ(bc_grid_set_water(p, nullptr, 0), BC_ERR_BUSY);
        EXPECT_EQ(bc_grid_get(p, 1, 1), 0);
        int64_t* flat = nullptr;
        EXPECT_EQ(bc_grid_members(p, ROAD, &flat), 0);  // readers share the grid
    }
    {
        bc_grid_hold::Write writing(*p);
        ASSERT_TRUE(writing.ok());
        int64_t* flat = nullptr;
        EXPECT_EQ(bc_grid_members(p, ROAD, &flat), BC_ERR_BUSY);
    }
    EXPECT_EQ(bc_grid_add_flag(p, 1, 1, ROAD), BC_OK);
}

// The questions without a list: first member, count and bitset rows, with and without the
// blocks-foot filter, against the list that bc_grid_members gives.
TEST(NativeGrid, MemberQuestionsAgreeWithTheList) {
    auto g = make_grid(70);  // wider than one 64-bit word
    bc_grid* p = g.get();
    bc_grid_add_flag(p, 0, 69, FREE_PATHS);
    bc_grid_add_flag(p, 3, 5, FREE_PATHS | SOLID);               // blocks foot
    bc_grid_add_flag(p, 3, 64, FREE_PATHS | SOLID | WALK_ONTO);  // walked onto: open
    bc_grid_add_flag(p, 69, 0, FREE_PATHS | OBSTACLE);
    bc_grid_add_flag(p, 69, 63, ROAD);
    struct Case {
        int64_t bits;
        int open;
        std::vector<CellPair> cells;
    };
    const std::vector<Case> cases{
        {FREE_PATHS, 0, {{0, 69}, {3, 5}, {3, 64}, {69, 0}}},
        {FREE_PATHS, 1, {{0, 69}, {3, 64}}},
        {SOLID | OBSTACLE, 1, {{3, 64}}},
        {SOLID | OBSTACLE, 0, {{3, 5}, {3, 64}, {69, 0}}},
        {ROAD | OBSTACLE, 0, {{69, 0}, {69, 63}}},
        {GUARD, 0, {}},
        {0, 0, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "bits " << k.bits << " open " << k.open);
        if (!k.open) EXPECT_EQ(members(p, k.bits), k.cells);
        int64_t rc[2] = {-7, -7};
        EXPECT_EQ(bc_grid_first_member(p, k.bits, k.open, rc), k.cells.empty() ? 0 : 1);
        if (!k.cells.empty()) EXPECT_EQ(CellPair(rc[0], rc[1]), k.cells.front());
        EXPECT_EQ(bc_grid_count_members(p, k.bits, k.open), static_cast<int64_t>(k.cells.size()));
        // Two words a row over 72 rows: the rows past the frame are written as well.
        std::vector<uint64_t> words(72 * 2, ~uint64_t{0});
        ASSERT_EQ(bc_grid_member_rows(p, k.bits, k.open, words.data(), 2, 72), BC_OK);
        std::vector<CellPair> from_bits;
        for (int64_t r = 0; r < 72; ++r)
            for (int64_t c = 0; c < 128; ++c)
                if ((words[static_cast<size_t>(r * 2 + c / 64)] >> (c % 64)) & 1u) from_bits.emplace_back(r, c);
        EXPECT_EQ(from_bits, k.cells);
    }
}

TEST(NativeGrid, MemberQuestionsRefuseBadArguments) {
    auto g = make_grid(70);
    bc_grid* p = g.get();
    std::vector<uint64_t> words(70 * 2, 5);
    int64_t rc[2] = {0, 0};
    EXPECT_EQ(bc_grid_first_member(p, -1, 0, rc), BC_ERR_OVERFLOW);
    EXPECT_EQ(bc_grid_first_member(p, ROAD, 2, rc), BC_ERR_ARGUMENT);
    EXPECT_EQ(bc_grid_first_member(p, ROAD, 0, nullptr), BC_ERR_ARGUMENT);
    EXPECT_EQ(bc_grid_first_member(nullptr, ROAD, 0, rc), BC_ERR_ARGUMENT);
    EXPECT_EQ(bc_grid_count_members(p, int64_t{1} << 32, 0), BC_ERR_OVERFLOW);
    EXPECT_EQ(bc_grid_count_members(p, ROAD, -1), BC_ERR_ARGUMENT);
    // Too few rows or too narrow rows for the frame; a missing or negative buffer.
    EXPECT_EQ(bc_grid_member_rows(p, ROAD, 0, words.data(), 2, 69), BC_ERR_VALUE);
    EXPECT_EQ(bc_grid_member_rows(p, ROAD, 0, words.data(), 1, 70), BC_ERR_VALUE);
    EXPECT_EQ(bc_grid_member_rows(p, ROAD, 0, nullptr, 2, 70), BC_ERR_ARGUMENT);
    EXPECT_EQ(bc_grid_member_rows(p, ROAD, 0, words.data(), -2, 70), BC_ERR_ARGUMENT);
    EXPECT_EQ(bc_grid_member_rows(p, ROAD, 0, words.data(), INT64_MAX, 70), BC_ERR_ARGUMENT);
    EXPECT_EQ(bc_grid_member_rows(p, ROAD, 3, words.data(), 2, 70), BC_ERR_ARGUMENT);
    // A refused call writes nothing.
    EXPECT_EQ(words, std::vector<uint64_t>(70 * 2, 5));
    {
        bc_grid_hold::Write writing(*p);
        EXPECT_EQ(bc_grid_member_rows(p, ROAD, 0, words.data(), 2, 70), BC_ERR_BUSY);
        EXPECT_EQ(bc_grid_count_members(p, ROAD, 0), BC_ERR_BUSY);
    }
    // An empty frame has no members and needs no room.
    auto empty = make_grid(-3);
    EXPECT_EQ(bc_grid_count_members(empty.get(), ROAD, 0), 0);
    EXPECT_EQ(bc_grid_first_member(empty.get(), ROAD, 1, rc), 0);
    EXPECT_EQ(bc_grid_member_rows(empty.get(), ROAD, 0, nullptr, 0, 0), BC_OK);
}

}  // namespace native_grid_test
