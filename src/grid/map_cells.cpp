/*
 * Records placed objects, answers what a cell holds, and gives the free-path skeleton and the undo
 * notes their behaviour. Flags live in the grid `occ`, which Skeleton_ and MapCells both read,
 * while owners, bodies and guard seats live in maps keyed by cell or anchor. Writes to those noted
 * maps leave a note in MapNotes while it is watched, so take_back_to can reverse them; region, the
 * cell sets and the flags lie outside these notes. attach must come before any call that goes
 * through ctx(), which throws otherwise.
 */
#include "grid/map_cells.hpp"

#include <algorithm>
#include <array>

#include "core/errors.hpp"
#include "data/rmg_dirs.hpp"

namespace brimsolt::grid::map_cells::detail {

using grid::tile_map::Occ;

namespace {

// `a` is taken by value and changed in place, so the caller's set stays as it was. An operator
// other than the three returns `a` unchanged.
CellSet set_op(CellSet a, const CellSet& b, char op) {
    if (op == '-') a -= b;
    if (op == '&') a &= b;
    if (op == '|') a |= b;
    return a;
}

}  // namespace

bool Skeleton_::_on(Cell cell) const {
    return occ_->has_flag(cell, Occ::FREE_PATHS) && !occ_->blocks_foot(cell);
}

Skeleton_::iterator Skeleton_::begin() const {
    // Copies of the iterator share this one snapshot, so flag changes during the walk cannot
    // invalidate its position. A cell whose flag is discarded meanwhile is still yielded, since
    // the walk tests only whether it blocks foot.
    return iterator(occ_, std::make_shared<const CellSet>(occ_->members(Occ::FREE_PATHS)));
}

std::size_t Skeleton_::size() const { return occ_->count_members(Occ::FREE_PATHS, true); }

bool Skeleton_::empty() const { return !occ_->first_member(Occ::FREE_PATHS, true); }

void Skeleton_::add(Cell cell) { occ_->add_flag(cell, Occ::FREE_PATHS); }

void Skeleton_::discard(Cell cell) { occ_->discard_flag(cell, Occ::FREE_PATHS); }

void Skeleton_::clear() { occ_->clear_flag_everywhere(Occ::FREE_PATHS); }

CellSet Skeleton_::_as_set() const { return occ_->open_members(Occ::FREE_PATHS); }

std::string Skeleton_::str() const { return "<skeleton " + std::to_string(size()) + " cells>"; }

CellSet operator-(const Skeleton_& a, const CellSet& b) { return set_op(a._as_set(), b, '-'); }
CellSet operator-(const CellSet& a, const Skeleton_& b) { return set_op(a, b._as_set(), '-'); }
CellSet operator&(const Skeleton_& a, const CellSet& b) { return set_op(a._as_set(), b, '&'); }
CellSet operator&(const CellSet& a, const Skeleton_& b) { return set_op(a, b._as_set(), '&'); }
CellSet operator|(const Skeleton_& a, const CellSet& b) { return set_op(a._as_set(), b, '|'); }
CellSet operator|(const CellSet& a, const Skeleton_& b) { return set_op(a, b._as_set(), '|'); }
CellSet operator-(const Skeleton_& a, const Skeleton_& b) { return set_op(a._as_set(), b._as_set(), '-'); }
CellSet operator&(const Skeleton_& a, const Skeleton_& b) { return set_op(a._as_set(), b._as_set(), '&'); }
CellSet operator|(const Skeleton_& a, const Skeleton_& b) { return set_op(a._as_set(), b._as_set(), '|'); }
bool operator==(const Skeleton_& a, const CellSet& b) { return a._as_set() == b; }

}  // namespace brimsolt::grid::map_cells::detail

