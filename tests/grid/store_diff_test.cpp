// Both flag stores run the same operation scripts side by side over a size-76 geometry;
// after every step every query must answer alike on every cell of the native square.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cell_print.hpp"
#include "core/errors.hpp"
#include "grid/tile_map.hpp"

using brimsolt::core::Cell;
using brimsolt::map_geometry::MapGeometry;
using namespace brimsolt::tile_map;
using namespace brimsolt::tile_map::detail;

namespace {

constexpr int DIM = 78;  // map size + 2
constexpr std::uint32_t ALL = 0x7FF;

struct Op {
    enum Kind { Add, Discard, ClearAll, AddEvery, DiscardEvery } kind;
    Cell cell{};
    std::uint32_t bits = 0;
    int stride = 1;  // AddEvery / DiscardEvery: cells whose row-major index % stride == cell.c
};

Op add(Cell c, std::uint32_t b) { return {Op::Add, c, b}; }
Op discard(Cell c, std::uint32_t b) { return {Op::Discard, c, b}; }
Op clear_all(std::uint32_t b) { return {Op::ClearAll, {}, b}; }
Op add_every(int stride, int offset, std::uint32_t b) { return {Op::AddEvery, {0, offset}, b, stride}; }
Op discard_every(int stride, int offset, std::uint32_t b) {
    return {Op::DiscardEvery, {0, offset}, b, stride};
}

struct Script {
    const char* name;
    std::vector<Op> ops;
};

void apply(TileMapBase_& g, const Op& op) {
    switch (op.kind) {
        case Op::Add: g.add_flag(op.cell, op.bits); break;
        case Op::Discard: g.discard_flag(op.cell, op.bits); break;
        case Op::ClearAll: g.clear_flag_everywhere(op.bits); break;
        case Op::AddEvery:
        case Op::DiscardEvery:
            for (int i = op.cell.c; i < DIM * DIM; i += op.stride) {
                const Cell c{i / DIM, i % DIM};
                if (op.kind == Op::AddEvery)
                    g.add_flag(c, op.bits);
                else
                    g.discard_flag(c, op.bits);
            }
            break;
    }
}

const std::vector<std::uint32_t> QUERY_BITS = [] {
    std::vector<std::uint32_t> v{0, ALL, BLOCK_MASK_, BODY_MASK_, Occ::GUARD | Occ::FREE_PATHS};
    for (Occ b : OCC_BITS) v.push_back(b);
    return v;
}();

const std::vector<std::uint32_t> NB_BITS{0, ALL, Occ::ROAD, Occ::GUARD | Occ::FREE_PATHS};

// Every query on every cell of the square; returns the flag words seen.
std::vector<std::uint32_t> compare(const TileMapBase_& py, const TileMapBase_& nat) {
    std::vector<std::uint32_t> words;
    words.reserve(DIM * DIM);
    for (int r = 0; r < DIM; ++r) {
        for (int c = 0; c < DIM; ++c) {
            const Cell cell{r, c};
            const std::uint32_t raw = py._raw(cell);
            words.push_back(raw);
            EXPECT_EQ(raw, nat._raw(cell)) << r << "," << c;
            EXPECT_EQ(static_cast<std::uint32_t>(py.flags(cell)), static_cast<std::uint32_t>(nat.flags(cell)));
            EXPECT_EQ(py.blocks_foot(cell), nat.blocks_foot(cell)) << r << "," << c;
            EXPECT_EQ(py.is_object_body(cell), nat.is_object_body(cell)) << r << "," << c;
            for (std::uint32_t b : QUERY_BITS) {
                EXPECT_EQ(py.has_flag(cell, b), nat.has_flag(cell, b)) << r << "," << c << " bits " << b;
            }
            for (std::uint32_t b : NB_BITS)
                EXPECT_EQ(py.any_flag_8nb(cell, b), nat.any_flag_8nb(cell, b)) << r << "," << c << " bits " << b;
        }
    }
    for (std::uint32_t b : QUERY_BITS) {
        const CellSet all = py.members(b);
        EXPECT_EQ(all, nat.members(b)) << "bits " << b;
        CellSet open;
        for (const Cell& c : all)
            if (!py.blocks_foot(c)) open.insert(c);
        EXPECT_EQ(py.open_members(b), open) << "bits " << b;
        EXPECT_EQ(nat.open_members(b), open) << "bits " << b;
        for (const bool only : {false, true}) {
            const CellSet* want = only ? &open : &all;
            const std::optional<Cell> first = want->empty() ? std::nullopt : std::optional<Cell>(want->front());
            EXPECT_EQ(py.first_member(b, only), first) << "bits " << b << " open " << only;
            EXPECT_EQ(nat.first_member(b, only), first) << "bits " << b << " open " << only;
            EXPECT_EQ(py.count_members(b, only), want->size()) << "bits " << b << " open " << only;
            EXPECT_EQ(nat.count_members(b, only), want->size()) << "bits " << b << " open " << only;
        }
    }
    EXPECT_EQ(py.body_cells(), nat.body_cells());
    return words;
}

const Cell CENTRE{39, 39};
const std::vector<Script> SCRIPTS{
    {"bodies, visits and clearing",
     {add({10, 40}, Occ::PLACED | Occ::SOLID), add({10, 41}, Occ::PLACED | Occ::OBSTACLE),
      add({11, 40}, Occ::VISIT_CELLS | Occ::CLEAR), add({11, 41}, Occ::OBJ_BODY | Occ::WALK_ONTO),
      add({12, 40}, Occ::OBSTACLE | Occ::OBJ_BODY), discard({10, 40}, Occ::SOLID),
      discard({10, 40}, Occ::PLACED), clear_all(Occ::VISIT_CELLS), discard({11, 41}, Occ::WALK_ONTO),
      clear_all(ALL)}},
    {"the ring around the diamond",
     {add({0, 0}, ALL), add({0, 77}, Occ::ROAD), add({77, 0}, Occ::GUARD | Occ::CLEAR),
      add({77, 77}, Occ::SOLID), add({0, 38}, Occ::FREE_PATHS), add({1, 1}, Occ::OBSTACLE),
      discard({0, 0}, Occ::SOLID | Occ::ROAD), discard({77, 0}, Occ::GUARD), clear_all(Occ::FREE_PATHS),
      discard({0, 0}, ALL)}},
    {"dense patterns",
     {add_every(3, 0, Occ::ROAD), add_every(5, 1, Occ::OBSTACLE), add_every(7, 2, Occ::OBJ_BODY | Occ::WALK_ONTO),
      add_every(11, 0, Occ::FREE_PATHS | Occ::SOLID), discard_every(2, 0, Occ::ROAD),
      discard_every(4, 1, Occ::OBSTACLE | Occ::SOLID), clear_all(Occ::OBSTACLE | Occ::ROAD), clear_all(0),
      discard_every(1, 0, ALL)}},
    {"writes outside the square are dropped",
     {add({-1, -1}, Occ::GUARD), add({78, 0}, ALL), add({0, 78}, Occ::ROAD), add({-5, 40}, Occ::SOLID),
      add({1000, -1000}, Occ::FREE_PATHS), add({77, 77}, Occ::ROAD), discard({-1, -1}, Occ::GUARD),
      discard({78, 78}, ALL), clear_all(Occ::ROAD)}},
    {"bits of zero",
     {add(CENTRE, 0), discard(CENTRE, 0), discard(CENTRE, Occ::SOLID), add(CENTRE, Occ::SAFE_ZONE),
      discard(CENTRE, 0), discard(CENTRE, Occ::SAFE_ZONE), clear_all(ALL)}},
};

}  // namespace

TEST(StoreDifferential, ScriptsGiveTheSameAnswersOnBothStores) {
    const NativeCore* core = _core();
    ASSERT_NE(core, nullptr) << "brimsolt_core.so is not next to the test";
    for (const Script& script : SCRIPTS) {
        SCOPED_TRACE(script.name);
        PyTileMap_ py{MapGeometry(76)};
        NativeTileMap_ nat{MapGeometry(76), core};
        auto words = compare(py, nat);
        for (std::size_t step = 0; step < script.ops.size(); ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            const auto py_ver = py.ver(), nat_ver = nat.ver();
            apply(py, script.ops[step]);
            apply(nat, script.ops[step]);
            const auto now = compare(py, nat);
            // Whenever the flags changed, both counters moved.
            if (now != words) {
                EXPECT_GT(py.ver(), py_ver);
                EXPECT_GT(nat.ver(), nat_ver);
            }
            EXPECT_GE(py.ver(), py_ver);
            EXPECT_GE(nat.ver(), nat_ver);
            words = now;
            if (testing::Test::HasFailure()) return;
        }
    }
}
