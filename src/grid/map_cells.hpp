// The cell facade of one generation, MapCells: the occupancy grid, the per-cell sets and
// maps that are not flags, and the bookkeeping of placed objects, through which the stages
// ask what a cell holds and record what they put there. Also the free-path skeleton as a
// live set view over the FREE_PATHS flag of one grid: a cell is in it while it carries the
// flag and does not block foot. The view holds no cells; every answer comes from the grid
// at the moment it is asked, and every change goes to the grid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/ordered_map.hpp"
#include "domain/region.hpp"
#include "domain/shape.hpp"
#include "grid/cell_context.hpp"
#include "grid/tile_map.hpp"
#include "grid/undo_journal.hpp"

namespace brimsolt::grid::map_cells {

using core::Cell;
using grid::cell_set::CellSet;

namespace detail {

class Skeleton_ {
public:
    explicit Skeleton_(grid::tile_map::detail::TileMapBase_& occ) : occ_(&occ) {}

    // The membership rule: FREE_PATHS set and, only then asked, not blocking foot.
    bool _on(Cell cell) const;
    bool contains(Cell cell) const { return _on(cell); }

    // Walks the candidates fixed at the start (members of FREE_PATHS, ascending) and yields
    // each that does not block foot at the moment the walk reaches it.
    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Cell;
        using difference_type = std::ptrdiff_t;
        using pointer = const Cell*;
        using reference = const Cell&;

        iterator() = default;
        reference operator*() const { return *pos_; }
        pointer operator->() const { return &*pos_; }
        iterator& operator++() {
            ++pos_;
            settle();
            return *this;
        }
        void operator++(int) { ++*this; }
        friend bool operator==(const iterator& a, const iterator& b) {
            const bool a_end = !a.cands_ || a.pos_ == a.cands_->end();
            const bool b_end = !b.cands_ || b.pos_ == b.cands_->end();
            if (a_end || b_end) return a_end == b_end;
            return a.pos_ == b.pos_;
        }

    private:
        friend class Skeleton_;
        iterator(const grid::tile_map::detail::TileMapBase_* occ, std::shared_ptr<const CellSet> cands)
            : occ_(occ), cands_(std::move(cands)), pos_(cands_->begin()) {
            settle();
        }
        void settle() {
            while (pos_ != cands_->end() && occ_->blocks_foot(*pos_)) ++pos_;
        }
        const grid::tile_map::detail::TileMapBase_* occ_ = nullptr;
        std::shared_ptr<const CellSet> cands_;
        CellSet::const_iterator pos_;
    };

    iterator begin() const;
    iterator end() const { return iterator(); }

    // Number of cells an iteration yields. It and the truth value ask the grid directly, with
    // no snapshot of the flagged cells.
    std::size_t size() const;
    explicit operator bool() const { return !empty(); }
    bool empty() const;

    void add(Cell cell);
    template <class Cells>
    void update(const Cells& cells) {
        for (const Cell& c : cells) add(c);
    }
    void discard(Cell cell);
    // Removes the flag from every cell, blocked ones included.
    void clear();

    // A new plain set of the members.
    CellSet _as_set() const;

    // "<skeleton N cells>".
    std::string str() const;

    // Equal when the members equal the cells of `other` (order and repetitions ignored).
    template <class Cells>
    bool equals(const Cells& other) const {
        return _as_set() == CellSet(std::begin(other), std::end(other));
    }

private:
    grid::tile_map::detail::TileMapBase_* occ_;
};

// Set algebra with the view on either side gives a new plain set; nothing changes.
CellSet operator-(const Skeleton_& a, const CellSet& b);
CellSet operator-(const CellSet& a, const Skeleton_& b);
CellSet operator&(const Skeleton_& a, const CellSet& b);
CellSet operator&(const CellSet& a, const Skeleton_& b);
CellSet operator|(const Skeleton_& a, const CellSet& b);
CellSet operator|(const CellSet& a, const Skeleton_& b);
CellSet operator-(const Skeleton_& a, const Skeleton_& b);
CellSet operator&(const Skeleton_& a, const Skeleton_& b);
CellSet operator|(const Skeleton_& a, const Skeleton_& b);
bool operator==(const Skeleton_& a, const CellSet& b);

}  // namespace detail

