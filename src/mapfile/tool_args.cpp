/*
 * Turns a command line into named positional values and on/off switches, and builds the usage and
 * help texts from the same declarations. Parsing sorts the arguments first and judges them
 * afterwards, so a help request wins over errors anywhere before or after it. An empty result
 * means the caller should stop with the status set here: 0 after help, 2 after an error.
 */
#include "mapfile/tool_args.hpp"

#include <algorithm>
#include <filesystem>
#include <ostream>

namespace brimsolt::mapfile::tool_args {

std::string Parser::usage() const {
    std::string u = "usage: " + prog_ + " [-h]";
    for (const auto& s : switches_) u += " [" + s.name + "]";
    for (const auto& p : positionals_) u += " " + p.name;
    return u + "\n";
}

std::string Parser::help() const {
    std::size_t width = std::string("-h, --help").size();
    for (const auto& p : positionals_) width = std::max(width, p.name.size());
    for (const auto& s : switches_) width = std::max(width, s.name.size());
    auto row = [&](const std::string& name, const std::string& text) {
        std::string line = "  " + name;
        // Width is at least the longest name, so the subtraction cannot wrap below zero; with
        // width 10, a 3-letter name gets 9 spaces.
        if (!text.empty()) line += std::string(width - name.size() + 2, ' ') + text;
        return line + "\n";
    };
    std::string h = usage() + "\n" + description_ + "\n";
    if (!positionals_.empty()) {
        h += "\npositional arguments:\n";
        for (const auto& p : positionals_) h += row(p.name, p.help);
    }
    h += "\noptions:\n" + row("-h, --help", "show this help message and exit");
    for (const auto& s : switches_) h += row(s.name, s.help);
    return h;
}

std::optional<Parsed> Parser::parse(const std::vector<std::string>& args, std::ostream& out,
                                    std::ostream& err, int& status) const {
    Parsed parsed;
    // Every declared switch gets an entry, so a failed lookup below means the switch is unknown.
    for (const auto& s : switches_) parsed.switches[s.name] = false;
    std::vector<std::string> loose;
    std::vector<std::string> unknown;
    bool only_positionals = false;
    for (const auto& a : args) {
        if (!only_positionals && a == "--") {
            only_positionals = true;
        } else if (!only_positionals && (a == "-h" || a == "--help")) {
            out << help();
            status = 0;
            return std::nullopt;
        } else if (!only_positionals && a.size() > 1 && a[0] == '-') {
            auto it = parsed.switches.find(a);
            if (it == parsed.switches.end()) {
                unknown.push_back(a);
            } else {
                it->second = true;
            }
        } else {
            loose.push_back(a);
        }
    }
    // Surplus positionals join the unknown list after any unknown switches: with one declared, "a
    // b -x" reports "-x b".
    for (std::size_t i = positionals_.size(); i < loose.size(); ++i) unknown.push_back(loose[i]);
    auto fail = [&](const std::string& msg) {
        err << usage() << prog_ << ": error: " << msg << "\n";
        status = 2;
        return std::nullopt;
    };
    // Missing positionals are reported ahead of unknown arguments, and only one of the two errors
    // is printed.
    if (loose.size() < positionals_.size()) {
        std::string missing;
        for (std::size_t i = loose.size(); i < positionals_.size(); ++i) {
            missing += (missing.empty() ? "" : ", ") + positionals_[i].name;
        }
        return fail("the following arguments are required: " + missing);
    }
    if (!unknown.empty()) {
        std::string list;
        for (const auto& u : unknown) list += (list.empty() ? "" : " ") + u;
        return fail("unrecognized arguments: " + list);
    }
    // Both checks passed, so loose holds exactly one value per declared positional, matched by
    // order.
    for (std::size_t i = 0; i < positionals_.size(); ++i) parsed.positionals[positionals_[i].name] = loose[i];
    status = 0;
    return parsed;
}

std::string prog_name(const char* argv0, const char* fallback) {
    if (argv0 == nullptr || *argv0 == '\0') return fallback;
    return std::filesystem::path(argv0).filename().string();
}

}  // namespace brimsolt::mapfile::tool_args
