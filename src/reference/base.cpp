/*
 * Loads one JSON table into a row list and answers keyed lookups through an index over it. The
 * constructor does all the loading: load takes the row array out of the root, keyword derives each
 * row's key, and by_key_ records the row's position. Keyed questions go through get and then read
 * single fields with field. The rows do not change afterwards, so a pointer from get stays valid
 * as long as the catalogue lives.
 */
#include "reference/base.hpp"

#include <cmath>

#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "data/rmg_data.hpp"

namespace brimsolt::reference::base {

namespace fs = std::filesystem;

const fs::path& DB() {
    static const fs::path dir = core::program_dir() / "db";
    return dir;
}

std::string text_form(const core::Json& value) {
    switch (value.type()) {
        case core::Json::value_t::string: return value.get<std::string>();
        case core::Json::value_t::boolean: return value.get<bool>() ? "True" : "False";
        case core::Json::value_t::null: return "None";
        case core::Json::value_t::number_float: return core::format_double(value.get<double>());
        default: return value.dump();
    }
}

ReferenceCatalog::ReferenceCatalog(const std::optional<fs::path>& path) : ReferenceCatalog(Settings{}, path) {}

ReferenceCatalog::ReferenceCatalog(Settings settings, const std::optional<fs::path>& path)
    : settings_(std::move(settings)) {
    const fs::path file = path && !path->empty() ? *path : DB() / settings_.file;
    list_ = load(file);
    for (std::size_t i = 0; i < list_.size(); ++i) {
        if (!list_[i].is_object()) {
            throw core::ValueError("row " + std::to_string(i) + " of " + core::quote(file.string()) +
                                   " is not a JSON object");
        }
        std::string k = keyword(list_[i]);
        // emplace succeeds only for the first row of a key. If rows 0 and 2 are both "Fire",
        // "fire" leads to row 0 and is listed once; row 2 can be reached only through rows().
        if (!k.empty() && by_key_.emplace(k, i).second) key_order_.push_back(k);
    }
}

std::vector<core::Json> ReferenceCatalog::load(const fs::path& path) const {
    core::Json data = data::rmg_data::read_json(path);
    core::Json rows = core::Json::array();
    if (data.is_array()) {
        rows = std::move(data);
    } else if (data.is_object()) {
        auto it = data.find(settings_.list_key);
        // Without the member, rows stays the empty array made above, so the catalogue is empty
        // rather than failing.
        if (it != data.end()) rows = std::move(*it);
    } else {
        throw core::ValueError(core::quote(path.string()) + " holds neither a list of rows nor an object");
    }
    if (!rows.is_array()) {
        throw core::ValueError("the rows of " + core::quote(path.string()) + " are not a JSON array");
    }
    return rows.get<std::vector<core::Json>>();
}

const core::Json* ReferenceCatalog::field(const core::Json& row, const std::string& name) {
    auto it = row.find(name);
    return it == row.end() ? nullptr : &*it;
}

std::string ReferenceCatalog::keyword(const core::Json& row) const {
    const core::Json* value = field(row, settings_.keyword_field);
    if (!value || !core::truthy(*value)) return {};
    // Going through text_form lets a stored number 12 meet Key(12), as both become "12". The
    // lower-casing must match the one in get.
    return core::to_lower(text_form(*value));
}

std::vector<std::string> ReferenceCatalog::keys() const { return key_order_; }

const core::Json* ReferenceCatalog::get(const Key& key) const {
    auto it = by_key_.find(core::to_lower(key.text()));
    return it == by_key_.end() ? nullptr : &list_[it->second];
}

bool ReferenceCatalog::exists(const Key& key) const { return get(key) != nullptr; }

bool ReferenceCatalog::default_allowed(const Key& key) const {
    const core::Json* row = get(key);
    if (!row) return false;
    const core::Json* value = field(*row, "default_allowed");
    // A missing field allows the row; only a stored value that is not true forbids it.
    return !value || core::truthy(*value);
}

std::string ReferenceCatalog::display_name(const Key& key) const {
    const core::Json* row = get(key);
    if (!row) return key.text();
    static const std::string NAME = "name";
    // A field that is present but not true is passed over like a missing one, so an empty name
    // does not hide the next choice.
    for (const std::string* name : {&settings_.name_field, &NAME, &settings_.keyword_field}) {
        const core::Json* value = field(*row, *name);
        if (value && core::truthy(*value)) return text_form(*value);
    }
    return key.text();
}

std::optional<std::int64_t> ReferenceCatalog::bit(const Key& key) const {
    const core::Json* row = get(key);
    if (!row) return std::nullopt;
    const core::Json* value = field(*row, settings_.bit_field);
    if (!value || value->is_null()) return std::nullopt;
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_number_float()) {
        double d = value->get<double>();
        // 3.0 gives 3, while 3.5 reaches the throw. The size limit keeps the cast within the
        // 64-bit range, outside which its result would be undefined.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e18) return static_cast<std::int64_t>(d);
    }
    throw core::ValueError("the bit of " + core::quote(key.text()) + " is not a whole number: " + value->dump());
}

}  // namespace brimsolt::reference::base
