/*
 * Builds scenario records in memory, writes them with serialize_scenario_map and compares the
 * bytes with hand-written ones, then reads bytes back through a Stream and compares the fields.
 * The round trips also check that the stream ends at the record's length, so a field read too
 * short or too long shows up even when the values agree. Further tests cover input that is
 * normalised on the way through, the texts of the errors, and the 15-byte header that stands
 * before the payload.
 */
#include "mapfile/h4c_scenario.hpp"

#include <gtest/gtest.h>

#include "h4c_test_util.hpp"

namespace brimsolt::mapfile::h4c_scenario {
namespace {

using testutil::bytes;
using testutil::error_of;

ScenarioMap smallest(int version) {
    ScenarioMap sm;
    sm.scenario_version = version;
    sm.map_size = 76;
    sm.num_levels = 1;
    return sm;
}

// 25 bytes: the version word 1B 00, the size 4C 00 (76), the level count 01 and the rest of the
// record. The 01 at index 20 is written although smallest() sets nothing for it.
const Bytes SMALLEST_27 = bytes({0x1B, 0x00, 0x4C, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00});

TEST(Scenario, SmallestRecordsPerVersion) {
    EXPECT_EQ(serialize_scenario_map(smallest(27)), SMALLEST_27);
    // Version 28 puts the two-byte sub_version right behind the version word, and version 29 adds
    // one flag byte at the end: 25, 27 and 28 bytes.
    const Bytes v28 = bytes({0x1C, 0x00, 0x00, 0x00}) + SMALLEST_27.substr(2);
    const Bytes v29 = bytes({0x1D, 0x00, 0x00, 0x00}) + SMALLEST_27.substr(2) + bytes({0x00});
    EXPECT_EQ(serialize_scenario_map(smallest(28)), v28);
    EXPECT_EQ(serialize_scenario_map(smallest(29)), v29);
    for (int v = 20; v <= 29; ++v) {
        const Bytes b = serialize_scenario_map(smallest(v));
        EXPECT_EQ(b.size(), v < 28 ? 25u : v == 28 ? 27u : 28u);
        Stream s(b);
        EXPECT_EQ(parse_scenario_map(s), smallest(v)) << v;
        EXPECT_EQ(s.pos, b.size());
    }
}

TEST(Scenario, VersionDependentFieldsAreDroppedBelowTheirVersion) {
    ScenarioMap sm = smallest(28);
    sm.sub_version = 9;
    // Version 28 has no place for this flag, so it is dropped without an error and reads back as
    // 0. Below 28 sub_version goes the same way, which is why version 27 gives SMALLEST_27 again.
    sm.intended_for_multiplayer = 1;
    Bytes b = serialize_scenario_map(sm);
    EXPECT_EQ(b.size(), 27u);
    Stream s(b);
    ScenarioMap back = parse_scenario_map(s);
    EXPECT_EQ(back.sub_version, 9);
    EXPECT_EQ(back.intended_for_multiplayer, 0);
    sm.scenario_version = 27;
    EXPECT_EQ(serialize_scenario_map(sm), SMALLEST_27);
}

TEST(Scenario, FullRecordRoundTrips) {
    ScenarioMap sm = testutil::small_scenario(152, 2, 29);
    sm.sub_version = 3;
    sm.intended_for_multiplayer = 1;
    // A block that is present with an empty text must stay distinct from an absent one.
    sm.loss_condition = TextBlock{""};
    sm.epilogue = {true, "Конец", "", "end.wav"};
    sm.carryover_description = "carry";
    // Kept as a number: 7 has to come back as 7, not as 1.
    sm.standard_victory_enabled = 7;
    const Bytes b = serialize_scenario_map(sm);
    Stream s(b);
    EXPECT_EQ(parse_scenario_map(s), sm);
    EXPECT_EQ(s.pos, b.size());
}

TEST(Scenario, NonCanonicalBytesComeBackCanonical) {
    // A slot whose human byte is 2, a loss flag of 5 with an empty text, fixed_zero 0x0101,
    // a present prologue with reserved word 9 and a 0x98 in the name.
    Bytes in = bytes({0x14, 0x00, 0x4C, 0x00, 0x01, 0, 0, 0, 0, 0x01, 0x02, 0x02, 0x00, 0x00, 0x3F,
                      0x01, 0x00, 0x98, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x05, 0x00, 0x00, 0x00,
                      0x01, 0x01, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    Stream s(in);
    ScenarioMap sm = parse_scenario_map(s);
    EXPECT_EQ(s.pos, in.size());
    EXPECT_TRUE(sm.players.at(0).human_capable);
    ASSERT_TRUE(sm.loss_condition.has_value());
    EXPECT_EQ(sm.loss_condition->text, "");
    EXPECT_EQ(sm.name, "\uFFFD");
    Bytes expected = in;
    expected[11] = 1;     // human flag
    expected[17] = '?';   // the byte without a character
    expected[21] = 0;     // fixed zero
    expected[22] = 0;
    expected[24] = 1;     // loss flag
    expected[30] = 0;     // reserved word
    EXPECT_EQ(serialize_scenario_map(sm), expected);
}

TEST(Scenario, FailuresCarryTheirMessages) {
    struct Case {
        Bytes data;
        const char* message;
    };
    // Versions 20 to 29 are accepted. The last case cuts one byte off the word at position 23, the
    // end of the record.
    const Case cases[] = {
        {bytes({19, 0, 0xFF}), "scenario_version out of range: 19"},
        {bytes({30, 0}), "scenario_version out of range: 30"},
        {bytes({27}), "want 2 bytes at pos 0, only 1 left"},
        {SMALLEST_27.substr(0, 24), "want 2 bytes at pos 23, only 1 left"},
    };
    for (const auto& c : cases) {
        Stream s(c.data);
        EXPECT_EQ(error_of([&] { parse_scenario_map(s); }), c.message);
    }
    ScenarioMap big = smallest(27);
    big.players.resize(256);
    EXPECT_EQ(error_of([&] { serialize_scenario_map(big); }), "too many player slots: 256 (at most 255)");
    // A fresh record, as the 256 slots would otherwise still be refused and could hide the
    // difficulty error.
    big = smallest(27);
    big.difficulty = 256;
    EXPECT_EQ(error_of([&] { serialize_scenario_map(big); }), "value out of range for u8: 256");
}

TEST(Scenario, SizeNames) {
    ScenarioMap sm;
    for (auto [size, name] : {std::pair{76, "S"}, {152, "M"}, {228, "L"}, {304, "XL"}, {100, "?(100)"}}) {
        sm.map_size = size;
        EXPECT_EQ(sm.size_name(), name);
    }
}

TEST(FileHeader, ParsesAndRefuses) {
    // The version is unsigned, a campaign byte of 2 counts as true, and the 55 behind the 15
    // header bytes is ignored. Writing turns a true flag into 1.
    FileHeader h = parse_file_header(Bytes("H4CAMPAIGN") + bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x55}));
    EXPECT_EQ(h.magic, "H4CAMPAIGN");
    EXPECT_EQ(h.version, 4294967295LL);
    EXPECT_TRUE(h.is_campaign);
    EXPECT_EQ(serialize_file_header({"H4CAMPAIGN", 7, true}), Bytes("H4CAMPAIGN") + bytes({7, 0, 0, 0, 1}));
    EXPECT_EQ(error_of([] { parse_file_header(Bytes("H4CAMPAIGN") + bytes({1, 0, 0, 0})); }),
              "file too short for H4C header");
    EXPECT_EQ(error_of([] { parse_file_header(Bytes("H4CAMPAIGX") + bytes({1, 0, 0, 0, 0})); }),
              "bad magic: 'H4CAMPAIGX'");
    // A magic that holds an apostrophe is quoted with double quotes, and the stray byte C3 is
    // shown as U+FFFD.
    EXPECT_EQ(error_of([] { parse_file_header(Bytes("H4C'\xC3MPAIG") + bytes({1, 0, 0, 0, 0})); }),
              "bad magic: \"H4C'\uFFFDMPAIG\"");
}

}  // namespace
}  // namespace brimsolt::mapfile::h4c_scenario
