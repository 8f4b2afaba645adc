/*
 * Checks the skeleton view over both tile-map stores, then the cell facade over a fake context. In
 * the first half a fixture builds one grid and one view of it, and the tests change flags through
 * either and read the result through the other. In the second half facade calls reach the context,
 * whose occupancy operations write flags into the facade's own grid, where the facade's predicates
 * read them back. Calls into later subsystems go to function doubles, which have to be set before
 * the operation that needs them, or the call throws InternalError.
 */
#include "grid/map_cells.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cell_print.hpp"

using brimsolt::core::Cell;
using brimsolt::grid::map_cells::detail::Skeleton_;
using brimsolt::grid::map_geometry::MapGeometry;
using namespace brimsolt::grid::tile_map;
using namespace brimsolt::grid::tile_map::detail;

namespace {

// The skeleton view runs over either store.
class SkeletonTest : public testing::TestWithParam<bool> {
protected:
    // Runs before each test and builds the store chosen by the parameter. A failed ASSERT_NE
    // returns from here with both pointers still null, and the framework then skips the test body,
    // so nothing dereferences them.
    void SetUp() override {
        if (GetParam()) {
            ASSERT_NE(_core(), nullptr);
            grid = std::make_unique<NativeTileMap_>(MapGeometry(76), _core());
        } else {
            grid = std::make_unique<PyTileMap_>(MapGeometry(76));
        }
        // The view is built over *grid, so the store has to exist first.
        sk = std::make_unique<Skeleton_>(*grid);
    }
    // Declared before the view on purpose: members are destroyed in reverse order, so the view
    // goes before the grid it refers to.
    std::unique_ptr<TileMapBase_> grid;
    std::unique_ptr<Skeleton_> sk;
};

}  // namespace

TEST_P(SkeletonTest, EmptyView) {
    EXPECT_EQ(sk->size(), 0u);
    EXPECT_FALSE(static_cast<bool>(*sk));
    EXPECT_EQ(sk->str(), "<skeleton 0 cells>");
    EXPECT_TRUE(sk->equals(std::vector<Cell>{}));
    EXPECT_TRUE(*sk == CellSet{});
}

// A cell is a member when it carries FREE_PATHS and does not block foot. Both halves are read from
// the grid at the time of asking, so the test can change either one behind the view's back and see
// membership follow.
TEST_P(SkeletonTest, MembershipFollowsFlagAndBlocking) {
    sk->add({3, 4});
    EXPECT_TRUE(sk->contains({3, 4}));
    EXPECT_EQ(sk->size(), 1u);
    // A blocked flagged cell is hidden until the blocker goes.
    grid->add_flag({5, 5}, Occ::OBSTACLE);
    // Adding to a blocked cell still stores the flag. That is why the cell shows up by itself once
    // OBSTACLE is removed below, with no second add.
    sk->add({5, 5});
    EXPECT_FALSE(sk->contains({5, 5}));
    EXPECT_EQ(sk->size(), 1u);
    EXPECT_EQ(sk->str(), "<skeleton 1 cells>");
    grid->discard_flag({5, 5}, Occ::OBSTACLE);
    EXPECT_TRUE(sk->contains({5, 5}));
    // Walk-onto never blocks; solid alone does.
    grid->add_flag({6, 6}, Occ::FREE_PATHS | Occ::SOLID | Occ::WALK_ONTO);
    // Differs from {6, 6} only by the missing WALK_ONTO, so the two checks below isolate what that
    // flag does: it lifts the block that SOLID would give.
    grid->add_flag({6, 7}, Occ::FREE_PATHS | Occ::SOLID);
    EXPECT_TRUE(sk->contains({6, 6}));
    EXPECT_FALSE(sk->contains({6, 7}));
    // Iteration is ascending and skips blocked candidates.
    std::vector<Cell> walked(sk->begin(), sk->end());
    // {6, 7} still carries FREE_PATHS here, so its absence shows that iteration applies the same
    // blocking rule as contains.
    EXPECT_EQ(walked, (std::vector<Cell>{{3, 4}, {5, 5}, {6, 6}}));
}

