// The Grid's free-space scan and edge sets against plain references written here over the
// test's own copy of the layers.
#include "bc_free_shape.h"
#include "brimsolt_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace native_free_scan_test {
namespace {

using CellPair = std::pair<int64_t, int64_t>;

// Each constant is a bit of its own, so one word can hold several. The same values go into
// `bc_grid_new`, which is how the reference and the grid come to read a word alike.
constexpr uint32_t PLACED = 1, SOLID = 2, OBSTACLE = 4, FREE_PATHS = 8, CLEAR = 32, ROAD = 128,
                   GUARD = 256, OBJ_BODY = 512, WALK_ONTO = 1024;

// The layers the scan reads, kept as plain maps, mirrored into a real grid.
struct ScanWorld {
    int64_t dim;
    // Ordered containers matter here: iterating a set of (row, column) pairs runs row by row, and
    // the edge tests compare whole lists, order included.
    std::set<CellPair> diamond, water, gate_clear;
    std::map<CellPair, uint32_t> flags;
    std::map<CellPair, int32_t> region;
    // Owned by this struct and freed in its destructor. A copy would free the same grid twice,
    // hence the deleted copy operations.
    bc_grid* grid = nullptr;

    explicit ScanWorld(int64_t d) : dim(d) {
        bc_grid_new(dim, WALK_ONTO, SOLID | OBJ_BODY | OBSTACLE, SOLID | OBJ_BODY, OBSTACLE,
                    OBJ_BODY, PLACED, ROAD, FREE_PATHS, CLEAR, GUARD, &grid);
    }
    ~ScanWorld() { bc_grid_free(grid); }
    ScanWorld(const ScanWorld&) = delete;
    ScanWorld& operator=(const ScanWorld&) = delete;

    // Writes each cell as two consecutive numbers, row then column, so callers pass half the
    // vector's size as the cell count: {(1, 2), (3, 4)} becomes 1, 2, 3, 4 with count 2.
    static std::vector<int64_t> flat(const std::set<CellPair>& cells) {
        std::vector<int64_t> out;
        for (auto [r, c] : cells) {
            out.push_back(r);
            out.push_back(c);
        }
        return out;
    }
    // Edits to the maps reach the grid only through this call. Until then the reference reads the
    // new layers and the grid the old ones, so every edit has to be followed by a push before the
    // next comparison.
    void push() {
        auto d = flat(diamond), w = flat(water), g = flat(gate_clear);
        ASSERT_EQ(bc_grid_set_diamond(grid, d.data(), d.size() / 2), BC_OK);
        ASSERT_EQ(bc_grid_set_water(grid, w.data(), w.size() / 2), BC_OK);
        ASSERT_EQ(bc_grid_set_gate_clear(grid, g.data(), g.size() / 2), BC_OK);
        // Regions travel as triples of row, column and value, hence the division by 3 in the call.
        std::vector<int64_t> items;
        for (auto [cell, z] : region) {
            items.push_back(cell.first);
            items.push_back(cell.second);
            items.push_back(z);
        }
        ASSERT_EQ(bc_grid_set_region(grid, items.data(), items.size() / 3), BC_OK);
        // Flags are added bit by bit, while the loaders above replace their whole layer. Without
        // clearing all 32 bits first, a second push would leave the bits of cells already gone
        // from the map.
        ASSERT_EQ(bc_grid_clear_everywhere(grid, 0xFFFFFFFFll), BC_OK);
        for (auto [cell, f] : flags) ASSERT_EQ(bc_grid_add_flag(grid, cell.first, cell.second, f), BC_OK);
    }

