// The generation context.
#include "generator/map_state.hpp"

#include <gtest/gtest.h>

#include <type_traits>

namespace brimsolt::generator {
namespace {

TEST(MapStateHeader, ContextIsNeitherCopiedNorAssigned) {
    static_assert(!std::is_copy_constructible_v<MapState>);
    static_assert(!std::is_copy_assignable_v<MapState>);
    static_assert(std::is_base_of_v<tile_map::AuxSource, MapState>);
}

TEST(MapStateHeader, ZonePairsOfNumbersAndTextsOrderWithoutError) {
    ZonePairSet pairs;
    pairs.insert({ZoneId(3), ZoneId("3")});
    pairs.insert({ZoneId("3"), ZoneId(3)});
    pairs.insert({ZoneId(3), ZoneId("3")});
    EXPECT_EQ(pairs.size(), 2u);
}

}  // namespace
}  // namespace brimsolt::generator
