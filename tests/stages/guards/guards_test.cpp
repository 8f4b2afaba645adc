#include "stages/guards/guards.hpp"

#include <gtest/gtest.h>

#include "domain/template.hpp"
#include "mapfile/h4c_map.hpp"
#include "stages/catalogue_scope.hpp"
#include "placement/placement_fixture.hpp"

namespace stages_guards_test {

namespace {

using namespace brimsolt;
using namespace brimsolt::stages::guards;
using grid::cell_set::CellSet;
using placement::testing::make_context;
using grid::tile_map::Occ;

// One guard the stage asked for.
struct Placed {
    Cell cell;
    std::string subtype;
    bool water_guard;
    friend bool operator==(const Placed&, const Placed&) = default;
};

// The stage with a writer double: it seats the guard (sets GUARD) unless the cell is refused.
struct Recording : GuardStage {
    std::vector<Placed> placed;
    CellSet refuse;
    bool place(MapState& ctx, const std::string& type, Cell cell, const placement::PlaceOptions& o) override {
        EXPECT_EQ(type, "random_monster");
        EXPECT_FALSE(o.army.empty());
        if (refuse.contains(cell)) return false;
        placed.push_back({cell, *o.filter.subtype, o.water_guard});
        ctx.seat_guard(cell);
        return true;
    }
};

struct Guards : ::testing::Test {
    placement::testing::Context ctx = make_context();
    MapState& s = *ctx;
    Recording stage;

