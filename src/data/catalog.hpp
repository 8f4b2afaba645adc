// The object catalogue, catalog_db.json: selection data and geometry of every object type
// and subtype the generator can place, keyed by "type|subtype". Read once per process; an
// unreadable file gives one "!! catalog: " console line and an empty catalogue. Lookups are
// lenient (a missing key answers a fixed default) except the footprint lookups, which refuse
// to guess the size of an object the catalogue does not know.
//
// Offsets are (dr, dc) pairs counted from the anchor so that (1, 1) is the anchor itself;
// the relative body cells are the stored pairs minus (1, 1), guard and visit cells stay as
// stored. Lists handed out by reference are the stored ones, shared and read-only.
//
// Also here: CatalogObject, the view of one library entry with its record, and the
// freshness check of the catalogue against its development source folder.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/cell.hpp"
#include "core/json.hpp"
#include "data/footprint_data.hpp"
#include "core/ordered_map.hpp"

namespace brimsolt::data::catalog {

using Offsets = std::vector<core::Cell>;

// Selection data of the first record of a key, as stored: null where the record has none
// (`enabled` defaults to true).
struct SelectionEntry {
    core::Json value;
    core::Json frequency;
    core::Json grounds;
    core::Json enabled = true;
    core::Json reward;
};

// What the object writer reads of one record, read once when the catalogue is built. A
// list or pair stored in a malformed shape is left absent here, so that its accessor reads
// the record itself and fails as it always did.
struct TypedRecord {
    std::optional<std::string> kind;  // a text kind only
    bool water = false;
    bool coastal = false;
    bool has_value = false;  // a non-null "value"
    std::optional<Offsets> footprint_offsets;
    std::optional<Offsets> decoration_offsets;
    std::optional<Offsets> guard_offsets;
    std::optional<Offsets> pile_offsets;
    std::optional<Offsets> visit_offsets;
    // The stored visit offset: absent when not truthy; `visit_offset_ok` false when malformed.
    std::optional<core::Cell> visit_offset;
    bool visit_offset_ok = true;
};

// type + "|" + subtype.
std::string catalog_key(std::string_view type_name, std::string_view subtype = {});

// Types for which the footprint lookups answer 0 or nothing without the tables.
extern const std::set<std::string, std::less<>> NO_CATALOG_KINDS_;

// The command that rebuilds catalog_db.json from the development folder.
extern const std::string REBUILD_COMMAND;

// The tables built from one catalogue document.
class Store {
public:
    // Builds the tables of a document (a JSON object).
    explicit Store(core::Json document);
    // The same for a shared document, kept as it is unless a table must be added.
    explicit Store(std::shared_ptr<const core::Json> document);
    // Reads `path` (plain or scrambled); an unreadable file prints the warning line on the
    // console and gives the empty catalogue.
    static Store load(const std::filesystem::path& path);

    const core::Json& document() const { return *db_; }
    const core::OrderedMap<std::string, SelectionEntry>& selection_table() const { return selection_; }
    const core::OrderedMap<std::string, core::Json>& decoration_table() const { return decoration_; }

    const SelectionEntry* selection(std::string_view type_name, std::string_view subtype = {}) const;
    int footprint_radius(std::string_view type_name, std::string_view subtype = {}) const;
    const Offsets& footprint_cells_rel(std::string_view type_name, std::string_view subtype = {}) const;
    const Offsets& visit_offsets_for(std::string_view type_name, std::string_view subtype = {}) const;
    const Offsets& guard_offsets_for(std::string_view type_name, std::string_view subtype = {}) const;
    std::optional<core::Json> entry_by_name(std::string_view type_name, std::string_view name) const;
    Offsets footprint_cells_rel_for_type(std::string_view type_name) const;
    int footprint_radius_for_type(std::string_view type_name) const;
    bool is_bodiless(std::string_view type_name, std::string_view subtype = {}) const;
    bool is_bodiless_pickup(std::string_view type_name, std::string_view subtype = {}) const;
    // The record of `core` in by_core, else the first record of the key, else null.
    const core::Json* _db_record(const std::optional<std::string>& core, std::string_view type_name,
                                 std::string_view subtype) const;
    // The typed form of a record of this catalogue's object list; null for any other record.
    const TypedRecord* typed(const core::Json* record) const;

