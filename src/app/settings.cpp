/*
 * Keeps the form's settings in a JSON file and builds the template and faction lists that the form
 * offers. Loading falls back to an empty object and saving gives up quietly, so unusable settings
 * cost the user only the remembered values. The overloads without a path use the program's own
 * folder, while the others take the location or data from the caller. Labels are what the user
 * sees; the names and ids paired with them identify the choice.
 */
#include "app/settings.hpp"

#include <algorithm>
#include <exception>
#include <set>
#include <system_error>

#include "app/platform.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "reference/factions.hpp"
#include "templates/templates.hpp"

namespace brimsolt::app::rmg_gui::detail {

namespace fs = std::filesystem;

fs::path app_dir() { return platform::appdata_dir() / "Brimsolt"; }

// The folder is worked out on the first call and kept, so the returned reference stays valid and
// later changes to the environment have no effect.
const fs::path& _APP_DIR() {
    static const fs::path dir = app_dir();
    return dir;
}

const fs::path& _CONFIG_PATH() {
    static const fs::path file = _APP_DIR() / CONFIG_NAME;
    return file;
}

core::Json _load_settings() { return _load_settings(_CONFIG_PATH()); }

core::Json _load_settings(const fs::path& file) {
    try {
        // No text, like any failure further down, gives an empty object, so callers need no
        // separate error path.
        const std::optional<std::string> read = core::read_regular_file(file, MAX_SETTINGS_BYTES);
        if (!read) return core::Json::object();
        const std::string& text = *read;
        // The file is read as plain UTF-8 text, so a byte-order mark is not JSON.
        if (text.starts_with("\xEF\xBB\xBF")) return core::Json::object();
        core::Json value = core::parse_json(text);
        // Valid JSON of another kind, such as [1, 2], is also dropped, so callers can look up
        // keys.
        return value.is_object() ? value : core::Json::object();
    } catch (const std::exception&) {
        return core::Json::object();
    }
}

std::string settings_text(const Settings& d) {
    core::Json record = {
        {"name", d.name},       {"template", d.template_}, {"red", d.red},
        {"blue", d.blue},       {"language", d.language},  {"out", d.out},
        {"native_soils", d.native_soils}, {"arena", d.arena},
    };
    // The key is left out when there is no position, so a reader must cope with its absence.
    if (d.pos) record["pos"] = {d.pos->first, d.pos->second};
    return record.dump(2, ' ', /*ensure_ascii=*/true);
}

void _save_settings(const Settings& d) { _save_settings(d, _APP_DIR()); }

void _save_settings(const Settings& d, const fs::path& dir) {
    try {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) return;
        // Only a regular file (or none) is replaced: a pipe written in place would wait for a
        // reader for ever, and the reader skips anything else too.
        const fs::path file = dir / CONFIG_NAME;
        // A missing file may set ec here, which is no failure: exists(st) is then false and the
        // file gets written.
        const fs::file_status st = fs::status(file, ec);
        if (fs::exists(st) && !fs::is_regular_file(st)) return;
        core::write_file_atomic(file, settings_text(d));
    } catch (const std::exception&) {
        // Keeping the settings is a convenience: the program goes on without them.
    }
}

std::string _default_out_dir() {
    std::error_code ec;
    const fs::path documents = platform::documents_dir();
    // An error while checking counts as no documents folder and leads to the home folder. The
    // resulting path is only named here, not created.
    const fs::path base = fs::is_directory(documents, ec) ? documents : platform::home_dir();
    return (base / "Brimsolt Maps").string();
}

std::vector<TemplateChoice> _template_choices() {
    return _template_choices(templates::TEMPLATES(), templates::custom_names());
}

// Lists labelled built-in templates first, in table order, then the custom ones sorted by name.
std::vector<TemplateChoice> _template_choices(const templates::custom::TemplateMap& registered,
                                              std::vector<std::string> custom_names) {
    std::vector<TemplateChoice> choices;
    std::set<std::string> used;
    for (const LabelRow& row : TEMPLATE_LABELS) {
        const std::string name(row.key);
        // A label row whose template is not registered is skipped, so the list offers no built-in
        // choice that is absent from the map.
        if (!registered.contains(name)) continue;
        choices.emplace_back(name, std::string(row.label));
        used.emplace(row.label);
    }
    // std::string orders by unsigned bytes, which for UTF-8 is code-point order.
    std::sort(custom_names.begin(), custom_names.end());
    for (const std::string& name : custom_names) {
        std::string label;
        // A missing entry, a null template or an empty title all fall back to the custom name.
        if (auto it = registered.find(name); it != registered.end() && it->second)
            label = it->second->name;
        if (label.empty()) label = name;
        label += CUSTOM_MARK;
        // If custom templates "a" and "b" share a title, "a" gets the marked title and "b" the
        // same with " (b)" added.
        if (used.contains(label)) label += " (" + name + ")";
        // The set takes its copy before the label is moved into the list below.
        used.insert(label);
        choices.emplace_back(name, std::move(label));
    }
    return choices;
}

std::vector<std::string> _faction_choices() {
    std::vector<std::string> choices{std::string(RANDOM_LABEL)};
    for (const std::string& id : reference::factions::FACTIONS) {
        auto row = std::find_if(FACTION_LABELS.begin(), FACTION_LABELS.end(),
                                [&](const LabelRow& r) { return r.key == id; });
        // A faction without a label row is shown by its id, so it still appears in the list.
        choices.emplace_back(row != FACTION_LABELS.end() ? std::string(row->label) : id);
    }
    return choices;
}

// An empty result means a random faction; a label found in no row gives the same.
std::optional<std::string> _label_to_faction(std::string_view label) {
    if (label == RANDOM_LABEL) return std::nullopt;
    for (const LabelRow& row : FACTION_LABELS)
        if (row.label == label) return std::string(row.key);
    return std::nullopt;
}

}  // namespace brimsolt::app::rmg_gui::detail
