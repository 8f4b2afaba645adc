// A small command-line parser for the developer tools: positional arguments and switches
// with help texts, "-h"/"--help", and usage errors reported with status 2.
#pragma once

#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brimsolt::mapfile::tool_args {

struct Positional {
    std::string name;
    std::string help;
};

struct Switch {
    std::string name;  // "--verbose"
    std::string help;  // may be empty
};

struct Parsed {
    std::map<std::string, std::string> positionals;
    std::map<std::string, bool> switches;
};

class Parser {
public:
    Parser(std::string prog, std::string description) : prog_(std::move(prog)), description_(std::move(description)) {}
    void positional(std::string name, std::string help) { positionals_.push_back({std::move(name), std::move(help)}); }
    void flag(std::string name, std::string help = {}) { switches_.push_back({std::move(name), std::move(help)}); }

    // The parsed arguments (args without the program name), or the exit status when the
    // command is to end now: 0 after printing the help to `out`, 2 after a usage error on
    // `err`.
    std::optional<Parsed> parse(const std::vector<std::string>& args, std::ostream& out,
                                std::ostream& err, int& status) const;

    std::string usage() const;
    std::string help() const;

private:
    std::string prog_;
    std::string description_;
    std::vector<Positional> positionals_;
    std::vector<Switch> switches_;
};

// The base name of argv[0].
std::string prog_name(const char* argv0, const char* fallback);

}  // namespace brimsolt::mapfile::tool_args
