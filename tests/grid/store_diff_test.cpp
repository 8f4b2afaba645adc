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
using brimsolt::grid::map_geometry::MapGeometry;
using namespace brimsolt::grid::tile_map;
using namespace brimsolt::grid::tile_map::detail;

namespace {

// Side of the native square: the 76 map rows and columns plus a ring one cell wide, so rows and
// columns run from 0 to 77.
constexpr int DIM = 78;  // map size + 2
constexpr std::uint32_t ALL = 0x7FF;

// One write to a store, kept as data so that the same step can be replayed on both. ClearAll reads
// bits alone; the two Every kinds take cell.c as an offset and ignore the row.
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
            // Starts at the offset, which has to be below the stride, and steps over the row-major
            // index. An add_every with stride 5 and offset 1 touches 1, 6 and so on to 76, then
            // 81, which is row 1, column 3. A stride of 0 would never end.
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
            // Taken from the portable store in row-major order. The check below holds the native
            // word against it, so the returned list stands for both stores.
            words.push_back(raw);
            EXPECT_EQ(raw, nat._raw(cell)) << r << "," << c;
            EXPECT_EQ(static_cast<std::uint32_t>(py.flags(cell)), static_cast<std::uint32_t>(nat.flags(cell)));
            EXPECT_EQ(py.blocks_foot(cell), nat.blocks_foot(cell)) << r << "," << c;
            EXPECT_EQ(py.is_object_body(cell), nat.is_object_body(cell)) << r << "," << c;
            for (std::uint32_t b : QUERY_BITS) {
                EXPECT_EQ(py.has_flag(cell, b), nat.has_flag(cell, b)) << r << "," << c << " bits " << b;
            }
            // Cells on the border have neighbours outside the square, five of the eight at (0, 0).
            // The stores have to treat those alike.
            for (std::uint32_t b : NB_BITS)
                EXPECT_EQ(py.any_flag_8nb(cell, b), nat.any_flag_8nb(cell, b)) << r << "," << c << " bits " << b;
        }
    }
    for (std::uint32_t b : QUERY_BITS) {
        const CellSet all = py.members(b);
        EXPECT_EQ(all, nat.members(b)) << "bits " << b;
        // Worked out cell by cell from members and blocks_foot, so that open_members of both
        // stores is held against the rule itself and not just against the other store.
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
// The lists aim at edges: flags on corner cells far off the diamond, patterns that reach all of
// the square, and writes past its border. There (0, 78) matters: as a plain index it would be 0 *
// 78 + 78 = 78, the index of (1, 0), so a store that checked the index alone would flag a wrong
// cell.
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
            // Read before the writes; both counters are held against their own earlier value, not
            // against each other.
            const auto py_ver = py.ver(), nat_ver = nat.ver();
            apply(py, script.ops[step]);
            apply(nat, script.ops[step]);
            const auto now = compare(py, nat);
            // Whenever the flags changed, both counters moved.
            if (now != words) {
                EXPECT_GT(py.ver(), py_ver);
                EXPECT_GT(nat.ver(), nat_ver);
            }
            // Steps that leave the flags alone may count or not: an add with no bit does, a
            // discard on an unflagged cell does not. So here the counters are just not allowed to
            // go back.
            EXPECT_GE(py.ver(), py_ver);
            EXPECT_GE(nat.ver(), nat_ver);
            // The next step is measured against this one. Against the empty start, a last
            // clear_all(ALL) would look like no change and its counters would go unchecked.
            words = now;
            // compare uses EXPECT and runs to its end; once the stores differ, later steps would
            // repeat the difference for many cells.
            if (testing::Test::HasFailure()) return;
        }
    }
}

namespace {

// The cells of the native library's own bitset rows of a grid.
CellSet native_rows(const NativeCore& core, bc_grid* grid, std::uint32_t bits, bool open_only) {
    // Filled with ones, so that a word the library leaves unwritten shows up as cells that are not
    // in the grid.
    std::vector<std::uint64_t> words(brimsolt::grid::cell_set::DOMAIN_WORDS, ~std::uint64_t{0});
    EXPECT_EQ(core.grid_member_rows(grid, bits, open_only ? 1 : 0, words.data(), brimsolt::grid::cell_set::WORDS_PER_ROW,
                                    brimsolt::grid::cell_set::DOMAIN_ROWS),
              BC_OK);
    CellSet out;
    // Column c of row r is bit c % 64 of word c / 64 of that row: column 77 is bit 13 of the
    // second word. Rows past the grid are read as well and have to be empty.
    for (int r = 0; r < brimsolt::grid::cell_set::DOMAIN_ROWS; ++r)
        for (int c = 0; c < brimsolt::grid::cell_set::DOMAIN_COLS; ++c)
            if ((words[static_cast<std::size_t>(r * brimsolt::grid::cell_set::WORDS_PER_ROW + c / 64)] >> (c % 64)) & 1u)
                out.insert(Cell{r, c});
    return out;
}

}  // namespace

