// Region values: zone ids, the barrier and passages.
#include "domain/region.hpp"

#include <gtest/gtest.h>

#include "core/errors.hpp"

namespace brimsolt::domain {
namespace {

// Only the exact text "barrier" and texts starting with "passage:" are special; "passage" without
// the colon is an ordinary zone name. Each value must give back the text it was read from.
TEST(RegionValue, FromTextAndBack) {
    struct Case {
        const char* text;
        bool zone, barrier, passage;
    };
    for (const Case& c : {Case{"barrier", false, true, false},
                          Case{"passage:1-2", false, false, true},
                          Case{"north", true, false, false},
                          Case{"passage", true, false, false}}) {
        const RegionValue v = RegionValue::from_text(c.text);
        EXPECT_EQ((std::tuple{v.is_zone(), v.is_barrier(), v.is_passage()}),
                  (std::tuple{c.zone, c.barrier, c.passage}))
            << c.text;
        EXPECT_EQ(v.str(), c.text);
    }
}

// A zone id holds either a number or a text, and the two never compare equal, even for 3 and "3".
TEST(RegionValue, ZonesOfEitherForm) {
    const RegionValue three(ZoneId(3)), text("3"), barrier(BarrierRegion{});
    EXPECT_EQ(three.zone_number(), 3);
    EXPECT_EQ(text.zone_number(), std::nullopt);
    EXPECT_FALSE(three == text);
    EXPECT_TRUE(three == ZoneId(3));
    EXPECT_FALSE(barrier == ZoneId("barrier"));
    EXPECT_EQ(barrier.zone(), std::nullopt);
    // zone() answers a barrier with no value, while zone_id() throws, so callers of the latter
    // must know they hold a zone.
    EXPECT_EQ(three.zone_id(), ZoneId(3));
    EXPECT_THROW(barrier.zone_id(), core::InternalError);
    EXPECT_EQ(RegionValue(PassageRegion{"passage:a"}), RegionValue::from_text("passage:a"));
}

}  // namespace
}  // namespace brimsolt::domain
