/*
 * Checks how language packs are found, merged and kept, and how templates are filled. The first
 * cases write small JSON files, plain or encrypted, into a ScratchDir and point a Packs object at
 * it, which builds a catalog per code over the English base. Since the object keeps what it has
 * built, the order of writing files and asking for catalogs matters. The last two cases run the
 * template filler on fixed values and walk through the packs the program ships.
 */
#include "data/i18n.hpp"

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "data/rmg_data.hpp"
#include "data/scratch_dir.hpp"
#include "mapfile/h4c_stream.hpp"

using namespace brimsolt;
using brimsolt::data::i18n::detail::Packs;
using brimsolt::testing::ScratchDir;
using core::Json;
namespace i18n = brimsolt::data::i18n;

// A code is the file name without .json or .json.enc, so pt.br.json keeps its inner dot, and ru
// counts once despite its two files. The list comes back sorted, and a directory that does not
// exist gives an empty one.
TEST(LanguagePacks, ListsEachCodeOnceFromPlainAndScrambledFiles) {
    ScratchDir dir;
    dir.write("en.json", "{}");
    dir.write("ru.json", "{}");
    dir.write("ru.json.enc", data::rmg_data::encrypt("{}"));
    dir.write("pt.br.json", "{}");
    dir.write("de.json.enc", data::rmg_data::encrypt("{}"));
    dir.write("notes.txt", "not a pack");
    dir.write("fr.jsonx", "{}");
    EXPECT_EQ(Packs(dir.path()).available_languages(), (std::vector<std::string>{"de", "en", "pt.br", "ru"}));
    EXPECT_TRUE(Packs(dir.path() / "missing").available_languages().empty());
}

TEST(LanguagePacks, MergesALanguageOverTheBaseBlockByBlock) {
    ScratchDir dir;
    dir.write("en.json", R"({"bank": {"ask": "A", "win": "W", "names": {"hive": "Hive"}}, "journal": "J", "pandora": {"ask": "?"}})");
    dir.write("ru.json", R"({"journal": "plain form"})");
    dir.write("ru.json.enc", data::rmg_data::encrypt(R"({"bank": {"ask": "RA"}, "extra": [1]})"));
    Packs packs(dir.path());
    // Merging stops at the top level: ru's bank holds just ask, so the base's win and names are
    // gone. Comparing dump() also fixes the key order, base keys first and new ones after.
    const Json& ru = packs.catalog("ru");
    // The scrambled twin wins; its block replaces the base's whole, other blocks come from the base.
    EXPECT_EQ(ru.dump(), R"({"bank":{"ask":"RA"},"journal":"J","pandora":{"ask":"?"},"extra":[1]})");
    // The same address means the second call returned the stored catalog instead of building
    // another.
    EXPECT_EQ(&packs.catalog("ru"), &ru);
    // Merging ru must leave the base as it was, with its own ask and the keys ru dropped.
    EXPECT_EQ(packs.catalog("en"), Json::parse(R"({"bank": {"ask": "A", "win": "W", "names": {"hive": "Hive"}}, "journal": "J", "pandora": {"ask": "?"}})"));
}

TEST(LanguagePacks, ACodeWithoutPackGetsTheBaseAndKeepsItForTheProcess) {
    ScratchDir dir;
    dir.write("en.json", R"({"journal": "J"})");
    Packs packs(dir.path());
    EXPECT_EQ(packs.catalog("de").dump(), R"({"journal":"J"})");
    // This pack arrives after de was first asked for, so the catalog stays J, while
    // available_languages() sees the new file.
    dir.write("de.json", R"({"journal": "D"})");
    EXPECT_EQ(packs.catalog("de").dump(), R"({"journal":"J"})");
    EXPECT_EQ(packs.available_languages(), (std::vector<std::string>{"de", "en"}));
}

TEST(LanguagePacks, WithoutABaseALanguageHasOnlyItsOwnPack) {
    ScratchDir dir;
    dir.write("ru.json", R"({"journal": "R"})");
    Packs packs(dir.path());
    EXPECT_EQ(packs.catalog("ru").dump(), R"({"journal":"R"})");
    EXPECT_EQ(packs.catalog("xx").dump(), "{}");
    EXPECT_EQ(Packs(dir.path() / "missing").catalog("en").dump(), "{}");
}

