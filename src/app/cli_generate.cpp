#include "app/cli_generate.hpp"

#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <cerrno>
#include <filesystem>
#include <ios>
#include <new>
#include <system_error>

#include "app/cli_options.hpp"
#include "app/settings.hpp"
#include "core/console.hpp"
#include "core/errors.hpp"
#include "core/json.hpp"
#include "data/i18n.hpp"
#include "domain/template.hpp"
#include "driver/map_generator.hpp"
#include "mapfile/h4c_map.hpp"
#include "mapfile/h4c_stream.hpp"
#include "reference/factions.hpp"
#include "templates/registry.hpp"

namespace brimsolt::app {

namespace {

using cli::OptionSpec;
using domain::template_::Template;
using mapfile::h4c_map::H4CMap;

// The faction ids generation honours, for the help of --red and --blue.
std::string faction_ids() {
    std::string text = "; one of";
    const auto& ids = reference::factions::FACTIONS;
    for (std::size_t i = 0; i < ids.size(); ++i) text += (i ? ", " : " ") + ids[i];
    return text;
}

// A player's faction: an id, or the window's label of it ("Life (Haven)"); the window's
// "Random" leaves the faction to the template's roll, as an empty text does.
OptionSpec faction_option(const char* name, const char* help) {
    OptionSpec spec{name, true, help + faction_ids(), false, false};
    spec.choices = reference::factions::FACTIONS;
    for (const auto& row : rmg_gui::FACTION_LABELS) spec.aliases.emplace_back(row.label, row.key);
    spec.aliases.emplace_back(rmg_gui::RANDOM_LABEL, "");
    return spec;
}

// The map's name: the map file holds it in its code page, a byte a character, so a longer
// one is refused before a map is made for it.
OptionSpec name_option() {
    OptionSpec spec{"--name", true, "in-game map name", false, false};
    spec.refuse = [](const std::string& value) -> std::optional<std::string> {
        const std::size_t length = mapfile::h4c_stream::cp1251_encode(value).size();
        if (length <= mapfile::h4c_stream::MAX_TEXT_BYTES) return std::nullopt;
        return "too long for the map file: " + std::to_string(length) + " characters (at most " +
               std::to_string(mapfile::h4c_stream::MAX_TEXT_BYTES) + ")";
    };
    return spec;
}

cli::OptionParser generate_parser() {
    OptionSpec lang{"--lang", true, "quest/Pandora text language (en/ru)", false, false};
    lang.choices = data::i18n::LANGUAGES();
    return cli::OptionParser(
        "Brimsolt_RMG --generate",
        {
            {"--generate", false, "", false, false},
            {"--template", true, "registry template name", true, false},
            {"--seed", true, "int seed (default: random)", false, true},
            {"--out", true,
             "output .h4c path; '-' streams the raw bytes to stdout (required unless --info)",
             false, false},
            {"--info", false, "report the map's data WITHOUT writing a file (dry run)", false,
             false},
            {"--json", false, "machine-readable JSON output (use with --info)", false, false},
            lang,
            faction_option("--red", "Red player faction (else template roll)"),
            faction_option("--blue", "Blue player faction (else template roll)"),
            name_option(),
            {"--plain-soils", false,
             "turn OFF native town soils: paint Order/Chaos/Might zones and the centre's sand on "
             "dirt instead of snow/swamp/rough/sand (engine setting; the GUI's 'Native town "
             "soils' checkbox)",
             false, false},
            {"--arena", false,
             "arena settings: ban the 'arena' preset's skills and artifacts (engine setting; "
             "the GUI's 'Arena settings' checkbox)",
             false, false},
        });
}

// One value of the dry-run report.
struct InfoValue {
    enum Kind { NUMBER, TEXT, BOOL } kind;
    std::int64_t number = 0;
    std::string text;
    bool flag = false;
};

InfoValue number(std::int64_t n) { return {InfoValue::NUMBER, n, {}, false}; }
InfoValue text(std::string t) { return {InfoValue::TEXT, 0, std::move(t), false}; }
InfoValue flag(bool b) { return {InfoValue::BOOL, 0, {}, b}; }

std::string plain(const InfoValue& v) {
    switch (v.kind) {
        case InfoValue::NUMBER: return std::to_string(v.number);
        case InfoValue::TEXT: return v.text;
        case InfoValue::BOOL: return v.flag ? "True" : "False";
    }
    return {};
}

std::string json_value(const InfoValue& v) {
    switch (v.kind) {
        case InfoValue::NUMBER: return std::to_string(v.number);
        // Bytes that are not UTF-8 (a name or language given so) become U+FFFD.
        case InfoValue::TEXT: return core::Json(v.text).dump(-1, ' ', false, core::Json::error_handler_t::replace);
        case InfoValue::BOOL: return v.flag ? "true" : "false";
    }
    return {};
}

std::string or_default(const std::optional<std::string>& v, const char* fallback) {
    return v && !v->empty() ? *v : fallback;
}

// Why standard output took no (or not all) bytes, from the errno of the failed write.
std::string unwritable_stdout(int err) {
    std::string text = "cannot write the map to standard output";
    if (err != 0) text += ": " + std::system_category().message(err);
    return text;
}

// 0 when `what` reached standard output; 1, with a line on standard error, when it did not.
int written(std::ostream& to, std::ostream& err, const char* what) {
    errno = 0;
    to.flush();
    if (to) return 0;
    const int code = errno;
    err << "cannot write " << what << " to standard output";
    if (code != 0) err << ": " << std::system_category().message(code);
    err << "\n" << std::flush;
    return 1;
}

// The lines that say why a template name does not resolve.
void explain_unknown(const std::string& name, std::ostream& out) {
    for (const auto& entry : templates::registry::custom_report()) {
        if (entry.name != name || entry.ok()) continue;
        out << "custom template '" << name << "' was not loaded:\n";
        for (const auto& e : entry.errors) out << "  ERROR  " << e << "\n";
        return;
    }
    out << "unknown template '" << name << "'. valid: ";
    const auto names = templates::registry::names();
    for (std::size_t i = 0; i < names.size(); ++i) out << (i ? ", " : "") << names[i];
    out << "\n";
}

// A custom template's lint notes, the lines its report window shows, before its map is made:
// a user without a window learns what the window would tell him.
void show_lint_notes(const templates::custom::TemplatePtr& used, std::ostream& err) {
    for (const auto& entry : templates::registry::custom_report())
        if (entry.template_ == used && !entry.warnings.empty()) err << entry.summary() << "\n" << std::flush;
}

// A failure of a run as standard error shows it: its report (the kind and the message; C++
// keeps no call trace) and "generation failed: " with the message. Out of memory the message
// says all there is, in one line. Returns the exit code, 1.
int report_failure(const std::exception& e, std::ostream& err) {
    const std::string message = failure_message(e);
    if (!dynamic_cast<const std::bad_alloc*>(&e)) err << error_kind(e) << ": " << message << "\n";
    err << "generation failed: " << message << "\n" << std::flush;
    return 1;
}

// The last command's generator, kept until the next command: a command-line run ends right
// after its command, and the system takes the memory back at once, where destroying the
// generator frees its many blocks one by one (about 2 ms for a template-sized map). Never
// destroyed itself, so no exit-time destructor depends on the order of other statics.
std::unique_ptr<driver::MapGenerator>& last_generator() {
    static auto* kept = new std::unique_ptr<driver::MapGenerator>();
    return *kept;
}

}  // namespace

std::string error_kind(const std::exception& e) {
    // The kinds of core/errors.hpp by the names a user reads (never a C++ type with its
    // namespaces); the standard library's file-system and stream failures are input and
    // output errors too.
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "MemoryError";
    if (dynamic_cast<const core::FileNotFoundError*>(&e)) return "FileNotFoundError";
    if (dynamic_cast<const core::IoError*>(&e) || dynamic_cast<const std::filesystem::filesystem_error*>(&e) ||
        dynamic_cast<const std::ios_base::failure*>(&e))
        return "I/O error";
    if (dynamic_cast<const core::ValueError*>(&e)) return "ValueError";
    if (dynamic_cast<const core::LookupError*>(&e)) return "LookupError";
    if (dynamic_cast<const core::FormatError*>(&e)) return "FormatError";
    if (dynamic_cast<const core::InternalError*>(&e)) return "InternalError";
    return "Error";
}

std::string failure_message(const std::exception& e) {
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "out of memory";
    const auto* fs_error = dynamic_cast<const std::filesystem::filesystem_error*>(&e);
    if (!fs_error) return e.what();
    // The library's text: "filesystem error: <operation>: <reason> [<path>] [<path>]".
    const std::string reason = fs_error->code().message();
    std::string operation = fs_error->what();
    if (operation.starts_with("filesystem error: ")) operation.erase(0, 18);
    if (const std::size_t end = operation.find(": " + reason); end != std::string::npos) operation.resize(end);
    if (operation.find("directory iterator") != std::string::npos) operation = "cannot read the folder";
    else if (operation == "temp_directory_path") operation = "cannot find the temporary folder";
    else if (operation.starts_with("cannot create director")) operation = "cannot create the folder";
    else if (operation == "cannot get file status") operation = "cannot look at";
    const std::filesystem::path& path = fs_error->path1();
    const std::string name = path.has_filename() ? path.filename().string() : path.string();
    return operation + (name.empty() ? "" : " " + name) + ": " + reason;
}

namespace {

int generate_command(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
    cli::ParsedOptions opts;
    try {
        opts = generate_parser().parse(argv, out, err);
    } catch (const cli::ParserExit& e) {
        return e.code;
    }
    const std::string name = *opts.value("--template");
    const std::optional<std::string> out_path = opts.value("--out");
    const bool info = opts.has("--info");
    if ((!out_path || out_path->empty()) && !info) {
        out << "--out is required (or use --info to report the data without writing a file)\n";
        return 2;
    }

    templates::custom::TemplatePtr registered;
    try {
        registered = templates::registry::get(name);
    } catch (const std::exception&) {
        explain_unknown(name, out);
        return 2;
    }
    Template tmpl = *registered;
    show_lint_notes(registered, err);

    std::int64_t seed = 0;
    if (auto given = opts.integer("--seed")) {
        seed = *given;
    } else {
        std::random_device device;
        seed = std::uniform_int_distribution<std::int64_t>(0, 2'000'000'000)(device);
    }
    const auto red = opts.value("--red"), blue = opts.value("--blue");
    std::optional<core::OrderedMap<int, std::string>> overrides;
    if ((red && !red->empty()) || (blue && !blue->empty())) {
        overrides.emplace();
        if (red && !red->empty()) overrides->insert_or_assign(0, *red);
        if (blue && !blue->empty()) overrides->insert_or_assign(1, *blue);
    }
    const auto lang = opts.value("--lang");
    if (lang && !lang->empty()) tmpl.language = *lang;
    const bool native_soils = !opts.has("--plain-soils");
    const bool arena = opts.has("--arena");
    const bool streamed = out_path && *out_path == "-";
    const bool two_level = generator::is_two_level(tmpl);

    last_generator().reset();  // never two generations' memory at once
    std::optional<std::int64_t> quests;
    std::int64_t objects = 0, bytes = 0, guards = 0, free_paths = 0, zones = 0;
    try {
        std::optional<core::ConsoleRedirect> quiet;
        if (streamed || info) quiet.emplace(err);
        std::optional<H4CMap> two_level_map;
        std::unique_ptr<driver::MapGenerator> gen;
        H4CMap* map = nullptr;
        // The settings both kinds of generation take.
        const auto settings = [&](auto& o) {
            o.seed = seed;
            o.faction_overrides = overrides;
            o.name_override = opts.value("--name");
            o.native_town_soils = native_soils;
            o.arena_settings = arena;
        };
        if (two_level) {
            generator::MapStateOptions g;
            settings(g);
            g.language = lang;
            two_level_map = driver::generate_map(tmpl, g);
            map = &*two_level_map;
        } else {
            generator::MapStateOptions o;
            settings(o);
            gen = std::make_unique<driver::MapGenerator>(tmpl, std::move(o));
            map = &gen->generate();
            const driver::MapGenerator::Result result = gen->result(info);
            quests = result.quests;
            guards = result.guards;  // these three are for the dry-run report only
            free_paths = result.free_paths;
            zones = result.zones;
        }
        objects = static_cast<std::int64_t>(map->objects.size());
        if (info) {
            bytes = static_cast<std::int64_t>(map->build_payload().size());
        } else if (streamed) {
            const std::string data = map->to_bytes();
            errno = 0;
            out.write(data.data(), static_cast<std::streamsize>(data.size()));
            out.flush();
            if (!out) throw core::IoError(unwritable_stdout(errno));
            bytes = static_cast<std::int64_t>(data.size());
        } else {
            bytes = static_cast<std::int64_t>(map->save(*out_path));
        }
        last_generator() = std::move(gen);
    } catch (const std::exception& e) {
        return report_failure(e, err);
    }

    const std::string quest_text = quests ? std::to_string(*quests) : "n/a";
    if (info) {
        std::vector<std::pair<std::string, InfoValue>> report{
            {"template", text(name)},
            {"seed", number(seed)},
            {"map_size", number(tmpl.map_size)},
            {"objects", number(objects)},
            {"quests", quests ? number(*quests) : text("n/a")},
            {"payload_bytes", number(bytes)},
            {"red", text(or_default(red, "rolled"))},
            {"blue", text(or_default(blue, "rolled"))},
            {"language", text(or_default(lang, "default"))},
            {"name", text(or_default(opts.value("--name"), "default"))},
            {"native_soils", flag(native_soils)},
            {"arena", flag(arena)},
        };
        if (!two_level) {
            report.emplace_back("guards", number(guards));
            report.emplace_back("free_paths", number(free_paths));
            report.emplace_back("zones", number(zones));
        }
        if (opts.has("--json")) {
            std::string line = "{";
            for (std::size_t i = 0; i < report.size(); ++i)
                line += (i ? ", " : "") + core::Json(report[i].first).dump() + ": " +
                        json_value(report[i].second);
            out << line << "}\n";
        } else {
            out << "INFO (dry run - no file written)\n";
            std::size_t width = 0;
            for (const auto& [key, value] : report) width = std::max(width, key.size());
            for (const auto& [key, value] : report)
                out << "  " << key << std::string(width - key.size(), ' ') << " : " << plain(value)
                    << "\n";
        }
        return written(out, err, "the report");
    }
    std::ostream& line_to = streamed ? err : out;
    line_to << "OK template=" << name << " seed=" << seed << " objects=" << objects
            << " quests=" << quest_text << " bytes=" << bytes << " -> "
            << (streamed ? std::string("<stdout>") : *out_path) << "\n";
    if (streamed) {
        err << std::flush;
        return 0;
    }
    return written(out, err, "the success line");
}

}  // namespace

std::optional<int> _cli_generate_options_only(const std::vector<std::string>& argv, std::ostream& out,
                                              std::ostream& err) {
    try {
        generate_parser().parse(argv, out, err);
    } catch (const cli::ParserExit& e) {
        return e.code;
    }
    return std::nullopt;
}

int _cli_generate(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
    // Every step, the report lines included, runs under one failure guard.
    try {
        return generate_command(argv, out, err);
    } catch (const std::exception& e) {
        return report_failure(e, err);
    }
}

}  // namespace brimsolt::app