    bool in_frame(CellPair c) const { return c.first >= 0 && c.first < dim && c.second >= 0 && c.second < dim; }
    // A cell without an entry reads 0, also outside the frame. `find` keeps the lookup from
    // inserting entries, which a later push would then send to the grid.
    uint32_t word(CellPair c) const {
        auto it = flags.find(c);
        return it == flags.end() ? 0 : it->second;
    }
    // A missing entry reads 0, so asking for region 0 matches cells that have no region.
    int64_t region_of(CellPair c) const {
        auto it = region.find(c);
        return it == region.end() ? 0 : it->second;
    }
};

struct Scan {
    // (row, col) is the anchor. `reach` is half the side of the square walked around it: 0 is one
    // cell, 1 is 3 x 3, and a negative reach walks nothing. The field order matters, because `at`
    // fills these by position.
    int64_t row, col, reach, check_radius;
    // Offsets from the anchor, not cells of the grid.
    std::vector<CellPair> body_cells;
    int64_t body_radius = 0;
    // Chooses between the list and `body_radius`. It is separate from the list's size because an
    // empty list with this set means no body cells, whereas the radius, even at 0, makes the
    // anchor a body cell.
    bool use_body_cells = false;
    // This value switches the region check off. 0 can't serve for that, since it is what cells
    // without a region read.
    int64_t region_id = BC_REGION_NONE;
    bool avoid_clear = false, allow_free_paths = false, has_visit = false;
    // Also an offset from the anchor. It may point outside the square, and it is read only with
    // `has_visit`.
    int64_t visit_r = 0, visit_c = 0;
};

// The scan's rules as stated, one by one.
bool reference_scan(const ScanWorld& w, const Scan& s) {
    const std::set<CellPair> body(s.body_cells.begin(), s.body_cells.end());
    // With a negative reach the loop starts above its end, -(-1) = 1 against -1, so no cell is
    // tested and the answer rests on the visit rules below.
    for (int64_t dr = -s.reach; dr <= s.reach; ++dr) {
        for (int64_t dc = -s.reach; dc <= s.reach; ++dc) {
            // The larger of the two distances, so equal values form square rings: offset (1, -2)
            // is at distance 2.
            const int64_t d = std::max(std::llabs(dr), std::llabs(dc));
            const bool is_body = s.use_body_cells ? body.count({dr, dc}) > 0 : d <= s.body_radius;
            // A body cell is tested even beyond the check radius, but not beyond the reach,
            // because the loops don't get there. With reach 0, the body offset (-1, -3) has no
            // effect.
            if (!(d <= s.check_radius || is_body)) continue;
            const CellPair c{s.row + dr, s.col + dc};
            // Reading the word before the frame test is fine for a map. Over a plain array the
            // frame test would have to come first.
            const uint32_t f = w.word(c);
            if (!w.in_frame(c)) return false;
            if (!w.diamond.count(c)) return false;
            if (w.water.count(c)) return false;
            if (f & PLACED) return false;
            // WALK_ONTO lifts any of the three blocking bits, so SOLID | WALK_ONTO passes while
            // SOLID alone refuses.
            if ((f & (SOLID | OBJ_BODY | OBSTACLE)) && !(f & WALK_ONTO)) return false;
            if (f & ROAD) return false;
            if (w.gate_clear.count(c)) return false;
            // CLEAR matters under the body only; a CLEAR cell that is merely inside the check
            // radius passes.
            if (is_body && s.avoid_clear && (f & CLEAR)) return false;
            // The visit cell is excused from the FREE_PATHS rule alone. As a body cell it is still
            // refused for CLEAR when that is avoided.
            const bool is_visit = s.has_visit && dr == s.visit_r && dc == s.visit_c;
            if (is_body && (f & FREE_PATHS) && !s.allow_free_paths && !is_visit) return false;
            if (s.region_id != BC_REGION_NONE && w.region_of(c) != s.region_id) return false;
        }
    }
    if (!s.has_visit) return true;
    // The visit cell is tested again on its own, since it may lie outside the square.
    const CellPair v{s.row + s.visit_r, s.col + s.visit_c};
    if (!w.in_frame(v) || !w.diamond.count(v)) return false;
    // A shorter list than for the square: water, road, gate clearance and SOLID don't refuse here.
    // They count for the visit cell only if the loops above also test it. From (4, 4), offset (1,
    // 4) lands on the water at (5, 8) and passes.
    if (w.word(v) & (PLACED | OBSTACLE)) return false;
    if (s.region_id != BC_REGION_NONE && w.region_of(v) != s.region_id) return false;
    return true;
}

// Returns the raw code instead of a bool, so that an error code fails the comparison with 0 or 1
// and isn't taken for a pass.
int native_scan(const ScanWorld& w, const Scan& s) {
    std::vector<int64_t> body;
    for (auto [dr, dc] : s.body_cells) {
        body.push_back(dr);
        body.push_back(dc);
    }
    return bc_grid_free_scan(w.grid, s.row, s.col, s.reach, s.check_radius, body.data(),
                             static_cast<int64_t>(s.body_cells.size()), s.body_radius,
                             s.use_body_cells, s.region_id, s.avoid_clear, s.allow_free_paths,
                             s.has_visit, s.visit_r, s.visit_c);
}

// A 12 x 12 frame: the diamond is rows and columns 1..10 without (1, 1); columns 1..5 are
// zone 1, 6..10 zone 2, (8, 6) is barrier and (10, 10) has no region. One cell of each kind.
std::unique_ptr<ScanWorld> make_world() {
    auto w = std::make_unique<ScanWorld>(12);
    for (int64_t r = 1; r <= 10; ++r)
        for (int64_t c = 1; c <= 10; ++c) {
            if (r == 1 && c == 1) continue;
            w->diamond.insert({r, c});
            w->region[{r, c}] = c <= 5 ? 1 : 2;
        }
    // These two follow the loop because it would overwrite them. Erasing the entry at (10, 10)
    // makes the cell read region 0 while it stays on the diamond.
    w->region[{8, 6}] = -1;
    w->region.erase({10, 10});
    // The special cells sit apart from each other's coordinates, so a scan of reach 0 meets one
    // kind at a time.
    w->flags[{3, 2}] = PLACED;
    w->flags[{5, 2}] = ROAD;
    w->flags[{7, 2}] = CLEAR;
    w->flags[{9, 2}] = OBSTACLE;
    w->flags[{3, 8}] = SOLID;
    w->flags[{4, 8}] = SOLID | WALK_ONTO;
    w->flags[{7, 8}] = FREE_PATHS;
    w->water.insert({5, 8});
    w->gate_clear.insert({9, 8});
    w->push();
    return w;
}

// Fills the five fields without defaults; the helpers below take the scan by value and return it
// changed, so they can be nested in any order.
Scan at(int64_t r, int64_t c, int64_t reach, int64_t check) { return Scan{r, c, reach, check, {}}; }
Scan with_body(Scan s, std::vector<CellPair> body) {
    s.body_cells = std::move(body);
    // Set even for an empty list, which then replaces the radius by no body at all.
    s.use_body_cells = true;
    return s;
}
Scan in_region(Scan s, int64_t id) {
    s.region_id = id;
    return s;
}
Scan with_visit(Scan s, int64_t vr, int64_t vc) {
    s.has_visit = true;
    s.visit_r = vr;
    s.visit_c = vc;
    return s;
}
Scan avoiding_clear(Scan s) {
    s.avoid_clear = true;
    return s;
}
Scan allowing_paths(Scan s) {
    s.allow_free_paths = true;
    return s;
}
Scan body_radius(Scan s, int64_t r) {
    s.body_radius = r;
    return s;
}

}  // namespace

