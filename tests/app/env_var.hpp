// Sets an environment variable for the scope of one test and restores it afterwards.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace brimsolt::app::testing {

class EnvVar {
public:
    // A null `value` unsets the variable.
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
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace brimsolt::app::testing
