// The stages' entry points, run on a template that asks them for nothing.
#include <gtest/gtest.h>

#include "generator/context_fixture.hpp"
#include "mapfile/h4c_map.hpp"
#include "placement/services_fixture.hpp"
#include "stages/towns/towns.hpp"
#include "stages/treasure/loose_resources.hpp"

namespace brimsolt::generator {
namespace {

using namespace testing;

TEST(StageEntryPoints, DoNothingOrFailPlainly) {
    Template t = cross();
    auto s = brimsolt::placement::testing::serviced(make_state(t));
    const auto ver = s->occ().ver();
    stages::treasure::loose_resources::stage_loose_resources(*s);  // no zone with loose resources: no stage
    EXPECT_EQ(s->occ().ver(), ver);
    stages::towns::stage_towns(*s);  // built: the zones ask for no towns, so none is placed
    EXPECT_TRUE(s->map->objects.empty());
}

}  // namespace
}  // namespace brimsolt::generator
