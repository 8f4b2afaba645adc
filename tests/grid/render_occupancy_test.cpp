// Roles, walkability and the placement questions in the game's view, on a small context.
#include "grid/render_occupancy.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cell_print.hpp"
#include "data/rmg_dirs.hpp"
#include "fake_context.hpp"

namespace grid_render_occupancy_test {

using brimsolt::core::Cell;
using brimsolt::domain::BarrierRegion;
using brimsolt::domain::RegionValue;
using brimsolt::domain::ZoneId;
using brimsolt::testing_ctx::FakeContext;
using namespace brimsolt::grid::render_occupancy;
using brimsolt::grid::tile_map::Occ;
using brimsolt::grid::tile_map::Role;

namespace {

// A cell on land inside the diamond. Without flags or a region it is FREE, so what a case finds
// there comes from its own setup.
const Cell MID{38, 38};

// Overwrites whatever region the cell had. The mark alone closes the cell; a gate line through the
// same cell opens it again.
void barrier(FakeContext& ctx, Cell c) { ctx.cells.region.insert_or_assign(c, RegionValue(BarrierRegion{})); }
// Bits add up over calls: PlacementQuestions first sets FREE_PATHS on (30, 31) and then SOLID, and
// the cell carries both.
void flags(FakeContext& ctx, Cell c, std::uint32_t bits) { ctx.occ().add_flag(c, bits); }
void gate_line(FakeContext& ctx, Cell c) {
    // A fresh context holds no gate-line set at all, so the first call makes one. The check keeps
    // a second call from replacing the set and losing earlier cells.
    if (!ctx._gate_lines) ctx._gate_lines.emplace();
    ctx._gate_lines->insert(c);
}
// A town anchored away from the cell whose visit cell is the cell.
void town_gate(FakeContext& ctx, Cell c) {
    // For MID the anchor is (35, 35). Both tables are needed: town_pos makes the anchor a town's,
    // anchor_visit leads from it to the visit cell. The row "other visit on a body" fills just the
    // second and gets no VISIT.
    const Cell anchor{c.r - 3, c.c - 3};
    ctx.town_pos[ZoneId(1)].push_back(anchor);
    ctx.cells.anchor_visit.insert_or_assign(anchor, c);
}

struct Case {
    const char* name;
    std::function<void(FakeContext&, Cell)> setup;
    Cell cell;
    Role role;
    bool walkable;
    // Not implied by walkable, in either direction: an obstacle gives false and true, a guard on a
    // solid body true and false. In the table SOLID makes this false, OBSTACLE and OBJ_BODY do
    // not.
    bool strict;
};

// Rows with two marks on one cell fix which role wins: water over guard, barrier over guard, guard
// over body, town gate over body, body over other visits, visit over road, road over skeleton,
// skeleton over placed. Whoever reorders the role checks will see the matching row fail.
const std::vector<Case> CASES{
    {"plain land", [](FakeContext&, Cell) {}, MID, Role::FREE, true, true},
    {"solid body", [](FakeContext& x, Cell c) { flags(x, c, Occ::SOLID); }, MID, Role::OBJECT_BODY, false, false},
    {"obstacle only", [](FakeContext& x, Cell c) { flags(x, c, Occ::OBSTACLE); }, MID, Role::OBJECT_BODY, false, true},
    {"water tile", [](FakeContext& x, Cell c) { x.set_terrain(c, 0); }, MID, Role::WATER, false, true},
    {"water under guard, road and body",
     [](FakeContext& x, Cell c) {
         x.set_terrain(c, 0);
         flags(x, c, Occ::GUARD | Occ::ROAD | Occ::OBJ_BODY);
     },
     MID, Role::WATER, false, true},
    {"off the diamond", [](FakeContext& x, Cell c) { flags(x, c, Occ::ROAD); }, {0, 0}, Role::WATER, false, false},
    {"ungated barrier", [](FakeContext& x, Cell c) { barrier(x, c); }, MID, Role::BARRIER, false, false},
    {"ungated barrier with a guard",
     [](FakeContext& x, Cell c) {
         barrier(x, c);
         flags(x, c, Occ::GUARD);
         // The gate line runs through (38, 39), the neighbour of MID. A gate opens the cell it
         // lies on, not those beside it, and the guard does not open the barrier either.
         gate_line(x, {c.r, c.c + 1});
     },
     MID, Role::BARRIER, false, false},
    {"gated barrier", [](FakeContext& x, Cell c) { barrier(x, c); gate_line(x, c); }, MID, Role::FREE, true, true},
    {"gated barrier on the skeleton",
     [](FakeContext& x, Cell c) {
         barrier(x, c);
         gate_line(x, c);
         flags(x, c, Occ::FREE_PATHS);
     },
     MID, Role::SKELETON, true, true},
    {"gated solid barrier",
     [](FakeContext& x, Cell c) {
         barrier(x, c);
         gate_line(x, c);
         flags(x, c, Occ::SOLID);
     },
     MID, Role::OBJECT_BODY, false, false},
    {"guard on a body", [](FakeContext& x, Cell c) { flags(x, c, Occ::GUARD | Occ::SOLID); }, MID, Role::MONSTER, true, false},
    {"town gate on a body", [](FakeContext& x, Cell c) { town_gate(x, c); flags(x, c, Occ::OBJ_BODY); }, MID, Role::VISIT, true, true},
    {"other visit on a body",
     [](FakeContext& x, Cell c) {
         x.cells.anchor_visit.insert_or_assign({c.r - 1, c.c}, c);  // not a town
         flags(x, c, Occ::VISIT_CELLS | Occ::OBJ_BODY);
     },
     MID, Role::OBJECT_BODY, false, true},
    {"visit on a road", [](FakeContext& x, Cell c) { flags(x, c, Occ::VISIT_CELLS | Occ::ROAD); }, MID, Role::VISIT, true, true},
    {"road on the skeleton", [](FakeContext& x, Cell c) { flags(x, c, Occ::ROAD | Occ::FREE_PATHS); }, MID, Role::ROAD, true, true},
    {"placed only", [](FakeContext& x, Cell c) { flags(x, c, Occ::PLACED); }, MID, Role::OBJECT_DECO, true, true},
    {"skeleton and placed", [](FakeContext& x, Cell c) { flags(x, c, Occ::PLACED | Occ::FREE_PATHS); }, MID, Role::SKELETON, true, true},
    {"blocking cell on the skeleton flag",
     [](FakeContext& x, Cell c) { flags(x, c, Occ::PLACED | Occ::FREE_PATHS | Occ::OBSTACLE); },
     MID, Role::OBJECT_BODY, false, true},
};

}  // namespace

TEST(RenderOccupancy, RolesWalkabilityAndStrictPassability) {
    for (const Case& k : CASES) {
        SCOPED_TRACE(k.name);
        FakeContext ctx;
        k.setup(ctx, k.cell);
        EXPECT_EQ(role(ctx, k.cell.r, k.cell.c), k.role) << brimsolt::grid::tile_map::role_name(role(ctx, k.cell.r, k.cell.c));
        EXPECT_EQ(is_walkable(ctx, k.cell.r, k.cell.c), k.walkable);
        EXPECT_EQ(passable_strict(ctx, k.cell.r, k.cell.c), k.strict);
        const RenderOccupancy ro(ctx);
        EXPECT_EQ(ro.role(k.cell.r, k.cell.c), k.role);
        EXPECT_EQ(ro.walkable(k.cell.r, k.cell.c), k.walkable);
        EXPECT_EQ(ro.passable_strict(k.cell.r, k.cell.c), k.strict);
        // Asked in bulk over the block round the cell, each answer as asked alone.
        brimsolt::grid::cell_set::CellSet block;
        // Nine cells, rows 37 to 39 for MID. Round (0, 0) five of them have a negative row or
        // column, and the bulk form must cope with those too.
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) block.insert(Cell{k.cell.r + dr, k.cell.c + dc});
        const auto bulk = walkable_among(ctx, block);
        for (const Cell& c : block) EXPECT_EQ(bulk.contains(c), is_walkable(ctx, c.r, c.c)) << c.r << "," << c.c;
        EXPECT_EQ(bulk.contains(k.cell), k.walkable);
        // A large region map against a small set: the barrier is looked up a cell at a time.
        for (int c = 0; c < 64; ++c) ctx.cells.region.insert_or_assign(Cell{60, c}, RegionValue(ZoneId(2)));
        // Row 60 lies outside both blocks, so the 64 new region cells change the size of the map
        // but none of the answers.
        EXPECT_EQ(walkable_among(ctx, block), bulk);
    }
}

