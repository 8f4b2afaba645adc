/*
 * Loads the object catalogue, indexes it by type and subtype, and answers questions about bodies,
 * visit cells, guards and selection values. The Store constructor builds the tables in one pass,
 * and the free query functions pass through to one installed Store, loaded on first use or set by
 * detail::install. CatalogObject finds the record for one entry and prefers the Store's typed form
 * to the JSON; it holds pointers into the Store, which must outlive it. The last part fingerprints
 * the source folder and compares the result with the stamp in the built catalogue, remembering
 * stamps of plain files so that unchanged ones are not parsed again.
 */
#include "data/catalog.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "core/console.hpp"
#include "core/errors.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "data/footprint_data.hpp"
#include "data/rmg_data.hpp"

namespace brimsolt::data::catalog {

// For these types the footprint queries answer with radius 0 or no cells instead of a LookupError.
// The transparent comparator lets count take a string_view without making a string.
const std::set<std::string, std::less<>> NO_CATALOG_KINDS_ = {
    "random_monster", "filler_obstacle", "landmark", "decorative", "filler_decor",
    "system_object"};

// Named both when the catalogue cannot be read and when it is stale.
const std::string REBUILD_COMMAND = "build_catalog object_catalog catalog_db.json";

namespace {

// Subtracted from stored footprint cells to make them relative to the object: stored (1, 1)
// becomes (0, 0) and stored (1, 3) becomes (0, 2).
const core::Cell ANCHOR_{1, 1};
// Gives the functions that return a reference something lasting to refer to when they have no
// cells.
const Offsets EMPTY_OFFSETS_{};

// The member `key` of a record; null when absent or stored as null.
const core::Json* member(const core::Json& rec, const char* key) {
    // A record that is not an object counts as having no members, so callers need not test for
    // that.
    if (!rec.is_object()) return nullptr;
    auto it = rec.find(key);
    if (it == rec.end() || it->is_null()) return nullptr;
    return &*it;
}

std::string text_or_empty(const core::Json& rec, const char* key) {
    const core::Json* v = member(rec, key);
    return v ? v->get<std::string>() : std::string();
}

// One stored [dr, dc]; a value of another shape is a ValueError.
core::Cell pair_of(const core::Json& v) {
    // The integer test comes before the conversion, so that a pair such as [1, 2.5] is refused and
    // not cut to whole numbers.
    if (!v.is_array() || v.size() != 2 || !v[0].is_number_integer() || !v[1].is_number_integer())
        throw core::ValueError("catalog offset is not a pair of integers: " + v.dump());
    return {v[0].get<int>(), v[1].get<int>()};
}

// The stored list under `key`; empty when absent, null or empty.
Offsets pairs_of(const core::Json& rec, const char* key) {
    Offsets out;
    const core::Json* v = member(rec, key);
    if (!v) return out;
    if (!v->is_array()) throw core::ValueError(std::string("catalog ") + key + " is not a list");
    // One malformed pair fails the whole list; no shortened list is returned.
    for (const auto& p : *v) out.push_back(pair_of(p));
    return out;
}

bool has_list(const core::Json& rec, const char* key) {
    const core::Json* v = member(rec, key);
    return v && core::truthy(*v);
}

// Appends, sorts and then drops repeats, since unique removes only equal neighbours. The result
// therefore follows the order of Cell and not the stored order: (0, 1), (0, 0) joined with (0, 1)
// gives (0, 0), (0, 1).
Offsets sorted_union(const Offsets& stored, const Offsets& more) {
    Offsets cells;
    cells.reserve(stored.size() + more.size());
    cells.insert(cells.end(), stored.begin(), stored.end());
    cells.insert(cells.end(), more.begin(), more.end());
    std::sort(cells.begin(), cells.end());
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    return cells;
}

// Absent parts count as empty text, so a windmill without a subtype has the key "windmill|".
std::string record_key(const core::Json& rec) {
    return catalog_key(text_or_empty(rec, "type"), text_or_empty(rec, "subtype"));
}

// A list of the typed form: absent when the stored list is malformed.
std::optional<Offsets> typed_pairs(const core::Json& rec, const char* key) {
    try {
        return pairs_of(rec, key);
    } catch (const core::ValueError&) {
        // Kept apart from an empty list: a missing typed list sends the reader back to the JSON,
        // where the error is raised again at the time of use.
        return std::nullopt;
    }
}

// Reads a record once into plain fields, so that later questions need no JSON lookups. Malformed
// offsets do not throw here; they are only marked for the readers.
TypedRecord typed_record(const core::Json& rec) {
    TypedRecord t;
    if (const core::Json* k = member(rec, "kind"); k && k->is_string()) t.kind = k->get<std::string>();
    const core::Json* water = member(rec, "water");
    t.water = water && core::truthy(*water);
    const core::Json* coastal = member(rec, "coastal");
    t.coastal = coastal && core::truthy(*coastal);
    // Any stored value other than null counts, a zero included.
    t.has_value = member(rec, "value") != nullptr;
    t.footprint_offsets = typed_pairs(rec, "footprint_offsets");
    t.decoration_offsets = typed_pairs(rec, "decoration_offsets");
    t.guard_offsets = typed_pairs(rec, "guard_offsets");
    t.pile_offsets = typed_pairs(rec, "pile_offsets");
    t.visit_offsets = typed_pairs(rec, "visit_offsets");
    if (const core::Json* v = member(rec, "visit_offset"); v && core::truthy(*v)) {
        try {
            t.visit_offset = pair_of(*v);
        } catch (const core::ValueError&) {
            // With the flag still true, an empty visit_offset means that none is stored; false
            // means that one is stored but malformed, and visit_offset_db then goes back to the
            // JSON.
            t.visit_offset_ok = false;
        }
    }
    return t;
}

const char* kind_name(const core::Error& e) {
    // Asked first, so that a missing file keeps its own name even where it also counts as an
    // IoError.
    if (dynamic_cast<const core::FileNotFoundError*>(&e)) return "FileNotFoundError";
    if (dynamic_cast<const core::IoError*>(&e)) return "IoError";
    return "ValueError";
}

// Holds both tables, so the Store constructor has nothing to add and nothing to index.
core::Json empty_catalog() {
    return core::Json{{"objects", core::Json::array()}, {"by_core", core::Json::object()}};
}

// The one Store behind the free functions, null until store() loads it or install puts one there.
// Replacing it ends the references and pointers that came from the former one.
std::unique_ptr<Store>& installed() {
    static std::unique_ptr<Store> s;
    return s;
}

// The size and write time of a file, or nothing when it cannot be looked at.
struct FileLook {
    std::uintmax_t size;
    std::filesystem::file_time_type time;
    bool operator==(const FileLook&) const = default;
};

std::optional<FileLook> look_at(const std::filesystem::path& path) {
    std::error_code ec;
    // The error-code forms do not throw; a file that is missing and one that cannot be examined
    // give the same empty result.
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return std::nullopt;
    const auto time = std::filesystem::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return FileLook{size, time};
}

// The stamps of plain guarded files by path, with the look of the file they were read from.
struct SeenStamp {
    FileLook look;
    // Empty when the file was looked at and gave no stamp; that answer is remembered too.
    std::optional<core::Json> stamp;
};
struct SeenStamps {
    // Guards by_path, which both Store::load and plain_stamp change.
    std::mutex lock;
    std::map<std::string, SeenStamp> by_path;
};
SeenStamps& seen_stamps() {
    static SeenStamps seen;
    return seen;
}

// The stamp of a document: its "_fingerprint" unless absent or null.
std::optional<core::Json> stamp_of(const core::Json& doc) {
    if (!doc.is_object()) return std::nullopt;
    const auto it = doc.find("_fingerprint");
    if (it == doc.end() || it->is_null()) return std::nullopt;
    return *it;
}

}  // namespace

// The separator keeps pairs apart that would otherwise run together: "ab" with "c" gives "ab|c",
// "a" with "bc" gives "a|bc". footprint_cells_rel_for_type cuts the key at the first bar, so a
// type name must not contain one.
std::string catalog_key(std::string_view type_name, std::string_view subtype) {
    std::string key(type_name);
    key += '|';
    key += subtype;
    return key;
}

namespace {

// The document with the two tables of a catalogue, each added empty when absent.
std::shared_ptr<const core::Json> with_tables(core::Json document) {
    if (!document.contains("objects")) document["objects"] = core::Json::array();
    if (!document.contains("by_core")) document["by_core"] = core::Json::object();
    return std::make_shared<const core::Json>(std::move(document));
}

}  // namespace

// Delegates to the other constructor, so that the indexing exists only once.
Store::Store(core::Json document) : Store(with_tables(std::move(document))) {}

// Shares the document when both tables are present and copies it only to add a missing one.
// Several records may have the same type and subtype, and the tables merge them in different ways:
// the first record gives the selection values, cells are united, radii take the maximum, and an
// object is bodiless only when each of its records is.
Store::Store(std::shared_ptr<const core::Json> document)
    : db_(document->contains("objects") && document->contains("by_core") ? std::move(document)
                                                                         : with_tables(*document)) {
    const core::Json& objects = (*db_)["objects"];
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const core::Json& rec = objects[i];
        const std::string key = record_key(rec);
        by_ts_.emplace(key, i);
        TypedRecord typed = typed_record(rec);
        // A list as stored: the typed form's, or the failure of reading a malformed one.
        const auto stored = [&rec](const std::optional<Offsets>& list, const char* name) {
            // Reading the list again raises the ValueError that typed_record held back. A
            // malformed footprint, guard or visit list therefore makes the whole constructor fail,
            // while a malformed pile or decoration list does not.
            return list ? *list : pairs_of(rec, name);
        };

        if (!selection_.contains(key)) {
            SelectionEntry e;
            // Copies a member as stored, null included; an absent one leaves the default of
            // SelectionEntry in place.
            auto take = [&](const char* name, core::Json& into) {
                auto it = rec.find(name);
                if (it != rec.end()) into = *it;
            };
            take("value", e.value);
            take("frequency", e.frequency);
            take("grounds", e.grounds);
            take("enabled", e.enabled);
            take("reward", e.reward);
            selection_.insert_or_assign(key, std::move(e));
        }
        // Not tied to the first record: the first one under the key that has such a list supplies
        // it.
        if (!decoration_.contains(key) && has_list(rec, "decoration_offsets"))
            decoration_.insert_or_assign(key, rec["decoration_offsets"]);

        const Offsets footprint = stored(typed.footprint_offsets, "footprint_offsets");
        const bool nofp = footprint.empty();
        const bool is_pickup_kind = typed.kind == "pickup";
        // The first record sets the answer and later ones can only turn it to false: an empty
        // footprint followed by one with cells ends as not bodiless.
        if (auto [it, fresh] = bodiless_.try_emplace(key, nofp); !fresh) it->second = it->second && nofp;
        // Starts as true and stays so only while each record is a pickup without a body.
        auto& pickup = bodiless_pickup_.try_emplace(key, true).first->second;
        pickup = pickup && nofp && is_pickup_kind;

        const std::string type = text_or_empty(rec, "type");
        int r = 0;
        Offsets rel;
        for (const auto& p : footprint) {
            // The radius is measured on the stored cells, before the anchor is taken off, as the
            // larger of the row and column distances. Stored (1, 1) and (1, 3) give 3, while their
            // relative cells are (0, 0) and (0, 2).
            r = std::max({r, std::abs(p.r), std::abs(p.c)});
            rel.push_back(p - ANCHOR_);
        }
        auto found = footprint_cells_.find(key);
        footprint_cells_.insert_or_assign(
            key, sorted_union(found == footprint_cells_.end() ? EMPTY_OFFSETS_ : found->second, rel));
        int& radius = footprint_radius_.try_emplace(key, 0).first->second;
        radius = std::max(radius, r);
        // Holds the largest radius among all subtypes of the type.
        int& type_radius = footprint_radius_by_type_.try_emplace(type, 0).first->second;
        type_radius = std::max(type_radius, r);

        Offsets& guards = guard_offsets_[key];
        guards = sorted_union(guards, stored(typed.guard_offsets, "guard_offsets"));
        Offsets visits = stored(typed.visit_offsets, "visit_offsets");
        // The single visit_offset counts only when the record's visit_offsets list gives no cells.
        if (visits.empty() && has_list(rec, "visit_offset"))
            visits.push_back(pair_of(rec["visit_offset"]));
        Offsets& visit_cells = visit_offsets_[key];
        visit_cells = sorted_union(visit_cells, visits);
        // Added once per record and in the same order, so typed_[i] belongs to objects[i];
        // Store::typed depends on that. The move must come last, because the lines above still
        // read typed.
        typed_.push_back(std::move(typed));
    }
    // Maps a core name to an index into objects, which _db_record reads when it looks a record up.
    const core::Json& by_core = (*db_)["by_core"];
    if (by_core.is_object())
        for (auto it = by_core.begin(); it != by_core.end(); ++it) by_core_.emplace(it.key(), it.value());
}

