#include <gtest/gtest.h>

#include <sstream>

#include "app/cli_generate.hpp"
#include "app/cli_options.hpp"
#include "templates/registry.hpp"

namespace brimsolt::app {
namespace {

using cli::OptionParser;
using cli::ParserExit;

OptionParser sample_parser() {
    return OptionParser("prog", {{"--seed", true, "the seed", false, true},
                                 {"--template", true, "", true, false},
                                 {"--temperature", true, "", false, false},
                                 {"--info", false, "dry run", false, false}});
}

// Parses `args`; the exit code when the parser ends the run, -1 when it gives options.
int exit_of(const std::vector<std::string>& args, std::string* err_text = nullptr) {
    std::ostringstream out, err;
    try {
        sample_parser().parse(args, out, err);
    } catch (const ParserExit& e) {
        if (err_text) *err_text = err.str();
        return e.code;
    }
    return -1;
}

TEST(OptionParser, AcceptsBothValueFormsPrefixesAndSwitches) {
    std::ostringstream out, err;
    const auto p = sample_parser().parse({"--templ=x", "--seed", "-5", "--info"}, out, err);
    EXPECT_EQ(p.value("--template"), "x");
    EXPECT_EQ(p.integer("--seed"), -5);
    EXPECT_TRUE(p.has("--info"));
    EXPECT_FALSE(p.has("--temperature"));
    EXPECT_EQ(sample_parser().parse({"--template", ""}, out, err).value("--template"), "");
}

TEST(OptionParser, RefusesBadArgumentsWithStatusTwo) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--seed", "1"}, "the following arguments are required: --template"},
        {{"--template", "x", "--bogus"}, "unrecognized arguments: --bogus"},
        {{"--temp", "x"}, "ambiguous option: --temp could match --template, --temperature"},
        {{"--template"}, "expected one argument"},
        {{"--template", "x", "--seed", "abc"}, "invalid int value: 'abc'"},
        {{"--template", "x", "--info=1"}, "ignored explicit argument"},
        {{"--template", "x", "loose"}, "unrecognized arguments: loose"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(exit_of(c.args, &err), 2) << c.message;
        EXPECT_NE(err.find("usage: prog [-h]"), std::string::npos) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

TEST(OptionParser, HelpListsTheOptionsAndEndsWithStatusZero) {
    std::ostringstream out, err;
    try {
        sample_parser().parse({"--seed", "1", "-h"}, out, err);
        FAIL() << "help did not end the parse";
    } catch (const ParserExit& e) {
        EXPECT_EQ(e.code, 0);
    }
    EXPECT_NE(out.str().find("--seed SEED\n        the seed"), std::string::npos) << out.str();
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
    const CliRun r = cli({"--generate", "--template", "no_such_template", "--info"});
    EXPECT_EQ(r.code, 2);
    std::string expected = "unknown template 'no_such_template'. valid: ";
    const auto names = templates::registry::names();
    for (std::size_t i = 0; i < names.size(); ++i) expected += (i ? ", " : "") + names[i];
    EXPECT_EQ(r.out, expected + "\n");
}

TEST(CliGenerate, UsageErrorsGoToStandardErrorWithTheProgramName) {
    const CliRun r = cli({"--generate", "--template", "nexus_cross", "--seed", "ten"});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("usage: Brimsolt_RMG --generate [-h]"), std::string::npos) << r.err;
}

TEST(CliGenerate, HelpNamesTheFactionIdsThePlayersMayBeGiven) {
    const CliRun r = cli({"--generate", "--help"});
    EXPECT_EQ(r.code, 0);
    for (const char* option : {"--red RED\n        Red player faction", "--blue BLUE\n        Blue player faction"}) {
        const std::size_t at = r.out.find(option);
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(r.out.find("(else template roll)", at), 70),
                  "(else template roll); one of life, nature, order, death, might, chaos\n");
    }
}

}  // namespace
}  // namespace brimsolt::app
