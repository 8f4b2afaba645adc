/*
 * Holds the templates the program can look up by name, merging built-in ones with the user's
 * custom ones. The constructor loads the built-in folders once and lets a failure there escape,
 * then calls reload_custom, which can be repeated to replace the custom part. Lookups read the
 * merged map under mutex_, while reload_mutex_ lets one reload run at a time. The free functions
 * at the end forward to a single shared Registry.
 */
#include "templates/registry.hpp"

#include <algorithm>
#include <filesystem>
#include <set>

#include "authoring/loader.hpp"
#include "authoring/schema.hpp"
#include "core/errors.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "data/rmg_data.hpp"

namespace brimsolt::templates::registry {
namespace {

namespace fs = std::filesystem;

// Rethrows the failure being handled as the same kind, its message led by `where`. Kinds the
// program does not raise on purpose become a ValueError that names their kind.
template <class Kind, class... Rest>
[[noreturn]] void rethrow_at(const std::string& where) {
    // Must be called from inside a catch block, since a bare throw with no active exception ends
    // the program. Each level tries one kind and hands the others to the next level. The caught
    // object is rebuilt as Kind, so a derived kind must come before its base in the list or it
    // would lose its type.
    try {
        throw;
    } catch (const Kind& e) {
        throw Kind(where + e.what());
    } catch (...) {
        if constexpr (sizeof...(Rest) > 0) rethrow_at<Rest...>(where);
        // Reached only when the last kind did not match either. A bad_alloc ends up here as a
        // ValueError whose text reads "MemoryError: " after the folder prefix; something that is
        // no std::exception passes on unchanged.
        try {
            throw;
        } catch (const std::exception& e) {
            throw core::ValueError(where + custom::detail::kind_name(e) + ": " + e.what());
        }
    }
}

// A built-in template folder, loaded; a failure names the folder.
domain::template_::Template load_builtin(const fs::path& folder) {
    try {
        return authoring::loader::load(folder.string());
    } catch (...) {
        rethrow_at<authoring::schema::ValidationError, core::FileNotFoundError, core::IoError, core::ValueError,
                   core::LookupError, core::FormatError, core::InternalError, core::Error>(
            "built-in template folder " + core::quote(folder.string()) + ": ");
    }
}

}  // namespace

// A row replaces the names of its folder rather than adding to them, so the folder's own name has
// to be listed to stay usable.
const std::vector<AliasRow>& _ALIASES() {
    static const std::vector<AliasRow> rows = {
        {"nexus_cross", {"nexus_cross"}},
        {"nexus_m", {"nexus_m", "nexus-M"}},
        {"nexus_arena", {"nexus_arena", "nexus-arena"}},
        {"nexus_m_water", {"nexus_m_water", "nexus-M-water"}},
        {"mt_nexus", {"mt_nexus", "mt-nexus"}},
        {"mt_nexus_m", {"mt_nexus_m", "mt-nexus-M"}},
    };
    return rows;
}

// custom_roots needs at least one entry, because the reload at the end takes its front.
Registry::Registry(std::string templates_dir, std::vector<std::string> custom_roots)
    : templates_dir_(std::move(templates_dir)), custom_roots_(std::move(custom_roots)) {
    // A missing or unreadable templates folder stops start-up like a bad built-in folder.
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(templates_dir_)) entries.push_back(entry.path().filename().string());
    // Directory order is unspecified, so sorting fixes the order in which folders are loaded and
    // which faulty one is reported first.
    std::sort(entries.begin(), entries.end());
    for (const auto& folder : entries) {
        const fs::path path = fs::path(templates_dir_) / folder;
        if (!data::rmg_data::exists(path / "template.json")) continue;
        auto loaded = std::make_shared<const domain::template_::Template>(load_builtin(path));
        std::vector<std::string> names = {folder};
        for (const auto& row : _ALIASES())
            if (row.folder == folder) names.assign(row.names.begin(), row.names.end());
        // All names of a folder share one loaded template: "nexus_m" and "nexus-M" return the same
        // object and the same path.
        for (const auto& name : names) {
            builtin_.insert_or_assign(name, loaded);
            builtin_folders_.insert_or_assign(name, path.string());
        }
    }
    templates_ = builtin_;
    reload_custom();
}

// The caller gets a shared pointer, so a template in use stays alive even if a later reload drops
// it from the registry.
TemplatePtr Registry::get(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = templates_.find(name);
    if (it == templates_.end()) throw core::LookupError("no template named " + core::quote(name));
    return it->second;
}

std::vector<std::string> Registry::names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [name, t] : templates_) out.push_back(name);
    return out;
}

std::vector<std::string> Registry::custom_names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [name, t] : custom_) out.push_back(name);
    return out;
}

std::vector<Entry> Registry::custom_report() const {
    std::lock_guard lock(mutex_);
    return custom_report_;
}

std::string Registry::custom_dir() const {
    return (fs::path(custom_roots_.front()) / custom::CUSTOM_DIR_NAME).string();
}

// The disk work runs before mutex_ is taken, so lookups go on with the old templates meanwhile.
// Locks are taken in the order reload_mutex_, then mutex_; taking them the other way round
// elsewhere could deadlock.
std::vector<Entry> Registry::reload_custom() {
    std::lock_guard reload(reload_mutex_);
    // Every built-in name, aliases included, is reserved. No custom template can therefore
    // overwrite a built-in one, and the erase below removes custom entries only.
    std::set<std::string> reserved;
    for (const auto& [name, t] : builtin_) reserved.insert(name);
    {
        std::error_code ec;
        fs::create_directories(custom_dir(), ec);  // a folder that cannot be made is no failure
    }
    auto [loaded, report] = custom::load_all(custom_roots_, reserved);
    std::lock_guard lock(mutex_);
    // The old names must be erased before custom_ is overwritten, as it is the record of what the
    // last reload added. A folder deleted since then thus disappears from the merged map.
    for (const auto& [name, t] : custom_) templates_.erase(name);
    custom_ = std::move(loaded);
    custom_report_ = std::move(report);
    for (const auto& [name, t] : custom_) templates_.insert_or_assign(name, t);
    return custom_report_;
}

TemplateMap Registry::templates() const {
    std::lock_guard lock(mutex_);
    return templates_;
}

// Built-in names are answered first, from a map filled in the constructor, so no lock is taken for
// them. Custom folders come from the report, where entries that failed to load are passed over and
// end in the LookupError.
std::string Registry::folder_of(const std::string& name) const {
    if (builtin_folders_.contains(name)) return builtin_folders_.at(name);
    std::lock_guard lock(mutex_);
    for (const auto& entry : custom_report_)
        if (entry.name == name && entry.ok()) return entry.folder;
    throw core::LookupError("no template named " + core::quote(name));
}

// The registry is built on the first call, which therefore does all the loading and can throw. C++
// makes this initialisation thread-safe and tries it again on the next call if it threw.
Registry& instance() {
    static Registry registry((core::program_dir() / "templates").string(), custom::roots());
    return registry;
}

TemplatePtr get(const std::string& name) { return instance().get(name); }
std::vector<std::string> names() { return instance().names(); }
// Returns a copy taken under the lock, so a caller can iterate over it while a reload changes the
// registry.
TemplateMap TEMPLATES() { return instance().templates(); }
const TemplateMap& BUILTIN() { return instance().builtin(); }
std::vector<std::string> custom_names() { return instance().custom_names(); }
std::vector<Entry> custom_report() { return instance().custom_report(); }
std::string custom_dir() { return instance().custom_dir(); }
std::vector<Entry> reload_custom() { return instance().reload_custom(); }

}  // namespace brimsolt::templates::registry
