#include "mapfile/h4c_map.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "h4c_test_util.hpp"
#include "mapfile/h4c_gzip.hpp"

namespace brimsolt::mapfile::h4c_map {
namespace {

using namespace testutil;
using h4c_events::EventsBlock;
using h4c_events::PlacedEvent;
using terrain_unpacker::make_uniform_tile;

// Records of every kind, some far from the corner (rows and columns above 80 on larger maps),
// laid out as the generator writes them: a town with its starting hero right behind it, a
// seer's hut whose body holds a header look-alike, armies of no known layout, and the
// compact guards last.
std::vector<Bytes> mixed_records(int map_size, int levels) {
    const std::uint32_t far = static_cast<std::uint32_t>(map_size) - 2;
    const std::uint32_t under = static_cast<std::uint32_t>(levels) - 1;
    std::vector<Bytes> recs = {
        based_record(3, 4, 0, "Tree", "decor"),
        army_record(5, far, 0, 40),
        based_record(far, far - 1, under, "Mine", "mine", 3, Bytes(25, '\xEE')),
        based_record(far - 5, 9, 0, "Town", "town", 3, bytes({1, 0, 0, 0}) + Bytes(40, '\0')),
        hero_record(far - 5, 10, 1),
        seer_hut(far / 2, 7, under, "The hut stands empty."),
        army_record(far, 6, under, 17),
        based_record(far / 2, far, 0, "Rock", "decor"),
        army_record(far - 3, far - 3, under, 33),
        compact_guard(far - 1, 2, {{17, 50}}),
        compact_guard(2, far - 1, {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}, {13, 14}}, under),
        compact_guard(far / 3, far / 3, {{27, 20}, {36, 3}}),
    };
    return recs;
}

H4CMap load_payload(const TempDir& dir, const Bytes& payload, const std::string& name = "m.h4c") {
    write_file(dir / name, map_file(payload));
    return H4CMap(dir / name);
}

void expect_same_contents(const H4CMap& got, const H4CMap& want) {
    EXPECT_EQ(got.file_header, want.file_header);
    EXPECT_EQ(got.scenario, want.scenario);
    EXPECT_EQ(got.events, want.events);
    EXPECT_EQ(got.objects, want.objects);
    EXPECT_EQ(got.num_objects, static_cast<std::int64_t>(want.objects.size()));
    EXPECT_EQ(without_positions(got.tiles), without_positions(want.tiles));
    EXPECT_EQ(got.elevation, want.elevation);
    EXPECT_EQ(got.sub_version, want.sub_version);
    ASSERT_TRUE(got.geo.has_value());
    EXPECT_EQ(got.geo->map_size, want.geo->map_size);
    EXPECT_EQ(got.geo->num_levels, want.geo->num_levels);
    EXPECT_EQ(got.middle.substr(0, got.middle.size() - 4), want.middle.substr(0, want.middle.size() - 4));
    EXPECT_EQ(got.middle.substr(got.middle.size() - 4), le32(static_cast<std::uint32_t>(want.objects.size())));
    EXPECT_TRUE(got._objects_trailing.empty());
    EXPECT_FALSE(got._objects_dirty);
    EXPECT_TRUE(got._objects_exact);
    EXPECT_TRUE(got.placed_events_raw.empty());
}

class DocumentRoundTrip : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(DocumentRoundTrip, SaveLoadGivesEveryFieldBackAndTheSameBytes) {
    const auto [size, levels] = GetParam();
    TempDir dir;
    const H4CMap doc = make_doc(size, levels, mixed_records(size, levels));
    const std::size_t written = doc.save(dir / "a.h4c");
    EXPECT_EQ(written, std::filesystem::file_size(dir / "a.h4c"));
    const H4CMap back(dir / "a.h4c");
    expect_same_contents(back, doc);
    Bytes joined;
    for (const auto& o : doc.objects) joined += o;
    EXPECT_EQ(back.objects_blob, joined);
    EXPECT_EQ(back.build_payload(), doc.build_payload());
    back.save(dir / "b.h4c");
    doc.save(dir / "c.h4c");
    const Bytes a = h4c_gzip::read_file_bytes(dir / "a.h4c");
    EXPECT_EQ(h4c_gzip::read_file_bytes(dir / "b.h4c"), a);
    EXPECT_EQ(h4c_gzip::read_file_bytes(dir / "c.h4c"), a);
    // One fixed gzip member: no name, time stamp 0, extra flags 0, operating system 255.
    EXPECT_EQ(a.substr(15, 10), bytes({0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, 0x00, 0xFF}));
    EXPECT_EQ(h4c_gzip::gunzip(std::string_view(a).substr(15)), doc.build_payload());
    EXPECT_EQ(static_cast<std::int64_t>(back.tiles.size()), static_cast<std::int64_t>(back.geo->tiles_per_level) * levels);
    EXPECT_EQ(back.elevation.size(), static_cast<std::size_t>(levels * grid::map_geometry::elevation_by_size(size).value()));
}

INSTANTIATE_TEST_SUITE_P(Sizes, DocumentRoundTrip,
                         ::testing::Values(std::pair{76, 1}, std::pair{152, 2}, std::pair{228, 1},
                                           std::pair{304, 2}));

TEST(Document, EveryScenarioVersionLoadsBackWithPlainTiles) {
    // Plain tiles are the shortest records of their tile format: 9 bytes up to version 25,
    // 11 bytes from 26 on. Version 28 adds the sub-version and 29 the multiplayer byte.
    struct Case {
        int version;
        std::size_t tile_bytes;
    };
    const std::vector<Case> cases = {{20, 9}, {25, 9}, {26, 11}, {27, 11}, {28, 11}, {29, 11}};
    TempDir dir;
    for (const Case& c : cases) {
        H4CMap doc = make_doc(76, 1, {based_record(1, 1, 0, "A", "decor")});
        doc.scenario = small_scenario(76, 1, c.version);
        doc.scenario->sub_version = c.version >= 28 ? 7 : 0;
        doc.scenario->intended_for_multiplayer = c.version >= 29 ? 1 : 0;
        doc.sub_version = c.version;
        doc.fill_terrain(terrain_unpacker::TERRAIN_GRASS);
        EXPECT_EQ(terrain_unpacker::encode_terrain_section(doc.tiles, c.version).size(),
                  c.tile_bytes * doc.tiles.size()) << c.version;
        const auto name = "v" + std::to_string(c.version) + ".h4c";
        doc.save(dir / name);
        try {
            const H4CMap back(dir / name);
            EXPECT_EQ(back.scenario, doc.scenario) << c.version;
            EXPECT_EQ(without_positions(back.tiles), without_positions(doc.tiles)) << c.version;
            EXPECT_EQ(back.objects, doc.objects) << c.version;
            EXPECT_EQ(back.build_payload(), doc.build_payload()) << c.version;
        } catch (const core::Error& e) {
            ADD_FAILURE() << c.version << ": " << e.what();
        }
    }
}

TEST(Document, NewDocumentAndRepresentation) {
    H4CMap m;
    EXPECT_FALSE(m.scenario || m.events || m.geo || m.file_header);
    EXPECT_TRUE(m.objects.empty() && m.tiles.empty() && m.middle.empty() && m.elevation.empty());
    EXPECT_EQ(m.num_objects, 0);
    EXPECT_EQ(m.sub_version, 0);
    EXPECT_EQ(error_of([&] { m.build_payload(); }), "map document has no scenario");
    H4CMap doc = make_doc(76, 1, {based_record(1, 1, 0, "A", "decor")});
    doc.rename("It's");
    EXPECT_EQ(doc.repr(), "<H4CMap \"It's\" S levels=1 objects=0 tiles=2964>");
    TempDir dir;
    doc.save(dir / "r.h4c");
    EXPECT_EQ(H4CMap(dir / "r.h4c").repr(), "<H4CMap \"It's\" S levels=1 objects=1 tiles=2964>");
    EXPECT_EQ(H4CMap(std::filesystem::path()).repr(), "<H4CMap '' ? levels=0 objects=0 tiles=0>");
}

TEST(Document, LoadedUnchangedDocumentGivesItsPayloadBack) {
    TempDir dir;
    H4CMap doc = make_doc(76, 1, mixed_records(76, 1));
    // Bytes behind the last record that no scan delimits stay while the list is unchanged.
    doc.objects.push_back(based_record(2, 2, 0, "Last", "decor"));
    Bytes payload = doc.build_payload();
    const std::size_t tiles_at = payload.size() - doc.elevation.size() -
                                 terrain_unpacker::encode_terrain_section(doc.tiles, 27).size();
    payload.insert(tiles_at, "junk!");
    H4CMap back = load_payload(dir, payload);
    EXPECT_EQ(back._objects_trailing, "junk!");
    EXPECT_EQ(back.objects.size(), 13u);
    EXPECT_EQ(back.build_payload(), payload);
    // Bytes that belong to no record leave the list inexact: it cannot grow.
    EXPECT_FALSE(back._objects_exact);
    EXPECT_THROW(back.add_object(based_record(9, 9, 0, "New", "decor")), core::FormatError);
    // Clearing and adding the same records again is no change.
    auto recs = back.objects;
    back.clear_objects();
    for (const auto& r : recs) back.add_object(r);
    EXPECT_EQ(back.build_payload(), payload);
    // A real change drops the trailing bytes and writes the new count.
    back.add_object(based_record(9, 9, 0, "New", "decor"));
    const H4CMap again = load_payload(dir, back.build_payload(), "again.h4c");
    EXPECT_EQ(again.objects.size(), 14u);
    EXPECT_TRUE(again._objects_trailing.empty());
    EXPECT_EQ(again.objects.back(), based_record(9, 9, 0, "New", "decor"));
}

TEST(Document, LastRecordKeepsItsWholeBodyWhenItHoldsAHeaderLookalike) {
    // Nothing follows the last record but the tiles, so a plausible header inside its body
    // does not end it: adding a record later must not cut that body short.
    const Bytes lookalike = header(2, 3, 0, 0) + lp("Fake") + Bytes(30, '\xEE');
    const std::vector<Bytes> lasts = {
        army_record(4, 4, 0, 12) + lookalike,
        based_record(5, 5, 0, "Mine", "mine", 3, Bytes(9, '\xEE') + lookalike),
    };
    TempDir dir;
    for (std::size_t i = 0; i < lasts.size(); ++i) {
        H4CMap doc = make_doc(76, 1, {based_record(1, 1, 0, "A", "decor"), lasts[i]});
        const H4CMap back = load_payload(dir, doc.build_payload());
        EXPECT_EQ(back.objects, doc.objects) << i;
        EXPECT_TRUE(back._objects_trailing.empty()) << i;
        H4CMap changed = back;
        changed.add_object(based_record(9, 9, 0, "New", "decor"));
        const Bytes written = changed.build_payload();
        EXPECT_NE(written.find(lasts[i] + based_record(9, 9, 0, "New", "decor")), Bytes::npos) << i;
    }
}

TEST(Document, HeaderLookalikesInsideBodiesDoNotEndThem) {
    // In a hut the look-alike reads as a record whose base does not parse (a text behind it),
    // or, with no text and a record on the lower level behind the hut, as one of no type whose
    // body swallows that record: the same number of records, yet not the split that reads. A
    // whole record inside a mine's body leaves bytes behind it that start no record.
    const Bytes inner = based_record(2, 3, 0, "Fake", "decor");
    struct Case {
        const char* name;
        Bytes body_record;
        std::uint32_t next_level;
    };
    const Case cases[] = {
        {"hut, text behind it", seer_hut(20, 21, 0, "The hut stands empty."), 0},
        {"hut, no text, lower level next", seer_hut(20, 21, 0, ""), 1},
        {"a record inside a body", based_record(20, 21, 0, "Mine", "mine", 2, Bytes(9, '\0') + inner + Bytes(20, '\xEE')), 0},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Bytes> recs = {based_record(3, 4, 0, "Tree", "decor"), c.body_record,
                                         based_record(30, 31, c.next_level, "Rock", "decor"),
                                         based_record(32, 33, 0, "Mine", "mine", 1, Bytes(13, '\0')),
                                         compact_guard(40, 41, {{17, 50}})};
        const H4CMap back = load_payload(dir, make_doc(76, 2, recs).build_payload());
        EXPECT_EQ(back.objects, recs);
        EXPECT_TRUE(back._objects_exact);
    }
}

TEST(Document, TilesThatAlsoParseFromInsideTheLastGuardStartBehindIt) {
    // A water tile with a road first: the tiles parse to the end from 8 bytes inside the
    // guard too, which leaves a guard cut short.
    const std::vector<Bytes> recs = {based_record(3, 4, 0, "Tree", "decor"), compact_guard(40, 41, {{17, 50}})};
    H4CMap doc = make_doc(76, 1, recs);
    doc.fill_terrain(terrain_unpacker::TERRAIN_GRASS);
    doc.tiles[0] = make_uniform_tile(terrain_unpacker::TERRAIN_WATER);
    doc.tiles[0].road_kind = 2;
    doc.tiles[1] = make_uniform_tile(terrain_unpacker::TERRAIN_WATER);
    const Bytes payload = doc.build_payload();
    const auto starts = detail::_terrain_starts(payload, *doc.geo, 27, 4096);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1] - starts[0], 8u);
    TempDir dir;
    const H4CMap back = load_payload(dir, payload);
    EXPECT_EQ(back.objects, recs);
    EXPECT_TRUE(back._objects_exact);
    EXPECT_EQ(without_positions(back.tiles), without_positions(doc.tiles));
    EXPECT_EQ(back.build_payload(), payload);
}

