/*
 * Covers the ban masks from single bits up to whole configurations. Bit sets are packed into
 * masks, serialize_block joins the masks into a restriction block, parse_block reads it back, and
 * apply_restrictions_to_middle finds such a block inside a larger section and replaces it. The
 * second half turns names from JSON configurations into bit sets through tables in a database
 * folder. That folder is shared state: the BanTables fixture points it at its own files and resets
 * it afterwards, so that the last test reads the shipped tables.
 */
#include "mapfile/map_restrictions.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "core/errors.hpp"

using namespace brimsolt::mapfile::map_restrictions;
using brimsolt::core::Json;
namespace fs = std::filesystem;

namespace {

Bytes hex(std::initializer_list<int> bytes) {
    Bytes out;
    for (int b : bytes) out.push_back(static_cast<char>(b));
    return out;
}

// A middle section: some leading bytes, the block, and trailing bytes.
const Bytes PREFIX = Bytes("\x07\x01\x00\x00\x05", 5);
const Bytes SUFFIX = Bytes("tail of the middle section");

// Returns the text of a standard exception that f throws, or a fixed marker when f returns, so a
// missing failure shows up as a text mismatch.
std::string message_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no failure>";
}

}  // namespace

TEST(RestrictionMasks, PackUnpackAndKnownBytes) {
    // Bit n sits in byte n / 8 at position n % 8, lowest bit first: 9 is bit 1 of the second byte,
    // hence 02.
    EXPECT_EQ(pack_mask(2, {0, 9}), hex({0x01, 0x02}));
    EXPECT_EQ(unpack_bits(hex({0x01, 0x02}), 16), (Bits{0, 9}));
    // A set bit means allowed. 36 skills fill four bytes and the low half of a fifth.
    EXPECT_EQ(skill_mask({}), hex({0xFF, 0xFF, 0xFF, 0xFF, 0x0F}));
    // Banning 0 clears the lowest bit, FF to FE. 36 and 99 lie past the last skill and are ignored
    // rather than refused.
    EXPECT_EQ(skill_mask({0, 36, 99}), hex({0xFE, 0xFF, 0xFF, 0xFF, 0x0F}));
    // 23 full bytes and four more bits: 188 spells, numbered 0 to 187.
    EXPECT_EQ(spell_mask({}), Bytes(23, '\xFF') + "\x0F");
    // The artifact mask is the placeable set without the banned bits, so what is not placeable
    // stays clear even when nobody bans it.
    EXPECT_EQ(artifact_mask({3}, {1, 3, 200}), pack_mask(31, {1, 200}));
    // 31 bytes hold bits 0 to 247, which makes 248 the first one outside. Here a bit out of range
    // is an error, unlike in skill_mask.
    EXPECT_THROW(pack_mask(31, {248}), brimsolt::core::LookupError);
    EXPECT_THROW(pack_mask(2, {-1}), brimsolt::core::LookupError);
    EXPECT_THROW(unpack_bits(hex({0xFF}), 9), brimsolt::core::LookupError);
}