// Each Resolved has its own allocation, so a pointer handed out stays valid while the map grows.
// The lock guards by_key.
struct Store::ResolvedMemo {
    std::mutex lock;
    std::unordered_map<std::string, std::unique_ptr<const Resolved>> by_key;
};

Store::MemoHolder::MemoHolder() : memo(std::make_unique<ResolvedMemo>()) {}
// A copy starts with an empty memo: the mutex inside cannot be copied, and resolved can work out
// the entries again.
Store::MemoHolder::MemoHolder(const MemoHolder&) : MemoHolder() {}
// Moving leaves the source without a memo, which is why resolved tests for null.
Store::MemoHolder::MemoHolder(MemoHolder&&) noexcept = default;
Store::MemoHolder& Store::MemoHolder::operator=(const MemoHolder&) {
    memo = std::make_unique<ResolvedMemo>();
    return *this;
}
Store::MemoHolder& Store::MemoHolder::operator=(MemoHolder&&) noexcept = default;
// Defined here and not in the class, because the unique_ptr can destroy ResolvedMemo only where
// that type is complete.
Store::MemoHolder::~MemoHolder() = default;

// Finds the footprint key and record of an entry and remembers them for the next call. A null
// result means that the entry cannot be keyed, for want of a text path or because its type or
// subtype is not text; the CatalogObject constructor then does the lookup itself.
const Store::Resolved* Store::resolved(const core::Json& entry) const {
    if (!entry.is_object()) return nullptr;
    const auto path = entry.find("path");
    if (path == entry.end() || !path->is_string()) return nullptr;
    // The memo key: the three texts, an absent type apart from an empty one.
    std::string key = path->get_ref<const std::string&>();
    for (const char* name : {"type", "subtype"}) {
        // A zero byte begins each part and a one byte marks it as present. Path p with an empty
        // type and no subtype gives p, 0, 1, 0; with neither it gives p, 0, 0.
        key += '\0';
        const auto it = entry.find(name);
        if (it == entry.end() || it->is_null()) continue;
        if (!it->is_string()) return nullptr;
        key += '\1';
        key += it->get_ref<const std::string&>();
    }
    if (!resolved_.memo) return nullptr;
    const std::lock_guard<std::mutex> hold(resolved_.memo->lock);
    // If the work below throws, the slot stays null and the next call tries again. The lock is
    // held throughout, so two threads do not resolve the same entry twice.
    auto& slot = resolved_.memo->by_key[key];
    if (!slot) {
        auto r = std::make_unique<Resolved>();
        r->key = data::footprint_data::footprint_key(entry);
        // An absent type is looked up as empty text, though the memo key keeps the two apart.
        const std::string type = r->key.type.value_or("");
        r->record = _db_record(r->key.core_name, type, r->key.subtype);
        slot = std::move(r);
    }
    return slot.get();
}