TEST(NativeFreeScan, EachRuleAgainstTheReference) {
    const auto w = make_world();
    struct Case {
        const char* what;
        Scan scan;
        bool expect;
    };
    // Expected answers are set by hand. For instance, (6, 5) with reach 1 covers columns 4 to 6;
    // column 6 is zone 2, so it passes without a region and fails for region 1. At (7, 3) with
    // check radius 0 and body radius 1, the CLEAR cell (7, 2) is at distance 1 and so under the
    // body, which refuses it.
    const std::vector<Case> cases{
        {"clean square", at(4, 4, 1, 1), true},
        {"body cell outside the frame", with_body(at(2, 5, 3, 0), {{-3, 0}}), false},
        {"body cell off the diamond", with_body(at(2, 4, 3, 0), {{-1, -3}}), false},
        {"far body offset beyond reach is never tested", with_body(at(2, 4, 0, 0), {{-1, -3}}), true},
        {"water", at(6, 8, 1, 1), false},
        {"placed", at(3, 3, 1, 1), false},
        {"solid blocks", at(2, 8, 1, 1), false},
        {"solid and walk-onto does not block", at(4, 8, 0, 0), true},
        {"road", at(5, 2, 0, 0), false},
        {"beside the road", at(5, 3, 0, 0), true},
        {"gate clearance", at(9, 8, 0, 0), false},
        {"clear body cell, avoided", avoiding_clear(at(7, 2, 0, 0)), false},
        {"clear body cell, allowed", at(7, 2, 0, 0), true},
        {"clear non-body cell in the check radius", avoiding_clear(at(7, 3, 1, 1)), true},
        {"clear cell as body by radius", body_radius(avoiding_clear(at(7, 3, 1, 0)), 1), false},
        {"empty body list ignores the radius", body_radius(avoiding_clear(with_body(at(7, 3, 1, 1), {})), 1), true},
        {"clear visit cell still avoided", with_visit(allowing_paths(avoiding_clear(at(7, 2, 0, 0))), 0, 0), false},
        {"skeleton body cell", at(7, 8, 0, 0), false},
        {"skeleton body cell, allowed", allowing_paths(at(7, 8, 0, 0)), true},
        {"skeleton visit cell", with_visit(at(7, 8, 0, 0), 0, 0), true},
        {"skeleton non-body cell", at(7, 9, 1, 1), true},
        {"region matches", in_region(at(4, 4, 1, 1), 1), true},
        {"region differs", in_region(at(4, 4, 1, 1), 2), false},
        {"no region check", at(6, 5, 1, 1), true},
        {"square spans two zones", in_region(at(6, 5, 1, 1), 1), false},
        {"region 0 matches no region", in_region(at(10, 10, 0, 0), 0), true},
        {"no region against a zone", in_region(at(10, 10, 0, 0), 2), false},
        {"barrier matches -1", in_region(at(8, 6, 0, 0), -1), true},
        {"check radius beyond reach tests the square only", at(4, 4, 1, 5), true},
        {"larger reach meets the road", at(4, 4, 2, 5), false},
        {"negative reach without visit", at(-5, -5, -1, 0), true},
        {"negative reach, visit placed", with_visit(at(3, 2, -1, 0), 0, 0), false},
        {"negative reach, visit obstacle", with_visit(at(9, 2, -1, 0), 0, 0), false},
        {"negative reach, visit on water", with_visit(at(5, 8, -1, 0), 0, 0), true},
        {"negative reach, visit on road", with_visit(at(5, 2, -1, 0), 0, 0), true},
        {"negative reach, visit at the gate", with_visit(at(9, 8, -1, 0), 0, 0), true},
        {"negative reach, visit on a solid cell", with_visit(at(3, 8, -1, 0), 0, 0), true},
        {"visit off the diamond", with_visit(at(2, 2, -1, 0), -1, -1), false},
        {"visit off the frame", with_visit(at(0, 0, -1, 0), -1, 0), false},
        {"visit in another region", in_region(with_visit(at(4, 4, 1, 1), 0, 3), 1), false},
        {"visit in the region", in_region(with_visit(at(4, 4, 1, 1), 0, 1), 1), true},
        {"visit far outside the square on water", with_visit(at(4, 4, 1, 1), 1, 4), true},
    };
    for (const Case& c : cases) {
        // The reference is held to the hand-set answer first, because the sweeps below have
        // nothing but the reference to compare with.
        EXPECT_EQ(reference_scan(*w, c.scan), c.expect) << "reference: " << c.what;
        EXPECT_EQ(native_scan(*w, c.scan), c.expect ? 1 : 0) << c.what;
    }
}

