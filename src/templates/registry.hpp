// The one place where the program finds templates by name: the built-in template folders
// of the program's "templates" folder, each under its folder name and its aliases, then the
// user's custom templates. The window thread may list, fetch or reload while a generation
// fetches its template: every operation is atomic, and lookups hand out shared, read-only
// templates that stay valid after a reload removed or replaced their name.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ordered_map.hpp"
#include "domain/template.hpp"
#include "templates/custom.hpp"

namespace brimsolt::templates::registry {

using TemplatePtr = custom::TemplatePtr;
using TemplateMap = custom::TemplateMap;
using custom::Entry;

// Built-in folder name to the names it is registered under, in order.
struct AliasRow {
    std::string_view folder;
    std::vector<std::string_view> names;
};
const std::vector<AliasRow>& _ALIASES();

class Registry {
public:
    // Loads every built-in folder of `templates_dir` (any failure ends construction), then
    // the custom folders of `custom_roots`.
    Registry(std::string templates_dir, std::vector<std::string> custom_roots);

    // LookupError naming `name` when it is not registered.
    TemplatePtr get(const std::string& name) const;
    std::vector<std::string> names() const;
    std::vector<std::string> custom_names() const;
    std::vector<Entry> custom_report() const;
    std::string custom_dir() const;
    // Drops the custom names of the last load, loads the custom folders again and registers
    // them after the built-ins; returns the new report.
    std::vector<Entry> reload_custom();
    // A copy of the current name-to-template map.
    TemplateMap templates() const;
    // Fixed after construction.
    const TemplateMap& builtin() const { return builtin_; }
    // The folder a registered template was loaded from; LookupError when not registered.
    std::string folder_of(const std::string& name) const;

private:
    std::string templates_dir_;
    std::vector<std::string> custom_roots_;
    TemplateMap builtin_;
    core::OrderedMap<std::string, std::string> builtin_folders_;
    std::mutex reload_mutex_;  // one reload at a time; held while the folders are read
    mutable std::mutex mutex_;  // guards the members below
    TemplateMap templates_;
    TemplateMap custom_;
    std::vector<Entry> custom_report_;
};

// The program's registry, made on first use from the "templates" folder beside the program.
Registry& instance();

TemplatePtr get(const std::string& name);
std::vector<std::string> names();
TemplateMap TEMPLATES();
const TemplateMap& BUILTIN();
std::vector<std::string> custom_names();
std::vector<Entry> custom_report();
std::string custom_dir();
std::vector<Entry> reload_custom();

}  // namespace brimsolt::templates::registry