TEST(Document, AListTailThatReadsAsAShorterListBeforeALowerTileStartLosesToTheWholeList) {
    // A generated two-level sea map (2043 records): the tiles also parse from a start inside
    // the last record, and the bytes of the list before that start read as a list of one
    // record of their own. The whole list, which begins first, wins.
    const std::filesystem::path path = std::filesystem::path(BRIMSOLT_FIXTURES) / "mapfile" / "tail_reads_as_a_list.h4c";
    const H4CMap doc(path);
    EXPECT_EQ(doc.num_objects, 2043);
    EXPECT_EQ(doc.objects.size(), 2043u);
    EXPECT_TRUE(doc._objects_exact);
    EXPECT_TRUE(doc._objects_trailing.empty());
    EXPECT_EQ(doc.to_bytes(), h4c_gzip::read_file_bytes(path));
}

TEST(Document, AListThatDoesNotSplitIntoItsCountIsKeptAndNotChanged) {
    // The count field says far more records than the bytes hold.
    TempDir dir;
    H4CMap doc = make_doc(76, 1, mixed_records(76, 1));
    doc.objects_blob = Bytes();
    for (const auto& r : doc.objects) *doc.objects_blob += r;
    doc.num_objects = static_cast<std::int64_t>(doc.objects.size()) + 100;
    doc._objects_dirty = false;
    const Bytes payload = doc.build_payload();
    H4CMap back = load_payload(dir, payload);
    EXPECT_EQ(back.num_objects, 112);
    EXPECT_FALSE(back._objects_exact);
    EXPECT_EQ(back.build_payload(), payload);
    const std::string refusal =
        "the objects of this map cannot be changed: its object list did not split into the 112 records of its count";
    EXPECT_EQ(error_of([&] { back.add_object(based_record(9, 9, 0, "New", "decor")); }), refusal);
    EXPECT_EQ(error_of([&] { back.place_object(based_record(9, 9, 0, "New", "decor"), 1, 1); }), refusal);
    // A list changed in place is not saved either; the unchanged list is.
    H4CMap removed = back;
    removed.objects.pop_back();
    removed._objects_dirty = true;
    EXPECT_EQ(error_of([&] { removed.build_payload(); }), refusal);
    removed.objects = back.objects;
    EXPECT_EQ(removed.build_payload(), payload);
    // A new list replaces the bytes and brings its own count.
    back.clear_objects();
    back.add_object(based_record(9, 9, 0, "New", "decor"));
    const H4CMap again = load_payload(dir, back.build_payload(), "again.h4c");
    EXPECT_EQ(again.objects, std::vector<Bytes>{based_record(9, 9, 0, "New", "decor")});
    EXPECT_EQ(again.num_objects, 1);
    EXPECT_TRUE(again._objects_exact);
}