// Removal works on the stored flag and not on visible membership. The grid's change counter moves
// when the cell has some flag, even if FREE_PATHS is not among them, and stays put when the cell
// has none.
TEST_P(SkeletonTest, DiscardAndClearReachBlockedCells) {
    grid->add_flag({2, 2}, Occ::CLEAR);
    const auto ver = grid->ver();
    sk->discard({2, 2});  // not a member: nothing visible changes, other flags stay
    EXPECT_TRUE(grid->has_flag({2, 2}, Occ::CLEAR));
    EXPECT_GT(grid->ver(), ver);
    sk->discard({9, 9});  // no flag at all: nothing, not even the counter
    // Taken after one discard of the same empty cell, so the comparison covers just the repeated
    // call.
    const auto ver2 = grid->ver();
    sk->discard({9, 9});
    EXPECT_EQ(grid->ver(), ver2);

    // The cell is blocked before it is added, so it is never visible. Unblocking it after the
    // discard is what proves the flag is gone: a discard that skipped hidden cells would let it
    // reappear.
    grid->add_flag({4, 4}, Occ::SOLID);
    sk->add({4, 4});
    sk->discard({4, 4});
    grid->discard_flag({4, 4}, Occ::SOLID);
    EXPECT_FALSE(sk->contains({4, 4}));

    sk->update(std::vector<Cell>{{7, 7}, {7, 8}});
    grid->add_flag({7, 8}, Occ::OBSTACLE);
    sk->clear();
    EXPECT_EQ(sk->size(), 0u);
    // The size was already 0 while {7, 8} was blocked, whether or not clear had reached it. Only
    // with the obstacle lifted does a leftover flag show.
    grid->discard_flag({7, 8}, Occ::OBSTACLE);
    EXPECT_EQ(sk->size(), 0u);
}

// The operators return separate CellSet values, so neither the view nor the grid changes. They
// work on visible members: the blocked {8, 8} is missing from the difference and enters the union
// only through the right-hand set.
TEST_P(SkeletonTest, SetAlgebraGivesPlainSets) {
    sk->update(std::vector<Cell>{{3, 4}, {3, 5}});
    grid->add_flag({8, 8}, Occ::FREE_PATHS | Occ::OBSTACLE);  // flagged but blocked
    EXPECT_EQ((*sk - CellSet{{3, 4}}), (CellSet{{3, 5}}));
    EXPECT_TRUE(sk->contains({3, 4}));
    EXPECT_EQ((CellSet{{1, 1}, {3, 4}} - *sk), (CellSet{{1, 1}}));
    EXPECT_EQ((*sk & CellSet{{3, 5}, {9, 9}}), (CellSet{{3, 5}}));
    const CellSet u = *sk | CellSet{{8, 8}};
    EXPECT_TRUE(u.count({8, 8}));
    EXPECT_FALSE(sk->contains({8, 8}));
    // Four entries for two cells, out of order: equals compares as sets, so order and repeats do
    // not count.
    EXPECT_TRUE(sk->equals(std::vector<Cell>{{3, 5}, {3, 4}, {3, 5}, {3, 4}}));
    EXPECT_TRUE((*sk - *sk).empty());
}

// Candidates are fixed when the walk starts, but blocking is tested as each one is reached. {1, 2}
// was a candidate at the start and is dropped because it became solid while the walk stood on {1,
// 1}. Code that places bodies during a walk depends on this.
TEST_P(SkeletonTest, WalkSeesBlockersPlacedDuringIt) {
    sk->update(std::vector<Cell>{{1, 1}, {1, 2}, {1, 3}});
    std::vector<Cell> walked;
    for (const Cell& c : *sk) {
        walked.push_back(c);
        if (c == Cell{1, 1}) {
            grid->add_flag({1, 2}, Occ::SOLID);  // ahead in the walk: not yielded
            sk->add({0, 9});                     // a new candidate: not in this walk
        }
    }
    EXPECT_EQ(walked, (std::vector<Cell>{{1, 1}, {1, 3}}));
}