TEST(RenderOccupancy, PlacementQuestions) {
    FakeContext ctx;
    const std::vector<Cell> none;
    EXPECT_FALSE(body_seals_net(ctx, none));
    EXPECT_FALSE(severs_zone_passage(ctx, none));
    EXPECT_FALSE(fill_walls_reserved(ctx, none));

    const std::vector<Cell> body{{30, 30}, {30, 31}};
    flags(ctx, {30, 31}, Occ::FREE_PATHS);
    EXPECT_TRUE(body_seals_net(ctx, body));
    flags(ctx, {30, 31}, Occ::SOLID);  // on the flag but blocking: not on the skeleton
    EXPECT_FALSE(body_seals_net(ctx, body));
    EXPECT_FALSE(severs_zone_passage(ctx, body));
    gate_line(ctx, {30, 30});
    EXPECT_TRUE(severs_zone_passage(ctx, body));

    // Without a role map nothing is reserved; with one, guards and visits are.
    flags(ctx, {30, 30}, Occ::GUARD);
    EXPECT_FALSE(fill_walls_reserved(ctx, body));
    ctx.tm = brimsolt::grid::tile_map::TileMap(ctx.geometry);
    // OBJECT_BODY in the role map does not count as reserved, so the answer stays false until (30,
    // 30) gets VISIT.
    ctx.tm->reserve({30, 31}, Role::OBJECT_BODY);
    EXPECT_FALSE(fill_walls_reserved(ctx, body));
    ctx.tm->reserve({30, 30}, Role::VISIT);
    EXPECT_TRUE(fill_walls_reserved(ctx, body));
    ctx.tm->reserve({30, 30}, Role::MONSTER);
    EXPECT_TRUE(RenderOccupancy(ctx).fill_walls_reserved(body));
}

