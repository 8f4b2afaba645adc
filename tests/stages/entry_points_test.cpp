// The stages' entry points on the context, run on a template that asks them for nothing.
#include <gtest/gtest.h>

#include "generator/context_fixture.hpp"
#include "mapfile/h4c_map.hpp"

namespace brimsolt::generator {
namespace {

using namespace testing;

TEST(StageWrappers, DoNothingOrFailPlainly) {
    Template t = cross();
    auto s = make_state(t);
    const auto ver = s->occ().ver();
    s->stage_loose_resources();  // no zone with loose resources: no stage
    EXPECT_EQ(s->occ().ver(), ver);
    s->stage_towns();  // built: the zones ask for no towns, so none is placed
    EXPECT_TRUE(s->map->objects.empty());
}

}  // namespace
}  // namespace brimsolt::generator