TEST(RestrictionBlock, WriterAndReader) {
    const Bytes plain = serialize_block();
    EXPECT_EQ(plain, Bytes(4, '\0') + ART_TAG + Bytes(31, '\xFF') + ART_TAG + Bytes(31, '\0') + Bytes(16, '\0'));
    auto [summary, end] = parse_block(plain, 0);
    // Four flag bytes, two carry-over parts of a 4-byte tag and a 31-byte mask, and 16 closing
    // bytes: 4 + 35 + 35 + 16 = 90.
    EXPECT_EQ(end, 90u);
    // A flag of 0 gives no list at all, which differs from a list that allows nothing.
    EXPECT_FALSE(summary.artifacts_allowed);
    EXPECT_FALSE(summary.skills_allowed);
    EXPECT_FALSE(summary.spells_allowed);
    EXPECT_EQ(summary.heroes_flag, 0);
    EXPECT_EQ(summary.carryover_in, Bytes(31, '\xFF'));

    BlockOptions o;
    o.banned_art_bits = {5};
    // Bit 5 is placeable and banned, so {2, 247} remains. Two banned skills leave 36 - 2 = 34, and
    // banning spell 187, the highest, makes 186 the last one allowed.
    o.placeable_art_bits = Bits{2, 5, 247};
    o.banned_skill_bits = {0, 35};
    o.banned_spell_bits = {187};
    o.ai_props = Bytes(16, '\x09');
    const Bytes block = serialize_block(o);
    auto [s2, end2] = parse_block(PREFIX + block, PREFIX.size());
    EXPECT_EQ(end2, PREFIX.size() + block.size());
    EXPECT_EQ(*s2.artifacts_allowed, (Bits{2, 247}));
    EXPECT_EQ(s2.skills_allowed->size(), 34u);
    EXPECT_EQ(s2.spells_allowed->back(), 186);
    EXPECT_EQ(s2.ai_props, Bytes(16, '\x09'));

    BlockOptions heroes;
    // The block writer refuses a hero part; the splice further down can still carry along one that
    // is already in the data.
    heroes.heroes_flag = 1;
    EXPECT_THROW(serialize_block(heroes), brimsolt::core::ValueError);
    BlockOptions no_placeable;
    // Artifact bans need the placeable set, because the mask is made by taking the bans away from
    // it.
    no_placeable.banned_art_bits = {1};
    EXPECT_EQ(message_of([&] { serialize_block(no_placeable); }), "need placeable set to emit artifact mask");

    Bytes bad_in = plain;
    // Index 4 is the first tag, right behind the four flags. The second one follows 35 bytes
    // later, at 39.
    bad_in[4] = 'x';
    EXPECT_EQ(message_of([&] { parse_block(bad_in, 0); }), "carryover IN tag");
    Bytes bad_out = plain;
    bad_out[39] = 'x';
    EXPECT_EQ(message_of([&] { parse_block(bad_out, 0); }), "carryover OUT tag");
    EXPECT_THROW(parse_block(Bytes("\x00\x00", 2), 0), brimsolt::core::LookupError);
}

