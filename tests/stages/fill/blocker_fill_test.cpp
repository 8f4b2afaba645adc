#include "stages/fill/blocker_fill.hpp"

#include <gtest/gtest.h>

#include <map>

#include "layout/passages_fixture.hpp"
#include "placement/selection_fixture.hpp"

namespace brimsolt::stages::fill {
namespace {

using namespace layout::testing;
using grid::tile_map::Occ;

// Library entries are only passed along by the fill; the doubles tell them apart by address.
const int ENTRY_TAGS[4] = {};
EntryPtr entry(int i) {
    return EntryPtr(std::shared_ptr<const void>(),
                    reinterpret_cast<const mapfile::template_lib::LibEntry*>(&ENTRY_TAGS[i]));
}

struct Placed {
    std::string blob;
    Cell at;
    std::vector<Cell> body;
};

// Selection and placement doubles: entry 0 a 2 x 2 mountain, entry 1 a 1 x 3 blocker, both
// covering their anchor.
struct Doubled : BlockerFill {
    std::vector<Placed> placed;
    CellSet refuse;  // anchors place_blocker refuses
    bool one_cell_mountain = true;
    std::vector<std::vector<Cell>> shapes = {{{0, 0}, {0, 1}, {1, 0}, {1, 1}}, {{1, 0}, {1, 1}, {1, 2}}};
    std::vector<int> mountains{0};
    std::vector<int> blockers{1};

    static std::size_t tag(const EntryPtr& e) {
        return static_cast<std::size_t>(reinterpret_cast<const int*>(e.get()) - ENTRY_TAGS);
    }
    std::optional<Bytes> pick_walk_blocker(MapState&, int soil) override { return Bytes("walk" + std::to_string(soil)); }
    std::optional<Bytes> pick_1x1_mountain(MapState&, int) override {
        if (one_cell_mountain) return Bytes("mount1");
        return std::nullopt;
    }
    std::vector<std::pair<EntryPtr, int>> mountains_by_block(MapState&, int, bool want_1x1) override {
        EXPECT_FALSE(want_1x1);
        std::vector<std::pair<EntryPtr, int>> out;
        for (int i : mountains) out.push_back({entry(i), 2});
        return out;
    }
    std::vector<EntryPtr> multicell_blockers_for_soil(MapState&, int) override {
        std::vector<EntryPtr> out;
        for (int i : blockers) out.push_back(entry(i));
        return out;
    }
    double freq_of(MapState&, const EntryPtr&) override { return 100.0; }
    std::optional<domain::footprint::Footprint> landmark_footprint(const EntryPtr& e) override {
        if (tag(e) >= shapes.size()) return std::nullopt;
        return domain::footprint::Footprint{shapes[tag(e)], false};
    }
    Bytes blob_of(const EntryPtr& e) override { return "multi" + std::to_string(tag(e)); }
    bool place_blocker(MapState& ctx, const Bytes& blob, int r, int c, const placement::BlockerOptions& o) override {
        EXPECT_EQ(o.intent, "fill");
        EXPECT_EQ(o.kind, "landmark");
        if (refuse.contains({r, c})) return false;
        ctx.cells->occ->add_flag({r, c}, Occ::OBSTACLE | Occ::PLACED);
        placed.push_back({blob, {r, c}, {{r, c}}});
        return true;
    }
    bool place_blob(MapState& ctx, const Bytes& blob, int r, int c, const placement::PlaceBlobOptions& o) override {
        EXPECT_TRUE(o.obstacle);
        EXPECT_EQ(o.kind, "landmark");
        std::vector<Cell> body;
        for (const Cell& off : shapes[tag(o.entry)]) body.push_back({r - 1 + off.r, c - 1 + off.c});
        EXPECT_FALSE(ctx.cells->would_pinch_walkable(body));
        for (const Cell& b : body) ctx.cells->occ->add_flag(b, Occ::OBSTACLE | Occ::PLACED);
        placed.push_back({blob, {r, c}, body});
        return true;
    }
};

struct Fill : ::testing::Test {
    Drawn d{four_zones({}), {}};
    Doubled fill;
    const std::vector<Placed>& placed = fill.placed;

