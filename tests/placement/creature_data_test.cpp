/*
 * Checks how the creature roster is loaded and how the lookups built on it answer. A file is read
 * into records keyed by a normalised keyword, unusable rows are dropped, and gaps are filled from
 * built-in data or plain defaults. Records with both an id and a faction then form the war table,
 * grouped by faction and tier, from which war_creature picks. The lookups take no roster argument,
 * so tests that need fixed contents hold a RosterScope while they call them. Twin generators show
 * whether a pick has drawn a random number.
 */
#include "placement/creature_data.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/errors.hpp"
#include "data/rmg_data.hpp"
#include "data/scratch_dir.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/roster_fixture.hpp"

using namespace brimsolt;
using namespace brimsolt::placement::creature_data;
using brimsolt::testing::RosterScope;
using brimsolt::testing::ScratchDir;

namespace {

// Keeps the roster's own iteration order, which the tests rely on: a key stays where it first
// appeared in the file.
std::vector<std::string> keys_of(const Roster& roster) {
    std::vector<std::string> keys;
    for (const auto& [key, rec] : roster) keys.push_back(key);
    return keys;
}

std::string creatures(const std::string& rows) { return R"({"creatures": [)" + rows + "]}"; }

}  // namespace

TEST(CreatureRoster, ReadsTheFileAndRefusesWhatItCannotUse) {
    // A case sets either error or check. When error is set the load must throw and check is not
    // called, so it may be empty.
    struct Case {
        const char* name;
        std::optional<std::string> file;  // none: no roster file at all
        const char* error;                // part of the error text, or nullptr
        std::function<void(const Roster&)> check;
    };
    // A field of the wrong type, such as a numeric alignment, fails the whole file, whereas an
    // unusable value only drops its row. Values such as 0, -5, 12.5, 12.0, "12" and true are all
    // dropped, and the load fails once no row is left.
    const std::vector<Case> cases = {
        {"missing file", std::nullopt, nullptr,
         [](const Roster& r) {
             // Without a file the loader does not fail but returns a built-in roster of 67
             // creatures.
             ASSERT_EQ(r.size(), 67u);
             EXPECT_EQ(keys_of(r).front(), "peasant");
             EXPECT_EQ(keys_of(r).back(), "black_dragon");
             const CreatureRecord& pirate = r.at("pirate");
             EXPECT_EQ(pirate.value, 13);
             EXPECT_EQ(pirate.tier, 1);
             EXPECT_EQ(pirate.faction, "chaos");
             EXPECT_EQ(pirate.id, std::nullopt);
             EXPECT_EQ(pirate.growth, 1);
             EXPECT_EQ(pirate.name_ru, std::nullopt);
             EXPECT_FALSE(r.contains("catapult"));
             // The built-in records have no ids, and a creature without an id cannot enter the war
             // table.
             EXPECT_TRUE(_war_creatures(r).empty());
         }},
        {"empty list", creatures(""), "lists no creatures", nullptr},
        {"no creatures member", R"({"monsters": [1]})", "lists no creatures", nullptr},
        {"creatures not a list", R"({"creatures": {"a": 1}})", "is not a list", nullptr},
        {"not JSON", "{\"creatures\": [", "not valid JSON", nullptr},
        {"top level a list", "[]", "not a JSON object", nullptr},
        {"bad alignment mid-file",
         creatures(R"({"Keyword": "Orc", "value": 13, "id": 1}, {"Keyword": "Imp", "value": 14, "Alignment": 5})"),
         "creatures[1]: \"Alignment\" is not a text", nullptr},
        {"element not an object", creatures(R"({"Keyword": "Orc", "value": 13}, 7)"), "creatures[1] is not a JSON object",
         nullptr},
        {"keyword not a text", creatures(R"({"Keyword": null, "value": 5})"), "\"Keyword\" is not a text", nullptr},
        {"level not whole", creatures(R"({"Keyword": "Orc", "value": 5, "Level": 2.5})"), "\"Level\" is not a whole number",
         nullptr},
        {"nothing usable", creatures(R"({"Keyword": "Orc", "value": 0}, {"Keyword": "", "value": 9})"),
         "holds no creature", nullptr},
        {"duplicates", creatures(R"({"Keyword": "Orc", "value": 13, "id": 1}, {"Keyword": "Imp", "value": 14},
                                    {"Keyword": " ORC ", "value": 20, "id": 2})"),
         nullptr,
         [](const Roster& r) {
             // Keywords are trimmed and lowercased, so " ORC " meets "orc". The later row replaces
             // the record but keeps the first one's place in the order.
             EXPECT_EQ(keys_of(r), (std::vector<std::string>{"orc", "imp"}));
             EXPECT_EQ(r.at("orc").value, 20);
             EXPECT_EQ(r.at("orc").id, 2);
         }},
        {"experience only", creatures(R"({"Keyword": "Ogre", "Experience": 300}, {"Keyword": "Ghost", "Experience": 12.5},
                                         {"Keyword": "Wisp", "value": null, "Experience": 4})"),
         nullptr,
         [](const Roster& r) {
             // Without a value, or with a null one, ten times the experience is used: 300 gives
             // 3000 and 4 gives 40. Fractional experience drops the row. A value that is present
             // but 0 is not rescued by experience.
             EXPECT_EQ(keys_of(r), (std::vector<std::string>{"ogre", "wisp"}));
             EXPECT_EQ(r.at("ogre").value, 3000);
             EXPECT_EQ(r.at("wisp").value, 40);
         }},
        {"fractional and other bad values", creatures(R"({"Keyword": "A", "value": 12.5}, {"Keyword": "B", "value": 0, "Experience": 300},
                                                         {"Keyword": "C", "value": -5}, {"Keyword": "D", "value": "12"},
                                                         {"Keyword": "E", "value": true}, {"Keyword": "F", "value": 12.0},
                                                         {"Keyword": "G", "value": 12})"),
         nullptr, [](const Roster& r) { EXPECT_EQ(keys_of(r), (std::vector<std::string>{"g"})); }},
        {"id 0", creatures(R"({"Keyword": "Peasant", "value": 7, "id": 0}, {"Keyword": "Squire", "value": 15},
                              {"Keyword": "Monk", "value": 299, "id": null, "Alignment": "Life"})"),
         nullptr,
         [](const Roster& r) {
             // Id 0 is a real id and must not be taken for a missing one. The peasant row names no
             // faction or level, so life and tier 1 are filled in, while the squire without an id
             // and the monk with a null one stay out.
             const WarTable war = _war_creatures(r);
             ASSERT_EQ(war.size(), 1u);
             const auto& life1 = war.at({"life", 1});
             ASSERT_EQ(life1.size(), 1u);
             EXPECT_EQ(life1[0].key, "peasant");
             EXPECT_EQ(life1[0].id, 0);
             EXPECT_EQ(life1[0].name, "peasant");
         }},
        {"keys and defaults", creatures(R"(
            {"Keyword": "  Black Dragon ", "value": 26414, "Level": 0, "Alignment": " Chaos "},
            {"Keyword": "Black  Dragon", "value": 1},
            {"Keyword": "Pirate", "value": 13, "Alignment": "", "Weekly Growth": 0, "Name": "Пират", "Plural Name": ""},
            {"Keyword": "Zorp", "value": 5, "Level": 2, "Weekly Growth": 6, "Name": "Зорп", "Plural Name": "Зорпы", "id": 9})"),
         nullptr,
         [](const Roster& r) {
             // Each inner space becomes one underscore, so two spaces give "black__dragon", a
             // different key that matches no built-in creature.
             EXPECT_EQ(keys_of(r), (std::vector<std::string>{"black_dragon", "black__dragon", "pirate", "zorp"}));
             // Level 0 counts as not given, so the tier is filled in as 4. The unknown
             // "black__dragon" has nothing to fall back on and gets tier 1.
             EXPECT_EQ(r.at("black_dragon").tier, 4);
             EXPECT_EQ(r.at("black_dragon").faction, "chaos");
             EXPECT_EQ(r.at("black_dragon").name_ru, "black_dragon");
             EXPECT_EQ(r.at("black__dragon").tier, 1);
             EXPECT_EQ(r.at("black__dragon").faction, std::nullopt);
             // An empty alignment is also treated as missing, so the pirate gets chaos, whereas
             // the unknown zorp stays without a faction.
             EXPECT_EQ(r.at("pirate").faction, "chaos");
             EXPECT_EQ(r.at("pirate").growth, 1);
             // The plural name comes first, then the name, then the key. An empty plural counts as
             // missing, which is why the pirate shows its singular form.
             EXPECT_EQ(r.at("pirate").name_ru, "Пират");
             EXPECT_EQ(r.at("zorp").faction, std::nullopt);
             EXPECT_EQ(r.at("zorp").growth, 6);
             EXPECT_EQ(r.at("zorp").name_ru, "Зорпы");
             // Only zorp has an id here, but it has no faction, so the war table has no place for
             // it.
             EXPECT_TRUE(_war_creatures(r).empty());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own directory, so a file written by one case cannot turn up in the
        // "missing file" case or any other.
        ScratchDir dir;
        const auto path = dir.path() / "creatures.json";
        if (c.file) dir.write("creatures.json", *c.file);
        if (c.error) {
            try {
                _load_creature_db(path);
                ADD_FAILURE() << "no error";
            } catch (const core::Error& e) {
                const std::string what = e.what();
                EXPECT_NE(what.find(c.error), std::string::npos) << what;
                // The message must also hold the full path, so that a user can tell which file was
                // refused.
                EXPECT_NE(what.find(path.string()), std::string::npos) << what;
            }
        } else {
            c.check(_load_creature_db(path));
        }
    }
}

TEST(CreatureRoster, ReadsTheScrambledTwin) {
    ScratchDir dir;
    dir.write("creatures.json.enc", data::rmg_data::encrypt(creatures(R"({"Keyword": "Orc", "value": 13})")));
    // The plain file does not exist, only the one with the extra suffix. Had the loader missed it,
    // the result would be the built-in roster instead of a single orc.
    EXPECT_EQ(keys_of(_load_creature_db(dir.path() / "creatures.json")), (std::vector<std::string>{"orc"}));
}

TEST(CreatureRoster, ShippedRosterHasRewardCreaturesOfEveryFactionAndTier) {
    const Roster& db = CREATURE_DB();
    for (const char* sea : {"mermaid", "water_elemental", "sea_monster", "pirate"}) EXPECT_TRUE(db.contains(sea)) << sea;
    // The lower bound starts above the highest value expected, so the first record replaces it.
    std::int64_t lo = 1 << 30, hi = 0;
    for (const auto& [key, rec] : db) {
        lo = std::min(lo, rec.value);
        hi = std::max(hi, rec.value);
        // A shipped creature without an id would silently disappear from the rewards, so every
        // record is checked.
        EXPECT_TRUE(rec.id.has_value()) << key;
    }
    EXPECT_EQ(lo, 7);
    EXPECT_EQ(hi, 26414);
    for (std::string_view faction : FACTIONS) {
        for (std::int64_t tier = 1; tier <= 4; ++tier) {
            auto it = WAR_CREATURES().find({std::string(faction), tier});
            // The iterator is tested with ASSERT because the next line dereferences it.
            ASSERT_NE(it, WAR_CREATURES().end()) << faction << " " << tier;
            EXPECT_FALSE(it->second.empty());
        }
    }
}

TEST(CreatureRoster, FactionOfCreaturesAndDwellings) {
    // A path that does not exist selects the built-in roster, so the answers below do not depend
    // on the shipped file.
    RosterScope scope(_load_creature_db("/nonexistent/creatures.json"));
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"pirate", "chaos"},         {"pirate_dwelling", "chaos"}, {"pirate_dwelling_dwelling", std::nullopt},
        {"Pirate", std::nullopt},    {"catapult", "life"},          {"catapult_dwelling", "life"},
        {"nobody", std::nullopt},    {"_dwelling", std::nullopt},   {"angel_Dwelling", std::nullopt},
    };
    // Names are matched with exact case and one "_dwelling" suffix is removed, so a doubled suffix
    // leaves "pirate_dwelling", which is no creature. The catapult has a faction although the
    // roster does not list it.
    for (const auto& [name, faction] : cases) EXPECT_EQ(faction_of(name), faction) << name;
}