TEST(RestrictionBlock, SearchFindsTheNearestConsistentStart) {
    struct Case {
        const char* name;
        Bytes before;       // bytes between PREFIX and the block
        Bytes block;        // starts with the four flagged parts
        std::size_t flags;  // length of the flagged parts
    };
    BlockOptions banned;
    banned.banned_art_bits = {1};
    banned.placeable_art_bits = Bits{1, 247};
    banned.banned_skill_bits = {2};
    banned.banned_spell_bits = {3};
    const Bytes tail = ART_TAG + Bytes(31, '\xFF') + ART_TAG + Bytes(31, '\0') + AI_PROPS_EMPTY;
    // The 35 bytes before a block whose artifact flag is 0 read as a flagged artifact part
    // that ends on that flag: the farther start is consistent too, but it lies outside.
    const Bytes lookalike = hex({1}) + ART_TAG + Bytes(30, '\x03');
    // With three bans the flagged parts take 36 bytes for artifacts, 1 for heroes, 7 for skills
    // and 27 for spells, 71 together.
    const Case cases[] = {
        {"all flags zero", {}, serialize_block(), 4},
        {"artifact, skill and spell banned", {}, serialize_block(banned), 71},
        {"an artifact part lookalike before the block", lookalike, serialize_block(), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes middle = PREFIX + c.before + c.block + SUFFIX;
        const auto carry = detail::find_carryover_in(middle);
        ASSERT_TRUE(carry);
        EXPECT_EQ(*carry, PREFIX.size() + c.before.size() + c.flags);
        // In the lookalike case both 5 and 40 would parse up to the carry-over tag at 44. The
        // nearer start, 5 + 35 = 40, has to win, or the splice would overwrite bytes that belong
        // to the section before the block.
        EXPECT_EQ(detail::restriction_block_start(middle, *carry), PREFIX.size() + c.before.size());
        // The splice changes nothing outside the block.
        const Bytes spliced = apply_restrictions_to_middle(middle, {1}, {}, {}, Bits{1, 2});
        EXPECT_EQ(spliced.substr(0, PREFIX.size() + c.before.size()), PREFIX + c.before);
        // The block changes its length in the splice, so the suffix is found through the parsed
        // end: an all-zero block grows from 90 to 125 bytes when the artifact mask goes in.
        auto [summary, end] = parse_block(spliced, PREFIX.size() + c.before.size());
        EXPECT_EQ(*summary.artifacts_allowed, (Bits{2}));
        EXPECT_EQ(spliced.substr(end), SUFFIX);
    }
}

TEST(RestrictionBlock, SpliceRewritesOnlyTheMasks) {
    const Bytes tail = ART_TAG + Bytes(31, '\x11') + ART_TAG + Bytes(31, '\x22') + Bytes(16, '\x33');
    // The hero flag and 314 bytes of data. The splice has to copy them unchanged.
    const Bytes heroes = hex({1}) + Bytes(314, '\x05');
    const Bytes old_block = hex({0}) + heroes + hex({1, 0}) + skill_mask({4}) + hex({1}) + SPELL_TAG + spell_mask({}) + tail;
    const Bytes middle = PREFIX + old_block + SUFFIX;

    const Bytes nothing_banned = apply_restrictions_to_middle(middle, {}, {}, {}, Bits{0, 7});
    // A placeable set makes the splice write an artifact mask even when nothing is banned, whereas
    // empty skill and spell bans shrink to a flag of 0 and their old masks disappear.
    EXPECT_EQ(nothing_banned, PREFIX + hex({1}) + ART_TAG + pack_mask(31, {0, 7}) + heroes + hex({0, 0}) + tail + SUFFIX);

    const Bytes banned = apply_restrictions_to_middle(middle, {7}, {1}, {2}, Bits{0, 7});
    auto [summary, end] = parse_block(banned, PREFIX.size());
    EXPECT_EQ(*summary.artifacts_allowed, (Bits{0}));
    EXPECT_EQ(summary.heroes_flag, 1);
    // 35 and not 34: the old mask banned skill 4, but the new bans replace the old ones instead of
    // adding to them.
    EXPECT_EQ(summary.skills_allowed->size(), 35u);
    EXPECT_EQ(summary.spells_allowed->size(), 187u);
    EXPECT_EQ(summary.carryover_out, Bytes(31, '\x22'));
    EXPECT_EQ(banned.substr(end), SUFFIX);

    // Once a block is found the placeable set is required, even with three empty ban lists.
    EXPECT_THROW(apply_restrictions_to_middle(middle, {}, {}, {}, std::nullopt), brimsolt::core::InternalError);
    // No carry-over pair at all: no block, the section comes back as it was, nothing checked.
    EXPECT_EQ(apply_restrictions_to_middle(PREFIX + SUFFIX, {1}, {2}, {3}, std::nullopt), PREFIX + SUFFIX);
    // Carry-over tags without a consistent start before them fail.
    const Bytes no_start = Bytes(8, '\x09') + tail;
    EXPECT_EQ(message_of([&] { apply_restrictions_to_middle(no_start, {}, {}, {}, Bits{}); }),
              "could not locate restriction block start");
}

// Gives each test a folder with small tables of its own and points the loader at it. The process
// id in the folder name keeps test processes that run at the same time apart. TearDown resets the
// loader before it deletes the folder, so later tests do not look for tables that are gone.
class BanTables : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("brimsolt_bans_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // The rows are picked for their edge cases: bits 1 and 3 have keywords that differ only in
        // case, bit 2 has an empty keyword and is not placeable, and bit 9 has no names and gives
        // placeable as the number 1.
        write("artifact_mask_bits.json", R"([
          {"bit": 1, "keyword": "sword", "name_ru": "Меч", "placeable": true},
          {"bit": 2, "keyword": "", "name_ru": "Щит", "placeable": false},
          {"bit": 3, "keyword": "Sword", "placeable": true},
          {"bit": 9, "placeable": 1}])");
        write("skill_mask_bits.json", R"([{"bit": 0, "name": "Archery", "keyword": "arch"}, {"bit": 5, "name_ru": "Магия"}])");
        write("spell_mask_bits.json", R"([{"bit": 7, "keyword": "fly", "name_ru": "Полёт"}, {"bit": 4, "keyword": "haste"}])");
        write("map_restrictions_presets.json", R"({"no_water": {"spells": ["FLY"]}, "arena": {"artifacts": ["sword"], "spells": ["fly", "haste"]}})");
        // The allowed entry has no bit, which must not matter, and the banned ones use false, 0
        // and null.
        write("map_restrictions_etalon.json", R"({"artifacts": [{"bit": 2, "allowed": false}, {"allowed": true}],
          "skills": [{"bit": 5, "allowed": 0}], "spells": [{"bit": 4, "allowed": null}]})");
        set_db_folder_for_tests(dir);
    }
    void TearDown() override {
        set_db_folder_for_tests({});
        fs::remove_all(dir);
    }
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the next call reads it.
    void write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
    // Rewrites a file with its first `from` replaced by `to`.
    void edit(const std::string& name, const std::string& from, const std::string& to) {
        std::stringstream text;
        text << std::ifstream(dir / name).rdbuf();
        std::string body = text.str();
        // The text to replace must occur in the file: a failed find passes npos, and replace then
        // throws out_of_range, so an edit cannot silently do nothing.
        body.replace(body.find(from), from.size(), to);
        write(name, body);
    }
};

