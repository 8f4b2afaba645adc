// Object placement: the object writer _place_blob, through which every stage writes an
// object onto the map being generated, with its ordered acceptance rules (doors and
// approaches, guard seats, land and water, walls, the skeleton graft); the blocker writer of
// the fill and sealing stages; object removal; the visit bookkeeping of placed objects; and
// the reachability of a coastal object's visit and guard cells.
//
// Placement is all or nothing: a refused object leaves no trace of its own (guard seats,
// pile grafts and offset records made while it was tested are undone).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "domain/footprint.hpp"
#include "grid/undo_journal.hpp"
#include "placement/spots.hpp"

namespace brimsolt::data::catalog {
class CatalogObject;
}

namespace brimsolt::placement {

using Bytes = std::string;

// What the writer reads of an entry's catalogue object (CatalogObject of the entry), read
// once an entry: the rules below take it instead of asking the catalogue each time.
struct EntryCatalogue {
    std::optional<Cell> visit_offset;         // CatalogObject::visit_offset()
    std::vector<Cell> visit_offsets;          // CatalogObject::visit_offsets()
    std::optional<std::vector<Cell>> guards;  // CatalogObject::guard_cells()
    std::optional<std::vector<Cell>> piles;   // CatalogObject::pile_cells()
    std::vector<Cell> sprites;                // CatalogObject::sprite_cells()
    bool coastal = false;
    bool water = false;
    static EntryCatalogue of(const data::catalog::CatalogObject& cat);
};

// ---- door and approach rules (true: refuse)
bool _doors_are_taken(const MapState& ctx, const EntryCatalogue* cat, int row, int col);
bool _door_seals_a_neighbour(const MapState& ctx, const std::string& kind, int row, int col,
                             std::optional<Cell> visit);
bool _visit_has_no_way_in(const MapState& ctx, const std::string& kind, int row, int col,
                          std::optional<Cell> visit, const std::vector<Cell>& body);
bool _needs_a_wall_that_cannot_be_built(const MapState& ctx, const EntryCatalogue* cat, int row, int col,
                                        std::optional<Cell> visit);

// ---- guard seats and approach reservation
// The guard offsets whose seat lies on or next to the entrance, else all of them.
std::vector<Cell> _approach_guard_cells(const std::vector<Cell>& guard_offsets, std::optional<Cell> entrance,
                                        Cell model_origin);
// The settled visit offset; records the guard and pile offsets and reserves the seats (the
// seats of an object with pile cells are joined to the skeleton).
std::optional<Cell> _catalog_visit_and_guards(MapState& ctx, const EntryCatalogue* cat,
                                              const EntryPtr& entry, const std::string& kind, int row, int col,
                                              std::optional<Cell> visit);
std::optional<Cell> _reserve_one_approach(MapState& ctx, Cell cell, const CellSet& body);

// ---- land and water
bool _element_ok(const MapState& ctx, const EntryPtr& entry, const std::string& kind,
                 const std::vector<Cell>& real, int row, int col, int sr, int sc);

// ---- visit cells, walls and surroundings
bool _graft_onto_skeleton(MapState& ctx, const std::string& kind, int row, int col, std::optional<Cell> visit,
                          const std::vector<Cell>& real, bool no_graft);
void _block_bodiless_wall(MapState& ctx, int row, int col, const std::vector<Cell>& real, bool obstacle,
                          bool is_solid, const std::string& kind = "landmark");
// `cat`, when given, is the catalogue of `entry`.
void _reserve_catalog_surroundings(MapState& ctx, const EntryCatalogue* cat, const EntryPtr& entry,
                                   Cell mo, const std::vector<Cell>& body, bool obstacle);
void _record_visit_cells(MapState& ctx, const EntryCatalogue* cat, int row, int col,
                         std::optional<Cell> visit, bool interactable, const std::vector<Cell>& body = {},
                         const std::string& kind = "");

// ---- the object writer
struct PlaceBlobOptions {
    int fp = 0;
    bool obstacle = false;
    std::string kind = "?";
    std::optional<Cell> visit{};
    std::string subtype{};
    std::string faction{};
    EntryPtr entry{};
    std::optional<std::vector<Cell>> open_cells{};
    bool no_graft = false;
    const CellSet* corridor = nullptr;  // accepted for the typed placers; not read
    std::optional<std::string> record_subtype{};
    // Ask the refusals only, up to the graft: true when none refuses; the guard seats the tests
    // reserve are given back as on a refusal. Not for an object with pile cells, whose seats
    // are grafted onto the skeleton.
    bool check_only = false;
};
// True when written; false when a rule refused (nothing of the object is left then).
bool _place_blob(MapState& ctx, const Bytes& blob, int row, int col, const PlaceBlobOptions& options = {});

// Everything the object and blocker writers write while it is open, to be taken back whole
// when the caller finds the object of no use: the flags and the cell maps through an undo
// journal, the map's records and the placed objects (which the writers only append to) by
// their lengths at the opening. Closed, it takes nothing back.
class WriteUndo {
public:
    explicit WriteUndo(MapState& ctx);
    void take_back();
    void close() { journal_.close(); }

private:
    MapState& ctx_;
    grid::tile_map::UndoJournal journal_;
    std::size_t records_;
    std::size_t objects_;
};

// ---- blockers
struct BlockerOptions {
    std::string intent{};  // "fill" adds the pinch test
    std::string kind = "filler_obstacle";
    EntryPtr entry{};
};
bool place_blocker(MapState& ctx, const Bytes& blob, int row, int col, const BlockerOptions& options);

// ---- removal
// The context's record indexes: whole record bytes, and record tail (bytes 12 on) in raw and
// neutral form, to the first library entry that has them.
struct BlobEntryIndex {
    std::unordered_map<Bytes, EntryPtr> by_blob;
};
// A string hash that also takes views, so that record tails are looked up without a copy.
struct TailHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
struct CarveResolver {
    std::unordered_map<Bytes, EntryPtr, TailHash, std::equal_to<>> by_tail;
    // The landmark footprint of each resolved entry (null: of an unknown record), parsed once.
    std::unordered_map<const void*, std::optional<domain::footprint::Footprint>> landmark_body;
    // The smallest box that holds every landmark body offset of the library (made once, with
    // the bodies of all entries): a record whose box around its position meets no opened
    // cell cannot be carved, so it is passed without resolving its entry.
    struct Reach {
        int r0 = 0, r1 = -1, c0 = 0, c1 = -1;  // empty when r1 < r0
        bool bounded = true;                   // false: a body could not be read
    };
    std::optional<Reach> reach;
};
struct Displaced {
    std::string kind;
    std::string subtype;
    Cell anchor;
    friend bool operator==(const Displaced&, const Displaced&) = default;
};
extern const std::set<std::string, std::less<>> UNDISPLACEABLE;
EntryPtr _resolve_entry(MapState& ctx, const Bytes& blob);
// The stored positions of the map's records, in record order, for a run of carves between
// which nothing else edits the records: a carve then reads only the records near its opened
// cells instead of every record's header. Rebuilt when the record count is not the one kept.
struct CarveSites {
    static constexpr int SHORT = -0x7fffffff;  // row of a record too short to hold a header
    std::vector<Cell> pos;
};
int carve_open(MapState& ctx, const std::vector<Cell>& opened, CarveSites* sites = nullptr);
std::vector<Displaced> displace_objects(MapState& ctx, const std::vector<Cell>& cells);
// Removes every object whose record stands at one of `anchors`, of any kind (undisplaceable
// ones too), as displace_objects removes what it displaces; answers them in record order.
std::vector<Displaced> remove_objects(MapState& ctx, const std::vector<Cell>& anchors);
// Takes the guards standing on `cells` off the map: their army records, their placed-object
// records, their guard mark and body flags, the guard type and subtype of their cells, and
// the guard seats that name them (the objects they guarded are unguarded again).
void remove_guards(MapState& ctx, const CellSet& cells);

// The first and last corner of the box of radius `radius` round the middle of `cells` (rows
// from ceil(middle - radius) to floor(middle + radius), the middle half way between the first
// and the last row; columns alike). `cells` must not be empty.
std::pair<Cell, Cell> box_round(const std::vector<Cell>& cells, int radius);
// Whether a cell of `gate_clear` lies in a town's body or in the box of radius `radius` round
// its middle. The anchor is the body's corner: a box round it would keep the town `radius`
// cells from a gate on two sides and one cell on the other two.
bool town_near_gate_clear(const CellSet& gate_clear, const std::vector<Cell>& body, int radius);

// ---- visit bookkeeping
void record_visit(MapState& ctx, Cell anchor, const EntryPtr& entry, const std::optional<std::string>& kind = {},
                  const std::optional<std::string>& subtype = {});
std::optional<Cell> _entry_visit(const MapState& ctx, const EntryPtr& entry, const std::string& type_name,
                                 const std::string& subtype);
Cell _visit_of(const MapState& ctx, Cell anchor);
std::vector<Cell> _visits_of(const MapState& ctx, Cell anchor);

// ---- reachability
std::optional<Cell> _net_start_near(const MapState& ctx, Cell anchor, const std::function<bool(Cell)>& open_pred,
                                    int rad = 8);
bool visit_guard_reachable(MapState& ctx, const EntryPtr& entry, int row, int col, const std::string& kind,
                           bool post_fill = false);

// The body footprint, the catalogue and the neutral record of each entry, read once an
// entry; the entries are held so that an address is never taken by another entry.
struct EntryShapes {
    struct Shapes {
        EntryPtr entry;
        std::optional<domain::footprint::Footprint> body;
        std::optional<EntryCatalogue> cat;
        std::optional<Bytes> neutral;  // the entry's record with a neutral owner and no player link
    };
    std::unordered_map<const void*, Shapes> by_entry;
};

namespace detail {
// The object body for a kind and entry at a stored record position (model anchor).
std::vector<Cell> body_at(const std::string& kind, const EntryPtr& entry, Cell model_anchor);
// The same, the entry's footprint read once for the context.
std::vector<Cell> body_at(const MapState& ctx, const std::string& kind, const EntryPtr& entry, Cell model_anchor);
// The entry's catalogue view (an empty view without an entry).
data::catalog::CatalogObject catalog_of(const EntryPtr& entry);
// The entry's catalogue (not null), read once for the context.
const EntryCatalogue& entry_catalogue(const MapState& ctx, const EntryPtr& entry);
}  // namespace detail

}  // namespace brimsolt::placement
