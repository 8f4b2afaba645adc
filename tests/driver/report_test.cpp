// The console summary of a finished generation.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "generator/context_fixture.hpp"
#include "core/errors.hpp"
#include "domain/objects.hpp"
#include "driver/report.hpp"
#include "placement/services_fixture.hpp"

namespace brimsolt::driver {
namespace {

using namespace generator;
using namespace generator::testing;
namespace obj = domain::objects;

// What `report` prints, or the text printed before it failed.
std::string captured(const MapState& s, bool* failed = nullptr) {
    std::ostringstream out;
    // Points std::cout at a local buffer for the length of the call; the old buffer is kept to be
    // put back.
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    try {
        report(s);
    } catch (const core::LookupError&) {
        // `failed` is only ever set to true, so the caller must start it at false. Without it a
        // failure shows only as shorter text.
        if (failed) *failed = true;
    }
    // Must come before `out` is destroyed, or std::cout would go on writing into a dead buffer.
    std::cout.rdbuf(old);
    return out.str();
}

struct ReportTest : ::testing::Test {
    Template t = cross();
    std::unique_ptr<MapState> s = brimsolt::placement::testing::serviced(make_state(t));
    void SetUp() override {
        // Gives each zone an empty town list and a zero value, because report fails on a zone
        // without its figures. Tests then change only what they look at.
        for (const ZoneId& z : s->all_zones) {
            s->town_pos[z] = {};
            s->zone_value[z] = 0;
        }
    }
};

TEST_F(ReportTest, ContentLineCountsPresentClassesInTheFixedOrder) {
    // Added as guard, decoration, pickup, guard, yet printed as pickup, guard, decoration: the
    // order is the report's and not that of the objects.
    s->objects = {obj::Guard("random_monster", {1, 1}), obj::Decoration("d", {2, 2}),
                  obj::Pickup("p", {3, 3}), obj::Guard("random_monster", {4, 4})};
    const std::string text = captured(*s);
    EXPECT_NE(text.find("\n  content: 1 pickup, 2 guard, 1 decoration\n"), std::string::npos) << text;
    s->objects.clear();
    EXPECT_NE(captured(*s).find("\n  content: \n"), std::string::npos);
}

TEST_F(ReportTest, RotationRoundsHalvesToEvenInTheMapLine) {
    // Rounding halves up would turn 22.5 into 23; to even it gives 22, while 67.5 gives 68. The
    // last case must not print "-0".
    for (const auto& [rot, shown] : {std::pair{22.5, "rot=22deg"}, {67.5, "rot=68deg"}, {-0.4, "rot=0deg"}}) {
        s->rot = rot;
        const std::string text = captured(*s);
        // Searching backwards from position 0 can match only at the very start, so this also
        // proves that the map line comes first.
        EXPECT_EQ(text.rfind("  map: ", 0), 0u) << text;
        EXPECT_NE(text.find(shown), std::string::npos) << text;
    }
}

TEST_F(ReportTest, ZoneLinesPadFieldsAndShowADashWithoutAFaction) {
    const ZoneId north(1);
    s->zone_faction.clear();
    s->zone_faction[north] = "order";
    s->town_pos[north] = {{5, 5}, {6, 6}};
    s->zone_value[north] = 1234;
    const std::string text = captured(*s);
    EXPECT_NE(text.find("\n  1       type=player    faction=order   towns=2 value=1234\n"),
              std::string::npos)
        << text;
    // The dash and seven spaces fill the same eight columns as "order" and three, so the padding
    // counts characters and not the dash's three UTF-8 bytes.
    EXPECT_NE(text.find("\n  0       type=treasure  faction=\u2014       towns=0 value=0\n"),
              std::string::npos)
        << text;
}

TEST_F(ReportTest, AZoneWithoutItsFiguresFailsAfterTheLinesBeforeIt) {
    s->zone_value.erase(s->all_zones.back());
    bool failed = false;
    const std::string text = captured(*s, &failed);
    EXPECT_TRUE(failed);
    EXPECT_NE(text.find("  content: "), std::string::npos);
}

}  // namespace
}  // namespace brimsolt::driver
