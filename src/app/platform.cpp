/*
 * Finds the user's folders from environment variables with fixed fallbacks, and hands a folder to
 * the desktop's file browser. The folder lookups build on home_dir and create nothing on disk.
 */
#include "app/platform.hpp"

#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <pwd.h>
#include <unistd.h>

extern char** environ;

namespace brimsolt::app::platform {
namespace {

// An absolute folder from the environment variable, or nothing.
std::filesystem::path env_folder(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return {};
    std::filesystem::path p(value);
    // A relative value counts as unset, since its meaning would change with the working directory.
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

bool open_folder(const std::filesystem::path& folder) {
    std::string program = "xdg-open";
    std::string path = folder.string();
    char* argv[] = {program.data(), path.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
    // waitpid blocks until the child exits, so it runs on its own thread and the caller returns at
    // once; without it the finished child would stay a zombie. The pid is captured by value
    // because this function's locals are gone by then.
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return true;
}

}  // namespace brimsolt::app::platform
