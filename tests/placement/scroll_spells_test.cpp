/*
 * Checks how the spell in a scroll or parchment record is found, drawn anew and written back. Most
 * tests build a record around a marker, and those that draw install a small level table in place
 * of the process-wide one. A second generator with the same seed repeats the expected draws, so
 * both the chosen spell and the number of draws are pinned. The last test covers the reading of
 * the table file and compares the shipped table with the spell catalogue.
 */
#include "placement/scroll_spells.hpp"

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "data/rmg_data.hpp"

namespace placement_scroll_spells_test {

using namespace brimsolt;
using namespace brimsolt::placement::scroll_spells;

namespace {

// The length is passed because the literals hold zero bytes, which would end a plain C string: 4
// bytes and 6 letters make 10, 4 and 9 make 13.
const Bytes SCROLL("\xA6\x00\x06\x00scroll", 10);
const Bytes PARCHMENT("\x7C\x00\x09\x00parchment", 13);

// A record of `before` filler bytes, the marker and 8 bytes behind it (the spell field last).
Bytes record(const Bytes& marker, std::size_t before = 20) {
    // The field is the last two bytes, 6 behind the marker's end. With 7 filler bytes it lies at 7
    // + 10 + 6 = 23 for a scroll and at 7 + 13 + 6 = 26 for a parchment.
    return Bytes(before, 'r') + marker + Bytes("\x01\x02\x03\x04\x05\x06\xEE\xEE", 8);
}

// The table for one test; the shipped table comes back afterwards.
class TableScope {
public:
    explicit TableScope(std::map<std::int64_t, std::vector<std::int64_t>> table) { detail::install(std::move(table)); }
    ~TableScope() {
        detail::install(detail::by_level_of(data::rmg_data::read_json(core::program_dir() / "db" / "spell_teachable.json")));
    }
};

// Levels 2 and 4 are left out on purpose of the cases below: level 2 stands for a level the table
// lacks.
const std::map<std::int64_t, std::vector<std::int64_t>> TABLE = {{1, {0, 1, 2}}, {3, {9, 10}}, {5, {15}}};

}  // namespace

TEST(ScrollSpells, FindsTheSpellFieldBehindTheDecidingMarker) {
    EXPECT_EQ(_MARKERS, (std::vector<Bytes>{SCROLL, PARCHMENT}));
    EXPECT_FALSE(is_scroll("no marker here"));
    EXPECT_EQ(_spell_offset("no marker here").second, -1);
    EXPECT_TRUE(is_scroll(record(SCROLL)));
    EXPECT_TRUE(is_scroll(record(PARCHMENT)));
    EXPECT_EQ(_spell_offset(record(SCROLL, 7)), std::make_pair(std::optional<Bytes>(SCROLL), std::int64_t{7 + 16}));
    EXPECT_EQ(_spell_offset(record(PARCHMENT, 7)), std::make_pair(std::optional<Bytes>(PARCHMENT), std::int64_t{7 + 19}));
    // The scroll marker decides even behind a parchment marker, at its first occurrence.
    const Bytes both = record(PARCHMENT, 3) + record(SCROLL, 2) + record(SCROLL, 0);
    EXPECT_EQ(_spell_offset(both).first, SCROLL);
    // The parchment record takes 3 + 13 + 8 = 24 bytes, then come 2 filler bytes, so the first
    // scroll marker starts at 26 and its field at 42.
    EXPECT_EQ(_spell_offset(both).second, static_cast<std::int64_t>(3 + 21 + 2 + 16));
}

// The whole rest after the lower-case prefix must read as an integer; a sign is accepted, trailing
// letters are not.
TEST(ScrollSpells, LevelOfSubtype) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"level_3", 3}, {"level_12", 12}, {"level_", std::nullopt}, {"level_x", std::nullopt}, {"", std::nullopt},
        {"lvl_3", std::nullopt}, {"Level_3", std::nullopt}, {"level_3a", std::nullopt}, {"level_-1", -1},
    };
    for (const auto& [subtype, level] : cases) EXPECT_EQ(level_of_subtype(subtype), level) << subtype;
}