namespace {

// A spread of arguments for the sweeps.
std::vector<Scan> sweep_shapes() {
    // The anchors given here are placeholders that `sweep` overwrites. Between them the shapes
    // cover a visit cell outside the square, a detached body cell at (-2, 2) and a scan that tests
    // the visit cell alone.
    return {
        at(0, 0, 1, 1),
        at(0, 0, 2, 1),
        body_radius(avoiding_clear(at(0, 0, 2, 0)), 1),
        with_visit(at(0, 0, 1, 1), 2, 0),
        with_visit(allowing_paths(at(0, 0, 1, 0)), 0, 1),
        in_region(with_body(at(0, 0, 2, 0), {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {-2, 2}}), 2),
        in_region(with_visit(body_radius(at(0, 0, 1, 1), 1), 1, 1), 1),
        avoiding_clear(with_visit(with_body(at(0, 0, 1, 0), {{0, 0}, {0, -1}}), 0, -1)),
        with_visit(at(0, 0, -1, 0), 0, 0),
    };
}

// `visit(scan)` for each shape at every anchor of the frame and a ring beyond it.
template <class Visit>
void sweep(const std::vector<Scan>& shapes, Visit&& visit) {
    // Taken by copy, since the anchor is rewritten. Rows and columns -2 to 13 give 256 anchors a
    // shape, fitted to the 12 x 12 frame; a world of another size needs other bounds.
    for (Scan s : shapes)
        for (int64_t r = -2; r < 14; ++r)
            for (int64_t c = -2; c < 14; ++c) {
                s.row = r;
                s.col = c;
                visit(s);
            }
}

}  // namespace