namespace brimsolt::grid::map_cells {

using grid::tile_map::Occ;

// ---------------------------------------------------------------- the maps' notes

std::uint8_t MapNotes::enrol(detail::NotedPart_& part) {
    // The number is the map's index in parts_ and is kept in one byte, which leaves room for 256
    // maps. The map is held by address, which is why NotedMap cannot be copied.
    parts_.push_back(&part);
    return static_cast<std::uint8_t>(parts_.size() - 1);
}

// `mark` is the value watch() returned: the notes from that index on are reversed and the older
// ones stay. With order_ 0, 2, 0 and mark 1, map 0 takes back one note, then map 2 takes back one.
void MapNotes::take_back_to(std::size_t mark) {
    std::vector<std::size_t> count(parts_.size(), 0);
    for (std::size_t i = mark; i < order_.size(); ++i) ++count[order_[i]];
    // All maps are asked before any is changed, so a refusal throws with every entry and note
    // still in place.
    for (std::size_t p = 0; p < parts_.size(); ++p)
        if (count[p] != 0 && !parts_[p]->keeps_places(count[p]))
            throw core::InternalError(
                "undo journal: a cell map entry that stood before was erased; its place cannot be given back");
    // Newest first, because a key written twice must end with the value its oldest note holds.
    // Each number in order_ matches one note in that map's own list, so the two must shrink
    // together.
    for (; order_.size() > mark; order_.pop_back()) parts_[order_.back()]->take_back_last();
}

void MapNotes::unwatch() {
    // The zero test keeps the unsigned counter from wrapping. While another watcher remains the
    // notes must stay, since its mark is an index into them.
    if (watchers_ == 0 || --watchers_ != 0 || order_.empty()) return;
    for (detail::NotedPart_* p : parts_) p->drop_notes();
    order_.clear();
}

// ---------------------------------------------------------------- the facade

MapCells::MapCells(const grid::map_geometry::MapGeometry& geo)
    : occ(grid::tile_map::TileMap(geo)), free_paths(*occ) {}

CellContext& MapCells::ctx() const {
    if (!_s) throw core::InternalError("cell facade: no generation context is attached");
    return *_s;
}

// ---------------------------------------------------------------- recording objects

void MapCells::place_body(Cell anchor, const std::vector<Cell>& cells, bool solid, bool obstacle,
                          const std::string& kind) {
    (void)anchor;  // the body is recorded under its anchor by record_ownership, not here
    for (const Cell& c : cells) {
        ctx().occupy_body(c, {.solid = solid, .obstacle = obstacle});
        // The first kind recorded for a cell stays, even when a later body covers the same cell.
        // An empty kind records nothing.
        if (!kind.empty() && !cell_type.contains(c)) cell_type.insert_or_assign(c, kind);
    }
}

// The body's flags must be set before this call: only cells that block foot by now leave the
// skeleton and have their neighbours joined again.
void MapCells::record_ownership(Cell anchor, const std::vector<Cell>& cells) {
    CellContext& s = ctx();
    std::vector<Cell> severed;
    s.record_body(cells);
    // Cells are appended, so a second call for the same anchor extends its body, as set_door does
    // with the door cell. In cell_owner the last anchor to record a cell replaces the earlier one.
    std::vector<Cell>& body = cell_body[anchor];
    body.insert(body.end(), cells.begin(), cells.end());
    for (const Cell& c : cells) {
        cell_owner.insert_or_assign(c, anchor);
        if (occ->blocks_foot(c)) {
            s.discard_free_path(c);
            severed.push_back(c);
        }
    }
    // Join every open four-neighbour of a newly blocking cell to the skeleton again, by a
    // walk that does not cross the new body.
    for (const Cell& c : severed) {
        // A second pass, so that every blocking cell of the body has left the skeleton before the
        // first graft is made.
        for (const Cell& d : data::rmg_dirs::_4NB) {
            const Cell n = c + d;
            if (!occ->blocks_foot(n) && in_map(n)) s.graft_visit(n, cells);
        }
    }
}

// The reservation and the flag come first because record_ownership asks blocks_foot, which is
// answered from the cell's flags.
void MapCells::set_door(Cell anchor, Cell cell) {
    ctx().reserve_visit(cell);
    occ->add_flag(cell, Occ::OBJ_BODY);
    record_ownership(anchor, {cell});
}

void MapCells::set_walk_onto(Cell anchor, Cell cell) {
    ctx().reserve_visit(cell);
    occ->add_flag(cell, Occ::WALK_ONTO);
    // An existing owner is kept, unlike in set_door, and the cell is not added to the anchor's
    // body.
    if (!cell_owner.contains(cell)) cell_owner.insert_or_assign(cell, anchor);
}

void MapCells::seat_guard(Cell cell) {
    // Which anchor the guard belongs to is not passed here; set_guard_for writes that link, and
    // guard_of reads it.
    ctx()._note_guard(cell);
    occ->add_flag(cell, Occ::GUARD);
}

void MapCells::paint_road(Cell cell) { ctx().reserve_road(cell); }

// ---------------------------------------------------------------- predicates

bool MapCells::is_barrier(Cell cell) const {
    // A cell with no region is not a barrier.
    auto it = region.find(cell);
    return it != region.end() && it->second.is_barrier();
}

bool MapCells::in_map(Cell cell) const { return ctx().geo().in_diamond(cell.r, cell.c); }

namespace {

// Returns a copy, so the result stays valid when the map changes later, and a missing key gives an
// absent value without adding an entry.
template <class Map>
auto lookup(const Map& map, Cell key) -> std::optional<typename Map::value_type::second_type> {
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

}  // namespace

std::optional<Cell> MapCells::owner_of(Cell cell) const { return lookup(cell_owner, cell); }

std::vector<Cell> MapCells::body_of(Cell anchor) const {
    return lookup(cell_body, anchor).value_or(std::vector<Cell>{});
}

std::optional<domain::RegionValue> MapCells::region_of(Cell cell) const {
    return lookup(region, cell);
}

std::optional<Cell> MapCells::guard_of(Cell anchor) const { return lookup(guard_seat, anchor); }

std::optional<Cell> MapCells::guard_seat_owner(Cell cell) const {
    return lookup(guard_reserved, cell);
}

// ---------------------------------------------------------------- guard seats

void MapCells::reserve_guard_seat(Cell cell, Cell anchor) {
    guard_reserved.emplace(cell, anchor);  // the first reservation stays
    // The anchor lists the cell even when another anchor reserved it first. If A and then B
    // reserve one cell, both lists hold it, but guard_seat_owner names A.
    guard_seats[anchor].push_back(cell);
}

bool MapCells::is_guard_reserved(Cell cell, std::optional<Cell> owner) const {
    const std::optional<Cell> who = guard_seat_owner(cell);
    if (!who) return false;
    return !owner || *who != *owner;
}

// Only the anchor that reserved the cell first is considered. Suppose it reserved s1 and s2 and
// has no guard yet: asking about s1 gives true when s2 blocks foot and false when s2 is open. An
// unreserved cell, or an anchor whose guard is already seated, gives false.
bool MapCells::is_last_guard_seat(Cell cell) const {
    const std::optional<Cell> owner = guard_seat_owner(cell);
    if (!owner) return false;
    if (guard_of(*owner)) return false;
    auto seats = guard_seats.find(*owner);
    if (seats == guard_seats.end()) return true;
    for (const Cell& s : seats->second)
        if (s != cell && !blocks_foot(s)) return false;
    return true;
}

void MapCells::keep_open(Cell cell) {
    kept_open.insert(cell);
    ctx().reserve_clear(cell);
    ctx().reserve_safe(cell);
}

// ---------------------------------------------------------------- placement tests

namespace {

// The body offsets and the main visit offset of a shape that is given and present.
std::pair<std::optional<std::vector<Cell>>, std::optional<Cell>> body_and_visit(
    const domain::shape::Shape* shape) {
    if (!shape || !*shape) return {};
    std::optional<std::vector<Cell>> body;
    std::optional<Cell> visit;
    // An empty list is passed on as absent, not as an empty body. Of several visit cells only the
    // first is used.
    if (!shape->body.empty()) body = shape->body;
    if (!shape->visits.empty()) visit = shape->visits.front();
    return {body, visit};
}

}  // namespace

// The decision is left to the context's free_at. A null shape reaches it with neither body nor
// visit cells, as it does in find_spot.
bool MapCells::can_place(const domain::shape::Shape* shape, Cell anchor,
                         const CanPlaceOptions& options) const {
    auto [body, visit] = body_and_visit(shape);
    return ctx().free_at(anchor, {.region = options.region,
                                  .pad = options.pad,
                                  .avoid_clear = options.avoid_clear,
                                  .fp = 0,
                                  .visit = visit,
                                  .allow_free_paths = options.allow_free_paths.value_or(false),
                                  .body_radius = std::nullopt,
                                  .body_cells = body});
}

std::optional<Cell> MapCells::find_spot(const domain::shape::Shape* shape, Cell near,
                                        const FindSpotOptions& options) const {
    auto [body, visit] = body_and_visit(shape);
    return ctx().nearest_free(near, {.region = options.region,
                                     .pad = options.pad,
                                     .max_r = options.max_r,
                                     .min_r = options.min_r,
                                     .fp = 0,
                                     .visit = visit,
                                     .allow_free_paths = options.allow_free_paths,
                                     .body_cells = body});
}

namespace {

// Some body cell has both shoulders of a corner open and the corner cell blocked. The answer
// is a yes/no over all cells, so the order the body is walked in does not matter.
template <class Body, class InBody>
bool pinches(const MapCells& cells, const Body& body, InBody&& in_body) {
    // The body need not be on the grid yet, so its own cells are counted as blocked through
    // in_body.
    auto blocked = [&](Cell x) { return in_body(x) || cells.blocks_foot(x); };
    for (const Cell& b : body) {
        for (int dr : {-1, 1}) {
            for (int dc : {-1, 1}) {
                // For body cell (5,5) with dr = -1 and dc = 1 the shoulders are (4,5) and (5,6).
                // If both are open and the corner (4,6) is blocked, they touch only diagonally,
                // because both cells that would link them are closed. A blocked shoulder rules
                // this corner out.
                if (blocked({b.r + dr, b.c}) || blocked({b.r, b.c + dc})) continue;
                if (blocked({b.r + dr, b.c + dc})) return true;
            }
        }
    }
    return false;
}

}  // namespace

bool MapCells::would_pinch_walkable_set(const CellSet& body) const {
    return pinches(*this, body, [&](Cell x) { return body.contains(x); });
}

bool MapCells::would_pinch_walkable_list(const std::vector<Cell>& body) const {
    // Bodies are small; a long list is looked up through a set.
    if (body.size() > 32) return would_pinch_walkable_set(CellSet(body.begin(), body.end()));
    return pinches(*this, body, [&](Cell x) { return std::find(body.begin(), body.end(), x) != body.end(); });
}

bool MapCells::would_pinch_walkable_cell(Cell cell) const {
    return pinches(*this, std::array<Cell, 1>{cell}, [&](Cell x) { return x == cell; });
}

// The order decides which reason is given: a cell that is both occupied and blocked reports
// "occupied". The map test comes first, so the later ones are asked only for cells on the map.
std::optional<std::string> MapCells::free_for(Cell cell) const {
    if (!in_map(cell)) return "off map";
    if (is_occupied(cell)) return "occupied";
    if (blocks_foot(cell)) return "blocked";
    if (is_barrier(cell)) return "barrier";
    return std::nullopt;
}

}  // namespace brimsolt::grid::map_cells
