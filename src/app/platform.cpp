#include "app/platform.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace brimsolt::app::platform {
namespace {

// An absolute folder from the environment variable, or nothing.
std::filesystem::path env_folder(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return {};
    std::filesystem::path p(value);
    return p.is_absolute() ? p : std::filesystem::path();
}

}  // namespace

std::filesystem::path home_dir() {
    if (auto home = env_folder("HOME"); !home.empty()) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return std::filesystem::path("/");
}

std::filesystem::path appdata_dir() {
    if (auto dir = env_folder("XDG_CONFIG_HOME"); !dir.empty()) return dir;
    return home_dir() / ".config";
}

std::filesystem::path documents_dir() {
    if (auto dir = env_folder("XDG_DOCUMENTS_DIR"); !dir.empty()) return dir;
    return home_dir() / "Documents";
}

}  // namespace brimsolt::app::platform