// Runs every SkeletonTest once per store. The lambda names the runs, so a failure shows which
// store it came from.
INSTANTIATE_TEST_SUITE_P(BothStores, SkeletonTest, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "native" : "portable"; });

// ---------------------------------------------------------------- the cell facade

#include <string>

#include "core/errors.hpp"
#include "fake_context.hpp"

using brimsolt::domain::BarrierRegion;
using brimsolt::domain::RegionValue;
using brimsolt::domain::ZoneId;
using brimsolt::grid::map_cells::MapCells;
using brimsolt::testing_ctx::FakeContext;

namespace {

// A cell inside the diamond of a size-76 map, unlike the corner {0, 0}, which is within the square
// but off the map.
const Cell MID{38, 38};

// One recorded graft call. Equality covers the cell and the avoid list, including its order, so a
// whole log can be compared as a vector.
struct Graft {
    Cell v;
    std::vector<Cell> avoid;
    friend bool operator==(const Graft&, const Graft&) = default;
};

// A context whose graft double records its calls.
struct GraftLog : FakeContext {
    std::vector<Graft> grafts;
    GraftLog() {
        // The double captures this, so a GraftLog must stay where it was built and not be copied.
        // It reports success without touching the grid, which leaves the flags exactly as the
        // facade set them.
        graft = [this](Cell v, const std::vector<Cell>& avoid) {
            grafts.push_back({v, avoid});
            return true;
        };
    }
};

}  // namespace

TEST(MapCells, NewFacadeHoldsNothing) {
    FakeContext ctx;
    MapCells& f = ctx.cells;
    // One cell on the map, one in the square but off the diamond, and one outside the square. The
    // queries have to answer for all three without failing.
    for (const Cell& c : {MID, Cell{0, 0}, Cell{-5, 900}}) {
        for (auto pred : {&MapCells::is_occupied, &MapCells::is_body, &MapCells::is_solid,
                          &MapCells::is_obstacle, &MapCells::is_visit, &MapCells::is_walk_onto,
                          &MapCells::is_guard, &MapCells::is_road, &MapCells::is_skeleton,
                          &MapCells::is_reserved, &MapCells::is_obstacle_free_zone,
                          &MapCells::is_barrier, &MapCells::blocks_foot, &MapCells::is_kept_open,
                          &MapCells::is_road_forbidden, &MapCells::is_seal, &MapCells::is_water,
                          &MapCells::blocks_road})
            EXPECT_FALSE((f.*pred)(c));
        EXPECT_FALSE(f.has_any(c, 0x7FF));
        EXPECT_EQ(f.owner_of(c), std::nullopt);
        EXPECT_EQ(f.region_of(c), std::nullopt);
        EXPECT_TRUE(f.body_of(c).empty());
        // These lookups stand outside the pointer loop because they do not share its one-argument
        // bool form; is_guard_reserved, for example, also accepts an owner.
        EXPECT_EQ(f.guard_of(c), std::nullopt);
        EXPECT_FALSE(f.is_guarded(c));
        EXPECT_FALSE(f.is_guard_reserved(c));
        EXPECT_FALSE(f.is_last_guard_seat(c));
    }
    EXPECT_TRUE(f.cells_with(0x7FF).empty());
    // An empty optional means nothing speaks against the cell; otherwise the text is the reason.
    EXPECT_EQ(f.free_for(MID), std::nullopt);
    EXPECT_EQ(f.free_for({0, 0}), "off map");
    EXPECT_TRUE(f.in_map(MID));
    EXPECT_FALSE(f.in_map({0, 0}));
}

TEST(MapCells, OperationsThatNeedTheContextFailUnattached) {
    const MapGeometry geo(76);
    // Built directly from a geometry. FakeContext attaches its facade in its constructor, and here
    // that step is left out, so calls that go through the context throw while those that read only
    // the grid still work.
    MapCells f(geo);
    f.occ->add_flag(MID, Occ::ROAD);  // the grid and the plain predicates work without one
    EXPECT_TRUE(f.is_road(MID));
    EXPECT_FALSE(f.would_pinch_walkable(std::vector<Cell>{MID}));
    EXPECT_THROW(f.in_map(MID), brimsolt::core::InternalError);
    EXPECT_THROW(f.paint_road(MID), brimsolt::core::InternalError);
    EXPECT_THROW(f.free_for(MID), brimsolt::core::InternalError);
}

