/*
 * Checks the rule vocabulary of templates: enumerations and their texts, treasure band spacing,
 * portal pair settings, object rules and availability policies. Many cases compare serialized JSON
 * or doubles exactly, so key order, omitted fields and the order of arithmetic count as behaviour.
 * Bad input is expected to end in a ValueError, except for portal pairs, which accept any of the
 * JSON kinds tried here and reduce them to flags.
 */
#include "domain/rules.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

#include "core/errors.hpp"
#include "core/json.hpp"

using namespace brimsolt::domain::rules;
using brimsolt::core::Json;
using brimsolt::core::ValueError;

// Walks the lists of values, so a new value in a list is covered without a change here. Comparison
// with text works from either side and respects case: "Wide" is not equal to WIDE.
TEST(Enumerations, TextsRoundTripAndCompareEqual) {
    for (auto t : zone_types()) EXPECT_EQ(zone_type_from(to_string(t)), t);
    for (auto t : connection_types()) EXPECT_EQ(connection_type_from(to_string(t)), t);
    for (auto t : template_kinds()) EXPECT_EQ(template_kind_from(to_string(t)), t);
    EXPECT_EQ(zone_type_from("water"), ZoneType::WATER);
    EXPECT_TRUE(ZoneType::WATER == "water");
    EXPECT_TRUE(std::string("mirror") == TemplateKind::MIRROR);
    EXPECT_FALSE(ConnectionType::WIDE == "Wide");
    EXPECT_EQ(to_string(ConnectionType::BORDER_GUARD), "border_guard");
    ASSERT_EQ(connection_types().size(), 6u);
    // The order of the list is fixed too, with PORTAL last.
    EXPECT_EQ(connection_types().back(), ConnectionType::PORTAL);
}

TEST(Enumerations, UnknownTextIsValueError) {
    EXPECT_THROW(zone_type_from("Water"), ValueError);
    EXPECT_THROW(connection_type_from(""), ValueError);
    try {
        template_kind_from("odd");
        // Leaves the test if no exception came, as the message could not be checked then.
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "'odd' is not a valid TemplateKind");
    }
}

// The two scales share their numbers, so WEAK and LIGHT are both 1 and STRONG and HEAVY are both
// 3.
TEST(Strength, Levels) {
    EXPECT_EQ(WEAK, 1);
    EXPECT_EQ(NORMAL, 2);
    EXPECT_EQ(STRONG, 3);
    EXPECT_EQ(LIGHT, 1);
    EXPECT_EQ(MEDIUM, 2);
    EXPECT_EQ(HEAVY, 3);
}

