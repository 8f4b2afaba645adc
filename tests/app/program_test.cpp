// The program as a user runs it: a copy of it with its data files in a folder of its own,
// started as a child process, its exit code and both output streams read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "app/env_var.hpp"
#include "app/program_run.hpp"

namespace brimsolt::app {
namespace {

namespace fs = std::filesystem;

using program_run::Outcome;
using program_run::ProgramTest;
using program_run::read_file;
using program_run::Start;

TEST_F(ProgramTest, ExitCodesAndWhereTheirLinesGo) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out_has, err_has;
        std::string err_starts{}, err_lacks{};  // empty: not checked
    };
    const std::string too_long(65536, 'a');
    std::string longest;  // in the map's code page a byte a character, however UTF-8 spells it
    for (int i = 0; i < 65535; ++i) longest += "\u044F";
    const std::vector<Case> cases{
        {{"--generate", "--template", "clash"}, 2, "--out is required (or use --info", ""},
        {{"--generate", "--template", "clash", "--out", ""}, 2, "--out is required", ""},
        {{"--generate", "--out", "x.h4c"}, 2, "", "--template"},
        {{"--generate", "--template", "clash", "--seed", "abc", "--out", "x.h4c"}, 2, "", "--seed"},
        {{"--generate", "--template", "clash", "--bogus", "--out", "x.h4c"}, 2, "", "--bogus"},
        {{"--generate", "--template", "no_such", "--out", "x.h4c"}, 2,
         "unknown template 'no_such'. valid: ", ""},
        {{"--generate", "--template", "broken", "--out", "x.h4c"}, 2,
         "custom template 'broken' was not loaded:\n  ERROR  ", ""},
        {{"--generate", "--template", "clash", "--red", "elf", "--out", "x.h4c"}, 2, "",
         "argument --red RED: invalid choice: 'elf' (choose from life, nature, order, death, might, chaos)\n"},
        {{"--generate", "--template", "clash", "--red", "bogus", "--blue", "Life", "--lang", "xx", "--info", "--json"},
         2, "", "argument --red RED: invalid choice: 'bogus'"},
        {{"--generate", "--template", "clash", "--seed", "1", "--out",
          (root_ / "no such folder" / "x.h4c").string()},
         1, "", "generation failed: cannot write " + (root_ / "no such folder" / "x.h4c").string() +
                    ": No such file or directory\n"},
        // A map the run cannot build in full fails naming the parts, and no file is written; the
        // failure's report names its kind as a user reads it.
        {{"--generate", "--template", "apart", "--seed", "1", "--out", "x.h4c"}, 1, "",
         "\nValueError: the map could not be built in full ("},
        // A custom template's notes of the lint come first, as its report window shows them;
        // a built-in template has none.
        {{"--generate", "--template", "Note", "--seed", "1", "--info"}, 0, "INFO (dry run - no file written)\n",
         "colour", "Note  -  OK\n    note   template.json: unknown field "},
        {{"--generate", "--template", "clash", "--seed", "1", "--info"}, 0, "INFO (dry run", "", "", "  -  OK"},
        // A name the map file cannot hold is refused before any map is made for it.
        {{"--generate", "--template", "clash", "--name", too_long, "--out", "x.h4c"}, 2, "",
         "Brimsolt_RMG --generate: error: argument --name NAME: too long for the map file: 65536 characters (at "
         "most 65535)\n",
         "usage: ", "generation failed"},
        {{"--generate", "--template", "clash", "--seed", "1", "--name", longest, "--info"}, 0, "  name          : " + longest + "\n",
         ""},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a.substr(0, 40) + " ";
        SCOPED_TRACE(line);
        const Outcome r = run(c.args);
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
        EXPECT_EQ(r.err.rfind(c.err_starts, 0), 0u) << r.err;
        if (!c.err_lacks.empty()) EXPECT_EQ(r.err.find(c.err_lacks), std::string::npos) << r.err;
        if (c.code == 1) EXPECT_NE(r.err.find("\ngeneration failed: "), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("brimsolt::"), std::string::npos) << r.err;  // no C++ type names
        EXPECT_FALSE(fs::exists("x.h4c"));
    }
}

TEST_F(ProgramTest, StreamedBytesEqualTheFileAndADrawnSeedGivesTheSameMapAgain) {
    const fs::path file = root_ / "drawn.h4c";
    const Outcome drawn = run({"--generate", "--template", "clash", "--out", file.string()});
    ASSERT_EQ(drawn.code, 0) << drawn.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(drawn.out, m, std::regex("OK template=clash seed=(\\d+) ")))
        << drawn.out;
    const std::string seed = m[1];

    const Outcome streamed = run({"--generate", "--template", "clash", "--seed", seed, "--out", "-"});
    ASSERT_EQ(streamed.code, 0) << streamed.err;
    EXPECT_EQ(streamed.out, read_file(file));
    EXPECT_NE(streamed.err.find("OK template=clash seed=" + seed + " "), std::string::npos);
    EXPECT_NE(streamed.err.find(" -> <stdout>\n"), std::string::npos);
}

