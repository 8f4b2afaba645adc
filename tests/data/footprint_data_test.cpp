#include "data/footprint_data.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "data/catalog.hpp"

namespace data_footprint_data_test {

using namespace brimsolt::data::footprint_data;
namespace detail = brimsolt::data::footprint_data::detail;
using brimsolt::core::Cell;
using brimsolt::core::Json;

namespace {

const std::string FIXTURE = std::string(BRIMSOLT_FIXTURES) + "/catalog/catalog_db.json";

Json entry(const char* path, Json type = nullptr, Json subtype = nullptr) {
    Json e = {{"path", path}};
    if (!type.is_null()) e["type"] = type;
    e["subtype"] = subtype;
    return e;
}

class FootprintData : public ::testing::Test {
protected:
    void SetUp() override { detail::use_catalog_file(FIXTURE); }
};

}  // namespace

TEST(BlobCore, Names) {
    struct Case {
        const char* path;
        Json subtype;
        const char* core;
    };
    const std::vector<Case> cases = {
        {"objects\\trees\\Pine_Big_3.bin", nullptr, "pine_big"},
        {"objects/trees/Pine_Big_3.bin", "3", "pine_big"},
        {"rock_12.bin", "1", "rock"},
        {"tree_big_small_2.bin", "big", "tree"},
        {"oak_7.bin", "pine", "oak_7"},
        {"wall_2_10.bin", "", "wall_2"},
        {"Tree.BIN", nullptr, "tree.bin"},
        {"a\\b/_x.bin", "x", ""},
        {"_12.bin", nullptr, ""},
        {"12.bin", nullptr, "12"},
    };
    for (const auto& c : cases) EXPECT_EQ(blob_core(entry(c.path, nullptr, c.subtype)), c.core) << c.path;
    EXPECT_THROW(blob_core(Json{{"type", "x"}}), brimsolt::core::LookupError);
}

TEST(FootprintGridRecord, BuiltFromOffsets) {
    auto one = detail::_cat_rec({{1, 1}});
    EXPECT_EQ(one.w, 1);
    EXPECT_EQ(one.h, 1);
    EXPECT_EQ(one.other, std::vector<std::string>{"#"});
    EXPECT_EQ(one.block, std::vector<std::string>{"."});
    EXPECT_EQ(one.other_count, 1);
    EXPECT_EQ(one.block_count, 0);

    auto three = detail::_cat_rec({{0, 1}, {1, 1}, {1, 2}});
    EXPECT_EQ(three.h, 2);
    EXPECT_EQ(three.w, 2);
    EXPECT_EQ(three.other, (std::vector<std::string>{"#.", "##"}));
    EXPECT_EQ(three.block, three.other);
    EXPECT_EQ(three.block_count, 3);

    auto dup = detail::_cat_rec({{1, 1}, {1, 1}});
    EXPECT_EQ(dup.other, std::vector<std::string>{"#"});
    EXPECT_EQ(dup.other_count, 2);
    EXPECT_EQ(dup.block_count, 2);
    EXPECT_EQ(dup.offsets.size(), 2u);

    auto negative = detail::_cat_rec({{-1, 0}, {0, 0}});
    EXPECT_EQ(negative.h, 2);
    EXPECT_EQ(negative.w, 1);
    EXPECT_EQ(negative.other, (std::vector<std::string>{"#", "#"}));
}

TEST_F(FootprintData, OwnCoreThenTypeAndSubtype) {
    // Own record by core name.
    Json gold = entry("objects/mines/GoldMine_1.bin", "mine", "gold");
    auto g = footprint(gold);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->offsets, (std::vector<Cell>{{0, 0}, {0, 1}, {1, 1}, {1, 2}}));
    EXPECT_EQ(g->other, (std::vector<std::string>{"##.", ".##"}));
    EXPECT_EQ(max_extent(gold), std::make_pair(2, 3));
    EXPECT_EQ(blocks_fly(gold), true);
    EXPECT_TRUE(own_blocks_walk(gold));

    // Core "pine" holds one pair at the anchor: a one-cell walk blocker of its own.
    Json pine = entry("Pine_7.bin", "tree", "");
    EXPECT_TRUE(is_own_walk_blocker_1x1(pine));
    EXPECT_TRUE(is_walk_blocker_1x1(pine));
    EXPECT_EQ(blocks_fly(pine), false);

