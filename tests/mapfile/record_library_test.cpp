// The record library: the pack (plain and scrambled) and the developer form, the size table,
// the lookups with their filters and draws, and the synthesis step of its construction.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/random.hpp"
#include "data/rmg_data.hpp"
#include "data/scratch_dir.hpp"
#include "mapfile/template_lib.hpp"

namespace tl = brimsolt::mapfile::template_lib;
namespace fs = std::filesystem;
using brimsolt::core::Json;
using brimsolt::core::Random;

namespace {

// The stated size is independent of the blob, which stays the short text "bytes of <name>" in
// base64. A town can thus claim 480 bytes while carrying far fewer, and the size checks below work
// on the stated number alone.
Json rec(const std::string& type, const std::string& subtype, std::int64_t size, const std::string& name,
         const std::string& biome = "", const std::string& path = "") {
    return Json{{"type", type},
                {"subtype", subtype},
                {"biome", biome},
                {"name", name},
                {"path", path.empty() ? "objects/" + name + ".bin" : path},
                {"size", size},
                {"blob_b64", tl::detail::b64encode("bytes of " + name)}};
}

// All callbacks stay unset, so a library built with this holds pack or listing records only and
// its synthesized count remains 0.
tl::Synthesis no_synthesis() { return {}; }

// Both generators are taken by value: the draws advance the copies, and the caller's generators
// can still be compared or used afterwards.
bool same_state(Random a, Random b) { return a.next_u32() == b.next_u32() && a.next_u32() == b.next_u32(); }

std::vector<std::string> names(const std::vector<tl::EntryPtr>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e->name);
    return out;
}

// Every name `get` can return for the type and filter over many draws.
std::set<std::string> drawable(const tl::TemplateLib& lib, const std::string& type, const tl::Filter& f) {
    std::set<std::string> seen;
    Random rng(3);
    // With at most five candidates in these tests, 200 draws all but surely hit each one, and the
    // fixed seed makes the result repeatable. A filter that nothing passes yields null every time
    // and so an empty set.
    for (int i = 0; i < 200; ++i)
        if (auto e = lib.get(type, rng, f)) seen.insert(e->name);
    return seen;
}

// The framework builds a new fixture for each test, so a test may alter its records and files
// without affecting another.
class RecordPack : public ::testing::Test {
protected:
    brimsolt::testing::ScratchDir dir;
    // The town sizes 279, 280, 480 and 481 sit on both sides of the accepted range, while the
    // signs of 5 and 100000 show a type without limits. Two signs share a name but not a path,
    // which separates the index by type from the one by name.
    Json records = Json::array({
        rec("town", "life", 279, "town_small"), rec("town", "life", 280, "town_low"), rec("town", "life", 480, "town_high"),
        rec("town", "life", 481, "town_big"), rec("sign", "", 5, "sign_tiny"), rec("sign", "", 100000, "sign_huge"),
        rec("decorative", "tree", 40, "tree_pine", "pine"), rec("decorative", "tree", 41, "tree_autumn", "autumn"),
        rec("decorative", "tree", 42, "tree_pine2", "pine"), rec("decorative", "kelp", 30, "kelp"),
        rec("decorative", "", 30, "plain_deco"), rec("decorative", "rock", 50, "rock_snow", "snow"),
        rec("cartographer", "", 90, "cartographer"), rec("sign", "", 7, "sign_tiny", "", "objects/other_sign.bin"),
    });
    fs::path write_pack(const Json& list, bool scrambled = false) {
        const std::string pack = tl::detail::make_pack(list);
        // The file on disk ends in .pack.enc, but the returned path has that last extension
        // stripped. Callers therefore always pass the plain .pack name, and the library has to
        // find the scrambled file beside it.
        if (scrambled) return dir.write("object_lib.pack.enc", brimsolt::data::rmg_data::encrypt(pack)).replace_extension("");
        return dir.write("object_lib.pack", pack);
    }
};

}  // namespace

