/*
 * Checks the tables and lookups that give map object types their value, frequency, category,
 * placement, guard level and reward. A value is sought in the process-wide catalogue first, then
 * in the tables, and ends at a default; rewards are built on values found that way. Tests whose
 * results depend on the catalogue therefore hold a WithCatalogue, which swaps in their own records
 * and puts the previous store back at the end of the scope. The guard level and resource split
 * tests pass their values in directly and need no catalogue.
 */
#include "data/rmg_values.hpp"

#include <gtest/gtest.h>

#include <set>

#include "core/json.hpp"
#include "data/catalog.hpp"

namespace rv = brimsolt::data::rmg_values;
namespace catalog = brimsolt::data::catalog;
using brimsolt::core::Json;

namespace {

// Runs a test with a catalogue of the given records in place of the process's own.
class WithCatalogue {
public:
    // saved_ is initialised before the body runs, so it already holds the previous store by value
    // when install replaces it.
    explicit WithCatalogue(const Json& objects) : saved_(catalog::store()) {
        catalog::detail::install(catalog::Store(Json{{"objects", objects}}));
    }
    // Restoring here also covers a test that returns early; otherwise its records would leak into
    // later tests in the same process.
    ~WithCatalogue() { catalog::detail::install(saved_); }

private:
    catalog::Store saved_;
};

}  // namespace

TEST(RmgValuesTables, HoldTheListedEntries) {
    // The sizes agree with the exception sets further down: 98 types less the 6 without a value
    // leave 92, and less the 12 without a frequency leave 86.
    EXPECT_EQ(rv::OBJECT_CATEGORY.size(), 98u);
    EXPECT_EQ(rv::OBJECT_PLACEMENT.size(), 98u);
    EXPECT_EQ(rv::OBJECT_VALUE.size(), 92u);
    EXPECT_EQ(rv::OBJECT_FREQ.size(), 86u);
    EXPECT_EQ(rv::MINE_VALUE_BY_SUBTYPE.size(), 10u);

    // Listing order: row by row, the two quest rows at the end.
    auto first = rv::OBJECT_CATEGORY.begin();
    EXPECT_EQ(first->first, "town");
    auto last = std::prev(rv::OBJECT_CATEGORY.end());
    EXPECT_EQ(last->first, "<army>");
    EXPECT_EQ(last->second, rv::TAB_QUESTS);
    EXPECT_EQ(std::prev(last)->first, "random_monster");

    // Placement follows the category, bridge alone standing on both.
    int water = 0, both = 0;
    for (const auto& [type, placement] : rv::OBJECT_PLACEMENT) {
        water += placement == "water";
        both += placement == "both";
        // Comparing the two conditions checks both directions: a water placement outside the water
        // tab fails, and so does a water tab type placed elsewhere.
        EXPECT_EQ(placement == "water", rv::OBJECT_CATEGORY.at(type) == rv::TAB_WATER) << type;
    }
    EXPECT_EQ(water, 15);
    EXPECT_EQ(both, 1);

    // The types without a value or a frequency are exactly the listed ones.
    std::set<std::string> no_value, no_freq;
    for (const auto& [type, category] : rv::OBJECT_CATEGORY) {
        if (!rv::OBJECT_VALUE.contains(type)) no_value.insert(type);
        if (!rv::OBJECT_FREQ.contains(type)) no_freq.insert(type);
    }
    EXPECT_EQ(no_value, (std::set<std::string>{"medicine_wagon", "shipyard", "sea_monster", "boat", "random_monster",
                                               "<army>"}));
    EXPECT_EQ(no_freq, (std::set<std::string>{"scroll", "parchment", "quest_gate", "quest_guard", "keymaster_tent",
                                              "border_gate", "border_guard", "ferry", "port", "sea_monster", "chain",
                                              "boat"}));
    // The sets above only find categorised types that lack an entry. These loops catch the
    // reverse, an entry whose type has no category.
    for (const auto& [type, value] : rv::OBJECT_VALUE) EXPECT_TRUE(rv::OBJECT_CATEGORY.contains(type)) << type;
    for (const auto& [type, freq] : rv::OBJECT_FREQ) EXPECT_TRUE(rv::OBJECT_CATEGORY.contains(type)) << type;
}

