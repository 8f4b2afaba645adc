/*
 * Runs the mirror stage on a small two-level map and checks what level 1 holds afterwards. The
 * fixture gives the levels different terrain. The tests add object records, note some of them in
 * the context as heroes, gates or boxes, call the stage, and read tiles, elevation and objects
 * back from the same context. Copies land behind the existing records in their order, so the
 * checks find them by index. The notes must be in place before the run, as the stage reads them to
 * choose how a record is copied. The last test calls two helpers without running the stage.
 */
#include "placement/services_fixture.hpp"
#include "stages/mirror/mirror.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "generator/shared.hpp"
#include "grid/map_geometry.hpp"
#include "layout/layout_fixture.hpp"
#include "mapfile/h4c_map.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/pandora.hpp"
#include "stages/links/portals.hpp"

namespace {

using brimsolt::grid::map_geometry::MapGeometry;
using brimsolt::mapfile::h4c_map::H4CMap;
using brimsolt::mapfile::terrain_unpacker::TileRecord;
using brimsolt::placement::pandora::PandoraManager;
using brimsolt::placement::pandora::box_object;
using brimsolt::generator::ObjectRef;
using namespace brimsolt::stages::mirror;
using namespace layout_test;

// The tag fills every byte that the position does not overwrite, so a byte changed by the stage
// stands out against it.
std::string record(int row, int col, int level, char tag) {
    std::string r(20, tag);
    return H4CMap::set_object_xy(r, row, col, level);
}

// A mirror context on a small two-level document: terrain differs between the levels.
struct MirrorFixture : ::testing::Test {
    Template t = cross_template();
    std::unique_ptr<MapState> ctx;
    std::size_t tpl = 0;