// Maps of the facade keep the order in which their keys first arrived.
template <class V>
using CellMap = core::OrderedMap<Cell, V>;
using RegionMap = core::OrderedMap<Cell, domain::RegionValue>;
using grid::cell_context::CellContext;

namespace detail {

// One noted map as the notes of the facade reach it.
class NotedPart_ {
public:
    // Puts the entry of the latest note back as it was and drops the note.
    virtual void take_back_last() = 0;
    // Whether the latest `count` notes can all be taken back with every entry at its place in
    // the map's order: not when an entry that stood before them was erased among them.
    virtual bool keeps_places(std::size_t count) const = 0;
    virtual void drop_notes() = 0;

protected:
    ~NotedPart_() = default;
};

}  // namespace detail

// The notes of the facade's object maps (NotedMap): while an undo journal watches them
// (grid/undo_journal), every write of an entry first notes the entry as it was, in write
// order over all the maps, and the journal takes back what was written since it began to
// watch. An entry that stood before the journal watched and is erased under it would come
// back at the end of its map's order: taking that back fails instead.
class MapNotes final : public grid::tile_map::NotedStore {
public:
    MapNotes() = default;
    MapNotes(const MapNotes&) = delete;
    MapNotes& operator=(const MapNotes&) = delete;

    bool watched() const { return watchers_ != 0; }
    std::size_t watch() override {
        ++watchers_;
        return order_.size();
    }
    void take_back_to(std::size_t mark) override;
    void unwatch() override;

    // For the maps: each takes a number at its making and tells each note it makes.
    std::uint8_t enrol(detail::NotedPart_& part);
    void noted(std::uint8_t part) { order_.push_back(part); }

private:
    std::size_t watchers_ = 0;
    std::vector<detail::NotedPart_*> parts_;
    std::vector<std::uint8_t> order_;  // the map of each note, in write order
};

// A map of the facade that an undo journal can take back (MapNotes). Reading is the map's
// own; every write goes through the calls below, which note the entry first while a journal
// watches. A reference that operator[] hands out is for the change at hand, not to be kept.
template <class V>
class NotedMap final : private detail::NotedPart_ {
public:
    using Map = CellMap<V>;
    using key_type = Cell;
    using mapped_type = V;
    using value_type = typename Map::value_type;
    using const_iterator = typename Map::const_iterator;
    using iterator = const_iterator;

    explicit NotedMap(MapNotes& notes) : notes_(notes), part_(notes.enrol(*this)) {}
    NotedMap(const NotedMap&) = delete;
    NotedMap& operator=(const NotedMap&) = delete;

    // ---- reading
    const Map& entries() const { return map_; }
    operator const Map&() const { return map_; }  // NOLINT: read wherever a plain map is read
    std::size_t size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }
    const_iterator begin() const { return map_.begin(); }
    const_iterator end() const { return map_.end(); }
    const_iterator find(const Cell& key) const { return map_.find(key); }
    bool contains(const Cell& key) const { return map_.contains(key); }
    std::size_t count(const Cell& key) const { return map_.count(key); }
    const V& at(const Cell& key) const { return map_.at(key); }
    V get(const Cell& key, V fallback) const { return map_.get(key, std::move(fallback)); }

    // ---- writing
    template <class W = V>
    std::pair<const_iterator, bool> insert_or_assign(const Cell& key, W&& value) {
        note(key, false);
        return map_.insert_or_assign(key, std::forward<W>(value));
    }
    // Writes only a new key.
    template <class W = V>
    std::pair<const_iterator, bool> emplace(const Cell& key, W&& value) {
        if (notes_.watched() && !map_.contains(key)) note(key, false);
        return map_.emplace(key, std::forward<W>(value));
    }
    // The value of `key` (a default value at the end when new), to change in place.
    V& operator[](const Cell& key) {
        note(key, false);
        return map_[key];
    }
    std::size_t erase(const Cell& key) {
        if (notes_.watched() && map_.contains(key)) note(key, true);
        return map_.erase(key);
    }

