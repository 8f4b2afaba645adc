// Reading an object of objects in file order.
#include "stages/terrain/member_json.hpp"

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "data/scratch_dir.hpp"

namespace brimsolt::stages::terrain::member_json {
namespace {

using core::Json;

// Only two levels are taken apart: a top member that is an object keeps its entries as a list of
// pairs, while deeper objects and other members arrive as built Json values.
TEST(MemberJson, TakesTheTopObjectApartAndBuildsEveryOtherValue) {
    const Document doc = parse(R"({
        "t": {"b": [1, {"x": [2, 3], "y": {"z": null}}, "s"], "a": 2.5, "b": true},
        "list": [{"k": 1}, [2]],
        "n": 4,
        "n": 5
    })", "mem.json");
    ASSERT_TRUE(doc.is_object);
    // The text writes four members, but the second "n" takes the place of the first, leaving t,
    // list and n. Entries inside a member are not merged this way.
    ASSERT_EQ(doc.members.size(), 3u);
    const Member* t = doc.find("t");
    ASSERT_TRUE(t && t->is_object);
    ASSERT_EQ(t->entries.size(), 3u);  // repeated keys kept, in order
    EXPECT_EQ(t->entries[0].first, "b");
    EXPECT_EQ(t->entries[0].second, Json::parse(R"([1, {"x": [2, 3], "y": {"z": null}}, "s"])"));
    EXPECT_EQ(t->entries[1].second, Json(2.5));
    EXPECT_EQ(t->entries[2].second, Json(true));
    const Member* list = doc.find("list");
    ASSERT_TRUE(list && !list->is_object);
    EXPECT_EQ(list->value, Json::parse(R"([{"k": 1}, [2]])"));
    EXPECT_EQ(doc.find("n")->value, Json(5));  // the later member replaces the earlier
    EXPECT_EQ(doc.members.back().name, "n");
    EXPECT_EQ(doc.find("absent"), nullptr);

    // A top level that is no object is not an error: parse returns normally, and only is_object
    // tells the caller.
    EXPECT_FALSE(parse("[1, {\"a\": 2}]", "mem.json").is_object);
    EXPECT_FALSE(parse("7", "mem.json").is_object);
    EXPECT_TRUE(parse("{}", "mem.json").members.empty());
}

TEST(MemberJson, FailsLikeTheDataFileReader) {
    // Each text is paired with the start of its message; find(part) == 0 below demands a prefix,
    // not just an occurrence.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{\"a\": }", "data file is not valid JSON: 'mem.json': "},
        {"{\"a\": 1} 2", "data file is not valid JSON"},
        {"\xEF\xBB\xBF{}", "data file begins with a byte-order mark: 'mem.json'"},
        {"{\"a\": \"\xFF\"}", "data file is not valid UTF-8: 'mem.json'"},
    };
    for (const auto& [text, part] : cases) {
        try {
            parse(text, "mem.json");
            // Reached only when parse accepts the text; an exception of another type would leave
            // the loop and fail the test too.
            ADD_FAILURE() << text;
        } catch (const core::ValueError& e) {
            EXPECT_EQ(std::string(e.what()).find(part), 0u) << e.what();
        }
    }
    brimsolt::testing::ScratchDir dir;
    EXPECT_THROW(read(dir.path() / "missing.json"), core::FileNotFoundError);
    EXPECT_EQ(read(dir.write("ok.json", R"({"a": {"b": 1}})")).find("a")->entries.size(), 1u);
}

}  // namespace
}  // namespace brimsolt::stages::terrain::member_json