TEST_F(RecordPack, PlainAndScrambledPacksGiveTheSameLibrary) {
    for (bool scrambled : {false, true}) {
        SCOPED_TRACE(scrambled ? "scrambled" : "plain");
        // An empty data directory, so whatever the library holds can have come only from the pack.
        brimsolt::testing::ScratchDir other;
        fs::path pack = write_pack(records, scrambled);
        if (scrambled) {
            // The plain pass ran first and left its pack in the shared directory. It has to go, or
            // the scrambled pass could load the plain file and prove nothing.
            fs::remove(dir.path() / "object_lib.pack");
            pack = dir.path() / "object_lib.pack";
        }
        tl::TemplateLib lib(other.path(), pack, no_synthesis());
        // The dropped ones are the towns of 279 and 481 bytes; 280 and 480 stay, so both limits
        // are inclusive.
        EXPECT_EQ(lib.dropped, 2);
        EXPECT_EQ(lib.rule_dropped, 0);
        EXPECT_EQ(lib.synthesized, 0);
        EXPECT_EQ(names(lib.by_type["town"]), (std::vector<std::string>{"town_low", "town_high"}));
        EXPECT_EQ(names(lib.by_type["sign"]), (std::vector<std::string>{"sign_tiny", "sign_huge", "sign_tiny"}));
        EXPECT_EQ(lib.by_name.at("sign_tiny")->path, "objects/other_sign.bin");  // the later record wins
        EXPECT_EQ(lib.by_type["town"].front()->blob, "bytes of town_low");
        EXPECT_EQ(lib.by_type["town"].front()->json().value("size", 0), 280);
        EXPECT_EQ(lib.types(), (std::vector<std::string>{"cartographer", "decorative", "sign", "town"}));
        if (scrambled) fs::remove(dir.path() / "object_lib.pack.enc");
    }
}

TEST_F(RecordPack, LookupsAndTheirFilters) {
    tl::TemplateLib lib(dir.path(), write_pack(records), no_synthesis());
    using S = std::set<std::string>;
    EXPECT_EQ(drawable(lib, "decorative", {}), (S{"tree_pine", "tree_autumn", "tree_pine2", "plain_deco", "rock_snow"}));
    // The default filter is land only, which is why kelp was absent from the set above and shows
    // up once the flag is off.
    EXPECT_EQ(drawable(lib, "decorative", {.land_only = false}).count("kelp"), 1u);
    EXPECT_EQ(drawable(lib, "cartographer", {}), S{});
    EXPECT_EQ(drawable(lib, "cartographer", {.land_only = false}), S{"cartographer"});
    EXPECT_EQ(drawable(lib, "decorative", {.subtype = ""}), S{"plain_deco"});
    EXPECT_EQ(drawable(lib, "decorative", {.subtype = "tree", .biome = "pine"}), (S{"tree_pine", "tree_pine2"}));
    // Biomes are compared with case: "Pine" does not find the records tagged "pine".
    EXPECT_EQ(drawable(lib, "decorative", {.biome = "Pine"}), S{});
    // Both size bounds are inclusive, so 41 to 41 still matches the record of exactly 41.
    EXPECT_EQ(drawable(lib, "decorative", {.max_size = 41, .min_size = 41}), S{"tree_autumn"});
    // Zero is a real upper limit here, not a way to say "no limit".
    EXPECT_EQ(drawable(lib, "decorative", {.max_size = 0}), S{});
    // The soil narrows the choice by biome: 5 lets the snow rock through but none of the trees,
    // and 0 rejects the snow rock too.
    EXPECT_EQ(drawable(lib, "decorative", {.soil = 5}), (S{"plain_deco", "rock_snow"}));
    EXPECT_EQ(drawable(lib, "decorative", {.soil = 0}), S{"plain_deco"});
    EXPECT_EQ(drawable(lib, "decorative", {.subtype = "tree", .soil = 7}), (S{"tree_pine", "tree_autumn", "tree_pine2"}));

    // One draw when something passes, none when nothing does.
    Random rng(11), twin(11);
    EXPECT_EQ(lib.get("nothing", rng), nullptr);
    EXPECT_EQ(lib.get("decorative", rng, {.subtype = "none"}), nullptr);
    // The only cartographer is hidden by the default land filter, so the blob lookup comes back
    // empty and must leave the generator untouched as well.
    EXPECT_EQ(lib.get_blob("cartographer", rng), std::nullopt);
    EXPECT_TRUE(same_state(rng, twin));
    ASSERT_NE(lib.get("town", rng), nullptr);
    // The bound is the number of candidates that passed, here the two towns kept from four.
    // Another bound or a second draw would shift every later random choice made from the same
    // generator.
    twin.randbelow(2);
    EXPECT_TRUE(same_state(rng, twin));
    // The entry itself, not a copy.
    Random one(1);
    EXPECT_EQ(lib.get("cartographer", one, {.land_only = false}).get(), lib.by_type["cartographer"].front().get());
    EXPECT_EQ(*lib.get_blob("cartographer", one, {.land_only = false}), "bytes of cartographer");

    EXPECT_EQ(lib.count("town"), 2);
    EXPECT_EQ(lib.count("unknown"), 0);
    EXPECT_EQ(lib.subtypes("unknown"), (std::vector<std::pair<std::string, std::string>>{}));
    EXPECT_EQ(lib.types().size(), 4u);  // neither count nor subtypes adds a type
    // The pairs are distinct and sorted: the two pine trees give one pair. Kelp is listed too,
    // since no land filter applies here.
    EXPECT_EQ(lib.subtypes("decorative"),
              (std::vector<std::pair<std::string, std::string>>{{"", ""}, {"kelp", ""}, {"rock", "snow"}, {"tree", "autumn"}, {"tree", "pine"}}));
    EXPECT_TRUE(lib.by_type["unknown"].empty());
    EXPECT_EQ(lib.types().size(), 5u);  // indexing does
}

