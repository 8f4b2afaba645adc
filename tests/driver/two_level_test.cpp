/*
 * Checks how two one-level maps are merged into one map of two levels, and how a template is split
 * into the parts that each level is generated from. The merge tests share a fixture with an
 * underground context and a surface document made of small hand-built tiles and records.
 * merge_levels writes its result into the underground context's own map and returns a reference to
 * it, so a test that merges twice has to restore that map in between. The split tests need nothing
 * but a template.
 */
#include "driver/two_level.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.hpp"
#include "grid/map_geometry.hpp"
#include "layout/layout_fixture.hpp"
#include "mapfile/h4c_map.hpp"
#include "placement/monster_army.hpp"
#include "placement/services_fixture.hpp"

namespace {

using brimsolt::core::ValueError;
using brimsolt::grid::map_geometry::MapGeometry;
using brimsolt::mapfile::h4c_map::H4CMap;
using brimsolt::mapfile::terrain_unpacker::TileRecord;
using namespace brimsolt::driver::two_level;
using namespace layout_test;

// A record at (row, col, level 0): plain, or a compact army.
std::string record(int row, int col, bool army = false) {
    // The two kinds differ in length and from byte 12 on. The seven bytes are replaced in place,
    // so an army keeps its 24 bytes only while ARMY_HEADER is seven bytes long.
    std::string r(army ? 24 : 16, '\0');
    r = H4CMap::set_object_xy(r, row, col, 0);
    if (army) r.replace(12, 7, brimsolt::placement::monster_army::ARMY_HEADER);
    else r[12] = static_cast<char>(0x42);
    return r;
}

std::vector<TileRecord> tiles(std::size_t n, int variant, int mountain) {
    TileRecord t;
    t.variant = variant;
    t.mountain_kind = mountain;
    return std::vector<TileRecord>(n, t);
}

// The two levels differ in variant, elevation and object positions, so a mix-up between them shows
// in the merged map.
struct MergeFixture : ::testing::Test {
    Template t = cross_template();
    std::unique_ptr<MapState> under = brimsolt::placement::testing::serviced(make_ctx(t));
    H4CMap surface;
    std::size_t tpl = 0;

    void SetUp() override {
        tpl = static_cast<std::size_t>(under->geo().tiles_per_level);
        under->map->tiles = tiles(tpl, 3, 0);
        // The only mountain tile underground; next to the flat tile 0 it shows both ways the merge
        // treats a variant.
        under->map->tiles[1].mountain_kind = 2;
        under->map->elevation = std::string(100, '\x07');
        under->map->objects = {record(5, 6), record(7, 8, true)};
        surface.tiles = tiles(tpl, 1, 0);
        surface.elevation = std::string(100, '\x09');
        surface.objects = {record(1, 2), record(3, 4, true), record(9, 9)};
    }
};

TEST_F(MergeFixture, StacksTheLevelsAndPutsTheArmiesLast) {
    H4CMap& doc = merge_levels(*under, surface, t.map_size);
    EXPECT_EQ(&doc, under->map.get());
    ASSERT_EQ(doc.tiles.size(), 2 * tpl);
    EXPECT_EQ(doc.tiles[0].variant, 1);
    EXPECT_EQ(doc.tiles[0].cave_data, 0);
    // Surface tiles fill 0 to tpl - 1 and underground tiles follow, so index tpl is the
    // underground's first tile.
    EXPECT_EQ(doc.tiles[tpl].cave_data, UNDERGROUND_CAVE_DATA);
    EXPECT_EQ(doc.tiles[tpl].variant, 0);      // no mountain: flat variant
    EXPECT_EQ(doc.tiles[tpl + 1].variant, 3);  // a mountain keeps its variant
    // The surface's elevation is kept, while the underground's 0x07 bytes are replaced by zeros
    // and not carried over.
    EXPECT_EQ(doc.elevation, std::string(100, '\x09') + std::string(100, '\0'));
    ASSERT_TRUE(doc.geo);
    EXPECT_EQ(doc.geo->num_levels, 2);

    // Surface others, underground others, surface armies, underground armies.
    struct Want {
        std::uint32_t row, col, level;
    };
    const std::vector<Want> want = {{1, 2, 0}, {9, 9, 0}, {5, 6, 1}, {3, 4, 0}, {7, 8, 1}};
    ASSERT_EQ(doc.objects.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        // All records were made on level 0. The merge rewrites the level of the underground ones
        // and keeps their row and column: (5, 6, 0) becomes (5, 6, 1).
        const auto [r, c, level, flag] = H4CMap::object_xy(doc.objects[i]);
        EXPECT_EQ(r, want[i].row) << i;
        EXPECT_EQ(c, want[i].col) << i;
        EXPECT_EQ(level, want[i].level) << i;
    }
    EXPECT_EQ(doc.num_objects, 5);
    EXPECT_TRUE(doc._objects_dirty);
}

TEST_F(MergeFixture, TakingTheSurfaceMergesAsCopyingDoes) {
    // Records with lists of their own, which a move hands over and a copy duplicates.
    surface.tiles[0].deltas.resize(2);
    surface.tiles[tpl - 1].intersections.resize(1);
    surface.tiles[tpl - 1].num_intersections = 1;
    // The first merge overwrites the underground map, so it is saved here and put back before the
    // second.
    const H4CMap kept_under = *under->map;
    // Has to be a copy: a reference would point at the document that the second merge writes into,
    // and the comparison would be of that document with itself.
    const H4CMap copied = merge_levels(*under, surface, t.map_size);
    *under->map = kept_under;
    H4CMap given = surface;
    const H4CMap& taken = merge_levels(*under, std::move(given), t.map_size);
    EXPECT_EQ(taken.tiles, copied.tiles);
    EXPECT_EQ(taken.objects, copied.objects);
    EXPECT_EQ(taken.elevation, copied.elevation);
    EXPECT_EQ(taken.num_objects, copied.num_objects);
}

TEST_F(MergeFixture, RefusesADocumentOfOtherThanOneLevel) {
    // Four cases: the surface copied or offered by move, with either the surface or the
    // underground holding twice the tiles of one level.
    for (const bool take : {false, true})
        for (const bool surface_side : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "take " << take << " surface side " << surface_side);
            H4CMap two = surface;
            if (surface_side) two.tiles = tiles(2 * tpl, 1, 0);
            else under->map->tiles = tiles(2 * tpl, 1, 0);
            const auto objects = under->map->objects;
            try {
                // The move only offers the document. The size check has to come before anything is
                // taken out of it, or the checks on `two` below fail.
                if (take) merge_levels(*under, std::move(two), t.map_size);
                else merge_levels(*under, two, t.map_size);
                FAIL() << "merged";
            } catch (const ValueError& e) {
                EXPECT_STREQ(e.what(), "passes must be 1-level");
            }
            EXPECT_EQ(under->map->objects, objects);
            // A refused surface keeps what it holds, even when it was offered to be taken.
            EXPECT_EQ(two.objects, surface.objects);
            EXPECT_EQ(two.tiles.size(), surface_side ? 2 * tpl : tpl);
            // Puts back a one-level underground, so that the next case is refused only for the
            // side it means to test.
            under->map->tiles = tiles(tpl, 3, 0);
        }
}