TEST_F(BanTables, ResolvesNamesByPresetAndList) {
    // Names match without regard to case, in Cyrillic too. Bans from the preset and from the
    // configuration's own lists are merged.
    const Bans a = resolve_bans(Json::parse(R"({"preset": "arena", "ban_skills": ["ARCHERY", "магия"]})"));
    EXPECT_EQ(a.artifacts, (Bits{3}));  // the later "Sword" owns the name
    EXPECT_EQ(a.skills, (Bits{0, 5}));
    EXPECT_EQ(a.spells, (Bits{4, 7}));
    EXPECT_EQ(a.placeable_artifacts, (Bits{1, 3, 9}));
    // A preset may also be a list. Its unknown entry is passed over without an error, and fly,
    // named three times in different case, counts once.
    const Bans list = resolve_bans(Json::parse(R"({"preset": ["arena", "unknown", "no_water"], "ban_spells": ["FlY"]})"));
    EXPECT_EQ(list.spells, (Bits{4, 7}));
    // Bit 1 lost its keyword to bit 3 but can still be reached by its Russian name.
    EXPECT_EQ(resolve_bans(Json::parse(R"({"ban_artifacts": ["МЕЧ"]})")).artifacts, (Bits{1}));
    EXPECT_TRUE(resolve_bans(Json::object()).artifacts.empty());
}

TEST_F(BanTables, UnknownNamesFailWithTheirQuotedLowerCaseName) {
    // Names are lowered but not trimmed, so the trailing space makes the first one unknown. A name
    // with an apostrophe is quoted with double quotes.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"ban_artifacts": ["sword "]})", "'sword '"},
        {R"({"ban_artifacts": ["Щит"]})", "'щит'"},   // found by name_ru
        {R"({"ban_skills": ["ARCH"]})", "'arch'"},    // skills are not named by keyword
        {R"({"ban_spells": ["Полёт"]})", "'полёт'"},  // spells only by keyword
        {R"({"ban_spells": ["Don't"]})", "\"don't\""},
    };
    // The second case is the one that resolves, and the loop below skips it.
    EXPECT_NO_THROW(resolve_bans(Json::parse(cases[1].first)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        if (i == 1) continue;
        EXPECT_EQ(message_of([&] { resolve_bans(Json::parse(cases[i].first)); }), cases[i].second);
    }
    // An entry that is not a string fails as well, even where the number is a valid bit.
    EXPECT_THROW(resolve_bans(Json::parse(R"({"ban_spells": [4]})")), brimsolt::core::ValueError);
    // A list given as null, a number or a flag is no list: a failure, but no unknown name.
    for (const char* config : {R"({"ban_artifacts": null})", R"({"ban_skills": 3})", R"({"ban_spells": true})",
                               R"({"preset": "arena", "ban_spells": null})"}) {
        EXPECT_THROW(resolve_bans(Json::parse(config)), brimsolt::core::ValueError) << config;
    }
    // The same rule holds for lists inside a preset.
    write("map_restrictions_presets.json", R"({"broken": {"skills": null}})");
    EXPECT_THROW(resolve_bans(Json::parse(R"({"preset": "broken"})")), brimsolt::core::ValueError);
}