TEST(LanguagePacks, AnUnreadablePackFailsAndIsReadAgainNextTime) {
    ScratchDir dir;
    dir.write("en.json", R"({"journal": "J"})");
    dir.write("ru.json", R"({"journal": )");
    Packs packs(dir.path());
    EXPECT_THROW(packs.catalog("ru"), core::ValueError);
    // The failed read stored nothing, so the same object picks up the repaired file.
    dir.write("ru.json", R"({"journal": "R"})");
    EXPECT_EQ(packs.catalog("ru").dump(), R"({"journal":"R"})");
    // ru.json is good by now; the error comes from the base, which parses but is an array. A new
    // Packs is used because the old one has ru stored.
    dir.write("en.json", R"(["not an object"])");
    EXPECT_THROW(Packs(dir.path()).catalog("ru"), core::ValueError);
}

TEST(LanguageTemplates, ReplaceOnlyNamedFieldsAndDoubledBraces) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // A field is a plain name in single braces. Format specs, numbers, padded or empty names and
    // unclosed braces pass through unchanged.
    const Case cases[] = {
        {"{n} {unit}", "12 gold"},
        {"{unit}{n}{unit}", "gold12gold"},
        {"no fields at all", "no fields at all"},
        {"{{n}} is {n}", "{n} is 12"},
        {"}} and {{", "} and {"},
        {"{n:>5} {0} {} {n!r} { n }", "{n:>5} {0} {} {n!r} { n }"},
        {"lone { and } stay", "lone { and } stay"},
        {"{n", "{n"},
        {"", ""},
        {"Золото: {n}", "Золото: 12"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(i18n::fill(c.text, {{"n", std::int64_t{12}}, {"unit", "gold"}}), c.expected) << c.text;
    }
    // A proper field name without a value is an error, and the message quotes the field so the
    // template can be found.
    try {
        i18n::fill("{n} {artifact}", {{"n", std::int64_t{1}}});
        FAIL() << "a field that is not given must fail";
    } catch (const core::ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("{artifact}"), std::string::npos) << e.what();
    }
}

// The packs the program ships: every block the text users read, with templates that ask
// only for the fields their readers give, and every text encodable in CP1251.
TEST(LanguagePacks, ShippedPacksHoldEveryReadKeyInCp1251) {
    EXPECT_EQ(i18n::LANGUAGES(), (std::vector<std::string>{"en", "ru"}));
    for (const std::string lang : {"en", "ru"}) {
        SCOPED_TRACE(lang);
        const Json pack = i18n::_load_file(lang);
        const Json& box = pack.at("pandora");
        EXPECT_TRUE(box.at("ask").is_string());
        EXPECT_TRUE(box.at("unit_gold").is_string());
        // The fill calls here carry no expectation because they throw when a template asks for a
        // field that is not given.
        i18n::fill(box.at("gold").get<std::string>(), {{"n", std::int64_t{1}}, {"unit", "u"}});
        i18n::fill(box.at("experience").get<std::string>(), {{"n", std::int64_t{1}}});
        i18n::fill(box.at("creature").get<std::string>(), {{"n", std::int64_t{1}}, {"name", "x"}});
        const Json& reward = pack.at("reward");
        i18n::fill(reward.at("gold").get<std::string>(), {{"n", std::int64_t{1}}});
        i18n::fill(reward.at("experience").get<std::string>(), {{"n", std::int64_t{1}}});
        i18n::fill(reward.at("creatures").get<std::string>(), {{"n", std::int64_t{1}}, {"name", "x"}});
        ASSERT_FALSE(pack.at("personas").empty());
        for (const Json& persona : pack.at("personas")) {
            EXPECT_TRUE(persona.at("gender").is_string());
            EXPECT_FALSE(persona.at("titles").empty());
            for (const char* key : {"proposal", "progress", "completion"}) {
                i18n::fill(persona.at(key).get<std::string>(), {{"artifact", "a"}, {"reward", "r"}});
            }
        }
        EXPECT_FALSE(pack.at("male_names").empty());
        EXPECT_FALSE(pack.at("female_names").empty());
        EXPECT_FALSE(pack.at("empty_messages").empty());
        i18n::fill(pack.at("journal").get<std::string>(), {{"seer", "s"}, {"artifact", "a"}});

        // Depth-first walk with its own stack, which reaches strings nested in arrays and objects.
        // The pointers stay valid because pack is not changed meanwhile.
        std::vector<const Json*> todo{&pack};
        while (!todo.empty()) {
            const Json* v = todo.back();
            todo.pop_back();
            if (v->is_string()) {
                EXPECT_NO_THROW(mapfile::h4c_stream::cp1251_encode_strict(v->get<std::string>())) << v->dump();
            }
            if (v->is_structured()) {
                for (const Json& child : *v) todo.push_back(&child);
            }
        }
    }
    EXPECT_EQ(&i18n::catalog("ru"), &i18n::catalog("ru"));
    EXPECT_EQ(i18n::catalog("xx"), i18n::catalog("en"));
}