    // An object at `anchor` with these visit cells and guard offsets.
    void object(Cell anchor, std::vector<Cell> visits, std::vector<Cell> guard_offsets = {}) {
        s.anchor_visit().insert_or_assign(anchor, visits.front());
        s.anchor_visits().insert_or_assign(anchor, visits);
        if (!guard_offsets.empty()) s.cell_guardcells().insert_or_assign(anchor, guard_offsets);
    }
    void target(Cell anchor, double value, ZoneId zone = ZoneId(1)) {
        s.guard_targets.push_back({anchor, placement::_visit_of(s, anchor), value, zone});
    }
    std::optional<Cell> seat(Cell anchor) { return stage._seat(s, anchor, placement::_visits_of(s, anchor)); }
};

TEST_F(Guards, TheFourSeatLevelsInTurn) {
    // Door (20, 30); guard cells (22, 30) and (22, 31) (offsets from the cell before the anchor).
    const Cell anchor{20, 31};
    object(anchor, {{20, 30}}, {{3, 0}, {3, 1}});
    // free: both guard cells have equal keys, so the first wins.
    EXPECT_EQ(seat(anchor), (Cell{22, 30}));
    // carvable: both guard cells are obstacles; the first is also a visit cell.
    s.occ().add_flag(Cell{22, 30}, Occ::OBSTACLE | Occ::VISIT_CELLS);
    s.occ().add_flag(Cell{22, 31}, Occ::OBSTACLE);
    EXPECT_EQ(seat(anchor), (Cell{22, 31}));
    // nbrs: no usable guard cell; the door's free neighbours, orthogonal first.
    s.occ().add_flag(Cell{22, 31}, Occ::SOLID);
    EXPECT_EQ(seat(anchor), (Cell{19, 30}));
    // A road, the town ring and an occupied cell take a neighbour out of the free ring.
    s.occ().add_flag(Cell{19, 30}, Occ::ROAD);
    s.no_guard_cells = CellSet{{21, 30}};
    s.occ().add_flag(Cell{20, 29}, Occ::PLACED);
    EXPECT_EQ(seat(anchor), (Cell{20, 31}));
    // obs: every neighbour an obstacle; the road one is still refused.
    for (const Cell& d : _ORTHO_FIRST) s.occ().add_flag(Cell{20 + d.r, 30 + d.c}, Occ::OBSTACLE);
    EXPECT_EQ(seat(anchor), (Cell{20, 29}));
    // Nothing at all: every neighbour solid.
    for (const Cell& d : _ORTHO_FIRST) s.occ().add_flag(Cell{20 + d.r, 30 + d.c}, Occ::SOLID);
    EXPECT_EQ(seat(anchor), std::nullopt);
}

TEST_F(Guards, FreeGuardCellMayBeTheObjectsOwnVisitUnderItsBody) {
    const Cell anchor{20, 31};
    object(anchor, {{22, 30}}, {{3, 0}, {3, 2}});
    s.occ().add_flag(Cell{22, 30}, Occ::OBJ_BODY);
    EXPECT_EQ(seat(anchor), (Cell{22, 30}));
    s.occ().add_flag(Cell{22, 30}, Occ::GUARD);
    EXPECT_EQ(seat(anchor), (Cell{22, 32}));
}

TEST_F(Guards, SeatRefusesBarrierAndTakesWaterOnlyForWaterTargets) {
    const Cell anchor{37, 31};
    object(anchor, {{37, 30}});
    // The barrier row (38) is refused unless gate-clear.
    for (const Cell& d : _ORTHO_FIRST)
        if (d.r != 1) s.occ().add_flag(Cell{37 + d.r, 30 + d.c}, Occ::SOLID);
    EXPECT_EQ(seat(anchor), std::nullopt);
    s._gate_clear = CellSet{{38, 31}};
    EXPECT_EQ(seat(anchor), (Cell{38, 31}));
    // A door on water takes water seats only; a land door only land seats.
    const Cell boat{20, 41};
    object(boat, {{20, 40}});
    for (const Cell& c : std::vector<Cell>{{20, 40}, {21, 41}}) s.water_cells().insert(c);
    EXPECT_EQ(seat(boat), (Cell{21, 41}));
    s.water_cells().erase(Cell{20, 40});
    EXPECT_EQ(seat(boat), (Cell{19, 40}));
}

TEST_F(Guards, PickPrefersSkeletonThenCoverThenCentralityThenOrthogonal) {
    const std::vector<Cell> visits{{20, 30}, {20, 32}};
    // (19, 31) touches both doors; (19, 29) touches one.
    EXPECT_EQ(stage._pick(s, {{19, 29}, {19, 31}}, visits), (Cell{19, 31}));
    s.occ().add_flag(Cell{19, 29}, Occ::FREE_PATHS);
    EXPECT_EQ(stage._pick(s, {{19, 31}, {19, 29}}, visits), (Cell{19, 29}));
    // Equal cover: the more central wins; equal keys: the first.
    EXPECT_EQ(stage._pick(s, {{22, 31}, {21, 31}}, visits), (Cell{21, 31}));
    EXPECT_EQ(stage._pick(s, {{21, 33}, {21, 29}}, visits), (Cell{21, 33}));
    // Equal up to the last element: orthogonal adjacency decides.
    EXPECT_EQ(stage._pick(s, {{21, 29}, {20, 31}}, {{20, 30}}), (Cell{20, 31}));
    EXPECT_EQ(GuardStage::_covers({20, 31}, visits), 2);
    EXPECT_EQ(GuardStage::_centrality({18, 31}, visits), -4);
}

TEST_F(Guards, ClustersOfThreeShareOneGuardSizedOnTheirSum) {
    // Four piles of one zone around (20, 30) and one of another zone; each door touches (19, 31).
    const std::vector<Cell> doors{{20, 30}, {20, 31}, {20, 32}, {19, 32}, {18, 31}};
    for (std::size_t i = 0; i < doors.size(); ++i) {
        const Cell anchor{doors[i].r - 5, doors[i].c + static_cast<int>(i) * 3};
        object(anchor, {doors[i]});
        target(anchor, 100, i == 4 ? ZoneId(2) : ZoneId(1));
    }
    for (const Cell& d : _ORTHO_FIRST) s.occ().add_flag(Cell{20 + d.r, 30 + d.c}, Occ::SOLID);
    s.occ().discard_flag(Cell{19, 31}, Occ::SOLID);
    const auto before = s.guard_targets.size();
    stage.run(s);
    EXPECT_EQ(s.guard_targets.size(), before);
    // 3 x 100 x 1.5 x 1.25 = 562.5 gives level 2; one pile alone 187.5 gives level 1. The
    // fourth pile and the other zone's pile get guards of their own in the first pass; the
    // second pass finds every pile sealed.
    EXPECT_EQ(stage.placed, (std::vector<Placed>{{{19, 31}, "level_2", false},
                                                 {{18, 32}, "level_1", false},
                                                 {{17, 31}, "level_1", false}}));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(s.cells->guard_of(s.guard_targets[i].anchor), (Cell{19, 31}));
    EXPECT_EQ(s.cells->guard_of(s.guard_targets[3].anchor), (Cell{18, 32}));
    EXPECT_EQ(s.cells->guard_of(s.guard_targets[4].anchor), (Cell{17, 31}));
}

TEST_F(Guards, AFailedTargetJoinsALaterClusterAndLeftoversGetTheirOwnGuard) {
    const Cell a{15, 30}, b{15, 40}, far{26, 45};
    object(a, {{20, 30}});
    object(b, {{20, 32}});
    object(far, {{28, 45}});
    target(a, 100);
    target(b, 100);
    target(far, 100);
    // a's seat (19, 30) is refused; b's seat (19, 31) touches a's door too: both share it.
    for (const Cell& d : _ORTHO_FIRST) {
        s.occ().add_flag(Cell{20 + d.r, 30 + d.c}, Occ::SOLID);
        s.occ().add_flag(Cell{20 + d.r, 32 + d.c}, Occ::SOLID);
    }
    s.occ().discard_flag(Cell{19, 30}, Occ::SOLID);
    s.occ().discard_flag(Cell{19, 31}, Occ::SOLID);
    stage.refuse = CellSet{{19, 30}};
    // A guard left by an earlier step next to the far pile: it still gets its own in the
    // first pass, and none in the second.
    s.seat_guard(Cell{29, 46});
    stage.run(s);
    ASSERT_EQ(stage.placed.size(), 2u);
    EXPECT_EQ(stage.placed[0].cell, (Cell{19, 31}));
    EXPECT_EQ(stage.placed[0].subtype, "level_2");
    EXPECT_EQ(s.cells->guard_of(a), (Cell{19, 31}));
    EXPECT_EQ(s.cells->guard_of(b), (Cell{19, 31}));
    EXPECT_EQ(s.cells->guard_of(far), stage.placed[1].cell);
    EXPECT_TRUE(s.occ().has_flag(Cell{19, 31}, Occ::GUARD));
}

TEST_F(Guards, NoTargetsLeaveTheMapAndTheGeneratorAlone) {
    const core::Random before = s.rng;
    stage.run(s);
    EXPECT_TRUE(stage.placed.empty());
    EXPECT_TRUE(placement::testing::same_state(before, s.rng));
}

struct GuardsOnObstacles : stages::testing::WithSmallCatalogue {};

TEST_F(GuardsOnObstacles, TheObstacleUnderTheSeatGoesAndItsOtherCellsStayBlocked) {
    auto ctx = make_context();
    MapState& s = *ctx;
    auto monster = std::make_shared<mapfile::template_lib::LibEntry>(*entry("random_monster", "level_1"));
    core::Json fields = monster->json();
    fields["size"] = 240;
    monster->fields = std::make_shared<const core::Json>(std::move(fields));
    auto lib = library({entry("decorative", "rock"), monster});
    s.lib = lib.get();
    // A two-cell rock at (21, 30)-(21, 31) rings the door (20, 30); every other side is solid.
    ASSERT_TRUE(placement::_place_blob(s, lib->by_type["decorative"].front()->blob, 21, 30,
                                       {.obstacle = true, .kind = "decorative", .entry = lib->by_type["decorative"].front()}));
    // An obstacle that does not make its cells solid, as the fill's blockers do.
    for (const Cell& c : std::vector<Cell>{{21, 30}, {21, 31}}) {
        ASSERT_TRUE(s.cells->is_obstacle(c));
        s.occ().discard_flag(c, Occ::SOLID);
    }
    for (const Cell& d : _ORTHO_FIRST) {
        const Cell c{20 + d.r, 30 + d.c};
        if (!s.cells->is_obstacle(c)) s.occ().add_flag(c, Occ::SOLID);
    }
    const Cell anchor{15, 30};
    s.anchor_visit().insert_or_assign(anchor, Cell{20, 30});
    s.guard_targets.push_back({anchor, Cell{20, 30}, 100, ZoneId(1)});
    const std::size_t objects = s.map->objects.size();
    GuardStage().run(s);
    ASSERT_TRUE(s.cells->guard_of(anchor));
    const Cell seat = *s.cells->guard_of(anchor);
    EXPECT_EQ(seat, (Cell{21, 30}));
    EXPECT_TRUE(s.occ().has_flag(seat, Occ::GUARD));
    EXPECT_FALSE(s.occ().has_flag(seat, Occ::OBSTACLE | Occ::PLACED));
    // The rock gave way to the guard; its other cell is blocked again.
    EXPECT_TRUE(s.cells->blocks_foot(Cell{21, 31}));
    EXPECT_FALSE(s.cells->blocks_foot(seat));
    // The rock's record is out and the guard's in (the fixture's soils have no walk blocker,
    // so the freed cell is only marked).
    EXPECT_EQ(s.map->objects.size(), objects);
    EXPECT_EQ(s.cell_type().at(Cell{21, 30}), "random_monster");
}

}  // namespace

}  // namespace stages_guards_test
