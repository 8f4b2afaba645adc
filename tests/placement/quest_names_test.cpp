/*
 * Checks the text helpers that turn artifact keywords and creature rows into names for quest
 * texts. Keywords become titles, plurals follow simple English rules, and the display functions
 * choose a form by language and count, with fallbacks when a name is missing. Small inline tables
 * cover those fallbacks before the shipped roster is checked.
 */
#include "placement/quests/quest.hpp"

#include <gtest/gtest.h>

#include "core/json.hpp"

namespace placement_quest_names_test {

using namespace brimsolt::placement::quests::quest;
namespace detail = brimsolt::placement::quests::quest::detail;
using brimsolt::core::Json;

TEST(QuestNames, HumanizeTurnsKeywordsIntoTitles) {
    // Small words such as of, the, and, an go to lower case unless they come first, whatever their
    // case in the keyword. Runs of underscores or white space count as one break.
    const std::pair<const char*, const char*> cases[] = {
        {"sword_OF_might", "Sword of Might"}, {"of_the_ring", "Of the Ring"},   {"__dragon__", "Dragon"},
        {"", ""},                             {"ring_of_the_magi", "Ring of the Magi"},
        {"THE_AND_an", "The and an"},         {"a  b\tc", "A B C"},            {"cloak_OF__AN_elf", "Cloak of an Elf"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(humanize(in), out) << in;
}

TEST(QuestNames, PluralizeFollowsTheEnglishRule) {
    // A final y becomes ies only after a consonant, so Day gives Days and a lone Y gives Ys. The
    // endings are added in lower case even to capitals, as in ARMies.
    const std::pair<const char*, const char*> cases[] = {
        {"Fly", "Flies"},   {"Day", "Days"},     {"Y", "Ys"},         {"y", "ys"},       {"Box", "Boxes"},
        {"Witch", "Witches"}, {"BOSS", "BOSSes"}, {"Wolf", "Wolfs"},  {"", "s"},         {"Fez", "Fezes"},
        {"Dish", "Dishes"}, {"ARMY", "ARMies"},  {"Toy", "Toys"},     {"Black Dragon", "Black Dragons"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(pluralize(in), out) << in;
}

TEST(QuestNames, ArtifactDisplayPrefersTheLanguageName) {
    // Russian returns its own name even when that is empty, while English falls back to the
    // keyword. The language code is case-sensitive, so RU takes the English path.
    EXPECT_EQ(artifact_display("ring_of_the_magi", "", "ru", "Ring"), "");
    EXPECT_EQ(artifact_display("ring_of_the_magi", "Кольцо", "ru"), "Кольцо");
    EXPECT_EQ(artifact_display("ring_of_the_magi", "Кольцо", "en", "Magi Ring"), "Magi Ring");
    EXPECT_EQ(artifact_display("ring_of_the_magi", "Кольцо", "en"), "Ring of the Magi");
    EXPECT_EQ(artifact_display("ring_of_the_magi", "Кольцо", "RU"), "Ring of the Magi");
}

TEST(QuestNames, CreatureTableKeepsRowsWithIdAndKeyword) {
    const auto table = detail::creature_names(Json::parse(R"({"creatures": [
        {"id": 1, "Keyword": "Imp", "Name": "Бес", "Plural Name": "Бесы", "name_en": "Imp", "plural_en": "Imps"},
        {"id": 2, "Keyword": ""},
        {"Keyword": "No Id"},
        "not a row",
        {"id": 3, "Keyword": "Old"},
        {"id": 3, "Keyword": "Frost Giant", "Name": "Ледяной великан"}
    ]})"));
    // Ids 1 and 3 remain: rows without an id or keyword and the plain string are skipped, and the
    // later row for id 3 replaces the earlier one.
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at(1).ru_plural, "Бесы");
    EXPECT_EQ(table.at(3).keyword, "Frost Giant");
    EXPECT_EQ(table.at(3).en_plural, "");
    // Without a "creatures" list every member but _meta is a row.
    const auto loose = detail::creature_names(Json::parse(R"({"_meta": {"id": 9, "Keyword": "Meta"},
        "a": {"id": 4, "Keyword": "Ghoul"}, "creatures": []})"));
    ASSERT_EQ(loose.size(), 1u);
    EXPECT_EQ(loose.at(4).keyword, "Ghoul");
}

TEST(QuestNames, CreatureDisplayPicksTheFormByCountAndLanguage) {
    const auto table = detail::creature_names(Json::parse(R"({"creatures": [
        {"id": 1, "Keyword": "Imp", "Name": "Бес", "Plural Name": "Бесы", "name_en": "Imp", "plural_en": "Imps"},
        {"id": 2, "Keyword": "Frost Giant", "Name": "", "Plural Name": "Ледяные великаны", "name_en": "Frost Giant"},
        {"id": 3, "Keyword": "fire_fly", "Name": "Светлячок"}
    ]})"));
    struct Case {
        std::int64_t id;
        std::int64_t count;
        const char* lang;
        const char* expected;
    };
    // Only a count of exactly 1 takes the singular, so 0 and 21 are plural. A missing Russian form
    // borrows the other one, a missing English plural reuses name_en, and without English names
    // the keyword is made into a title and pluralized. Id 99 is not in the table and gets a
    // general word.
    const Case cases[] = {
        {1, 1, "ru", "Бес"},          {1, 0, "ru", "Бесы"},    {1, 21, "ru", "Бесы"},
        {1, 1, "en", "Imp"},          {1, 5, "de", "Imps"},    {2, 1, "ru", "Ледяные великаны"},
        {2, 3, "en", "Frost Giant"},  {3, 1, "en", "Fire Fly"}, {3, 2, "en", "Fire Flies"},
        {3, 4, "ru", "Светлячок"},    {99, 1, "ru", "существо"}, {99, 0, "ru", "существа"},
        {99, 1, "en", "Creature"},    {99, 7, "xx", "Creatures"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detail::creature_display_in(table, c.id, c.count, c.lang), c.expected) << c.id << " " << c.count;
    }
}

TEST(QuestNames, ShippedRosterNamesEveryCreatureInBothLanguages) {
    const auto& data = CREATURE_DATA();
    ASSERT_FALSE(data.empty());
    for (const auto& [id, names] : data) {
        EXPECT_NE(creature_display(id, 1, "ru"), "") << id;
        EXPECT_NE(creature_display(id, 2, "en"), "") << id;
    }
    // Repeated calls must return the same object, so references into the table stay usable between
    // calls.
    EXPECT_EQ(&CREATURE_DATA(), &data);
}

}  // namespace placement_quest_names_test