private:
    struct Note {
        Cell key;
        std::optional<V> was;  // absent: the key was new
        bool erased;           // the write erased the entry
    };

    void note(const Cell& key, bool erased) {
        if (!notes_.watched()) return;
        const auto it = map_.find(key);
        notes_.noted(part_);
        notes_of_.push_back(Note{key, it == map_.end() ? std::nullopt : std::optional<V>(it->second), erased});
    }
    void take_back_last() override {
        Note& n = notes_of_.back();
        if (n.was)
            map_.insert_or_assign(n.key, std::move(*n.was));
        else
            map_.erase(n.key);
        notes_of_.pop_back();
    }
    bool keeps_places(std::size_t count) const override {
        const std::size_t from = notes_of_.size() - count;
        for (std::size_t i = from; i < notes_of_.size(); ++i) {
            if (!notes_of_[i].erased) continue;
            // The entry's first note under the journal tells whether it stood before.
            std::size_t first = from;
            while (!(notes_of_[first].key == notes_of_[i].key)) ++first;
            if (notes_of_[first].was) return false;
        }
        return true;
    }
    void drop_notes() override { notes_of_.clear(); }

    Map map_;
    MapNotes& notes_;
    std::uint8_t part_;
    std::vector<Note> notes_of_;
};

// Options of can_place, given by name.
struct CanPlaceOptions {
    std::optional<domain::RegionValue> region;
    int pad = 1;
    bool avoid_clear = false;
    std::optional<bool> allow_free_paths;  // absent counts as false
};

// Options of find_spot, given by name.
struct FindSpotOptions {
    std::optional<domain::RegionValue> region;
    int pad = 1;
    int max_r = 30;
    int min_r = 0;  // the first ring searched: the rings inside it are known to hold no spot
    bool avoid_clear = true;  // the spot search always tests with avoid_clear
    bool allow_free_paths = false;
};

class MapCells {
public:
    // A new, empty facade over `geo`, not yet attached to a context.
    explicit MapCells(const grid::map_geometry::MapGeometry& geo);
    MapCells(const MapCells&) = delete;
    MapCells& operator=(const MapCells&) = delete;

    // Stores the context and returns the facade.
    MapCells& attach(CellContext& state) {
        _s = &state;
        return *this;
    }

    // ---- fields
    grid::tile_map::TileMapPtr occ;
    RegionMap region;
    CellSet water_cells;
    CellSet seal_stones;
    CellSet kept_open;
    // The notes of the object maps below, which an undo journal may watch.
    MapNotes map_notes;
    NotedMap<Cell> guard_seat{map_notes};                  // anchor -> seat of its guard
    CellSet no_road;
    NotedMap<Cell> guard_reserved{map_notes};              // seat cell -> first anchor that reserved it
    NotedMap<std::vector<Cell>> guard_seats{map_notes};    // anchor -> cells it reserved, repeats kept
    detail::Skeleton_ free_paths;
    NotedMap<std::string> cell_type{map_notes};
    NotedMap<std::string> cell_subtype{map_notes};
    NotedMap<std::string> cell_faction{map_notes};
    NotedMap<std::vector<Cell>> cell_guardcells{map_notes};
    NotedMap<std::vector<Cell>> cell_pilecells{map_notes};
    NotedMap<std::string> cell_facing{map_notes};
    NotedMap<Cell> anchor_visit{map_notes};
    NotedMap<std::vector<Cell>> anchor_visits{map_notes};
    NotedMap<Cell> cell_owner{map_notes};                  // cell -> anchor of the object owning it
    NotedMap<std::vector<Cell>> cell_body{map_notes};      // anchor -> body cells in recording order
    CellContext* _s = nullptr;

    // ---- read-only views of the live containers
    const CellSet& water() const { return water_cells; }
    const CellMap<Cell>& owners() const { return cell_owner; }
    const CellMap<std::vector<Cell>>& bodies() const { return cell_body; }

    // ---- recording objects
    void place_body(Cell anchor, const std::vector<Cell>& cells, bool solid, bool obstacle,
                    const std::string& kind = "");
    void record_ownership(Cell anchor, const std::vector<Cell>& cells);
    void set_door(Cell anchor, Cell cell);
    void set_walk_onto(Cell anchor, Cell cell);
    void seat_guard(Cell cell);
    void paint_road(Cell cell);

