// The stage interface, the stage runner and the generator that owns a context.
#include "driver/map_generator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "generator/context_fixture.hpp"
#include "core/errors.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/pandora.hpp"
#include "placement/services_fixture.hpp"
#include "templates/registry.hpp"

namespace brimsolt::driver {
namespace {

using namespace generator;
using namespace generator::testing;

// Writes its own name to the test's log instead of touching the map, so the log shows which stages
// ran and in what order. The log is borrowed and must outlive the pipeline holding the stage.
struct Recording : Stage {
    std::string n;
    std::vector<std::string>* log;
    Recording(std::string n, std::vector<std::string>* log) : n(std::move(n)), log(log) {}
    std::string_view name() const override { return n; }
    void run(MapState&) override { log->push_back(n); }
};

TEST(StageInterface, BaseStageRefusesToRunAndPipelineFiltersByName) {
    Template t = cross();
    auto s = brimsolt::placement::testing::serviced(make_state(t));
    Stage base;
    EXPECT_EQ(base.name(), "stage");
    try {
        base.run(*s);
        // FAIL returns from the test and throws nothing, so the catch below cannot mistake a
        // missing exception for the expected one.
        FAIL();
    } catch (const core::InternalError& e) {
        EXPECT_STREQ(e.what(), "");
    }
    std::vector<std::string> log;
    // Two stages share the name "towns": a run without a filter must keep both, in the order
    // given.
    Pipeline p({std::make_shared<Recording>("towns", &log), std::make_shared<Recording>("mines", &log),
                std::make_shared<Recording>("towns", &log)});
    EXPECT_EQ(&p.run(*s), s.get());
    EXPECT_EQ(log, (std::vector<std::string>{"towns", "mines", "towns"}));
    log.clear();
    // An empty set is still a filter and selects no stage; it does not mean "run everything".
    p.run(*s, std::set<std::string>{});
    EXPECT_TRUE(log.empty());
    // "other" matches no stage and is passed over without an error. The log is still empty from
    // the run before, so it needs no clearing.
    p.run(*s, std::set<std::string>{"mines", "other"});
    EXPECT_EQ(log, (std::vector<std::string>{"mines"}));
}

// Tells a new stage from a reused one: `made` counts constructions over all instances, `runs` the
// calls on a single one. A stage kept between calls would return 2 the second time.
struct Fresh {
    static inline int made = 0;
    int runs = 0;
    Fresh() { ++made; }
    std::int64_t run(MapState&) { return ++runs; }
};

TEST(StageInterface, RunFreshMakesANewStageEachCall) {
    Template t = cross();
    auto s = brimsolt::placement::testing::serviced(make_state(t));
    EXPECT_EQ(run_fresh<Fresh>(*s), 1);
    EXPECT_EQ(run_fresh<Fresh>(*s), 1);
    // `made` is never reset, so this count holds only while nothing else in the process builds a
    // Fresh.
    EXPECT_EQ(Fresh::made, 2);
}

TEST(MapGeneratorTest, OwnsItsContextBuiltFromTheSameArguments) {
    Template t = cross();
    MapGenerator gen(t, {.seed = 42, .name_override = "Isles", .library = NO_LIBRARY}, place_doubles);
    ASSERT_TRUE(gen.state);
    // The context refers to the caller's template and does not copy it, so `t` must outlive the
    // generator.
    EXPECT_EQ(&gen.state->template_, &t);
    EXPECT_EQ(gen.state->name_override, "Isles");
    // Built without the name override but with the same seed, so the centre of zone 1 and the
    // rotation must agree.
    auto direct = brimsolt::placement::testing::serviced(make_state(t, {.seed = 42}));
    EXPECT_EQ(gen.state->zc.at(ZoneId(1)), direct->zc.at(ZoneId(1)));
    EXPECT_EQ(gen.state->rot, direct->rot);
}

// With the driver's construction steps the context builds with the program's own record
// library and its edits, and the generator gives it the box manager.
TEST(MapStateConstruction, UsesTheSharedLibraryAndTheBoxManager) {
    Template t = cross();
    MapGenerator gen(t, {.seed = 1});
    const MapState& s = *gen.state;
    ASSERT_NE(s.lib, nullptr);
    ASSERT_NE(s.pandora, nullptr);
    // Compared by address: a manager with its own copy of the generator would draw a separate
    // sequence of numbers.
    EXPECT_EQ(s.pandora->rng, &s.rng);
    bool gold_box = false;
    for (const auto& [type, entries] : s.lib->by_type) {
        for (const auto& e : entries) {
            std::string path = e->path;
            // Lower-cased first, so that the search below finds the word in whatever case a path
            // spells it.
            std::transform(path.begin(), path.end(), path.begin(), ::tolower);
            EXPECT_EQ(path.find("synth"), std::string::npos) << type;
            gold_box = gold_box || (type == "pandoras_box" && e->subtype == "gold");
        }
    }
    EXPECT_TRUE(gold_box);
    // A second context shares the one library.
    EXPECT_EQ(make_context(t, {.seed = 2})->lib, s.lib);
}

// make_context runs the zone placement it is given between the two phases of construction,
// else the layout's; the record library is the shared one unless the options give another.
int placements = 0;
// Counts the calls and leaves the real work to place_doubles, so the context still gets its zone
// centres.
void count_placement(MapState& s) {
    ++placements;
    place_doubles(s);
}

TEST(MapGeneratorTest, MakeContextRunsTheGivenPlacementOrTheLayouts) {
    Template t = cross();
    t.region_mode = "graph";
    const auto kept = make_context(t, {.seed = 3, .library = NO_LIBRARY}, place_doubles);
    EXPECT_EQ(kept->zc.at(ZoneId(0)), (Cell{20, 21}));  // the double's layout
    EXPECT_EQ(kept->pandora, nullptr);  // the context makes no Pandora manager
    EXPECT_EQ(kept->lib, nullptr);
    // With no placement given the layout runs, and its centre for zone 0 must differ from the
    // double's (20, 21).
    const auto laid_out = make_context(t, {.seed = 3, .library = NO_LIBRARY});
    EXPECT_NE(laid_out->zc.at(ZoneId(0)), (Cell{20, 21}));
    EXPECT_NO_THROW(laid_out->_check_zone_centres());
    t.region_mode = "arrangement";
    // The counter is shared by the whole file, so it starts again here before the exact count
    // below.
    placements = 0;
    const auto arranged = make_context(t, {.seed = 3}, count_placement);
    EXPECT_EQ(placements, 1);
    EXPECT_NE(arranged->lib, nullptr);  // the shared library by default
}

// Holds whether or not the default template is registered: a LookupError leaves `registered` null,
// and that picks the branch to check.
TEST(MapGeneratorTest, DefaultTemplateIsACopyOrAClearFailure) {
    templates::custom::TemplatePtr registered;
    try {
        registered = templates::registry::get(DEFAULT_TEMPLATE);
    } catch (const core::LookupError&) {
    }
    if (!registered) {
        try {
            MapGenerator gen({.seed = 1, .library = NO_LIBRARY}, place_doubles);
            FAIL() << "built without a default template";
        } catch (const core::LookupError& e) {
            EXPECT_STREQ(e.what(), "the default template 'nexus_cross' is not in the template registry");
        }
        return;
    }
    MapGenerator gen({.seed = 1, .library = NO_LIBRARY}, place_doubles);
    // Another address but equal contents: the generator holds a copy, so changes made through its
    // context leave the registered template alone.
    EXPECT_NE(&gen.state->template_, registered.get());
    EXPECT_TRUE(gen.state->template_ == *registered);
}

}  // namespace
}  // namespace brimsolt::driver
