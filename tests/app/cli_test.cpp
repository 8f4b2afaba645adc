/*
 * Checks the command line from the option parser up to the texts a user reads when a run fails.
 * The first tests drive a small sample parser; the later ones call the generate command in-process
 * with its two output streams captured, and compare exit status and text. The runs here end in a
 * refusal or in the help, so no map is built. The last groups of checks pass exceptions straight
 * to the functions that word a failure and name its kind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ios>
#include <new>
#include <sstream>
#include <system_error>
#include <typeinfo>

#include <unistd.h>

#include "app/cli_generate.hpp"
#include "app/cli_options.hpp"
#include "core/errors.hpp"
#include "data/i18n.hpp"
#include "templates/registry.hpp"

namespace brimsolt::app {
namespace {

using cli::OptionParser;
using cli::ParserExit;

// After its name an option states whether it takes a value, its help text, whether it is required
// and whether the value must be an integer. The tests lean on this mix: --template and
// --temperature share the prefix --temp, --template alone is required, --seed alone is an integer
// and --info alone is a switch.
OptionParser sample_parser() {
    cli::OptionSpec mode{"--mode", true, "", false, false};
    mode.choices = {"boxes", "graph"};
    mode.aliases = {{"Graph (G)", "graph"}};
    return OptionParser("prog", {{"--seed", true, "the seed", false, true},
                                 {"--template", true, "", true, false},
                                 {"--temperature", true, "", false, false},
                                 {"--info", false, "dry run", false, false},
                                 mode});
}

// Parses `args`; the exit code when the parser ends the run, -1 when it gives options.
int exit_of(const std::vector<std::string>& args, std::string* err_text = nullptr) {
    std::ostringstream out, err;
    try {
        sample_parser().parse(args, out, err);
    } catch (const ParserExit& e) {
        // Filled only when the parser ends the run; after a successful parse the caller's string
        // keeps what it held.
        if (err_text) *err_text = err.str();
        return e.code;
    }
    return -1;
}

TEST(OptionParser, AcceptsBothValueFormsPrefixesAndSwitches) {
    std::ostringstream out, err;
    // --templ is long enough to fit one option only, and -5 is taken as the value of --seed
    // although it starts with a dash.
    const auto p = sample_parser().parse({"--templ=x", "--seed", "-5", "--info"}, out, err);
    EXPECT_EQ(p.value("--template"), "x");
    EXPECT_EQ(p.integer("--seed"), -5);
    EXPECT_TRUE(p.has("--info"));
    EXPECT_FALSE(p.has("--temperature"));
    // An empty value that was given still satisfies a required option.
    EXPECT_EQ(sample_parser().parse({"--template", ""}, out, err).value("--template"), "");
    // A value of a list is taken in any case, or by an alias, and given in the list's spelling;
    // an empty one stands for the option not given.
    for (const auto& [given, taken] : std::vector<std::pair<std::string, std::string>>{
             {"graph", "graph"}, {"BOXES", "boxes"}, {"graph (g)", "graph"}, {"", ""}})
        EXPECT_EQ(sample_parser().parse({"--template", "x", "--mode=" + given}, out, err).value("--mode"), taken)
            << given;
}

TEST(OptionParser, RefusesBadArgumentsWithStatusTwo) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Each row breaks one rule, and its message is only the part of the error text that must
    // appear. Rows about other rules also give --template, since its absence is an error of its
    // own.
    const Case cases[] = {
        {{"--seed", "1"}, "the following arguments are required: --template"},
        {{"--template", "x", "--bogus"}, "unrecognized arguments: --bogus"},
        {{"--temp", "x"}, "ambiguous option: --temp could match --template, --temperature"},
        {{"--template"}, "expected one argument"},
        {{"--template", "x", "--seed", "abc"}, "invalid int value: 'abc'"},
        {{"--template", "x", "--info=1"}, "ignored explicit argument"},
        {{"--template", "x", "loose"}, "unrecognized arguments: loose"},
        {{"--template", "x", "--mode", "tree"}, "argument --mode MODE: invalid choice: 'tree' (choose from boxes, graph)"},
        {{"--template", "x", "--mode", "grap"}, "invalid choice: 'grap'"},  // no prefix of a value
    };
    for (const Case& c : cases) {
        std::string err;
        // A row that parsed after all would show up as -1 here.
        EXPECT_EQ(exit_of(c.args, &err), 2) << c.message;
        EXPECT_NE(err.find("usage: prog [-h]"), std::string::npos) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

TEST(OptionParser, HelpListsTheOptionsAndEndsWithStatusZero) {
    std::ostringstream out, err;
    try {
        // The required --template is missing on purpose: -h must end the parse with the help, not
        // with that error.
        sample_parser().parse({"--seed", "1", "-h"}, out, err);
        FAIL() << "help did not end the parse";
    } catch (const ParserExit& e) {
        EXPECT_EQ(e.code, 0);
    }
    EXPECT_NE(out.str().find("--seed SEED\n        the seed"), std::string::npos) << out.str();
    // Help is requested output, so it belongs on the normal stream and leaves the error stream
    // empty.
    EXPECT_TRUE(err.str().empty());
}

struct CliRun {
    int code;
    std::string out, err;
};

CliRun cli(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = _cli_generate(args, out, err);
    return {code, out.str(), err.str()};
}

// An empty --out counts as none given, so both argument lists get the same refusal. It is expected
// on the output stream, unlike the parser's own errors.
TEST(CliGenerate, RefusesToRunWithoutAnOutputOrAnInfoRequest) {
    for (const auto& args : {std::vector<std::string>{"--generate", "--template", "nexus_cross"},
                             {"--generate", "--template", "nexus_cross", "--out", ""}}) {
        const CliRun r = cli(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out,
                  "--out is required (or use --info to report the data without writing a file)\n");
    }
}

TEST(CliGenerate, AnUnknownTemplateListsTheRegisteredNamesInOrder) {
    // With --info no output file is needed, so the template name is the only thing left to refuse.
    const CliRun r = cli({"--generate", "--template", "no_such_template", "--info"});
    EXPECT_EQ(r.code, 2);
    std::string expected = "unknown template 'no_such_template'. valid: ";
    const auto names = templates::registry::names();
    // The separator goes in front of every name but the first, giving "a, b, c" with no trailing
    // comma.
    for (std::size_t i = 0; i < names.size(); ++i) expected += (i ? ", " : "") + names[i];
    EXPECT_EQ(r.out, expected + "\n");
}

// Here the parser itself refuses, so the text goes to the error stream and the output stream stays
// empty.
TEST(CliGenerate, UsageErrorsGoToStandardErrorWithTheProgramName) {
    const CliRun r = cli({"--generate", "--template", "nexus_cross", "--seed", "ten"});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("usage: Brimsolt_RMG --generate [-h]"), std::string::npos) << r.err;
}

// A value that is not one of its option's list ends the run before anything is generated or
// reported: a refused faction or language is never reported as used.
TEST(CliGenerate, RefusesAFactionOrLanguageItDoesNotKnowAndNamesTheValidOnes) {
    const std::string factions = "(choose from life, nature, order, death, might, chaos)\n";
    std::string languages = "(choose from ";
    // The text ends in a space only before the first code is added, so that one gets no comma and
    // each later one does.
    for (const auto& code : data::i18n::LANGUAGES()) languages += (languages.back() == ' ' ? "" : ", ") + code;
    languages += ")\n";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The rows cover a plain unknown word, a prefix of a valid id, a label that is not an alias,
    // and a lone non-ASCII byte, which must come back unchanged in the message. Where both --red
    // and --lang are bad, only --red is reported. A valid "Life" beside a bad language must not
    // draw an error.
    const Case cases[] = {
        {{"--red", "elf"}, "argument --red RED: invalid choice: 'elf' " + factions},
        {{"--red", "bogus"}, "argument --red RED: invalid choice: 'bogus' " + factions},
        {{"--blue", "Lif"}, "argument --blue BLUE: invalid choice: 'Lif' " + factions},
        {{"--red", "Life (Asylum)"}, "argument --red RED: invalid choice: 'Life (Asylum)' " + factions},
        {{"--red", "\x80"}, "argument --red RED: invalid choice: '\x80' " + factions},
        {{"--lang", "xx"}, "argument --lang LANG: invalid choice: 'xx' " + languages},
        {{"--red", "bogus", "--blue", "Life", "--lang", "xx"}, "argument --red RED: invalid choice: 'bogus' " + factions},
        {{"--blue", "Life", "--lang=xx"}, "argument --lang LANG: invalid choice: 'xx' " + languages},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--generate", "--template", "clash", "--seed", "1", "--info", "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.message);
        const CliRun r = cli(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        // Skips the first line, the usage, and compares all the rest, so extra text after the
        // message fails too. Without a newline, npos + 1 wraps to 0 and the whole text is
        // compared.
        EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), "Brimsolt_RMG --generate: error: " + c.message);
    }
}

// A failure of the file-system library reads as what failed, the file's name and the reason;
// the program's own failures keep their messages and kinds.
TEST(CliGenerate, FailureMessagesSayWhatFailedInAUsersWords) {
    namespace fs = std::filesystem;
    // The process id keeps test processes running side by side from sharing the file.
    const fs::path file = fs::temp_directory_path() / ("cli_test_plain_" + std::to_string(::getpid()));
    // The temporary stream closes at the end of this statement, so a regular file stands where the
    // next call needs a folder, which makes the creation fail.
    std::ofstream(file) << "x";
    // Stays empty if nothing is thrown, and the comparison below then fails.
    std::string created;
    try {
        fs::create_directories(file / "maps");
    } catch (const fs::filesystem_error& e) {
        created = failure_message(e);
        EXPECT_EQ(error_kind(e), "I/O error");
    }
    fs::remove(file);
    EXPECT_EQ(created, "cannot create the folder maps: Not a directory");
    const auto too_many = std::make_error_code(std::errc::too_many_files_open);
    // This error carries no path, so the message names no folder; the next one carries a path, of
    // which only the last part is shown.
    EXPECT_EQ(failure_message(fs::filesystem_error("cannot increment recursive directory iterator", too_many)),
              "cannot read the folder: Too many open files");
    EXPECT_EQ(failure_message(fs::filesystem_error("directory iterator cannot open directory", "/opt/x/templates",
                                                   too_many)),
              "cannot read the folder templates: Too many open files");
    const core::IoError own("cannot write /m/a.h4c: File too large");
    EXPECT_EQ(failure_message(own), own.what());
    EXPECT_EQ(failure_message(std::bad_alloc()), "out of memory");
}

// A failure's kind as a user reads it, never a C++ type: the kinds of the program's own
// failures (a kind derived from one reads as that one), the standard library's input and
// output failures, running out of memory, and anything else.
TEST(CliGenerate, FailureKindsReadAsAUserNamesThem) {
    namespace fs = std::filesystem;
    // A kind with no name of its own, derived from ValueError, which shows that the lookup goes by
    // base class and not by exact type.
    struct TooDeep : core::ValueError {
        using ValueError::ValueError;
    };
    // Each failure is really thrown and then caught as std::exception, so error_kind sees only the
    // base reference and must find the kind from the object itself.
    const struct {
        std::function<void()> fail;
        const char* kind;
    } cases[] = {
        {[] { throw core::ValueError("x"); }, "ValueError"},
        {[] { throw TooDeep("x"); }, "ValueError"},
        {[] { throw core::LookupError("x"); }, "LookupError"},
        {[] { throw core::FormatError("x"); }, "FormatError"},
        {[] { throw core::InternalError("x"); }, "InternalError"},
        {[] { throw core::IoError("x"); }, "I/O error"},
        {[] { throw core::FileNotFoundError("x"); }, "FileNotFoundError"},
        {[] { throw fs::filesystem_error("x", std::make_error_code(std::errc::io_error)); }, "I/O error"},
        {[] { throw std::ios_base::failure("x"); }, "I/O error"},
        {[] { throw std::bad_alloc(); }, "MemoryError"},
        {[] { throw std::runtime_error("x"); }, "Error"},
        {[] { throw core::Error("x"); }, "Error"},
    };
    for (const auto& c : cases) {
        try {
            c.fail();
        } catch (const std::exception& e) {
            // The C++ type name is printed only on a mismatch, to tell which row failed.
            EXPECT_EQ(error_kind(e), c.kind) << typeid(e).name();
        }
    }
}

TEST(CliGenerate, HelpNamesTheFactionIdsThePlayersMayBeGiven) {
    const CliRun r = cli({"--generate", "--help"});
    EXPECT_EQ(r.code, 0);
    for (const char* option : {"--red RED\n        Red player faction", "--blue BLUE\n        Blue player faction"}) {
        const std::size_t at = r.out.find(option);
        // Stops the test here, because the position is the starting point of the next search.
        ASSERT_NE(at, std::string::npos) << r.out;
        // Searching from the option's own position keeps the blue entry from being satisfied by
        // the red one's text. The expected text is exactly 70 characters with its newline, so the
        // list must end right after chaos.
        EXPECT_EQ(r.out.substr(r.out.find("(else template roll)", at), 70),
                  "(else template roll); one of life, nature, order, death, might, chaos\n");
    }
}

}  // namespace
}  // namespace brimsolt::app
