/*
 * Checks the records that template_synth builds, using a small catalogue and a few binary samples
 * written to a scratch directory. The fixture writes the files first and then points the module at
 * them with configure, so lookups run against known data. Type constants come from the samples,
 * subtype ids from ids.json and default names from aop.json; synthesize joins them into a record
 * that parse_blob reads back. Later tests hand the records to TemplateLib and damage the input
 * files to pin which error results.
 */
#include "mapfile/template_synth.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "data/scratch_dir.hpp"
#include "mapfile/blob_format_re.hpp"
#include "mapfile/record_builder.hpp"
#include "mapfile/template_lib.hpp"

namespace ts = brimsolt::mapfile::template_synth;
namespace tl = brimsolt::mapfile::template_lib;
using brimsolt::core::Json;
using brimsolt::mapfile::testutil::le16;
using brimsolt::mapfile::testutil::lp_text;

namespace {

// A sample record with type id `idA`.
std::string sample(unsigned idA, const std::string& type, const std::string& subtype, unsigned int_ver, const std::string& body) {
    // The idA/type pair, the 1/subtype pair and the 0/empty pair sit between the name and the
    // version. Keep this order, because the type constants are recovered from these positions.
    return std::string(13, '\0') + lp_text("n") + le16(0) + le16(idA) + lp_text(type) + le16(1) + lp_text(subtype) + le16(0) +
           lp_text("") + le16(int_ver) + body;
}

class Synthesis : public ::testing::Test {
protected:
    brimsolt::testing::ScratchDir dir;
    void SetUp() override {
        // Subtype x is listed under both 7 and 9 to test duplicates. Type a has an id but no
        // aop.json entry, ghost has both but no samples folder, and lonely has no subtypes.
        dir.write("ids.json", Json{{"shrine", {{"7", "x"}, {"8", "s1"}, {"9", "x"}, {"10", "Zed"}, {"11", "alpha"}, {"12", "empty"}}},
                                   {"deco", {{"1", "tree"}}},
                                   {"big", {{"1", "p"}, {"2", "q"}}},
                                   {"a", {{"5", "b"}}},
                                   {"ghost", {{"1", "g"}}},
                                   {"lonely", Json::object()}}
                                  .dump());
        dir.write("body.json", "{\"anything\": [1, 2]}");
        // x appears twice here as well, with different paths, and the entry for empty has an empty
        // path, which forces the fallback name.
        dir.write("aop.json", Json{{"entries",
                                    {{{"type", "shrine"}, {"subtype", "x"}, {"path", "Objects/X.xdb"}},
                                     {{"type", "shrine"}, {"subtype", "s1"}, {"path", "Objects/S1.xdb"}},
                                     {{"type", "shrine"}, {"subtype", "alpha"}, {"path", "Objects/A.xdb"}},
                                     {{"type", "shrine"}, {"subtype", "Zed"}, {"path", "Objects/Z.xdb"}},
                                     {{"type", "shrine"}, {"subtype", "x"}, {"path", "Objects/X2.xdb"}},
                                     {{"type", "shrine"}, {"subtype", "empty"}, {"path", ""}},
                                     {{"type", "shrine"}, {"subtype", "uncatalogued_id"}, {"path", "U"}},
                                     {{"type", "deco"}, {"subtype", "tree"}, {"path", "Objects/Tree.xdb"}},
                                     {{"type", "big"}, {"subtype", "p"}, {"path", "P"}},
                                     {{"type", "big"}, {"subtype", "q"}, {"path", "Q"}},
                                     {{"type", "ghost"}, {"subtype", "g"}, {"path", "G"}}}}}
                                  .dump());
        dir.write("samples/shrine/a.bin", sample(40, "shrine", "s1", 2, "LONGER"));
        dir.write("samples/shrine/B.bin", sample(41, "shrine", "s1", 3, "abc"));
        dir.write("samples/shrine/c.bin", sample(42, "shrine", "s1", 2, "xyz"));
        dir.write("samples/shrine/d.bin", sample(43, "tavern", "x", 2, ""));  // another type: no sample
        dir.write("samples/deco/t.bin", sample(9, "deco", "bush", 0, "BODY"));
        // These ten names sort before x.bin and use up the ten files read for the constants.
        for (int i = 0; i < 10; ++i) dir.write("samples/big/" + std::to_string(i) + ".bin", "junk");
        dir.write("samples/big/x.bin", sample(3, "big", "p", 1, "zz"));  // the eleventh file
        dir.write("samples/a/s.bin", sample(70, "a", "other", 0, ""));
        ts::detail::configure({dir.path() / "ids.json", dir.path() / "body.json", dir.path() / "aop.json", dir.path() / "samples"});
    }
    // The configured paths outlive the fixture object, so the defaults are put back for whatever
    // test runs next.
    void TearDown() override { ts::detail::configure(ts::default_settings()); }
};

}  // namespace