TEST(NativeFreeScan, SweepAgreesWithTheReference) {
    const auto w = make_world();
    int trues = 0;
    sweep(sweep_shapes(), [&](const Scan& s) {
        const bool ref = reference_scan(*w, s);
        // A failed ASSERT leaves the lambda, not the test, so the sweep carries on with the next
        // anchor.
        ASSERT_EQ(native_scan(*w, s), ref ? 1 : 0) << s.row << "," << s.col;
        trues += ref;
    });
    EXPECT_GT(trues, 100);  // the sweep exercises both outcomes
}

namespace {

// The scan through a prepared shape, with the witness given (or none).
int shape_scan(const ScanWorld& w, const Scan& s, int8_t* witness) {
    std::vector<int64_t> body;
    for (auto [dr, dc] : s.body_cells) body.insert(body.end(), {dr, dc});
    bc_free_shape* shape = nullptr;
    // EXPECT, because ASSERT returns without a value and can't be used in a function returning
    // int.
    EXPECT_EQ(bc_free_shape_new(body.data(), static_cast<int64_t>(s.body_cells.size()), s.body_radius,
                                s.use_body_cells, s.reach, s.check_radius, &shape),
              BC_OK);
    const int rc = bc_grid_free_scan_shape(w.grid, shape, s.row, s.col, s.region_id, s.avoid_clear,
                                           s.allow_free_paths, s.has_visit, s.visit_r, s.visit_c, witness);
    // The shape lives for one call, so the witness is all that carries over from one scan to the
    // next.
    bc_free_shape_free(shape);
    return rc;
}

}  // namespace

