// A small parser of long command-line options: "--name value", "--name=value", switches, any
// unambiguous prefix of a name, and "-h"/"--help". Usage errors and the help text end the
// parse with a ParserExit that carries the exit code (2 and 0); the caller returns it.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace brimsolt::app::cli {

struct OptionSpec {
    std::string name;      // with its dashes: "--seed"
    bool takes_value = true;
    std::string help;      // empty: listed without a text
    bool required = false;
    bool integer = false;  // the value must be a whole number
    // When set, the value must be one of these or of the aliases' texts, compared without
    // regard to ASCII case; the parsed value is then the choice's own spelling (an alias's
    // choice). An empty value passes as it is: it stands for the option not given.
    std::optional<std::vector<std::string>> choices{};
    std::vector<std::pair<std::string, std::string>> aliases{};  // other spelling, choice
    // When set, the reason it gives for a value refuses that value ("argument --name NAME:
    // <reason>"); nullopt accepts it.
    std::function<std::optional<std::string>(const std::string&)> refuse{};
};

// How the parse ended when it did not give options: the exit code, after the parser printed
// its usage and error (code 2) or its help text (code 0).
struct ParserExit {
    int code;
};

class ParsedOptions {
public:
    bool has(const std::string& name) const { return values_.count(name) != 0; }
    // The value of an option given with a value; absent when the option was not given.
    std::optional<std::string> value(const std::string& name) const;
    // The value of an option marked `integer`.
    std::optional<std::int64_t> integer(const std::string& name) const;

private:
    friend class OptionParser;
    std::map<std::string, std::string> values_;
};

class OptionParser {
public:
    OptionParser(std::string prog, std::vector<OptionSpec> specs);
    // Parses `args` (without the program's own path). On a usage error writes the usage line
    // and "<prog>: error: <message>" to `err` and throws ParserExit{2}; on -h/--help writes
    // the help text to `out` and throws ParserExit{0}.
    ParsedOptions parse(const std::vector<std::string>& args, std::ostream& out,
                        std::ostream& err) const;
    std::string usage() const;
    std::string help() const;

private:
    const OptionSpec* match(const std::string& name, std::string& error) const;
    std::string prog_;
    std::vector<OptionSpec> specs_;
};

// Whether `text` is a whole number: optional blanks, an optional sign, digits, optional blanks.
std::optional<std::int64_t> parse_integer(const std::string& text);

}  // namespace brimsolt::app::cli