TEST_F(RecordPack, BrokenPacksFailConstruction) {
    Json no_blob = records;
    // This record is the town of 279 bytes, which the size table would drop anyway; a missing blob
    // is an error even so.
    no_blob[0].erase("blob_b64");
    Json no_size = Json::array({rec("town", "life", 300, "t")});
    no_size[0].erase("size");
    Json no_name = Json::array({rec("sign", "", 3, "s")});
    no_name[0].erase("name");
    Json bad_b64 = Json::array({rec("sign", "", 3, "s")});
    // Three characters are not a whole base64 group of four. This surfaces as a ValueError, unlike
    // the missing keys, which give a LookupError.
    bad_b64[0]["blob_b64"] = "abc";
    for (const Json* list : {&no_blob, &no_size, &no_name}) {
        EXPECT_THROW(tl::TemplateLib(dir.path(), write_pack(*list), no_synthesis()), brimsolt::core::LookupError);
    }
    EXPECT_THROW(tl::TemplateLib(dir.path(), write_pack(bad_b64), no_synthesis()), brimsolt::core::ValueError);
    dir.write("object_lib.pack", "not a gzip stream");
    EXPECT_THROW(tl::TemplateLib(dir.path(), dir.path() / "object_lib.pack", no_synthesis()), brimsolt::core::Error);
    // A pack without its size row accepts a record of any size, and without a type size
    // no size is needed.
    Json sizeless = Json::array({rec("sign", "", 3, "s")});
    sizeless[0].erase("size");
    EXPECT_EQ(tl::TemplateLib(dir.path(), write_pack(sizeless), no_synthesis()).count("sign"), 1);
}

TEST_F(RecordPack, DeveloperForm) {
    Json listing = Json::array();
    for (const char* name : {"a", "b"}) {
        // The listing uses backslashes while the files are written under forward slashes, so the
        // loader must convert the separators before it opens a file.
        Json r = rec("sign", "", 3, name, "", std::string("signs\\") + name + ".bin");
        // Without an embedded blob the bytes have to come from the file named by the path, "raw a"
        // and "raw b".
        r.erase("blob_b64");
        listing.push_back(r);
        dir.write(std::string("signs/") + name + ".bin", std::string("raw ") + name);
    }
    Json again = listing[0];
    again["name"] = "a_again";
    listing.push_back(again);
    dir.write("templates.json", listing.dump());
    tl::TemplateLib lib(dir.path(), dir.path() / "no_pack_here", no_synthesis());
    EXPECT_EQ(names(lib.by_type["sign"]), (std::vector<std::string>{"a", "b"}));  // a repeated path is skipped
    EXPECT_EQ(lib.by_type["sign"][1]->blob, "raw b");
    // A skipped repeat is not counted as dropped.
    EXPECT_EQ(lib.dropped, 0);

    // A path may leave the data directory by a leading "..", by being absolute, or by stepping in
    // and then out again: "signs/../../x.bin" comes down to "../x.bin". Each is refused with a
    // ValueError, not reported as a missing file.
    for (const char* escape : {"../outside.bin", "/etc/passwd", "signs/../../x.bin"}) {
        Json bad = Json::array({listing[0]});
        bad[0]["path"] = escape;
        dir.write("templates.json", bad.dump());
        EXPECT_THROW(tl::TemplateLib(dir.path(), dir.path() / "no_pack_here", no_synthesis()), brimsolt::core::ValueError)
            << escape;
    }
    Json missing = Json::array({listing[0]});
    missing[0]["path"] = "signs/none.bin";
    dir.write("templates.json", missing.dump());
    EXPECT_THROW(tl::TemplateLib(dir.path(), dir.path() / "no_pack_here", no_synthesis()), brimsolt::core::FileNotFoundError);
    // With neither a pack nor a listing there is nothing to load, and construction fails instead
    // of giving an empty library.
    fs::remove(dir.path() / "templates.json");
    EXPECT_THROW(tl::TemplateLib(dir.path(), dir.path() / "no_pack_here", no_synthesis()), brimsolt::core::FileNotFoundError);
}

