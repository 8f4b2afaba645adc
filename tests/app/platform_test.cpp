/*
 * Checks that the settings and documents folders come from the XDG variables when these hold
 * absolute paths, and from HOME when they are unset, empty or relative.
 */
#include "app/platform.hpp"

#include <gtest/gtest.h>

#include "app/env_var.hpp"

namespace brimsolt::app::platform {
namespace {

using testing::EnvVar;

TEST(Platform, UserFoldersFollowTheEnvironment) {
    EnvVar home("HOME", "/home/tester");
    struct Case {
        const char* config;
        const char* documents;
        const char* want_config;
        const char* want_documents;
    };
    const Case cases[] = {
        {nullptr, nullptr, "/home/tester/.config", "/home/tester/Documents"},
        {"/cfg", "/docs", "/cfg", "/docs"},
        {"", "", "/home/tester/.config", "/home/tester/Documents"},
        {"relative/cfg", "relative/docs", "/home/tester/.config", "/home/tester/Documents"},
    };
    for (const auto& c : cases) {
        // Both guards end with each pass and put the earlier values back, so no case sees the
        // variables of the one before.
        EnvVar config("XDG_CONFIG_HOME", c.config);
        EnvVar documents("XDG_DOCUMENTS_DIR", c.documents);
        EXPECT_EQ(appdata_dir(), c.want_config);
        EXPECT_EQ(documents_dir(), c.want_documents);
    }
}

}  // namespace
}  // namespace brimsolt::app::platform