TEST(BandSpacing, Cases) {
    struct Case {
        std::vector<TreasureBand> bands;
        std::vector<double> expected;
    };
    // The expected numbers agree with the fourth root of the minimum, capped at 30000, divided by
    // 10 times the total density. For minimums 1000 and 50000 at density 5 each the divisor is
    // 100, giving the roots of 10 and 300, about 1.778 and 4.162. Densities that sum to zero, such
    // as 3 and -3, give 1.0 for each band, and so does a minimum of 0.
    const std::vector<Case> cases = {
        {{}, {}},
        {{{100, 200, 0}, {500, 900, 0}}, {1.0, 1.0}},
        {{{100, 200, 3}, {500, 900, -3}}, {1.0, 1.0}},
        {{{100, 500, 1}}, {1.7782794100389228}},
        {{{1000, 2000, 5}, {50000, 90000, 5}}, {1.7782794100389228, 4.161791450287818}},
        {{{0, 10, 3}}, {1.0}},
        {{{30000, 40000, 1}}, {7.400828044922853}},
        {{{90000, 99000, 1}}, {7.400828044922853}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto got = band_spacing(cases[i].bands);
        // Stops the test on a wrong length, because the loop below indexes both lists.
        ASSERT_EQ(got.size(), cases[i].expected.size()) << "case " << i;
        for (std::size_t j = 0; j < got.size(); ++j)
            EXPECT_EQ(got[j], cases[i].expected[j]) << "case " << i << " band " << j;
    }
}

TEST(BandSpacing, NegativeMinimumFailsInsteadOfNaN) {
    // One bad band is enough to refuse the whole list, although the first band is valid.
    EXPECT_THROW(band_spacing({{100, 200, 1}, {-1, 10, 1}}), ValueError);
    // With no positive density the roots are never taken.
    EXPECT_EQ(band_spacing({{-1, 10, 0}}), std::vector<double>{1.0});
}

TEST(PortalPair, OfTable) {
    struct Case {
        Json input;
        bool enabled;
        bool roads;
    };
    // A table is read key by key, unknown keys are ignored, and roads may be on while enabled is
    // off. Any other value sets enabled alone, by whether it is empty or zero: the text "false" is
    // not empty and so enables the pair, as does an array that holds just 0.
    const std::vector<Case> cases = {
        {nullptr, false, false},
        {false, false, false},
        {Json::object(), false, false},
        {true, true, false},
        {Json{{"enabled", 1}, {"roads", "yes"}}, true, true},
        {Json{{"roads", true}}, false, true},
        {Json{{"enabled", 0}, {"other", true}}, false, false},
        {"false", true, false},
        {"", false, false},
        {0, false, false},
        {2.5, true, false},
        {Json::array(), false, false},
        {Json::array({0}), true, false},
    };
    for (const auto& c : cases) {
        PortalPair p = PortalPair::of(c.input);
        EXPECT_EQ(p.enabled, c.enabled) << c.input.dump();
        EXPECT_EQ(p.roads, c.roads) << c.input.dump();
        // As a condition the pair stands for enabled alone; roads without enabled is still false.
        EXPECT_EQ(static_cast<bool>(p), c.enabled) << c.input.dump();
    }
    PortalPair given{true, true};
    EXPECT_EQ(PortalPair::of(given), given);
    EXPECT_FALSE(PortalPair{});
    std::unordered_set<PortalPair> keys = {PortalPair{true, false}, PortalPair::of(true), PortalPair{false, true}};
    // PortalPair::of(true) equals {true, false}, so the three keys collapse to two.
    EXPECT_EQ(keys.size(), 2u);
}

// Optional fields are written when they are set, not when they are nonzero: a value of 0 and an
// empty faction list both appear, while unset fields are left out. The rule type is written first,
// under the key "type", and is "override" by default.
TEST(ObjectRule, LegacyDictWritesPresentFieldsOnly) {
    EXPECT_EQ(ObjectRule{"x"}.to_legacy_dict().dump(), R"({"type":"override","obj":"x"})");
    ObjectRule rule{.obj = "mine|gold", .rule_type = "block", .value = 0, .max_on_map = 2,
                    .factions = std::vector<std::string>{}};
    EXPECT_EQ(rule.to_legacy_dict().dump(),
              R"({"type":"block","obj":"mine|gold","value":0,"max_on_map":2,"factions":[]})");
    ObjectRule full{"a", "allow", 1, 2, 3, 4, "treasures", std::vector<std::string>{"life"}};
    EXPECT_EQ(full.to_legacy_dict().dump(),
              R"({"type":"allow","obj":"a","value":1,"freq":2,"max_in_zone":3,"max_on_map":4,)"
              R"("category":"treasures","factions":["life"]})");
}

TEST(ObjectRule, EqualityAndFieldNames) {
    ObjectRule a{"x"}, b{"x"};
    EXPECT_EQ(a, b);
    // An unset frequency and a frequency of 0 are different rules.
    b.freq = 0;
    EXPECT_NE(a, b);
    EXPECT_EQ(ObjectRule::field_names(),
              (std::vector<std::string>{"obj", "rule_type", "value", "freq", "max_in_zone",
                                        "max_on_map", "category", "factions"}));
}

// Duplicates collapse and names come out sorted, and both keys are written even when one list is
// empty.
TEST(AvailabilityPolicy, OfCollapsesAndSorts) {
    EXPECT_TRUE(AvailabilityPolicy::of().is_empty());
    auto p = AvailabilityPolicy::of({"b", "a", "b"});
    EXPECT_FALSE(p.is_empty());
    EXPECT_EQ(p.forbid, (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(p.to_legacy_dict().dump(), R"({"forbid":["a","b"],"allow":[]})");
    // Sorting goes by bytes, not by alphabet: capital Z comes before small a, and the accented
    // letter, whose first byte is 0xC3, comes after both.
    auto q = AvailabilityPolicy::of({}, {"Zeta", "alpha", "\xc3\xa9t\xc3\xa9"});
    EXPECT_EQ(q.to_legacy_dict()["allow"], Json::array({"Zeta", "alpha", "\xc3\xa9t\xc3\xa9"}));
    EXPECT_EQ(AvailabilityPolicy::field_names(), (std::vector<std::string>{"forbid", "allow"}));
}

TEST(TreasureBand, TupleAndFields) {
    TreasureBand b{100, 200, 3};
    EXPECT_EQ(b.as_tuple(), std::make_tuple(100, 200, 3));
    EXPECT_EQ(TreasureBand::field_names(),
              (std::vector<std::string>{"min_value", "max_value", "density"}));
}