TEST(MapCells, RecordOwnershipAppendsToTheBodyAndRegraftsOpenNeighbours) {
    GraftLog ctx;
    MapCells& f = ctx.cells;
    const Cell a{30, 30}, x{30, 31}, y{30, 32}, z{31, 31};
    // Two calls for the same owner: the second appends z to the body list and does not replace x
    // and y.
    f.record_ownership(a, {x, y});
    f.record_ownership(a, {z});
    EXPECT_EQ(f.body_of(a), (std::vector<Cell>{x, y, z}));
    for (const Cell& c : {x, y, z}) {
        EXPECT_EQ(f.owner_of(c), a);
        EXPECT_TRUE(f.is_body(c));
        EXPECT_TRUE(f.blocks_foot(c));
    }
    // Severed cells in order, each with its four sides up, down, left, right; the other
    // body cells of the same call are neither skipped nor avoided beyond that call.
    const std::vector<Cell> xy{x, y};
    const std::vector<Cell> only_z{z};
    // Nine grafts out of twelve sides. The right side of x is y and the left side of y is x, so
    // neither is grafted. The upper side of z is x, which blocks foot since the first call and is
    // skipped although the second avoid list holds only z. {31, 31} is still open during the first
    // call, so it is grafted there before it becomes body itself.
    EXPECT_EQ(ctx.grafts, (std::vector<Graft>{{{29, 31}, xy}, {{31, 31}, xy}, {{30, 30}, xy},
                                              {{29, 32}, xy}, {{31, 32}, xy}, {{30, 33}, xy},
                                              {{32, 31}, only_z}, {{31, 30}, only_z},
                                              {{31, 32}, only_z}}));
}

TEST(MapCells, RecordOwnershipSkipsBlockedAndOffMapSidesAndWalkOntoCells) {
    GraftLog ctx;
    MapCells& f = ctx.cells;
    // The top tip of the diamond: its upper side is off the map.
    const auto first = *ctx.geometry.iter_cells().begin();
    const Cell tip{first.row, first.col};
    const Cell below{tip.r + 1, tip.c};
    // Closes the one side straight below the tip, so the loop can check that neither the off-map
    // side nor a blocked side is passed to the graft.
    ctx.occ().add_flag(below, Occ::SOLID);
    f.record_ownership({5, 5}, {tip});
    for (const Graft& g : ctx.grafts) {
        EXPECT_TRUE(ctx.geometry.in_diamond(g.v.r, g.v.c));
        EXPECT_NE(g.v, below);
    }
    // A body cell stepped onto does not block foot: it keeps its skeleton flag, no graft.
    ctx.grafts.clear();
    // The log was emptied just above, so the later emptiness check speaks for this call alone. The
    // context's record_body drops FREE_PATHS only when the cell blocks foot after OBJ_BODY is
    // added, and WALK_ONTO prevents that.
    ctx.occ().add_flag(MID, Occ::WALK_ONTO | Occ::FREE_PATHS);
    f.record_ownership({1, 1}, {MID});
    EXPECT_TRUE(ctx.grafts.empty());
    EXPECT_TRUE(f.is_body(MID));
    EXPECT_EQ(f.owner_of(MID), (Cell{1, 1}));
    EXPECT_TRUE(f.free_paths.contains(MID));
}

