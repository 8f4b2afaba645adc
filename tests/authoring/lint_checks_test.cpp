/*
 * Checks the building blocks of the lint on single JSON values: how a value is turned into message
 * text, when it counts as set or whole, and which lines the field checks add. A field check takes
 * a report, the name of the place and the JSON to look at, and its findings are read back from the
 * report's errors and warnings. The last test fixes the sets of known keys.
 */
#include "authoring/lint/checks.hpp"

#include <gtest/gtest.h>

namespace brimsolt::authoring::lint::detail {
namespace {

Json j(const char* text) { return Json::parse(text); }

TEST(LintValues, QuotedAndDisplayTexts) {
    // The text is made from the parsed value, not copied from the source: 0.00001 comes out as
    // 1e-05, while 2.0 keeps its point and so stays apart from 2.
    const std::pair<const char*, const char*> cases[] = {
        {"null", "null"},          {"true", "true"},         {"-3", "-3"},
        {"2.0", "2.0"},            {"0.00001", "1e-05"},     {"1e16", "1e+16"},
        {"\"it's\"", "\"it's\""},  {"\"a\\nb\"", "\"a\\nb\""}, {"[1, \"x\", [null]]", "[1, \"x\", [null]]"},
        {"{\"a\": 1}", "{\"a\": 1}"},
    };
    for (const auto& [json, text] : cases) EXPECT_EQ(quoted(j(json)), text) << json;
    // display differs from quoted for a text on its own, which loses its quotes; a text inside a
    // list keeps them.
    EXPECT_EQ(display(Json("plain")), "plain");
    EXPECT_EQ(display(j("[\"x\"]")), "[\"x\"]");
}

TEST(LintValues, PlainReplacesDashesAndArrowsOnly) {
    EXPECT_EQ(_plain("a \u2014 b \u2192 c \u2026"), "a - b -> c \u2026");
}

TEST(LintValues, SortedByTextComparesDisplayTexts) {
    // As texts "10" stands before "2", so numbers do not come out in numeric order.
    EXPECT_EQ(list_text(sorted_by_text({Json(2), Json(10), Json(1)})), "[1, 10, 2]");
    EXPECT_EQ(list_text(sorted_by_text({Json("b"), Json(1), Json("a")})), "[1, \"a\", \"b\"]");
}

TEST(LintValues, SetAndWholeNumber) {
    for (const char* unset : {"null", "false", "0", "0.0", "\"\"", "[]", "{}"}) {
        const Json v = j(unset);
        EXPECT_FALSE(is_set(&v)) << unset;
    }
    EXPECT_FALSE(is_set(nullptr));
    const Json list = j("[0]");
    EXPECT_TRUE(is_set(&list));
    // Whole by value, as the loader reads numbers: 2.0 and 1e3 are whole, 2.5 is not.
    for (const char* whole : {"-2", "2.0", "1e3", "1e+23"}) EXPECT_TRUE(is_whole(j(whole))) << whole;
    for (const char* other : {"2.5", "true", "\"2\"", "null"}) EXPECT_FALSE(is_whole(j(other))) << other;
}

struct PrimitiveCase {
    const char* zone;
    std::vector<std::string> errors;
};

TEST(LintPrimitives, InAndIntOnOneObject) {
    // "t" against TIERS, "s" against SIDES, "g" as a guard 1..4, "v" as a value >= 0.
    const PrimitiveCase cases[] = {
        {R"({"t": 2.0, "s": "west", "g": 1, "v": 0})", {}},
        {R"({"t": true, "g": 4})", {}},
        {R"({"t": null, "s": null, "g": null, "v": null})", {}},
        {R"({"t": "2"})", {"w: t=\"2\" is not one of [1, 2, 3]"}},
        {R"({"s": true})", {"w: s=true is not one of [\"east\", \"north\", \"south\", \"west\"]"}},
        {R"({"s": ["west"]})", {"w: s=[\"west\"] is not one of [\"east\", \"north\", \"south\", \"west\"]"}},
        {R"({"g": 0})", {"w: g=0 is out of range (1..4)"}},
        {R"({"g": 5})", {"w: g=5 is out of range (1..4)"}},
        {R"({"g": 4.0})", {}},
        {R"({"g": 4.5})", {"w: g=4.5 must be a whole number"}},
        {R"({"g": 1e+23})", {"w: g=1e+23 is out of range (1..4)"}},
        {R"({"g": "4"})", {"w: g=\"4\" must be a whole number"}},
        {R"({"g": true})", {"w: g=true must be a whole number"}},
        {R"({"v": -1})", {"w: v=-1 is out of range (0 or more)"}},
        {R"({"v": {"a": 1}})", {"w: v={\"a\": 1} must be a whole number"}},
    };
    // The four checks share one report, so the lines come in the order t, s, g, v. A missing or
    // null key adds none. 1e+23 is whole and thus fails on the range, while 4.5 fails as not
    // whole; true passes for t among 1, 2 and 3, but is no whole number for g.
    for (const auto& c : cases) {
        Report_ rep;
        const Json d = j(c.zone);
        _in(rep, "w", d, "t", TIERS());
        _in(rep, "w", d, "s", SIDES());
        _int(rep, "w", d, "g", 1, 4);
        // Without an upper limit the message says "0 or more" in place of a span.
        _int(rep, "w", d, "v", 0);
        EXPECT_EQ(rep.errors(), c.errors) << c.zone;
        EXPECT_TRUE(rep.warnings().empty());
    }
}

TEST(LintPrimitives, InShowsItsLabelAndSortsNumbersAsTexts) {
    Report_ rep;
    // A label, where given, takes the place of the list of allowed values; without one the list is
    // sorted as texts, which puts 76 after 304.
    _in(rep, "template.json", j(R"({"road_type": 7})"), "road_type", ROAD_TYPES(), "1=stone 2=dirt 3=gravel");
    _in(rep, "template.json", j(R"({"map_size": 1})"), "map_size", MAP_SIZES());
    EXPECT_EQ(rep.errors(), (std::vector<std::string>{"template.json: road_type=7 is not one of 1=stone 2=dirt 3=gravel",
                                                      "template.json: map_size=1 is not one of [152, 228, 304, 76]"}));
}

TEST(LintPrimitives, UnknownKeysInFileOrderUnderscoreSkipped) {
    Report_ rep;
    _check_keys(rep, "zones/1.json", j(R"({"zz": 1, "id": 1, "_note": "x", "aa": 2})"), ZONE_KEYS(), "field");
    EXPECT_TRUE(rep.errors().empty());
    EXPECT_EQ(rep.warnings(), (std::vector<std::string>{"zones/1.json: unknown field \"zz\" - it is IGNORED (typo?)",
                                                        "zones/1.json: unknown field \"aa\" - it is IGNORED (typo?)"}));
}

TEST(LintPrimitives, PortalPairForms) {
    // Null is accepted for the block as a whole but not for a member inside it, and 1 does not
    // pass as true.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"true", {}},
        {"null", {}},
        {R"({"enabled": 1, "roads": true})", {"z: portal_pair.enabled=1 must be true or false"}},
        {R"({"enabled": true, "roads": null})", {"z: portal_pair.roads=null must be true or false"}},
    };
    for (const auto& [pp, errors] : cases) {
        Report_ rep;
        const Json v = j(pp);
        _portal_pair(rep, "z", &v);
        EXPECT_EQ(rep.errors(), errors) << pp;
        EXPECT_TRUE(rep.warnings().empty()) << pp;
    }
}

TEST(LintPrimitives, BandLimitsCompareTrueAsOne) {
    Report_ rep;
    // The value true is refused as a number, yet the comparison of the limits still takes it as 1,
    // and 1 > 0 gives the second line. Equal limits, 100 and 100, are accepted.
    _bands(rep, "z", j(R"([{"min_value": true, "max_value": 0, "density": 1}, {"min_value": 100, "max_value": 100, "density": 1}])"));
    EXPECT_EQ(rep.errors(), (std::vector<std::string>{"z treasure_band #0: min_value=true must be a whole number",
                                                      "z treasure_band #0: min_value true > max_value 0"}));
}

TEST(LintVocabulary, KeySetsFollowTheRecords) {
    // A key added to or removed from one of these sets changes its count here.
    EXPECT_EQ(TEMPLATE_KEYS().size(), 55u);
    EXPECT_EQ(ZONE_KEYS().size(), 46u);
    EXPECT_EQ(CONNECTION_KEYS().size(), 16u);
    EXPECT_EQ(RULE_KEYS().size(), 8u);
    EXPECT_FALSE(TEMPLATE_KEYS().contains("zones"));
    EXPECT_FALSE(TEMPLATE_KEYS().contains("connections"));
    // Blocks such as water and flat members such as water_content are both known keys.
    for (const char* key : {"grail", "water", "loot", "availability", "water_content"}) {
        EXPECT_TRUE(TEMPLATE_KEYS().contains(key)) << key;
    }
    for (const char* key : {"position", "value", "side_a", "pos_b"}) EXPECT_TRUE(CONNECTION_KEYS().contains(key)) << key;
    EXPECT_TRUE(one_of(Json(8), SOIL_IDS()));
    EXPECT_FALSE(one_of(Json(9), SOIL_IDS()));
    EXPECT_FALSE(one_of(Json(0), SOIL_IDS()));
}

}  // namespace
}  // namespace brimsolt::authoring::lint::detail