TEST_F(RecordPack, SynthesisStep) {
    const fs::path pack = write_pack(records);
    {
        tl::Synthesis failing;
        // Missing type data is tolerated: construction succeeds and merely adds no synthesized
        // records.
        failing.load_types = []() -> std::vector<std::string> { throw brimsolt::core::FileNotFoundError("no data"); };
        tl::TemplateLib lib(dir.path(), pack, failing);
        EXPECT_EQ(lib.synthesized, 0);
        EXPECT_EQ(lib.count("shrine"), 0);
    }
    tl::Synthesis synth;
    synth.load_types = [] { return std::vector<std::string>{"shrine", "sign"}; };
    synth.list_synthesizable_subtypes = [](const std::string& t) {
        return t == "shrine" ? std::vector<std::string>{"x", "y", "z"} : std::vector<std::string>{"q"};
    };
    synth.synthesize_safe = [](const std::string& t, const std::string& s) -> std::optional<std::string> {
        // A subtype that yields no bytes is skipped without an error, so of shrine x, y, z and
        // sign q three records remain.
        if (s == "y") return std::nullopt;
        return std::string(10, 'S') + t + s;
    };
    synth.get_aop_path = [](const std::string&, const std::string& s) -> std::optional<std::string> {
        // Only z has a path of its own, which then appears inside the <synth:...> marker; the
        // others fall back to type.subtype.
        if (s == "z") return "Objects/Shrines/Z.xdb";
        return std::nullopt;
    };
    {
        tl::TemplateLib lib(dir.path(), pack, synth);
        EXPECT_EQ(lib.synthesized, 3);
        ASSERT_EQ(lib.count("shrine"), 2);
        const tl::LibEntry& x = *lib.by_type["shrine"][0];
        EXPECT_EQ(x.name, "synth.shrine.x");
        EXPECT_EQ(x.path, "<synth:shrine.x>");
        EXPECT_EQ(x.biome, "");
        // The size is the length of the synthesized bytes: 10 for the filler, 6 for "shrine" and 1
        // for "x".
        EXPECT_EQ(x.size, 17);
        EXPECT_TRUE(x.synthesized);
        EXPECT_EQ(lib.by_type["shrine"][1]->path, "<synth:Objects/Shrines/Z.xdb>");
        EXPECT_EQ(names(lib.by_type["sign"]).back(), "synth.sign.q");  // after the pack records
        // Synthesized records are reachable by type but are not entered in the name index.
        EXPECT_FALSE(lib.by_name.contains("synth.shrine.x"));
    }
    // A failure inside the loop keeps the pack records only, with a console line.
    synth.get_aop_path = [](const std::string&, const std::string& s) -> std::optional<std::string> {
        // The sign type is listed after shrine, so this failure comes late. The shrine count of 0
        // below shows that synthesis is all or nothing: no shrine is kept from a run that failed
        // at q.
        if (s == "q") throw brimsolt::core::ValueError("bad catalogue");
        return std::nullopt;
    };
    std::ostringstream console;
    {
        // The redirect lasts until the end of this block, so it must be created before the library
        // whose constructor prints the message.
        brimsolt::core::ConsoleRedirect redirect(console);
        tl::TemplateLib lib(dir.path(), pack, synth);
        EXPECT_EQ(lib.synthesized, 0);
        EXPECT_EQ(lib.count("shrine"), 0);
        EXPECT_EQ(lib.count("sign"), 3);
    }
    EXPECT_EQ(console.str(), "!! record synthesis failed, library keeps its pack records: bad catalogue\n");
}

TEST(Base64, RoundTripAndStrictness) {
    // Lengths 0 to 3 cover every padding case. The last string needs its explicit length, because
    // its leading zero byte would otherwise end it at once.
    for (const std::string& s : {std::string(), std::string("f"), std::string("fo"), std::string("foo"), std::string("\x00\xff\x10", 3)})
        EXPECT_EQ(tl::detail::b64decode(tl::detail::b64encode(s)), s);
    EXPECT_EQ(tl::detail::b64encode("foob"), "Zm9vYg==");
    // In turn: an incomplete group, padding followed by more data, a character outside the
    // alphabet, and padding at the front of a group.
    for (const char* bad : {"Zm9", "Zm=v", "Zm9v!A==", "=AAA"}) EXPECT_THROW(tl::detail::b64decode(bad), brimsolt::core::ValueError) << bad;
}
