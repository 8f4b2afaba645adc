/*
 * Files the library's decorative entries into per-soil tables, with soils, weights and on/off
 * switches taken from a catalogue document. build finds each entry's record through the by_core
 * index, picks its soils, then chooses a table by how the entry blocks walking. Weights gather in
 * per-soil tallies, which are sorted and moved into the palette after the last entry. build takes
 * the document as an argument and does not call _load_db; the cached document and the path
 * override belong to _load_db and use_db_file, which share one mutex.
 */
#include "placement/decor_palette.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

#include "core/json.hpp"
#include "core/paths.hpp"
#include "data/footprint_data.hpp"
#include "data/rmg_data.hpp"
#include "mapfile/template_lib.hpp"

namespace brimsolt::placement::decor_palette {

namespace tl = mapfile::template_lib;

namespace {

// Has no lock of its own: both users hold the DbCache lock while they touch it.
std::optional<std::filesystem::path>& db_override() {
    static std::optional<std::filesystem::path> path;
    return path;
}

// The member `key` of `obj`, or null when absent.
const core::Json& member(const core::Json& obj, const char* key) {
    // Static because it is returned by reference; a member that is found lives only as long as
    // obj.
    static const core::Json null_value;
    if (!obj.is_object()) return null_value;
    auto it = obj.find(key);
    return it == obj.end() ? null_value : *it;
}

// The summed weights of one soil, in the order each (subtype, biome) pair was first filed.
using Tally = std::vector<CosmeticRow>;

// The linear search keeps rows in first-filed order, which decides ties in the later sort.
void add_weight(Tally& tally, const std::string& subtype, const std::string& biome, double weight) {
    for (CosmeticRow& row : tally) {
        if (row.subtype == subtype && row.biome == biome) {
            row.weight += weight;
            return;
        }
    }
    tally.push_back({subtype, biome, weight});
}

}  // namespace

std::vector<int> _soils_for(const core::Json& rec, const std::string& biome) {
    const core::Json& grounds = member(rec, "grounds");
    if (grounds.is_array() && !grounds.empty()) {
        std::vector<int> soils;
        // Repeats are kept, so grounds of [3, 3] would file the entry twice under soil 3.
        for (const core::Json& g : grounds) soils.push_back(g.get<int>());
        return soils;
    }
    const auto& biomes = tl::_BIOME_SOIL_IDS();
    if (auto it = biomes.find(biome); it != biomes.end() && !it->second.empty())
        return {it->second.begin(), it->second.end()};
    return {ALL_LAND.begin(), ALL_LAND.end()};
}

Palette build(const tl::TemplateLib& lib, const core::Json& db, bool has_water) {
    static const core::Json empty_list = core::Json::array();
    static const core::Json empty_record = core::Json::object();
    const core::Json& objects_member = member(db, "objects");
    const core::Json& objects = objects_member.is_array() ? objects_member : empty_list;
    const core::Json& by_core = member(db, "by_core");

    Palette out;
    std::map<int, Tally> tallies;
    auto deco = lib.by_type.find("decorative");
    if (deco != lib.by_type.end()) {
        for (const EntryPtr& e : deco->second) {
            const core::Json& entry = e->json();
            const core::Json& index = member(by_core, data::footprint_data::blob_core(entry).c_str());
            // A core missing from by_core gets the empty record, so the entry stays in, with its
            // biome's soils and the default weight.
            const core::Json& rec =
                index.is_null() ? empty_record : objects.at(index.get<std::size_t>());
            const core::Json& enabled = member(rec, "enabled");
            // Only an explicit false drops the entry; a missing or non-boolean value keeps it.
            if (enabled.is_boolean() && !enabled.get<bool>()) continue;

            const std::string& subtype = e->subtype;
            const std::string& biome = e->biome;
            const bool water = core::truthy(member(rec, "water")) || tl::is_sea(*e) || biome == "water";
            if (water && !has_water) continue;
            const std::vector<int> soils = water ? std::vector<int>{0} : _soils_for(rec, biome);

            // The branches are tried in order and an entry lands in one table at most. An empty
            // optional from blocks_walk counts as not blocking, so such an entry becomes a
            // cosmetic. A larger blocker that is a mountain, or that fails own_blocks_walk, is
            // filed nowhere.
            if (data::footprint_data::is_own_walk_blocker_1x1(entry)) {
                for (int s : soils) out.blockers[s].push_back(e);
            } else if (data::footprint_data::blocks_walk(entry) != std::optional<bool>(true)) {
                const core::Json& freq = member(rec, "frequency");
                // A missing frequency weighs 100: two entries of one pair, one with 40 and one
                // without, make a row of 140.
                const double weight = core::truthy(freq) ? freq.get<double>() : 100.0;
                for (int s : soils) add_weight(tallies[s], subtype, biome, weight);
            } else if (subtype != "mountain" && data::footprint_data::own_blocks_walk(entry)) {
                for (int s : soils) out.blockers_multi[s].push_back(e);
            }
        }
    }
    for (auto& [soil, tally] : tallies) {
        // Stability keeps the filing order of ties: A 50, B 100, C 50 come out as B, A, C.
        std::stable_sort(tally.begin(), tally.end(),
                         [](const CosmeticRow& a, const CosmeticRow& b) { return a.weight > b.weight; });
        out.cosmetic[soil] = std::move(tally);
    }
    return out;
}

namespace {

// The document read by the last successful _load_db, until use_db_file changes the file.
struct DbCache {
    std::mutex lock;
    std::shared_ptr<const core::Json> doc;
};

DbCache& db_cache() {
    static DbCache cache;
    return cache;
}

}  // namespace

std::shared_ptr<const core::Json> _load_db() {
    DbCache& cache = db_cache();
    // Held during the read as well, so simultaneous first callers wait for one read instead of
    // each starting their own.
    const std::lock_guard<std::mutex> hold(cache.lock);
    if (!cache.doc)
        cache.doc = std::make_shared<const core::Json>(
            data::rmg_data::read_json(db_override().value_or(core::program_dir() / "catalog_db.json")));
    return cache.doc;
}

namespace detail {

void use_db_file(std::optional<std::filesystem::path> path) {
    DbCache& cache = db_cache();
    const std::lock_guard<std::mutex> hold(cache.lock);
    db_override() = std::move(path);
    // Cleared under the same lock that changes the path, so the next _load_db reads the new file;
    // callers still holding the old document keep it alive.
    cache.doc.reset();
}

}  // namespace detail

}  // namespace brimsolt::placement::decor_palette
