// The road tuning: defaults, the strict grammar of the variables, the turn table made from
// the tuned values, and the shadow switch.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/errors.hpp"
#include "stages/roads/tuning.hpp"

using namespace brimsolt::stages::roads::detail;

namespace {

// Answers each lookup from the map. A name that is absent gives nullopt, while one mapped to ""
// gives an empty string, so unset and empty stay distinct cases.
RoadTuning read(const std::map<std::string, std::string>& vars) {
    return read_tuning_([&](const char* name) -> std::optional<std::string> {
        const auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    });
}

TEST(RoadTuning, DefaultsWithoutVariables) {
    const RoadTuning t = read({});
    EXPECT_EQ(t.ROAD_NOISE_AMP_, 7.0);
    EXPECT_EQ(t.ROAD_FREQ1_, 1.9);
    EXPECT_EQ(t.ROAD_FREQ2_, 1.45);
    EXPECT_EQ(t.ROAD_MAX_TURN_, 3);
    EXPECT_EQ(t.ROAD_WP_SPACING_, std::make_pair(5.0, 20.0));
    EXPECT_EQ(t.ROAD_WP_MAX_, 8);
    EXPECT_EQ(t.ROAD_WP_WALL_MARGIN_, 4);
    EXPECT_EQ(t.WP_RETRIES_, 3);
    EXPECT_EQ(t.WP_ANGLE_TRIES_, 5);
    EXPECT_EQ(t.ROAD_WP_DEPTH_BIAS_, 5.0);
    // Entries 1 to 3 are one, three and nine times the turn cost, here 0.6. The comparison is
    // exact, so the products are written as the doubles they round to, not as 1.8 and 5.4.
    const std::array<double, 5> turns{0.0, 0.6, 1.7999999999999998, 5.3999999999999995, 1e9};
    EXPECT_EQ(t.ROAD_TURN_BY_ANGLE_, turns);
    // The built-in table equals the one read without variables.
    EXPECT_EQ(RoadTuning().ROAD_TURN_BY_ANGLE_, turns);
}

TEST(RoadTuning, VariablesReplaceTheirConstants) {
    // Between them the texts cover blanks around a number, an exponent, both signs and a missing
    // leading digit.
    const RoadTuning t = read({{"RMG_ROAD_TURN", "1"},
                               {"RMG_ROAD_AMP", " \t3.5 "},
                               {"RMG_ROAD_WPMAX", "2.5e1"},
                               {"RMG_ROAD_REPEL", "-0.5"},
                               {"RMG_ROAD_WPTRIES", "+7"},
                               {"RMG_ROAD_DIAG", ".5"}});
    // The turn cost of 1 scales the middle entries to 1, 3 and 9; the first and last stay at 0 and
    // 1e9.
    const std::array<double, 5> turns{0.0, 1.0, 3.0, 9.0, 1e9};
    EXPECT_EQ(t.ROAD_TURN_BY_ANGLE_, turns);
    EXPECT_EQ(t.ROAD_NOISE_AMP_, 3.5);
    // RMG_ROAD_WPMAX sets the upper half of the spacing pair; the lower half keeps its default.
    EXPECT_EQ(t.ROAD_WP_SPACING_, std::make_pair(5.0, 25.0));
    EXPECT_EQ(t.ROAD_BORDER_REPEL_, -0.5);
    EXPECT_EQ(t.WP_ANGLE_TRIES_, 7);
    EXPECT_EQ(t.ROAD_DIAG_COST_, 0.5);
}

TEST(RoadTuning, TextsThatDoNotConvertStopTheLoad) {
    struct Case {
        const char* var;
        const char* text;
    };
    // Whole-number variables refuse a fraction and even "3e0", though reals take exponents.
    // Numbers out of range fail instead of being clamped.
    const Case table[] = {
        {"RMG_ROAD_MAXTURN", "2.5"}, {"RMG_ROAD_MAXTURN", "3e0"}, {"RMG_ROAD_AMP", ""},
        {"RMG_ROAD_AMP", "   "},     {"RMG_ROAD_F1", "1.9x"},     {"RMG_ROAD_F2", "nan"},
        {"RMG_ROAD_SWING", "inf"},   {"RMG_ROAD_WPDEPTH", "1e"},  {"RMG_ROAD_WPWALL", "4 4"},
        {"RMG_ROAD_BESIDE", "1e999"}, {"RMG_ROAD_WPRETRY", "99999999999999999999"},
        {"RMG_ROAD_OFFSKEL", "."},
    };
    for (const Case& k : table) {
        SCOPED_TRACE(std::string(k.var) + "=" + k.text);
        try {
            read({{k.var, k.text}});
            // Reached only if the text was accepted. The failure is non-fatal, so the remaining
            // rows still run.
            ADD_FAILURE() << "accepted";
        } catch (const brimsolt::core::ValueError& e) {
            // rfind from position 0 can match only at the start, so this checks the prefix and
            // leaves the ending of the message open.
            EXPECT_EQ(std::string(e.what()).rfind(std::string(k.var) + ": cannot convert '" +
                                                      k.text + "'",
                                                  0),
                      0u)
                << e.what();
        }
    }
}

TEST(RoadTuning, FirstBadVariableInReadingOrderIsReported) {
    try {
        // Both texts are bad, so the message shows which variable is read first.
        read({{"RMG_ROAD_WPDEPTH", "x"}, {"RMG_ROAD_F2", "y"}});
        FAIL();
    } catch (const brimsolt::core::ValueError& e) {
        EXPECT_EQ(std::string(e.what()), "RMG_ROAD_F2: cannot convert 'y' to a real number");
    }
}

TEST(RoadTuning, ShadowSwitchTakesAnyNonEmptyText) {
    // Unlike the numeric variables, an empty text is no error here and counts as unset. Other text
    // is not interpreted, so "0" and "no" switch it on.
    EXPECT_FALSE(shadow_switch_(std::nullopt));
    EXPECT_FALSE(shadow_switch_(std::string()));
    EXPECT_TRUE(shadow_switch_(std::string("0")));
    EXPECT_TRUE(shadow_switch_(std::string("no")));
}

TEST(RoadTuning, HeadingRing) {
    // DIR_IDX_ must invert the ring; a step of {0, 0} has no heading and gives -1.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(DIR_IDX_(DIR_RING_[i]), i);
    EXPECT_EQ(DIR_IDX_({0, 0}), -1);
    // Cells are row first: index 0 is one row up and index 2 one column right, so two places make
    // a quarter turn.
    EXPECT_EQ(DIR_RING_[0], (brimsolt::core::Cell{-1, 0}));
    EXPECT_EQ(DIR_RING_[2], (brimsolt::core::Cell{0, 1}));
}

}  // namespace
