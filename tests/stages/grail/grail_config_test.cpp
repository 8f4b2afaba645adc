/*
 * Checks the byte layouts of the grail's marker record and active block, and the splice that puts
 * the block into a map's middle section. The splice first looks for a 00 flag followed by an FF FF
 * 00 00 00 unit, then replaces the flag and the FF FF with the block. Hand-written byte strings
 * cover the search and its failures, and a scaffold map shows the same steps on a full middle
 * section.
 */
#include "stages/grail/grail_config.hpp"

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "mapfile/h4c_map.hpp"
#include "mapfile/map_settings.hpp"
#include "mapfile/scaffold.hpp"
#include "placement/hex_bytes.hpp"

namespace brimsolt::stages::grail::grail_config {
namespace {

using brimsolt::testing::hex;

const std::string ACTIVE = "01 02 00 01 00 00 00 08 00 61 72 74 69 66 61 63 74 E7 00 01 00 00 00";

TEST(GrailMarker, IsTheEightySixByteRecordAtItsPosition) {
    const Bytes m = marker_object(10, 20);
    // The parts add up to 86: 12 for the position, 3, 35 for the first text, 6, 14 for the second,
    // 4, 4 for the third and 8.
    ASSERT_EQ(m.size(), 86u);
    EXPECT_EQ(m, hex("0A 00 00 00 14 00 00 00 00 00 00 00"
                     "00 23 00") +
                     "miscellaneous.obelisks.markers.Gold" + hex("00 00 30 00 0E 00") + "obelisk_marker" +
                     hex("00 00 04 00") + "gold" + hex("00 00 00 00 01 00 00 00"));
    EXPECT_EQ(m.substr(12), MARKER_CONST());
    // Each coordinate is four bytes, low byte first, so 0x01020304 is written as 04 03 02 01; the
    // third argument fills bytes 8 to 11.
    EXPECT_EQ(marker_object(0x01020304, 0, 1).substr(0, 12), hex("04 03 02 01 00 00 00 00 01 00 00 00"));
    EXPECT_THROW(marker_object(-1, 0), core::ValueError);
}

TEST(GrailBlock, HoldsTheThresholdsLowByteAndTheArtifactId) {
    EXPECT_EQ(active_block(), hex(ACTIVE));
    EXPECT_EQ(_ACTIVE_TMPL(), hex(ACTIVE));
    EXPECT_EQ(_ART(), 9u);
    struct Case {
        int threshold;
        int artifact;
        std::string byte1;
        std::string id;
    };
    // The threshold keeps only its low byte: 258 is 0x102 and gives 02, and -1 gives FF. The id
    // takes two bytes, low byte first.
    for (const Case& k : {Case{258, 231, "02", "E7 00"}, Case{0, 231, "00", "E7 00"}, Case{-1, 0x1234, "FF", "34 12"}}) {
        const Bytes b = active_block(k.threshold, k.artifact);
        ASSERT_EQ(b.size(), 23u);
        EXPECT_EQ(b.substr(1, 1), hex(k.byte1)) << k.threshold;
        EXPECT_EQ(b.substr(17, 2), hex(k.id)) << k.artifact;
        EXPECT_EQ(b.substr(2, 15), hex(ACTIVE).substr(2, 15));
    }
    // Unlike the threshold, an id that does not fit is refused, not cut: two bytes end at 65535.
    EXPECT_THROW(active_block(2, 70000), core::ValueError);
}

TEST(GrailActivation, SplicesTheBlockAtTheFlagAndLeavesAnActiveGrailAlone) {
    const Bytes middle = hex("AA BB 00 FF FF 00 00 00 FF FF 00 00 00 CC DD");
    EXPECT_EQ(_flag_pos(middle), 2u);
    // Three bytes go out and 23 come in, so the 15 bytes become 35.
    const Bytes once = activate_grail(middle, 2);
    EXPECT_EQ(once, hex("AA BB") + hex(ACTIVE) + hex("00 00 00 FF FF 00 00 00 CC DD"));
    EXPECT_EQ(once.size(), 35u);
    // The chain left behind has a 00 before it, but the block's text lies in the window.
    EXPECT_EQ(_flag_pos(once), 27u);
    // The threshold 7 has no effect: an active grail keeps the block it got with 2.
    EXPECT_EQ(activate_grail(once, 7), once);
    // A flag that is not 00 is not the oracle chain's.
    const Bytes single = hex("AA 00 FF FF 00 00 00 CC");
    // No FF FF is left after this splice, so the second call must recognise the block without
    // finding a chain.
    const Bytes active = activate_grail(single, 3);
    EXPECT_EQ(active, hex("AA") + active_block(3) + hex("00 00 00 CC"));
    EXPECT_TRUE(_has_active_block(active));
    EXPECT_EQ(activate_grail(active, 3), active);
}

TEST(GrailActivation, FindsTheChainBehindAZeroFlagOrFailsPlainly) {
    // A run of FF bytes followed by zeros, as a restriction block holds, ends in the unit too.
    const Bytes ff_run = hex("FF FF FF FF 00 00 00 00");
    // The run also contains FF FF 00 00 00, but with FF before it, so the search has to settle on
    // the flag at index 1.
    const Bytes middle = hex("11 00 FF FF 00 00 00 22") + ff_run;
    EXPECT_EQ(_flag_pos(middle), 1u);
    EXPECT_EQ(activate_grail(middle, 2), hex("11") + hex(ACTIVE) + hex("00 00 00 22") + ff_run);
    // Only chains wholly before the given end count.
    EXPECT_EQ(_flag_pos(hex("00 FF FF 00 00 00 33 00 FF FF 00 00 00"), 7u), 0u);

    struct Case {
        const char* name;
        std::string middle;
    };
    for (const Case& k : {Case{"no unit", hex("00 01 02 03")}, Case{"only an FF run", hex("05") + ff_run},
                          Case{"chain at the start", hex("FF FF 00 00 00 AA")},
                          Case{"FF run, then a chain at the start", hex("FF FF 00 00 00 07") + ff_run}}) {
        EXPECT_THROW(activate_grail(k.middle, 2), core::ValueError) << k.name;
    }
    // EXPECT_THROW checks only the type, so the message needs a catch of its own.
    try {
        activate_grail(hex("01 02"), 2);
        FAIL();
    } catch (const core::ValueError& e) {
        EXPECT_STREQ(e.what(), "grail: no oracle/puzzle section in middle");
    }
}

TEST(GrailActivation, FindsTheScaffoldsOracleChainBeforeItsPlayerBlock) {
    const mapfile::h4c_map::H4CMap map = mapfile::scaffold::build(76);
    std::vector<int> colors;
    for (const auto& p : map.scenario->players) colors.push_back(static_cast<int>(p.color));
    const auto block = mapfile::map_settings::detail::_find_player_info_block(map.middle, colors);
    ASSERT_TRUE(block);
    // The player block's start bounds the search, so bytes from there on cannot be taken for the
    // oracle chain.
    const auto fp = _flag_pos(map.middle, block->start);
    ASSERT_TRUE(fp);
    // The oracle run of 00 00 00 FF FF units ends at the player block; its flag is the 00
    // before the first FF FF.
    EXPECT_EQ(map.middle.substr(*fp, 6), hex("00 FF FF 00 00 00"));
    EXPECT_LT(*fp + 5, block->start);
    const Bytes active = activate_grail(map.middle, 4, GRAIL_ARTIFACT_ID, block->start);
    // The net growth of 20 also shifts the player block, hence the end of block->start + 20 in the
    // repeated call.
    EXPECT_EQ(active.size(), map.middle.size() + 20);
    EXPECT_EQ(active.substr(*fp, 23), active_block(4));
    EXPECT_EQ(active.substr(*fp + 23), map.middle.substr(*fp + 3));
    // Again: the oracle chain is gone and the active block is recognised.
    EXPECT_EQ(activate_grail(active, 4, GRAIL_ARTIFACT_ID, block->start + 20), active);
}

// 256 would be written as 00, its low byte, so the check has to come before the block is built.
TEST(GrailThreshold, AboveTheBlocksByteIsRefused) {
    EXPECT_NO_THROW(check_threshold(255));
    EXPECT_NO_THROW(check_threshold(2));
    EXPECT_THROW(check_threshold(256), core::ValueError);
}

}  // namespace
}  // namespace brimsolt::stages::grail::grail_config
