// The environment switch read at start-up, checked in child processes of this test program.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "grid/tile_map.hpp"

using brimsolt::grid::map_geometry::MapGeometry;
using brimsolt::grid::tile_map::TileMap;

// Run by the test below in a child process: prints which store the factory gives.
TEST(NativeSwitchProbe, PrintsTheStoreKind) {
    std::cout << "store-kind:" << (TileMap(MapGeometry(76))->is_native() ? "native" : "portable")
              << ":end\n";
}

namespace {

// Runs this test program on the probe alone with BRIMSOLT_NATIVE set to `value` (unset when
// absent) and returns its standard output.
std::string run_probe(const std::optional<std::string>& value) {
    int fds[2];
    if (pipe(fds) != 0) return "";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        if (value)
            setenv("BRIMSOLT_NATIVE", value->c_str(), 1);
        else
            unsetenv("BRIMSOLT_NATIVE");
        char filter[] = "--gtest_filter=NativeSwitchProbe.*";
        char self[] = "/proc/self/exe";
        char* argv[] = {self, filter, nullptr};
        execv(self, argv);
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}

}  // namespace

TEST(NativeSwitch, OnlyTheExactTextZeroTurnsItOff) {
    ASSERT_NE(brimsolt::grid::tile_map::detail::_core(), nullptr);
    EXPECT_NE(run_probe(std::nullopt).find("store-kind:native:end"), std::string::npos);
    EXPECT_NE(run_probe("0").find("store-kind:portable:end"), std::string::npos);
    for (const char* on : {"", "00", " 0", "false"})
        EXPECT_NE(run_probe(on).find("store-kind:native:end"), std::string::npos) << "'" << on << "'";
}