TEST_F(Synthesis, TypeConstantsFromTheSamples) {
    const auto shrine = ts::get_type_constants("shrine");
    // idA 40 and version 2 are those of a.bin, while the body is from B.bin, which ties with c.bin
    // at three bytes. Ordering names by byte value would put B.bin ahead of a.bin, so case must
    // not decide the order.
    ASSERT_TRUE(shrine);
    EXPECT_EQ(shrine->idA, 40u);
    EXPECT_EQ(shrine->int_ver, 2u);
    EXPECT_EQ(shrine->default_body, "abc");  // shortest body, earliest name first
    // The sample holds BODY, but a version 0 record has no body, so the default is empty.
    EXPECT_EQ(ts::get_type_constants("deco"), (ts::TypeConstants{9, 0, ""}));
    EXPECT_EQ(ts::get_type_constants("big"), std::nullopt);  // only ten files are read
    EXPECT_EQ(ts::get_type_constants("tavern"), std::nullopt);
}

TEST_F(Synthesis, LookupsAndTheSafetyTest) {
    // Of the two ids for x, 7 and 9, the earlier entry wins; the path lookup below settles its
    // duplicate the same way.
    EXPECT_EQ(ts::get_subtype_id("shrine", "x"), 7);
    EXPECT_EQ(ts::get_subtype_id("shrine", "none"), std::nullopt);
    EXPECT_EQ(ts::get_subtype_id("nowhere", "x"), std::nullopt);
    EXPECT_EQ(ts::get_aop_path("shrine", "x"), "Objects/X.xdb");
    EXPECT_EQ(ts::get_aop_path("shrine", "nothing"), std::nullopt);
    EXPECT_TRUE(ts::is_safe_to_synthesize("shrine", "x"));
    // A path alone is not enough: the subtype must also have an id in ids.json.
    EXPECT_FALSE(ts::is_safe_to_synthesize("shrine", "uncatalogued_id"));
    EXPECT_FALSE(ts::is_safe_to_synthesize("lonely", "x"));
    EXPECT_TRUE(ts::is_safe_to_synthesize("ghost", "g"));  // safe, yet no samples to build from
    EXPECT_EQ(ts::synthesize_safe("ghost", "g"), std::nullopt);
    // Sorted by byte value, so Zed precedes the lower-case names. x is listed once despite its two
    // ids, and s1 is left out because samples of it exist.
    EXPECT_EQ(ts::list_synthesizable_subtypes("shrine"), (std::vector<std::string>{"Zed", "alpha", "empty", "x"}));
    // The sample of p is x.bin, the eleventh file, so the ten-file limit on constants does not
    // apply to this exclusion.
    EXPECT_EQ(ts::list_synthesizable_subtypes("big"), (std::vector<std::string>{"q"}));  // p has a sample
    EXPECT_EQ(ts::list_synthesizable_subtypes("lonely"), std::vector<std::string>{});
}

TEST_F(Synthesis, WrittenRecords) {
    const auto x = ts::synthesize("shrine", "x");
    ASSERT_TRUE(x);
    const auto back = brimsolt::mapfile::blob_format_re::parse_blob(*x);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "Objects/X.xdb");
    // 40 and 2 come from the samples and 7 from ids.json, while idC falls back to 0.
    EXPECT_EQ((std::vector<unsigned>{back->idA, back->idB, back->idC, back->int_ver}), (std::vector<unsigned>{40, 7, 0, 2}));
    EXPECT_EQ(back->biome, "");
    EXPECT_EQ(back->body, "abc");
    EXPECT_EQ(x->substr(0, 13), std::string(13, '\0'));
    EXPECT_EQ(back->name, *ts::get_aop_path("shrine", "x"));
    EXPECT_EQ(brimsolt::mapfile::blob_format_re::parse_blob(*ts::synthesize("shrine", "empty"))->name, "shrine.empty");
    // A first sample of version 0 gives records that end with the version, whatever the body.
    const auto tree = ts::synthesize("deco", "tree");
    EXPECT_EQ(brimsolt::mapfile::blob_format_re::parse_blob(*tree)->body, "");
    // Caller options are written as given, empty ones included.
    const auto ab = ts::synthesize("a", "b", {.display_name = "x", .body = ""});
    ASSERT_TRUE(ab);
    // 13 zero bytes, 3 for the name, 2 zero, 2 + 3 for type a, 2 + 3 for subtype b, 2 + 2 for the
    // empty biome and 2 for the version make 34.
    EXPECT_EQ(ab->size(), 34u);
    // The empty display_name must not fall back to the catalogue path. Designated initializers
    // have to follow the declaration order of the members.
    const auto opts = ts::synthesize("shrine", "x", {.biome = "snow", .display_name = "", .body = "B", .idC = 65535});
    const auto o = brimsolt::mapfile::blob_format_re::parse_blob(*opts);
    EXPECT_EQ(o->name + "|" + o->biome + "|" + o->body, "|snow|B");
    EXPECT_EQ(o->idC, 65535u);
    // idC is a 16-bit field, so 65535 above is its largest value and 65536 is refused, not
    // wrapped.
    EXPECT_THROW(ts::synthesize("shrine", "x", {.idC = 65536}), brimsolt::core::ValueError);
    EXPECT_THROW(ts::synthesize("shrine", "x", {.biome = "\xE4\xB8\xAD"}), brimsolt::core::ValueError);
    EXPECT_EQ(ts::synthesize("shrine", "unknown"), std::nullopt);
    EXPECT_EQ(ts::synthesize("tavern", "x"), std::nullopt);
}