TEST(CreatureRoster, WarCreatureCountsAndDraws) {
    using brimsolt::testing::roster_of;
    RosterScope scope(roster_of({{"monk", 299, 3, "life", 3, 41, "Монахи"},
                                 {"crusader", 394, 3, "life", 4, 43, "Крестоносцы"},
                                 {"titan", 5657, 4, "order", 1, 57, nullptr}}));
    // Without a generator the first matching creature in roster order is taken, here the monk
    // rather than the crusader.
    auto first = war_creature("life", 3, 5000);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, 41);
    // The count is the budget divided by the creature's value, rounded down: 5000 / 299 is about
    // 16.7, giving 16.
    EXPECT_EQ(first->count, 16);
    EXPECT_EQ(first->name, "Монахи");
    // A budget below the price of one creature still gives one.
    EXPECT_EQ(war_creature("life", 3, 10)->count, 1);
    EXPECT_EQ(war_creature("order", 4, 11314.9)->count, 2);
    // The titan has no name of its own, so its key is shown instead.
    EXPECT_EQ(war_creature("order", 4, 0)->name, "titan");

    for (std::int64_t seed : {1, 2, 3, 4, 5}) {
        core::Random rng(seed), twin(seed);
        auto pick = war_creature("life", 3, 5000, &rng);
        // Life has two creatures at tier 3, so the pick is one draw below 2: 0 gives the monk with
        // id 41 and 1 the crusader with id 43.
        const std::int64_t expected_id = twin.randbelow(2) == 0 ? 41 : 43;
        EXPECT_EQ(pick->id, expected_id);
        EXPECT_EQ(rng.random(), twin.random()) << "exactly one choice draw";
    }
    core::Random rng(9), twin(9);
    // Life has no tier 4 creature in this roster and chaos has none at all. Both calls return
    // nothing and must leave the generator untouched.
    EXPECT_FALSE(war_creature("life", 4, 5000, &rng));
    EXPECT_FALSE(war_creature("chaos", 3, 5000, &rng));
    EXPECT_EQ(rng.random(), twin.random()) << "no draw without reward creatures";
}

