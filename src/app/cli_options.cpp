/*
 * Turns an argument list into a map from full option names to value texts, driven by a table of
 * option specs. Each argument is matched to one spec and takes its value from behind '=' or from
 * the next argument. The value then passes the integer, choice and refusal checks in that order
 * before it is stored. Required options are checked once the list is used up. Errors and help
 * leave by a thrown ParserExit, so a returned result has passed every check.
 */
#include "app/cli_options.hpp"

#include <cctype>
#include <charconv>

namespace brimsolt::app::cli {

namespace {

// Drops the two leading dashes, so the name must hold at least two characters: "--map-size"
// becomes MAP_SIZE.
std::string metavar(const OptionSpec& spec) {
    std::string m;
    for (char ch : spec.name.substr(2)) m += ch == '-' ? '_' : static_cast<char>(std::toupper(ch));
    return m;
}

std::string shown(const OptionSpec& spec) {
    return spec.takes_value ? spec.name + " " + metavar(spec) : spec.name;
}

// Equal lengths keep b[i] in range; tolower needs the unsigned char casts because a negative char
// is outside its domain.
bool same_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The choice `value` names, in the choice's own spelling; nothing when it names none.
std::optional<std::string> chosen(const OptionSpec& spec, const std::string& value) {
    // The caller must have checked that choices is set. Choices are tried before aliases, so a
    // choice wins over an alias of the same text.
    for (const auto& choice : *spec.choices)
        if (same_ignoring_case(value, choice)) return choice;
    for (const auto& [alias, choice] : spec.aliases)
        if (same_ignoring_case(value, alias)) return choice;
    return std::nullopt;
}

std::string choice_list(const OptionSpec& spec) {
    if (spec.choices->empty()) return "none is installed";
    std::string list = "choose from ";
    for (std::size_t i = 0; i < spec.choices->size(); ++i) list += (i ? ", " : "") + (*spec.choices)[i];
    return list;
}

}  // namespace

std::optional<std::int64_t> parse_integer(const std::string& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    // from_chars takes a minus sign but no plus, so "+5" is parsed from the 5.
    if (b < e && text[b] == '+') ++b;
    if (b == e) return std::nullopt;
    std::int64_t v = 0;
    const auto [ptr, ec] = std::from_chars(text.data() + b, text.data() + e, v);
    // Text left over ("12x") or a number beyond 64 bits gives nothing, not a partial value.
    if (ec != std::errc() || ptr != text.data() + e) return std::nullopt;
    return v;
}

std::optional<std::string> ParsedOptions::value(const std::string& name) const {
    const auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::int64_t> ParsedOptions::integer(const std::string& name) const {
    const auto v = value(name);
    if (!v) return std::nullopt;
    return parse_integer(*v);
}

OptionParser::OptionParser(std::string prog, std::vector<OptionSpec> specs)
    : prog_(std::move(prog)), specs_(std::move(specs)) {}

std::string OptionParser::usage() const {
    std::string u = "usage: " + prog_ + " [-h]";
    for (const auto& spec : specs_) u += spec.required ? " " + shown(spec) : " [" + shown(spec) + "]";
    return u;
}

std::string OptionParser::help() const {
    std::string h = usage() + "\n\noptions:\n  -h, --help  show this help message and exit\n";
    for (const auto& spec : specs_) {
        h += "  " + shown(spec);
        if (!spec.help.empty()) h += "\n        " + spec.help;
        h += "\n";
    }
    return h;
}

const OptionSpec* OptionParser::match(const std::string& name, std::string& error) const {
    // An exact name wins first; otherwise an option whose name begins another's could never be
    // chosen.
    for (const auto& spec : specs_)
        if (spec.name == name) return &spec;
    std::vector<const OptionSpec*> found;
    for (const auto& spec : specs_)
        if (spec.name.compare(0, name.size(), name) == 0) found.push_back(&spec);
    // The pointer leads into specs_, so it is valid only while the parser lives.
    if (found.size() == 1) return found.front();
    if (found.empty()) {
        error = "unrecognized arguments: " + name;
    } else {
        error = "ambiguous option: " + name + " could match ";
        for (std::size_t i = 0; i < found.size(); ++i)
            error += (i ? ", " : "") + found[i]->name;
    }
    return nullptr;
}

ParsedOptions OptionParser::parse(const std::vector<std::string>& args, std::ostream& out,
                                  std::ostream& err) const {
    // Always throws, so the code after a call may rely on the tested condition, such as spec not
    // being null.
    auto fail = [&](const std::string& message) {
        err << usage() << "\n" << prog_ << ": error: " << message << "\n" << std::flush;
        throw ParserExit{2};
    };
    ParsedOptions parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") {
            out << help() << std::flush;
            throw ParserExit{0};
        }
        // The length test refuses a bare "--", which is a prefix of every long option.
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) fail("unrecognized arguments: " + arg);
        const std::size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        std::string error;
        const OptionSpec* spec = match(name, error);
        if (!spec) fail(error);
        std::string value;
        if (!spec->takes_value) {
            if (eq != std::string::npos)
                fail("argument " + spec->name + ": ignored explicit argument '" +
                     arg.substr(eq + 1) + "'");
        } else if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else if (i + 1 < args.size() && !(args[i + 1].size() > 1 && args[i + 1][0] == '-' &&
                                             !parse_integer(args[i + 1]))) {
            // A following "-" or "-5" is taken as a value, while "--info" or "-x" counts as an
            // option and leaves this one without its argument.
            value = args[++i];
        } else {
            fail("argument " + shown(*spec) + ": expected one argument");
        }
        // An empty value is no integer, so "--seed=" is refused here.
        if (spec->integer && !parse_integer(value))
            fail("argument " + shown(*spec) + ": invalid int value: '" + value + "'");
        if (spec->choices && !value.empty()) {
            const auto choice = chosen(*spec, value);
            if (!choice)
                fail("argument " + shown(*spec) + ": invalid choice: '" + value + "' (" + choice_list(*spec) + ")");
            value = *choice;
        }
        // Runs after the choice was substituted, so it judges the final spelling.
        if (spec->refuse)
            if (const auto why = spec->refuse(value)) fail("argument " + shown(*spec) + ": " + *why);
        // Stored under the full name even when a prefix was typed; a repeated option keeps its
        // last value, and a switch holds an empty text.
        parsed.values_[spec->name] = value;
    }
    // Checked last, so -h is answered even when required options are absent.
    for (const auto& spec : specs_)
        if (spec.required && !parsed.has(spec.name))
            fail("the following arguments are required: " + shown(spec));
    return parsed;
}

}  // namespace brimsolt::app::cli
