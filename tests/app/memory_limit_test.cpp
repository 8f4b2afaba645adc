// The program under limits of address space. The sanitizers reserve far more address space
// than any limit here leaves, so the test is built where they are not: in the release build's
// finished-map check, and in a test build without them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/program_run.hpp"

namespace brimsolt::app {
namespace app_memory_limit_test {

namespace fs = std::filesystem;
using program_run::Outcome;
using program_run::ProgramTest;

#if !BRIMSOLT_SANITIZED
// Every mode runs in the memory its work needs: under a limit of address space an extra-large
// heap step never takes it. Where memory runs out, one line says so and the exit code is 1.
TEST_F(ProgramTest, UnderAMemoryLimitEachModeRunsOrSaysMemoryRanOut) {
    const fs::path map = root_ / "limited.h4c";
    const struct {
        std::string limits;
        std::vector<std::string> args;
        int code;
        std::string out_starts, err_ends;
    } cases[] = {
        {"-v 250000", {"--generate", "--help"}, 0, "usage: Brimsolt_RMG --generate", ""},
        {"-v 250000", {"--generate", "--template", "clash", "--seed", "1", "--out", map.string()}, 0,
         "OK template=clash seed=1 ", ""},
        {"-v 250000", {"--selftest"}, 0, "SELFTEST OK: ", ""},
        // A small map fits in 40 MB, a large one does not.
        {"-v 40000", {"--generate", "--template", "clash", "--seed", "1", "--info"}, 0, "INFO (dry run", ""},
        {"-v 40000", {"--generate", "--template", "nexus_cross", "--seed", "1", "--out", map.string()}, 1, "",
         "generation failed: out of memory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limits + " " + c.args.back());
        const Outcome r = run(c.args, {}, {.limits = c.limits});
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(r.out.rfind(c.out_starts, 0), 0u) << r.out;
        EXPECT_TRUE(r.err.ends_with(c.err_ends)) << r.err;
        for (const char* internal : {"bad_alloc", "MemoryError", "terminate"})
            EXPECT_EQ(r.err.find(internal), std::string::npos) << r.err;
        if (c.code != 0) {
            EXPECT_FALSE(fs::exists(map));
        }
        fs::remove(map);
    }
}
#endif

}  // namespace app_memory_limit_test
}  // namespace brimsolt::app