// Turns a record's address back into its index, which works because the elements of a JSON array
// lie side by side: a record two places after the first gives typed_[2]. A null pointer or a
// record from elsewhere gives null, and the caller then reads the JSON.
const TypedRecord* Store::typed(const core::Json* record) const {
    const core::Json& objects = (*db_)["objects"];
    if (!record || objects.empty() || typed_.size() != objects.size()) return nullptr;
    const core::Json* first = &objects[0];
    if (record < first || record >= first + objects.size()) return nullptr;
    return &typed_[static_cast<std::size_t>(record - first)];
}

Store Store::load(const std::filesystem::path& path) {
    try {
        // A document read from the plain file (no twin) is what the freshness check would
        // parse again to find its stamp: the stamp is kept for it while the file's size and
        // write time stay as they were before this read.
        std::error_code ec;
        // The look must be taken before the read. If the file changes in between, the kept look no
        // longer matches and plain_stamp parses again; a look taken afterwards could tie an old
        // stamp to the new file. A failed search for the twin counts as if there were one.
        const std::optional<FileLook> before =
            std::filesystem::exists(data::rmg_data::twin(path), ec) || ec ? std::nullopt : look_at(path);
        std::shared_ptr<const core::Json> doc = data::rmg_data::read_json_shared(path);
        if (before) {
            SeenStamps& seen = seen_stamps();
            const std::lock_guard<std::mutex> hold(seen.lock);
            seen.by_path[path.string()] = SeenStamp{*before, stamp_of(*doc)};
        }
        return Store(std::move(doc));
    } catch (const core::Error& e) {
        // Only a file failure or malformed content means "unreadable"; a damaged compressed
        // stream, for one, is not caught.
        if (!dynamic_cast<const core::IoError*>(&e) && !dynamic_cast<const core::ValueError*>(&e)) throw;
        core::console() << "!! catalog: " << path.string() << " unreadable (" << kind_name(e) << ": "
                        << e.what()
                        << ") — running with an EMPTY catalog: every object pool is empty and the "
                           "map will be bare. Rebuild: "
                        << REBUILD_COMMAND << "\n";
    }
    // With this Store the footprint queries throw for types outside NO_CATALOG_KINDS_, while the
    // selection, visit and guard queries answer with null or no cells.
    return Store(empty_catalog());
}

