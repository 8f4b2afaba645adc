/*
 * Checks how the settings record is read, written and saved, where its folders lie, and which
 * template and faction choices are offered. One test pins the exact text of settings_text; the
 * save tests then use that function for the bytes they expect on disk. full_record supplies the
 * filled-in record to both. The files are made in scratch folders, and the failure cases look at
 * what is left there as well as at what is returned.
 */
#include "app/settings.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/env_var.hpp"
#include "core/json.hpp"
#include "data/scratch_dir.hpp"
#include "domain/template.hpp"

namespace brimsolt::app::rmg_gui {
namespace {

namespace fs = std::filesystem;
using app::testing::EnvVar;
using brimsolt::testing::ScratchDir;
using core::Json;

// A file that cannot be opened gives an empty string, the same as an empty file. Binary mode keeps
// the bytes as they are on disk.
std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Feeds the reader good and bad files and compares the record it returns. The result has to be an
// object whatever lies at the path, so that keys can be looked up without checking the type first.
TEST(Settings, ReaderKeepsOnlyAnObjectAndAnythingElseReadsAsEmpty) {
    ScratchDir dir;
    struct Case {
        const char* what;
        std::string text;
        const char* want;  // JSON of the record read
    };
    const Case cases[] = {
        {"a list", "[1, 2]", "{}"},
        {"a number", "42", "{}"},
        {"a text", "\"Nexus Cross (L)\"", "{}"},
        {"null", "null", "{}"},
        {"a syntax error", "{\"name\": \"x\",}", "{}"},
        {"a cut-off object", "{\"name\": ", "{}"},
        {"an empty file", "", "{}"},
        {"a byte-order mark", "\xEF\xBB\xBF{\"name\": \"x\"}", "{}"},
        {"bytes that are not UTF-8", "{\"name\": \"\xFF\"}", "{}"},
        {"nesting too deep", std::string(2000, '[') + std::string(2000, ']'), "{}"},
        // Present keys keep their stored values (null and empty included), unknown keys and
        // the file's member order stay as they are; the form checks the values.
        {"an object", R"({"zz": 1, "native_soils": null, "name": "", "pos": [3, 4], "red": "life"})",
         R"({"zz": 1, "native_soils": null, "name": "", "pos": [3, 4], "red": "life"})"},
        {"non-ASCII escapes", R"({"template": "Mine  \u2605"})", "{\"template\": \"Mine  \xE2\x98\x85\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir.write("rmg_gui.json", c.text);
        const Json got = detail::_load_settings(file);
        EXPECT_TRUE(got.is_object());
        EXPECT_EQ(got.dump(), Json::parse(c.want).dump());
    }
    EXPECT_EQ(detail::_load_settings(dir.path() / "missing.json"), Json::object());
    EXPECT_EQ(detail::_load_settings(dir.path()), Json::object()) << "a folder is not a file";
    // A pipe at the path is never waited on, and a file beyond the size limit is not read.
    ASSERT_EQ(::mkfifo((dir.path() / "pipe.json").c_str(), 0600), 0);
    // Nothing has the pipe open for writing, so a reader that opened it in the usual blocking way
    // would hang the test here instead of failing it.
    EXPECT_EQ(detail::_load_settings(dir.path() / "pipe.json"), Json::object());
    // The value alone fills the limit and the text round it adds 12 bytes. The JSON is valid, so
    // an empty result can come from the size and not from a syntax error.
    const std::string big = R"({"name": ")" + std::string(detail::MAX_SETTINGS_BYTES, 'x') + R"("})";
    EXPECT_EQ(detail::_load_settings(dir.write("big.json", big)), Json::object());
    // The text round the value is 10 bytes before it and 2 after, so this file is exactly
    // MAX_SETTINGS_BYTES long: the limit itself is still accepted.
    const std::string at_limit = R"({"name": ")" + std::string(detail::MAX_SETTINGS_BYTES - 12, 'x') + R"("})";
    EXPECT_EQ(detail::_load_settings(dir.write("at_limit.json", at_limit)).at("name").get<std::string>().size(),
              detail::MAX_SETTINGS_BYTES - 12);
}

// Gives each of the nine members in the written text a value other than its default, so one that
// is dropped or mixed up with another shows.
Settings full_record() {
    Settings d;
    d.name = "Ma \"carte\" \\ \xC3\xA9t\xC3\xA9";  // quotes, a backslash, "é" twice
    d.template_ = "Mine  \xE2\x98\x85";               // a custom label: the black star
    d.red = "Life (Haven)";
    d.blue = "Random";
    d.language = "ru";
    d.out = "/home/u/Documents/Brimsolt Maps \xF0\x9F\x97\xBA";  // outside the BMP: two escapes
    d.native_soils = false;
    d.arena = true;
    d.pos = std::pair{-12, 340};
    return d;
}

TEST(Settings, WriterBytesAreExact) {
    Settings d = full_record();
    // Fixes the key order, the indent of two spaces, one list element to a line and no newline
    // after the last brace. Characters beyond ASCII are escaped in lower-case hex; U+1F5FA becomes
    // the surrogate pair d83d, ddfa.
    EXPECT_EQ(detail::settings_text(d),
              "{\n"
              "  \"name\": \"Ma \\\"carte\\\" \\\\ \\u00e9t\\u00e9\",\n"
              "  \"template\": \"Mine  \\u2605\",\n"
              "  \"red\": \"Life (Haven)\",\n"
              "  \"blue\": \"Random\",\n"
              "  \"language\": \"ru\",\n"
              "  \"out\": \"/home/u/Documents/Brimsolt Maps \\ud83d\\uddfa\",\n"
              "  \"native_soils\": false,\n"
              "  \"arena\": true,\n"
              "  \"pos\": [\n"
              "    -12,\n"
              "    340\n"
              "  ]\n"
              "}");
    // In a default record the unset `pos` is left out altogether, not written as null, while empty
    // texts keep their keys.
    d = Settings{};
    EXPECT_EQ(detail::settings_text(d),
              "{\n"
              "  \"name\": \"\",\n"
              "  \"template\": \"\",\n"
              "  \"red\": \"\",\n"
              "  \"blue\": \"\",\n"
              "  \"language\": \"\",\n"
              "  \"out\": \"\",\n"
              "  \"native_soils\": true,\n"
              "  \"arena\": false\n"
              "}");
}

TEST(Settings, SaveCreatesTheFolderReplacesTheFileAndReadsBack) {
    ScratchDir scratch;
    const fs::path dir = scratch.path() / "config" / "Brimsolt";
    Settings d = full_record();
    // Neither "config" nor "Brimsolt" has been made yet, so the save has to create both levels.
    detail::_save_settings(d, dir);
    const fs::path file = dir / "rmg_gui.json";
    EXPECT_EQ(read_bytes(file), detail::settings_text(d));

    // Reading back shows that the escapes, the surrogate pair included, turn into the same UTF-8
    // bytes that were saved.
    const Json back = detail::_load_settings(file);
    EXPECT_EQ(back.at("template").get<std::string>(), d.template_);
    EXPECT_EQ(back.at("name").get<std::string>(), d.name);
    EXPECT_EQ(back.at("out").get<std::string>(), d.out);
    EXPECT_EQ(back.at("pos"), Json::array({-12, 340}));

    // The second record is shorter, with no position and a shorter name, so a tail of the first
    // file left behind would break the byte comparison.
    d.pos.reset();
    d.name = "second";
    detail::_save_settings(d, dir);
    EXPECT_EQ(read_bytes(file), detail::settings_text(d));
    EXPECT_FALSE(detail::_load_settings(file).contains("pos"));
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<fs::path>{file}) << "no temporary file stays behind";
}

TEST(Settings, SaveThatCannotWriteIsAbandonedQuietly) {
    ScratchDir scratch;
    const fs::path blocker = scratch.write("taken", "not a folder");
    // First the target folder is itself a regular file, then its parent is. No folder can be made
    // in either place, and the file in the way must keep its contents.
    EXPECT_NO_THROW(detail::_save_settings(full_record(), blocker));
    EXPECT_NO_THROW(detail::_save_settings(full_record(), blocker / "below"));
    EXPECT_EQ(read_bytes(blocker), "not a folder");
    // A folder where the file should be: the rename fails and nothing changes.
    fs::create_directories(scratch.path() / "cfg" / "rmg_gui.json");
    EXPECT_NO_THROW(detail::_save_settings(full_record(), scratch.path() / "cfg"));
    EXPECT_TRUE(fs::is_directory(scratch.path() / "cfg" / "rmg_gui.json"));
    // The one entry is the folder in the way: a temporary file left after the failed rename would
    // make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path() / "cfg"), fs::directory_iterator()), 1);
}

// Only a regular file is replaced: a pipe (which the reader skips too) would otherwise be
// written in place and hold the closing window until something read it; a link to a device
// is left as it is.
TEST(Settings, SaveLeavesAnythingButARegularFileAlone) {
    ScratchDir scratch;
    const fs::path pipe_dir = scratch.path() / "pipe", device_dir = scratch.path() / "device";
    fs::create_directories(pipe_dir);
    fs::create_directories(device_dir);
    ASSERT_EQ(::mkfifo((pipe_dir / "rmg_gui.json").c_str(), 0600), 0);
    // A reader keeps a write from blocking should the pipe be written after all.
    const int reader = ::open((pipe_dir / "rmg_gui.json").c_str(), O_RDONLY | O_NONBLOCK);
    // With O_NONBLOCK a read-only open of a pipe succeeds at once, even though no writer exists.
    ASSERT_GE(reader, 0);
    fs::create_symlink("/dev/null", device_dir / "rmg_gui.json");
    for (const fs::path& dir : {pipe_dir, device_dir}) EXPECT_NO_THROW(detail::_save_settings(full_record(), dir));
    char byte = 0;
    // A read of 0 means the pipe is empty and has no writer. Bytes written by the save would still
    // be buffered, since this descriptor was open throughout, and the read would return 1.
    EXPECT_EQ(::read(reader, &byte, 1), 0) << "nothing was written into the pipe";
    ::close(reader);
    // symlink_status looks at the entry itself, so a link replaced by a regular file would show;
    // following it would report on /dev/null instead.
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe_dir / "rmg_gui.json")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(device_dir / "rmg_gui.json")));
    for (const fs::path& dir : {pipe_dir, device_dir})
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << dir;
}

