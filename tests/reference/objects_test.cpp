/*
 * Checks the object catalogue's two jobs: listing types by category, and giving each type its
 * default values, including the answers for types it does not know. The listing test uses the
 * catalogue as it stands, while the defaults test swaps the shared data store for an empty one and
 * puts it back.
 */
#include "reference/objects.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/json.hpp"
#include "data/catalog.hpp"
#include "data/rmg_values.hpp"

using brimsolt::reference::objects::ObjectCatalog;
using brimsolt::reference::objects::ObjectDefaults;
namespace rv = brimsolt::data::rmg_values;

TEST(ObjectCatalog, ListsTypesByCategory) {
    const ObjectCatalog cat;
    const auto keys = cat.keys();
    EXPECT_EQ(keys.size(), 98u);
    EXPECT_EQ(cat.categories(), (std::vector<std::string>{"dwellings", "landscape", "mines", "misc", "movement",
                                                          "power_ups", "quests", "shrines", "towns", "treasures",
                                                          "water"}));
    std::vector<std::string> all;
    for (const auto& category : cat.categories()) {
        auto types = cat.types_in(category);
        EXPECT_TRUE(std::is_sorted(types.begin(), types.end())) << category;
        all.insert(all.end(), types.begin(), types.end());
    }
    std::vector<std::string> sorted_keys = keys;
    std::sort(all.begin(), all.end());
    std::sort(sorted_keys.begin(), sorted_keys.end());
    // Both lists are sorted first because they arrive in different orders. Equality means that
    // each type sits in exactly one category: a type listed twice or left out would make the lists
    // differ.
    EXPECT_EQ(all, sorted_keys);
    EXPECT_EQ(cat.types_in("towns"), (std::vector<std::string>{"random_town", "town"}));
    EXPECT_EQ(cat.types_in("quests").front(), "<army>");  // character order: '<' before letters
    // Category names are case-sensitive, and an unknown one gives an empty list rather than an
    // error.
    EXPECT_TRUE(cat.types_in("Towns").empty());
    EXPECT_TRUE(cat.types_in("nothing").empty());
}

TEST(ObjectCatalog, AnswersPerTypeWithTheTableDefaults) {
    // This must be a copy, since the next line replaces the store it came from.
    brimsolt::data::catalog::Store saved = brimsolt::data::catalog::store();
    // With no object rows in the store, the defaults have to come from the built-in table alone.
    brimsolt::data::catalog::detail::install(brimsolt::data::catalog::Store(brimsolt::core::Json{{"objects", brimsolt::core::Json::array()}}));
    const ObjectCatalog cat;
    struct Case {
        const char* type;
        const char* subtype;
        bool exists;
        ObjectDefaults defaults;
    };
    // Types are case-sensitive too: "Mine" is unknown and gets the same general defaults as
    // "unknown_kind".
    const Case cases[] = {
        {"mine", "gold_mine", true, {3000, 40, "mines", "land", false, std::nullopt, std::nullopt}},
        {"boat", "", true, {100, 10, "water", "water", true, std::nullopt, std::nullopt}},
        {"bridge", "", true, {0, 30, "landscape", "both", false, std::nullopt, std::nullopt}},
        {"Mine", "", false, {100, 10, "misc", "land", false, std::nullopt, std::nullopt}},
        {"unknown_kind", "x", false, {100, 10, "misc", "land", false, std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cat.exists(c.type), c.exists) << c.type;
        EXPECT_EQ(cat.category(c.type), c.defaults.category) << c.type;
        EXPECT_EQ(cat.placement(c.type), c.defaults.placement) << c.type;
        EXPECT_EQ(cat.is_water(c.type), c.defaults.water) << c.type;
        EXPECT_EQ(cat.defaults(c.type, c.subtype), c.defaults) << c.type;
    }
    // Without a subtype the mine is worth 1500, while the gold mine above is worth 3000, so the
    // subtype takes part in the lookup.
    EXPECT_EQ(cat.defaults("mine").value, 1500);
    // The store is shared by the whole process. The checks above use EXPECT because a failed
    // ASSERT would return before this line and leave later tests with the empty store.
    brimsolt::data::catalog::detail::install(saved);
}
