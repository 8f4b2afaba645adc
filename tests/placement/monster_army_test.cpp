/*
 * Checks the bytes of a monster's army and of the compact record that carries it. Stacks name
 * their creature by text or by number; the builder turns text into an id through a table, writes
 * the army block, and the record puts coordinates before it and a fixed suffix after it. Most
 * cases pass the small table below, while the record case uses the shipped roster, so the same
 * name can have another id there.
 */
#include "placement/monster_army.hpp"

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "placement/hex_bytes.hpp"

namespace placement_monster_army_test {

using namespace brimsolt;
using brimsolt::testing::hex;
using namespace brimsolt::placement::monster_army;
namespace detail = brimsolt::placement::monster_army::detail;

namespace {

const std::unordered_map<std::string, std::int64_t> IDS = {{"gold_golem", 17}, {"pikeman", 27}, {"monk", 36}};

}  // namespace

TEST(MonsterArmy, ArmyBlocksMatchTheirBytes) {
    struct Case {
        const char* name;
        std::vector<ArmyStack> stacks;
        const char* bytes;
    };
    // The block is a 7-byte header, then 8 bytes per stack (01 00, u16 id, u32 count) with a zero
    // byte between stacks, then one FF per unused slot of seven. For 50 gold golems that is 11 00
    // for id 17, 32 00 00 00 for the count and six FF.
    const Case cases[] = {
        {"one stack", {{"gold_golem", 50}}, "01 09 00 06 00 00 00 01 00 11 00 32 00 00 00 FF FF FF FF FF FF"},
        {"two stacks", {{"pikeman", 20}, {"monk", 3}},
         "01 09 00 06 00 00 00 01 00 1B 00 14 00 00 00 00 01 00 24 00 03 00 00 00 FF FF FF FF FF"},
        {"ids and a zero count", {{std::int64_t{27}, 0}, {std::int64_t{65535}, 4294967295LL}},
         "01 09 00 06 00 00 00 01 00 1B 00 00 00 00 00 00 01 00 FF FF FF FF FF FF FF FF FF FF FF"},
        {"names as written", {{"  Gold Golem ", 1}, {"GOLD_GOLEM", 2}},
         "01 09 00 06 00 00 00 01 00 11 00 01 00 00 00 00 01 00 11 00 02 00 00 00 FF FF FF FF FF"},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::build_army_with(c.stacks, IDS), hex(c.bytes)) << c.name;

    const std::vector<ArmyStack> seven(7, ArmyStack{"monk", 1});
    const Bytes block = detail::build_army_with(seven, IDS);
    // 7 header bytes, 7 * 8 for the stacks and 6 separators make 69. Neither id 36 nor count 1
    // contains an FF byte, so finding none proves that no slot filler was written.
    EXPECT_EQ(block.size(), 69u);
    EXPECT_EQ(block.find('\xFF'), Bytes::npos);
}

TEST(MonsterArmy, RefusesArmiesItCannotWrite) {
    try {
        build_army(std::vector<ArmyStack>{});
        FAIL();
    } catch (const core::ValueError& e) {
        EXPECT_STREQ(e.what(), "army needs 1..7 stacks, got 0");
    }
    try {
        build_army(std::vector<ArmyStack>(8, ArmyStack{std::int64_t{1}, 1}));
        FAIL();
    } catch (const core::ValueError& e) {
        EXPECT_STREQ(e.what(), "army needs 1..7 stacks, got 8");
    }
    try {
        // Case and spaces are folded before the lookup but a hyphen is not, and the message gives
        // the name as the caller wrote it.
        detail::build_army_with({{"monk", 1}, {"Gold-Golem", 2}}, IDS);
        FAIL();
    } catch (const core::LookupError& e) {
        EXPECT_STREQ(e.what(), "unknown creature 'Gold-Golem'");
    }
    // Ids must fit a u16 and counts a u32; the values here lie one step outside those ranges.
    EXPECT_THROW(detail::build_army_with({{std::int64_t{65536}, 1}}, IDS), core::FormatError);
    EXPECT_THROW(detail::build_army_with({{std::int64_t{-1}, 1}}, IDS), core::FormatError);
    EXPECT_THROW(detail::build_army_with({{"monk", -1}}, IDS), core::FormatError);
    EXPECT_THROW(detail::build_army_with({{"monk", 4294967296LL}}, IDS), core::FormatError);
}

TEST(MonsterArmy, IdTableKeepsTheLastIdOfAKey) {
    // Both golem spellings fold to gold_golem, so 17 replaces 5. Entries with an empty or absent
    // keyword, or a null or absent id, are skipped, but an id given as text is an error.
    const auto ids = detail::creature_ids_of(core::Json::parse(R"({"creatures": [
        {"Keyword": "Gold Golem", "id": 5}, {"Keyword": " gold golem", "id": 17}, {"Keyword": "", "id": 3},
        {"id": 4}, {"Keyword": "Monk", "id": null}, {"Keyword": "Monk"}]})"));
    EXPECT_EQ(ids, (std::unordered_map<std::string, std::int64_t>{{"gold_golem", 17}}));
    EXPECT_TRUE(detail::creature_ids_of(core::Json::parse(R"({"other": 1})")).empty());
    EXPECT_THROW(detail::creature_ids_of(core::Json::parse(R"({"creatures": [{"Keyword": "A", "id": "7"}]})")),
                 core::ValueError);
}

TEST(MonsterArmy, CompactRecordOfTheShippedRoster) {
    // Gold golems are id 37 of the shipped roster.
    const Bytes record = build_compact_monster(76, 8, std::vector<ArmyStack>{{"Gold Golem", 50}});
    // 12 bytes of position, 21 of army, 3 zero bytes and the 136-byte suffix.
    ASSERT_EQ(record.size(), 172u);
    EXPECT_EQ(record.substr(0, 12), hex("4C 00 00 00 08 00 00 00 00 00 00 00"));
    EXPECT_EQ(record.substr(12, 21), hex("01 09 00 06 00 00 00 01 00 25 00 32 00 00 00 FF FF FF FF FF FF"));
    EXPECT_EQ(record.substr(33, 3), Bytes(3, '\0'));
    EXPECT_EQ(record.substr(36), COMPACT_SUFFIX);
    EXPECT_EQ(record.substr(12, 7), ARMY_HEADER);

    const std::vector<placement::creature_data::GuardStack> guard(7, {"monk", 2});
    // Negative positions are written as signed 32-bit values, low byte first. The full army adds
    // 48 bytes to the record, 69 instead of 21.
    const Bytes seven = build_compact_monster(-1, -2, guard);
    EXPECT_EQ(seven.size(), 220u);
    EXPECT_EQ(seven.substr(0, 12), hex("FF FF FF FF FE FF FF FF 00 00 00 00"));
}

TEST(MonsterArmy, CompactSuffixIsThreeSeqBlocksAndAClosingRun) {
    ASSERT_EQ(COMPACT_SUFFIX.size(), 136u);
    // Each block takes 7 + 32 + 4 = 43 bytes, and three of them with the 7 closing bytes give 136.
    const Bytes block = hex("02 00 03 00 73 65 71") + Bytes(32, '\0') + hex("7F 03 00 00");
    EXPECT_EQ(COMPACT_SUFFIX, block + block + block + hex("00 00 00 00 FF 00 00"));
}

}  // namespace placement_monster_army_test
