// The decoration palette: how each decorative record is filed (cosmetic tally, single-cell
// blockers, larger blockers, nowhere) under which soils, and the context's cached palette.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/errors.hpp"
#include "generator/map_state.hpp"
#include "placement/decor_palette.hpp"
#include "placement/selection.hpp"
#include "placement/selection_fixture.hpp"
#include "placement/state.hpp"

namespace dp = brimsolt::placement::decor_palette;
namespace sel = brimsolt::placement::selection;
using brimsolt::placement::testing::Json;
using brimsolt::placement::testing::Obj;
using brimsolt::placement::testing::offsets;
using brimsolt::placement::testing::World;

namespace {

// Library order is filing order.
std::vector<Obj> palette_objects() {
    // Position in this list matters to the expected strings below, and so do the near-miss values.
    // The three enabled fields hold 0, false and null, and only false drops its object. Footprints
    // of one, two and three cells choose between the tables.
    return {
        {"flowers", "flower", "grass", Json{{"grounds", {3, 1}}, {"frequency", 50}}},
        {"snowtuft", "tuft", "snow"},                                    // no record: its biome
        {"deadtree", "tree", "dead", Json{{"frequency", 0}}},            // 0 counts 100
        {"oddrock", "rock", "weird"},                                    // unknown biome: all land
        {"reef", "coral", "grass", Json{{"water", true}, {"grounds", {1}}}},
        {"kelpbed", "kelp", ""},                                         // a sea subtype
        {"puddle", "puddle", "water"},                                   // the water biome
        {"stump", "stump", "grass", Json{{"enabled", 0}}},
        {"log", "log", "grass", Json{{"enabled", false}}},
        {"mossy", "moss", "grass", Json{{"enabled", nullptr}}},
        {"boulder", "boulder", "grass", Json{{"grounds", {1, 1}}, {"footprint_offsets", offsets({{1, 1}})}}},
        {"crag", "crag", "rough", Json{{"footprint_offsets", offsets({{1, 1}, {1, 2}})}}},
        {"grassmt", "mountain", "grass", Json{{"footprint_offsets", offsets({{1, 1}})}}},
        {"bigmt", "mountain", "grass", Json{{"footprint_offsets", offsets({{1, 1}, {1, 2}, {1, 3}})}}},
        // Blocks walking only through the record of its type and subtype.
        {"hedgerow", "hedge", "grass", Json{{"footprint_offsets", offsets({{1, 1}, {1, 2}})}}, "decorative",
         false, false},
        {"plainhedge", "hedge", "grass"},
        {"pebbles", "pebble", "grass", Json{{"grounds", {1}}, {"frequency", 50}}},
    };
}

// Flattens each soil's rows to subtype/biome:weight text, keeping row order, so a comparison also
// catches a wrong order and a failure prints readably.
std::map<int, std::string> cosmetic_text(const dp::Palette& p) {
    std::map<int, std::string> out;
    for (const auto& [soil, rows] : p.cosmetic) {
        std::ostringstream s;
        // tellp is still 0 before the first row, which leaves out the leading space.
        for (const auto& row : rows) s << (s.tellp() ? " " : "") << row.subtype << "/" << row.biome << ":" << row.weight;
        out[soil] = s.str();
    }
    return out;
}

// Keeps list order and repeats, so an entry filed twice under a soil shows up twice.
std::map<int, std::vector<std::string>> blocker_names(const std::map<int, std::vector<dp::EntryPtr>>& table) {
    std::map<int, std::vector<std::string>> out;
    for (const auto& [soil, list] : table) out[soil] = brimsolt::placement::testing::names(list);
    return out;
}

}  // namespace

TEST(DecorPalette, FilesEachDecorationByItsFootprintUnderItsSoils) {
    World w(palette_objects());
    // Heavier rows come first and equal weights keep library order: flower is first in the
    // library, but its weight of 50 puts it behind the four rows of 100 on soil 1. Log and both
    // hedges must be missing from every soil.
    const std::map<int, std::string> land = {
        {1, "tree/dead:100 rock/weird:100 stump/grass:100 moss/grass:100 flower/grass:50 pebble/grass:50"},
        {2, "rock/weird:100"},
        {3, "tree/dead:100 rock/weird:100 flower/grass:50"},
        {4, "tree/dead:100 rock/weird:100"},
        {5, "tuft/snow:100 rock/weird:100"},
        {6, "rock/weird:100"},
        {7, "tree/dead:100 rock/weird:100"},
        {8, "rock/weird:100"},
    };
    // The boulder's grounds are {1, 1}, and each mention files it once more, hence two entries.
    // The one-cell mountain follows through its grass biome, while the three-cell one is filed
    // nowhere.
    const std::map<int, std::vector<std::string>> blockers = {{1, {"boulder", "boulder", "grassmt"}}};
    // The crag's two cells put it here rather than among the single-cell blockers, and its rough
    // biome gives soil 2.
    const std::map<int, std::vector<std::string>> multi = {{2, {"crag"}}};
    for (bool has_water : {false, true}) {
        SCOPED_TRACE(has_water ? "with water" : "without water");
        const dp::Palette p = dp::build(*w.lib, w.db, has_water);
        auto expected = land;
        // Water adds soil 0 and changes nothing else. The reef's own grounds {1} are not used:
        // coral never shows under soil 1, and without water it is filed nowhere.
        if (has_water) expected[0] = "coral/grass:100 kelp/:100 puddle/water:100";
        EXPECT_EQ(cosmetic_text(p), expected);
        EXPECT_EQ(blocker_names(p.blockers), blockers);
        EXPECT_EQ(blocker_names(p.blockers_multi), multi);
    }
}

