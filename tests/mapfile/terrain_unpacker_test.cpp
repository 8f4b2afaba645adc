/*
 * Pins the byte layout of terrain tile records, the sections made of them and the text of the
 * developer report. A map version is normalised to a layout level from 0 to 4, and the level
 * decides which fields a tile has and how wide cave_data is. Tiles are built with
 * make_uniform_tile, written with encode_tile or append_tile, and read back through a
 * TerrainStream whose offset p moves with each successful read. The section tests repeat this for
 * runs of tiles, and the report tests search a payload for the place where such a run starts.
 */
#include "mapfile/terrain_unpacker.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "mapfile/h4c_gzip.hpp"
#include "mapfile/h4c_stream.hpp"
#include "mapfile/object_scanner.hpp"

namespace brimsolt::mapfile::terrain_unpacker {
namespace {

// Takes ints so that values such as 0xFF can be listed without a narrowing error; each must lie
// within 0 to 255 to survive the cast.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// parse_tile records where a tile was found and make_uniform_tile does not, so the position has to
// go before the two can be compared.
TileRecord without_position(TileRecord t) {
    t.position.reset();
    return t;
}

// A tile with overlays: sand variant 1, gravel road, cave bits, two deltas, one intersection.
TileRecord busy_tile() {
    // The num_ fields are set by hand and must equal the sizes of the two lists, or the writer
    // refuses the tile.
    TileRecord t = make_uniform_tile(TERRAIN_SAND, 1);
    t.road_kind = 3;
    t.mountain_kind = 2;
    t.has_road = 200;
    t.cave_data = 0x1234;
    t.deltas = {{TERRAIN_WATER, 1, 0x1234, 7}, {18, 0, 65535, 255}};
    t.num_deltas = 2;
    t.intersections = {{2, 0xBEEF, 9}};
    t.num_intersections = 1;
    return t;
}

TEST(TerrainTables, NamesVariantsAndIds) {
    EXPECT_EQ(NUM_TERRAINS, 19);
    EXPECT_EQ(TERRAIN_NAMES[TERRAIN_WATER], "water");
    EXPECT_EQ(TERRAIN_NAMES[TERRAIN_GRASS], "grass");
    EXPECT_EQ(TERRAIN_NAMES[TERRAIN_SAND], "sand");
    EXPECT_EQ(TERRAIN_NAMES[TERRAIN_DIRT], "dirt");
    EXPECT_EQ(TERRAIN_NAMES[8], "subterranean");
    EXPECT_EQ(TERRAIN_NAMES[9], "river");
    EXPECT_EQ(TERRAIN_NAMES[18], "special_combat");
    // Terrains 0 to 8 have variants 0 and 1, the others only variant 0.
    for (int id = 0; id < NUM_TERRAINS; ++id) EXPECT_EQ(VARIANT_TABLE[id], id <= 8 ? 2 : 1) << id;
}

TEST(TerrainVersion, Cad60Normalize) {
    // Both sides of each threshold are listed: 5 and 6, 7 and 8, 18 and 19, 25 and 26. Negative
    // versions fall to level 0 and there is no upper limit.
    const std::vector<std::pair<int, int>> cases = {
        {-3, 0}, {0, 0}, {5, 0}, {6, 1}, {7, 1}, {8, 2}, {18, 2},
        {19, 3}, {20, 3}, {25, 3}, {26, 4}, {29, 4}, {1000, 4},
    };
    for (auto [version, level] : cases) EXPECT_EQ(cad60_normalize(version), level) << version;
}

TEST(TerrainStreamTest, ReadsLittleEndianAndStopsAtTheEnd) {
    const std::string b = bytes({0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x07});
    TerrainStream s(b);
    EXPECT_EQ(s.u16(), 0x1234u);
    EXPECT_EQ(s.u32(), 4294967295u);
    EXPECT_EQ(s.p, 6u);
    try {
        // One byte is left at offset 6, so the two-byte read fails without moving p, and the u8
        // further down can still take that byte.
        s.u16();
        FAIL() << "read past the end";
    } catch (const h4c_stream::EndOfDataError& e) {
        EXPECT_STREQ(e.what(), "want 2 bytes at pos 6, only 1 left");
    }
    EXPECT_EQ(s.p, 6u);
    EXPECT_EQ(s.u8(), 7u);
    EXPECT_THROW(s.u8(), h4c_stream::EndOfDataError);
    EXPECT_EQ(s.p, 7u);

    // A start beyond the seven bytes is allowed. The read then reports 0 bytes left, where an
    // unsigned 7 - 20 would have wrapped to a huge number.
    TerrainStream beyond(b, 20);
    try {
        beyond.u8();
        FAIL() << "read past the end";
    } catch (const h4c_stream::EndOfDataError& e) {
        EXPECT_STREQ(e.what(), "want 1 bytes at pos 20, only 0 left");
    }
}

TEST(TerrainTile, UniformTileBytesPerLevel) {
    const TileRecord grass = make_uniform_tile(TERRAIN_GRASS);
    // Level 4 has five head bytes, four for cave_data and one for each of the two counts. Level 3
    // shortens cave_data to two bytes, levels 2 and 1 drop it, and level 0 also drops
    // mountain_kind and has_road, which gives 11, 9, 7, 7 and 5 bytes.
    EXPECT_EQ(encode_tile(grass, 4), bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(encode_tile(grass, 3), bytes({1, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(encode_tile(grass, 2), bytes({1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(encode_tile(grass, 1), bytes({1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(encode_tile(grass, 0), bytes({1, 0, 0, 0, 0}));
    EXPECT_EQ(encode_tile(make_uniform_tile(TERRAIN_DIRT, 1), 4),
              bytes({7, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(TerrainTile, UniformTileFields) {
    const TileRecord water = make_uniform_tile();
    EXPECT_EQ(water.base_terrain, TERRAIN_WATER);
    EXPECT_EQ(water.variant, 0);
    EXPECT_EQ(water.cave_data, 0);
    EXPECT_FALSE(water.position.has_value());
    // Each call makes its own sequences.
    TileRecord a = make_uniform_tile(TERRAIN_GRASS);
    const TileRecord b = make_uniform_tile(TERRAIN_GRASS);
    a.deltas.push_back({1, 0, 0, 0});
    EXPECT_TRUE(b.deltas.empty());
    // No checks: an out-of-range terrain is kept as given.
    EXPECT_EQ(make_uniform_tile(25, 3).base_terrain, 25);
    // In place, every field of a busy tile is cleared.
    TileRecord busy = busy_tile();
    // A position is set as well, so the comparison below fails if make_uniform leaves it in place.
    busy.position = TilePosition{3, 28, 25};
    make_uniform(busy, TERRAIN_DIRT, 1);
    EXPECT_EQ(busy, make_uniform_tile(TERRAIN_DIRT, 1));
}

TEST(TerrainTile, ParsesUniformGrass) {
    const std::string b = bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    TerrainStream s(b);
    const TileRecord t = parse_tile(s, 4);
    EXPECT_EQ(without_position(t), make_uniform_tile(TERRAIN_GRASS));
    ASSERT_TRUE(t.position.has_value());
    // The three numbers are start, end and length; the end is one past the last byte.
    EXPECT_EQ(*t.position, (TilePosition{0, 11, 11}));
    EXPECT_EQ(s.p, 11u);
}

TEST(TerrainTile, BusyTileGoldenBytes) {
    const std::string level4 = bytes({6, 1, 3, 2, 200, 0x34, 0x12, 0, 0,  // head, cave_data
                                      2, 0, 1, 0x34, 0x12, 7,             // deltas
                                      18, 0, 0xFF, 0xFF, 0xFF,            //
                                      1, 2, 0xEF, 0xBE, 9});              // intersection
    // 5 head bytes, 4 of cave_data, 1 + 2 * 5 for the deltas and 1 + 4 for the intersection make
    // 25. The two 16-bit values differ in their bytes, so a swapped byte order would show.
    EXPECT_EQ(encode_tile(busy_tile(), 4), level4);
    EXPECT_EQ(encode_tile(busy_tile(), 3),
              bytes({6, 1, 3, 2, 200, 0x34, 0x12, 2, 0, 1, 0x34, 0x12, 7, 18, 0, 0xFF, 0xFF, 0xFF,
                     1, 2, 0xEF, 0xBE, 9}));
    EXPECT_EQ(encode_tile(busy_tile(), 0),
              bytes({6, 1, 3, 2, 0, 1, 0x34, 0x12, 7, 18, 0, 0xFF, 0xFF, 0xFF, 1, 2, 0xEF, 0xBE, 9}));

    // Parsed from the middle of a buffer: positions are offsets into that buffer.
    const std::string buf = "xyz" + level4 + "tail";
    TerrainStream s(buf, 3);
    const TileRecord t = parse_tile(s, 4);
    EXPECT_EQ(without_position(t), busy_tile());
    EXPECT_EQ(*t.position, (TilePosition{3, 3 + level4.size(), level4.size()}));
    EXPECT_EQ(s.p, 3 + level4.size());
}

TEST(TerrainTile, LongestRecord) {
    TileRecord t = make_uniform_tile(TERRAIN_GRASS);
    t.deltas.assign(255, DeltaEntry{TERRAIN_DIRT, 1, 500, 3});
    t.num_deltas = 255;
    t.intersections.assign(255, IntersectionEntry{1, 700, 4});
    t.num_intersections = 255;
    const std::string b = encode_tile(t, 4);
    // Both counts are single bytes, so 255 entries is the limit: 11 + 255 * 5 + 255 * 4 = 2306.
    EXPECT_EQ(b.size(), 2306u);
    TerrainStream s(b);
    EXPECT_EQ(without_position(parse_tile(s, 4)), t);
}

// A record written at level n reads back as itself, for records whose fields the level holds.
TEST(TerrainTile, RoundTripsPerLevel) {
    std::vector<TileRecord> records;
    records.push_back(make_uniform_tile());
    records.push_back(make_uniform_tile(TERRAIN_GRASS));
    // Terrain 8 is the last one that allows variant 1, and 18 is the last terrain.
    records.push_back(make_uniform_tile(8, 1));
    records.push_back(make_uniform_tile(18, 0));
    records.push_back(busy_tile());
    TileRecord roads = make_uniform_tile(TERRAIN_DIRT);
    roads.road_kind = 1;
    roads.has_road = 1;
    // 65535 and 255 fill the two value fields, and the three entries put different kinds next to
    // each other.
    roads.intersections = {{1, 0, 0}, {3, 65535, 255}, {0, 1, 1}};
    roads.num_intersections = 3;
    records.push_back(roads);
    TileRecord deltas_only = make_uniform_tile(5, 1);
    deltas_only.deltas = {{9, 0, 1, 2}, {4, 1, 256, 0}};
    deltas_only.num_deltas = 2;
    records.push_back(deltas_only);

    for (int n = 0; n <= 4; ++n) {
        std::string section;
        std::vector<TileRecord> expected;
        // Copied by value, because the changes below suit one level and must not carry over to the
        // next.
        for (TileRecord t : records) {
            // Fields the layout lacks read back as the parser's fill-ins.
            if (n < 1) t.mountain_kind = t.has_road = 0;
            if (n < 3) t.cave_data = CAVE_DATA_ABSENT;
            // 4000000000 is above 2147483647, so it only survives if the four bytes are read as
            // unsigned. The busy tile keeps its 0x1234.
            if (n == 4) t.cave_data = t.cave_data == 0 ? 4000000000 : t.cave_data;
            append_tile(section, t, n);
            expected.push_back(t);
        }
        TerrainStream s(section);
        for (const TileRecord& want : expected) {
            const std::size_t start = s.p;
            const TileRecord got = parse_tile(s, n);
            EXPECT_EQ(without_position(got), want) << "level " << n;
            // Writing the parsed tile again must give the same bytes; this catches a field that is
            // read and written wrongly in matching ways less well than the golden bytes above, but
            // covers more records.
            EXPECT_EQ(encode_tile(got, n), section.substr(start, s.p - start)) << "level " << n;
        }
        // A read that took too few or too many bytes would also show up here, as p would miss the
        // end.
        EXPECT_EQ(s.p, section.size());
    }
}

TEST(TerrainTile, LevelsWithoutCaveDataFillIn524288) {
    const std::string b = bytes({3, 1, 2, 0, 0});
    TerrainStream s(b);
    const TileRecord t = parse_tile(s, 0);
    EXPECT_EQ(t.mountain_kind, 0);
    EXPECT_EQ(t.has_road, 0);
    // 524288 is 0x00080000, which explains the bytes 00 00 08 00 in the level 4 record below. It
    // exceeds 65535, so no two-byte field can hold it and level 3 has to refuse it.
    EXPECT_EQ(t.cave_data, 524288);
    EXPECT_EQ(encode_tile(t, 0), b);
    // Written at another level, the record gives that layout's fields from its own values.
    EXPECT_EQ(encode_tile(t, 4), bytes({3, 1, 2, 0, 0, 0x00, 0x00, 0x08, 0x00, 0, 0}));
    try {
        encode_tile(t, 3);
        FAIL() << "524288 does not fit 2 bytes";
    } catch (const core::FormatError& e) {
        EXPECT_STREQ(e.what(), "cave_data=524288 does not fit in 2 bytes (0..65535)");
    }
}

TEST(TerrainTile, VariantOneOnlyForTheFirstNineTerrains) {
    for (int id = 0; id < NUM_TERRAINS; ++id) {
        const std::string b = bytes({id, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        TerrainStream s(b);
        if (id <= 8) {
            EXPECT_EQ(parse_tile(s, 4).variant, 1) << id;
        } else {
            EXPECT_THROW(parse_tile(s, 4), TileFieldError) << id;
        }
    }
}

TEST(TerrainTile, HasRoadTakesAnyByte) {
    // has_road is the fifth byte at level 1. Unlike its neighbours it has no range check, so 255
    // passes through unchanged.
    const std::string b = bytes({1, 0, 0, 0, 255, 0, 0});
    TerrainStream s(b);
    EXPECT_EQ(parse_tile(s, 1).has_road, 255);
}

// One damaged record. level and start say how and where to read it, and p_after is the offset
// expected once parse_tile has thrown.
struct BadField {
    const char* name;
    std::string buf;
    int level;
    std::size_t start;
    const char* message;
    std::size_t p_after;
};

TEST(TerrainTile, RangeErrorsNameThePositionFieldAndBound) {
    const std::string pad(1000, '\0');
    // The positions follow from the layout. In the delta_terrain case at level 3, five head bytes,
    // two of cave_data and the count put the first delta at 8 and the second at 13, where the 19
    // sits. The first case starts at 1000 to show that messages give offsets into the whole
    // buffer.
    const std::vector<BadField> cases = {
        {"base_terrain", pad + bytes({25, 0, 0}), 4, 1000, "@1000: base_terrain=25 >= 19", 1001},
        {"base_terrain 19", bytes({19}), 4, 0, "@0: base_terrain=19 >= 19", 1},
        {"variant", bytes({1, 2, 0}), 4, 0, "@1: variant=2 >= 2 for terrain=1", 2},
        {"variant river", bytes({9, 1, 0}), 4, 0, "@1: variant=1 >= 1 for terrain=9", 2},
        {"road_kind", bytes({1, 0, 4}), 4, 0, "@2: road_kind=4 >= 4", 3},
        {"mountain_kind", bytes({1, 0, 0, 3, 0}), 1, 0, "@3: mountain_kind=3 >= 3", 4},
        {"delta_terrain", bytes({1, 0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 0, 19, 0}), 3, 0,
         "@13: delta_terrain=19 >= 19", 14},
        {"delta_variant", bytes({1, 0, 0, 1, 12, 1, 0, 0}), 0, 0,
         "@5: delta_variant=1 >= 1 for terrain=12", 6},
        {"inter_kind", bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 0, 0, 0, 4, 0, 0, 0}), 4, 0,
         "@15: inter_kind=4 >= 4", 16},
    };
    for (const BadField& c : cases) {
        TerrainStream s(c.buf, c.start);
        try {
            parse_tile(s, c.level);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const TileFieldError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
        }
        // The byte is read before it is checked, so p ends one past the bad value; a read that
        // runs out of data leaves p where it was.
        EXPECT_EQ(s.p, c.p_after) << c.name;
    }
}

TEST(TerrainTile, MountainKindAbsentBelowLevelOne) {
    // At level 0 the byte 3 after road_kind is num_deltas, not mountain_kind.
    const std::string b = bytes({1, 0, 0, 0, 0});
    TerrainStream s(b);
    // Five bytes are a whole record at level 0. Reading them with the seven-byte layout of level 1
    // would run out of data.
    EXPECT_NO_THROW(parse_tile(s, 0));
}

TEST(TerrainTile, TruncatedRecordGivesOutOfData) {
    // Ends inside cave_data: the failed read leaves p at its own start.
    const std::string b = bytes({1, 0, 0, 0, 0, 0, 0});
    TerrainStream s(b);
    try {
        parse_tile(s, 4);
        FAIL() << "truncated record accepted";
    } catch (const h4c_stream::EndOfDataError& e) {
        EXPECT_STREQ(e.what(), "want 4 bytes at pos 5, only 2 left");
    }
    EXPECT_EQ(s.p, 5u);
    // Ends inside a delta entry.
    const std::string d = bytes({1, 0, 0, 1, 1, 0, 5});
    // The head, a count of 1 and the delta's terrain and variant use six bytes, which leaves one
    // for the two-byte df_a at offset 6.
    TerrainStream s2(d);
    EXPECT_THROW(parse_tile(s2, 0), h4c_stream::EndOfDataError);
    EXPECT_EQ(s2.p, 6u);
}

TEST(TerrainTile, CheckedReadsAgreeWithTheParser) {
    // Short random buffers of small bytes: many read as records, many stop on a range error
    // or on the end of the data. try_parse_tile and tile_fits must accept exactly what
    // parse_tile accepts and leave the reader's offset where it does.
    std::mt19937 rng(11);
    // The fixed seed and plain remainders keep the buffers the same on each platform, since the
    // output of mt19937 is set by the standard while that of the library distributions is not.
    int accepted = 0, refused = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string b(rng() % 28, '\0');
        // Mostly 0 and 1, which are valid in the checked fields and keep the counts short; about
        // one byte in twelve is drawn from the full range to provoke range errors.
        for (char& c : b) c = static_cast<char>(rng() % 12 == 0 ? rng() % 256 : rng() % 2);
        const int level = static_cast<int>(rng() % 5);
        // Three readers over the same bytes, so that their final offsets can be compared.
        TerrainStream ps(b), ts(b), fs(b);
        // Stays empty when parse_tile throws, which makes it directly comparable with the optional
        // from try_parse_tile. Positions are compared too, as both functions read from offset 0.
        std::optional<TileRecord> want;
        try {
            want = parse_tile(ps, level);
        } catch (const core::FormatError&) {
        }
        const std::optional<TileRecord> got = try_parse_tile(ts, level);
        const bool fits = tile_fits(fs, level);
        EXPECT_EQ(got, want) << round;
        EXPECT_EQ(fits, want.has_value()) << round;
        EXPECT_EQ(ts.p, ps.p) << round;
        EXPECT_EQ(fs.p, ps.p) << round;
        ++(want ? accepted : refused);
    }
    // Without these two limits the loop could pass on buffers that nearly all end the same way.
    EXPECT_GT(accepted, 500);
    EXPECT_GT(refused, 500);
}

struct BadWidth {
    const char* name;
    TileRecord tile;
    int level;
    const char* message;
};

TEST(TerrainTile, WriterRefusesValuesThatDoNotFit) {
    // Starts each case from a valid busy tile and changes one thing, so the expected message can
    // only stem from that change.
    auto with = [](auto change) {
        TileRecord t = busy_tile();
        change(t);
        return t;
    };
    // The last two cases make a count disagree with its list: pop_back leaves one delta against
    // num_deltas 2. In the df_a case the bad value is in the second delta, well into the record.
    const std::vector<BadWidth> cases = {
        {"base_terrain", with([](TileRecord& t) { t.base_terrain = 256; }), 4,
         "base_terrain=256 does not fit in 1 byte (0..255)"},
        {"negative variant", with([](TileRecord& t) { t.variant = -1; }), 4,
         "variant=-1 does not fit in 1 byte (0..255)"},
        {"has_road", with([](TileRecord& t) { t.has_road = 300; }), 1,
         "has_road=300 does not fit in 1 byte (0..255)"},
        {"cave_data 32 bits", with([](TileRecord& t) { t.cave_data = 4294967296; }), 4,
         "cave_data=4294967296 does not fit in 4 bytes (0..4294967295)"},
        {"df_a", with([](TileRecord& t) { t.deltas[1].df_a = 65536; }), 4,
         "df_a=65536 does not fit in 2 bytes (0..65535)"},
        {"ia", with([](TileRecord& t) { t.intersections[0].ia = -5; }), 4,
         "ia=-5 does not fit in 2 bytes (0..65535)"},
        {"ib", with([](TileRecord& t) { t.intersections[0].ib = 256; }), 4,
         "ib=256 does not fit in 1 byte (0..255)"},
        {"num_deltas stale", with([](TileRecord& t) { t.deltas.pop_back(); }), 4,
         "num_deltas=2 but the tile has 1 deltas"},
        {"num_intersections stale", with([](TileRecord& t) { t.num_intersections = 0; }), 4,
         "num_intersections=0 but the tile has 1 intersections"},
    };
    for (const BadWidth& c : cases) {
        // The text stands for earlier output. A refused tile must leave it as it was, with no
        // partly written record behind it.
        std::string out = "keep";
        try {
            append_tile(out, c.tile, c.level);
            ADD_FAILURE() << c.name << ": written";
        } catch (const core::FormatError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
        }
        EXPECT_EQ(out, "keep") << c.name;
    }
    // Fields absent from the layout are not written, so their values do not matter there.
    TileRecord t = make_uniform_tile(TERRAIN_GRASS);
    // Both values would be refused at level 4, but level 0 has neither field.
    t.mountain_kind = 999;
    t.cave_data = -1;
    EXPECT_EQ(encode_tile(t, 0), bytes({1, 0, 0, 0, 0}));
    // The writer applies none of the parser's range checks.
    EXPECT_EQ(encode_tile(make_uniform_tile(25, 7), 0), bytes({25, 7, 0, 0, 0}));
}

TEST(TerrainSectionTest, TwoGrassTiles) {
    const std::vector<TileRecord> two = {make_uniform_tile(TERRAIN_GRASS), make_uniform_tile(TERRAIN_GRASS)};
    const std::string b = encode_terrain_section(two, 29);
    // Version 29 selects level 4 and gives 2 * 11 bytes, 25 selects level 3 and gives 2 * 9, and 5
    // selects level 0 and gives 2 * 5.
    EXPECT_EQ(b.size(), 22u);
    EXPECT_EQ(encode_terrain_section(two, 25).size(), 18u);
    EXPECT_EQ(encode_terrain_section(two, 5), bytes({1, 0, 0, 0, 0, 1, 0, 0, 0, 0}));

    // The end limits where a tile may start, not where it may finish. With 21 the second tile
    // starts at 11 and is still read through to 22.
    for (std::size_t end : {22u, 21u}) {
        const TerrainSection r = parse_terrain_section(b, 0, end, 29);
        ASSERT_EQ(r.tiles.size(), 2u) << end;
        EXPECT_EQ(r.end_pos, 22u);
        EXPECT_FALSE(r.error.has_value());
        EXPECT_EQ(r.tiles[1].position->pos_start, 11u);
        EXPECT_EQ(encode_terrain_section(r.tiles, 29), b);
    }
}

TEST(TerrainSectionTest, RangeErrorEndsTheWalk) {
    std::string b = encode_terrain_section(
        std::vector<TileRecord>{make_uniform_tile(TERRAIN_GRASS), make_uniform_tile(TERRAIN_GRASS)}, 29);
    // Offset 11 is the base terrain of the second tile. The walk keeps the first tile, stores the
    // error text and stops at 12, just past the bad byte.
    b[11] = 25;
    const TerrainSection r = parse_terrain_section(b, 0, 22, 29);
    EXPECT_EQ(r.tiles.size(), 1u);
    EXPECT_EQ(r.end_pos, 12u);
    EXPECT_EQ(r.error, "@11: base_terrain=25 >= 19");
}

TEST(TerrainSectionTest, EmptyAndOutOfData) {
    const std::string b = encode_terrain_section(std::vector<TileRecord>{make_uniform_tile(TERRAIN_GRASS)}, 29);
    // With the start at or beyond the end nothing is read, and end_pos is the start as given, even
    // when that is 7 against an end of 5.
    for (std::size_t start : {5u, 7u}) {
        const TerrainSection r = parse_terrain_section(b, start, 5, 29);
        EXPECT_TRUE(r.tiles.empty());
        EXPECT_EQ(r.end_pos, start);
        EXPECT_FALSE(r.error.has_value());
    }
    EXPECT_TRUE(encode_terrain_section({}, 29).empty());
    EXPECT_TRUE(encode_terrain_section({}, 0).empty());
    // A payload that ends inside the last record, and an end beyond the payload.
    EXPECT_THROW(parse_terrain_section(b.substr(0, 10), 0, 10, 29), h4c_stream::EndOfDataError);
    // After the tile at 0 the walk goes on, as 11 is below 100, and finds no data. Running out of
    // data is thrown, whereas a range error is returned in the result.
    EXPECT_THROW(parse_terrain_section(b, 0, 100, 29), h4c_stream::EndOfDataError);
}

TEST(TerrainSectionTest, WriterFailurePassesOn) {
    TileRecord cave = make_uniform_tile(TERRAIN_GRASS);
    cave.cave_data = CAVE_DATA_ABSENT;
    const std::vector<TileRecord> tiles = {make_uniform_tile(), cave};
    // Version 20 means level 3, whose two bytes cannot hold the 524288 of the second tile; at
    // level 4 the same tiles take 22 bytes.
    EXPECT_THROW(encode_terrain_section(tiles, 20), core::FormatError);
    EXPECT_EQ(encode_terrain_section(tiles, 29).size(), 22u);
}

// --- The developer tool's report. Golden texts come from terrain_tool_golden.py, an
// independent model of the report run on the same payloads. ---

std::string repeat(const std::string& part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
}

// The tile constants use the 11-byte level 4 layout plus overlays: BUSY is 25 bytes and ROAD is
// 15.
const std::string GRASS = bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
const std::string BUSY = bytes({6, 1, 3, 2, 200, 0x34, 0x12, 0, 0, 2, 0, 1, 0x34, 0x12, 7, 18, 0, 0xFF,
                                0xFF, 0xFF, 1, 2, 0xEF, 0xBE, 9});
const std::string ROAD = bytes({7, 1, 2, 0, 1, 0, 0, 0, 0, 0, 1, 2, 0x10, 0, 5});
const std::string SAND = bytes({6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
const std::string BAD = bytes({25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
const std::string WATER(11, '\0');
// Each byte is 20, one more than the highest terrain id is allowed to reach as a count of 19, so a
// walk that runs into the elevation stops as soon as it takes a terrain from it.
const std::string ELEVATION(3117, '\x14');

std::string report(std::string_view payload, std::int64_t objects_end) {
    std::ostringstream out;
    report_terrain_section(payload, objects_end, out);
    return out.str();
}

TEST(TerrainTool, CleanSectionRightBehindTheObjects) {
    // The 0xFF filler cannot be a base terrain, so no start before byte 100 gets anywhere. The
    // tiles take 11 + 25 + 15 + 11 + 11 + 25 + 33 = 131 bytes, or 14.6 on average. Starts at +11
    // and +36 also sit on tile borders; the next border, +51, is not among the starts found.
    const std::string payload = std::string(100, '\xFF') + GRASS + BUSY + ROAD + GRASS + SAND + BUSY +
                                repeat(GRASS, 3) + ELEVATION;
    EXPECT_EQ(report(payload, 100), R"(
Expected (S map, 1 level):
  terrain bytes:    131
  elevation bytes:  3117
  terrain section:  100..231
  elevation section: 231..3348

3 CLEAN parses found:
  offset=+0 (byte 100): 9 tiles, end @ 231 OK
  offset=+11 (byte 111): 8 tiles, end @ 231 OK
  offset=+36 (byte 136): 7 tiles, end @ 231 OK

Tile size: min=11 med=11 max=25
  avg = 14.6

Terrain distribution:
  [ 1] grass               5
  [ 6] sand                3
  [ 7] dirt                1

Total deltas: 4, intersections: 3

--- round-trip test ---
OK byte-perfect round-trip: 131 bytes, 9 tiles

Terrain bytes: 131, ends @ 231
Elevation bytes (trailing): 3117
)");
}

TEST(TerrainTool, MoreThanFiveCleanStartsListsFiveAndTakesTheSmallestOffset) {
    // Zero bytes read as water from any start, so what makes a start clean is ending exactly at
    // 280. That leaves steps of 11 from -44 to +44, nine in total. Taking -44 gives 264 / 11 = 24
    // tiles, four of them made from the filler.
    const std::string payload = std::string(60, '\0') + repeat(WATER, 20) + ELEVATION;
    EXPECT_EQ(report(payload, 60), R"(
Expected (S map, 1 level):
  terrain bytes:    220
  elevation bytes:  3117
  terrain section:  60..280
  elevation section: 280..3397

9 CLEAN parses found:
  offset=-44 (byte 16): 24 tiles, end @ 280 OK
  offset=-33 (byte 27): 23 tiles, end @ 280 OK
  offset=-22 (byte 38): 22 tiles, end @ 280 OK
  offset=-11 (byte 49): 21 tiles, end @ 280 OK
  offset=+0 (byte 60): 20 tiles, end @ 280 OK

Tile size: min=11 med=11 max=11
  avg = 11.0

Terrain distribution:
  [ 0] water              24

Total deltas: 0, intersections: 0

--- round-trip test ---
OK byte-perfect round-trip: 264 bytes, 24 tiles

Terrain bytes: 264, ends @ 280
Elevation bytes (trailing): 3117
)");
}

// A bad tile inside the section: no clean start, so the longest decode is taken and the
// round trip covers the bytes up to the offending one.
TEST(TerrainTool, BrokenSectionFallsBackToTheLongestDecode) {
    // Offset 0 yields 7 tiles before the bad one. From +1 the first tile takes the next tile's
    // leading 1 as its intersection count and grows to 15 bytes; after that the 25 falls into
    // cave_data, where it is not checked. Nine tiles (103 bytes) result, and the tile cut off by
    // the error accounts for the other 11 of the 114.
    const std::string payload = std::string(100, '\xFF') + repeat(GRASS, 7) + BAD + repeat(GRASS, 2) + ELEVATION;
    EXPECT_EQ(report(payload, 100), R"(
Expected (S map, 1 level):
  terrain bytes:    110
  elevation bytes:  3117
  terrain section:  100..210
  elevation section: 210..3327

Best non-clean parse: offset=+1, 9 tiles
  ended at 215 with: @214: delta_terrain=20 >= 19
  bytes around: 00 00 00 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14

Tile size: min=11 med=11 max=15
  avg = 11.4

Terrain distribution:
  [ 0] water               9

Total deltas: 0, intersections: 1

--- round-trip test ---
MISMATCH: original 114B vs reencoded 103B

Terrain bytes: 114, ends @ 215
Elevation bytes (trailing): 3112
)");
}

TEST(TerrainTool, FailsWhenNoStartLiesInsideThePayload) {
    // The payload has 3128 bytes and the objects are said to end at 3178, too far on for the
    // search around that point to reach back inside.
    const std::string payload = GRASS + ELEVATION;
    EXPECT_THROW(report(payload, static_cast<std::int64_t>(payload.size()) + 50), core::ValueError);
    // A fallback decode that runs off the payload's end is a failure of the run.
    const std::string truncated = std::string(3200, '\xFF') + repeat(WATER, 3) + "\x01\x00";
    EXPECT_THROW(report(truncated, 3200), h4c_stream::EndOfDataError);
}

// Object count search of the map survey: the first offset from 50 (below 8000) holding a
// count of 1 to 6000 followed by a plausible record header.
ObjectCount find_count(std::string_view d) {
    const std::size_t end = std::min<std::size_t>(d.size(), 8000);
    // p + 4 is compared instead of end - 4, which would wrap around for a payload shorter than
    // four bytes.
    for (std::size_t p = 50; p + 4 <= end; ++p) {
        const std::uint32_t n = object_scanner::u32(d, p);
        // The header check matters even in the small map below. Its count 2 lies at 64, but at 63
        // the same bytes read as 512, which is also within range.
        if (n >= 1 && n <= 6000 && object_scanner::looks_like_header(d, p + 4, 400)) return {n, p + 4};
    }
    return {};
}

ObjectCount no_count(std::string_view) { return {}; }

// Writes a 16-bit length whose high byte is fixed at 0, so the text may be at most 255 bytes long.
std::string lp(const std::string& text) { return bytes({static_cast<int>(text.size()), 0}) + text; }

// A decorative object record: header, name, zero word, three ids with names, body version 0.
std::string decor_record(int row, int col, const std::string& name,
                         const std::vector<std::pair<int, std::string>>& ids) {
    // Row and column are four bytes each with only the low one set, so both must stay below 256.
    // Five zero bytes complete the 13-byte header.
    std::string r = bytes({row, 0, 0, 0, col, 0, 0, 0, 0, 0, 0, 0, 0}) + lp(name) + bytes({0, 0});
    for (const auto& [id, text] : ids) r += bytes({id, 0}) + lp(text);
    return r + bytes({0, 0});
}

struct MapFixture : ::testing::Test {
    std::filesystem::path dir;
    void SetUp() override {
        // The process id and test name keep tests that run at the same time out of each other's
        // directories.
        dir = std::filesystem::temp_directory_path() /
              ("terrain_tool_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path write_map(const std::string& payload) {
        const std::filesystem::path path = dir / "terrain_fixture.h4c";
        // Ten letters and five zero bytes come before the gzip stream. The stream object is a
        // temporary, so the file is flushed and closed before the path is returned.
        std::ofstream(path, std::ios::binary) << "H4CAMPAIGN" << std::string(5, '\0') << h4c_gzip::gzip(payload);
        return path;
    }
};

// Scenario bytes, the object count 2, two decorative objects, six tiles and the elevation.
std::string small_map_payload() {
    // The count ends at 68 and the two records take 44 and 47 bytes, so the objects end at 159.
    // With 84 bytes of tiles and 3117 of elevation the payload comes to 3360.
    return std::string(64, '\0') + bytes({2, 0, 0, 0}) +
           decor_record(5, 7, "Tree", {{12, "tree"}, {0, ""}, {1, "grass"}}) +
           decor_record(9, 3, "Rock", {{13, "rock"}, {2, "big"}, {1, "grass"}}) + GRASS + BUSY + ROAD +
           repeat(GRASS, 3) + ELEVATION;
}

TEST_F(MapFixture, ToolReportsASmallMap) {
    std::ostringstream out;
    run_tool(write_map(small_map_payload()), find_count, out);
    EXPECT_EQ(out.str(), R"(file: terrain_fixture.h4c
decompressed: 3360 bytes
num_objects = 2, objects start @ 68
objects end @ 159, last obj idx 1

Expected (S map, 1 level):
  terrain bytes:    84
  elevation bytes:  3117
  terrain section:  159..243
  elevation section: 243..3360

3 CLEAN parses found:
  offset=+0 (byte 159): 6 tiles, end @ 243 OK
  offset=+11 (byte 170): 5 tiles, end @ 243 OK
  offset=+36 (byte 195): 4 tiles, end @ 243 OK

Tile size: min=11 med=11 max=25
  avg = 14.0

Terrain distribution:
  [ 1] grass               4
  [ 6] sand                1
  [ 7] dirt                1

Total deltas: 2, intersections: 2

--- round-trip test ---
OK byte-perfect round-trip: 84 bytes, 6 tiles

Terrain bytes: 84, ends @ 243
Elevation bytes (trailing): 3117
)");
}

TEST_F(MapFixture, ToolFailures) {
    std::ostringstream out;
    EXPECT_THROW(run_tool(dir / "missing.h4c", find_count, out), core::FileNotFoundError);
    // Nothing may be printed until the file has been opened.
    EXPECT_EQ(out.str(), "");

    const std::filesystem::path not_gzip = dir / "plain.h4c";
    std::ofstream(not_gzip, std::ios::binary) << "H4CAMPAIGN\0\0\0\0\0not a gzip stream";
    EXPECT_THROW(run_tool(not_gzip, find_count, out), core::FormatError);

    // Without an object count the count line is still printed.
    try {
        run_tool(write_map(small_map_payload()), no_count, out);
        FAIL() << "ran without an object count";
    } catch (const core::FormatError& e) {
        EXPECT_STREQ(e.what(), "num_objects field not found");
    }
    // The same stream served the earlier failing runs, so this exact match also shows that they
    // printed nothing.
    EXPECT_EQ(out.str(), "file: terrain_fixture.h4c\ndecompressed: 3360 bytes\n"
                         "num_objects = None, objects start @ None\n");
}

}  // namespace
}  // namespace brimsolt::mapfile::terrain_unpacker