TEST(ScrollSpells, DrawsOneAllowedSpellOfTheLevel) {
    TableScope scope(TABLE);
    struct Case {
        const char* subtype;
        std::set<int> banned;
        std::vector<std::int64_t> choices;  // the list the single choice draws from
    };
    // A subtype that names no level draws from all levels, joined in ascending order. A banned id
    // outside the level, such as 77, changes nothing.
    const Case cases[] = {
        {"level_1", {}, {0, 1, 2}},
        {"level_1", {1}, {0, 2}},
        {"level_3", {9, 77}, {10}},
        {"", {}, {0, 1, 2, 9, 10, 15}},
        {"scroll", {0, 15}, {1, 2, 9, 10}},
    };
    for (const auto& c : cases) {
        for (std::int64_t seed = 1; seed <= 6; ++seed) {
            core::Random rng(seed), twin(seed);
            const Bytes in = record(seed % 2 ? SCROLL : PARCHMENT);
            const auto out = randomize(in, c.subtype, rng, c.banned);
            ASSERT_TRUE(out);
            const std::int64_t spell = c.choices[twin.randbelow(c.choices.size())];
            const auto at = static_cast<std::size_t>(_spell_offset(in).second);
            Bytes expected = in;
            // The spell id is stored low byte first; all other bytes must stay as they were.
            expected[at] = static_cast<char>(spell & 0xFF);
            expected[at + 1] = static_cast<char>(spell >> 8);
            EXPECT_EQ(*out, expected) << c.subtype << " seed " << seed;
            // Equal next values show that randomize drew exactly as much as the one randbelow.
            EXPECT_EQ(rng.random(), twin.random());
        }
    }
}

TEST(ScrollSpells, RecordsWithoutADrawStayAndAllBannedLevelsAreRefused) {
    TableScope scope(TABLE);
    core::Random rng(5), twin(5);
    const Bytes plain = "a record without any marker";
    EXPECT_EQ(randomize(plain, "level_1", rng), plain);
    EXPECT_EQ(randomize(record(SCROLL), "level_2", rng, {7}), record(SCROLL)) << "a level the table lacks";
    // The record keeps its old spell when its level is missing, and that spell is 0xEEEE here, so
    // banning it turns the result into a refusal.
    EXPECT_EQ(randomize(record(SCROLL), "level_2", rng, {0xEEEE}), std::nullopt) << "keeping a banned spell";
    // The field would start at 4 + 16 = 20 and needs bytes 20 and 21, but the record is 21 bytes
    // long.
    const Bytes short_one = Bytes(4, 'r') + SCROLL + Bytes(7, '\0');
    EXPECT_EQ(randomize(short_one, "level_1", rng), short_one) << "no room for the field";
    EXPECT_EQ(randomize(record(SCROLL), "level_5", rng, {15}), std::nullopt) << "only banned spells";
    EXPECT_EQ(randomize(record(SCROLL), "level_3", rng, {9, 10}), std::nullopt);
    EXPECT_EQ(pick_spell(rng, 3, {9, 10}), std::nullopt);
    EXPECT_EQ(rng.random(), twin.random()) << "none of these draws";
}

TEST(ScrollSpells, TeachableTableFile) {
    // "2" and "02" both read as level 2; the list of the key written last replaces the earlier one
    // and is not joined to it.
    EXPECT_EQ(detail::by_level_of(core::Json::parse(R"({"by_level": {"2": [5, 6], "1": [0], "02": [7]}})")),
              (std::map<std::int64_t, std::vector<std::int64_t>>{{1, {0}}, {2, {7}}}));
    EXPECT_THROW(detail::by_level_of(core::Json::parse(R"({"levels": {}})")), core::LookupError);
    EXPECT_THROW(detail::by_level_of(core::Json::parse(R"({"by_level": {"one": [1]}})")), core::ValueError);
    // The shipped table names every spell of the spell catalogue once, under its own level.
    const core::Json spells = data::rmg_data::read_json(core::program_dir() / "db" / "spell_mask_bits.json");
    std::map<std::int64_t, std::vector<std::int64_t>> expected;
    // The lists are compared in order too, so the shipped table must keep the catalogue's order
    // within a level.
    for (const auto& s : spells) expected[s.at("level").get<std::int64_t>()].push_back(s.at("bit").get<std::int64_t>());
    EXPECT_EQ(_by_level(), expected);
}

}  // namespace placement_scroll_spells_test