TEST(Document, UnreadableEventsStayInTheMiddle) {
    TempDir dir;
    H4CMap doc = make_doc(76, 1, {based_record(1, 1, 0, "A", "decor")});
    // A timed event whose script holds an action.
    h4c_events::TimedEvent t;
    t.scripts = {{"seq", 1, {}, {}}, {"give_gold", 0, "\x05\x00\x00\x00", {}}};
    doc.events->timed = {t};
    const Bytes ev = h4c_events::serialize_events(*doc.events);
    const Bytes payload = doc.build_payload();
    H4CMap back = load_payload(dir, payload);
    EXPECT_FALSE(back.events.has_value());
    EXPECT_EQ(back.middle.substr(0, ev.size()), ev);
    EXPECT_EQ(back.objects, doc.objects);
    EXPECT_EQ(back.build_payload(), payload);
}

TEST(Document, MapWithoutObjects) {
    TempDir dir;
    const H4CMap back = load_payload(dir, make_doc(76, 1, {}).build_payload());
    EXPECT_EQ(back.num_objects, 0);
    EXPECT_TRUE(back.objects.empty());
    EXPECT_EQ(back.objects_blob, Bytes());
}

TEST(Document, DecoysInTheMiddleDoNotMoveTheObjectList) {
    TempDir dir;
    const auto recs = mixed_records(152, 2);
    H4CMap doc = make_doc(152, 2, recs);
    // A plausible count followed by a plausible header, then many zero bytes (which read as
    // plain water tiles), in front of the real count.
    doc.middle = le32(2) + based_record(1, 1, 0, "Decoy", "decor") + Bytes(3000, '\0') + le32(0);
    const H4CMap back = load_payload(dir, doc.build_payload());
    EXPECT_EQ(back.num_objects, static_cast<std::int64_t>(recs.size()));
    EXPECT_EQ(back.objects, recs);
    EXPECT_EQ(back.middle.size(), doc.middle.size());
    EXPECT_EQ(without_positions(back.tiles), without_positions(doc.tiles));
    // Without records behind it, a decoy count is all there is and is taken as found.
    auto [n, start] = H4CMap::_find_num_objects(le32(2) + based_record(1, 1, 0, "D", "x") + "xyz", 0, 40);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(start, 4u);
    EXPECT_EQ(error_of([] { H4CMap::_find_num_objects(Bytes(64, '\xFF'), 0, 64); }), "num_objects field not found");
}

