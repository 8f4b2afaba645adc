// The grail stage on the placement fixture's map: the marker's cell, the oracles' count and
// the activation of the middle section.
#include "stages/grail/grail.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "core/console.hpp"
#include "core/errors.hpp"
#include "domain/template.hpp"
#include "grid/map_cells.hpp"
#include "mapfile/h4c_map.hpp"
#include "placement/placement_fixture.hpp"
#include "placement/catalog_fixture.hpp"
#include "stages/grail/grail_config.hpp"
#include "stages/treasure/rewards.hpp"

namespace brimsolt::stages::grail {
namespace {

using placement::testing::after_shuffles;
using placement::testing::same_state;
using grid::tile_map::Occ;

// A context with an empty record library over the fixture's three banded zones.
struct GrailWorld {
    placement::testing::Context context = placement::testing::make_context();
    std::unique_ptr<mapfile::template_lib::TemplateLib> lib = placement::testing::WithCatalogue::library({});
    // The context keeps only a raw pointer, so the library is held here beside it. With no entries
    // there is no oracle to place, which is why the run tests expect +0.
    GrailWorld() { context->lib = lib.get(); }
    MapState& ctx() { return *context; }
};

TEST(GrailMarker, StandsOnTheNetAwayFromDoors) {
    GrailWorld w;
    MapState& ctx = w.ctx();
    const std::vector<Cell> net{{20, 30}, {20, 31}, {20, 32}, {20, 33}};
    for (const Cell& c : net) ctx.add_free_path(c);
    ctx.occ().add_flag({21, 30}, Occ::VISIT_CELLS);  // a door below the first net cell
    ctx.occ().add_flag({20, 33}, Occ::PLACED);        // an object on the last
    // Taken before the stage draws. The replay is one shuffle of two entries, so matching it later
    // shows that just two cells were candidates and that nothing else was drawn.
    const core::Random replay = after_shuffles(ctx.rng, {2});
    const std::size_t objects = ctx.map->objects.size();
    GrailStage stage;
    const std::optional<Cell> at = stage._place_marker(ctx);
    ASSERT_TRUE(at);
    // (20, 30) is out for the door straight below it and (20, 33) for its object. (20, 31) meets
    // that door only at a corner and still qualifies.
    EXPECT_TRUE(*at == (Cell{20, 31}) || *at == (Cell{20, 32})) << at->r << "," << at->c;
    EXPECT_TRUE(same_state(ctx.rng, replay));
    ASSERT_EQ(ctx.map->objects.size(), objects + 1);
    // The record holds each coordinate one lower than the cell: a marker on (20, 31) is written
    // with 19 and 30.
    EXPECT_EQ(ctx.map->objects.back(), stages::grail::grail_config::marker_object(at->r - 1, at->c - 1));
    EXPECT_TRUE(ctx.cells->is_kept_open(*at));
    EXPECT_TRUE(ctx.cells->is_reserved(*at));
    EXPECT_TRUE(ctx.cells->is_obstacle_free_zone(*at));
    // The marker holds its cell against later placement but does not occupy it, so the net stays
    // passable there.
    EXPECT_FALSE(ctx.cells->is_occupied(*at));
    EXPECT_EQ(ctx.cells->cell_type.at(*at), "obelisk_marker");
}

TEST(GrailMarker, TakesADoorsideCellWhenThereIsNoOther) {
    GrailWorld w;
    MapState& ctx = w.ctx();
    // The only net cell, with a door right beside it: the distance from doors is a preference that
    // gives way, not a condition.
    ctx.add_free_path({20, 30});
    ctx.occ().add_flag({20, 31}, Occ::VISIT_CELLS);
    GrailStage stage;
    EXPECT_EQ(stage._place_marker(ctx), (Cell{20, 30}));
}

TEST(GrailMarker, WithoutACandidateNothingIsDrawnOrWritten) {
    GrailWorld w;
    MapState& ctx = w.ctx();
    // Leaving out path cells would not be enough: the run test below gets its marker without
    // adding one. An empty region takes away the remaining choices.
    ctx.region().clear();
    const core::Random before = ctx.rng;
    const std::size_t objects = ctx.map->objects.size();
    GrailStage stage;
    EXPECT_FALSE(stage._place_marker(ctx));
    EXPECT_TRUE(same_state(ctx.rng, before));
    EXPECT_EQ(ctx.map->objects.size(), objects);
}

TEST(GrailStageRun, WithoutOraclesTheMarkerStandsAndTheGrailIsActive) {
    GrailWorld w;
    MapState& ctx = w.ctx();
    ctx.template_.grail_threshold = 3;
    const std::string middle = ctx.map->middle;
    std::ostringstream out;
    {
        // The inner scope ends the redirect before the text is read and before a failing check can
        // print.
        core::ConsoleRedirect to(out);
        GrailStage().run(ctx);
    }
    EXPECT_EQ(out.str(), "    grail: +0 oracles (1/zone, guarded 7000), marker placed, threshold 3\n");
    // The 23-byte block replaces three bytes of the middle section, hence 20 more.
    EXPECT_EQ(ctx.map->middle.size(), middle.size() + 20);
    EXPECT_NE(ctx.map->middle.find(stages::grail::grail_config::active_block(3)), std::string::npos);
}

TEST(GrailStageRun, AGrailWithoutItsMarkerStaysInactive) {
    GrailWorld w;
    MapState& ctx = w.ctx();
    // Leaves the marker without a cell. Activation depends on the marker, so the middle section
    // must come out byte for byte the same, while the summary line is still printed.
    ctx.region().clear();
    const std::string middle = ctx.map->middle;
    std::ostringstream out;
    {
        core::ConsoleRedirect to(out);
        GrailStage().run(ctx);
    }
    EXPECT_EQ(out.str(), "    grail: +0 oracles (1/zone, guarded 7000), marker FAILED, threshold 2\n");
    EXPECT_EQ(ctx.map->middle, middle);
}

TEST(GrailStageRun, MirrorTemplatesAndGraillessTemplatesAreLeftAlone) {
    // Each pass builds a fresh world and changes one setting, so either one alone has to stop the
    // stage.
    for (const bool mirror : {true, false}) {
        GrailWorld w;
        MapState& ctx = w.ctx();
        if (mirror)
            ctx.template_.kind = "mirror";
        else
            ctx.template_.grail = false;
        // Compared after the run, this shows that a skipped stage draws no random number, so the
        // stages after it see the same sequence as without it.
        const core::Random before = ctx.rng;
        const std::string middle = ctx.map->middle;
        const std::size_t objects = ctx.map->objects.size();
        std::ostringstream out;
        {
            core::ConsoleRedirect to(out);
            GrailStage().run(ctx);
        }
        // Even the summary line is missing, unlike in the failed-marker case.
        EXPECT_EQ(out.str(), "");
        EXPECT_TRUE(same_state(ctx.rng, before));
        EXPECT_EQ(ctx.map->middle, middle);
        EXPECT_EQ(ctx.map->objects.size(), objects);
    }
}

TEST(GrailStageRun, AThresholdTheBlockCannotHoldIsRefusedUpFront) {
    GrailWorld w;
    // 255 is the largest value the block's single byte holds; 300 would be cut to 44. The check
    // needs only the template, so it can run before any map work.
    w.ctx().template_.grail_threshold = 255;
    EXPECT_NO_THROW(GrailStage::check_template(w.ctx().template_));
    w.ctx().template_.grail_threshold = 300;
    EXPECT_THROW(GrailStage::check_template(w.ctx().template_), core::ValueError);
}

TEST(RewardsStage, ItsRunLeavesEverythingAsItWas) {
    GrailWorld w;
    MapState& ctx = w.ctx();
    const core::Random before = ctx.rng;
    const std::size_t objects = ctx.map->objects.size();
    stages::treasure::rewards::RewardsStage stage;
    stage.run(ctx);
    // Called directly so that both helpers are covered whether or not run reaches them; they too
    // must neither draw nor write an object.
    stage._place_banks(ctx, 1, 0);
    stage._place_dwellings(ctx, 1, 0);
    EXPECT_TRUE(same_state(ctx.rng, before));
    EXPECT_EQ(ctx.map->objects.size(), objects);
    EXPECT_EQ(stage.name(), "rewards");
}

}  // namespace
}  // namespace brimsolt::stages::grail