TEST(DecorPalette, ADocumentWithoutRecordsKeepsEveryDecorationOnItsBiome) {
    World w({{"log", "log", "grass", Json{{"enabled", false}}},
             {"reef", "coral", "swamp", Json{{"water", true}}},
             {"boulder", "boulder", "snow", Json{{"grounds", {2}}, {"footprint_offsets", offsets({{1, 1}})}}}});
    // With an empty document the enabled, water and grounds fields have no effect: log returns,
    // coral goes to the swamp soil 3, and the boulder takes snow's soil 5 instead of 2.
    const dp::Palette p = dp::build(*w.lib, Json::object());
    EXPECT_EQ(cosmetic_text(p), (std::map<int, std::string>{{1, "log/grass:100"}, {3, "coral/swamp:100"}}));
    // The footprints come from the footprint tables, not from the document.
    EXPECT_EQ(blocker_names(p.blockers), (std::map<int, std::vector<std::string>>{{5, {"boulder"}}}));
}

TEST(DecorPalette, SoilsOfALandObject) {
    struct Case {
        Json rec;
        std::string biome;
        std::vector<int> soils;
    };
    // Listed grounds come back as written, with order and repeats kept. An empty or null list
    // counts as none and falls back to the biome, and an unknown or empty biome gives all eight
    // land soils.
    const std::vector<Case> cases = {
        {Json{{"grounds", {3, 1}}}, "snow", {3, 1}},
        {Json{{"grounds", {2, 2}}}, "", {2, 2}},
        {Json{{"grounds", Json::array()}}, "snow", {5}},
        {Json{{"grounds", nullptr}}, "dead", {1, 3, 4, 7}},
        {Json::object(), "dark_grass", {1, 7}},
        {Json::object(), "weird", {1, 2, 3, 4, 5, 6, 7, 8}},
        {Json::object(), "", {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rec.dump() + " " + c.biome);
        EXPECT_EQ(dp::_soils_for(c.rec, c.biome), c.soils);
    }
}

TEST(DecorPalette, TheContextBuildsItsPaletteOnceFromTheCatalogueFile) {
    World w(palette_objects());
    // This must be set before the first query, because the palette built then is kept for the
    // context.
    w.tmpl().has_water = true;
    const dp::Palette& first = sel::_decor_pools(*w.ctx);
    EXPECT_TRUE(first.cosmetic.contains(0));  // the template's water switch was read
    std::filesystem::remove(w.db_path());     // a second read would fail
    // Comparing addresses proves that the cached palette itself came back, not an equal rebuild.
    EXPECT_EQ(&sel::_decor_pools(*w.ctx), &first);
}

TEST(DecorPalette, AnUnreadableCatalogueFailsAndCachesNothing) {
    World w(palette_objects());
    // The text is saved first so that the same catalogue can be put back after the failed read.
    const std::string text = w.db.dump();
    std::filesystem::remove(w.db_path());
    EXPECT_THROW(sel::_decor_pools(*w.ctx), brimsolt::core::IoError);
    EXPECT_EQ(brimsolt::placement::caches(*w.ctx).decor_pools_cache, nullptr);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next read.
    std::ofstream(w.db_path()) << text;
    // The retry succeeds only because the failure left no cache behind. The size is 1 since soil 1
    // alone has single-cell blockers.
    EXPECT_EQ(sel::_decor_pools(*w.ctx).blockers.size(), 1u);
}

// The document is kept between generations, and forgotten when the file is switched.
TEST(DecorPalette, TheCatalogueDocumentIsReadOnceUntilTheFileIsSwitched) {
    World w(palette_objects());
    const auto first = dp::_load_db();
    std::filesystem::remove(w.db_path());  // a second read would fail
    EXPECT_EQ(dp::_load_db(), first);
    const auto other = w.db_path().parent_path() / "other_db.json";
    std::ofstream(other) << R"({"objects": [], "marker": 1})";
    // Switching the file drops the kept document, so the next load has to read the new file and
    // find its marker.
    dp::detail::use_db_file(other);
    const auto second = dp::_load_db();
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->contains("marker"));
    std::filesystem::remove(other);
}