TEST_F(ProgramTest, OutputThatCannotBeWrittenFailsWithTheTargetAndTheReason) {
    struct Case {
        std::vector<std::string> args;
        fs::path stdout_to;
        std::string err_has;
    };
    const std::vector<Case> cases{
        {{"--out", "-"}, "/dev/full", "generation failed: cannot write the map to standard output: No space left on device\n"},
        {{"--info"}, "/dev/full", "cannot write the report to standard output: No space left on device\n"},
        {{"--out", "/dev/full"}, {}, "generation failed: cannot write /dev/full: No space left on device\n"},
        {{"--out", (root_ / "kept.h4c").string()}, "/dev/full",
         "cannot write the success line to standard output: No space left on device\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--generate", "--template", "clash", "--seed", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.err_has);
        const Outcome r = run(args, c.stdout_to);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("OK template="), std::string::npos) << r.err;
    }
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// Past a limit of the system a run fails with what failed, in a user's words, and leaves no
// file (and no temporary file) where the map was to go.
TEST_F(ProgramTest, ASystemLimitEndsTheRunWithItsReasonAndLeavesNoFile) {
    const fs::path folder = root_ / "limited";
    const fs::path map = folder / "x.h4c";
    const struct {
        std::string limits;
        std::vector<std::string> err_has;
    } cases[] = {
        {"-f 4", {"generation failed: cannot write " + map.string() + ": File too large\n"}},
        {"-n 5", {"cannot read the folder ", ": Too many open files\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limits);
        // The sanitizers test memory through a pipe of their own: without a file handle to
        // spare they report memory they cannot test as a fault of the program.
        if (BRIMSOLT_SANITIZED && c.limits.starts_with("-n")) continue;
        fs::create_directories(folder);
        const Outcome r = run({"--generate", "--template", "clash", "--seed", "1", "--out", map.string()}, {},
                              {.limits = c.limits});
        EXPECT_EQ(r.code, 1) << r.err;
        for (const auto& part : c.err_has) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
        for (const char* internal : {"filesystem_error", "__cxx11", "std::"})
            EXPECT_EQ(r.err.find(internal), std::string::npos) << r.err;
        EXPECT_TRUE(fs::is_empty(folder)) << fs::directory_iterator(folder)->path();
        fs::remove_all(folder);
    }
}

// With the temporary folder missing the self-test fails and names it; it makes no folder of its
// own in the working folder instead.
TEST_F(ProgramTest, SelftestWithoutATemporaryFolderFailsAndNamesIt) {
    const fs::path work = root_ / "work", missing = root_ / "no temporary folder";
    fs::create_directories(work);
    const Outcome r = run({"--selftest"}, {}, {.tmpdir = missing, .cwd = work});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "SELFTEST FAIL: cannot use the temporary folder " + missing.string() +
                         " (from TMPDIR): No such file or directory\n");
    EXPECT_TRUE(fs::is_empty(work));
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(ProgramTest, WithoutADisplayTheWindowModeSaysSoAndPointsToTheCommandLine) {
    testing::EnvVar no_display("DISPLAY", nullptr);
    for (const char* arg : {"--help", "--version"}) {
        SCOPED_TRACE(arg);
        const Outcome r = run({arg});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("Brimsolt_RMG: the window cannot open: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("Brimsolt_RMG --generate --help\n"), std::string::npos) << r.err;
    }
}

// The generator's help and its refusal of a bad option need no table: they answer even when
// the data files are gone, while a generation then fails on the first table it reads.
TEST_F(ProgramTest, GeneratorHelpAndBadOptionsNeedNoTables) {
    struct Restore {
        ~Restore() { fs::rename(root_ / "db.away", root_ / "db"); }
    };
    fs::rename(root_ / "db", root_ / "db.away");
    const Restore restore;
    const Outcome help = run({"--generate", "--help"});
    EXPECT_EQ(help.code, 0) << help.err;
    EXPECT_EQ(help.out.rfind("usage: Brimsolt_RMG --generate", 0), 0u) << help.out;
    const Outcome bad = run({"--generate", "--no-such-option"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("unrecognized arguments: --no-such-option"), std::string::npos) << bad.err;
    const Outcome generation = run({"--generate", "--template", "clash", "--out", (root_ / "x.h4c").string()});
    EXPECT_EQ(generation.code, 1);
    EXPECT_NE(generation.err.find("db"), std::string::npos) << generation.err;
    EXPECT_FALSE(fs::exists(root_ / "x.h4c"));
}

// Tcl, Tk and the X libraries are loaded when the window opens, never for the command line (the
// dynamic loader lists every library it loads when LD_DEBUG asks it to).
TEST_F(ProgramTest, OnlyTheWindowLoadsTclAndTk) {
    testing::EnvVar no_display("DISPLAY", nullptr);
    testing::EnvVar loader_log("LD_DEBUG", "libs");
    const struct {
        std::vector<std::string> args;
        bool loads;
    } cases[] = {{{"--generate", "--help"}, false}, {{"--version"}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        const Outcome r = run(c.args);
        ASSERT_NE(r.err.find("libc.so"), std::string::npos) << "no loader log: " << r.err;
        for (const char* lib : {"libtcl8.6.so", "libtk8.6.so"})
            EXPECT_EQ(r.err.find(std::string("find library=") + lib) != std::string::npos, c.loads) << lib;
        if (!c.loads) {
            EXPECT_EQ(r.err.find("libX11"), std::string::npos);
        }
    }
}

TEST_F(ProgramTest, InfoReportsItsKeysInOrderAsTextAndJson) {
    const Outcome text = run({"--generate", "--template", "clash", "--seed", "2", "--info"});
    ASSERT_EQ(text.code, 0) << text.err;
    const Outcome json = run({"--generate", "--template", "clash", "--seed", "2", "--info", "--json"});
    ASSERT_EQ(json.code, 0) << json.err;
    EXPECT_EQ(json.out.find('\n'), json.out.size() - 1) << "one line of JSON and nothing else";
    std::size_t in_text = 0, in_json = 0;
    EXPECT_EQ(text.out.rfind("INFO (dry run - no file written)\n", 0), 0u) << text.out;
    for (const char* key : {"template", "seed", "map_size", "objects", "quests", "payload_bytes",
                            "red", "blue", "language", "name", "native_soils", "arena", "guards",
                            "free_paths", "zones"}) {
        SCOPED_TRACE(key);
        const std::size_t t = text.out.find("\n  " + std::string(key) + " ", in_text);
        const std::size_t j = json.out.find("\"" + std::string(key) + "\": ", in_json);
        ASSERT_NE(t, std::string::npos) << text.out;
        ASSERT_NE(j, std::string::npos) << json.out;
        in_text = t;
        in_json = j;
    }
}

TEST_F(ProgramTest, SelftestPrintsOneLineAndLeavesOnlyItsReport) {
    const Outcome r = run({"--selftest"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(std::regex_match(r.out, std::regex("SELFTEST OK: native_core=0\\.1\\.0, hut_blobs=8, "
                                                   "nexus_m=\\d+ bytes, mt_nexus=\\d+ bytes, "
                                                   "apocalypse=\\d+ bytes\n")))
        << r.out;
    const fs::path folder = root_ / "tmp" / ("brimsolt-selftest-" + std::to_string(::geteuid()));
    EXPECT_EQ(read_file(folder / "brimsolt_selftest.txt"), r.out);
    EXPECT_FALSE(fs::exists(folder / "brimsolt_selftest.h4c"));
    EXPECT_EQ(fs::status(folder).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
}

TEST_F(ProgramTest, SelftestFailsOnAMissingHutRecordAndOnAForeignFolder) {
    const fs::path hut = root_ / "assets" / "quest_huts";
    ASSERT_TRUE(fs::is_directory(hut));
    const fs::path first = fs::directory_iterator(hut)->path();
    const fs::path aside = root_ / "hut.aside";
    fs::rename(first, aside);
    const Outcome missing = run({"--selftest"});
    fs::rename(aside, first);
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err,
              "SELFTEST FAIL: quest hut blobs missing \u2014 got 7/8 soils (object_catalog not bundled?)\n");

    // A link planted where the private folder belongs is not followed.
    const fs::path folder = root_ / "tmp" / ("brimsolt-selftest-" + std::to_string(::geteuid()));
    fs::remove_all(folder);
    fs::create_directories(root_ / "elsewhere");
    fs::create_directory_symlink(root_ / "elsewhere", folder);
    const Outcome planted = run({"--selftest"});
    fs::remove(folder);
    EXPECT_EQ(planted.code, 1);
    EXPECT_NE(planted.err.find("SELFTEST FAIL: cannot use the folder " + folder.string() +
                               ": it is not a folder"),
              std::string::npos)
        << planted.err;
    EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
}

}  // namespace
}  // namespace brimsolt::app
