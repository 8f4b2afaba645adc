/*
 * Checks the built-in object tables and the lookups that read developer files, which are a value
 * table, an object catalog and .aop byte files. The file-based tests first create a DevFolder,
 * which points the module at a temporary folder, and then write the files they need. When a file
 * is written matters, because gathered .aop bytes and the catalog are kept after their first use,
 * while the value table is read again on each load.
 */
#include "data/binary_object_data.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/errors.hpp"

using namespace brimsolt::data::binary_object_data;
namespace fs = std::filesystem;

namespace {

// Gives a test its own folder under the system's temporary directory and removes it at the end of
// the scope. Leftovers from an earlier run are deleted first, since a stale file would change the
// results. The name must differ between folders alive at the same time, or the second would wipe
// the first.
struct DevFolder {
    fs::path root;
    explicit DevFolder(const char* name) : root(fs::temp_directory_path() / name) {
        fs::remove_all(root);
        fs::create_directories(root / "first");
        fs::create_directories(root / "second");
        detail::set_dev_paths({root / "value_table.json", root / "first", root / "second", root / "aop_catalog.json"});
    }
    ~DevFolder() { fs::remove_all(root); }
    void write(const fs::path& rel, const std::string& bytes) const {
        std::ofstream(root / rel, std::ios::binary) << bytes;
    }
};

}  // namespace

TEST(BinaryObjectData, TablesAndLookups) {
    // The two tables are independent: "tavern" has a visit handler but no fields, "sea_chest" has
    // fields but no handler, and "mine" has neither. A missing entry gives an empty map or nullopt
    // instead of throwing.
    EXPECT_TRUE(get_binary_fields("tavern").empty());
    EXPECT_TRUE(get_binary_fields("mine").empty());
    EXPECT_EQ(get_visit_handler("tavern"), 4653424);
    EXPECT_EQ(get_visit_handler("mine"), std::nullopt);
    EXPECT_EQ(get_binary_fields("sea_chest").at("gold"), 72);
    EXPECT_EQ(get_visit_handler("sea_chest"), std::nullopt);
    EXPECT_EQ(get_visit_handler("blacksmith"), get_visit_handler("conservatory"));
    const auto& windmill = get_binary_fields("windmill");
    ASSERT_EQ(windmill.size(), 3u);
    // The tables keep a fixed order, so their first and last entries are checked as well as their
    // values.
    EXPECT_EQ(windmill.begin()->first, "resource");
    EXPECT_EQ(windmill.at("days_until_refill"), 108);
    EXPECT_EQ(BINARY_FIELDS().begin()->first, "treasure_chest");
    EXPECT_EQ(std::prev(BINARY_FIELDS().end())->first, "pandoras_box");
    EXPECT_EQ(VISIT_HANDLERS().begin()->first, "treasure_chest");
    EXPECT_EQ(std::prev(VISIT_HANDLERS().end())->first, "artifact_pile");
    EXPECT_EQ(RESOURCE_IDX().at("gem"), 6);
    EXPECT_EQ(WINDMILL_RESOURCES().front(), "mercury");
    EXPECT_EQ(summary_text(),
              "binary_object_data: 29 visit handlers, 35 field layouts, 4 primitives, 9 execution-context vtables");
}