TEST(MapCells, RecordOwnershipFailsPlainlyWithoutVisitGrafting) {
    // A plain context with no graft double, so the call falls through to the interface's own
    // graft_visit, which throws.
    FakeContext ctx;
    try {
        ctx.cells.record_ownership({1, 1}, {MID});
        FAIL() << "no error";
    } catch (const brimsolt::core::InternalError& e) {
        // The message has to name the operation, so that the failure points to what is not
        // provided.
        EXPECT_NE(std::string(e.what()).find("graft_visit"), std::string::npos) << e.what();
    }
    // An object whose body does not block foot needs no graft.
    ctx.occ().add_flag({40, 40}, Occ::WALK_ONTO);
    EXPECT_NO_THROW(ctx.cells.record_ownership({1, 1}, {{40, 40}}));
}

// Without installed cell services each forwarded operation fails naming itself; installed
// ones that leave an operation out fail naming the subsystem that provides it.
TEST(MapCells, ForwardedOperationsFailPlainlyWithoutServices) {
    FakeContext ctx;
    // Only free is set. While the services are installed free_at succeeds and nearest_free throws.
    ctx.free = [](Cell, const brimsolt::grid::cell_context::FreeOptions&) { return true; };
    // Held as callables and run only after the services are removed; each name is the text its
    // error must contain.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"graft_visit", [&] { ctx.graft_visit({1, 1}, {}); }},
        {"free_at", [&] { ctx.free_at({1, 1}, {}); }},
        {"nearest_free", [&] { ctx.nearest_free({1, 1}, {}); }},
    };
    EXPECT_TRUE(ctx.free_at({1, 1}, {}));
    EXPECT_THROW(ctx.nearest_free({1, 1}, {}), brimsolt::core::InternalError);
    // The doubles are reached through the installed services object. Removing it makes free_at
    // fail as well, although ctx.free is still set.
    ctx.install_services(nullptr);
    for (const auto& [name, call] : calls) {
        try {
            call();
            ADD_FAILURE() << name << ": no error";
        } catch (const brimsolt::core::InternalError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(name), std::string::npos) << what;
            EXPECT_NE(what.find("none are installed"), std::string::npos) << what;
        }
    }
}

TEST(MapCells, DoorsAndWalkOntoCells) {
    GraftLog ctx;
    MapCells& f = ctx.cells;
    const Cell a{20, 20}, d{21, 20};
    // Starts solid and on the skeleton, so the test can show that set_door clears both.
    ctx.occ().add_flag(d, Occ::SOLID | Occ::FREE_PATHS);
    f.set_door(a, d);
    EXPECT_TRUE(f.is_visit(d) && f.is_reserved(d) && f.is_body(d));
    EXPECT_FALSE(f.is_solid(d));
    // With SOLID gone the cell still blocks foot because it is body. It therefore leaves the
    // skeleton, while a road may still run onto it.
    EXPECT_TRUE(f.blocks_foot(d));
    EXPECT_FALSE(f.is_skeleton(d));
    EXPECT_FALSE(f.blocks_road(d));
    EXPECT_EQ(f.owner_of(d), a);
    EXPECT_EQ(f.body_of(a), std::vector<Cell>{d});

    const Cell w{25, 25}, b{24, 24};
    // Gives w an owner beforehand. set_walk_onto keeps an existing owner and claims only an
    // unowned cell, as w2 shows.
    f.cell_owner.insert_or_assign(w, b);
    f.set_walk_onto(a, w);
    EXPECT_EQ(f.owner_of(w), b);
    const Cell w2{26, 26};
    f.set_walk_onto(a, w2);
    EXPECT_EQ(f.owner_of(w2), a);
    EXPECT_TRUE(f.is_visit(w2) && f.is_reserved(w2) && f.is_walk_onto(w2));
    EXPECT_FALSE(f.blocks_foot(w2));
    // A walk-onto cell may get an owner, but it is not added to that owner's body list, which
    // still holds just the door.
    EXPECT_TRUE(f.body_of(a) == std::vector<Cell>{d});
}

