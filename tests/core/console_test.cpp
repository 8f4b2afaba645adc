/*
 * Checks that console() writes to the innermost live ConsoleRedirect and returns to the previous
 * stream when that object leaves scope, down to std::cerr.
 */
#include "core/console.hpp"

#include <gtest/gtest.h>

#include <sstream>

using namespace brimsolt::core;

TEST(Console, RedirectionsNestAndRestore) {
    std::ostringstream outer, inner;
    {
        ConsoleRedirect a(outer);
        console() << "one\n";
        {
            ConsoleRedirect b(inner);
            console() << "two\n";
        }
        console() << "three\n";
        // Text sent to the null stream appears in neither buffer.
        ConsoleRedirect quiet(null_stream());
        console() << "gone\n";
    }
    EXPECT_EQ(outer.str(), "one\nthree\n");
    EXPECT_EQ(inner.str(), "two\n");
    EXPECT_EQ(&console(), &std::cerr);
}
