/*
 * Checks how layered settings are combined into final values. Availability starts from base bits
 * and applies a policy through a keyword catalog; object rules are merged from template to zone,
 * either into override tables or into one resolved JSON object per type. The two object rule paths
 * treat blocking differently, so their expectations are not interchangeable. Apart from the small
 * catalog file, inputs are built in memory, and some expectations are read from the shared
 * rmg_values tables.
 */
#include "authoring/resolve.hpp"

#include <gtest/gtest.h>

#include "authoring/folder_fixture.hpp"
#include "data/rmg_values.hpp"
#include "reference/base.hpp"

namespace brimsolt::authoring::resolve {
namespace {

using core::Json;
using domain::rules::ObjectRule;

TEST(ResolveAvailability, BaseBitsForbidAndAllow) {
    testing::TempDir dir;
    dir.write("tab.json", R"([{"keyword": "a", "bit": 3}, {"keyword": "b", "bit": 5}, {"keyword": "c", "bit": 7}])");
    const reference::base::ReferenceCatalog catalog(dir.path() / "tab.json");
    // The result is sorted and free of duplicates, so 5, 3, 5 becomes 3, 5. A null policy and an
    // empty one both leave the base bits as they are.
    EXPECT_EQ(resolve_availability(catalog, nullptr, {5, 3, 5}), (std::vector<std::int64_t>{3, 5}));
    const auto empty = domain::rules::AvailabilityPolicy::of();
    EXPECT_EQ(resolve_availability(catalog, &empty, {7}), (std::vector<std::int64_t>{7}));
    // The first list adds bits and the second removes them, with removal winning. Starting from 3,
    // "c" and "b" add 7 and 5, then "b" and "a" take away 5 and 3, leaving 7. A keyword missing
    // from the catalog is ignored.
    const auto policy = domain::rules::AvailabilityPolicy::of({"c", "b", "unknown"}, {"b", "a"});
    EXPECT_EQ(resolve_availability(catalog, &policy, {3}), (std::vector<std::int64_t>{7}));
}

// A name without a subtype gets the wildcard "|*", and one that already has a subtype is kept. A
// missing name and an empty one give the same key.
TEST(RuleKey, Forms) {
    EXPECT_EQ(rule_key("mine"), "mine|*");
    EXPECT_EQ(rule_key("mine|2"), "mine|2");
    EXPECT_EQ(rule_key(std::nullopt), "|*");
    EXPECT_EQ(rule_key(""), "|*");
}

// Template rules apply first and zone rules after them, so mine goes from 500 to 600. "mine|2" is
// a separate key and keeps its 800.
TEST(ObjectRuleOverrides, LaterRulesWinAndBlocksStay) {
    domain::template_::Template t;
    t.object_rules = {{.obj = "mine", .value = 500}, {.obj = "mine|2", .value = 800},
                      {.obj = "chest", .rule_type = "block", .value = 9}, {.obj = "x", .category = "water"}};
    domain::Zone z;
    z.object_rules = {{.obj = "chest", .rule_type = "allow", .freq = 5}, {.obj = "mine", .value = 600, .max_on_map = 2}};
    const OverrideTables o = object_rule_overrides(t, z);
    EXPECT_EQ(o.value.at("mine|*"), 600);
    EXPECT_EQ(o.value.at("mine|2"), 800);
    EXPECT_EQ(o.max_on_map.at("mine|*"), 2);
    // A later allow does not lift the block, though its freq is still recorded. The block rule's
    // own value of 9 is dropped.
    EXPECT_TRUE(o.blocked.count("chest|*"));
    EXPECT_FALSE(o.value.contains("chest|*"));
    EXPECT_EQ(o.freq.at("chest|*"), 5);
    // A rule with a category does not address its obj, and this one carries no numbers, so it
    // leaves no entry.
    EXPECT_FALSE(o.value.contains("x|*"));
    EXPECT_TRUE(o.freq.empty() || !o.freq.contains("shipyard|*"));
    EXPECT_TRUE(o.blocked.size() == 1u);
}

// With a category set, the rule expands to one wildcard key per type in that category and its obj
// is not used. Comparing the counts also proves that nothing outside the category was blocked.
TEST(ObjectRuleOverrides, CategoryTargetsEveryTypeOfIt) {
    domain::template_::Template t;
    t.object_rules = {{.obj = "ignored", .rule_type = "block", .category = "water"}};
    const OverrideTables o = object_rule_overrides(t, domain::Zone{});
    std::size_t water = 0;
    for (const auto& [type, category] : data::rmg_values::OBJECT_CATEGORY)
        if (category == "water") {
            ++water;
            EXPECT_TRUE(o.blocked.count(type + "|*")) << type;
        }
    EXPECT_EQ(o.blocked.size(), water);
    EXPECT_FALSE(o.blocked.count("ignored|*"));
}

TEST(ObjectSettingsResolver, ResolveOrderAndBlocks) {
    // The first argument decides whether water types are open: boat is blocked with false and not
    // with true. Template rules come next, then rules per zone.
    const ObjectSettingsResolver dry(false,
                                     {Json::parse(R"({"obj": "mine", "type": "block", "value": 7})"),
                                      Json::parse(R"({"obj": "tavern", "type": "override", "freq": null, "max_in_zone": 2})")},
                                     {{"z", {Json::parse(R"({"obj": "tavern", "type": "block"})"),
                                             Json::parse(R"({"obj": "tavern", "type": "override", "freq": 50})")}}});
    const Json mine = dry.resolve("z", "mine");
    // Unlike in the override tables, a block rule here still contributes its value.
    EXPECT_EQ(mine["value"], 7);
    EXPECT_EQ(mine["blocked"], true);
    const Json tavern = dry.resolve("z", "tavern");
    EXPECT_EQ(tavern["blocked"], true);
    // The zone's block ends the merge for tavern, so the following freq of 50 is not applied. The
    // template's null freq sets nothing, which leaves the table's frequency, while its max_in_zone
    // of 2 still holds.
    EXPECT_EQ(tavern["freq"], data::rmg_values::OBJECT_FREQ.get("tavern", 10));
    EXPECT_EQ(tavern["max_in_zone"], 2);
    // Key order is part of the checked result, so adding or moving a member in the resolved object
    // breaks this test.
    std::vector<std::string> keys;
    for (auto it = tavern.begin(); it != tavern.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"value", "freq", "max_in_zone", "max_on_map", "factions", "blocked",
                                              "category", "placement"}));
    // Neither the zone nor the type is known here, so these are the plain fallbacks, not an error.
    const Json unknown = dry.resolve("other", "no_such_type");
    EXPECT_EQ(unknown["value"], 100);
    EXPECT_EQ(unknown["freq"], 10);
    EXPECT_EQ(unknown["category"], "misc");
    EXPECT_EQ(unknown["placement"], "land");
    const Json boat = dry.resolve("z", "boat");
    EXPECT_EQ(boat["blocked"], true);
    EXPECT_FALSE(ObjectSettingsResolver(true).resolve("z", "boat")["blocked"].get<bool>());
    // obj and type are both required in a rule; lacking either one throws instead of skipping the
    // rule.
    EXPECT_THROW(ObjectSettingsResolver(false, {Json::parse(R"({"type": "block"})")}).resolve("z", "mine"), core::LookupError);
    EXPECT_THROW(ObjectSettingsResolver(false, {Json::parse(R"({"obj": "mine"})")}).resolve("z", "mine"), core::LookupError);
}

TEST(ObjectSettingsResolver, PickableSkipsBlockedAndZeroFrequencyInCategoryOrder) {
    const ObjectSettingsResolver r(false, {Json::parse(R"({"obj": "tavern", "type": "block"})"),
                                           Json::parse(R"({"obj": "sign", "type": "override", "freq": 0})")});
    const auto picks = r.pickable("z");
    // Without this, an empty list would pass the loop below without checking anything.
    ASSERT_FALSE(picks.empty());
    for (std::size_t i = 0; i < picks.size(); ++i) {
        EXPECT_NE(picks[i].first, "tavern");
        EXPECT_NE(picks[i].first, "sign");
        EXPECT_NE(picks[i].second["category"], "water");
        if (i == 0) continue;
        const auto& a = picks[i - 1].second;
        const auto& b = picks[i].second;
        // Categories ascend, and within one category the frequency never rises. Checking
        // neighbouring pairs is enough to prove the order of the whole list.
        EXPECT_TRUE(a["category"] < b["category"] || (a["category"] == b["category"] && a["freq"] >= b["freq"]));
    }
}

}  // namespace
}  // namespace brimsolt::authoring::resolve
