// The driver's step table and its refusals.
#include <gtest/gtest.h>

#include "generator/context_fixture.hpp"
#include "core/errors.hpp"
#include "driver/map_generator.hpp"
#include "placement/services_fixture.hpp"

namespace brimsolt::generator {
namespace {

using namespace testing;

TEST(StepTable, HoldsThirtyOrderedStepsUnderTheirGates) {
    Template t = cross();
    auto s = brimsolt::placement::testing::serviced(make_state(t));
    const auto steps = generation_steps(*s);
    ASSERT_EQ(steps.size(), 30u);
    EXPECT_NO_THROW(pipeline::validate(steps));
    EXPECT_EQ(steps.front().name, "Placing towns");
    EXPECT_EQ(steps.back().name, "Generating land relief");

    std::map<std::string, int> per_gate;
    int ungated = 0;
    for (const auto& step : steps) {
        if (!step.gate) {
            ++ungated;
            continue;
        }
        ++per_gate[*step.gate];
        EXPECT_TRUE(MapState::ALL_STAGES().count(*step.gate)) << *step.gate;
    }
    EXPECT_EQ(ungated, 14);
    EXPECT_EQ(per_gate.size(), 13u);  // every gate but "obstacles"
    for (const char* twice : {"treasure", "guards", "repair"}) EXPECT_EQ(per_gate[twice], 2) << twice;
    EXPECT_EQ(per_gate.count("obstacles"), 0u);
}

TEST(Driver, RefusesAMirrorTemplateWithoutUndergroundByName) {
    Template mirror = cross();
    mirror.name = "Mirror Sample";
    mirror.kind = "mirror";
    mirror.has_underground = false;
    MapGenerator gen(mirror, {}, test_hooks());
    try {
        gen.generate();
        FAIL() << "a mirror template was generated";
    } catch (const core::ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("'Mirror Sample'"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace brimsolt::generator
