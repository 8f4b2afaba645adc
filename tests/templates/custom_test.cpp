/*
 * Exercises the loading of template folders that users put below a root's Custom Templates folder.
 * The tests build such folders in temporary roots, hand the roots and the reserved names to
 * load_all, and check its two results: the templates that loaded, keyed by name, and a sorted
 * report that also holds the refused folders with their reasons. Smaller tests cover the parts
 * this rests on: the text of a report entry, the choice of root folders and the names given to
 * exception kinds.
 */
#include "templates/custom.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <new>

#include "authoring/folder_fixture.hpp"
#include "authoring/schema.hpp"
#include "core/gzip.hpp"
#include "data/rmg_data.hpp"

namespace brimsolt::templates::custom {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const fs::path CLEAN = fs::path(BRIMSOLT_SOURCE_DIR) / "data/templates/clash";

// A custom folder `name` below root/Custom Templates, copied from a clean built-in one.
fs::path add_folder(const TempDir& root, const std::string& name) {
    // The parent has to exist first: a recursive copy creates the target folder itself but not the
    // folders above it.
    const fs::path folder = root.path() / CUSTOM_DIR_NAME / name;
    fs::create_directories(folder.parent_path());
    fs::copy(CLEAN, folder, fs::copy_options::recursive);
    return folder;
}

TEST(CustomEntry, Summaries) {
    auto t = std::make_shared<const domain::template_::Template>();
    struct Case {
        Entry entry;
        std::string expected;
    };
    // The last case has a line break inside its error. The summary indents only the start of each
    // message, so "  more" keeps just its own two spaces.
    const Case cases[] = {
        {{"forest", "/x/forest", t, {}, {}}, "forest  -  OK"},
        {{"forest", "/x/forest", nullptr, {}, {}}, "forest  -  NOT LOADED"},
        {{"forest", "/x/forest", t, {}, {"w1", "w2"}}, "forest  -  OK\n    note   w1\n    note   w2"},
        {{"f", "/x/f", nullptr, {"e1\n  more"}, {"w"}}, "f  -  NOT LOADED\n    ERROR  e1\n  more\n    note   w"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.entry.summary(), c.expected);
        // Only the template pointer decides ok(); notes beside a loaded template leave it true.
        EXPECT_EQ(c.entry.ok(), c.entry.template_ != nullptr);
    }
}

TEST(CustomRoots, DevelopmentRunHasOneRootAndEqualFoldersMerge) {
    // With the flag false the first path is dropped altogether, not merely moved behind the
    // second.
    EXPECT_EQ(detail::roots_of(false, "/opt/exe", "/opt/base"), (std::vector<std::string>{"/opt/base"}));
    EXPECT_EQ(detail::roots_of(true, "/opt/exe", "/opt/base"), (std::vector<std::string>{"/opt/exe", "/opt/base"}));
    // Case, slash direction, doubled slashes and dot segments do not make a different folder. The
    // first spelling is kept exactly as given, so the expected value is `same` and not
    // "/opt/base".
    for (const char* same : {"/Opt/Base/", "\\opt\\base", "/opt//base/.", "/opt/x/../base"})
        EXPECT_EQ(detail::roots_of(true, same, "/opt/base"), (std::vector<std::string>{same})) << same;
    EXPECT_EQ(custom_dir(), (fs::path(roots().front()) / "Custom Templates").string());
}

TEST(CustomLoad, OrderReservedNamesLintErrorsAndLoadFailures) {
    TempDir root, second;
    add_folder(root, "beta");
    add_folder(root, "alpha");
    // Needs a file system that tells case apart. Elsewhere this is the folder "alpha" again, and
    // the copy fails on files that already exist.
    add_folder(root, "Alpha");
    add_folder(root, "nexus-arena");
    add_folder(second, "beta");   // the first root wins the name
    add_folder(second, "gamma");  // found in the second root
    const fs::path lint_bad = add_folder(root, "lintbad");
    root.write("Custom Templates/lintbad/template.json", R"({"map_size": 77, "players": [0, 1]})");
    const fs::path load_bad = add_folder(root, "loadbad");
    root.write("Custom Templates/loadbad/template.json",
               R"({"map_size": 76, "players": [0, 1], "teams": [[0], [1]], "base_h4c": "../elsewhere.h4c",
                   "layout": {"west": [0.0, -1.0], "middle": [0.0, 0.0], "east": [0.0, 1.0]}})");
    // Neither a folder without a template file nor a loose file counts as a template, so both are
    // absent from the report below, even as errors.
    root.write("Custom Templates/no_template/zones/1.json", "{}");
    root.write("Custom Templates/plain_file.json", "{}");
    const fs::path scrambled = root.path() / CUSTOM_DIR_NAME / "scrambled";
    fs::create_directories(scrambled);
    for (const char* rel : {"template.json", "connections.json", "zones/1.json", "zones/2.json", "zones/3.json"})
        root.write(std::string("Custom Templates/scrambled/") + rel, root.read(std::string("Custom Templates/alpha/") + rel), true);

