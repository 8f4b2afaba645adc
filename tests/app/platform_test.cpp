#include "app/platform.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace brimsolt::app::platform {
namespace {

// Sets an environment variable for the scope of one test and restores it afterwards.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvVar() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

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
        EnvVar config("XDG_CONFIG_HOME", c.config);
        EnvVar documents("XDG_DOCUMENTS_DIR", c.documents);
        EXPECT_EQ(appdata_dir(), c.want_config);
        EXPECT_EQ(documents_dir(), c.want_documents);
    }
}

}  // namespace
}  // namespace brimsolt::app::platform