const SelectionEntry* Store::selection(std::string_view type_name, std::string_view subtype) const {
    auto it = selection_.find(catalog_key(type_name, subtype));
    return it == selection_.end() ? nullptr : &it->second;
}

// An unknown object throws instead of giving 0, because 0 is also the real answer for an object
// whose footprint is empty.
int Store::footprint_radius(std::string_view type_name, std::string_view subtype) const {
    if (NO_CATALOG_KINDS_.count(type_name)) return 0;
    const std::string key = catalog_key(type_name, subtype);
    auto it = footprint_radius_.find(key);
    if (it == footprint_radius_.end())
        throw core::LookupError("catalog has no footprint for " + core::quote(key) +
                                " — add the object to object_catalog and rebuild catalog_db (do "
                                "NOT guess a radius)");
    return it->second;
}

// The cells are relative to the object, sorted, and united over all records with this type and
// subtype. The reference lives as long as the Store.
const Offsets& Store::footprint_cells_rel(std::string_view type_name, std::string_view subtype) const {
    if (NO_CATALOG_KINDS_.count(type_name)) return EMPTY_OFFSETS_;
    const std::string key = catalog_key(type_name, subtype);
    auto it = footprint_cells_.find(key);
    if (it == footprint_cells_.end())
        throw core::LookupError("catalog has no footprint for " + core::quote(key) +
                                " — add the object to object_catalog and rebuild catalog_db (do "
                                "NOT guess a body)");
    return it->second;
}

// An unknown object gives no cells here and does not throw. The cells are as stored, without the
// anchor taken off, unlike those of footprint_cells_rel; guard_offsets_for follows the same two
// rules.
const Offsets& Store::visit_offsets_for(std::string_view type_name, std::string_view subtype) const {
    auto it = visit_offsets_.find(catalog_key(type_name, subtype));
    return it == visit_offsets_.end() ? EMPTY_OFFSETS_ : it->second;
}

const Offsets& Store::guard_offsets_for(std::string_view type_name, std::string_view subtype) const {
    auto it = guard_offsets_.find(catalog_key(type_name, subtype));
    return it == guard_offsets_.end() ? EMPTY_OFFSETS_ : it->second;
}

// Walks the records in order and lets the first with this type and name decide. If it has no
// blob_source the answer is nullopt, even when a later record of the same name has one. The result
// has the members that the CatalogObject constructor reads.
std::optional<core::Json> Store::entry_by_name(std::string_view type_name, std::string_view name) const {
    for (const auto& rec : (*db_)["objects"]) {
        const core::Json* t = member(rec, "type");
        const core::Json* n = member(rec, "name");
        if (!t || !n || !t->is_string() || !n->is_string()) continue;
        if (t->get_ref<const std::string&>() != type_name || n->get_ref<const std::string&>() != name)
            continue;
        const core::Json* src = member(rec, "blob_source");
        if (!src || !core::truthy(*src)) return std::nullopt;
        return core::Json{{"path", *src},
                          {"type", text_or_empty(rec, "type")},
                          {"subtype", text_or_empty(rec, "subtype")}};
    }
    return std::nullopt;
}

// Unites the cells of all subtypes of the type; the set sorts them and drops repeats.
Offsets Store::footprint_cells_rel_for_type(std::string_view type_name) const {
    if (NO_CATALOG_KINDS_.count(type_name)) return {};
    std::set<core::Cell> cells;
    bool found = false;
    for (const auto& [key, rel] : footprint_cells_) {
        // Compares only the part before the bar, so "shrine|x" belongs to the type "shrine" but
        // not to "shr".
        if (std::string_view(key).substr(0, key.find('|')) != type_name) continue;
        found = true;
        cells.insert(rel.begin(), rel.end());
    }
    // The flag tells an unknown type from a known one whose objects all have empty footprints.
    if (!found)
        throw core::LookupError("catalog knows no object of type " + core::quote(type_name));
    return Offsets(cells.begin(), cells.end());
}