// The prepared shape answers as the plain scan for every anchor of the sweep, with the witness
// each anchor kept from the scans before (other shapes, a changed grid) and with witnesses of
// any offset; a refusal leaves a witness that refuses at once, a pass leaves it as it was.
TEST(NativeFreeScan, PreparedShapeWithWitnessesAgreesWithTheReference) {
    const auto w = make_world();
    std::vector<Scan> shapes = sweep_shapes();
    // With anchors in rows -2 to 13, row offset -70 always falls outside the frame, so this shape
    // is refused at every anchor.
    shapes.push_back(with_body(at(0, 0, 70, 0), {{0, 0}, {-70, 0}}));  // beyond the mask's reach
    // One witness per anchor, shared by all shapes and rounds. That is what hands a scan a witness
    // left by another shape or an earlier layout.
    std::map<CellPair, std::array<int8_t, 2>> kept;
    // A fixed seed makes each run draw the same numbers, so a failure can be repeated.
    uint64_t seed = 1;
    const auto next = [&seed](int64_t n) {
        // Unsigned arithmetic wraps here by definition. The shift below drops the low bits, which
        // repeat soonest in a generator of this kind, and leaves a value that can't be negative;
        // `n` must be above 0.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int64_t>((seed >> 33) % static_cast<uint64_t>(n));
    };
    int refused = 0, hinted = 0;
    for (int round = 0; round < 3; ++round) {
        sweep(shapes, [&](const Scan& s) {
            const bool ref = reference_scan(*w, s);
            // `try_emplace` keeps a witness that is already there and starts with none otherwise.
            // The reference lets the scan write straight into the map.
            auto& witness =
                kept.try_emplace({s.row, s.col}, std::array<int8_t, 2>{BC_FREE_WITNESS_NONE, BC_FREE_WITNESS_NONE})
                    .first->second;
            // Copied before the call, which may overwrite the original.
            const auto before = witness;
            ASSERT_EQ(shape_scan(*w, s, witness.data()), ref ? 1 : 0) << "round " << round << " " << s.row << "," << s.col;
            // A refusal that leaves no witness matches neither branch and is accepted.
            if (ref) {
                EXPECT_EQ(witness, before);
            } else if (witness[0] != BC_FREE_WITNESS_NONE) {
                // The cell it names refuses the anchor by itself.
                ++refused;
                // Counts refusals that changed the witness, as opposed to those where the kept one
                // still stood.
                hinted += witness != before;
                ASSERT_EQ(shape_scan(*w, s, witness.data()), 0);
            }
            // Offsets from -4 to 4, often unrelated to the shape. A witness may speed up an answer
            // but must not change it. This array is discarded, so `kept` isn't disturbed.
            std::array<int8_t, 2> any{static_cast<int8_t>(next(9) - 4), static_cast<int8_t>(next(9) - 4)};
            ASSERT_EQ(shape_scan(*w, s, any.data()), ref ? 1 : 0) << "any witness " << s.row << "," << s.col;
            ASSERT_EQ(shape_scan(*w, s, nullptr), ref ? 1 : 0);
        });
        // A changed grid: the cells that refused before are cleared, others set.
        w->flags.clear();
        // At most 12 cells, since a repeated draw overwrites the earlier one. Rows and columns 1
        // to 10 stay near the diamond; the other layers remain as they were.
        for (int k = 0; k < 12; ++k)
            w->flags[{1 + next(10), 1 + next(10)}] =
                std::vector<uint32_t>{PLACED, ROAD, CLEAR, SOLID, FREE_PATHS}[static_cast<std::size_t>(next(5))];
        // Needed before the next round, or the reference would see the new flags and the grid the
        // old.
        w->push();
    }
    EXPECT_GT(refused, 200);
    EXPECT_GT(hinted, 50);  // the scans wrote new witnesses
}

TEST(NativeFreeScan, RefusedArguments) {
    const auto w = make_world();
    bc_free_shape* shape = nullptr;
    ASSERT_EQ(bc_free_shape_new(nullptr, 0, 1, 0, 1, 1, &shape), BC_OK);
    // Two anchors, (4, 4) and (2, 2), as row and column pairs; the count passed is 2, not 4.
    const int64_t anchors[] = {4, 4, 2, 2};
    // A filler that is neither answer, so any write by a refused call shows.
    uint8_t out[2] = {7, 7};
    EXPECT_EQ(bc_grid_free_scan_shape_many(w->grid, shape, anchors, 2, BC_REGION_NONE, 0, 0, 0, 0, 0, nullptr),
              BC_ERR_ARGUMENT);
    EXPECT_EQ(bc_grid_free_scan_shape_many(w->grid, shape, nullptr, 2, BC_REGION_NONE, 0, 0, 0, 0, 0, out),
              BC_ERR_ARGUMENT);
    EXPECT_EQ(bc_grid_free_scan_shape_many(w->grid, nullptr, anchors, 2, BC_REGION_NONE, 0, 0, 0, 0, 0, out),
              BC_ERR_ARGUMENT);
    // The 2 stands where 0 or 1 is expected: these switches are ints, and other values are
    // refused.
    EXPECT_EQ(bc_grid_free_scan_shape_many(w->grid, shape, anchors, 2, BC_REGION_NONE, 2, 0, 0, 0, 0, out),
              BC_ERR_ARGUMENT);
    EXPECT_EQ(out[0], 7);  // a refusal writes nothing
    EXPECT_EQ(bc_grid_free_scan_shape_many(w->grid, shape, anchors, 2, BC_REGION_NONE, 0, 0, 0, 0, 0, out), BC_OK);
    EXPECT_EQ(out[0], 1);
    // The square around (2, 2) includes (1, 1), which is off the diamond, so the second answer is
    // 0.
    EXPECT_EQ(out[1], reference_scan(*w, body_radius(at(2, 2, 1, 1), 1)) ? 1 : 0);
    EXPECT_EQ(bc_free_shape_new(nullptr, 1, 1, 1, 1, 1, &shape), BC_ERR_ARGUMENT);
    EXPECT_EQ(bc_free_shape_new(nullptr, 0, 1, 0, 1, 1, nullptr), BC_ERR_ARGUMENT);
    bc_free_shape_free(shape);
    EXPECT_EQ(bc_grid_free_scan(w->grid, 4, 4, 1, 1, nullptr, 0, 0, 2, BC_REGION_NONE, 0, 0, 0, 0, 0),
              BC_ERR_ARGUMENT);
    // A count of 3 without an array is refused even though the body list is switched off.
    EXPECT_EQ(bc_grid_free_scan(w->grid, 4, 4, 1, 1, nullptr, 3, 0, 0, BC_REGION_NONE, 0, 0, 0, 0, 0),
              BC_ERR_ARGUMENT);
    EXPECT_EQ(bc_grid_free_scan(w->grid, 4, 4, 1, 1, nullptr, 0, 0, 0, BC_REGION_NONE, 0, 0, -1, 0, 0),
              BC_ERR_ARGUMENT);
}

