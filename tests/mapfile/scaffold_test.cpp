// The scaffold: the asset made at build time, fresh documents from it, the once-per-process
// cache, and the donor-map path used when the asset is missing.
#include "mapfile/scaffold.hpp"

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "core/paths.hpp"
#include "data/rmg_data.hpp"
#include "grid/map_geometry.hpp"
#include "mapfile/h4c_test_util.hpp"
#include "mapfile/map_restrictions.hpp"
#include "mapfile/map_settings.hpp"

namespace brimsolt::mapfile {
namespace {

using h4c_map::H4CMap;
using h4c_stream::Bytes;
using testutil::TempDir;
namespace sd = scaffold::detail;

// The asset is read straight from the program folder, past the scaffold's own cache, so these
// calls don't count in blob_reads_for_tests and the bytes can serve as the expected value.
Bytes asset_bytes() { return data::rmg_data::read_bytes(core::program_dir() / "assets" / "scaffold.bin"); }

// Every test starts with empty cache slots and the program's own assets folder.
class Scaffold : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // Runs before and after each test, so an assets folder, donor path or cached blob set by one
    // test can't reach the next, even one in another fixture.
    static void reset() {
        sd::set_assets_folder_for_tests({});
        sd::set_donor_path_for_tests({});
        sd::reset_cache_for_tests();
    }
};

TEST_F(Scaffold, AssetHoldsEveryBlockTheSettingsLookFor) {
    const Bytes blob = asset_bytes();
    ASSERT_GE(blob.size(), 15u);
    EXPECT_EQ(blob.substr(0, 10), "H4CAMPAIGN");
    const sd::Parsed p = sd::parse_blob(blob);
    EXPECT_EQ(p.scenario.scenario_version, 29);
    std::vector<int> colors;
    for (const auto& s : p.scenario.players) colors.push_back(static_cast<int>(s.color));
    EXPECT_EQ(colors, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // An events block of four empty lists reads as present.
    ASSERT_TRUE(p.events.has_value());
    EXPECT_EQ(*p.events, h4c_events::EventsBlock{});

    const auto block = map_settings::detail::_find_player_info_block(p.middle, colors);
    ASSERT_TRUE(block.has_value());
    // The unit is read from the 5 bytes before the block, and this check keeps start - 5 from
    // wrapping below zero.
    ASSERT_GE(block->start, 5u);
    EXPECT_EQ(p.middle.substr(block->start - 5, 5), map_settings::ORACLE_UNIT);
    const auto c = map_restrictions::detail::find_carryover_in(p.middle);
    ASSERT_TRUE(c.has_value());
    const auto start = map_restrictions::detail::restriction_block_start(p.middle, *c);
    ASSERT_TRUE(start.has_value());
    // The order inside the middle matters too: the restriction block lies past the end of the
    // player info block.
    EXPECT_GT(*start, block->end);
    const auto [summary, after] = map_restrictions::parse_block(p.middle, *start);
    EXPECT_EQ(summary.carryover_in, Bytes(31, '\xFF'));
    EXPECT_EQ(after + 4 + 4, p.middle.size());  // opaque tail, then the object count
    EXPECT_EQ(p.middle.substr(p.middle.size() - 4), Bytes(4, '\0'));
}

TEST_F(Scaffold, BuildGivesFreshDocumentOfSizeAndLevels) {
    const sd::Parsed p = sd::parse_blob(asset_bytes());
    struct Case {
        int size;
        int levels;
    };
    for (const Case& k : {Case{76, 1}, Case{152, 2}, Case{304, 1}}) {
        // Size and levels are folded into one number for the trace: 76 with 1 level shows as 761,
        // 152 with 2 levels as 1522.
        SCOPED_TRACE(k.size * 10 + k.levels);
        const H4CMap m = scaffold::build(k.size, k.levels);
        const grid::map_geometry::MapGeometry geo(k.size, k.levels);
        ASSERT_TRUE(m.scenario && m.geo && m.file_header);
        EXPECT_EQ(*m.file_header, p.file_header);
        EXPECT_EQ(m.scenario->map_size, k.size);
        EXPECT_EQ(m.scenario->num_levels, k.levels);
        EXPECT_EQ(m.geo->num_levels, k.levels);
        EXPECT_EQ(m.sub_version, p.scenario.scenario_version);
        EXPECT_EQ(m.scenario->sub_version, p.scenario.sub_version);
        // Only size and levels differ from the scaffold's scenario.
        auto sm = *m.scenario;
        // The two changed fields are put back in a copy, so one comparison covers everything else
        // that the record's equality looks at.
        sm.map_size = p.scenario.map_size;
        sm.num_levels = p.scenario.num_levels;
        EXPECT_EQ(sm, p.scenario);
        EXPECT_EQ(m.events, p.events);
        EXPECT_EQ(m.middle, p.middle);
        // Tiles and elevation both grow with the number of levels, so the two-level case is the
        // one that would show a per-level size used for the whole map.
        ASSERT_EQ(static_cast<std::int64_t>(m.tiles.size()), k.levels * geo.tiles_per_level);
        for (const auto& t : m.tiles) {
            ASSERT_EQ(t, terrain_unpacker::make_uniform_tile(terrain_unpacker::TERRAIN_GRASS, 0));
        }
        EXPECT_EQ(m.elevation, Bytes(static_cast<std::size_t>(
                                         k.levels * *grid::map_geometry::elevation_by_size(k.size)), '\0'));
        EXPECT_TRUE(m.objects.empty());
        EXPECT_EQ(m.num_objects, 0);
        EXPECT_TRUE(m._objects_dirty);
        EXPECT_TRUE(m.placed_events_raw.empty());
    }
    // Three builds, one read: the blob is cached by the first, and the asset_bytes call above
    // isn't counted.
    EXPECT_EQ(sd::blob_reads_for_tests(), 1);
    // 100 is no map size the lookup knows, and build says so with an error instead of making a
    // document.
    EXPECT_THROW(scaffold::build(100, 1), core::LookupError);
}

TEST_F(Scaffold, SavedDocumentLoadsBackWithTheScaffoldHeader) {
    TempDir dir;
    for (int levels : {1, 2}) {
        H4CMap m = scaffold::build(76, levels);
        m.save(dir / "m.h4c");
        const Bytes file = h4c_gzip::read_file_bytes(dir / "m.h4c");
        EXPECT_EQ(file.substr(0, 15), asset_bytes().substr(0, 15));
        const H4CMap back(dir / "m.h4c");
        EXPECT_EQ(back.scenario, m.scenario);
        EXPECT_EQ(back.events, m.events);
        EXPECT_EQ(back.middle, m.middle);
        EXPECT_EQ(back.tiles.size(), m.tiles.size());
        EXPECT_EQ(back.elevation, m.elevation);
        EXPECT_EQ(back.num_objects, 0);
    }
}

TEST_F(Scaffold, DocumentsShareNothingThatCanChange) {
    H4CMap a = scaffold::build(76, 1);
    // Built before a is changed, this document holds what a later build must still give.
    const H4CMap fresh = scaffold::build(76, 1);
    a.scenario->name = "changed";
    a.scenario->players.clear();
    a.events->timed.emplace_back();
    a.middle[0] = '\x7F';
    (*a.file_header)[0] = 'X';
    a.tiles[0].base_terrain = 3;
    const H4CMap b = scaffold::build(76, 1);
    EXPECT_EQ(b.scenario, fresh.scenario);
    EXPECT_EQ(b.events, fresh.events);
    EXPECT_EQ(b.middle, fresh.middle);
    EXPECT_EQ(b.file_header, fresh.file_header);
    EXPECT_EQ(b.tiles[0], fresh.tiles[0]);
    // All three builds came from one read, so the equal results are not due to the asset being
    // read again.
    EXPECT_EQ(sd::blob_reads_for_tests(), 1);
}

// With neither asset nor donor in place, build goes on to the donor path and lets the loader's
// FileNotFoundError out. The failure leaves no cache entry behind, which is why the second build
// needs no reset to see the new asset.
TEST_F(Scaffold, MissingAssetFallsBackToDonorAndFailsWithTheLoadersError) {
    TempDir assets;
    sd::set_assets_folder_for_tests(assets / "");
    sd::set_donor_path_for_tests(assets / "no_donor.h4c");
    EXPECT_THROW(scaffold::build(76, 1), core::FileNotFoundError);
    EXPECT_EQ(sd::blob_reads_for_tests(), 0);  // nothing cached

    // The asset put in place is read by the next build, in its scrambled form too.
    testutil::write_file(assets / "scaffold.bin.enc", data::rmg_data::encrypt(asset_bytes()));
    const H4CMap m = scaffold::build(76, 1);
    EXPECT_EQ(m.middle, sd::parse_blob(asset_bytes()).middle);
}

TEST_F(Scaffold, DonorMapGivesTheScaffold) {
    TempDir dir;
    // A donor whose events block reads.
    H4CMap donor = scaffold::build(152, 1);
    donor.scenario->name = "Donor";
    donor.save(dir / "donor.h4c");
    const Bytes derived = scaffold::derive_blob(dir / "donor.h4c");
    const sd::Parsed p = sd::parse_blob(derived);
    EXPECT_EQ(p.file_header, *donor.file_header);
    EXPECT_EQ(p.scenario, *donor.scenario);
    EXPECT_EQ(p.events, donor.events);
    EXPECT_EQ(p.middle, donor.middle);

    // A donor whose events block does not read: no events bytes, the whole middle kept.
    H4CMap bad = scaffold::build(76, 1);
    bad.events.reset();
    // With the events block dropped, these six bytes stand where a reader would look for one, and
    // they don't form a block it accepts. The ASSERT on bad_back proves this before the rest
    // relies on it.
    bad.middle = testutil::bytes({5, 0, 0xEE, 0xEE, 0xEE, 0xEE}) + bad.middle;
    bad.save(dir / "bad.h4c");
    const H4CMap bad_back(dir / "bad.h4c");
    ASSERT_FALSE(bad_back.events.has_value());
    const Bytes derived_bad = scaffold::derive_blob(dir / "bad.h4c");
    // Without readable events the blob is header, scenario and middle joined directly, so
    // parse_blob has to notice the absence from the bytes alone.
    EXPECT_EQ(derived_bad, *bad.file_header + h4c_scenario::serialize_scenario_map(*bad.scenario) +
                               bad_back.middle);
    const sd::Parsed pb = sd::parse_blob(derived_bad);
    EXPECT_FALSE(pb.events.has_value());
    EXPECT_EQ(pb.middle, bad_back.middle);

    // With the asset missing, a process that has not read the scaffold yet reads the donor.
    sd::reset_cache_for_tests();
    TempDir empty;
    // The reset above matters because earlier builds in this test filled the cache from the asset;
    // without it the next build would use that and not look at the donor.
    sd::set_assets_folder_for_tests(empty / "");
    sd::set_donor_path_for_tests(dir / "donor.h4c");
    const H4CMap m = scaffold::build(76, 1);
    EXPECT_EQ(m.scenario->name, "Donor");
    // The donor has size 152, so 76 shows that the size asked for replaces the donor's.
    EXPECT_EQ(m.scenario->map_size, 76);
}

TEST_F(Scaffold, RefusedScenarioKeepsTheBytesButNotTheParse) {
    TempDir assets;
    Bytes blob = asset_bytes();
    blob[15] = 30;  // scenario version 30
    testutil::write_file(assets / "scaffold.bin", blob);
    sd::set_assets_folder_for_tests(assets / "");
    // Both builds fail with the same message but one read is counted: the bytes are cached before
    // they are parsed, and each build tries the parse again.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(testutil::error_of([] { scaffold::build(76, 1); }), "scenario_version out of range: 30");
    }
    EXPECT_EQ(sd::blob_reads_for_tests(), 1);

    // Too short for a scenario record: the stream's end-of-data error.
    EXPECT_THROW(sd::parse_blob(blob.substr(0, 16)), h4c_stream::EndOfDataError);
}

}  // namespace
}  // namespace brimsolt::mapfile