    // Unknown core: the longest list of the (type, subtype) pair, whatever its place.
    Json pine2 = entry("x\\Pine_2.bin", "tree", "pine");
    EXPECT_EQ(block_offsets(pine2), (std::vector<Cell>{{1, 1}, {1, 2}, {2, 1}, {2, 2}}));
    EXPECT_FALSE(own_footprint(pine2));
    EXPECT_FALSE(own_blocks_walk(pine2));

    // Core listed with an empty list: no own footprint, the pair's list stands in.
    Json rock = entry("Rock.bin", "rock", "big");
    EXPECT_FALSE(own_footprint(rock));
    EXPECT_EQ(block_offsets(rock), (std::vector<Cell>{{1, 1}, {2, 2}}));

    // Equal lengths: the first in file order; a null and an empty subtype are one key.
    EXPECT_EQ(block_offsets(entry("unknown.bin", "bush")), (std::vector<Cell>{{0, 0}, {0, 1}, {0, 2}}));

    // Duplicates kept in order.
    EXPECT_EQ(block_offsets(entry("w.bin", "wall")), (std::vector<Cell>{{1, 2}, {1, 1}, {1, 2}}));

    // A one-cell body off the anchor is a walk blocker but not one of its own at the anchor.
    Json stone = entry("Stone_Small.bin", "stone");
    EXPECT_TRUE(is_walk_blocker_1x1(stone));
    EXPECT_FALSE(is_own_walk_blocker_1x1(stone));
}

// A key taken once answers as its entry, also once the entry is gone: by core name, by type
// and subtype, with no footprint, and a type that is no text fails only the lookups that fall
// back to the type.
TEST_F(FootprintData, KeyAnswersAsItsEntry) {
    for (const Json& e : {entry("objects/mines/GoldMine_1.bin", "mine", "gold"), entry("x\\Pine_2.bin", "tree", "pine"),
                          entry("Rock.bin", "rock", "big"), entry("unknown.bin", "bush"), entry("nothing.bin")})
        EXPECT_EQ(block_offsets(footprint_key(e)), block_offsets(e)) << e.dump();
    Json odd = entry("objects/mines/GoldMine_1.bin", 5, "gold");
    EXPECT_EQ(block_offsets(footprint_key(odd)), block_offsets(odd));
    odd["path"] = "unknown.bin";
    const FootprintKey key = footprint_key(odd);
    EXPECT_ANY_THROW(block_offsets(odd));
    EXPECT_ANY_THROW(block_offsets(key));

    const brimsolt::data::catalog::Store no_records{Json::object()};
    const brimsolt::data::catalog::CatalogObject view(entry("x\\Pine_2.bin", "tree", "pine"), no_records);
    EXPECT_EQ(view.footprint(), (std::vector<Cell>{{1, 1}, {1, 2}, {2, 1}, {2, 2}}));
}

TEST_F(FootprintData, NoFootprintAnswers) {
    Json none = entry("nothing.bin");
    EXPECT_FALSE(footprint(none));
    EXPECT_EQ(blocks_walk(none), std::nullopt);
    EXPECT_EQ(blocks(none), std::nullopt);
    EXPECT_EQ(blocks_fly(none), std::nullopt);
    EXPECT_FALSE(own_blocks_walk(none));
    EXPECT_FALSE(is_walk_blocker_1x1(none));
    EXPECT_TRUE(block_offsets(none).empty());
    EXPECT_EQ(max_extent(none), std::make_pair(1, 1));
}

TEST(FootprintDataMissing, EmptyTablesAndNoRereadLater) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "brimsolt_fpdata_missing";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path path = dir / "catalog_db.json";
    detail::use_catalog_file(path);
    Json stone = entry("Stone.bin", "stone");
    EXPECT_FALSE(footprint(stone));
    // Created later in the same process: still nothing.
    std::ofstream(path) << R"({"objects":[{"type":"stone","footprint_offsets":[[1,1]]}],"by_core":{}})";
    EXPECT_FALSE(footprint(stone));
    detail::use_catalog_file(path);
    EXPECT_TRUE(footprint(stone));
    // Text that is not JSON also gives empty tables.
    std::ofstream(path) << "{not json";
    detail::use_catalog_file(path);
    EXPECT_FALSE(footprint(stone));
    fs::remove_all(dir);
}

}  // namespace data_footprint_data_test