TEST(Document, HostilePayloadsFailWithTheirMessages) {
    TempDir dir;
    const Bytes good = make_doc(76, 1, mixed_records(76, 1)).build_payload();
    const Bytes file = map_file(good);
    struct Case {
        std::string name;
        Bytes file;
        std::string message;
    };
    const Case cases[] = {
        {"short_payload", map_file(good.substr(0, 3000)), "terrain_start not found — check map_size / elevation size"},
        {"no_tiles", map_file(good.substr(0, 200) + good.substr(good.size() - 3117)),
         "terrain_start not found — check map_size / elevation size"},
        {"truncated", file.substr(0, file.size() / 2), "Compressed file ended before the end-of-stream marker was reached"},
        {"not_gzip", file.substr(0, 15) + "plain bytes", "Not a gzipped file"},
        {"bad_scenario", map_file(bytes({40, 0}) + good.substr(2)), "scenario_version out of range: 40"},
        {"cut_scenario", map_file(good.substr(0, 10)), "want 1 bytes at pos 10, only 0 left"},
    };
    for (const auto& c : cases) {
        write_file(dir / c.name, c.file);
        EXPECT_EQ(error_of([&] { H4CMap m(dir / c.name); }), c.message) << c.name;
    }
    EXPECT_THROW(H4CMap(dir / "missing.h4c"), core::FileNotFoundError);
    // A folder where the map file is expected is that file's read failure.
    std::filesystem::create_directories(dir / "folder.h4c");
    EXPECT_EQ(error_of([&] { H4CMap m(dir / "folder.h4c"); }), "cannot read " + (dir / "folder.h4c").string() + ": Is a directory");
    // A map size without an elevation size fails with the geometry's error.
    H4CMap odd = make_doc(76, 1, {});
    odd.scenario->map_size = 100;
    odd.geo.reset();
    write_file(dir / "odd.h4c", map_file(odd.build_payload()));
    EXPECT_THROW(H4CMap(dir / "odd.h4c"), core::LookupError);
    EXPECT_EQ(error_of([&] { h4c_gzip::gunzip(std::string_view(file).substr(15), 100); }),
              "map payload larger than 100 bytes");
    // Two members read as one payload; zero padding behind them is allowed.
    EXPECT_EQ(h4c_gzip::gunzip(h4c_gzip::gzip("ab") + h4c_gzip::gzip("cd") + Bytes(4, '\0')), "abcd");
}