int Store::footprint_radius_for_type(std::string_view type_name) const {
    if (NO_CATALOG_KINDS_.count(type_name)) return 0;
    auto it = footprint_radius_by_type_.find(std::string(type_name));
    if (it == footprint_radius_by_type_.end())
        throw core::LookupError("catalog knows no object of type " + core::quote(type_name));
    return it->second;
}

// An unknown object answers false, so false alone does not prove that there is a body.
bool Store::is_bodiless(std::string_view type_name, std::string_view subtype) const {
    auto it = bodiless_.find(catalog_key(type_name, subtype));
    return it != bodiless_.end() && it->second;
}

bool Store::is_bodiless_pickup(std::string_view type_name, std::string_view subtype) const {
    auto it = bodiless_pickup_.find(catalog_key(type_name, subtype));
    return it != bodiless_pickup_.end() && it->second;
}

// The core name goes first, and the type and subtype are tried only when it is absent or not in
// the table. The returned pointer leads into this Store's document.
const core::Json* Store::_db_record(const std::optional<std::string>& core, std::string_view type_name,
                                    std::string_view subtype) const {
    const core::Json& objects = (*db_)["objects"];
    if (core) {
        auto it = by_core_.find(*core);
        // The index comes from the document and not from the constructor, so at() checks its
        // range.
        if (it != by_core_.end()) return &objects.at(it->second.get<std::size_t>());
    }
    auto ts = by_ts_.find(catalog_key(type_name, subtype));
    if (ts == by_ts_.end()) return nullptr;
    return &objects[ts->second];
}

const Store& store() {
    auto& s = installed();
    // Runs once: after a failed read the empty Store stays installed and the file is not tried
    // again. A Store put in place by install beforehand keeps the file from being read at all.
    if (!s) s = std::make_unique<Store>(Store::load(core::program_dir() / "catalog_db.json"));
    return *s;
}

// This and the forwarders below go through store(), so the first such call may load the catalogue.
const core::OrderedMap<std::string, SelectionEntry>& SELECTION() { return store().selection_table(); }
const core::OrderedMap<std::string, core::Json>& DECORATION() { return store().decoration_table(); }
const SelectionEntry* selection(std::string_view t, std::string_view s) { return store().selection(t, s); }
int footprint_radius(std::string_view t, std::string_view s) { return store().footprint_radius(t, s); }
const Offsets& footprint_cells_rel(std::string_view t, std::string_view s) {
    return store().footprint_cells_rel(t, s);
}
const Offsets& visit_offsets_for(std::string_view t, std::string_view s) {
    return store().visit_offsets_for(t, s);
}
const Offsets& guard_offsets_for(std::string_view t, std::string_view s) {
    return store().guard_offsets_for(t, s);
}
std::optional<core::Json> entry_by_name(std::string_view t, std::string_view n) {
    return store().entry_by_name(t, n);
}
Offsets footprint_cells_rel_for_type(std::string_view t) { return store().footprint_cells_rel_for_type(t); }
int footprint_radius_for_type(std::string_view t) { return store().footprint_radius_for_type(t); }
bool is_bodiless(std::string_view t, std::string_view s) { return store().is_bodiless(t, s); }
bool is_bodiless_pickup(std::string_view t, std::string_view s) { return store().is_bodiless_pickup(t, s); }
const core::Json* _db_record(const std::optional<std::string>& core, std::string_view t, std::string_view s) {
    return store()._db_record(core, t, s);
}

namespace {

// The whole file as bytes; nullopt when it cannot be opened or read.
std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    try {
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.bad()) return bytes;
    } catch (const std::ios_base::failure&) {
        // A folder opens like a file; reading it fails inside the stream library.
    }
    return std::nullopt;
}

// The plain file parsed as UTF-8 JSON; nullopt when unreadable or malformed.
std::optional<core::Json> read_plain_json(const std::filesystem::path& path) {
    auto bytes = read_file(path);
    if (!bytes || !core::is_valid_utf8(*bytes)) return std::nullopt;
    // The JSON reader would skip a byte-order mark; plain UTF-8 JSON text has none.
    if (bytes->rfind("\xEF\xBB\xBF", 0) == 0) return std::nullopt;
    try {
        return core::parse_json(*bytes);
    } catch (const core::Json::exception&) {
        return std::nullopt;
    } catch (const core::JsonTooDeep&) {
        return std::nullopt;
    }
}

// The stamp of a plain guarded file, or none (no file, no JSON text, no stamp). Every
// generation asks, and the file is the whole catalogue: it is parsed again only when its size
// or its write time changed since the last look (or since the catalogue read it).
std::optional<core::Json> plain_stamp(const std::filesystem::path& path) {
    SeenStamps& seen = seen_stamps();
    // Taken before the parse, so that a file changed in the meantime no longer matches its kept
    // look and is parsed again next time.
    const std::optional<FileLook> now = look_at(path);
    const std::lock_guard<std::mutex> hold(seen.lock);
    if (!now) {
        // Forgotten, so that a file that comes back with the same size and time is not answered
        // from the old stamp.
        seen.by_path.erase(path.string());
        return std::nullopt;
    }
    if (const auto it = seen.by_path.find(path.string()); it != seen.by_path.end() && it->second.look == *now)
        return it->second.stamp;
    std::optional<core::Json> stamp;
    // A file that cannot be read or parsed is remembered as having no stamp, so it is not tried
    // again until its look changes. The lock is held during the parse, and a second thread waits
    // for this result.
    if (const auto doc = read_plain_json(path)) stamp = stamp_of(*doc);
    seen.by_path[path.string()] = SeenStamp{*now, stamp};
    return stamp;
}

}  // namespace