// Zones 4 and 5 lie underground and 1 to 3 on the surface. Links 1-2 and 1-3 stay on the surface,
// 5-4 stays underground, and 1-4 and 3-5 cross between the levels.
Template two_level_template() {
    Template t = cross_template();
    t.has_underground = true;
    t.players = {1, 2};
    t.teams = {{1}, {2}};
    t.zones.at(ZoneId(4)).placement = "underground";
    t.zones.at(ZoneId(5)).placement = "underground";
    auto c = [](int a, int b) { return link(ZoneId(a), ZoneId(b)); };
    t.connections = {c(1, 2), c(1, 4), c(5, 4), c(3, 5), c(1, 3)};
    return t;
}

TEST(TwoLevelSplit, KindPlacementsAndSubTemplates) {
    Template t = two_level_template();
    EXPECT_TRUE(is_two_level(t));
    // Each copy breaks one condition and keeps the others: a mirror, a template without an
    // underground, and one where no zone is placed there are not split.
    Template mirror = t;
    mirror.kind = "mirror";
    EXPECT_FALSE(is_two_level(mirror));
    Template flat = t;
    flat.has_underground = false;
    EXPECT_FALSE(is_two_level(flat));
    Template none = t;
    for (auto& [id, z] : none.zones) z.placement = "arbitrary";
    EXPECT_FALSE(is_two_level(none));

    const auto [under, surf] = _split_zone_ids(t);
    EXPECT_EQ(under, (std::vector<ZoneId>{4, 5}));
    EXPECT_EQ(surf, (std::vector<ZoneId>{1, 2, 3}));

    // Players and teams come from the caller and not from the template, which has players 1 and 2
    // while the part gets only 0.
    const Template sub = _sub_template(t, under, {0}, {{0}});
    EXPECT_EQ(sub.zones.size(), 2u);
    ASSERT_EQ(sub.connections.size(), 1u);  // only the link between two underground zones
    // The link was written as 5-4 and keeps that direction; its ends are not sorted.
    EXPECT_EQ(sub.connections[0].zone_a, ZoneId(5));
    EXPECT_EQ(sub.players, (std::vector<int>{0}));
    EXPECT_FALSE(sub.has_underground);
    EXPECT_TRUE(t.has_underground);  // the template handed in stays as it was
    EXPECT_EQ(t.zones.size(), 5u);
}

}  // namespace
