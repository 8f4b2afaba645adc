/*
 * Proves that a built program can do its whole job, from the native library to saved maps. The
 * checks run in order, and each failure they catch writes a message to the error stream and ends
 * the run with 1, so later steps rely on what earlier ones established. The private folder is
 * settled before anything is written, because the sample map and the report both go there. The
 * sizes collected from the sample maps end up in the success line.
 */
#include "app/selftest.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/cli_generate.hpp"
#include "core/console.hpp"
#include "core/ordered_map.hpp"
#include "core/paths.hpp"
#include "domain/template.hpp"
#include "driver/map_generator.hpp"
#include "grid/tile_map.hpp"
#include "mapfile/h4c_map.hpp"
#include "placement/quests/quest.hpp"
#include "templates/registry.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace brimsolt::app {

namespace {

// An empty language is passed on as an empty option, so a case can also exercise generation with
// no language chosen.
struct SampleCase {
    const char* template_name;
    std::optional<std::string> language;
    bool overrides;  // Red "life" and Blue "death"
};

// The rows differ on purpose: one sets both language and factions, one only factions, and one
// neither.
const SampleCase CASES[] = {
    {"nexus_m", "ru", true},
    {"mt_nexus", std::nullopt, true},
    {"apocalypse", std::nullopt, false},
};

// Makes the private folder (mode 0700) or checks the one that is there: a real folder, not a
// link, owned by this user and open to no one else. Returns the reason when it cannot be used.
std::optional<std::string> make_private_folder(const std::filesystem::path& folder) {
    // An existing folder is accepted here because an earlier run leaves its own behind; the checks
    // below decide whether it can be used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::strerror(errno);
    struct stat st {};
    // lstat looks at the entry itself, so a link to a folder is reported as a link and fails the
    // next test; stat would follow it.
    if (::lstat(folder.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return "it is not a folder";
    if (st.st_uid != ::geteuid()) return "it belongs to another user";
    // Any group or other bit refuses the folder: mode 0700 passes, 0750 does not.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) return "other users can open it";
    return std::nullopt;
}

// " <folder> (from TMPDIR)" for the variable the temporary folder is read from, in the order
// the library reads them; empty when none is set.
std::string temp_folder_named() {
    for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"})
        if (const char* value = std::getenv(name)) return std::string(" ") + value + " (from " + name + ")";
    return {};
}

}  // namespace

std::filesystem::path selftest_folder(std::error_code& ec) {
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) return {};
    // The effective user id keeps users of one shared temporary folder apart, and it is the same
    // id the ownership check compares with.
    return temp / ("brimsolt-selftest-" + std::to_string(::geteuid()));
}

int _selftest(std::ostream& out, std::ostream& err) {
    namespace fs = std::filesystem;
    const grid::tile_map::detail::NativeCore* core = grid::tile_map::detail::_core();
    if (!core) {
        err << "SELFTEST FAIL: the native core (brimsolt_core) cannot be loaded\n";
        return 1;
    }
    // A loaded library must also answer a call correctly: 41 has to come back as 42.
    if (core->ping(41) != 42) {
        err << "SELFTEST FAIL: native core ping() returned wrong value\n";
        return 1;
    }
    const std::string native_version = core->core_version();
    std::error_code temp_error;
    const fs::path folder = selftest_folder(temp_error);
    if (temp_error) {
        // Without it the folder would be made in the working folder instead.
        err << "SELFTEST FAIL: cannot use the temporary folder" << temp_folder_named() << ": "
            << temp_error.message() << "\n";
        return 1;
    }
    if (const auto why = make_private_folder(folder)) {
        err << "SELFTEST FAIL: cannot use the folder " << folder.string() << ": " << *why << "\n";
        return 1;
    }
    const fs::path sample = folder / "brimsolt_selftest.h4c";

    std::size_t huts = 0;
    try {
        // Loading may throw, which is reported apart from a load that succeeds with too few or too
        // many records.
        huts = placement::quests::quest::detail::_load_hut_blobs().size();
    } catch (const std::exception& e) {
        err << "SELFTEST FAIL: " << failure_message(e) << "\n";
        return 1;
    }
    const std::size_t soils = placement::quests::quest::detail::SOIL_FOLDER_.size();
    if (huts != soils) {
        err << "SELFTEST FAIL: quest hut blobs missing \u2014 got " << huts << "/" << soils
            << " soils (object_catalog not bundled?)\n";
        return 1;
    }

    std::vector<std::pair<std::string, std::size_t>> sizes;
    for (const SampleCase& c : CASES) {
        try {
            // Each case works on its own copy of the registered template.
            domain::template_::Template tmpl = *templates::registry::get(c.template_name);
            generator::MapStateOptions options;
            // The fixed seed gives every run the same input.
            options.seed = 1;
            options.name_override = "Selftest";
            options.language = c.language;
            if (c.overrides)
                options.faction_overrides = core::OrderedMap<int, std::string>{{0, "life"}, {1, "death"}};
            std::optional<mapfile::h4c_map::H4CMap> map;
            {
                // The redirect lasts only for this block, and it is destroyed before the buffer it
                // was given. An exception also unwinds it before the handler below reports the
                // failure.
                std::ostringstream discarded;
                core::ConsoleRedirect quiet(discarded);
                map = driver::generate_map(tmpl, options);
            }
            // All cases save to the same path, so each map replaces the previous one and only its
            // size is kept.
            sizes.emplace_back(c.template_name, map->save(sample));
        } catch (const std::exception& e) {
            err << "SELFTEST FAIL: " << c.template_name << ": " << failure_message(e) << "\n";
            return 1;
        }
    }

    std::string line = "SELFTEST OK: native_core=" + native_version +
                       ", hut_blobs=" + std::to_string(huts) + ", ";
    // The separator goes before every entry but the first, as in "a=10 bytes, b=20 bytes".
    for (std::size_t i = 0; i < sizes.size(); ++i)
        line += (i ? ", " : "") + sizes[i].first + "=" + std::to_string(sizes[i].second) + " bytes";
    out << line << "\n" << std::flush;
    try {
        core::write_file_atomic(folder / "brimsolt_selftest.txt", line + "\n");
    } catch (const std::exception&) {
        // The report file is a convenience: the line has been printed.
    }
    // The result is already printed, so a failed removal does not change the exit code.
    std::error_code ec;
    fs::remove(sample, ec);
    return 0;
}

}  // namespace brimsolt::app