// Reads the file anew on every call. A missing file, malformed JSON, a document that is not an
// object and an absent key all give an empty object, while a stored null comes back as null.
core::Json _load(const std::string& name, const std::string& key) {
    auto doc = read_plain_json(core::program_dir() / name);
    if (!doc || !doc->is_object()) return core::Json::object();
    auto it = doc->find(key);
    return it == doc->end() ? core::Json::object() : *it;
}

// ---- CatalogObject ----

CatalogObject::CatalogObject() : store_(&store()) {
    // Looks for a record with empty type and subtype. When there is none, rec_ stays null and the
    // readers give their defaults.
    rec_ = store_->_db_record(std::nullopt, "", "");
    typed_ = store_->typed(rec_);
}

// Bound to the Store installed now, so the object must not be used after install has replaced it.
CatalogObject::CatalogObject(const core::Json& entry) : CatalogObject(entry, store()) {}

// Takes the record from the Store's memo when the entry can be keyed, and otherwise works out the
// footprint key and looks the record up here. An entry that counts as empty gets no footprint key
// and is looked up by empty texts.
CatalogObject::CatalogObject(const core::Json& entry, const Store& s) : store_(&s) {
    const bool present = core::truthy(entry);
    if (present) {
        if (const core::Json* t = member(entry, "type"); t && core::truthy(*t)) type_ = t->get<std::string>();
        if (const core::Json* t = member(entry, "subtype"); t && core::truthy(*t))
            subtype_ = t->get<std::string>();
        if (const Store::Resolved* r = s.resolved(entry)) {
            footprint_key_ = r->key;
            core_ = r->key.core_name;
            rec_ = r->record;
            typed_ = s.typed(rec_);
            return;
        }
        footprint_key_ = data::footprint_data::footprint_key(entry);
        core_ = footprint_key_->core_name;
    }
    rec_ = store_->_db_record(core_, type_, subtype_);
    typed_ = store_->typed(rec_);
}

// Having no record at all reads the same as having a record without the field.
const core::Json* CatalogObject::field(const char* key) const {
    return rec_ ? member(*rec_, key) : nullptr;
}

std::optional<std::string> CatalogObject::kind() const {
    if (typed_) return typed_->kind;
    const core::Json* k = field("kind");
    if (!k || !k->is_string()) return std::nullopt;
    return k->get<std::string>();
}

// Width comes first. Each side is given as stored, or as null when it is missing.
std::pair<core::Json, core::Json> CatalogObject::size() const {
    const core::Json* w = field("width");
    const core::Json* h = field("height");
    return {w ? *w : core::Json(nullptr), h ? *h : core::Json(nullptr)};
}

bool CatalogObject::water() const {
    if (typed_) return typed_->water;
    const core::Json* v = field("water");
    return v && core::truthy(*v);
}

bool CatalogObject::coastal() const {
    if (typed_) return typed_->coastal;
    const core::Json* v = field("coastal");
    return v && core::truthy(*v);
}

core::Json CatalogObject::enabled() const {
    if (rec_ && rec_->is_object()) {
        // Searched directly and not through field, so a stored null is returned as it is and only
        // an absent member becomes true.
        auto it = rec_->find("enabled");
        if (it != rec_->end()) return *it;
    }
    return true;
}

// Returns the cells as stored, with the anchor still in them. A list that the typed form could not
// take is read from the JSON again, so a malformed one throws a ValueError here; the readers of
// the other lists work the same way.
Offsets CatalogObject::footprint_offsets() const {
    if (typed_ && typed_->footprint_offsets) return *typed_->footprint_offsets;
    return rec_ ? pairs_of(*rec_, "footprint_offsets") : Offsets{};
}
Offsets CatalogObject::decoration_offsets() const {
    if (typed_ && typed_->decoration_offsets) return *typed_->decoration_offsets;
    return rec_ ? pairs_of(*rec_, "decoration_offsets") : Offsets{};
}
Offsets CatalogObject::guard_offsets() const {
    if (typed_ && typed_->guard_offsets) return *typed_->guard_offsets;
    return rec_ ? pairs_of(*rec_, "guard_offsets") : Offsets{};
}

// Turns an empty list into nullopt, so a caller has one test for having no guard cells.
std::optional<Offsets> CatalogObject::guard_cells() const {
    Offsets v = guard_offsets();
    if (v.empty()) return std::nullopt;
    return v;
}

std::optional<Offsets> CatalogObject::pile_cells() const {
    if (typed_ && typed_->pile_offsets) {
        // An empty stored list and an absent one give the same answer, as in guard_cells.
        if (typed_->pile_offsets->empty()) return std::nullopt;
        return *typed_->pile_offsets;
    }
    Offsets v = rec_ ? pairs_of(*rec_, "pile_offsets") : Offsets{};
    if (v.empty()) return std::nullopt;
    return v;
}