TEST(MapCells, PlaceBodyMarksCellsAndKeepsTheFirstKind) {
    FakeContext ctx;
    MapCells& f = ctx.cells;
    // A kind already present wins: {10, 11} keeps "mine" although the placement passes "tree" for
    // both cells.
    f.cell_type.insert_or_assign({10, 11}, "mine");
    ctx.occ().add_flag({10, 10}, Occ::FREE_PATHS);
    f.place_body({10, 10}, {{10, 10}, {10, 11}}, true, false, "tree");
    // Not solid but an obstacle, and with no kind given, so no cell_type entry is made.
    f.place_body({12, 12}, {{12, 12}}, false, true);
    EXPECT_TRUE(f.is_occupied({10, 10}) && f.is_solid({10, 10}) && !f.is_obstacle({10, 10}));
    EXPECT_FALSE(f.is_skeleton({10, 10}));
    EXPECT_TRUE(f.is_occupied({12, 12}) && !f.is_solid({12, 12}) && f.is_obstacle({12, 12}));
    EXPECT_EQ(f.cell_type.get({10, 10}, ""), "tree");
    EXPECT_EQ(f.cell_type.get({10, 11}, ""), "mine");
    EXPECT_FALSE(f.cell_type.contains({12, 12}));
    // Placing marks occupancy only. Owner and body list come from record_ownership, so a caller
    // that needs them has to call that too.
    EXPECT_EQ(f.owner_of({10, 10}), std::nullopt);
    EXPECT_TRUE(f.body_of({10, 10}).empty());
}

TEST(MapCells, GuardSeatReservations) {
    FakeContext ctx;
    MapCells& f = ctx.cells;
    const Cell c{15, 15}, a{1, 1}, b{2, 2};
    f.reserve_guard_seat(c, a);
    // A second claim on the same seat leaves the first claimer as its owner, yet the seat is
    // listed for both.
    f.reserve_guard_seat(c, b);
    EXPECT_EQ(f.guard_seat_owner(c), a);
    EXPECT_EQ(f.guard_seats.at(a), std::vector<Cell>{c});
    EXPECT_EQ(f.guard_seats.at(b), std::vector<Cell>{c});
    EXPECT_TRUE(f.is_guard_reserved(c));
    // The second argument is the one asking: a seat reserved by that same owner does not count as
    // reserved against it.
    EXPECT_FALSE(f.is_guard_reserved(c, a));
    EXPECT_TRUE(f.is_guard_reserved(c, b));
    f.reserve_guard_seat(c, a);  // repeats are kept
    EXPECT_EQ(f.guard_seats.at(a), (std::vector<Cell>{c, c}));

    // The last open seat of a guard not seated yet.
    const Cell s1{20, 20}, s2{20, 22};
    f.reserve_guard_seat(s1, {3, 3});
    f.reserve_guard_seat(s2, {3, 3});
    EXPECT_FALSE(f.is_last_guard_seat(s1));
    // Blocking s2 leaves s1 as the only open seat of {3, 3}, so s1 becomes its last one.
    ctx.occ().add_flag(s2, Occ::SOLID);
    EXPECT_TRUE(f.is_last_guard_seat(s1));
    // Once the guard is seated its reservations no longer matter, and s1 stops being a last seat.
    f.set_guard_for({3, 3}, s2);
    EXPECT_FALSE(f.is_last_guard_seat(s1));
    EXPECT_TRUE(f.is_guarded({3, 3}));
    EXPECT_EQ(f.guard_of({3, 3}), s2);
    // A later call replaces the recorded seat.
    f.set_guard_for({3, 3}, s1);
    EXPECT_EQ(f.guard_of({3, 3}), s1);
    EXPECT_FALSE(f.is_last_guard_seat({50, 50}));
}

