/*
 * Finds template folders on disk and turns each one into a loaded template or a list of reasons
 * why it was not loaded. Control runs from the root folders through discover, which maps names to
 * folders, to load_all, which lints a folder first and loads it only when no error was recorded. A
 * failure inside one folder becomes text in that folder's Entry, so the remaining folders are
 * still processed. Nothing is kept between calls: each call reads the disk again.
 */
#include "templates/custom.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <new>
#include <system_error>

#include "authoring/lint/lint.hpp"
#include "authoring/loader.hpp"
#include "authoring/schema.hpp"
#include "core/errors.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "data/rmg_data.hpp"

namespace brimsolt::templates::custom {
namespace {

namespace fs = std::filesystem;

// Set by the build option BRIMSOLT_PACKAGED for the shipped program; off in development.
constexpr bool packaged_() {
#ifdef BRIMSOLT_PACKAGED
    return true;
#else
    return false;
#endif
}

// The program's base folder: the parent of the built-in templates folder.
std::string here_() { return core::program_dir().string(); }

// The key two root texts are compared by, made from the text alone.
std::string root_key(const std::string& path) {
    // The key is built without touching the disk, so the folders need not exist. For example,
    // "C:/Games/./App/" and "c:\games\Tools\..\app" both give "c:\games\app".
    std::string text = path;
    std::replace(text.begin(), text.end(), '/', '\\');
    std::vector<std::string> steps;
    std::size_t start = 0;
    const bool absolute = !text.empty() && text[0] == '\\';
    // The test is <= so that the piece after the last separator is handled too. A trailing
    // separator gives an empty piece there, which is dropped, and an empty text runs the loop once
    // and yields an empty key.
    while (start <= text.size()) {
        std::size_t end = text.find('\\', start);
        if (end == std::string::npos) end = text.size();
        const std::string step = text.substr(start, end - start);
        if (step == "..") {
            if (!steps.empty()) steps.pop_back();
        } else if (!step.empty() && step != ".") {
            steps.push_back(step);
        }
        start = end + 1;
    }
    std::string key = absolute ? "\\" : "";
    for (std::size_t i = 0; i < steps.size(); ++i) key += (i ? "\\" : "") + steps[i];
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

std::string join(const std::string& folder, std::string_view name) { return (fs::path(folder) / name).string(); }

// A failure's message; running out of memory says so in words.
std::string message_of(const std::exception& e) {
    // The text that what() gives for bad_alloc depends on the standard library, so a fixed wording
    // replaces it.
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "not enough memory to read it";
    return e.what();
}

// The lines of a failure's message as a user reads them in the report: the folder's own
// files by their names within it (never the machine path to them), a refusal that lists its
// errors one line each, without the heading that names the folder.
std::vector<std::string> report_lines(const std::string& message, const std::string& folder, const std::string& name) {
    std::string text = message;
    // The longer text goes first: with folder "T/isle", "T/isle/template.json" becomes
    // "template.json", while a bare "T/isle" becomes "isle". In the other order the first would
    // turn into "isle/template.json".
    for (const std::string& path : {folder + "/", folder}) {
        if (folder.empty()) break;
        const std::string with = path == folder ? name : std::string();
        // The search resumes behind the inserted text, so a name that itself contains the folder
        // text cannot be replaced over and over.
        for (std::size_t at = text.find(path); at != std::string::npos; at = text.find(path, at + with.size()))
            text.replace(at, path.size(), with);
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = core::strip(text.substr(start, end - start));
        if (!line.empty()) lines.push_back(line);
        start = end + 1;
    }
    // "template '<folder>' is invalid:" heads the refusal's list.
    if (lines.size() > 1 && lines.front().ends_with(" is invalid:")) lines.erase(lines.begin());
    // The result always has at least one line, even for a blank message. load_all relies on this:
    // a failed lint must leave an error in the entry, or the load would be tried.
    if (lines.empty()) lines.push_back(text);
    return lines;
}

}  // namespace

// The status goes by the template pointer and not by the warnings, so an entry marked OK can still
// list notes.
std::string Entry::summary() const {
    std::string out = name + "  -  " + (ok() ? "OK" : "NOT LOADED");
    for (const auto& line : errors) out += "\n    ERROR  " + line;
    for (const auto& line : warnings) out += "\n    note   " + line;
    return out;
}

namespace detail {

// Roots are compared by root_key but returned as they were written, and the first spelling wins.
// With packaged set, "C:\App\" and "c:/app" give the single root "C:\App\"; without it exe_dir is
// ignored.
std::vector<std::string> roots_of(bool packaged, const std::string& exe_dir, const std::string& here) {
    std::vector<std::string> candidates;
    if (packaged) candidates.push_back(exe_dir);
    candidates.push_back(here);
    std::vector<std::string> out;
    std::vector<std::string> keys;
    for (const auto& c : candidates) {
        const std::string key = root_key(c);
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
        keys.push_back(key);
        out.push_back(c);
    }
    return out;
}

// The tests run from top to bottom and the first match wins, so a type derived from another one
// listed here has to stay above it.
std::string kind_name(const std::exception& e) {
    if (dynamic_cast<const authoring::schema::ValidationError*>(&e)) return "RuntimeError";
    if (dynamic_cast<const core::FileNotFoundError*>(&e)) return "FileNotFoundError";
    if (dynamic_cast<const core::IoError*>(&e)) return "IoError";
    if (dynamic_cast<const core::ValueError*>(&e)) return "ValueError";
    if (dynamic_cast<const core::LookupError*>(&e)) return "LookupError";
    if (dynamic_cast<const core::FormatError*>(&e)) return "FormatError";
    if (dynamic_cast<const core::InternalError*>(&e)) return "InternalError";
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "MemoryError";
    return "Error";
}

}  // namespace detail

// Both arguments come from program_dir(), so the list has exactly one entry in either build and
// front() on it is valid.
std::vector<std::string> roots() { return detail::roots_of(packaged_(), core::program_dir().string(), here_()); }

std::string custom_dir() { return join(roots().front(), CUSTOM_DIR_NAME); }

// The error_code overload reports a file system failure in ec instead of throwing, so the returned
// path may not exist. discover copes with that by skipping a folder it cannot open.
std::string ensure_dir() {
    const std::string dir = custom_dir();
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

core::OrderedMap<std::string, std::string> discover() { return discover(roots()); }

core::OrderedMap<std::string, std::string> discover(const std::vector<std::string>& roots) {
    core::OrderedMap<std::string, std::string> found;
    for (const auto& root : roots) {
        const std::string base = join(root, CUSTOM_DIR_NAME);
        // Names are collected before any is examined because directory iteration has no defined
        // order; sorting them makes the result repeatable.
        std::vector<std::string> names;
        std::error_code ec;
        fs::directory_iterator it(base, ec);
        // A root without a custom folder, or with one that cannot be opened, adds nothing and the
        // next root is tried.
        if (ec) continue;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            names.push_back(it->path().filename().string());
        }
        std::sort(names.begin(), names.end());
        for (const auto& name : names) {
            const std::string folder = join(base, name);
            // Only folders accepted below enter the map, so a folder without template.json in an
            // earlier root does not hide a usable one of the same name in a later root. A failed
            // directory check counts as no directory.
            if (found.contains(name) || !fs::is_directory(folder, ec)) continue;
            if (data::rmg_data::exists(fs::path(folder) / "template.json")) found.insert_or_assign(name, folder);
        }
    }
    return found;
}

std::pair<TemplateMap, std::vector<Entry>> load_all(const std::set<std::string>& reserved) {
    ensure_dir();
    return load_all(roots(), reserved);
}

std::pair<TemplateMap, std::vector<Entry>> load_all(const std::vector<std::string>& roots,
                                                    const std::set<std::string>& reserved) {
    // discover lists names root by root, so they are sorted again across roots: "b" from the first
    // root and "a" from the second are handled as "a", "b". Names are unique here, as discover
    // keeps one folder for each.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& [name, folder] : discover(roots)) pairs.emplace_back(name, folder);
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    TemplateMap loaded;
    std::vector<Entry> report;
    for (const auto& [name, folder] : pairs) {
        Entry entry{name, folder, nullptr, {}, {}};
        const data::rmg_data::ReadOnce read_once;  // the lint and the load read the same files
        // Whatever happens in one folder (running out of memory included) stays in its entry.
        try {
            authoring::lint::LintResult lint = authoring::lint::lint_folder(folder);
            entry.errors = std::move(lint.errors);
            entry.warnings = std::move(lint.warnings);
        } catch (const std::exception& e) {
            for (const std::string& line : report_lines(message_of(e), folder, name))
                entry.errors.push_back("could not be checked - " + line);
        }
        // This check comes after the lint so that the user sees the name clash first and the
        // lint's own findings below it. The added error also keeps the folder from being loaded,
        // so a custom template cannot take a reserved name.
        if (reserved.count(name))
            entry.errors.insert(entry.errors.begin(), "the name " + core::quote(name) +
                                                          " is already used by a built-in template - rename the folder");
        if (entry.errors.empty()) {
            try {
                entry.template_ = std::make_shared<const domain::template_::Template>(authoring::loader::load(folder));
            } catch (const std::exception& e) {
                for (const std::string& line : report_lines(message_of(e), folder, name))
                    entry.errors.push_back("could not be loaded - " + line);
            }
        }
        // The map receives loaded templates only, while the report receives an entry for every
        // folder. The entry is moved last, after its pointer has been copied into the map.
        if (entry.template_) loaded.insert_or_assign(name, entry.template_);
        report.push_back(std::move(entry));
    }
    return {std::move(loaded), std::move(report)};
}

}  // namespace brimsolt::templates::custom
