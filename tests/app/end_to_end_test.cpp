// Whole generations: every built-in template, the same file for the same seed,
// the driver's progress reports and gate subsets, and the command-line generator's outputs.
// A generation takes seconds here, a little longer under the sanitizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <sstream>
#include <tuple>

#include <zlib.h>

#include "app/cli_generate.hpp"
#include "app/startup.hpp"
#include "authoring/folder_fixture.hpp"
#include "core/console.hpp"
#include "core/json.hpp"
#include "domain/template.hpp"
#include "driver/map_generator.hpp"
#include "mapfile/h4c_map.hpp"
#include "stages/fill/fill.hpp"
#include "templates/registry.hpp"

namespace brimsolt::app {
namespace app_end_to_end_test {
namespace {

using domain::template_::Template;
using mapfile::h4c_map::H4CMap;

struct Quiet {
    std::ostringstream sink;
    core::ConsoleRedirect redirect{sink};
};

H4CMap generate(const std::string& name, std::int64_t seed) {
    Template t = *templates::registry::get(name);
    generator::MapStateOptions o;
    o.seed = seed;
    return driver::generate_map(t, o);
}

// The reloaded document holds the generated records, one for one, and may be edited.
void expect_reads_back(const H4CMap& back, const H4CMap& map) {
    EXPECT_TRUE(back._objects_exact);
    EXPECT_EQ(back.num_objects, static_cast<std::int64_t>(map.objects.size()));
    ASSERT_EQ(back.objects.size(), map.objects.size());
    for (std::size_t i = 0; i < map.objects.size(); ++i) ASSERT_EQ(back.objects[i], map.objects[i]) << "record " << i;
}

// Drops the first starting hero (the record right behind its town) of the map file at `path`,
// adds a copy of the first guard elsewhere and a copy of the first record at the front: the
// saved file reads back with exactly those records.
void expect_takes_edits(const std::filesystem::path& path) {
    H4CMap map{path};
    std::vector<mapfile::h4c_map::Bytes> want = map.objects;
    const auto hero = std::find_if(want.begin(), want.end(), [](const auto& r) { return r.size() == 64 && r[12] == 1; });
    ASSERT_NE(hero, want.end());
    want.erase(hero);
    const auto guard = std::find_if(want.begin(), want.end(), [](const auto& r) { return r.size() >= 172 && r[12] == 1; });
    ASSERT_NE(guard, want.end());
    want.push_back(H4CMap::set_object_xy(*guard, 3, 4));
    const auto first = want.front();
    want.insert(want.begin(), first);
    map.objects = {want.begin(), want.end() - 1};
    map._objects_dirty = true;
    map.add_object(want.back());
    map.save(path);
    const H4CMap back{path};
    EXPECT_TRUE(back._objects_exact);
    EXPECT_EQ(back.num_objects, static_cast<std::int64_t>(want.size()));
    EXPECT_EQ(back.objects, want);
}

// Each generation serves every check on its map. The finished-map check (the release step of
// scripts/test.sh) reads back, and checks the levels of, every built-in template on many
// seeds; here, under the sanitizers, a few templates of each kind go the whole way in-process.
TEST(EndToEnd, SingleLevelTemplatesGenerateMapsThatReadBackAndTakeEdits) {
    Quiet quiet;
    brimsolt::testing::TempDir tmp;
    const auto& dir = tmp.path();
    // Seeds whose maps can be built in full (seed 1 of nexus_m_water cannot, and fails by name).
    for (const auto& [name, seed] : {std::pair{"clash", 1}, {"nexus_m_water", 2}, {"skirmish_m", 1},
                                     {"Example", 1}}) {  // the example shipped in "Custom Templates"
        SCOPED_TRACE(name);
        H4CMap map;
        ASSERT_NO_THROW(map = generate(name, seed));
        EXPECT_GT(map.objects.size(), 50u);
        const auto path = dir / (std::string(name) + ".h4c");
        const std::size_t bytes = map.save(path);
        EXPECT_EQ(bytes, std::filesystem::file_size(path));
        const H4CMap back{path};
        expect_reads_back(back, map);
        EXPECT_EQ(back.to_bytes(), map.to_bytes());
        if (std::string(name) == "skirmish_m") expect_takes_edits(path);
    }
}

// Objects per level, counted from the records' own level field.
std::array<std::size_t, 2> objects_per_level(const H4CMap& map) {
    std::array<std::size_t, 2> n{};
    for (const auto& blob : map.objects) {
        const auto level = H4CMap::object_xy(blob).level;
        if (level < 2) ++n[level];
    }
    return n;
}

// The two-level builder derives seeds (seed x 7919 + 13, seed + 101) that leave 64 bits for
// the largest seed; they are computed exactly, without overflow (the sanitizer build checks),
// and the map differs from the one of the seed below. The same seed gives the same file again.
TEST(EndToEnd, TwoLevelAndMirrorTemplatesFillBothLevels) {
    Quiet quiet;
    for (const auto& [name, mirror, seed] :
         {std::tuple{"apocalypse", false, INT64_MAX}, {"mt_nexus", true, std::int64_t{2}}}) {
        SCOPED_TRACE(name);
        H4CMap map;
        ASSERT_NO_THROW(map = generate(name, seed));
        EXPECT_EQ(quiet.sink.str().find("REALISED BY NOTHING"), std::string::npos);
        ASSERT_TRUE(map.geo.has_value());
        EXPECT_EQ(map.geo->num_levels, 2);
        ASSERT_EQ(static_cast<std::int64_t>(map.tiles.size()), map.geo->total_tiles);
        const auto [surface, under] = objects_per_level(map);
        EXPECT_GT(surface, 50u);
        EXPECT_GT(under, 50u);
        EXPECT_EQ(surface + under, map.objects.size());
        if (mirror) {
            // The underground is the surface copied: the same ground, cell for cell,
            // and the copied objects plus the gates up.
            const auto per_level = static_cast<std::ptrdiff_t>(map.geo->tiles_per_level);
            for (std::ptrdiff_t t = 0; t < per_level; ++t)
                ASSERT_EQ(map.tiles[t].base_terrain, map.tiles[per_level + t].base_terrain) << t;
            EXPECT_GE(under, surface - 4);
        }
        const std::string bytes = map.to_bytes();
        EXPECT_EQ(generate(name, seed).to_bytes(), bytes);
        if (seed == INT64_MAX) {
            EXPECT_NE(generate(name, seed - 1).to_bytes(), bytes);
        }
        brimsolt::testing::TempDir tmp;
        const auto path = tmp.path() / "two.h4c";
        map.save(path);
        const H4CMap back(path);
        expect_reads_back(back, map);
        EXPECT_EQ(back.to_bytes(), bytes);
    }
}

TEST(EndToEnd, TheSameSeedGivesTheSameFileAndAnotherSeedAnotherMap) {
    Quiet quiet;
    const std::string a = generate("clash", 7).to_bytes();
    EXPECT_EQ(generate("clash", 7).to_bytes(), a);
    EXPECT_NE(generate("clash", 8).to_bytes(), a);
}

// The files these seeds give in the release build (gcc): this build (another compiler, other
// flags, another heap under the sanitizers) must give them too, and so must the heap as the
// program sets it up (its blocks from other places). A change meant to alter maps updates the
// sizes and checksums here.
TEST(EndToEnd, KnownSeedsGiveTheFilesTheyAlwaysGave) {
    Quiet quiet;
    struct Known {
        const char* name;
        std::int64_t seed;
        std::size_t size;
        std::uint32_t crc;
    };
    for (const bool program_heap : {false, true}) {
        if (program_heap) app::prepare_heap();
        for (const Known& k : {Known{"clash", 7, 8746, 0x4d28b1bcu}, Known{"mt_nexus", 3, 16482, 0x3214c97bu}}) {
            SCOPED_TRACE(std::string(k.name) + (program_heap ? " (program's heap)" : ""));
            const std::string bytes = generate(k.name, k.seed).to_bytes();
            EXPECT_EQ(bytes.size(), k.size);
            EXPECT_EQ(crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())),
                      k.crc);
        }
    }
}

TEST(EndToEnd, ProgressCountsTheActiveStepsAndEndsWithFinalizingAndDone) {
    Quiet quiet;
    struct Report {
        std::int64_t i, total;
        std::string text;
    };
    for (const auto& [gates, total] :
         {std::pair<std::optional<std::set<std::string>>, std::int64_t>{std::nullopt, 31},
          {std::set<std::string>{}, 15},
          {std::set<std::string>{"obstacles", "no such gate"}, 15}}) {
        Template t = *templates::registry::get("nexus_m");
        generator::MapStateOptions o;
        o.seed = 3;
        driver::MapGenerator gen(t, o);
        std::vector<Report> seen;
        gen.generate(gates, [&](std::int64_t i, std::int64_t n, const std::string& text) {
            seen.push_back({i, n, text});
        });
        ASSERT_EQ(static_cast<std::int64_t>(seen.size()), total + 1);
        for (std::int64_t i = 0; i <= total; ++i) {
            EXPECT_EQ(seen[i].i, i);
            EXPECT_EQ(seen[i].total, total);
        }
        EXPECT_EQ(seen[total - 1].text, "Finalizing");
        EXPECT_EQ(seen[total].text, "Done");
        EXPECT_EQ(seen[0].text, gates ? "Placing underground gates" : "Placing towns");
        EXPECT_TRUE(brimsolt::stages::fill::state(*gen.state)._walkable_count.has_value());
    }
}

struct CliRun {
    int code;
    std::string out, err;
};

CliRun cli(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    core::ConsoleRedirect quiet(err);
    const int code = _cli_generate(args, out, err);
    return {code, out.str(), err.str()};
}

TEST(EndToEnd, CommandLineStreamsWritesAndReportsTheSameMap) {
    const CliRun streamed = cli({"--generate", "--template", "nexus_m", "--seed", "5", "--out", "-"});
    ASSERT_EQ(streamed.code, 0) << streamed.err;
    EXPECT_NE(streamed.err.find("OK template=nexus_m seed=5 objects="), std::string::npos);
    EXPECT_NE(streamed.err.find(" bytes=" + std::to_string(streamed.out.size()) + " -> <stdout>\n"),
              std::string::npos)
        << streamed.err;

    brimsolt::testing::TempDir tmp;
    const auto path = tmp.path() / "cli.h4c";
    const CliRun written =
        cli({"--generate", "--template", "nexus_m", "--seed", "5", "--out", path.string()});
    ASSERT_EQ(written.code, 0) << written.err;
    EXPECT_EQ(H4CMap(path).to_bytes(), streamed.out);
    EXPECT_NE(written.out.find(" -> " + path.string() + "\n"), std::string::npos);
    std::filesystem::remove(path);

    const CliRun info = cli({"--generate", "--template", "nexus_m", "--seed", "5", "--info",
                             "--json", "--red", "life", "--out", path.string()});
    ASSERT_EQ(info.code, 0) << info.err;
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(info.out.rfind("{\"template\": \"nexus_m\", \"seed\": 5, \"map_size\": ", 0), 0u)
        << info.out;
    for (const char* part : {"\"red\": \"life\", \"blue\": \"rolled\"", "\"native_soils\": true",
                             "\"arena\": false", "\"guards\": ", "\"free_paths\": ", "\"zones\": "})
        EXPECT_NE(info.out.find(part), std::string::npos) << part;
}

// A text given on the command line that is not UTF-8 reaches the JSON report replaced, not as
// an abort: every output step runs inside the failure guard. (The language and the factions
// are refused unless they are one of their lists.)
TEST(EndToEnd, JsonReportReplacesTextThatIsNotUtf8) {
    const CliRun info = cli({"--generate", "--template", "clash", "--seed", "2", "--info", "--json", "--name",
                             "Map \xff\xfe"});
    ASSERT_EQ(info.code, 0) << info.err;
    const core::Json report = core::Json::parse(info.out);
    EXPECT_EQ(report["name"], "Map \uFFFD\uFFFD");
    EXPECT_EQ(report["zones"], 3);
}

// The window's spellings of a faction ("Life", "Death (Necropolis)", "Random") and a language
// in capitals make the map their ids make, and the report shows what was used.
TEST(EndToEnd, CommandLineTakesTheWindowsSpellingsOfAFactionAndALanguage) {
    const std::vector<std::string> base{"--generate", "--template", "clash", "--seed", "3", "--info", "--json"};
    const auto report = [&](std::vector<std::string> extra) {
        extra.insert(extra.begin(), base.begin(), base.end());
        const CliRun r = cli(extra);
        EXPECT_EQ(r.code, 0) << r.err;
        return r.out;
    };
    const std::string spelled = report({"--red", "Life", "--blue", "death (NECROPOLIS)", "--lang", "RU"});
    EXPECT_EQ(spelled, report({"--red", "life", "--blue", "death", "--lang", "ru"}));
    EXPECT_NE(spelled.find("\"red\": \"life\", \"blue\": \"death\", \"language\": \"ru\""), std::string::npos)
        << spelled;
    const std::string random = report({"--red", "Random", "--blue", "random"});
    EXPECT_EQ(random, report({}));
    EXPECT_NE(random.find("\"red\": \"rolled\", \"blue\": \"rolled\""), std::string::npos) << random;
}

}  // namespace
}  // namespace app_end_to_end_test
}  // namespace brimsolt::app