// A pinch is two blocked cells that touch only at a corner while both cells beside that corner are
// open. The body is judged as if already placed, and the grid is not changed.
TEST(MapCells, WouldPinchWalkable) {
    FakeContext ctx;
    MapCells& f = ctx.cells;
    // A list is asked as it stands, a set through the set, a single cell alone; all give one
    // answer.
    const auto pinch = [&](const std::vector<Cell>& body) {
        const bool as_list = f.would_pinch_walkable(body);
        // The set has no order or repeats, so agreement here also shows that the list form does
        // not depend on them.
        EXPECT_EQ(as_list, f.would_pinch_walkable_set(CellSet(body.begin(), body.end())));
        if (body.size() == 1) EXPECT_EQ(as_list, f.would_pinch_walkable_cell(body.front()));
        return as_list;
    };
    EXPECT_FALSE(pinch({}));
    EXPECT_FALSE(pinch({{5, 5}}));
    // {4, 4} touches {5, 5} at a corner while {4, 5} and {5, 4} are open, which pinches. Filling
    // {4, 5} below closes one side and ends it.
    ctx.occ().add_flag({4, 4}, Occ::SOLID);
    EXPECT_TRUE(pinch({{5, 5}}));
    ctx.occ().add_flag({4, 5}, Occ::SOLID);  // a closed side: no pinch in that corner
    EXPECT_FALSE(pinch({{5, 5}}));
    // A body cell counts as blocked.
    EXPECT_TRUE(pinch({{8, 8}, {7, 7}}));
    EXPECT_TRUE(pinch({{8, 8}, {9, 9}}));
    // Side by side, the two cells share an edge, so no corner is left between them.
    EXPECT_FALSE(pinch({{8, 8}, {8, 9}}));
    // A long body (a solid 6 x 6 block, listed twice) closes its own corners; one more cell
    // touching it only at a corner pinches.
    std::vector<Cell> block;
    // Gives 72 entries for 36 distinct cells.
    for (int k = 0; k < 2; ++k)
        for (int r = 20; r < 26; ++r)
            for (int c = 20; c < 26; ++c) block.push_back({r, c});
    EXPECT_FALSE(pinch(block));
    // {26, 26} meets {25, 25} at a corner, with {25, 26} and {26, 25} both open.
    block.push_back({26, 26});
    EXPECT_TRUE(pinch(block));
}

TEST(MapCells, FreeForGivesTheFirstReason) {
    FakeContext ctx;
    MapCells& f = ctx.cells;
    // Carries occupancy flags as well as lying off the map, to show that the map test comes first.
    ctx.occ().add_flag({0, 0}, Occ::PLACED | Occ::SOLID);
    ctx.occ().add_flag({38, 30}, Occ::PLACED | Occ::SOLID);
    ctx.occ().add_flag({38, 31}, Occ::OBSTACLE);
    ctx.occ().add_flag({38, 32}, Occ::PLACED);
    f.region.insert_or_assign({38, 33}, RegionValue(BarrierRegion{}));
    f.region.insert_or_assign({38, 34}, RegionValue(ZoneId(1)));
    // {38, 30} is now placed, solid and in a barrier region. The expected "occupied" shows that
    // occupancy is reported before the barrier.
    f.region.insert_or_assign({38, 30}, RegionValue(BarrierRegion{}));
    const std::vector<std::pair<Cell, std::optional<std::string>>> cases{
        {{0, 0}, "off map"}, {{38, 30}, "occupied"}, {{38, 31}, "blocked"},
        {{38, 32}, "occupied"}, {{38, 33}, "barrier"}, {{38, 34}, std::nullopt}};
    for (const auto& [cell, reason] : cases) EXPECT_EQ(f.free_for(cell), reason) << cell.r << "," << cell.c;
    EXPECT_TRUE(f.is_barrier({38, 33}));
    EXPECT_FALSE(f.is_barrier({38, 34}));
}

TEST(MapCells, KeepOpenSeatGuardAndPaintRoad) {
    FakeContext ctx;
    MapCells& f = ctx.cells;
    f.keep_open(MID);
    EXPECT_TRUE(f.is_kept_open(MID) && f.is_reserved(MID) && f.is_obstacle_free_zone(MID));
    // The context's log records order, so this also fixes that the clear reservation comes before
    // the safe one.
    EXPECT_EQ(ctx.calls, (std::vector<std::string>{"reserve_clear(38,38)", "reserve_safe(38,38)"}));

    // Holds the cached guard set from before the seating. _note_guard inserts into that set only
    // while its version equals the grid's counter, so the seat has to be noted before the counter
    // moves for this pointer to see it.
    const auto before = ctx.guard();
    f.seat_guard({20, 20});
    EXPECT_TRUE(f.is_guard({20, 20}));
    EXPECT_TRUE(before->contains({20, 20}));
    // Asks again through the context, which returns the cached set or rebuilds it from the GUARD
    // flags if the counter has moved; the seat must be there either way.
    EXPECT_TRUE(ctx.guard()->contains({20, 20}));

    // A cell in no_road is passed over without an error, so callers have to check is_road if they
    // need to know whether the road was laid.
    f.no_road.insert({30, 30});
    f.paint_road({30, 30});
    f.paint_road({30, 31});
    EXPECT_FALSE(f.is_road({30, 30}));
    EXPECT_TRUE(f.is_road({30, 31}));
}