    std::int64_t fill_area(const CellSet& cells, int soil, const CellSet& fringe = {}, const CellSet& protect = {}) {
        return fill.fill_area(*d, cells, soil, fringe, protect);
    }
    static CellSet block(int r0, int c0, int rows, int cols) {
        CellSet out;
        for (int r = r0; r < r0 + rows; ++r)
            for (int c = c0; c < c0 + cols; ++c) out.insert(Drawn::at(r, c));
        return out;
    }
    CellSet covered() const {
        CellSet out;
        for (const Placed& p : placed) out.insert_all(p.body);
        return out;
    }
};

TEST_F(Fill, FringeFirstThenDeepBodiesThenSingles) {
    const CellSet cells = block(0, 0, 5, 5);
    const CellSet fringe = block(0, 0, 1, 5);
    fill.refuse.insert(Drawn::at(0, 2));
    const auto n = fill_area(cells, 3, fringe);
    EXPECT_EQ(n, static_cast<std::int64_t>(placed.size()));
    // The fringe row in (row, col) order, the refused cell skipped and left open for good.
    ASSERT_GE(placed.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(placed[i].blob, "walk3");
    EXPECT_EQ(placed[2].at, Drawn::at(0, 3));
    EXPECT_FALSE(covered().contains(Drawn::at(0, 2)));
    // Then a multi-cell body anchored at the deepest remaining cell, first in (row, col)
    // order among the cells of depth 1.
    ASSERT_GT(placed.size(), 4u);
    EXPECT_EQ(placed[4].at, Drawn::at(2, 1));
    EXPECT_EQ(placed[4].blob.substr(0, 5), "multi");
    // Every cell but the refused one is covered exactly once.
    EXPECT_EQ(covered(), cells - CellSet{Drawn::at(0, 2)});
    std::size_t body_cells = 0;
    for (const Placed& p : placed) body_cells += p.body.size();
    EXPECT_EQ(body_cells, cells.size() - 1);
}

TEST_F(Fill, SafeZoneAndProtectedCellsStayUncovered) {
    const CellSet cells = block(0, 0, 6, 6);
    const CellSet safe{Drawn::at(2, 2), Drawn::at(3, 4)};
    for (const Cell& c : safe) d->cells->occ->add_flag(c, Occ::SAFE_ZONE);
    const CellSet protect = block(4, 0, 2, 6);
    fill_area(cells, 1, {}, protect);
    const CellSet cov = covered();
    EXPECT_TRUE(cov.is_disjoint(safe));
    for (const Placed& p : placed) {
        if (p.body.size() > 1) {
            EXPECT_TRUE(CellSet(p.body.begin(), p.body.end()).is_disjoint(protect));
        }
    }
    // Protected cells take single blockers.
    EXPECT_TRUE(protect.is_subset_of(cov));
    EXPECT_EQ(cov, cells - safe);
}

TEST_F(Fill, WithoutCandidatesNoDrawsAndDeepestFirst) {
    fill.mountains.clear();
    fill.blockers = {3};  // an entry without a footprint: no candidate
    const CellSet cells = block(0, 0, 3, 4);
    core::Random before = d->rng;
    fill.one_cell_mountain = false;
    fill_area(cells, 2);
    EXPECT_EQ(d->rng.random(), before.random());
    ASSERT_EQ(placed.size(), 12u);
    // Depth 1: (1, 1), (1, 2); then the ring in (row, col) order.
    EXPECT_EQ(placed[0].at, Drawn::at(1, 1));
    EXPECT_EQ(placed[1].at, Drawn::at(1, 2));
    EXPECT_EQ(placed[2].at, Drawn::at(0, 0));
    EXPECT_EQ(placed[11].at, Drawn::at(2, 3));
    for (const Placed& p : placed) EXPECT_EQ(p.blob, "walk2");
}

TEST_F(Fill, MultiCellBodiesNeverPinchTheWalkableNet) {
    // A solid cell diagonal to the corner of the 2 x 2 body anchored at (2, 2) makes that
    // body pinch; the fill tries the 1 x 3 blocker or single cells instead.
    fill.shapes = {{{0, 0}, {0, 1}, {1, 0}, {1, 1}}};
    fill.blockers.clear();
    d->cells->occ->add_flag(Drawn::at(3, 3), Occ::SOLID);
    const CellSet cells = block(0, 0, 3, 3);
    fill_area(cells, 1);  // the double checks each body
    EXPECT_EQ(covered(), cells);
}

// The default steps: the real pickers and writer fill a 4 x 5 block of one zone with the
// world's 2 x 2 mountain where it fits and its bush elsewhere.
TEST(FillDefaults, RealPickersAndWriterCoverTheBlock) {
    using placement::testing::Obj;
    Obj mountain{"m2", "mountain", "grass",
                 core::Json{{"footprint_offsets", placement::testing::offsets({{1, 1}, {1, 2}, {2, 1}, {2, 2}})}}};
    Obj bush{"bush", "bush", "grass", core::Json{{"footprint_offsets", placement::testing::offsets({{1, 1}})}}};
    mountain.blob = std::string(12, '\0') + "m2";
    bush.blob = std::string(12, '\0') + "bush";
    placement::testing::World w({mountain, bush});
    MapState& s = *w.ctx;
    s.region().clear();
    for (const auto& t : s.geo().iter_cells()) s.region().insert_or_assign(Cell{t.row, t.col}, domain::ZoneId(1));
    s.occ().sync_aux(s);
    CellSet cells;
    for (int r = 20; r < 24; ++r)
        for (int c = 30; c < 35; ++c) cells.insert(Cell{r, c});
    const std::int64_t placed = BlockerFill{}.fill_area(s, cells, 1, {}, {});
    std::map<std::string, int> by_record;
    for (const auto& o : s.objects) ++by_record[o.blob->substr(12)];
    EXPECT_GT(by_record["m2"], 0);
    EXPECT_GT(by_record["bush"], 0);
    EXPECT_EQ(placed, static_cast<std::int64_t>(s.objects.size()));
    // Everything placed lies in the block; the writer may refuse a last corner whose
    // blocker would pinch the walkable net, nothing more.
    std::size_t blocked = 0;
    for (const auto& o : s.objects) EXPECT_TRUE(cells.contains(o.anchor)) << o.anchor.r << "," << o.anchor.c;
    cells.for_each([&](Cell c) { blocked += s.cells->blocks_foot(c); });
    EXPECT_GE(blocked, cells.size() - 1);
}

}  // namespace
}  // namespace brimsolt::stages::fill
