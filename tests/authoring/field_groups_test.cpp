/*
 * Checks how group and ungroup translate between flat template members, such as water_content, and
 * nested blocks, such as water with a content member. The first test checks the table of fields,
 * the next two compare each direction as text so that member order counts, and the last runs both
 * directions in a row and compares without order.
 */
#include "authoring/field_groups.hpp"

#include <gtest/gtest.h>

#include "core/json.hpp"

namespace brimsolt::authoring::field_groups {
namespace {

using core::Json;

TEST(FieldGroups, TableHoldsTwentyDistinctFieldsInOrder) {
    std::vector<std::string> fields;
    for (const auto& g : FIELD_GROUPS)
        for (const auto& r : g.rows) fields.emplace_back(r.field);
    ASSERT_EQ(fields.size(), 20u);
    // The first and last fields are looked at before the sort below, which changes the order.
    EXPECT_EQ(fields.front(), "mirror_portal_pairs");
    EXPECT_EQ(fields.back(), "grail_threshold");
    // std::unique finds only equal neighbours, so the names are sorted first; it returns the end
    // when no name occurs twice.
    std::sort(fields.begin(), fields.end());
    EXPECT_EQ(std::unique(fields.begin(), fields.end()), fields.end());
}

struct UngroupCase {
    const char* name;
    const char* input;
    const char* expected;  // compared with member order
};

TEST(FieldGroups, UngroupCases) {
    const UngroupCase cases[] = {
        {"no block is a copy", R"({"name": "x", "map_size": 76})", R"({"name": "x", "map_size": 76})"},
        {"empty block is removed", R"({"water": {}, "a": 1})", R"({"a": 1})"},
        {"non-object blocks are dropped", R"({"grail": false, "center": null, "loot": [], "a": 1})", R"({"a": 1})"},
        {"block wins in the flat member's place",
         R"({"water_content": "islands", "b": 2, "water": {"content": "water"}})",
         R"({"water_content": "water", "b": 2})"},
        {"unknown block key is dropped", R"({"mirror": {"pairs": 3}})", R"({})"},
        {"null member sets null", R"({"center": {"corner_offset": null}})", R"({"center_corner_offset": null})"},
        {"new members follow table order",
         R"({"grail": {"threshold": 3, "enabled": false}, "center": {"corner": true, "round": true}})",
         R"({"center_round": true, "center_corner": true, "grail": false, "grail_threshold": 3})"},
    };
    for (const auto& c : cases) {
        const Json in = Json::parse(c.input);
        const Json before = in;
        // Both texts go through dump, so spacing in the expected text is free while member order
        // counts. For example, the block's "water" replaces "islands" at the front, ahead of b.
        EXPECT_EQ(ungroup(in).dump(), Json::parse(c.expected).dump()) << c.name;
        EXPECT_EQ(in, before) << c.name;
    }
}

// Grouped members leave their place and their blocks go to the end in table order: grail_threshold
// stands before z, yet the result is z, then grail with threshold 2.
TEST(FieldGroups, GroupCases) {
    const UngroupCase cases[] = {
        {"nothing grouped writes no block", R"({"name": "x"})", R"({"name": "x"})"},
        {"threshold alone", R"({"grail_threshold": 2, "z": 0})", R"({"z": 0, "grail": {"threshold": 2}})"},
        {"null moves into its block", R"({"water_content": null})", R"({"water": {"content": null}})"},
        {"keys and blocks in table order",
         R"({"center_corner_reach": 0.5, "grail": true, "center_round": false, "fp_span": 9, "id": "t"})",
         R"({"id": "t", "center": {"round": false, "corner_reach": 0.5}, "passability": {"fp_span": 9},
             "grail": {"enabled": true}})"},
    };
    for (const auto& c : cases) EXPECT_EQ(group(Json::parse(c.input)).dump(), Json::parse(c.expected).dump()) << c.name;
}

TEST(FieldGroups, UngroupUndoesGroupUpToOrder) {
    const Json flat = Json::parse(R"({"grail": false, "name": "n", "fill_exclude": ["town"], "water_min_land_frac": 0.5,
                                      "mirror_portal_pairs": 1})");
    const Json back = ungroup(group(flat));
    // The loop below visits just the members of flat, so the equal size is what rules out extra
    // ones in back.
    EXPECT_EQ(back.size(), flat.size());
    for (auto it = flat.begin(); it != flat.end(); ++it) EXPECT_EQ(back.at(it.key()), it.value()) << it.key();
}

}  // namespace
}  // namespace brimsolt::authoring::field_groups