TEST_F(BanTables, EmptyPresetReadsNoPresetFileAndTablesAreCheckedOnEveryCall) {
    write("map_restrictions_presets.json", "not json");
    // The preset file is not valid JSON now, so the missing failure shows that an empty name does
    // not read it.
    EXPECT_NO_THROW(resolve_bans(Json::parse(R"({"preset": ""})")));
    EXPECT_THROW(resolve_bans(Json::parse(R"({"preset": "arena"})")), brimsolt::core::ValueError);
    write("spell_mask_bits.json", R"([{"keyword": "nobit"}])");
    // The configuration bans nothing, yet the spell row without a bit still fails: the tables are
    // checked before they are needed.
    EXPECT_EQ(message_of([&] { resolve_bans(Json::object()); }), "'bit'");
}

// The tables are kept between calls; a rewrite, even of the same size, is seen at the next.
TEST_F(BanTables, ARewriteIsSeenAtTheNextCall) {
    const Json fly = Json::parse(R"({"ban_spells": ["fly"]})");
    EXPECT_EQ(resolve_bans(fly).spells, (Bits{7}));
    EXPECT_EQ(load_etalon().artifacts, (Bits{2}));
    // These edits keep the length of each file, so a change of size cannot be what gives them
    // away.
    edit("spell_mask_bits.json", "\"fly\"", "\"fry\"");
    edit("map_restrictions_etalon.json", "\"bit\": 2", "\"bit\": 3");
    edit("artifact_mask_bits.json", "\"bit\": 9", "\"bit\": 8");
    EXPECT_EQ(message_of([&] { resolve_bans(fly); }), "'fly'");
    EXPECT_EQ(resolve_bans(Json::parse(R"({"ban_spells": ["FRY"]})")).spells, (Bits{7}));
    const Bans e = load_etalon();
    EXPECT_EQ(e.artifacts, (Bits{3}));
    // The placeable set comes from the artifact table and not from the reference file, hence 8 in
    // place of 9.
    EXPECT_EQ(e.placeable_artifacts, (Bits{1, 3, 8}));
    // Keyed by bit, so both spellings of the keyword remain, with their case. Bit 8 has no keyword
    // and gets an empty one.
    EXPECT_EQ((*artifact_keywords(kept_tables().artifacts)), (std::map<int, std::string>{{1, "sword"}, {2, ""}, {3, "Sword"}, {8, ""}}));
}

TEST_F(BanTables, EtalonAndTables) {
    const Bans e = load_etalon();
    EXPECT_EQ(e.artifacts, (Bits{2}));
    EXPECT_EQ(e.skills, (Bits{5}));
    EXPECT_EQ(e.spells, (Bits{4}));
    EXPECT_EQ(e.placeable_artifacts, (Bits{1, 3, 9}));
    const Tables t = load_tables();
    // Rows stay in file order: fly has bit 7 but comes before haste with bit 4.
    EXPECT_EQ(t.spells[0]["keyword"], "fly");
    EXPECT_EQ(t.skills[0]["name"], "Archery");
    // An empty string also counts as not allowed. The path replaces the reference file alone; the
    // artifact table is still read from the folder.
    write("other.json", R"({"artifacts": [], "skills": [], "spells": [{"bit": 1, "allowed": ""}]})");
    EXPECT_EQ(load_etalon(dir / "other.json").spells, (Bits{1}));
    write("artifact_mask_bits.json", R"([{"bit": 1}])");
    EXPECT_EQ(message_of([] { load_etalon(); }), "'placeable'");
}

// The shipped tables name only entries that exist, so every preset resolves.
TEST(ShippedBanTables, PresetsAndReferenceBansResolve) {
    const Bans bans = resolve_bans(Json::parse(R"({"preset": ["no_water", "arena"]})"));
    // Unknown presets are skipped silently, so the call would also succeed if both names were
    // missing; the sets have to be checked for content.
    EXPECT_FALSE(bans.artifacts.empty());
    EXPECT_FALSE(bans.skills.empty());
    EXPECT_FALSE(bans.spells.empty());
    const Bans etalon = load_etalon();
    EXPECT_FALSE(etalon.placeable_artifacts.empty());
    const Bytes block = serialize_block({.banned_art_bits = etalon.artifacts,
                                         .banned_skill_bits = etalon.skills,
                                         .banned_spell_bits = etalon.spells,
                                         .placeable_art_bits = etalon.placeable_artifacts});
    // The parsed end equals the block's size, so writer and reader agree on the length of the
    // parts written from the shipped bans.
    EXPECT_EQ(parse_block(block, 0).second, block.size());
}