namespace {

// The cell list a call returns through its out-parameter.
template <class Call>
std::vector<CellPair> listed(Call&& call) {
    // The call allocates the list and returns the number of cells, two integers each. It is copied
    // and released here, so callers have nothing to free.
    int64_t* flat = nullptr;
    const int64_t n = call(&flat);
    EXPECT_GE(n, 0);
    std::vector<CellPair> out;
    for (int64_t i = 0; i < n; ++i) out.emplace_back(flat[2 * i], flat[2 * i + 1]);
    bc_free(flat);
    return out;
}

// Looks at eight points at distance m, straight and diagonal, and not at the cells between. With m
// = 0 all eight are the cell itself, and a negative m gives the same eight points in another
// order.
bool reference_edge_ok(const ScanWorld& w, CellPair cell, int64_t m) {
    const auto [r, c] = cell;
    for (CellPair p : std::vector<CellPair>{{r + m, c}, {r - m, c}, {r, c + m}, {r, c - m},
                                            {r + m, c + m}, {r + m, c - m}, {r - m, c + m}, {r - m, c - m}})
        if (!w.in_frame(p) || !w.diamond.count(p)) return false;
    return true;
}

std::vector<CellPair> reference_body_edge(const ScanWorld& w, const std::vector<CellPair>& body, int64_t m) {
    // Starting from 0 keeps the anchor inside the box: body {(1, 1), (2, 3)} gives rows 0 to 2 and
    // columns 0 to 3. An empty body leaves just the anchor.
    int64_t r0 = 0, r1 = 0, c0 = 0, c1 = 0;
    for (auto [dr, dc] : body) {
        r0 = std::min(r0, dr);
        r1 = std::max(r1, dr);
        c0 = std::min(c0, dc);
        c1 = std::max(c1, dc);
    }
    std::vector<CellPair> out;
    // The anchor has to be on the diamond itself, whatever the body. Walking the set also gives
    // the row-major order the comparison expects.
    for (CellPair cell : w.diamond) {
        const auto [r, c] = cell;
        // Tests the four corners of the body's box, not its cells, so two bodies with the same box
        // give the same set.
        if (reference_edge_ok(w, {r + r0, c + c0}, m) && reference_edge_ok(w, {r + r0, c + c1}, m) &&
            reference_edge_ok(w, {r + r1, c + c0}, m) && reference_edge_ok(w, {r + r1, c + c1}, m))
            out.push_back(cell);
    }
    return out;
}

// A real diamond in a 20 x 20 frame.
std::unique_ptr<ScanWorld> diamond_world() {
    auto w = std::make_unique<ScanWorld>(20);
    // Doubled coordinates put the centre between cells 9 and 10 without fractions. Row 1 gives 17
    // + |2c - 19| <= 18, so columns 9 and 10; row 9 gives columns 1 to 18; row 0 has none.
    for (int64_t r = 0; r < 20; ++r)
        for (int64_t c = 0; c < 20; ++c)
            if (std::llabs(2 * r - 19) + std::llabs(2 * c - 19) <= 18) w->diamond.insert({r, c});
    w->push();
    return w;
}

}  // namespace