    // What a library entry resolves to: its footprint key and its record.
    struct Resolved {
        data::footprint_data::FootprintKey key;
        const core::Json* record = nullptr;
    };
    // The resolution of an entry whose path is a text and whose type and subtype are texts
    // or absent, worked out at its first call and kept (any thread may ask); null for an
    // entry of another shape, which the caller resolves itself.
    const Resolved* resolved(const core::Json& entry) const;

private:
    std::shared_ptr<const core::Json> db_;  // copies of the catalogue share it
    std::vector<TypedRecord> typed_;  // one a record of the object list, in its order
    std::unordered_map<std::string, core::Json> by_core_;  // by_core's values by name
    // Entry resolutions by path, type and subtype; a copy of the catalogue starts its own.
    struct ResolvedMemo;
    struct MemoHolder {
        std::unique_ptr<ResolvedMemo> memo;
        MemoHolder();
        MemoHolder(const MemoHolder&);
        MemoHolder(MemoHolder&&) noexcept;
        MemoHolder& operator=(const MemoHolder&);
        MemoHolder& operator=(MemoHolder&&) noexcept;
        ~MemoHolder();
    };
    MemoHolder resolved_;
    std::unordered_map<std::string, std::size_t> by_ts_;
    core::OrderedMap<std::string, SelectionEntry> selection_;
    core::OrderedMap<std::string, core::Json> decoration_;
    std::unordered_map<std::string, bool> bodiless_;
    std::unordered_map<std::string, bool> bodiless_pickup_;
    core::OrderedMap<std::string, Offsets> footprint_cells_;
    std::unordered_map<std::string, int> footprint_radius_;
    std::unordered_map<std::string, int> footprint_radius_by_type_;
    std::unordered_map<std::string, Offsets> guard_offsets_;
    std::unordered_map<std::string, Offsets> visit_offsets_;
};

// The process's catalogue, read from the program folder at the first call (the program
// calls it at start-up).
const Store& store();

// The lookups of the process's catalogue.
const core::OrderedMap<std::string, SelectionEntry>& SELECTION();
const core::OrderedMap<std::string, core::Json>& DECORATION();
const SelectionEntry* selection(std::string_view type_name, std::string_view subtype = {});
int footprint_radius(std::string_view type_name, std::string_view subtype = {});
const Offsets& footprint_cells_rel(std::string_view type_name, std::string_view subtype = {});
const Offsets& visit_offsets_for(std::string_view type_name, std::string_view subtype = {});
const Offsets& guard_offsets_for(std::string_view type_name, std::string_view subtype = {});
std::optional<core::Json> entry_by_name(std::string_view type_name, std::string_view name);
Offsets footprint_cells_rel_for_type(std::string_view type_name);
int footprint_radius_for_type(std::string_view type_name);
bool is_bodiless(std::string_view type_name, std::string_view subtype = {});
bool is_bodiless_pickup(std::string_view type_name, std::string_view subtype = {});
const core::Json* _db_record(const std::optional<std::string>& core, std::string_view type_name,
                             std::string_view subtype);

// The value under `key` of the top-level map of the plain JSON file `name` in the program
// folder; a new empty map when the key is absent or the file cannot be read.
core::Json _load(const std::string& name, const std::string& key);

// One library entry with its catalogue record. A missing record reads as an empty one:
// every accessor then answers its default and none fails.
class CatalogObject {
public:
    CatalogObject();  // no entry
    explicit CatalogObject(const core::Json& entry);
    CatalogObject(const core::Json& entry, const Store& store);

    const std::string& type() const { return type_; }
    const std::string& subtype() const { return subtype_; }
    const std::optional<std::string>& core() const { return core_; }
    const core::Json* record() const { return rec_; }

    std::optional<std::string> kind() const;
    std::pair<core::Json, core::Json> size() const;  // (width, height), null where absent
    bool water() const;
    bool coastal() const;
    core::Json enabled() const;  // as stored, true when absent
    Offsets footprint_offsets() const;
    Offsets decoration_offsets() const;
    Offsets guard_offsets() const;
    std::optional<Offsets> guard_cells() const;
    std::optional<Offsets> pile_cells() const;
    std::optional<core::Cell> visit_offset_db() const;
    std::optional<core::Cell> visit() const { return visit_offset_db(); }
    Offsets visit_offsets_db() const;
    core::Json grounds() const;     // null when absent
    core::Json frequency() const;   // 100 when absent, null or 0
    core::Json value(core::Json fallback = nullptr) const;

    bool blocks_walking() const;
    bool is_pickup() const;
    bool is_visitable() const;
    bool is_interactive() const;
    bool is_decoration() const;
    // The entry's block offsets from the footprint grids.
    Offsets footprint() const;
    // The decoration list of this view's own key.
    Offsets decoration() const;
    // Visit offsets in the model frame: stored offsets minus (1, 1); (0, 0) for a pickup.
    std::optional<core::Cell> visit_offset() const;
    Offsets visit_offsets() const;
    // Footprint then decoration offsets, each distinct pair once, first seen first.
    Offsets sprite_cells() const;

    // Cells at an anchor: `at` plus stored offsets, no shift.
    std::vector<core::Cell> footprint_cells(core::Cell at) const;
    std::vector<core::Cell> decoration_cells(core::Cell at) const;
    std::vector<core::Cell> guard_candidates(core::Cell at) const;
    std::optional<core::Cell> visit_cell_at(core::Cell at) const;
    std::optional<core::Cell> interaction_cell(core::Cell at) const;
    std::set<core::Cell> occupies(core::Cell at) const;

private:
    const core::Json* field(const char* key) const;  // null when absent or JSON null
    // What footprint() reads of the entry, taken at construction; absent for an empty entry.
    // The view keeps no copy of the entry itself.
    std::optional<data::footprint_data::FootprintKey> footprint_key_;
    std::string type_;
    std::string subtype_;
    std::optional<std::string> core_;
    const core::Json* rec_ = nullptr;
    const TypedRecord* typed_ = nullptr;  // the typed form of rec_, null without a record
    const Store* store_;
};

// The digest of the development folder object_catalog in the program folder (cached once
// found), or none when the folder does not exist.
std::optional<std::string> catalog_fingerprint();
// True when no guarded file is stale; a stale one fails (strict) or gives false.
bool verify_fresh(bool strict = true);

namespace detail {
// Replaces the process's catalogue (tests).
void install(Store store);
// The digest of `folder`, not cached.
std::string fingerprint_of(const std::filesystem::path& folder);
// The freshness check against a given folder, program folder and loaded document.
bool verify_fresh_in(const std::optional<std::string>& live, const std::filesystem::path& dir,
                     const core::Json& loaded, bool strict);
}  // namespace detail

}  // namespace brimsolt::data::catalog
