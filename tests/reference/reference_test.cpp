/*
 * Checks the catalogues built on the common base, first on small scratch tables that show where
 * each one departs from the base, then on the shared instances that read the program's tables. The
 * second part compares tables with each other, so an edit to one data file can fail here because
 * of another.
 */
#include "reference/reference.hpp"

#include <gtest/gtest.h>

#include <set>

#include "data/scratch_dir.hpp"

namespace ref = brimsolt::reference;
using brimsolt::core::Json;
using brimsolt::testing::ScratchDir;

// A spell is allowed as soon as it has a row, even one that says false; a keyword without a row is
// still refused.
TEST(ReferenceCatalogs, SpellsAreAllowedWhateverTheirRowsSay) {
    ScratchDir dir;
    ref::SpellCatalog spells(dir.write("spells.json", R"([
        {"keyword": "Spark", "level": 1, "default_allowed": false, "bit": 3},
        {"keyword": "Gust", "level": null},
        {"keyword": "Quake"}
    ])"));
    EXPECT_TRUE(spells.default_allowed("spark"));
    EXPECT_TRUE(spells.default_allowed("quake"));
    EXPECT_FALSE(spells.default_allowed("absent"));
    ASSERT_NE(spells.level("SPARK"), nullptr);
    EXPECT_EQ(*spells.level("SPARK"), 1);
    // A null level, a missing level and an unknown spell all give a null pointer, so callers
    // cannot tell the three apart.
    EXPECT_EQ(spells.level("gust"), nullptr);
    EXPECT_EQ(spells.level("quake"), nullptr);
    EXPECT_EQ(spells.level("absent"), nullptr);
}

TEST(ReferenceCatalogs, SkillsAndCombinationsReadTheirListMembers) {
    ScratchDir dir;
    ref::SkillCatalog skills(dir.write("skills.json", R"({"skills": [
        {"keyword": "a", "default_allowed": null}, {"keyword": "b", "default_allowed": 0}, {"keyword": "c"}]})"));
    EXPECT_FALSE(skills.default_allowed("a"));
    EXPECT_FALSE(skills.default_allowed("b"));
    EXPECT_TRUE(skills.default_allowed("c"));
    ref::ComboArtifactCatalog combos(dir.write("combos.json", R"({"combo_artifacts": [{"keyword": "set"}]})"));
    EXPECT_TRUE(combos.default_allowed("SET"));
    // Each catalogue reads its own list member, and a file holding another one's member gives no
    // rows instead of failing.
    EXPECT_TRUE(ref::SkillCatalog(dir.write("wrong.json", R"({"combo_artifacts": [{"keyword": "x"}]})")).rows().empty());
}

// The shared instances read the program's own tables; these checks keep the stand-in tables
// consistent with what their other readers require.
TEST(ReferenceCatalogs, SharedInstancesReadConsistentTables) {
    const auto& artifacts = ref::ARTIFACTS();
    const auto& combos = ref::COMBO_ARTIFACTS();
    const auto& spells = ref::SPELLS();
    const auto& skills = ref::SKILLS();
    EXPECT_TRUE(ref::OBJECTS().exists("town"));

    // The largest bit a table may use, itself included; the smallest is 0.
    struct Table {
        const ref::ReferenceCatalog* catalog;
        std::int64_t max_bit;
    };
    for (const auto& [catalog, max_bit] : {Table{&artifacts, 247}, Table{&spells, 187}, Table{&skills, 35}}) {
        // An empty table would let the loop over its rows pass without checking anything.
        ASSERT_FALSE(catalog->rows().empty());
        std::set<std::int64_t> bits;
        for (const Json& row : catalog->rows()) {
            const std::string keyword = row.at("keyword").get<std::string>();
            EXPECT_TRUE(catalog->exists(keyword));
            auto bit = catalog->bit(keyword);
            ASSERT_TRUE(bit.has_value()) << keyword;
            EXPECT_GE(*bit, 0) << keyword;
            EXPECT_LE(*bit, max_bit) << keyword;
            // The set refuses a bit it already holds, so two rows of one table cannot share a bit.
            EXPECT_TRUE(bits.insert(*bit).second) << "bit used twice: " << keyword;
            // A missing name reads as empty text here and fails like an empty one.
            EXPECT_FALSE(row.value("name_ru", std::string()).empty()) << keyword;
        }
        // Equal sizes mean that no row was dropped for an unusable keyword or as a repeat of an
        // earlier one.
        EXPECT_EQ(catalog->keys().size(), catalog->rows().size());
    }
    // A row without this member would count as not allowed, so its absence would silently forbid
    // the artifact.
    for (const Json& row : artifacts.rows()) EXPECT_TRUE(row.contains("placeable")) << row.dump();
    for (const Json& row : spells.rows()) {
        const Json* level = spells.level(row.at("keyword").get<std::string>());
        ASSERT_NE(level, nullptr) << row.dump();
        EXPECT_GE(level->get<int>(), 1);
        EXPECT_LE(level->get<int>(), 5);
    }
    ASSERT_FALSE(combos.rows().empty());
    for (const Json& row : combos.rows()) {
        const std::string keyword = row.at("keyword").get<std::string>();
        // A combination has the same bit as the artifact with its keyword, and its components must
        // be known artifacts as well.
        EXPECT_EQ(combos.bit(keyword), artifacts.bit(keyword)) << keyword;
        for (const Json& part : row.at("components")) EXPECT_TRUE(artifacts.exists(part.get<std::string>())) << keyword;
    }
    // Fixed samples from the tables: an allowed artifact, a refused one, a refused skill and a
    // display name looked up in a different case.
    EXPECT_TRUE(artifacts.default_allowed("ember_blade"));
    EXPECT_FALSE(artifacts.default_allowed("hollow_drum"));
    EXPECT_FALSE(skills.default_allowed("grave_lore"));
    EXPECT_EQ(artifacts.display_name("Ember_Blade"), "Клинок углей");
}
