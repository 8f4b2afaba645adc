// What the window keeps between runs and the choices its form offers: the settings file
// "rmg_gui.json" in the application-data folder, the default output folder, the template
// choice list (registry name and label) and the faction choice list. Window thread only.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_fwd.hpp"
#include "templates/custom.hpp"

namespace brimsolt::app::rmg_gui {

inline constexpr std::string_view DEFAULT_MAP_NAME = "Brimsolt Nexus Cross";
inline constexpr std::string_view RANDOM_LABEL = "Random";
// Ends the label of every custom template: two spaces and a black star.
inline constexpr std::string_view CUSTOM_MARK = "  \u2605";

struct LabelRow {
    std::string_view key;    // registry name or faction id
    std::string_view label;  // what the form's box shows
};

// The built-in templates the window offers, in the order it lists them.
inline constexpr std::array<LabelRow, 11> TEMPLATE_LABELS{{
    {"nexus_cross", "Nexus Cross (L)"},
    {"nexus_m", "Nexus Cross (M)"},
    {"nexus_arena", "Nexus Arena (M)"},
    {"mt_nexus", "Nexus Mirror (S)"},
    {"mt_nexus_m", "Nexus Mirror (M)"},
    {"nexus_water", "Nexus Water (L)"},
    {"nexus_m_water", "Nexus Water (M)"},
    {"islands", "Islands (L)"},
    {"clash", "Clash (S)"},
    {"skirmish_m", "Skirmish (M)"},
    {"apocalypse", "Apocalypse (M, 6P, underground)"},
}};

// Faction id to label. The faction choice list follows reference::factions::FACTIONS instead.
inline constexpr std::array<LabelRow, 6> FACTION_LABELS{{
    {"life", "Life (Haven)"},
    {"order", "Order (Academy)"},
    {"might", "Might (Stronghold)"},
    {"death", "Death (Necropolis)"},
    {"nature", "Nature (Preserve)"},
    {"chaos", "Chaos (Asylum)"},
}};

// The record the window writes, rebuilt from its form each time.
struct Settings {
    std::string name;
    std::string template_;  // a label of the template choice list
    std::string red;        // a label of the faction choice list
    std::string blue;
    std::string language;
    std::string out;
    bool native_soils = true;
    bool arena = false;
    std::optional<std::pair<int, int>> pos;  // the window's top-left corner, x and y
};

// (registry name, label)
using TemplateChoice = std::pair<std::string, std::string>;

namespace detail {

inline constexpr std::string_view CONFIG_NAME = "rmg_gui.json";
// The settings file is read only up to this size: a real one holds a few hundred bytes.
inline constexpr std::size_t MAX_SETTINGS_BYTES = 256 * 1024;

// The settings folder for the current environment: "Brimsolt" in the application-data folder.
std::filesystem::path app_dir();
// app_dir() and the settings file in it, as they were at the first call.
const std::filesystem::path& _APP_DIR();
const std::filesystem::path& _CONFIG_PATH();

// The JSON object of the settings file; an empty object when the file is missing or
// unreadable, is not a regular file of at most MAX_SETTINGS_BYTES, is not UTF-8 JSON, or
// holds anything but an object. Never fails and never waits on a pipe.
core::Json _load_settings();
core::Json _load_settings(const std::filesystem::path& file);

// The file's text: two-space indents, keys in record order, "pos" last when set, every
// character outside ASCII as \u escapes, no line break at the end.
std::string settings_text(const Settings& d);

// Creates the folder with its parents and replaces its settings file through a temporary
// file. A settings path that holds anything but a regular file (a pipe, a device, a folder)
// is left alone. Any failure abandons the write silently.
void _save_settings(const Settings& d);
void _save_settings(const Settings& d, const std::filesystem::path& dir);

// "Brimsolt Maps" in the documents folder, or in the home folder when there is no documents
// folder. Creates nothing.
std::string _default_out_dir();

// The offered built-ins in table order, then the custom templates in code-point order of
// their registry names, labelled by display name (or registry name) and CUSTOM_MARK; a
// label already used gets " (<registry name>)" appended.
std::vector<TemplateChoice> _template_choices();
std::vector<TemplateChoice> _template_choices(const templates::custom::TemplateMap& registered,
                                              std::vector<std::string> custom_names);

// RANDOM_LABEL, then the label of every faction id in reference::factions::FACTIONS.
std::vector<std::string> _faction_choices();

// The faction id of an exact label of FACTION_LABELS; nothing for RANDOM_LABEL or any
// other text.
std::optional<std::string> _label_to_faction(std::string_view label);

}  // namespace detail

}  // namespace brimsolt::app::rmg_gui