TEST(CreatureRoster, DwellingsOfAFactionInLibraryOrder) {
    using mapfile::template_lib::LibEntry;
    mapfile::template_lib::TemplateLib lib;
    auto subtypes = [](const std::vector<mapfile::template_lib::EntryPtr>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e->subtype);
        return out;
    };
    // The order is that of the library and not of the roster, so code that picks by position
    // depends on it staying stable.
    EXPECT_EQ(subtypes(dwellings_for_faction(lib, std::string("life"))),
              (std::vector<std::string>{"squire_dwelling", "pikeman_dwelling"}));
    EXPECT_EQ(subtypes(dwellings_for_faction(lib, std::string("chaos"))),
              (std::vector<std::string>{"troglodyte_dwelling", "medusa_dwelling", "pirate_dwelling"}));

    auto entry = [](const char* subtype) {
        auto e = std::make_shared<LibEntry>();
        e->type = "creature_dwelling";
        e->subtype = subtype;
        return std::shared_ptr<const LibEntry>(e);
    };
    // A library without the dwelling type gives an empty list rather than an error.
    lib.by_type.clear();
    EXPECT_TRUE(dwellings_for_faction(lib, std::string("life")).empty());
    lib.by_type["creature_dwelling"] = {entry("angel_dwelling"), entry("yeti_dwelling"), entry(""),
                                        entry("peasant_dwelling"), entry("angel")};
    // The faction is worked out from the subtype alone, so "angel" is found with or without the
    // suffix.
    EXPECT_EQ(subtypes(dwellings_for_faction(lib, std::string("life"))),
              (std::vector<std::string>{"angel_dwelling", "peasant_dwelling", "angel"}));
    // Asking for no faction returns the entries whose creature is unknown, including the one with
    // an empty subtype, and not the whole list.
    EXPECT_EQ(subtypes(dwellings_for_faction(lib, std::nullopt)), (std::vector<std::string>{"yeti_dwelling", ""}));
}