TEST(MapCells, PlacementTestsForwardShapeAndOptions) {
    FakeContext ctx;
    MapCells& f = ctx.cells;
    std::vector<brimsolt::grid::cell_context::FreeOptions> frees;
    std::vector<brimsolt::grid::cell_context::NearestOptions> nears;
    // Without the placement module the tests fail plainly.
    EXPECT_THROW(f.can_place(nullptr, MID), brimsolt::core::InternalError);
    EXPECT_THROW(f.find_spot(nullptr, MID), brimsolt::core::InternalError);
    ctx.free = [&](Cell a, const brimsolt::grid::cell_context::FreeOptions& o) {
        frees.push_back(o);
        return a == MID;
    };
    ctx.nearest = [&](Cell, const brimsolt::grid::cell_context::NearestOptions& o) {
        nears.push_back(o);
        return std::optional<Cell>(MID);
    };
    brimsolt::domain::shape::Shape shape;
    shape.body = {{0, 0}, {0, 1}};
    // Two visit cells, of which only the first, {1, 0}, is forwarded.
    shape.visits = {{1, 0}, {1, 1}};
    brimsolt::grid::map_cells::CanPlaceOptions opts;
    opts.region = RegionValue(ZoneId(2));
    opts.pad = 0;
    opts.avoid_clear = true;
    opts.allow_free_paths = true;
    EXPECT_TRUE(f.can_place(&shape, MID, opts));
    EXPECT_FALSE(f.can_place(nullptr, {1, 1}));
    // Two entries and not three: the earlier can_place threw before this double was set.
    ASSERT_EQ(frees.size(), 2u);
    EXPECT_EQ(frees[0].body_cells, shape.body);
    EXPECT_EQ(frees[0].visit, (Cell{1, 0}));
    EXPECT_TRUE(frees[0].region == RegionValue(ZoneId(2)));
    EXPECT_EQ(frees[0].pad, 0);
    EXPECT_TRUE(frees[0].avoid_clear && frees[0].allow_free_paths);
    // With a null shape the optional fields stay empty, and the options fall back to their
    // defaults.
    EXPECT_EQ(frees[1].body_cells, std::nullopt);
    EXPECT_EQ(frees[1].visit, std::nullopt);
    EXPECT_FALSE(frees[1].allow_free_paths);

    // A shape with only sprite offsets is present but gives neither body nor visit; an
    // empty shape counts as none.
    brimsolt::domain::shape::Shape sprite_only;
    sprite_only.sprite = {{0, 0}};
    brimsolt::grid::map_cells::FindSpotOptions spot;
    spot.max_r = 7;
    spot.avoid_clear = false;
    EXPECT_EQ(f.find_spot(&sprite_only, {3, 3}, spot), MID);
    const brimsolt::domain::shape::Shape empty;
    EXPECT_EQ(f.find_spot(&empty, {3, 3}), MID);
    ASSERT_EQ(nears.size(), 2u);
    EXPECT_EQ(nears[0].max_r, 7);
    EXPECT_EQ(nears[0].body_cells, std::nullopt);
    EXPECT_EQ(nears[0].visit, std::nullopt);
    // No options were passed in the second search, so it shows the default radius of 30 against
    // the explicit 7 before it.
    EXPECT_EQ(nears[1].max_r, 30);
}
