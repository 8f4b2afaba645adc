/*
 * Checks which cells an object occupies, can be visited from, guards and draws, relative to its
 * position. Footprints come from a fixture catalogue in the render frame, and a Shape combines the
 * footprint, shifted to the model frame, with the offsets of a catalogue view. Tests that need the
 * catalogue use a suite that installs it beforehand; the others build shapes by hand and only
 * exercise the queries. The queries add an anchor cell to the stored offsets, so expected cells
 * can be worked out by simple addition.
 */
#include "domain/shape.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

#include "core/json.hpp"
#include "data/catalog.hpp"
#include "data/footprint_data.hpp"
#include "domain/footprint.hpp"

using namespace brimsolt::domain::shape;
using brimsolt::core::Cell;
using brimsolt::core::Json;
using brimsolt::domain::footprint::Footprint;

namespace {

const std::string FIXTURE = std::string(BRIMSOLT_FIXTURES) + "/catalog/catalog_db.json";

// Points both the footprint data and the catalogue store at the same fixture file, once before the
// first test of the suite. Nothing puts the former data back, so the fixture stays installed for
// tests that run later in the same process.
class WithFixtureCatalogue : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        brimsolt::data::footprint_data::detail::use_catalog_file(FIXTURE);
        brimsolt::data::catalog::detail::install(brimsolt::data::catalog::Store::load(FIXTURE));
    }
};

const Json GOLD = {{"path", "objects/mines/GoldMine_1.bin"}, {"type", "mine"}, {"subtype", "gold"}};

// Lists the 36 cells of a 6 by 6 square row by row from its first corner. The order matters, since
// footprint cells are compared as vectors.
std::vector<Cell> town_cells(Cell first) {
    std::vector<Cell> out;
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c) out.push_back({first.r + r, first.c + c});
    return out;
}

}  // namespace

TEST_F(WithFixtureCatalogue, FootprintOfTownsAndEntries) {
    auto town = Footprint::of("town", nullptr);
    ASSERT_TRUE(town);
    EXPECT_TRUE(town->blocks_fly);
    // Town kinds ignore the entry: even with the gold mine's entry a random town has the town's
    // footprint.
    EXPECT_EQ(Footprint::of("random_town", &GOLD), town);
    // The same anchor gives cells one row and one column further on in the render frame than in
    // the model frame, so the square starts at (11, 21) here and at (10, 20) below.
    EXPECT_EQ(town->project_render({10, 20}), town_cells({11, 21}));
    EXPECT_EQ(town->project_model({10, 20}), town_cells({10, 20}));

    // Other kinds depend on their entry, so a missing entry or an unlisted path gives no
    // footprint, and callers must test the result before using it.
    EXPECT_FALSE(Footprint::of("mine", nullptr));
    const Json nothing = {{"path", "nothing.bin"}};
    EXPECT_FALSE(Footprint::of("mine", &nothing));

    const Json stone = {{"path", "Stone.bin"}, {"type", "stone"}};
    auto one = Footprint::of("stone", &stone);
    ASSERT_TRUE(one);
    EXPECT_FALSE(one->blocks_fly);
    EXPECT_EQ(one->project_render({4, 9}), (std::vector<Cell>{{4, 9}}));
    EXPECT_EQ(one->project_model({4, 9}), (std::vector<Cell>{{3, 8}}));

    const Json wall = {{"path", "w.bin"}, {"type", "wall"}};
    // Cells keep the order of the record and its repeats; (1, 2) is listed twice on purpose.
    EXPECT_EQ(Footprint::of("wall", &wall)->project_render({0, 0}), (std::vector<Cell>{{1, 2}, {1, 1}, {1, 2}}));

    // Footprints serve as keys: equal ones hash alike.
    std::unordered_set<Footprint> bodies = {*town, *Footprint::of("random_town", nullptr), *one,
                                            Footprint{one->render_offsets, true}};
    // Four entries leave three: the two town footprints are equal, while the single cell differs
    // from its copy in blocks_fly alone and counts separately.
    EXPECT_EQ(bodies.size(), 3u);
    EXPECT_EQ(std::hash<Footprint>{}(*town), std::hash<Footprint>{}(*Footprint::of("random_town", &stone)));
}

// The body, guards and sprite are stored in the model frame, one less in row and column than in
// the render frame, while visits are taken as they stand. Mixing the frames would move the
// entrance away from the body by one cell.
TEST_F(WithFixtureCatalogue, ShapeOfShiftsBodyGuardsAndSpriteButNotVisits) {
    brimsolt::data::catalog::CatalogObject cat(GOLD);
    Shape s = Shape::of("mine", &GOLD, &cat);
    EXPECT_EQ(s.body, (Offsets{{-1, -1}, {-1, 0}, {0, 0}, {0, 1}}));
    EXPECT_TRUE(s.blocks_fly);
    EXPECT_EQ(s.visits, (Offsets{{1, 2}, {1, 1}}));
    EXPECT_EQ(s.guards, (Offsets{{1, 1}, {1, 0}}));
    EXPECT_EQ(s.sprite, (Offsets{{-1, -1}, {-1, 0}, {0, 0}, {0, 1}, {-1, 1}}));
    EXPECT_FALSE(s.walk_onto);
    EXPECT_EQ(Shape::of("mine", &GOLD, &cat), s);
    EXPECT_EQ(std::hash<Shape>{}(Shape::of("mine", &GOLD, &cat)), std::hash<Shape>{}(s));

    // Without a catalogue view the body is still found, but visits, guards and sprite stay empty.
    Shape no_view = Shape::of("mine", &GOLD);
    EXPECT_EQ(no_view.body, s.body);
    EXPECT_TRUE(no_view.visits.empty() && no_view.guards.empty() && no_view.sprite.empty());

    // A view whose record has no visit, guard or sprite values.
    const Json chest = {{"path", "Chest.bin"}, {"type", "treasure"}, {"subtype", "chest"}};
    brimsolt::data::catalog::CatalogObject chest_view(chest);
    Shape c = Shape::of("treasure", &chest, &chest_view);
    EXPECT_TRUE(c.body.empty());
    EXPECT_EQ(c.visits, (Offsets{{0, 0}}));  // a pickup's own cell
    EXPECT_TRUE(c.guards.empty());
    EXPECT_TRUE(c.sprite.empty());  // the first record of the key has no decoration
    EXPECT_TRUE(c.walk_onto);

    Shape town = Shape::of("town", &GOLD);
    EXPECT_EQ(town.body, town_cells({0, 0}));
    EXPECT_TRUE(town.blocks_fly);
    // The town was built without a view and has no visits, so there is no cell to reach it from
    // and it claims its body alone.
    EXPECT_TRUE(town.accessible_at({3, 3}).empty());
    EXPECT_TRUE(town.entrance_guards_at({3, 3}).empty());
    EXPECT_EQ(town.claimed_at({3, 3}), town.body_at({3, 3}));
}

