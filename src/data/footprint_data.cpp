/*
 * Answers footprint questions about library entries from tables built out of the object catalogue.
 * An entry is reduced to a FootprintKey, and lookup searches by core name first and then, unless
 * only the entry's own record counts, by type and subtype. The public queries read the grid that
 * lookup returns and differ in what they report when there is none. The tables live in a
 * function-local static, so use_catalog_file has to come before the queries that are to see its
 * file.
 */
#include "data/footprint_data.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "core/cell_bounds.hpp"
#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "data/rmg_data.hpp"

namespace brimsolt::data::footprint_data {

namespace {

using Offsets = std::vector<core::Cell>;
using TypeSubtype = std::pair<std::optional<std::string>, std::string>;

// The footprints of the catalogue, each grid built once when the tables are read (absent for a
// record without offsets).
struct Tables {
    // Set after a failed read too, so a catalogue that could not be read is not tried again at
    // each query.
    bool loaded = false;
    std::unordered_map<std::string, std::optional<FootprintGrid>> cat;  // core name -> grid
    std::map<TypeSubtype, std::optional<FootprintGrid>> cat_ts;  // (type, subtype) -> longest
};

std::optional<FootprintGrid> grid_of(const Offsets& offsets) {
    if (offsets.empty()) return std::nullopt;
    return detail::_cat_rec(offsets);
}

std::optional<std::filesystem::path>& catalog_override() {
    static std::optional<std::filesystem::path> path;
    return path;
}

Tables& tables() {
    static Tables t;
    return t;
}

// The list under `key`, empty when absent, null or empty.
Offsets offsets_of(const core::Json& rec, const char* key) {
    Offsets out;
    auto it = rec.find(key);
    if (it == rec.end() || it->is_null()) return out;
    for (const auto& pair : *it) out.push_back({pair.at(0).get<int>(), pair.at(1).get<int>()});
    return out;
}

std::optional<std::string> optional_text(const core::Json& entry, const char* key) {
    auto it = entry.find(key);
    if (it == entry.end() || it->is_null()) return std::nullopt;
    return it->get<std::string>();
}

// Builds into a fresh set and moves it into place last, so an error that passes through leaves
// loaded false and the next query reads again.
const Tables& _load_cat() {
    Tables& t = tables();
    if (t.loaded) return t;
    std::shared_ptr<const core::Json> read;
    try {
        auto path = catalog_override().value_or(core::program_dir() / "catalog_db.json");
        read = data::rmg_data::read_json_shared(path);
    } catch (const core::IoError&) {
        t = Tables{true, {}, {}};
        return t;
    } catch (const core::ValueError&) {
        t = Tables{true, {}, {}};
        return t;
    }
    const core::Json& doc = *read;
    Tables fresh;
    std::map<TypeSubtype, Offsets> longest;
    static const core::Json empty_list = core::Json::array();
    static const core::Json empty_map = core::Json::object();
    const core::Json& objects = doc.contains("objects") ? doc["objects"] : empty_list;
    const core::Json& by_core = doc.contains("by_core") ? doc["by_core"] : empty_map;
    // by_core maps a core name to a position in objects; at() throws for a position past the end.
    // A record without offsets still gets an entry, with no grid.
    for (const auto& [name, index] : by_core.items())
        fresh.cat[name] = grid_of(offsets_of(objects.at(index.get<std::size_t>()), "footprint_offsets"));
    for (const auto& rec : objects) {
        Offsets offs = offsets_of(rec, "footprint_offsets");
        if (offs.empty()) continue;
        TypeSubtype key{optional_text(rec, "type"), optional_text(rec, "subtype").value_or("")};
        auto& stored = longest[key];
        // Only a strictly longer list replaces the stored one, so the first record wins a tie: of
        // lists with 3, 5 and 5 offsets the second is kept.
        if (offs.size() > stored.size()) stored = std::move(offs);
    }
    for (const auto& [key, offs] : longest) fresh.cat_ts[key] = grid_of(offs);
    fresh.loaded = true;
    t = std::move(fresh);
    return t;
}

// The entry's footprint in the tables (by core name, then, unless own_only, by type and
// subtype), or null; valid until the tables are read again.
const FootprintGrid* lookup(const FootprintKey& k, bool own_only) {
    const Tables& t = _load_cat();
    auto it = t.cat.find(k.core_name);
    // A name found without a grid counts as not found, so the search goes on by type and subtype.
    if (it != t.cat.end() && it->second) return &*it->second;
    if (own_only) return nullptr;
    // get throws for an odd type, and only here: a hit by core name, or own_only, returns before
    // the type is looked at.
    TypeSubtype key{k.odd_type ? std::optional<std::string>(k.odd_type->get<std::string>()) : k.type, k.subtype};
    auto ts = t.cat_ts.find(key);
    if (ts == t.cat_ts.end() || !ts->second) return nullptr;
    return &*ts->second;
}

const FootprintGrid* lookup(const core::Json& entry, bool own_only) { return lookup(footprint_key(entry), own_only); }

std::optional<FootprintGrid> copy_of(const FootprintGrid* g) {
    if (!g) return std::nullopt;
    return *g;
}

}  // namespace

std::string blob_core(const core::Json& entry) {
    auto path_it = entry.find("path");
    if (path_it == entry.end()) throw core::LookupError("'path'");
    std::string name = path_it->get<std::string>();
    std::replace(name.begin(), name.end(), '\\', '/');
    if (auto slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".bin") == 0)
        name.resize(name.size() - 4);
    const std::string subtype = optional_text(entry, "subtype").value_or("");
    if (!subtype.empty()) {
        // With subtype "gold", "Mine_gold_3" becomes "Mine", so what follows the subtype goes too.
        // The name is not lower-cased yet, so the case has to match.
        auto p = name.rfind("_" + subtype);
        if (p != std::string::npos) name.resize(p);
    } else {
        std::size_t end = name.size();
        std::size_t digits = end;
        while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
        // Cuts only digits that follow an underscore: "Tree_12" becomes "Tree", while "Tree12" and
        // "12" stay whole.
        if (digits < end && digits > 0 && name[digits - 1] == '_') name.resize(digits - 1);
    }
    return core::to_lower(name);
}