TEST(Settings, FoldersFollowTheUserEnvironment) {
    // HOME points at a scratch folder, so the expected paths do not depend on the account that
    // runs the test.
    ScratchDir home;
    EnvVar home_var("HOME", home.path().c_str());
    EnvVar documents_var("XDG_DOCUMENTS_DIR", nullptr);
    {
        EnvVar config("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(detail::app_dir(), home.path() / ".config" / "Brimsolt");
    }
    {
        EnvVar config("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(detail::app_dir(), fs::path("/cfg/Brimsolt"));
    }
    // No documents folder yet: the maps go to the home folder. Nothing is created.
    EXPECT_EQ(detail::_default_out_dir(), (home.path() / "Brimsolt Maps").string());
    // Asking for the default folder must have no side effect on the disk.
    EXPECT_FALSE(fs::exists(home.path() / "Brimsolt Maps"));
    fs::create_directories(home.path() / "Documents");
    // The same call now gives another answer, so the result of the first one must not be cached.
    EXPECT_EQ(detail::_default_out_dir(), (home.path() / "Documents" / "Brimsolt Maps").string());
    // A file named "Documents" is not a documents folder.
    {
        ScratchDir other;
        other.write("Documents", "");
        EnvVar other_home("HOME", other.path().c_str());
        EXPECT_EQ(detail::_default_out_dir(), (other.path() / "Brimsolt Maps").string());
    }
}

// Only the name is set; the choices are tested on the map key and this name.
templates::custom::TemplatePtr named(const std::string& name) {
    auto t = std::make_shared<domain::template_::Template>();
    t->name = name;
    return t;
}

TEST(Settings, TemplateChoicesListOfferedBuiltinsThenCustomsBySortedName) {
    // Registered in an order of their own, with an alias and a built-in that has no label.
    templates::custom::TemplateMap registered;
    // Five built-ins are registered but three are expected: "nexus" and "jungle" must not be
    // offered. No "built-in ..." name appears in the expected labels, so those do not come from
    // the template's name.
    for (const char* name : {"clash", "nexus_m", "nexus_cross", "nexus", "jungle"})
        registered.emplace(name, named("built-in " + std::string(name)));
    // Three templates share a name. The first in key order, "a_twin", keeps the plain label though
    // "b_twin" is registered before it; the later ones get their key in brackets.
    registered.emplace("b_twin", named("Twin"));
    registered.emplace("a_twin", named("Twin"));
    registered.emplace("c_twin", named("Twin"));
    registered.emplace("nameless", named(""));
    registered.emplace("Zed", named("Zed"));
    // This has the same name as the label of the built-in "clash". The star already tells them
    // apart, so no key is added.
    registered.emplace("star", named("Clash (S)"));

    // Customs are ordered by key, not by label: "star" comes last although its label starts with
    // "Clash". An empty name falls back to the key, as for "nameless".
    const std::vector<TemplateChoice> want = {
        {"nexus_cross", "Nexus Cross (L)"},
        {"nexus_m", "Nexus Cross (M)"},
        {"clash", "Clash (S)"},
        {"Zed", "Zed  \xE2\x98\x85"},  // capitals sort first
        {"a_twin", "Twin  \xE2\x98\x85"},
        {"b_twin", "Twin  \xE2\x98\x85 (b_twin)"},
        {"c_twin", "Twin  \xE2\x98\x85 (c_twin)"},
        {"nameless", "nameless  \xE2\x98\x85"},
        {"star", "Clash (S)  \xE2\x98\x85"},
    };
    // The second argument lists the keys of the customs, shuffled here to show that the result
    // does not follow its order.
    EXPECT_EQ(detail::_template_choices(registered, {"star", "nameless", "c_twin", "a_twin", "Zed", "b_twin"}),
              want);
    // With nothing registered the built-in labels are not offered either.
    EXPECT_TRUE(detail::_template_choices({}, {}).empty());
}

TEST(Settings, FactionChoicesAndTheirIds) {
    EXPECT_EQ(detail::_faction_choices(),
              (std::vector<std::string>{"Random", "Life (Haven)", "Nature (Preserve)", "Order (Academy)",
                                        "Death (Necropolis)", "Might (Stronghold)", "Chaos (Asylum)"}));
    struct Case {
        const char* label;
        std::optional<std::string> want;
    };
    // A label has to match exactly: a bare id, another case or a trailing space gives nullopt.
    // "Random" gives nullopt as well, so the result alone does not tell it from an unknown label.
    const Case cases[] = {
        {"Random", std::nullopt},       {"Chaos (Asylum)", "chaos"},  {"Life (Haven)", "life"},
        {"Might (Stronghold)", "might"}, {"life", std::nullopt},       {"chaos (asylum)", std::nullopt},
        {"Chaos (Asylum) ", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::_label_to_faction(c.label), c.want) << c.label;
    // Ties the two functions together: a label that is offered but has no id fails here, even if
    // the table above lacks it.
    for (const auto& label : detail::_faction_choices()) {
        if (label != RANDOM_LABEL) {
            EXPECT_TRUE(detail::_label_to_faction(label)) << label;
        }
    }
}

}  // namespace
}  // namespace brimsolt::app::rmg_gui