TEST(Shape, TruthAndEmptyQueries) {
    Shape none;
    EXPECT_FALSE(none);
    EXPECT_TRUE(none.body_at({0, 0}).empty());
    EXPECT_TRUE(none.accessible_at({0, 0}).empty());
    EXPECT_TRUE(none.blocking_offsets().empty());
    Shape guards_only{.guards = {{1, 1}}, .blocks_fly = true};
    // Guards and blocks_fly do not make a shape count as present, whereas a sprite alone does, as
    // the last check shows.
    EXPECT_FALSE(guards_only);
    EXPECT_EQ(guards_only.guards_at({2, 2}), (Cells{{3, 3}}));
    // With no visits to choose by, every guard counts as an entrance guard.
    EXPECT_EQ(guards_only.entrance_guards_at({2, 2}), (Cells{{3, 3}}));
    EXPECT_TRUE((Shape{.sprite = {{0, 0}}}));
}

TEST(Shape, AccessBlockingAndClaims) {
    Shape s{.body = {{0, 0}}, .visits = {{1, 0}}};
    // The visit cell is (6, 5). It is not walked onto, so it is reached from its four side
    // neighbours, less (5, 5), which the body covers.
    EXPECT_EQ(s.accessible_at({5, 5}), (Cells{{7, 5}, {6, 4}, {6, 6}}));
    EXPECT_EQ(s.blocking_at({5, 5}), (Cells{{5, 5}, {6, 5}}));
    EXPECT_EQ(s.claimed_at({5, 5}), (Cells{{5, 5}, {6, 5}}));
    EXPECT_EQ(s.blocking_offsets(), (Offsets{{0, 0}, {1, 0}}));
    Shape onto{.body = {{0, 0}}, .visits = {{1, 0}}, .walk_onto = true};
    // When the object is walked onto, the visit cell itself is the cell to reach, and it no longer
    // blocks; only the body does.
    EXPECT_EQ(onto.accessible_at({5, 5}), (Cells{{6, 5}}));
    EXPECT_EQ(onto.blocking_at({5, 5}), (Cells{{5, 5}}));
    EXPECT_EQ(onto.blocking_offsets(), (Offsets{{0, 0}}));
    Shape shared{.body = {{0, 1}, {0, 0}}, .visits = {{0, 0}, {-1, 2}}};
    // The offset (0, 0) is both body and visit and appears once in the merged result.
    EXPECT_EQ(shared.blocking_offsets(), (Offsets{{-1, 2}, {0, 0}, {0, 1}}));
}

TEST(Shape, EntranceGuards) {
    const Offsets visits = {{1, 0}, {0, 2}};
    Shape s{.visits = visits, .guards = {{2, 0}, {0, 3}, {1, 1}}};
    // Only guards beside the visit at (1, 0) are kept: (2, 0) and (1, 1) become (12, 10) and (11,
    // 11). The guard at (0, 3) is dropped although it stands next to the other visit, (0, 2).
    EXPECT_EQ(s.entrance_guards_at({10, 10}), (Cells{{12, 10}, {11, 11}}));
    Shape far{.visits = visits, .guards = {{0, 3}}};
    // If no guard stands beside that visit, all guards are returned instead of none, so a guarded
    // object does not appear unguarded.
    EXPECT_EQ(far.entrance_guards_at({10, 10}), (Cells{{10, 13}}));
    Shape no_visits{.guards = {{2, 0}, {0, 3}}};
    EXPECT_EQ(no_visits.entrance_guards_at({10, 10}), (Cells{{12, 10}, {10, 13}}));
    Shape no_guards{.visits = visits};
    EXPECT_TRUE(no_guards.entrance_guards_at({10, 10}).empty());
}

TEST(Shape, ToModelAndHashing) {
    // Each offset loses 1 in both row and column, so (0, 3) becomes (-1, 2); negative results are
    // valid.
    EXPECT_EQ(Shape::_to_model({{1, 1}, {0, 3}, {1, 1}}), (Offsets{{0, 0}, {-1, 2}, {0, 0}}));
    std::unordered_set<Shape> set = {Shape{.body = {{0, 0}}}, Shape{.body = {{0, 0}}}, Shape{.visits = {{0, 0}}}};
    // The same offset as body and as visit makes two different shapes, while the two equal bodies
    // collapse into one.
    EXPECT_EQ(set.size(), 2u);
}