std::optional<core::Cell> CatalogObject::visit_offset_db() const {
    // When the flag is false the code below reads the JSON, and pair_of throws for the malformed
    // pair.
    if (typed_ && typed_->visit_offset_ok) return typed_->visit_offset;
    const core::Json* v = field("visit_offset");
    if (!v || !core::truthy(*v)) return std::nullopt;
    return pair_of(*v);
}

Offsets CatalogObject::visit_offsets_db() const {
    if (typed_ && typed_->visit_offsets) return *typed_->visit_offsets;
    return rec_ ? pairs_of(*rec_, "visit_offsets") : Offsets{};
}

core::Json CatalogObject::grounds() const {
    const core::Json* v = field("grounds");
    return v ? *v : core::Json(nullptr);
}

core::Json CatalogObject::frequency() const {
    const core::Json* v = field("frequency");
    // An absent frequency and one that core::truthy refuses both become 100.
    if (!v || !core::truthy(*v)) return 100;
    return *v;
}

// Only an absent or null value gives the fallback; a stored 0 is returned as 0.
core::Json CatalogObject::value(core::Json fallback) const {
    const core::Json* v = field("value");
    return v ? *v : fallback;
}

bool CatalogObject::blocks_walking() const { return !footprint_offsets().empty(); }
bool CatalogObject::is_pickup() const { return kind() == "pickup"; }
bool CatalogObject::is_visitable() const { return kind() == "visitable"; }
// Either a visit offset or a stored value is enough, and the kind plays no part.
bool CatalogObject::is_interactive() const {
    return visit_offset_db().has_value() || (typed_ ? typed_->has_value : field("value") != nullptr);
}
bool CatalogObject::is_decoration() const { return !blocks_walking() && !is_interactive(); }

// Asks footprint_data by key and does not read the record, unlike footprint_offsets. Without an
// entry there is no key and so no cells.
Offsets CatalogObject::footprint() const {
    if (!footprint_key_) return {};
    return data::footprint_data::block_offsets(*footprint_key_);
}

// Reads the Store's table, which is shared by all records with this type and subtype, while
// decoration_offsets reads this object's own record; the two can differ.
Offsets CatalogObject::decoration() const {
    const auto& table = store_->decoration_table();
    auto it = table.find(catalog_key(type_, subtype_));
    if (it == table.end()) return {};
    Offsets out;
    for (const auto& p : it->second) out.push_back(pair_of(p));
    return out;
}

// Takes one off each coordinate, so stored (2, 1) becomes (1, 0). A pickup is visited on its own
// cell, whatever the record holds.
std::optional<core::Cell> CatalogObject::visit_offset() const {
    if (is_pickup()) return core::Cell{0, 0};
    auto v = visit_offset_db();
    if (!v) return std::nullopt;
    return core::Cell{v->r - 1, v->c - 1};
}

// Uses the visit_offsets list alone and does not fall back to the single visit_offset, as the
// Store constructor does.
Offsets CatalogObject::visit_offsets() const {
    if (is_pickup()) return {core::Cell{0, 0}};
    Offsets out;
    for (const auto& v : visit_offsets_db()) out.push_back({v.r - 1, v.c - 1});
    return out;
}

// Keeps the stored order, footprint before decoration; the set only drops repeats. sorted_union
// would lose that order.
Offsets CatalogObject::sprite_cells() const {
    Offsets all = footprint_offsets();
    Offsets deco = decoration_offsets();
    all.insert(all.end(), deco.begin(), deco.end());
    Offsets out;
    std::set<core::Cell> seen;
    for (const auto& o : all)
        if (seen.insert(o).second) out.push_back(o);
    return out;
}

namespace {
// Adds the offsets as given. The callers below pass stored ones, so at (10, 10) with offset (1, 1)
// gives (11, 11), whereas the results of visit_offset and visit_offsets already have one taken
// off.
std::vector<core::Cell> at_anchor(core::Cell at, const Offsets& offsets) {
    std::vector<core::Cell> out;
    out.reserve(offsets.size());
    for (const auto& o : offsets) out.push_back(at + o);
    return out;
}
}  // namespace

std::vector<core::Cell> CatalogObject::footprint_cells(core::Cell at) const { return at_anchor(at, footprint_offsets()); }
std::vector<core::Cell> CatalogObject::decoration_cells(core::Cell at) const { return at_anchor(at, decoration_offsets()); }
std::vector<core::Cell> CatalogObject::guard_candidates(core::Cell at) const { return at_anchor(at, guard_offsets()); }

std::optional<core::Cell> CatalogObject::visit_cell_at(core::Cell at) const {
    auto v = visit_offset_db();
    if (!v) return std::nullopt;
    return at + *v;
}

// A pickup is taken from the first cell of its footprint, or from the given cell when it has none.
// A visitable object uses its visit cell, which may be absent, and other kinds have no such cell.
std::optional<core::Cell> CatalogObject::interaction_cell(core::Cell at) const {
    if (is_pickup()) {
        auto cells = footprint_cells(at);
        return cells.empty() ? at : cells.front();
    }
    if (is_visitable()) return visit_cell_at(at);
    return std::nullopt;
}

// Joins body, decoration and visit cell, with shared cells counted once. Guard cells are not part
// of it.
std::set<core::Cell> CatalogObject::occupies(core::Cell at) const {
    std::set<core::Cell> out;
    for (const auto& c : footprint_cells(at)) out.insert(c);
    for (const auto& c : decoration_cells(at)) out.insert(c);
    if (auto v = visit_cell_at(at)) out.insert(*v);
    return out;
}

// ---- Freshness check ----

