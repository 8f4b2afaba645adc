// The program as a user runs it, for the tests that start it: a copy of it with its data files
// in a folder of its own, started as a child process, its exit code and both output streams
// read back.
#pragma once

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

#include "app/env_var.hpp"

extern char** environ;

namespace brimsolt::app::program_run {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Outcome {
    int code = -1;
    std::string out, err;
};

// Where and how a run starts: its temporary folder (root/tmp when empty), its working folder
// (the test's own when empty) and limits of the shell's ulimit ("-f 4") set first.
struct Start {
    fs::path tmpdir{}, cwd{};
    std::string limits{};
};

// A copy of the program in a temporary folder: the executable, the native library and the
// data files next to them, and a custom templates folder holding one broken template, one
// whose map cannot be built (every link a portal) and one that loads with a note of the lint
// (the example with a key the format does not know).
class ProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = fs::temp_directory_path() / ("brimsolt_program_test_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "tmp");
        const fs::path bin = fs::path(BRIMSOLT_PROGRAM).parent_path();
        for (const char* exe : {"Brimsolt_RMG", "brimsolt_core.so"}) {
            std::error_code ec;
            fs::create_hard_link(bin / exe, root_ / exe, ec);
            if (ec) fs::copy_file(bin / exe, root_ / exe);
        }
        for (const char* data : {"assets", "db", "templates", "object_catalog", "catalog_db.json",
                                 "object_limits.json"})
            if (fs::exists(bin / data)) fs::copy(bin / data, root_ / data, fs::copy_options::recursive);
        fs::create_directories(root_ / "Custom Templates" / "broken");
        std::ofstream(root_ / "Custom Templates" / "broken" / "template.json") << "{ not json";
        const fs::path apart = root_ / "Custom Templates" / "apart";
        // Every link a portal: the lint passes it, and the portals leave zones without roads.
        fs::copy(bin / "templates" / "mt_nexus_m", apart, fs::copy_options::recursive);
        std::string links = read_file(apart / "connections.json");
        for (std::size_t at; (at = links.find("\"guarded\"")) != std::string::npos;)
            links.replace(at, 9, "\"portal\"");
        std::ofstream(apart / "connections.json") << links;
        const fs::path note = root_ / "Custom Templates" / "Note";
        fs::copy(bin / "Custom Templates" / "Example", note, fs::copy_options::recursive);
        std::string settings = read_file(note / "template.json");
        settings.insert(settings.find('{') + 1, "\n  \"colour\": \"red\",");
        std::ofstream(note / "template.json") << settings;
    }
    static void TearDownTestSuite() { fs::remove_all(root_); }

    // Runs the copy with `args`, its standard output into `stdout_to` (read back when it is
    // the default file).
    static Outcome run(const std::vector<std::string>& args, fs::path stdout_to = {}, const Start& start = {}) {
        testing::EnvVar tmp("TMPDIR", (start.tmpdir.empty() ? root_ / "tmp" : start.tmpdir).c_str());
        const fs::path out = stdout_to.empty() ? root_ / "stdout" : stdout_to, err = root_ / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (!start.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, start.cwd.c_str());
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // only what a user's shell hands on
        const std::string program = (root_ / "Brimsolt_RMG").string();
        const std::string shell = "/bin/sh", dash_c = "-c", script = "ulimit " + start.limits + " && exec \"$0\" \"$@\"";
        std::vector<char*> argv;
        if (!start.limits.empty())
            for (const std::string* a : {&shell, &dash_c, &script}) argv.push_back(const_cast<char*>(a->c_str()));
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        Outcome r;
        if (posix_spawn(&pid, argv.front(), &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        if (stdout_to.empty()) r.out = read_file(out);
        r.err = read_file(err);
        return r;
    }

    inline static fs::path root_;
};

}  // namespace brimsolt::app::program_run