TEST(Document, TerrainSearchTakesTheLowestStart) {
    // Two levels of nothing but elevation-sized data: a one-tile geometry is not available,
    // so the search runs on a real geometry with tiles that all encode alike; the lowest
    // start that ends exactly at the elevation is the one right behind the zero count.
    H4CMap doc = make_doc(76, 1, {});
    doc.fill_terrain(terrain_unpacker::TERRAIN_GRASS);
    const Bytes payload = doc.build_payload();
    const auto found = detail::_find_terrain_start(payload, *doc.geo, 27);
    EXPECT_EQ(found.terrain_end, payload.size() - 3117);
    const std::size_t tile_bytes = terrain_unpacker::encode_terrain_section(doc.tiles, 27).size();
    EXPECT_EQ(found.terrain_start, found.terrain_end - tile_bytes);
    EXPECT_EQ(found.tiles.size(), 2964u);
}

// The search as first written: parse n tiles from each candidate in turn.
std::optional<std::size_t> plain_terrain_search(std::string_view d, const MapGeometry& geo) {
    const auto end = static_cast<std::int64_t>(d.size()) - geo.elevation_size;
    const std::int64_t n = geo.total_tiles;
    for (std::int64_t start = std::max<std::int64_t>(0, end - 24 * n); start <= end - 11 * n; ++start) {
        if (static_cast<unsigned char>(d[start]) >= 19) continue;
        terrain_unpacker::TerrainStream s(d, static_cast<std::size_t>(start));
        bool ok = true;
        for (std::int64_t i = 0; i < n && ok; ++i) {
            if (static_cast<std::int64_t>(s.p) > end) ok = false;
            try {
                if (ok) terrain_unpacker::parse_tile(s, 4);
            } catch (const core::Error&) {
                ok = false;
            }
        }
        if (ok && static_cast<std::int64_t>(s.p) == end) return static_cast<std::size_t>(start);
    }
    return std::nullopt;
}