TEST(NativeEdgeSets, AgreeWithTheReference) {
    const auto w = diamond_world();
    // Margin 20 equals the frame's side, so one step always leaves it. INT64_MIN is listed because
    // it has no positive counterpart in 64 bits.
    for (int64_t m : std::vector<int64_t>{0, 1, 2, 3, -2, 20, 100, INT64_MIN}) {
        SCOPED_TRACE(m);
        const auto got = listed([&](int64_t** out) { return bc_grid_edge_ok_cells(w->grid, m, out); });
        std::vector<CellPair> want;
        // The reference's arithmetic would overflow at the smallest margin, whose set is empty.
        if (m != INT64_MIN) {
            for (CellPair c : w->diamond)
                if (reference_edge_ok(*w, c, m)) want.push_back(c);
        }
        EXPECT_EQ(got, want);
        if (m == 0) {
            EXPECT_EQ(got.size(), w->diamond.size());
        }
        if (m >= 20 || m == INT64_MIN) {
            EXPECT_TRUE(got.empty());
        }
        // With an empty body the body edge set is the edge set.
        EXPECT_EQ(listed([&](int64_t** out) { return bc_grid_body_edge_ok_cells(w->grid, nullptr, 0, m, out); }),
                  got);
    }
    // Negative margins give the sets of their absolute value.
    EXPECT_EQ(listed([&](int64_t** out) { return bc_grid_edge_ok_cells(w->grid, -3, out); }),
              listed([&](int64_t** out) { return bc_grid_edge_ok_cells(w->grid, 3, out); }));
    // One body on the positive side, one on the negative side and one of the anchor alone, so each
    // edge of the box moves in some case.
    for (const auto& body : std::vector<std::vector<CellPair>>{{{1, 1}, {2, 3}}, {{-2, 0}, {0, -1}}, {{0, 0}}}) {
        for (int64_t m : {0, 1, 2}) {
            std::vector<int64_t> flat_body;
            for (auto [dr, dc] : body) {
                flat_body.push_back(dr);
                flat_body.push_back(dc);
            }
            const auto got = listed([&](int64_t** out) {
                return bc_grid_body_edge_ok_cells(w->grid, flat_body.data(), body.size(), m, out);
            });
            EXPECT_EQ(got, reference_body_edge(*w, body, m)) << "margin " << m;
        }
    }
}

// The sets follow a new diamond at the margin asked just before, and the same margin asked
// twice gives the same set.
TEST(NativeEdgeSets, FollowANewDiamond) {
    const auto w = diamond_world();
    // The same two cells as the pairs (-1, 2) and (1, 0) given to the reference below; both must
    // change together.
    const std::vector<int64_t> body{-1, 2, 1, 0};
    const auto edge = [&] { return listed([&](int64_t** out) { return bc_grid_edge_ok_cells(w->grid, 2, out); }); };
    const auto body_edge = [&] {
        return listed([&](int64_t** out) { return bc_grid_body_edge_ok_cells(w->grid, body.data(), 2, 2, out); });
    };
    // Reads the diamond when called, so the same lambda gives the expected set before and after
    // the cut.
    const auto want_edge = [&] {
        std::vector<CellPair> want;
        for (CellPair c : w->diamond)
            if (reference_edge_ok(*w, c, 2)) want.push_back(c);
        return want;
    };
    const auto before = edge();
    EXPECT_EQ(before, want_edge());
    EXPECT_EQ(edge(), before);
    EXPECT_EQ(body_edge(), reference_body_edge(*w, {{-1, 2}, {1, 0}}, 2));
    // Cut a notch into the diamond's left side and a hole near its centre.
    for (int64_t r = 6; r < 12; ++r) w->diamond.erase({r, 3});
    w->diamond.erase({10, 10});
    // The margin stays 2 on purpose: a set remembered by margin alone would come back unchanged
    // here.
    w->push();
    EXPECT_EQ(edge(), want_edge());
    // Shows that the cut matters. (10, 10) was in the set at margin 2 and has left the diamond, so
    // an unchanged answer can't be right.
    EXPECT_NE(edge(), before);
    EXPECT_EQ(body_edge(), reference_body_edge(*w, {{-1, 2}, {1, 0}}, 2));
}

}  // namespace native_free_scan_test
