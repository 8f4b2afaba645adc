// The user's own template folders: every folder with a template.json inside a "Custom
// Templates" folder is linted, loaded when the lint finds no error, and reported in an Entry.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ordered_map.hpp"
#include "domain/template.hpp"

namespace brimsolt::templates::custom {

using TemplatePtr = std::shared_ptr<const domain::template_::Template>;
using TemplateMap = core::OrderedMap<std::string, TemplatePtr>;

inline constexpr std::string_view CUSTOM_DIR_NAME = "Custom Templates";

// The report of one custom template folder.
struct Entry {
    std::string name;                // the folder's name: the template's registry name
    std::string folder;              // full path of the template folder
    TemplatePtr template_;           // the loaded template, or null when not loaded
    std::vector<std::string> errors;
    std::vector<std::string> warnings;

    bool ok() const { return template_ != nullptr; }
    // "<name>  -  OK" or "<name>  -  NOT LOADED", then "    ERROR  <line>" per error and
    // "    note   <line>" per warning; lines joined by line feeds, no final line break.
    std::string summary() const;
};

// The folders a custom folder may lie in, in priority order, without duplicates: the
// executable's folder in the shipped build, then the program's base folder.
std::vector<std::string> roots();
// The first root joined with CUSTOM_DIR_NAME (need not exist).
std::string custom_dir();
// custom_dir(), created with its parents when missing; a failure to create it is ignored.
std::string ensure_dir();
// Custom template name to folder: each root's folders that hold template.json (plain or
// scrambled), names sorted by character code; an earlier root wins a name.
core::OrderedMap<std::string, std::string> discover();
core::OrderedMap<std::string, std::string> discover(const std::vector<std::string>& roots);

// Lints and loads every discovered folder in name order. A name in `reserved` is refused;
// a folder with lint errors is not loaded; a load failure becomes one error line.
std::pair<TemplateMap, std::vector<Entry>> load_all(const std::set<std::string>& reserved = {});
std::pair<TemplateMap, std::vector<Entry>> load_all(const std::vector<std::string>& roots,
                                                    const std::set<std::string>& reserved);

namespace detail {
// Roots from their parts: the executable's folder first when packaged, then `here`; two
// entries are one root when their texts name the same folder (separators, ".", "..",
// trailing separator and letter case aside).
std::vector<std::string> roots_of(bool packaged, const std::string& exe_dir, const std::string& here);
// The kind name of a load failure as the report shows it.
std::string kind_name(const std::exception& e);
}  // namespace detail

}  // namespace brimsolt::templates::custom