TEST(Document, TerrainSearchAgreesWithParsingEveryCandidate) {
    // Zero bytes in front of the tiles read as water tiles from many offsets; a few payloads
    // with spoiled bytes around the terrain's edges must give the same answer both ways.
    H4CMap doc = make_doc(76, 1, {});
    doc.middle = Bytes(2500, '\0') + le32(0);
    const Bytes good = doc.build_payload();
    const std::size_t tiles_end = good.size() - 3117;
    std::vector<Bytes> payloads = {good};
    for (std::size_t at : {tiles_end - 1, tiles_end - 700}) {
        Bytes b = good;
        b[at] = '\x13';
        payloads.push_back(b);
    }
    for (const auto& d : payloads) {
        const auto want = plain_terrain_search(d, *doc.geo);
        std::optional<std::size_t> got;
        try {
            got = detail::_find_terrain_start(d, *doc.geo, 27).terrain_start;
        } catch (const core::FormatError&) {
        }
        EXPECT_EQ(got, want);
    }
}

TEST(Document, PlacedEventsAreSplicedIn) {
    PlacedEvent p;
    p.scripts = {{"seq", 0, {}, {}}};
    p.name = "box";
    EventsBlock one;
    one.placed = {p};
    const Bytes rec = h4c_events::serialize_events(one).substr(8);
    TempDir dir;

    // Events present with an empty placed list: the count becomes k, the records follow.
    H4CMap doc = make_doc(76, 1, {});
    doc.placed_events_raw = {rec, rec};
    H4CMap back = load_payload(dir, doc.build_payload());
    ASSERT_TRUE(back.events.has_value());
    EXPECT_EQ(back.events->placed, (std::vector<PlacedEvent>{p, p}));
    EXPECT_EQ(back.events->timed, doc.events->timed);
    // Saving twice splices them anew each time.
    EXPECT_EQ(doc.build_payload(), doc.build_payload());

    // Events present with placed events of their own: the new ones come behind them.
    PlacedEvent own = p;
    own.name = "own";
    doc.events->placed = {own};
    back = load_payload(dir, doc.build_payload());
    EXPECT_EQ(back.events->placed, (std::vector<PlacedEvent>{own, p, p}));

    // Events not read and a middle that begins with four empty lists.
    doc.events.reset();
    doc.middle = Bytes(8, '\0') + "rest" + le32(0);
    const Bytes payload = doc.build_payload();
    const std::size_t mid_at = h4c_scenario::serialize_scenario_map(*doc.scenario).size();
    EXPECT_EQ(payload.substr(mid_at, 8 + 2 * rec.size() + 4),
              Bytes(6, '\0') + le16(2) + rec + rec + "rest");
    back = load_payload(dir, payload);
    EXPECT_EQ(back.events->placed, (std::vector<PlacedEvent>{p, p}));

    // Events not read and no place for the records: refused.
    doc.middle = "opaque" + le32(0);
    EXPECT_EQ(error_of([&] { doc.build_payload(); }),
              "cannot add placed events: the events block of this map was not read");
    doc.placed_events_raw.assign(65536, rec);
    doc.middle = Bytes(8, '\0') + le32(0);
    EXPECT_EQ(error_of([&] { doc.build_payload(); }), "too many placed events: 65536 (at most 65535)");
}

