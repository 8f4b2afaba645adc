#include "placement/doorsteps.hpp"

#include <gtest/gtest.h>

#include "placement/placement_fixture.hpp"

using namespace brimsolt;
using namespace brimsolt::placement;
using namespace brimsolt::placement::testing;

namespace {

// An interactive object at `anchor` whose visit cells are `visits`.
void add_object(MapState& s, Cell anchor, std::vector<Cell> visits) {
    s.objects.emplace_back("hut", anchor);
    s.anchor_visits().insert_or_assign(anchor, std::move(visits));
}

}  // namespace

TEST(Doorsteps, LastOpenDoorstepAndWhatCountsAsOpen) {
    // The hut at (20, 30) is entered at (21, 30); its doorsteps are (20, 30), (22, 30),
    // (21, 29) and (21, 31). The first three are shut, each in another way.
    const auto shut_three = [](MapState& s) {
        add_object(s, Cell{20, 30}, {{21, 30}});
        s.occ().add_flag(Cell{20, 30}, Occ::SOLID);
        s.occ().add_flag(Cell{22, 30}, Occ::OBJ_BODY);
        s.occ().add_flag(Cell{21, 29}, Occ::OBSTACLE);
    };
    auto ctx = make_context();
    MapState& s = *ctx;
    shut_three(s);
    EXPECT_TRUE(is_last_doorstep(s, Cell{21, 31}));
    EXPECT_FALSE(is_last_doorstep(s, Cell{22, 30}));  // (21, 31) is still open
    EXPECT_FALSE(is_last_doorstep(s, Cell{21, 31}, Cell{20, 30}));
    EXPECT_FALSE(is_last_doorstep(s, Cell{30, 30}));  // nobody's doorstep
    EXPECT_FALSE(is_last_doorstep(s, Cell{21, 30}));  // the visit cell itself is no doorstep
    // The cell asked about never counts as open, shut or not.
    s.occ().add_flag(Cell{21, 31}, Occ::OBSTACLE);
    EXPECT_TRUE(is_last_doorstep(s, Cell{21, 31}));
    // A walk-onto cell is open whatever else it carries.
    s.occ().add_flag(Cell{21, 29}, Occ::WALK_ONTO);
    EXPECT_FALSE(is_last_doorstep(s, Cell{21, 31}));
    // A second visit cell beside the first is a doorstep of its own object, open when free.
    auto two = make_context();
    shut_three(*two);
    two->anchor_visits().insert_or_assign(Cell{20, 30}, std::vector<Cell>{{21, 30}, {21, 31}});
    for (const Cell& c : {Cell{20, 31}, Cell{22, 31}}) two->occ().add_flag(c, Occ::SOLID);
    EXPECT_FALSE(is_last_doorstep(*two, Cell{21, 32}));  // the visit cells are open doorsteps
    two->occ().add_flag(Cell{21, 31}, Occ::OBJ_BODY);
    EXPECT_FALSE(is_last_doorstep(*two, Cell{21, 32}));  // (21, 30) still is
    two->occ().add_flag(Cell{21, 30}, Occ::OBJ_BODY);
    EXPECT_TRUE(is_last_doorstep(*two, Cell{21, 32}));
    // A cell shared with a neighbour that has other ways in: the shut object decides.
    auto shared = make_context();
    shut_three(*shared);
    add_object(*shared, Cell{20, 32}, {{21, 32}});
    EXPECT_TRUE(is_last_doorstep(*shared, Cell{21, 31}));
    EXPECT_FALSE(is_last_doorstep(*shared, Cell{21, 31}, Cell{20, 30}));
}

TEST(Doorsteps, DoorstepsOffTheDiamondAreShut) {
    auto ctx = make_context();
    MapState& s = *ctx;
    const auto& geo = s.geo();
    // A cell of the rim whose upper neighbour lies outside the diamond.
    std::optional<Cell> rim;
    for (const auto& t : geo.iter_cells())
        if (!geo.in_diamond(t.row - 1, t.col) && geo.in_diamond(t.row + 1, t.col)) {
            rim = Cell{t.row, t.col};
            break;
        }
    ASSERT_TRUE(rim);
    add_object(s, *rim + Cell{1, 0}, {*rim});
    std::vector<Cell> inside;
    for (const Cell& d : {Cell{1, 0}, Cell{0, -1}, Cell{0, 1}})
        if (geo.in_diamond(rim->r + d.r, rim->c + d.c)) inside.push_back(*rim + d);
    ASSERT_FALSE(inside.empty());
    for (std::size_t i = 1; i < inside.size(); ++i) s.occ().add_flag(inside[i], Occ::SOLID);
    EXPECT_TRUE(is_last_doorstep(s, inside[0]));
}

TEST(Doorsteps, IndexSourcesCacheAndLaterObjects) {
    auto ctx = make_context();
    MapState& s = *ctx;
    // Nothing to index: every answer is false and the empty index stays cached.
    EXPECT_FALSE(is_last_doorstep(s, Cell{21, 31}));
    const DoorstepOwners* empty = &doorstep_owners(s);
    EXPECT_TRUE(empty->by_cell.empty());
    EXPECT_EQ(&doorstep_owners(s), empty);
    // An object placed after the first query is protected at the next one.
    add_object(s, Cell{20, 30}, {{21, 30}});
    for (const Cell& c : {Cell{20, 30}, Cell{22, 30}, Cell{21, 29}}) s.occ().add_flag(c, Occ::SOLID);
    EXPECT_TRUE(is_last_doorstep(s, Cell{21, 31}));
    ASSERT_EQ(doorstep_owners(s).by_cell.at(Cell{21, 31}).size(), 1u);
    // A guard target at an object's anchor adds no second record; one elsewhere is indexed.
    s.guard_targets.push_back(generator::GuardTarget{Cell{20, 30}, Cell{21, 30}, 100.0, domain::ZoneId(1)});
    EXPECT_EQ(doorstep_owners(s).by_cell.at(Cell{21, 31}).size(), 1u);
    s.anchor_visits().insert_or_assign(Cell{40, 30}, std::vector<Cell>{{41, 30}});
    s.guard_targets.push_back(generator::GuardTarget{Cell{40, 30}, Cell{41, 30}, 100.0, domain::ZoneId(2)});
    for (const Cell& c : {Cell{40, 30}, Cell{42, 30}, Cell{41, 29}}) s.occ().add_flag(c, Occ::SOLID);
    EXPECT_TRUE(is_last_doorstep(s, Cell{41, 31}));
    // Without changes the index is reused; a doorstep blocked since is read as blocked.
    const DoorstepOwners* built = &doorstep_owners(s);
    s.occ().discard_flag(Cell{21, 29}, Occ::SOLID);
    EXPECT_FALSE(is_last_doorstep(s, Cell{21, 31}));
    EXPECT_EQ(&doorstep_owners(s), built);
    EXPECT_NE(&doorstep_owners(s, true), built);
}