// The stores build their snapshots, counts and first members from the flag layer sixteen
// cells at a time, with the cells past the last group of a row one by one. Over every map
// size (rows of 78, 154, 230 and 306 cells: one to four whole 64-bit words and a last word
// of 14, 26, 38 or 50 cells), with flag words that reach every case of the blocks-foot rule
// and rows that are full, empty or sparse, both stores answer as the native library's own
// cell-by-cell scans.
TEST(StoreDifferential, LayerSnapshotsAgreeWithTheNativeScans) {
    const NativeCore* core = _core();
    ASSERT_NE(core, nullptr) << "brimsolt_core.so is not next to the test";
    // Words that mix the bits the queries ask for with those of the blocks-foot rule.
    const std::vector<std::uint32_t> palette{
        Occ::ROAD,
        Occ::SOLID,
        Occ::OBSTACLE | Occ::FREE_PATHS,
        Occ::OBJ_BODY | Occ::WALK_ONTO | Occ::FREE_PATHS,
        Occ::FREE_PATHS,
        Occ::GUARD | Occ::SOLID | Occ::WALK_ONTO,
        Occ::VISIT_CELLS | Occ::OBJ_BODY,
        ALL,
    };
    // With open members asked for, BLOCK_MASK_ still finds cells: those whose word also holds
    // WALK_ONTO, which lifts the block. Bits of 0 match no cell.
    const std::vector<std::uint32_t> queries{Occ::FREE_PATHS, Occ::ROAD | Occ::GUARD, BLOCK_MASK_, Occ::WALK_ONTO, ALL, 0};
    for (const int size : {76, 152, 228, 304}) {
        SCOPED_TRACE("map size " + std::to_string(size));
        const int dim = size + 2;
        PyTileMap_ py{MapGeometry(size)};
        NativeTileMap_ nat{MapGeometry(size), core};
        std::uint32_t seed = 12345u + static_cast<std::uint32_t>(size);
        for (int r = 0; r < dim; ++r) {
            // Row kinds by turns: empty, full, every third cell, a sparse random scatter.
            const int kind = r % 4;
            for (int c = 0; c < dim; ++c) {
                // Steps for cells that stay empty too. Unsigned arithmetic wraps at 2^32 by
                // definition, and the pick comes from the upper half, since the low bits of such a
                // generator repeat after short cycles.
                seed = seed * 1103515245u + 12345u;
                const std::uint32_t pick = (seed >> 16) % 64;
                // In the sparse rows 9 picks of 64 set a cell, about 11 in a row of 78.
                const bool set = kind == 1 || (kind == 2 && c % 3 == 0) || (kind == 3 && pick < 9);
                if (!set) continue;
                // The column shifts the choice: pick 5 in column 10 gives 15 % 8 = 7, the word
                // with all flags.
                const std::uint32_t bits = palette[(pick + static_cast<std::uint32_t>(c)) % palette.size()];
                py.add_flag({r, c}, bits);
                nat.add_flag({r, c}, bits);
            }
        }
        for (const std::uint32_t bits : queries)
            for (const bool open : {false, true}) {
                SCOPED_TRACE(testing::Message() << "bits " << bits << " open " << open);
                const CellSet want = native_rows(*core, nat.grid(), bits, open);
                std::int64_t rc[2] = {-1, -1};
                const bool any = core->grid_first_member(nat.grid(), bits, open ? 1 : 0, rc) == 1;
                const std::optional<Cell> first =
                    any ? std::optional<Cell>(Cell{static_cast<int>(rc[0]), static_cast<int>(rc[1])}) : std::nullopt;
                const auto count = static_cast<std::size_t>(core->grid_count_members(nat.grid(), bits, open ? 1 : 0));
                ASSERT_EQ(want.size(), count);
                for (const TileMapBase_* g : {static_cast<const TileMapBase_*>(&py), static_cast<const TileMapBase_*>(&nat)}) {
                    EXPECT_EQ(open ? g->open_members(bits) : g->members(bits), want);
                    EXPECT_EQ(g->count_members(bits, open), count);
                    EXPECT_EQ(g->first_member(bits, open), first);
                }
            }
        // A difference found at size 76 ends the test before the larger maps, up to 306 * 306 =
        // 93636 cells, report it again.
        if (testing::Test::HasFailure()) return;
    }
}