    void SetUp() override {
        t.kind = "mirror";
        ctx = brimsolt::placement::testing::serviced(make_ctx(t));
        H4CMap& doc = *ctx->map;
        doc.geo = MapGeometry(t.map_size, 2);
        tpl = static_cast<std::size_t>(doc.geo->tiles_per_level);
        doc.tiles.assign(2 * tpl, TileRecord{});
        // Variants cycle through 1 to 5, so tile 7 gets 3 and a copy that is shifted by one tile
        // fails the comparison.
        for (std::size_t i = 0; i < tpl; ++i) doc.tiles[i].variant = static_cast<int>(i % 5) + 1;
        const auto ehalf = static_cast<std::size_t>(*brimsolt::grid::map_geometry::elevation_by_size(t.map_size));
        // The second part is 10 bytes longer than the first, so the two levels differ in length as
        // well as in value.
        doc.elevation = std::string(ehalf, '\x05') + std::string(ehalf + 10, '\x01');
        doc.objects.clear();
        ctx->pandora = std::make_shared<PandoraManager>(&ctx->rng);
    }
    // Adds a record and returns its reference.
    ObjectRef add(std::string rec) {
        ctx->map->add_object(std::move(rec));
        // The reference is taken from the end of the list, so it has to be made before another
        // record is added.
        return ObjectRef::last_of(ctx->map->objects);
    }
};

TEST_F(MirrorFixture, CopiesTheSurfaceWithItsOwnersBoxesAndGates) {
    add(record(4, 5, 0, 'a'));                 // plain object
    add(record(6, 7, 1, 'u'));                 // already underground: neither copied nor counted
    const std::string hero = record(8, 9, 0, 'h');
    add(hero);
    _record_owned(*ctx, "hero", hero);
    records(*ctx).gates.push_back(add(record(10, 11, 0, 'g')));
    const std::string event = ctx->pandora->clone_event({{"gold", 500}});
    const ObjectRef box = add(box_object(12, 13, event));
    ctx->_mirror_pandora.push_back({box, event});
    // This box shares the event of the listed one but is left out of _mirror_pandora, which is
    // what makes its copy keep that event.
    const std::string unlisted_box = box_object(14, 15, event);
    add(unlisted_box);

    // A later step drops the first record: the others are still recognised.
    ctx->map->objects.erase(ctx->map->objects.begin());

    MirrorStage().run(*ctx);
    const H4CMap& doc = *ctx->map;
    for (std::size_t i = 0; i < tpl; ++i) ASSERT_EQ(doc.tiles[tpl + i].variant, doc.tiles[i].variant) << i;
    const std::size_t ehalf = doc.elevation.size() / 2;
    // Passes only if no '\x01' byte of the old lower level is left.
    EXPECT_EQ(doc.elevation, std::string(ehalf, '\x05') + std::string(ehalf, '\x05'));

    // Five records before: the level-1 one, hero, gate, two boxes; added: hero, box, box.
    ASSERT_EQ(doc.objects.size(), 8u);
    const std::string& hero_copy = doc.objects[5];
    // Indices 0 to 4 are the records that were there before the run, so 5 is the first copy. The
    // recorded gate gets none, which is why the hero's copy is followed directly by a box.
    EXPECT_EQ(H4CMap::object_xy(hero_copy).level, 1u);
    EXPECT_EQ(static_cast<int>(hero_copy[HERO_OWNER_BYTE]), 1);
    // Compared from byte 12 on, because the copy's level differs from that of the source record
    // and is stored before that byte.
    EXPECT_EQ(hero_copy.substr(12), _set_hero_owner(hero, 1).substr(12));
    // The listed box gets a new event with the same reward; the unlisted one is a plain copy.
    ASSERT_EQ(ctx->pandora->events.size(), 2u);
    EXPECT_EQ(ctx->pandora->events[1].second, ctx->pandora->events[0].second);
    EXPECT_EQ(doc.objects[6], box_object(12, 13, ctx->pandora->events[1].first, 1));
    EXPECT_EQ(doc.objects[7], H4CMap::set_object_xy(unlisted_box, 14, 15, 1));
}

TEST_F(MirrorFixture, AReplacedRecordIsCopiedAsAnOrdinaryOne) {
    const std::string hero = record(8, 9, 0, 'h');
    add(hero);
    _record_owned(*ctx, "hero", hero);
    ctx->map->objects.back()[16] = 'x';  // a later step rewrote the record
    MirrorStage().run(*ctx);
    ASSERT_EQ(ctx->map->objects.size(), 2u);
    // The hero note no longer applies once the bytes differ from those recorded: a copy made as a
    // hero would hold 1 here, while the plain copy keeps the tag.
    EXPECT_EQ(ctx->map->objects[1][HERO_OWNER_BYTE], 'h');
}

// A gateway pair of the surface copied as it is would join four gateways of one channel across
// both levels; each level keeps a pair of its own.
TEST_F(MirrorFixture, CopiesGatewaysOnChannelsOfTheirOwn) {
    namespace tl = brimsolt::mapfile::template_lib;
    namespace links = brimsolt::stages::links;
    ctx->lib = &brimsolt::generator::_shared_lib();
    const auto& gateways = ctx->lib->by_type.at("gateway");
    // Builds the first library gateway of the channel as a level 0 record. With no match it
    // reports a failure and returns an empty string, so the test runs on to its other checks.
    const auto placed = [&](std::string_view channel, int row, int col) {
        for (const auto& e : gateways)
            if (e->subtype == channel)
                return tl::patch_xy(tl::strip_player_link(tl::force_neutral_owner(e->blob)), row, col, 0);
        ADD_FAILURE() << "no gateway of channel " << channel;
        return std::string();
    };
    const std::vector<std::pair<int, int>> spots{{20, 30}, {40, 12}, {25, 26}};
    // The shift also bounds the index into spots, so a shift above 3 needs more spots here.
    for (std::size_t i = 0; i < links::MIRROR_CHANNEL_SHIFT; ++i)
        add(placed(links::_CHANNELS[i], spots[i].first, spots[i].second));
    add(record(4, 5, 0, 'a'));
    const std::vector<std::string> surface = ctx->map->objects;

    MirrorStage().run(*ctx);
    const auto& objects = ctx->map->objects;
    ASSERT_EQ(objects.size(), 2 * surface.size());
    for (std::size_t i = 0; i < surface.size(); ++i) EXPECT_EQ(objects[i], surface[i]) << i;
    for (std::size_t i = 0; i < links::MIRROR_CHANNEL_SHIFT; ++i) {
        // The twin of channel i sits one shift further on in _CHANNELS, so the table needs at
        // least twice the shift in entries.
        const std::string_view twin = links::_CHANNELS[i + links::MIRROR_CHANNEL_SHIFT];
        std::string expected = placed(twin, spots[i].first, spots[i].second);
        expected = H4CMap::set_object_xy(expected, spots[i].first, spots[i].second, 1);
        EXPECT_EQ(objects[surface.size() + i], expected) << "channel " << links::_CHANNELS[i];
        EXPECT_NE(objects[surface.size() + i].substr(12), surface[i].substr(12));
    }
    EXPECT_EQ(objects.back(), record(4, 5, 1, 'a'));
}

TEST(MirrorRecords, HeroOwnerAndRecordingChecks) {
    // Only the low eight bits of the owner are stored: 0x1FF becomes 0xFF. Sixteen bytes are
    // enough for a record, fifteen throw.
    EXPECT_EQ(_set_hero_owner(std::string(16, '\0'), 0x1FF)[HERO_OWNER_BYTE], '\xFF');
    EXPECT_THROW(_set_hero_owner(std::string(15, '\0'), 1), brimsolt::core::ValueError);
    Template t = cross_template();
    auto ctx = brimsolt::placement::testing::serviced(make_ctx(t));
    ctx->map->objects = {"abc"};
    // Recording needs the record to be on the map already; "xyz" does not match the single object
    // "abc".
    EXPECT_THROW(_record_owned(*ctx, "town", "xyz"), brimsolt::core::InternalError);
}

}  // namespace