TEST(Document, SaveRefusesContentsTheFileCannotHold) {
    TempDir dir;
    H4CMap doc = make_doc(76, 1, {});
    doc.save(dir / "keep.h4c");
    const Bytes before = h4c_gzip::read_file_bytes(dir / "keep.h4c");
    struct Case {
        std::function<void(H4CMap&)> spoil;
        std::string message;
    };
    const Case cases[] = {
        {[](H4CMap& m) { m.tiles.pop_back(); }, "map has 2963 tile records, its size needs 2964"},
        {[](H4CMap& m) { m.elevation += "x"; }, "map has 3118 elevation bytes, its size needs 3117"},
        {[](H4CMap& m) { m.scenario->name = std::string(70000, 'n'); },
         "text too long for the map file: 70000 bytes (at most 65535)"},
        {[](H4CMap& m) { m.tiles[5].base_terrain = 300; }, ""},
    };
    for (const auto& c : cases) {
        H4CMap bad = doc;
        c.spoil(bad);
        const std::string msg = error_of([&] { bad.save(dir / "keep.h4c"); });
        if (!c.message.empty()) EXPECT_EQ(msg, c.message);
        EXPECT_NE(msg, "(no error)");
        EXPECT_EQ(h4c_gzip::read_file_bytes(dir / "keep.h4c"), before);
    }
}

