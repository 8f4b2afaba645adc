// The skeleton mode of the generator's developer command line, run as a user runs it: with
// the native routines and with their portable twins (BRIMSOLT_NATIVE=0) it prepares the map as
// a generation does, places the towns and writes the same picture file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int code = -1;
    std::string out;
};

// generator_dev --skeleton on `name`, its console into a file, with BRIMSOLT_NATIVE=0 or unset.
ToolRun skeleton(const std::string& name, bool native, const fs::path& out) {
    std::vector<std::string> args = {BRIMSOLT_GENERATOR_DEV, "--skeleton", "--template-name", name,
                                     "--seed", "1", "--out", out.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("BRIMSOLT_NATIVE=", 0) != 0) env.emplace_back(*e);
    if (!native) env.emplace_back("BRIMSOLT_NATIVE=0");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const fs::path log = out.string() + ".log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    ToolRun run;
    if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(log);
    std::ostringstream text;
    text << in.rdbuf();
    run.out = text.str();
    return run;
}

std::string bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SkeletonDemo, NativeAndPortableDrawTheSamePictureWithTheTownsPlaced) {
    const fs::path dir = fs::temp_directory_path() / ("brimsolt_skeleton_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // A small map, a sea and a two-level template (drawn as its players' level).
    for (const char* name : {"clash", "nexus_water", "apocalypse"}) {
        SCOPED_TRACE(name);
        const ToolRun native = skeleton(name, true, dir / "native.h4c");
        const ToolRun portable = skeleton(name, false, dir / "portable.h4c");
        ASSERT_EQ(native.code, 0) << native.out;
        ASSERT_EQ(portable.code, 0) << portable.out;
        EXPECT_EQ(native.out.find("could not be placed"), std::string::npos) << native.out;
        EXPECT_NE(native.out.find("skeleton demo map ->"), std::string::npos);
        const std::string a = bytes_of(dir / "native_skeleton.h4c");
        EXPECT_FALSE(a.empty());
        EXPECT_EQ(a, bytes_of(dir / "portable_skeleton.h4c"));
    }
    fs::remove_all(dir);
}

}  // namespace
