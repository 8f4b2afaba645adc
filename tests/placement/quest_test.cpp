/*
 * Checks how hut records are found on disk, named and identified. Files written to a scratch
 * folder are loaded into a map from soil id to record bytes, and the shipped library goes through
 * the same kind of map. The subtype reader then walks the head of a record to its third text,
 * which ties each shipped record to its soil's name.
 */
#include "placement/quests/quest.hpp"

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "data/rmg_data.hpp"
#include "data/scratch_dir.hpp"
#include "placement/quests/quest_scripts.hpp"
#include "placement/script_bytes.hpp"

namespace placement_quest_test {

namespace quest = brimsolt::placement::quests::quest::detail;
namespace qs = brimsolt::placement::quests::quest_scripts;
using brimsolt::core::FormatError;
using brimsolt::testing::bx;
using brimsolt::testing::lp;
using brimsolt::testing::ScratchDir;

namespace {

// A hut record head up to the subtype name, then the rest of a record.
std::string head(const std::string& object, const std::string& type, const std::string& subtype) {
    return std::string(12, '\x01') + bx("00") + lp(object) + bx("00 00 28 00") + lp(type) + bx("03 00") + lp(subtype) +
           bx("01 00 00 00 01 00");
}

}  // namespace

TEST(HutLibrary, LoadsThePresentRecordsInAscendingSoilId) {
    ScratchDir dir;
    // Listed in soil id order, so the name for an id is names[id - 1].
    const std::string names[] = {"grass", "rough", "swamp", "volcanic", "snow", "sand", "dirt", "subterranean"};
    for (const auto& name : names) dir.write("quest_huts/" + name + ".bin", "hut of " + name);
    const auto all = quest::_load_hut_blobs_in(dir.path());
    ASSERT_EQ(all.size(), 8u);
    int soil = 0;
    for (const auto& [id, blob] : all) {
        // Counting along with the loop proves that the ids run from 1 to 8 without a gap.
        EXPECT_EQ(id, ++soil);
        EXPECT_EQ(blob, "hut of " + names[id - 1]);
    }

    ScratchDir one;
    one.write("quest_huts/sand.bin", "sand hut");
    one.write("quest_huts/grass.txt", "not a hut");
    // Soils without a record are left out and cause no error, and a file with another extension is
    // ignored. Sand is the sixth soil, hence key 6.
    EXPECT_EQ(quest::_load_hut_blobs_in(one.path()), (std::map<int, std::string>{{6, "sand hut"}}));

    ScratchDir none;
    EXPECT_TRUE(quest::_load_hut_blobs_in(none.path()).empty());
}

TEST(HutLibrary, ReadsScrambledRecordsAndPassesReadErrorsOut) {
    ScratchDir dir;
    dir.write("quest_huts/snow.bin.enc", brimsolt::data::rmg_data::encrypt(bx("00 98 FF 'snow'")));
    EXPECT_EQ(quest::_load_hut_blobs_in(dir.path()), (std::map<int, std::string>{{5, bx("00 98 FF 'snow'")}}));

    // The valid snow record is still in the folder, yet one unreadable file makes the whole load
    // throw instead of being skipped.
    dir.write("quest_huts/dirt.bin.enc", "no scrambled record");
    EXPECT_THROW(quest::_load_hut_blobs_in(dir.path()), brimsolt::core::Error);
}

TEST(HutLibrary, ShipsAHutRecordForEverySoil) {
    const auto huts = quest::_load_hut_blobs();
    ASSERT_EQ(huts.size(), quest::SOIL_FOLDER_.size());
    for (const auto& [soil_id, name] : quest::SOIL_FOLDER_) {
        const std::string& blob = huts.at(soil_id);
        EXPECT_EQ(quest::_subtype_of(blob), "seers_hut_" + std::string(name));
        // Building writes 02 00 as each script word, so this also requires the shipped records to
        // carry that value.
        EXPECT_EQ(qs::build_hut(qs::parse_hut(blob)), blob) << name;
    }
}

TEST(HutLibrary, NamesSoilsAndBankHuts) {
    EXPECT_EQ(quest::_soil_folder(1), "grass");
    EXPECT_EQ(quest::_soil_folder(8), "subterranean");
    // Ids on either side of 1 to 8 give an empty name, not an error.
    EXPECT_EQ(quest::_soil_folder(0), "");
    EXPECT_EQ(quest::_soil_folder(9), "");
    EXPECT_EQ(quest::_bank_catalog_name("hive"), "Hive");
    EXPECT_EQ(quest::_bank_catalog_name("conservatory"), "Conservatory");
    // The lookup is case-sensitive: the key is lower case, and only the result is capitalised.
    EXPECT_EQ(quest::_bank_catalog_name("Hive"), "");
}

TEST(HutSubtype, WalksTheHeadToTheThirdText) {
    struct Case {
        std::string object, type;
        std::size_t length_at;
    };
    // With empty first and second texts the subtype's length stands at byte 23; each byte of
    // either text moves it by one.
    const Case cases[] = {{"", "", 23}, {"a", "", 24}, {"", "ab", 25}, {"Hut", "seers_hut", 35}};
    // Byte 23 is 12 + 1 + 2 + 4 + 2 + 2. With "Hut" and "seers_hut" it becomes 23 + 3 + 9 = 35.
    for (const auto& c : cases) {
        const std::string blob = head(c.object, c.type, "st");
        ASSERT_EQ(blob.substr(c.length_at, 4), lp("st")) << c.object << "/" << c.type;
        EXPECT_EQ(quest::_subtype_of(blob), "st");
    }
    EXPECT_EQ(quest::_subtype_of(head("", "", "")), "");
    EXPECT_EQ(quest::_subtype_of(head("x", "y", bx("F5 EB E5 E2"))), "хлев");
}

TEST(HutSubtype, RefusesARecordThatEndsInsideItsHead) {
    const std::string blob = head("Hut", "seers_hut", "subtype");
    // Start of the length word, its two bytes, then the seven letters of "subtype": 44.
    const std::size_t subtype_end = 35 + 2 + 7;
    // A record cut inside the subtype name is refused, not read as a shorter subtype.
    for (std::size_t n = 0; n < subtype_end; ++n) {
        EXPECT_THROW(quest::_subtype_of(blob.substr(0, n)), FormatError) << n;
    }
    EXPECT_EQ(quest::_subtype_of(blob.substr(0, subtype_end)), "subtype");
    // This record is complete, but byte 98 has no character in cp1251, so decoding the subtype
    // fails.
    EXPECT_THROW(quest::_subtype_of(head("", "", bx("41 98"))), FormatError);
}

}  // namespace placement_quest_test