namespace {

// Once filled it lasts until the program ends, so later changes in the source folder are not
// noticed by catalog_fingerprint.
std::optional<std::string>& fp_cache() {
    static std::optional<std::string> cache;
    return cache;
}

bool hidden(const std::filesystem::path& p) {
    const std::string name = p.filename().string();
    return !name.empty() && name[0] == '.';
}

// The guarded files with their rebuild commands.
const std::vector<std::pair<std::string, std::string>>& guarded() {
    // verify_fresh_in walks this list; for a file other than catalog_db.json it takes the stamp
    // from the file on disk.
    static const std::vector<std::pair<std::string, std::string>> list = {
        {"catalog_db.json", REBUILD_COMMAND}};
    return list;
}

}  // namespace

std::optional<std::string> catalog_fingerprint() {
    if (fp_cache()) return fp_cache();
    const auto folder = core::program_dir() / "object_catalog";
    std::error_code ec;
    // This answer is not cached, so a folder that appears later is found by the next call.
    if (!std::filesystem::is_directory(folder, ec)) return std::nullopt;
    fp_cache() = detail::fingerprint_of(folder);
    return fp_cache();
}

bool verify_fresh(bool strict) {
    const auto live = catalog_fingerprint();
    // Without a source folder there is nothing to compare with, and the catalogue counts as fresh.
    // This comes before store(), so the catalogue is not loaded just for the check.
    if (!live) return true;
    return detail::verify_fresh_in(live, core::program_dir(), store().document(), strict);
}

namespace detail {

// References, pointers and CatalogObjects taken from the former Store must not be used after this
// call.
void install(Store s) { installed() = std::make_unique<Store>(std::move(s)); }

// Digests the .json files below the folder in sorted order, for each its relative path and then
// its bytes, so renaming or moving a file counts as a change just as an edit does. Names that
// begin with a dot are left out, folders with all they hold.
std::string fingerprint_of(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> paths;
    // Two codes, so that a failed question about a single entry is not taken for a failure to list
    // the folder.
    std::error_code ec, entry_ec;
    // A folder that cannot be listed (too few file handles, no permission) is named with the
    // system's reason: the folder last entered, or the one holding the entry last seen.
    fs::path listing = folder;
    const auto unreadable = [&] {
        throw core::IoError("cannot read the folder " + listing.filename().string() + ": " + ec.message());
    };
    auto it = fs::recursive_directory_iterator(folder, ec);
    if (ec) unreadable();
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) unreadable();
        const bool is_folder = it->is_directory(entry_ec);
        listing = is_folder ? it->path() : it->path().parent_path();
        if (hidden(it->path())) {
            // Skipping the entry is not enough: without this call the next increment would still
            // go into the folder.
            if (is_folder) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(entry_ec)) continue;
        const std::string name = it->path().filename().string();
        // The length is tested first, because size() - 5 would wrap round for a shorter name.
        if (name.size() >= 5 && name.compare(name.size() - 5, 5, ".json") == 0)
            paths.push_back(it->path().string());
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops before its
    // own check can see the error.
    if (ec) unreadable();
    // The order in which a folder lists its entries is not fixed, and the digest depends on the
    // order.
    std::sort(paths.begin(), paths.end());
    // The digest of no input, known without starting the digest library (which costs more
    // than the whole check): a shipped program's folder holds no catalogue source.
    if (paths.empty()) return "d41d8cd98f00b204e9800998ecf8427e";

    // The deleter frees the context on every way out, including the throws below.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1)
        throw core::InternalError("MD5 is not available");
    for (const auto& p : paths) {
        std::string rel = fs::path(p).lexically_relative(folder).generic_string();
        // The path is part of the digest, so its separators must be the same on every platform.
        std::replace(rel.begin(), rel.end(), '\\', '/');
        auto bytes = read_file(p);
        if (!bytes) throw core::IoError("cannot read " + p);
        EVP_DigestUpdate(ctx.get(), rel.data(), rel.size());
        EVP_DigestUpdate(ctx.get(), bytes->data(), bytes->size());
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &len);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        // The high four bits come first, so byte 0x3A gives "3a"; the 16 bytes of MD5 make 32
        // digits.
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

bool verify_fresh_in(const std::optional<std::string>& live, const std::filesystem::path& dir,
                     const core::Json& loaded, bool strict) {
    if (!live) return true;
    std::vector<std::pair<std::string, std::string>> stale;
    for (const auto& [file, command] : guarded()) {
        std::optional<core::Json> stamp;
        // The document in use is asked before the file on disk, which is looked at only when that
        // document has no stamp.
        if (file == "catalog_db.json") stamp = stamp_of(loaded);
        if (!stamp) stamp = plain_stamp(dir / file);
        // A file without a stamp is not called stale, since there is nothing to compare. The
        // comparison is between JSON values, so a stamp that is not text never equals the live
        // one.
        if (stamp && *stamp != core::Json(*live)) stale.emplace_back(file, command);
    }
    if (!stale.empty() && strict) {
        std::string message = "STALE catalog caches — object_catalog changed since these were built:";
        std::set<std::string> commands;
        for (const auto& [file, command] : stale) {
            message += "\n  " + file;
            // The set names a command once even when several stale files share it.
            commands.insert(command);
        }
        message += "\nRerun:";
        for (const auto& c : commands) message += "\n  " + c;
        throw core::Error(message);
    }
    // Without strict, a stale file shows only in this result; nothing is printed or thrown.
    return stale.empty();
}

}  // namespace detail

}  // namespace brimsolt::data::catalog
