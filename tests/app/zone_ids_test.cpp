// Zone ids the loader accepts, whatever they are (negative, beyond 32 bits, texts), give the
// same map with the native routines and with their portable twins. Each twin runs in a child
// process of this test program, since the switch is read once per process.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "authoring/folder_fixture.hpp"
#include "authoring/loader.hpp"
#include "core/console.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "domain/template.hpp"
#include "driver/map_generator.hpp"
#include "grid/tile_map.hpp"
#include "mapfile/h4c_map.hpp"

namespace brimsolt::app {
namespace {

namespace fs = std::filesystem;
using core::Json;

// The ids that replace the small template's zones 1, 2 and 3.
struct IdCase {
    const char* name;
    Json ids[3];
};

const std::vector<IdCase>& id_cases() {
    static const std::vector<IdCase> cases{
        {"negative", {-1, -2, -3}},  // -1 and -2 are the native layer's barrier and passage values
        {"large", {Json(std::int64_t{1} << 31), Json(std::int64_t{1} << 40), Json(-(std::int64_t{1} << 33))}},
        {"text", {"w", "e", "mid"}},
    };
    return cases;
}

Json read_json(const fs::path& p) {
    std::ifstream in(p);
    return Json::parse(in);
}

// The small built-in template with its zone ids replaced, written as a folder and loaded as
// the loader reads any folder.
domain::template_::Template renumbered(const IdCase& c, const fs::path& dir) {
    fs::copy(core::program_dir() / "templates" / "clash", dir, fs::copy_options::recursive);
    const auto id_of = [&](const Json& old) { return c.ids[old.get<int>() - 1]; };
    for (int n = 1; n <= 3; ++n) {
        const fs::path zone = dir / "zones" / (std::to_string(n) + ".json");
        Json z = read_json(zone);
        z["id"] = id_of(z["id"]);
        std::ofstream(zone) << z.dump(2);
    }
    Json links = read_json(dir / "connections.json");
    for (Json& l : links) {
        l["zone_a"] = id_of(l["zone_a"]);
        l["zone_b"] = id_of(l["zone_b"]);
    }
    std::ofstream(dir / "connections.json") << links.dump(2);
    return authoring::loader::load(dir.string());
}

// Run only by the test below, in a child process (hence disabled): writes the map of the
// case named by BRIMSOLT_ZONE_ID_CASE to BRIMSOLT_ZONE_ID_OUT.
TEST(ZoneIdProbe, DISABLED_WritesTheMapOfOneCase) {
    const char* name = std::getenv("BRIMSOLT_ZONE_ID_CASE");
    const char* out = std::getenv("BRIMSOLT_ZONE_ID_OUT");
    if (!name || !out) GTEST_SKIP() << "run by ZoneIds.NativeAndPortableGiveTheSameMap";
    std::ostringstream sink;
    core::ConsoleRedirect quiet(sink);
    for (const IdCase& c : id_cases()) {
        if (std::string(c.name) != name) continue;
        brimsolt::testing::TempDir dir;
        domain::template_::Template t = renumbered(c, dir.path() / "t");
        generator::MapStateOptions o;
        o.seed = 3;
        driver::generate_map(t, o).save(out);
    }
}

// Runs the probe for one case with BRIMSOLT_NATIVE set to `native`; the exit status.
int run_probe(const std::string& name, const std::string& native, const std::string& out) {
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("BRIMSOLT_NATIVE", native.c_str(), 1);
        setenv("BRIMSOLT_ZONE_ID_CASE", name.c_str(), 1);
        setenv("BRIMSOLT_ZONE_ID_OUT", out.c_str(), 1);
        char filter[] = "--gtest_filter=ZoneIdProbe.*";
        char disabled[] = "--gtest_also_run_disabled_tests";
        char self[] = "/proc/self/exe";
        char* argv[] = {self, filter, disabled, nullptr};
        execv(self, argv);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ZoneIds, NativeAndPortableGiveTheSameMap) {
    ASSERT_NE(grid::tile_map::detail::_core(), nullptr) << "the native library is not loaded";
    brimsolt::testing::TempDir dir;
    for (const IdCase& c : id_cases()) {
        SCOPED_TRACE(c.name);
        const fs::path native = dir.path() / (std::string(c.name) + ".native.h4c");
        const fs::path portable = dir.path() / (std::string(c.name) + ".portable.h4c");
        ASSERT_EQ(run_probe(c.name, "1", native.string()), 0);
        ASSERT_EQ(run_probe(c.name, "0", portable.string()), 0);
        const std::string a = file_bytes(native), b = file_bytes(portable);
        ASSERT_FALSE(a.empty());
        EXPECT_TRUE(a == b) << "the native and the portable map differ";
    }
}

}  // namespace
}  // namespace brimsolt::app
