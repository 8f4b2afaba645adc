/*
 * Checks that a version and its channel are joined by a hyphen, and that an empty channel adds
 * none.
 */
#include "app/version.hpp"

#include <gtest/gtest.h>

namespace brimsolt::app::version {
namespace {

TEST(Version, DisplayVersionJoinsTheChannelWhenThereIsOne) {
    EXPECT_EQ(display_version(), "1.6.3-beta");
    EXPECT_EQ(display_version("1.6.3", ""), "1.6.3");
    EXPECT_EQ(display_version("2.0.0", "rc"), "2.0.0-rc");
    EXPECT_EQ(APP_VERSION(), "1.6.3-beta");
}

}  // namespace
}  // namespace brimsolt::app::version
