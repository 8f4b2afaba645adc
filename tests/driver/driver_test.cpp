// The driver's step table and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "generator/context_fixture.hpp"
#include "core/errors.hpp"
#include "driver/map_generator.hpp"
#include "placement/services_fixture.hpp"

namespace brimsolt::driver {
namespace {

using namespace generator;
using namespace generator::testing;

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
    // The counts add up to the table size: 13 gates, three of them used twice, make 16 gated
    // steps, and 14 ungated ones bring the total to 30.
    EXPECT_EQ(ungated, 14);
    EXPECT_EQ(per_gate.size(), 13u);  // every gate but "obstacles"
    for (const char* twice : {"treasure", "guards", "repair"}) EXPECT_EQ(per_gate[twice], 2) << twice;
    // Uses count() because operator[] would insert the missing gate with a zero.
    EXPECT_EQ(per_gate.count("obstacles"), 0u);

    // "Routing roads" does nothing, but stands under its gate with the fill after it.
    const auto routing = std::find_if(steps.begin(), steps.end(), [](const auto& step) { return step.name == "Routing roads"; });
    ASSERT_NE(routing, steps.end());
    EXPECT_EQ(routing->gate, "roads");
    EXPECT_EQ(routing->after, (std::vector<std::string>{"Reserving roads"}));
    const auto fill = std::find_if(steps.begin(), steps.end(), [](const auto& step) { return step.name == "Filling obstacles"; });
    ASSERT_NE(fill, steps.end());
    EXPECT_NE(std::find(fill->after.begin(), fill->after.end(), "Routing roads"), fill->after.end());
}

// Three table stages: each run of one is a new instance, recorded with the count of
// instances made so far.
std::vector<std::string>* table_log = nullptr;
// Globals, because the table creates the stages itself and a test cannot hand them a log.
// table_log must point to a live vector before a stage runs, since run() does not check it for
// null.
int table_made = 0;
// Self is the derived stage, which lets run() read its STEP. The number logged is the total made
// so far, so it identifies the instance only while each one runs before the next is made.
template <class Self>
struct Logged : Stage {
    Logged() { ++table_made; }
    void run(MapState&) override { table_log->push_back(std::string(Self::STEP) + "#" + std::to_string(table_made)); }
};
struct First : Logged<First> {
    static constexpr std::string_view STEP = "First step";
    static constexpr std::optional<std::string_view> GATE = std::nullopt;
};
struct Second : Logged<Second> {
    static constexpr std::string_view STEP = "Second step";
    static constexpr std::optional<std::string_view> GATE = "towns";
};
struct Third : Logged<Third> {
    static constexpr std::string_view STEP = "Third step";
    static constexpr std::optional<std::string_view> GATE = std::nullopt;
};

TEST(StepTable, EntersEachStageUnderItsStepGateAndTheStagesItFollows) {
    Template t = cross();
    auto s = brimsolt::placement::testing::serviced(make_state(t));
    std::vector<std::string> log;
    // Both globals are set before the table is built, so an instance made as early as add() would
    // also raise the numbers in the log.
    table_log = &log;
    table_made = 0;

    StepTable table(*s);
    table.add<First>();
    table.add<Second, After<First>>();
    table.add<Third, After<Second, First>>();
    const auto& steps = table.steps;
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[1].name, "Second step");
    EXPECT_EQ(steps[0].gate, std::nullopt);
    EXPECT_EQ(steps[1].gate, "towns");
    // The names come out in the order given to After, not in table order.
    EXPECT_EQ(steps[2].after, (std::vector<std::string>{"Second step", "First step"}));
    EXPECT_NO_THROW(pipeline::validate(steps));
    // "towns" is not enabled here, so the second stage is skipped, yet the result is 3 in both
    // runs. It is therefore not a count of the stages entered.
    EXPECT_EQ(pipeline::run(steps, {}, {}, 1), 3);
    EXPECT_EQ(pipeline::run(steps, {"towns"}), 3);
    // The first run logs #1 and #2, the second #3 to #5. Had add() made the three instances, every
    // entry would read #3.
    EXPECT_EQ(log, (std::vector<std::string>{"First step#1", "Third step#2", "First step#3", "Second step#4",
                                             "Third step#5"}));

    // A stage that follows one standing later, or one the table does not hold.
    StepTable late(*s);
    // add() accepts a dependency that is not in the table yet; the order is checked only by
    // validate().
    late.add<Second, After<Third>>();
    late.add<Third>();
    StepTable missing(*s);
    missing.add<Third, After<First>>();
    // Building each pair turns its literal into a const char*, so messages of different lengths
    // still give both pairs one type.
    for (const auto& [table_steps, error] :
         {std::pair{&late.steps, "pipeline: step 'Second step' runs before its dependency 'Third step'"},
          std::pair{&missing.steps, "pipeline: step 'Third step' depends on unknown 'First step'"}}) {
        try {
            pipeline::validate(*table_steps);
            // Records the failure without leaving the test, so the second table is still checked
            // and table_log is still cleared at the end.
            ADD_FAILURE() << error;
        } catch (const core::InternalError& e) {
            EXPECT_STREQ(e.what(), error);
        }
    }
    // The log is a local vector, so the global pointer would dangle once the test returns.
    table_log = nullptr;
}

TEST(Driver, RefusesAMirrorTemplateWithoutUndergroundByName) {
    Template mirror = cross();
    mirror.name = "Mirror Sample";
    mirror.kind = "mirror";
    mirror.has_underground = false;
    // Otherwise a sound mirror: its players 0 and 1, one player zone, of colour 0.
    mirror.players = {0, 1};
    mirror.zones.at(ZoneId(2)).type = ZoneType::NEUTRAL;
    // Constructed outside the try block: the refusal is expected from generate(), and an exception
    // thrown here would fail the test.
    MapGenerator gen(mirror, {.library = NO_LIBRARY}, place_doubles);
    try {
        gen.generate();
        FAIL() << "a mirror template was generated";
    } catch (const core::ValueError& e) {
        // Looks only for the quoted template name, which leaves the rest of the message free to
        // change.
        EXPECT_NE(std::string(e.what()).find("'Mirror Sample'"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace brimsolt::driver