TEST_F(Synthesis, RoundTripReport) {
    // Comparing the dumped text also pins the key order. The 54 bytes are the 34 of a/b above plus
    // 12 for the longer name, 5 for the longer type and 3 for the body.
    EXPECT_EQ(ts::round_trip_test("shrine", "x").dump(),
              R"({"ok":true,"blob_size":54,"round_trip_type":"shrine","round_trip_subtype":"x","round_trip_idB":7,"round_trip_int_ver":2,"round_trip_body_len":3})");
    EXPECT_EQ(ts::round_trip_test("ghost", "g").dump(), R"({"ok":false,"reason":"synthesize returned None"})");
}

TEST_F(Synthesis, LibraryTakesTheSynthesisedRecords) {
    // The pack is empty, so the types listed below come from synthesis.
    const std::string pack = tl::detail::make_pack(Json::array());
    const auto lib = tl::TemplateLib(dir.path(), dir.write("object_lib.pack", pack), tl::default_synthesis());
    // a lists nothing, big and ghost have no samples to build from, lonely no subtypes.
    EXPECT_EQ(lib.types(), (std::vector<std::string>{"deco", "shrine"}));
    // One record for deco (tree) and four for shrine (Zed, alpha, empty, x).
    EXPECT_EQ(lib.synthesized, 1 + 4);
    EXPECT_EQ(lib.by_type.at("shrine").front()->name, "synth.shrine.Zed");
    EXPECT_EQ(lib.by_type.at("shrine").front()->path, "<synth:Objects/Z.xdb>");
}

TEST_F(Synthesis, FailuresOfTheData) {
    // The key x1 is not a number, so it cannot be turned into a subtype id.
    dir.write("ids.json", Json{{"shrine", {{"x1", "x"}}}}.dump());
    ts::detail::configure({dir.path() / "ids.json", dir.path() / "body.json", dir.path() / "aop.json", dir.path() / "samples"});
    EXPECT_THROW(ts::get_subtype_id("shrine", "x"), brimsolt::core::ValueError);
    ts::detail::configure({dir.path() / "missing.json", dir.path() / "body.json", dir.path() / "aop.json", dir.path() / "samples"});
    EXPECT_THROW(ts::_load_data(), brimsolt::core::FileNotFoundError);
    // A missing samples root is an error, whereas a type without its own folder just has no
    // constants.
    ts::detail::configure({dir.path() / "ids.json", dir.path() / "body.json", dir.path() / "aop.json", dir.path() / "no_samples"});
    EXPECT_THROW(ts::_load_data(), brimsolt::core::FileNotFoundError);
    dir.write("body.json", "{not json");
    ts::detail::configure({dir.path() / "ids.json", dir.path() / "body.json", dir.path() / "aop.json", dir.path() / "samples"});
    EXPECT_THROW(ts::_load_data(), brimsolt::core::ValueError);
    // No configure call follows these two writes, so the lookup has to pick up the new text by
    // itself. The new aop.json is valid JSON without an entries key, hence the LookupError.
    dir.write("body.json", "{}");
    dir.write("aop.json", "{}");
    EXPECT_THROW(ts::get_aop_path("shrine", "x"), brimsolt::core::LookupError);
    // The library goes on without synthesised records when the load fails.
    ts::detail::configure({dir.path() / "missing.json", dir.path() / "body.json", dir.path() / "aop.json", dir.path() / "samples"});
    const auto lib = tl::TemplateLib(dir.path(), dir.write("object_lib.pack", tl::detail::make_pack(Json::array())), tl::default_synthesis());
    EXPECT_EQ(lib.synthesized, 0);
}