TEST(DocumentEdits, RecordHeaders) {
    Bytes rec = based_record(7, 8, 1, "A", "decor");
    rec[12] = 1;
    EXPECT_EQ(H4CMap::object_xy(rec), (object_scanner::RecordHeader{7, 8, 1, 1}));
    EXPECT_THROW(H4CMap::object_xy(rec.substr(0, 12)), h4c_stream::EndOfDataError);
    const Bytes moved = H4CMap::set_object_xy(rec, 5, 0x01020304);
    EXPECT_EQ(moved.size(), rec.size());
    EXPECT_EQ(moved.substr(0, 8), le32(5) + le32(0x01020304));
    EXPECT_EQ(moved.substr(8), rec.substr(8));
    const Bytes lifted = H4CMap::set_object_xy(rec, 5, 7, 0);
    EXPECT_EQ(lifted.substr(8, 4), le32(0));
    EXPECT_EQ(lifted.substr(12), rec.substr(12));
    EXPECT_EQ(error_of([&] { H4CMap::set_object_xy(rec, -1, 0); }), "object coordinate out of range: -1");
    EXPECT_EQ(error_of([&] { H4CMap::set_object_xy(rec, 0, 0, 4294967296LL); }),
              "object coordinate out of range: 4294967296");

    H4CMap doc = make_doc(76, 1, {});
    doc._objects_dirty = false;
    doc.place_object(rec, 3, 4);
    EXPECT_TRUE(doc._objects_dirty);
    EXPECT_EQ(H4CMap::object_xy(doc.objects.at(0)), (object_scanner::RecordHeader{3, 4, 0, 1}));
    EXPECT_THROW(doc.place_object(rec, 3, -4), core::ValueError);
    EXPECT_EQ(doc.objects.size(), 1u);
}

TEST(DocumentEdits, ClearingKeepsTheLoadedCountUntilSaved) {
    TempDir dir;
    H4CMap back = load_payload(dir, make_doc(76, 1, mixed_records(76, 1)).build_payload());
    back.clear_objects();
    EXPECT_EQ(back.num_objects, 12);
    const H4CMap again = load_payload(dir, back.build_payload(), "cleared.h4c");
    EXPECT_EQ(again.num_objects, 0);
    EXPECT_TRUE(again.objects.empty());
}

TEST(DocumentEdits, FindObjects) {
    H4CMap doc = make_doc(152, 1, mixed_records(152, 1));
    auto types = [&](std::optional<std::string> type, std::optional<std::string> name) {
        return doc.find_objects(type, name).size();
    };
    EXPECT_EQ(doc.find_objects(), doc.objects);
    EXPECT_EQ(types("decor", std::nullopt), 2u);
    EXPECT_EQ(types("mine", std::nullopt), 1u);
    EXPECT_EQ(types(std::nullopt, "Rock"), 1u);
    EXPECT_EQ(types("decor", "Mine"), 0u);
    EXPECT_EQ(doc.find_objects("mine").at(0), doc.objects[2]);
    // Each record is read on its own: the hut is whole, and the town keeps its hero apart.
    EXPECT_EQ(doc.find_objects("seers_hut"), std::vector<Bytes>{doc.objects[5]});
    EXPECT_EQ(doc.find_objects("town"), std::vector<Bytes>{doc.objects[3]});
    // Armies have no type.
    EXPECT_EQ(types("", std::nullopt), 0u);
}

TEST(DocumentEdits, Terrain) {
    H4CMap doc = make_doc(76, 2, {});
    const auto before = doc.tiles;
    EXPECT_FALSE(doc.set_terrain(1, 1, 5));  // the diamond's corner is outside
    EXPECT_EQ(doc.tiles, before);
    ASSERT_TRUE(doc.set_terrain(1, 38, 5, 1, 1));
    EXPECT_EQ(doc.tiles[2964], make_uniform_tile(5, 1));
    doc.fill_terrain(3);
    EXPECT_EQ(doc.tiles.size(), 5928u);
    doc.tiles[0].variant = 1;
    EXPECT_EQ(doc.tiles[1], make_uniform_tile(3));
}

}  // namespace
}  // namespace brimsolt::mapfile::h4c_map