TEST(BinaryObjectData, LooseSubtypeWindows) {
    const std::string sub = "SUB";
    const std::string type = "TYPE";
    struct Case {
        std::string raw;
        bool expected;
    };
    // The distances count from the start of the type name: its 4 bytes plus 76 dots put the
    // subtype at offset 80, the last one accepted, and one more dot breaks the match. After the
    // subtype, 76 dots plus 4 bytes end exactly at the limit of 80.
    const std::vector<Case> cases = {
        {"xxTYPESUBxx", true},                                       // type ends where the subtype begins
        {"TYPE" + std::string(76, '.') + "SUB", true},               // starts exactly 80 before
        {"TYPE" + std::string(77, '.') + "SUB", false},              // starts 81 before
        {"SUBTYPE", true},                                           // begins right after the subtype
        {"SUB" + std::string(76, '.') + "TYPE", true},               // ends inside the 80 bytes after
        {"SUB" + std::string(80, '.') + "TYPE", false},              // begins 80 after the subtype's end
        {"SUB" + std::string(200, '.') + "TYPESUB", true},           // next to the second occurrence only
        {"TYPE", false},                                             // no subtype bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(detail::loose_match(c.raw, type, sub, 80), c.expected) << c.raw.size() << " " << c.raw.substr(0, 10);
    // An empty subtype matches nothing, although an empty string can be found in any text. The
    // next line shows that a type name with non-ASCII bytes throws instead of returning false.
    EXPECT_FALSE(detail::loose_match("TYPESUB", type, "", 80));
    EXPECT_THROW(detail::loose_match("TYPESUB", "T\xc3\xa9", sub, 80), brimsolt::core::ValueError);
}

TEST(BinaryObjectData, AopBytesGatheredOnceFromBothFolders) {
    DevFolder dev("brimsolt_bod_aop");
    // The files are written in a different order from the one expected below, so the result cannot
    // just follow creation order. The expected string is given its length, 3 + 1 + 3 + 1 + 3 = 11,
    // because it would otherwise end at the first zero byte.
    dev.write("first/default.aop", "AAA");
    dev.write("second/current.aop", "BBB");
    dev.write("first/current.aop", "CCC");
    // current.aop from both folders first, then default.aop, joined by zero bytes.
    EXPECT_EQ(_aop_raw_bytes(), std::string("CCC\0BBB\0AAA", 11));
    EXPECT_TRUE(is_known_aop_type("BBB"));
    dev.write("second/storm.aop", "mine gold_mine");
    EXPECT_FALSE(is_known_aop_type("mine"));  // gathered already
}

TEST(BinaryObjectData, MissingDeveloperFiles) {
    DevFolder dev("brimsolt_bod_missing");
    EXPECT_FALSE(is_known_aop_type("mine"));
    // With no bytes gathered, a named type is unknown, yet the empty type still counts as known.
    EXPECT_TRUE(is_known_aop_type(""));
    EXPECT_FALSE(is_valid_subtype_loose("mine", "gold"));
    EXPECT_THROW(load_value_table(), brimsolt::core::FileNotFoundError);
    EXPECT_THROW(load_aop_catalog(), brimsolt::core::FileNotFoundError);
    // The failed load above is not remembered: once the file exists, the same call succeeds.
    dev.write("value_table.json", "{\"a\": 1}");
    EXPECT_EQ(load_value_table()["a"], 1);
    // 0xFF can never occur in UTF-8. The byte order mark written further down is valid UTF-8, but
    // it is refused too.
    dev.write("value_table.json", "\xff{}");
    EXPECT_THROW(load_value_table(), brimsolt::core::ValueError);
    dev.write("value_table.json", "\xEF\xBB\xBF{}");
    EXPECT_THROW(load_value_table(), brimsolt::core::ValueError);
}

TEST(BinaryObjectData, AopCatalogChecks) {
    DevFolder dev("brimsolt_bod_catalog");
    dev.write("aop_catalog.json",
              R"({"entries": [{"type": "mine", "subtype": "gold_mine", "n": 1},
                              {"type": "mine", "subtype": "sawmill"},
                              {"type": "vein", "subtype": "ore"}]})");
    // The two "mine" entries merge into one set, and a type that is not in the catalog gives an
    // empty set, not an error.
    EXPECT_EQ(aop_subtypes("mine"), (std::set<std::string>{"gold_mine", "sawmill"}));
    EXPECT_TRUE(aop_subtypes("town").empty());
    EXPECT_TRUE(is_valid_subtype("vein", "ore"));
    EXPECT_FALSE(is_valid_subtype("vein", "sawmill"));  // type of one entry, subtype of another
    // Kept after the first read.
    dev.write("aop_catalog.json", R"({"entries": []})");
    EXPECT_TRUE(is_valid_subtype("vein", "ore"));
    // Creating a second folder switches the paths again and drops the kept catalog. Otherwise the
    // lookup below would be answered from the first catalog and would not throw.
    DevFolder broken("brimsolt_bod_catalog_broken");
    broken.write("aop_catalog.json", R"({"list": []})");
    // A catalog that parses but has no "entries" key is an error, unlike one whose list is empty.
    EXPECT_THROW(aop_subtypes("mine"), brimsolt::core::LookupError);
}