std::optional<FootprintGrid> footprint(const core::Json& entry) { return copy_of(lookup(entry, false)); }
std::optional<FootprintGrid> own_footprint(const core::Json& entry) { return copy_of(lookup(entry, true)); }

std::optional<bool> blocks_walk(const core::Json& entry) {
    const FootprintGrid* g = lookup(entry, false);
    if (!g) return std::nullopt;
    return g->other_count > 0;
}

std::optional<bool> blocks(const core::Json& entry) { return blocks_walk(entry); }

std::optional<bool> blocks_fly(const core::Json& entry) {
    const FootprintGrid* g = lookup(entry, false);
    if (!g) return std::nullopt;
    return g->block_count > 0;
}

bool own_blocks_walk(const core::Json& entry) {
    const FootprintGrid* g = lookup(entry, true);
    return g && g->other_count > 0;
}

// other_count includes duplicates, so a list that names one cell twice has a 1x1 grid but a count
// of 2 and is refused.
bool is_walk_blocker_1x1(const core::Json& entry) {
    const FootprintGrid* g = lookup(entry, false);
    return g && g->w == 1 && g->h == 1 && g->other_count == 1;
}

bool is_own_walk_blocker_1x1(const core::Json& entry) {
    const FootprintGrid* g = lookup(entry, true);
    // Size and count do not tell where the cell lies, hence the comparison of the offset itself: a
    // lone (0, 0) passes is_walk_blocker_1x1 but not this test.
    return g && g->w == 1 && g->h == 1 && g->other_count == 1 &&
           g->offsets == std::vector<core::Cell>{{1, 1}};
}

std::optional<BlockShape> block_shape(const core::Json& entry) {
    const FootprintGrid* g = lookup(entry, false);
    if (!g) return std::nullopt;
    return BlockShape{g->offsets, g->block_count > 0};
}

std::vector<core::Cell> block_offsets(const core::Json& entry) {
    const FootprintGrid* g = lookup(entry, false);
    if (!g) return {};
    return g->offsets;
}

FootprintKey footprint_key(const core::Json& entry) {
    FootprintKey k;
    k.core_name = blob_core(entry);
    // A type that is no text is copied into the key, so the key does not depend on the entry and
    // the error is left to the lookup.
    if (auto it = entry.find("type"); it != entry.end() && !it->is_null()) {
        if (it->is_string())
            k.type = it->get<std::string>();
        else
            k.odd_type = std::make_shared<const core::Json>(*it);
    }
    k.subtype = optional_text(entry, "subtype").value_or("");
    return k;
}

std::vector<core::Cell> block_offsets(const FootprintKey& key) {
    const FootprintGrid* g = lookup(key, false);
    if (!g) return {};
    return g->offsets;
}

std::pair<int, int> max_extent(const core::Json& entry) {
    const FootprintGrid* g = lookup(entry, false);
    if (!g) return {1, 1};
    return {g->h, g->w};
}

namespace detail {

// Shifts the offsets so that the smallest row and column land on 0. For (0, 0), (0, -1) and (-1,
// 0) the box is 2 by 2 and the rows are ".#" and "##"; the original position survives only in
// offsets.
FootprintGrid _cat_rec(const std::vector<core::Cell>& offsets) {
    const core::CellBounds box = core::bounds_of(offsets);
    const int min_r = box.r0, max_r = box.r1, min_c = box.c0, max_c = box.c1;
    FootprintGrid g;
    g.h = max_r - min_r + 1;
    g.w = max_c - min_c + 1;
    g.other.assign(g.h, std::string(g.w, '.'));
    for (const auto& o : offsets) g.other[o.r - min_r][o.c - min_c] = '#';
    const int n = static_cast<int>(offsets.size());
    g.other_count = n;
    // A single offset blocks walking but not flying; from two on, the marked cells block both.
    // Duplicates can take the count above the number of marks.
    g.block_count = n > 1 ? n : 0;
    g.block = g.block_count != 0 ? g.other : std::vector<std::string>(g.h, std::string(g.w, '.'));
    g.offsets = offsets;
    return g;
}

void use_catalog_file(const std::filesystem::path& path) {
    catalog_override() = path;
    // Clearing the tables frees the grids, so pointers from earlier lookups must not be used
    // afterwards.
    tables() = Tables{};
}

}  // namespace detail

}  // namespace brimsolt::data::footprint_data