TEST(RmgValuesLookups, AnswerFromTheTablesOrTheirDefaults) {
    // With no records to match, the tables and defaults answer alone, whatever catalogue the
    // process would otherwise use.
    WithCatalogue none(Json::array());
    struct Case {
        const char* type;
        const char* subtype;
        double value;
        int freq;
        const char* category;
        const char* placement;
    };
    // The defaults are value 100, frequency 10, category misc and placement land, and each table
    // falls back on its own: shipyard has no value and gets 100 but keeps its listed frequency 5,
    // while scroll keeps 4000 and gets frequency 10. Bridge shows that a listed 0 is an answer,
    // not a gap. Random monsters have no table value, so a level that is unknown or does not
    // parse, such as level_9 or level_x, ends at 100.
    const Case cases[] = {
        {"mine", "gold_mine", 3000, 40, "mines", "land"},
        {"mine", "ore_pit", 1200, 40, "mines", "land"},
        {"mine", "diamond_mine", 1500, 40, "mines", "land"},
        {"mine", "", 1500, 40, "mines", "land"},
        {"random_monster", "level_3", 1500, 100, "quests", "land"},
        {"random_monster", "level_1", 300, 100, "quests", "land"},
        {"random_monster", "level_4", 3500, 100, "quests", "land"},
        {"random_monster", "level_9", 100, 100, "quests", "land"},
        {"random_monster", "level_x", 100, 100, "quests", "land"},
        {"random_monster", "level_", 100, 100, "quests", "land"},
        {"random_monster", "level_0", 100, 100, "quests", "land"},
        {"random_monster", "level_-2", 100, 100, "quests", "land"},
        {"random_monster", "weak", 100, 100, "quests", "land"},
        {"treasure", "level_3", 1500, 120, "treasures", "land"},  // only random monsters go by level
        {"boat", "", 100, 10, "water", "water"},
        {"shipyard", "", 100, 5, "water", "water"},
        {"<army>", "", 100, 50, "quests", "land"},
        {"scroll", "", 4000, 10, "treasures", "land"},
        {"bridge", "", 0, 30, "landscape", "both"},
        {"creature_bank", "", 6000, 25, "dwellings", "land"},
        {"decorative", "", 0, 1000, "landscape", "land"},
        {"no_such_type", "x", 100, 10, "misc", "land"},
        {"Town", "", 100, 10, "misc", "land"},  // types match exactly
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rv::object_value(c.type, c.subtype), c.value) << c.type << "|" << c.subtype;
        EXPECT_EQ(rv::object_freq(c.type), c.freq) << c.type;
        EXPECT_EQ(rv::object_category(c.type), c.category) << c.type;
        EXPECT_EQ(rv::object_placement(c.type), c.placement) << c.type;
    }
}

TEST(RmgValuesLookups, AskTheCatalogueFirst) {
    // A zero must not pass for a missing value, or gold_mine would give the table's 3000; nor may
    // the later duplicate win with 9999. The sign record has no subtype and is found under the
    // empty one.
    WithCatalogue records(Json::parse(R"([
        {"type": "mine", "subtype": "gold_mine", "value": 0},
        {"type": "mine", "subtype": "gold_mine", "value": 9999},
        {"type": "mine", "subtype": "ore_pit", "value": null},
        {"type": "random_monster", "subtype": "level_2", "value": 1234.5},
        {"type": "sign", "value": 77},
        {"type": "tower", "subtype": "", "frequency": 3}
    ])"));
    EXPECT_EQ(rv::object_value("mine", "gold_mine"), 0);     // first record, zero kept
    EXPECT_EQ(rv::object_value("mine", "ore_pit"), 1200);    // no value: the tables answer
    EXPECT_EQ(rv::object_value("random_monster", "level_2"), 1234.5);
    EXPECT_EQ(rv::object_value("sign"), 77);
    EXPECT_EQ(rv::object_value("sign", "x"), 0);             // another key
    // The tower record matches but carries no value, which counts like the null above, so the
    // table's 1500 answers.
    EXPECT_EQ(rv::object_value("tower"), 1500);
    EXPECT_EQ(rv::object_freq("tower"), 18);                 // frequencies never come from the catalogue
}

TEST(RmgValuesLookups, CatalogueValuesKeepTheirKind) {
    // 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992, so an exact
    // answer proves the number stayed an integer. 18446744073709551615 is 2^64 - 1, beyond the
    // signed 64-bit maximum of 2^63 - 1.
    WithCatalogue records(Json::parse(R"([
        {"type": "sign", "value": 9007199254740993},
        {"type": "tower", "value": 12.0},
        {"type": "arena", "value": 18446744073709551615}
    ])"));
    const rv::Value whole = rv::object_value("sign");
    EXPECT_TRUE(whole.is_whole());
    EXPECT_EQ(whole.whole(), 9007199254740993);
    const rv::Value real = rv::object_value("tower");
    EXPECT_FALSE(real.is_whole());
    EXPECT_EQ(real, 12.0);
    EXPECT_TRUE(rv::object_value("mine", "gold_mine").is_whole());  // the tables hold whole numbers
    // Above 64 bits there is no whole counterpart: the value reads as a real number.
    EXPECT_FALSE(rv::object_value("arena").is_whole());
    EXPECT_THROW(rv::object_value("arena").whole(), brimsolt::core::ValueError);
}