TEST(RenderOccupancy, VisitApproachTakesOrthogonalNeighboursOnly) {
    FakeContext ctx;
    const Cell v{40, 40};
    EXPECT_TRUE(visit_has_render_approach(ctx, v));
    flags(ctx, {39, 40}, Occ::SOLID);
    flags(ctx, {41, 40}, Occ::SOLID);
    flags(ctx, {40, 39}, Occ::SOLID);
    // The fourth side is shut by a barrier instead of a body, so that the gate line below can
    // reopen just that side and show that one open neighbour is enough.
    barrier(ctx, {40, 41});
    EXPECT_FALSE(visit_has_render_approach(ctx, v));  // the diagonals stay open
    gate_line(ctx, {40, 41});
    EXPECT_TRUE(RenderOccupancy(ctx).visit_has_render_approach(v));
    // The top tip of the diamond: only its neighbour inside the diamond counts.
    const auto first = *ctx.geometry.iter_cells().begin();
    const Cell tip{first.row, first.col};
    EXPECT_TRUE(visit_has_render_approach(ctx, tip));
    // Neighbours off the diamond get no flag. The false answer below thus shows that they are
    // refused for lying outside, not for a body on them.
    for (const Cell& d : brimsolt::data::rmg_dirs::_4NB)
        if (ctx.geometry.in_diamond(tip.r + d.r, tip.c + d.c)) flags(ctx, {tip.r + d.r, tip.c + d.c}, Occ::SOLID);
    EXPECT_FALSE(visit_has_render_approach(ctx, tip));
}

TEST(RenderOccupancy, ReachableFloodsWalkableCells) {
    FakeContext ctx;
    // Made once, before any flag is set. The later walks still see the changes, since the object
    // reads the context when asked.
    const RenderOccupancy ro(ctx);
    // A ring of solid cells around MID with its corner cell open: the pinch rule keeps the
    // diagonal step shut, so the walk stays on MID either way.
    for (int d = -1; d <= 1; ++d)
        for (int e = -1; e <= 1; ++e)
            if (d || e) flags(ctx, {MID.r + d, MID.c + e}, Occ::SOLID);
    ctx.occ().discard_flag({MID.r - 1, MID.c - 1}, Occ::SOLID);
    EXPECT_EQ(ro.reachable({MID}), (CellSet{MID}));
    EXPECT_EQ(ro.reachable({MID}, false), (CellSet{MID}));
    // Opening a side lets both walks out.
    ctx.occ().discard_flag({MID.r - 1, MID.c}, Occ::SOLID);
    const auto out = ro.reachable({MID});
    EXPECT_TRUE(out.contains({MID.r - 1, MID.c - 1}));
    EXPECT_EQ(out, ro.reachable({MID}, false));
    // Of the eight ring cells two are open again, so 8 - 2 = 6 solid cells are missing from the
    // count and all the rest of the diamond is reached.
    EXPECT_EQ(out.size(), static_cast<std::size_t>(ctx.geometry.tiles_per_level) - 6);
    flags(ctx, MID, Occ::SOLID);
    // A start that cannot be walked on is dropped, not flooded from: MID is solid now and (0, 0)
    // is off the diamond.
    EXPECT_TRUE(ro.reachable({MID, {0, 0}}).empty());
    // The whole land diamond from one cell.
    FakeContext open;
    EXPECT_EQ(RenderOccupancy(open).reachable({MID}).size(),
              static_cast<std::size_t>(open.geometry.tiles_per_level));
}

TEST(RenderOccupancy, SnapshotHoldsEveryNonFreeRole) {
    FakeContext ctx;
    // Free cells get no entry. Cells off the diamond get none either, though role() calls them
    // WATER, since the snapshot goes over the diamond alone.
    EXPECT_TRUE(RenderOccupancy(ctx).snapshot()->counts().empty());
    flags(ctx, MID, Occ::ROAD);
    flags(ctx, {30, 30}, Occ::GUARD);
    ctx.set_terrain({40, 40}, 0);
    barrier(ctx, {41, 41});
    flags(ctx, {0, 0}, Occ::SOLID);  // off the diamond: not visited
    const auto snap = RenderOccupancy(ctx).snapshot();
    EXPECT_EQ(snap->role(MID), Role::ROAD);
    EXPECT_EQ(snap->role({30, 30}), Role::MONSTER);
    EXPECT_EQ(snap->role({40, 40}), Role::WATER);
    EXPECT_EQ(snap->role({41, 41}), Role::BARRIER);
    EXPECT_TRUE(snap->is_free({0, 0}));
    EXPECT_EQ(snap->counts().size(), 4u);
    EXPECT_TRUE(snap->members(0x7FF).empty());  // roles only, no flags
}

}  // namespace grid_render_occupancy_test
