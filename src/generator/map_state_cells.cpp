// The context's cell operations: the facade accessors, the occupancy marks, the road tests
// and the road layer, the cached flag views and the free-path skeleton writers. Every flag
// change goes through the grid's own operations, so the grid's change counter moves and the
// flag views stay true.
#include <bit>

#include "generator/map_state.hpp"

#include "domain/template.hpp"
#include "grid/map_cells.hpp"
#include "mapfile/h4c_map.hpp"

namespace brimsolt::generator {

namespace {

// Parallel to grid::tile_map::OCC_BITS: cell_status uses one index for both arrays, so name i must
// belong to bit i. A bit added to or moved in OCC_BITS needs the same change here, or the loop
// reports wrong names or reads past the end.
constexpr std::array<const char*, 11> FLAG_NAMES = {
    "PLACED", "SOLID",     "OBSTACLE", "FREE_PATHS", "VISIT_CELLS", "CLEAR",
    "SAFE_ZONE", "ROAD", "GUARD",    "OBJ_BODY",   "WALK_ONTO"};

template <class Set>
bool in(const std::optional<Set>& set, Cell cell) {
    // An unset set holds nothing, so while _gate_clear is unset the road tests below grant no gate
    // exception.
    return set && set->count(cell) != 0;
}

}  // namespace

MapState::~MapState() = default;

// Replaces the whole cell store, so references taken earlier through the accessors to members of
// the old store dangle afterwards.
void MapState::_make_cells() {
    cells = std::make_unique<grid::map_cells::MapCells>(geo());
    cells->attach(*this);
    // Cached flag sets are matched by change counter alone. A new grid could reach a count that an
    // old entry carries, and the old grid's cells would then be served as current.
    _occ_prop_cache = {};
}

// ------------------------------------------------------------------- facade accessors

grid::tile_map::detail::TileMapBase_& MapState::occ() const { return *cells->occ; }
// These accessors are const but hand out mutable references, so a const MapState does not keep its
// cell maps from being changed.
grid::map_cells::RegionMap& MapState::region() const { return cells->region; }
CellSet& MapState::water_cells() const { return cells->water_cells; }
MapState::Skeleton& MapState::free_paths() const { return cells->free_paths; }
grid::map_cells::NotedMap<std::string>& MapState::cell_type() const { return cells->cell_type; }
grid::map_cells::NotedMap<std::string>& MapState::cell_subtype() const { return cells->cell_subtype; }
grid::map_cells::NotedMap<std::string>& MapState::cell_faction() const { return cells->cell_faction; }
grid::map_cells::NotedMap<std::vector<Cell>>& MapState::cell_guardcells() const { return cells->cell_guardcells; }
grid::map_cells::NotedMap<std::vector<Cell>>& MapState::cell_pilecells() const { return cells->cell_pilecells; }
grid::map_cells::NotedMap<std::string>& MapState::cell_facing() const { return cells->cell_facing; }
grid::map_cells::NotedMap<Cell>& MapState::anchor_visit() const { return cells->anchor_visit; }
grid::map_cells::NotedMap<std::vector<Cell>>& MapState::anchor_visits() const { return cells->anchor_visits; }
grid::map_cells::NotedMap<Cell>& MapState::cell_owner() const { return cells->cell_owner; }
grid::map_cells::NotedMap<std::vector<Cell>>& MapState::cell_body() const { return cells->cell_body; }

// ------------------------------------------------------------------- occupancy marks

void MapState::occupy_body(Cell cell, OccupyOptions options) {
    // PLACED is set whatever the options say; the bits are gathered first so that the grid gets a
    // single add_flag call.
    std::uint32_t bits = Occ::PLACED;
    if (options.solid) bits |= Occ::SOLID;
    if (options.obstacle) bits |= Occ::OBSTACLE;
    occ().add_flag(cell, bits);
    // Tested after the marks are in, so the answer reflects the new bits together with those the
    // cell already had. A body that leaves the cell walkable keeps its free path.
    if (occ().blocks_foot(cell)) discard_free_path(cell);
}

// Sets the same marks as occupy_body with obstacle on and solid off.
void MapState::mark_fill(Cell cell) {
    occ().add_flag(cell, Occ::PLACED | Occ::OBSTACLE);
    if (occ().blocks_foot(cell)) discard_free_path(cell);
}

// Only the three occupancy bits go. OBJ_BODY, GUARD, VISIT_CELLS and CLEAR stay, and a free path
// dropped when the cell was occupied is not put back.
void MapState::free_body(Cell cell) {
    occ().discard_flag(cell, Occ::PLACED | Occ::SOLID | Occ::OBSTACLE);
}

void MapState::reserve_visit(Cell cell) {
    occ().add_flag(cell, Occ::VISIT_CELLS | Occ::CLEAR);
    // Only SOLID is lifted; PLACED and OBSTACLE survive on a cell that already had them.
    occ().discard_flag(cell, Occ::SOLID);
}

void MapState::reserve_clear(Cell cell) { occ().add_flag(cell, Occ::CLEAR); }
// PLACED without a guard or visit mark also makes both road tests refuse the cell.
void MapState::reserve_deco(Cell cell) { occ().add_flag(cell, Occ::PLACED | Occ::CLEAR); }
void MapState::reserve_safe(Cell cell) { occ().add_flag(cell, Occ::SAFE_ZONE); }
void MapState::seat_guard(Cell cell) { occ().add_flag(cell, Occ::GUARD); }

// Adds OBJ_BODY only; the PLACED, SOLID and OBSTACLE marks come from occupy_body or mark_fill.
void MapState::record_body(const std::vector<Cell>& body) {
    for (const Cell& c : body) {
        occ().add_flag(c, Occ::OBJ_BODY);
        if (occ().blocks_foot(c)) discard_free_path(c);
    }
}

void MapState::discard_free_path(Cell cell) { free_paths().discard(cell); }

std::optional<Cell> MapState::owner_of(Cell cell) const { return cells->owner_of(cell); }

std::vector<Cell> MapState::body_of(Cell anchor) const { return cells->body_of(anchor); }

CellStatus MapState::cell_status(Cell cell) const {
    CellStatus st;
    st.cell = cell;
    const std::uint32_t bits = occ().flags(cell);
    for (std::size_t i = 0; i < grid::tile_map::OCC_BITS.size(); ++i)
        if (bits & grid::tile_map::OCC_BITS[i]) st.flags.emplace_back(FLAG_NAMES[i]);
    st.blocks_foot = occ().blocks_foot(cell);
    st.owner = owner_of(cell);
    // The kind is stored under the owner's cell, so a body cell reports its owner's kind. A cell
    // without an owner is looked up under itself and gets no subtype.
    const Cell kind_key = st.owner ? *st.owner : cell;
    if (auto it = cell_type().find(kind_key); it != cell_type().end()) st.kind = it->second;
    if (st.owner) {
        if (auto it = cell_subtype().find(*st.owner); it != cell_subtype().end())
            st.subtype = it->second;
    }
    st.visit = occ().has_flag(cell, Occ::VISIT_CELLS);
    st.guard = occ().has_flag(cell, Occ::GUARD);
    st.road = occ().has_flag(cell, Occ::ROAD);
    if (auto it = region().find(cell); it != region().end()) st.region = it->second;
    return st;
}

// ------------------------------------------------------------------- roads

namespace {

// The object rule of both road tests: a cell taken by an object refuses roads unless it is
// a guard cell or a visit cell.
bool taken_without_passage(const grid::tile_map::detail::TileMapBase_& occ, Cell cell) {
    return occ.has_flag(cell, Occ::PLACED) && !occ.has_flag(cell, Occ::GUARD | Occ::VISIT_CELLS);
}

}  // namespace

bool MapState::can_paint_road(Cell cell) const {
    if (cells->blocks_road(cell)) return false;
    if (cells->is_road_forbidden(cell)) return false;
    if (taken_without_passage(occ(), cell)) return false;
    // Water refuses roads except on cells listed in _gate_clear.
    if (water_cells().count(cell) && !in(_gate_clear, cell)) return false;
    auto it = region().find(cell);
    // A barrier cell is paintable only inside _gate_clear. A cell with no region entry falls
    // through and is allowed.
    if (it != region().end() && it->second.is_barrier()) return in(_gate_clear, cell);
    return true;
}

// Runs the same tests as can_paint_road except for the barrier rule, and a refusal is silent: the
// caller must read the ROAD flag to learn the outcome.
void MapState::reserve_road(Cell cell) {
    if (cells->is_road_forbidden(cell)) return;
    if (cells->blocks_road(cell)) return;
    if (taken_without_passage(occ(), cell)) return;
    if (water_cells().count(cell) && !in(_gate_clear, cell)) return;
    // Non-empty gate lines replace _gate_clear for barriers rather than extend it. A barrier cell
    // found only in _gate_clear passes can_paint_road but is refused here, and one that is also
    // water must be in both sets.
    const std::optional<CellSet>& pass =
        (_gate_lines && !_gate_lines->empty()) ? _gate_lines : _gate_clear;
    auto it = region().find(cell);
    if (it != region().end() && it->second.is_barrier() && !in(pass, cell)) return;
    occ().add_flag(cell, Occ::ROAD);
}

// Replaces the whole road layer without running the road tests, so the caller answers for the
// cells. An empty list leaves the map with no roads.
void MapState::set_road(const std::vector<Cell>& road_cells) {
    occ().clear_flag_everywhere(Occ::ROAD);
    for (const Cell& c : road_cells) occ().add_flag(c, Occ::ROAD);
}

void MapState::set_road(const CellSet& road_cells) {
    occ().clear_flag_everywhere(Occ::ROAD);
    for (const Cell& c : road_cells) occ().add_flag(c, Occ::ROAD);
}

// ------------------------------------------------------------------- flag views

std::shared_ptr<const CellSet> MapState::_occ_set(Occ flag) const {
    // The cache holds one entry per flag; a set of several bits is answered uncached.
    if (std::popcount(flag.value) != 1) return std::make_shared<CellSet>(occ().members(flag));
    // The slot is the bit's position: a flag value of 8 gives slot 3.
    const auto slot = static_cast<std::size_t>(std::countr_zero(flag.value));
    OccCacheEntry& entry = _occ_prop_cache.at(slot);
    const std::int64_t ver = occ().ver();
    // Any change of the counter, even through another flag, makes the entry stale. The rebuild
    // allocates a new set, so callers holding the earlier pointer keep their old snapshot.
    if (!entry.cells || entry.ver != ver) {
        entry.cells = std::make_shared<CellSet>(occ().members(flag));
        entry.ver = ver;
    }
    return entry.cells;
}

void MapState::_note_guard(Cell cell) const {
    const auto slot = static_cast<std::size_t>(std::countr_zero(Occ::GUARD.value));
    OccCacheEntry& entry = _occ_prop_cache.at(slot);
    // Adds the cell to the cached set in place, so holders of that pointer see it too. A stale or
    // unbuilt entry is left alone, since the next _occ_set call rebuilds it from the grid. The
    // GUARD flag itself is not set here.
    if (entry.cells && entry.ver == occ().ver()) entry.cells->insert(cell);
}

// ------------------------------------------------------------------- free paths

void MapState::set_free_paths(CellSet path_cells) {
    // The set arrives by value, so clearing the skeleton cannot empty the input. Unlike
    // add_free_path, this does not test whether a cell blocks foot travel.
    free_paths().clear();
    for (const Cell& c : path_cells) free_paths().add(c);
}

void MapState::set_free_paths(const std::vector<Cell>& path_cells) {
    free_paths().clear();
    for (const Cell& c : path_cells) free_paths().add(c);
}

// False means the cell blocks foot travel and was not added; a cell already on the skeleton still
// returns true.
bool MapState::add_free_path(Cell cell) {
    if (occ().blocks_foot(cell)) return false;
    free_paths().add(cell);
    return true;
}

void MapState::add_free_paths(const std::vector<Cell>& path_cells) {
    // Blocked cells are skipped without notice, because the result of each call is dropped.
    for (const Cell& c : path_cells) add_free_path(c);
}

void MapState::add_free_paths(const CellSet& path_cells) {
    for (const Cell& c : path_cells) add_free_path(c);
}

// ------------------------------------------------------------------- the grid's readers

std::int64_t MapState::zone_index(const ZoneId& zone) const {
    // Indices start at 1 and follow the map's size, so a duplicate id leaves no gap. With three
    // template zones numbered 1 to 3, the first unknown zone gets 4.
    const auto next = [this] { return static_cast<std::int64_t>(_zone_index.size()) + 1; };
    if (_zone_index.empty())
        for (const auto& [id, z] : template_.zones) _zone_index.emplace(id, next());
    // A zone missing from the template is numbered on first request, so its index depends on the
    // order of calls but stays fixed afterwards.
    if (const auto it = _zone_index.find(zone); it != _zone_index.end()) return it->second;
    return _zone_index.emplace(zone, next()).first->second;
}

void MapState::each_region(
    const std::function<void(Cell, std::optional<std::int64_t>)>& visit) const {
    // The region map holds long runs of one zone: the last zone's index answers a run.
    const ZoneId* last = nullptr;
    std::int64_t last_index = 0;
    // The callback must not add or remove region entries, as the loop is walking that map.
    for (const auto& [cell, value] : region()) {
        if (value.is_passage()) {
            visit(cell, grid::tile_map::detail::REGION_PASSAGE_);
        } else if (value.is_zone()) {
            const ZoneId& zone = value.zone_id();
            // For cells in zones A, A, A, B, zone_index runs twice instead of four times. Passage
            // and other cells in between do not reset the remembered zone.
            if (!last || !(*last == zone)) {
                last = &zone;
                last_index = zone_index(zone);
            }
            visit(cell, last_index);
        } else {
            // A value that is neither passage nor zone is still reported, with no index.
            visit(cell, std::nullopt);
        }
    }
}

void MapState::each_water_cell(const std::function<void(Cell)>& visit) const {
    for (const Cell& c : water_cells()) visit(c);
}

void MapState::each_gate_clear(const std::function<void(Cell)>& visit) const {
    if (_gate_clear)
        for (const Cell& c : *_gate_clear) visit(c);
}

void MapState::each_skeleton_cell(const std::function<void(Cell)>& visit) const {
    for (const Cell& c : free_paths()) visit(c);
}

bool MapState::blocks_foot(Cell cell) const { return occ().blocks_foot(cell); }

void MapState::each_owner(
    const std::function<void(Cell, const std::optional<Cell>&)>& visit) const {
    for (const auto& [cell, owner] : cell_owner()) visit(cell, owner);
}

bool MapState::has_body(Cell anchor) const { return cell_body().contains(anchor); }

void MapState::each_record_anchor(const std::function<void(Cell)>& visit) const {
    const Cell shift = grid::map_geometry::MapGeometry::WORK_SHIFT;
    for (const std::string& rec : map->objects) {
        // Records too short to hold a header are skipped, so record_header is not asked to read
        // past their end.
        if (rec.size() < mapfile::object_scanner::RECORD_HEADER_SIZE) continue;
        const auto head = mapfile::object_scanner::record_header(rec);
        // Record positions are moved by WORK_SHIFT into the coordinates the cell maps use.
        visit(Cell{static_cast<int>(head.row), static_cast<int>(head.col)} + shift);
    }
}

// Calls visit with the store's name, the cell and its anchor. An object held in several stores is
// reported once for each, so callers must expect repeats.
void MapState::each_object_entry(const std::function<void(std::string_view, Cell, Cell)>& visit) const {
    const auto& c = *cells;
    for (const auto& o : objects) visit("objects", o.anchor, o.anchor);
    const auto by_anchor = [&](std::string_view store, const auto& map) {
        for (const auto& entry : map) visit(store, entry.first, entry.first);
    };
    const auto to_anchor = [&](std::string_view store, const grid::map_cells::NotedMap<Cell>& map) {
        for (const auto& [at, anchor] : map) visit(store, at, anchor);
    };
    // These stores are keyed by the anchor, so the same cell is passed as both position and
    // anchor.
    by_anchor("cell_body", c.cell_body);
    by_anchor("anchor_visit", c.anchor_visit);
    by_anchor("anchor_visits", c.anchor_visits);
    by_anchor("guard_seats", c.guard_seats);
    by_anchor("cell_guardcells", c.cell_guardcells);
    by_anchor("cell_pilecells", c.cell_pilecells);
    // guard_seat is walked twice: here its key stands as its own anchor, and the next pass pairs
    // that key with the stored cell.
    by_anchor("guard_seat", c.guard_seat);
    to_anchor("guard_seat", c.guard_seat);  // the guard on the seat
    to_anchor("cell_owner", c.cell_owner);
    to_anchor("guard_reserved", c.guard_reserved);
}

std::optional<int> MapState::base_terrain(std::int64_t tile_index) const {
    // The sign is checked before the cast to size_t, which would turn -1 into a huge index. With
    // 100 tiles, 99 is the last index answered and 100 gives nullopt.
    if (tile_index < 0 || tile_index >= static_cast<std::int64_t>(map->tiles.size()))
        return std::nullopt;
    return map->tiles[static_cast<std::size_t>(tile_index)].base_terrain;
}

const std::vector<std::string>& MapState::object_records() const { return map->objects; }

}  // namespace brimsolt::generator