    // ---- flag and lookup predicates
    bool is_occupied(Cell cell) const { return occ->has_flag(cell, grid::tile_map::Occ::PLACED); }
    bool is_body(Cell cell) const { return occ->has_flag(cell, grid::tile_map::Occ::OBJ_BODY); }
    bool is_solid(Cell cell) const { return occ->has_flag(cell, grid::tile_map::Occ::SOLID); }
    bool has_any(Cell cell, std::uint32_t mask) const { return occ->has_flag(cell, mask); }
    bool is_obstacle(Cell cell) const { return occ->has_flag(cell, grid::tile_map::Occ::OBSTACLE); }
    bool is_visit(Cell cell) const { return occ->has_flag(cell, grid::tile_map::Occ::VISIT_CELLS); }
    bool is_walk_onto(Cell cell) const { return occ->has_flag(cell, grid::tile_map::Occ::WALK_ONTO); }
    bool is_guard(Cell cell) const { return occ->has_flag(cell, grid::tile_map::Occ::GUARD); }
    bool is_road(Cell cell) const { return occ->has_flag(cell, grid::tile_map::Occ::ROAD); }
    bool is_skeleton(Cell cell) const { return occ->has_flag(cell, grid::tile_map::Occ::FREE_PATHS); }
    bool is_reserved(Cell cell) const { return occ->has_flag(cell, grid::tile_map::Occ::CLEAR); }
    bool is_obstacle_free_zone(Cell cell) const {
        return occ->has_flag(cell, grid::tile_map::Occ::SAFE_ZONE);
    }
    bool is_barrier(Cell cell) const;
    bool in_map(Cell cell) const;
    CellSet cells_with(std::uint32_t flag) const { return occ->members(flag); }
    bool blocks_foot(Cell cell) const { return occ->blocks_foot(cell); }
    bool is_kept_open(Cell cell) const { return kept_open.contains(cell); }
    bool is_road_forbidden(Cell cell) const { return no_road.contains(cell); }
    bool is_seal(Cell cell) const { return seal_stones.contains(cell); }
    bool is_water(Cell cell) const { return water_cells.contains(cell); }
    // A door blocks foot but not roads.
    bool blocks_road(Cell cell) const { return blocks_foot(cell) && !is_visit(cell); }
    std::optional<Cell> owner_of(Cell cell) const;
    std::vector<Cell> body_of(Cell anchor) const;
    std::optional<domain::RegionValue> region_of(Cell cell) const;
    std::optional<Cell> guard_of(Cell anchor) const;
    bool is_guarded(Cell anchor) const { return guard_seat.contains(anchor); }
    std::optional<Cell> guard_seat_owner(Cell cell) const;
    grid::cell_context::CellStatus status(Cell cell) const { return ctx().cell_status(cell); }

    // ---- guard seats and kept-open cells
    void set_guard_for(Cell anchor, Cell seat) { guard_seat.insert_or_assign(anchor, seat); }
    void reserve_guard_seat(Cell cell, Cell anchor);
    // Whether the cell is reserved as a guard seat by an anchor other than `owner` (by any
    // anchor when no owner is given).
    bool is_guard_reserved(Cell cell, std::optional<Cell> owner = std::nullopt) const;
    // Whether taking the cell closes the last open seat of a guard not seated yet.
    bool is_last_guard_seat(Cell cell) const;
    void keep_open(Cell cell);

    // ---- placement tests
    // `shape` may be null (no shape).
    bool can_place(const domain::shape::Shape* shape, Cell anchor,
                   const CanPlaceOptions& options = {}) const;
    std::optional<Cell> find_spot(const domain::shape::Shape* shape, Cell near,
                                  const FindSpotOptions& options = {}) const;
    // Whether a body on these cells would leave two walkable cells joined only at a corner.
    // A list of cells is asked as it stands, with no set built for it.
    template <class Cells>
    bool would_pinch_walkable(const Cells& body) const {
        if constexpr (std::is_same_v<Cells, std::vector<Cell>>)
            return would_pinch_walkable_list(body);
        else
            return would_pinch_walkable_set(CellSet(std::begin(body), std::end(body)));
    }
    bool would_pinch_walkable_set(const CellSet& body) const;
    bool would_pinch_walkable_list(const std::vector<Cell>& body) const;
    // The same for a body of one cell, with no list made for it.
    bool would_pinch_walkable_cell(Cell cell) const;
    // The first reason no object may stand on the cell ("off map", "occupied", "blocked",
    // "barrier"), or absent.
    std::optional<std::string> free_for(Cell cell) const;

private:
    CellContext& ctx() const;
};

}  // namespace brimsolt::grid::map_cells