    // The second argument holds the names that built-in templates already use.
    auto [loaded, report] = load_all({root.str(), second.str()}, {"nexus_arena", "nexus-arena"});
    std::vector<std::string> names, loaded_names;
    for (const auto& e : report) names.push_back(e.name);
    for (const auto& [name, t] : loaded) loaded_names.push_back(name);
    // Both roots merge into one list in byte order: "Alpha" sorts before "alpha", and "gamma" from
    // the second root lands before "lintbad" from the first.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha", "beta", "gamma", "lintbad", "loadbad", "nexus-arena",
                                               "scrambled"}));
    EXPECT_EQ(loaded_names, (std::vector<std::string>{"Alpha", "alpha", "beta", "gamma", "scrambled"}));
    // The init-capture gives the lambda a real variable to refer to, since a structured binding
    // cannot be captured directly in C++17. An unknown name yields an empty Entry, which is not
    // ok() either, so lintbad is also checked for having errors.
    const auto entry = [&report = report](const std::string& name) {
        for (const auto& e : report)
            if (e.name == name) return e;
        return Entry{};
    };
    EXPECT_EQ(entry("beta").folder, (root.path() / CUSTOM_DIR_NAME / "beta").string());
    EXPECT_EQ(entry("beta").template_, loaded.at("beta"));
    EXPECT_EQ(entry("nexus-arena").summary(),
              "nexus-arena  -  NOT LOADED\n    ERROR  the name 'nexus-arena' is already used by a built-in template - "
              "rename the folder");
    EXPECT_FALSE(entry("lintbad").ok());
    EXPECT_FALSE(entry("lintbad").errors.empty());
    const auto bad = entry("loadbad");
    // Stops the test here on a mismatch, because the next check indexes the list.
    ASSERT_EQ(bad.errors.size(), 1u);
    // What the loader refuses, the lint refuses first, in the loader's words and without the
    // folder's machine path.
    EXPECT_EQ(bad.errors[0], "template.json: base_h4c: \"../elsewhere.h4c\" must name a file inside the template folder "
                             "(no absolute path, no '..')");
}

TEST(CustomLoad, ValidationRefusalIsReportedAsRuntimeError) {
    EXPECT_EQ(detail::kind_name(authoring::schema::ValidationError("x")), "RuntimeError");
    EXPECT_EQ(detail::kind_name(core::FileNotFoundError("x")), "FileNotFoundError");
    EXPECT_EQ(detail::kind_name(std::bad_alloc()), "MemoryError");
}

TEST(CustomLoad, AFolderThatExpandsPastTheCapIsOneReportEntry) {
    TempDir root;
    add_folder(root, "fine");
    const fs::path bomb = add_folder(root, "bomb");
    fs::remove(bomb / "template.json");
    // A small file that would expand to more than the data store takes.
    const std::string huge(data::rmg_data::MAX_CONTENT_BYTES + 1, ' ');
    // The content is compressed first and XORed with the key second, so a reader has to undo the
    // XOR before it can expand it. The text is one byte over the cap.
    std::ofstream(bomb / "template.json.enc", std::ios::binary)
        << data::rmg_data::detail::xor_stream(data::rmg_data::detail::key(), core::gzip_member(huge, 1, 0));
    auto [loaded, report] = load_all({root.str()}, {});
    // The oversized folder must not stop the load: "fine" still gets its entry, after "bomb" by
    // name.
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(report[0].name, "bomb");
    EXPECT_FALSE(report[0].ok());
    ASSERT_FALSE(report[0].errors.empty());
    EXPECT_NE(report[0].errors[0].find("larger than"), std::string::npos) << report[0].errors[0];
    EXPECT_TRUE(report[1].ok());
    EXPECT_EQ(loaded.size(), 1u);
}

TEST(CustomLoad, NoCustomFolderAnywhereGivesNothing) {
    TempDir root;
    auto [loaded, report] = load_all({(root.path() / "missing").string()}, {});
    EXPECT_TRUE(loaded.empty());
    EXPECT_TRUE(report.empty());
}

}  // namespace
}  // namespace brimsolt::templates::custom