TEST(RmgValuesGuards, LevelForValueHonoursBoundsAndStrength) {
    struct Case {
        double value;
        int strength;
        int level;
    };
    // The upper bounds 300, 700 and 1500 belong to the lower level, and the value is multiplied by
    // the strength's factor before the comparison. At strength 2 the factor is 1.25: 560 becomes
    // 700 and stays at level 2, while 1300 becomes 1625 and reaches level 4. Strengths 0 and 7 are
    // not clamped to a neighbour: 1300 stays at level 3, as at factor 1.
    const Case cases[] = {
        {0, 1, 1},    {300, 1, 1},  {301, 1, 2},  {700, 1, 2},    {701, 1, 3},  {1500, 1, 3},
        {1501, 1, 4}, {3500, 1, 4}, {100000, 1, 4}, {1300, 2, 4}, {1300, 7, 3}, {1300, 0, 3},
        {1000, 3, 3}, {1001, 3, 4}, {560, 2, 2},  {-5, 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rv::guard_level_for_value(c.value, c.strength), c.level) << c.value << " at " << c.strength;
    }
    // The default strength must not raise the value: with strength 2 as default, 300 would become
    // 375 and give level 2.
    EXPECT_EQ(rv::guard_level_for_value(300), 1);
    EXPECT_EQ(rv::MAIN_GUARD_LEVEL, 4);
    EXPECT_EQ(rv::ZONE_MIN_GUARDED.at(1), 2000);
    EXPECT_EQ(rv::STRENGTH_MULT.at(2), 1.25);
}

TEST(RmgValuesRewards, SplitValuesIntoResources) {
    struct Case {
        const char* subtype;
        double value;
        const char* resource;
        std::int64_t amount;
    };
    // Gold keeps the full value, wood and ore are counted per 100, the other resources per 500,
    // rounded down but at least 1: 999 gives one gem, and mercury worth 0 still gives 1. Names are
    // matched anywhere in the subtype without regard to case. When two match, the order of the
    // checks decides: Gold_Ore is ore and oreWood is wood. A subtype that names no resource means
    // gold.
    const Case cases[] = {
        {"Crystal_Pile", 1200, "crystal", 2}, {"Crystal_Pile", 300, "crystal", 1}, {"gold_pile", 1200, "gold", 1200},
        {"Gold_Ore", 1200, "ore", 12},        {"wood_pile", 250, "wood", 2},       {"GEM", 999, "gem", 1},
        {"sulfur_heap", 1500, "sulfur", 3},   {"mercury", 0, "mercury", 1},        {"oreWood", 500, "wood", 5},
        {"chest", 700, "gold", 700},          {"", 42, "gold", 42},
    };
    for (const auto& c : cases) {
        auto [resource, amount] = rv::detail::split_value_to_resource("any", c.subtype, c.value);
        EXPECT_EQ(resource, c.resource) << c.subtype;
        EXPECT_EQ(amount, c.amount) << c.subtype;
    }
}

TEST(RmgValuesRewards, RewardFieldsFollowTheRecordLayout) {
    WithCatalogue records(Json::parse(R"([{"type": "treasure", "subtype": "campfire", "value": 650},
                                          {"type": "treasure", "subtype": "mages_chest", "value": 9007199254740993},
                                          {"type": "treasure", "subtype": "travelers_backpack", "value": 99.75},
                                          {"type": "vein", "subtype": "crystal_vein", "value": 1200}])"));
    using R = rv::Reward;
    struct Case {
        const char* type;
        const char* subtype;
        std::optional<R> reward;
    };
    // The amounts come from the value lookup: campfire takes 650 from its record, sea_chest has no
    // record and gets the 1500 of its type, and 99.75 is cut to 99. For crystal_vein, 1200 / 500
    // gives amount 2, with the resource written as number 5. A nullopt means the type has no
    // reward fields at all.
    const Case cases[] = {
        {"treasure", "", std::nullopt},
        {"treasure", "campfire", R{{"gold", 650}}},
        {"treasure", "sea_chest", R{{"gold", 1500}}},
        {"treasure", "mages_chest", R{{"gold", 9007199254740993}}},  // 2^53 + 1: no trip through a double
        {"treasure", "travelers_backpack", R{{"gold", 99}}},
        {"windmill", "", R{{"resource", 0}, {"amount", 800}}},
        {"vein", "crystal_vein", R{{"resource", 5}, {"amount", 2}}},
        {"material_pile", "wood", R{{"resource", 1}, {"amount", 5}}},
        {"artifact", "", R{{"art_id", -1}}},
        {"random_shrine", "", R{{"spell_id", -1}}},
        {"temple", "", R{{"alignment_class", -1}}},
        {"prison", "", R{{"hero_ptr", 0}}},
        {"obelisk", "", R{{"index", 0}}},
        {"medicine_wagon", "", std::nullopt},
        {"tavern", "", std::nullopt},
        {"mine", "gold_mine", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rv::binary_reward(c.type, c.subtype), c.reward) << c.type << "|" << c.subtype;
    }
    // A treasure's subtype picks its own key if it has one and treasure_chest otherwise; without a
    // subtype the key stays treasure, which matches the first case above having no reward. Other
    // types ignore the subtype, even one that is a key for treasures.
    EXPECT_EQ(rv::detail::binary_type_key("treasure", "mages_chest"), "mages_chest");
    EXPECT_EQ(rv::detail::binary_type_key("treasure", "campfire"), "treasure_chest");
    EXPECT_EQ(rv::detail::binary_type_key("treasure", ""), "treasure");
    EXPECT_EQ(rv::detail::binary_type_key("vein", "mages_chest"), "vein");
}
