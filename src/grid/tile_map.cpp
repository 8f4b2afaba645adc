/*
 * Stores for each cell a role with an optional owner, and a word of flags. Roles live in the base
 * class: a slot table leads from a cell to its record, and a reservation wins only with a higher
 * role or by force. Flags live in one of two stores, a portable one or one behind functions loaded
 * from a shared library; with a geometry both let the base class read a square of words in place.
 * TileMap picks the store when a grid is made. Flag changes are noted in the write log and raise a
 * version number.
 */
#include "grid/tile_map.hpp"
#include "grid/flag_words.hpp"
#include "grid/write_log.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <sstream>

#include "core/errors.hpp"
#include "core/paths.hpp"

namespace brimsolt::grid::tile_map {

namespace {

// Indexed by the numeric value of a role, so the order here must follow the enum. The position is
// also the rank in reserve_as: VISIT at 6 beats FILL at 1.
constexpr std::array<const char*, 11> ROLE_NAMES{
    "FREE", "FILL",  "OBJECT_DECO", "ROAD",    "SKELETON", "OBJECT_BODY",
    "VISIT", "APPROACH", "MONSTER", "BARRIER", "WATER"};

// Flat (row, col) pairs of a cell list.
std::vector<std::int64_t> flat_cells(const std::vector<Cell>& cells) {
    std::vector<std::int64_t> flat;
    flat.reserve(cells.size() * 2);
    for (const Cell& c : cells) {
        flat.push_back(c.r);
        flat.push_back(c.c);
    }
    return flat;
}

}  // namespace

const char* role_name(Role role) { return ROLE_NAMES.at(static_cast<std::size_t>(role)); }

bool in_walkable(Role role) {
    for (Role r : WALKABLE)
        if (r == role) return true;
    return false;
}

bool in_blocking(Role role) {
    for (Role r : BLOCKING)
        if (r == role) return true;
    return false;
}

namespace detail {

// ---------------------------------------------------------------- native binding

NativeCore::~NativeCore() {
    if (handle) dlclose(handle);
}

void* NativeCore::symbol(const char* name) const { return handle ? dlsym(handle, name) : nullptr; }

// All or nothing: one entry the library lacks makes the whole load fail, so a returned core has
// every function pointer set. A library that cannot be opened gives null too and is no error here.
std::unique_ptr<NativeCore> load_core(const std::filesystem::path& path) {
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call, and RTLD_LOCAL keeps
    // the library's names from resolving references in libraries loaded afterwards.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    auto core = std::make_unique<NativeCore>();
    core->handle = handle;
    bool complete = true;
// An entry called grid_new is looked up as bc_grid_new and cast to the type of its member.
#define BRIMSOLT_NATIVE_RESOLVE(name)                                               \
    core->name = reinterpret_cast<decltype(core->name)>(dlsym(handle, "bc_" #name)); \
    complete = complete && core->name != nullptr;
    BRIMSOLT_NATIVE_ENTRIES(BRIMSOLT_NATIVE_RESOLVE)
#undef BRIMSOLT_NATIVE_RESOLVE
    if (!complete) return nullptr;  // the destructor closes the handle
    return core;
}

// Only the exact value "0" switches the library off; "off", "00" or an unset variable leave it on.
bool native_enabled_for(bool core_present, const char* env_value) {
    return core_present && !(env_value != nullptr && std::strcmp(env_value, "0") == 0);
}

// Loaded once at the first call, in a thread-safe way; a failed load is remembered as null and not
// tried again. Grids keep the raw pointer, which stays good until static objects are destroyed.
const NativeCore* _core() {
    static const std::unique_ptr<NativeCore> core = load_core(core::program_dir() / "brimsolt_core.so");
    return core.get();
}

namespace {
// -1: the start-up choice; 0 or 1: overridden.
std::atomic<int> native_forced{-1};
}  // namespace

// The environment is read at the first call only, so later changes to the variable have no effect;
// override_native is the way to switch at run time.
bool NATIVE_ENABLED_() {
    static const bool enabled = native_enabled_for(_core() != nullptr, std::getenv("BRIMSOLT_NATIVE"));
    const int forced = native_forced.load(std::memory_order_relaxed);
    return forced < 0 ? enabled : forced == 1;
}

// Asking for native without a loaded library stores 0, so a forced 1 implies that the library is
// there. Grids already made keep their store.
void override_native(std::optional<bool> on) {
    native_forced.store(!on ? -1 : (*on && _core() != nullptr) ? 1 : 0, std::memory_order_relaxed);
}

void native_failure(std::int64_t code) {
    switch (code) {
        case BC_ERR_OVERFLOW:
            throw core::ValueError("native grid: value out of range");
        case BC_ERR_VALUE:
            throw core::ValueError("native grid: value refused");
        case BC_ERR_ARGUMENT:
            throw core::ValueError("native grid: malformed argument");
        case BC_ERR_BUSY:
            throw core::InternalError("native grid: grid is held by another call");
        case BC_ERR_MEMORY:
            throw std::bad_alloc();  // running out of memory, as everywhere else
        default:
            throw core::InternalError("native grid: failure " + std::to_string(code));
    }
}

namespace {

// Passes a status through, throwing for a refusal.
std::int64_t checked(std::int64_t status) {
    // Negative numbers are error codes; zero and above are results such as counts, flag words or
    // yes and no.
    if (status < 0) native_failure(status);
    return status;
}

// A cell list returned by the library, as a set or a list; the library's copy is released.
template <class Out, class Add>
Out take_cells(const NativeCore& core, std::int64_t count, std::int64_t* flat, Add add) {
    Out out;
    for (std::int64_t i = 0; i < count; ++i)
        add(out, Cell{static_cast<int>(flat[2 * i]), static_cast<int>(flat[2 * i + 1])});
    // The library's own free is used because its allocator need not be the one of this program.
    core.free(flat);
    return out;
}

}  // namespace

// ---------------------------------------------------------------- role layer

namespace {

// Valid for cells inside the domain only: a negative coordinate would wrap to a huge unsigned
// index.
std::size_t dense_index(Cell cell) {
    return static_cast<std::size_t>(cell.r) * static_cast<std::size_t>(grid::cell_set::DOMAIN_COLS) +
           static_cast<std::size_t>(cell.c);
}

}  // namespace

// A slot is the record's position in entries_ plus one, so that 0 can mean no record. Cells
// outside the fixed domain are kept in a separate map.
std::uint32_t TileMapBase_::slot_of(Cell cell) const {
    if (grid::cell_set::in_domain(cell)) return dense_slot_.empty() ? 0 : dense_slot_[dense_index(cell)];
    const auto it = spill_slot_.find(cell);
    return it == spill_slot_.end() ? 0 : it->second;
}

void TileMapBase_::set_slot(Cell cell, std::uint32_t slot) {
    if (grid::cell_set::in_domain(cell)) {
        // The table is allocated at the first write, so a grid without roles does not pay for it.
        if (dense_slot_.empty())
            dense_slot_.assign(static_cast<std::size_t>(grid::cell_set::DOMAIN_ROWS) * grid::cell_set::DOMAIN_COLS, 0);
        dense_slot_[dense_index(cell)] = slot;
    } else if (slot == 0) {
        spill_slot_.erase(cell);
    } else {
        spill_slot_[cell] = slot;
    }
}

// Each name is stored once and records hold its number. Id 0 means no owner, so position 0 of
// owners_ must never hold a real name. Names stay after their cells are released.
std::uint32_t TileMapBase_::owner_id(const std::string& owner) {
    const auto [it, added] = owner_ids_.try_emplace(owner, static_cast<std::uint32_t>(owners_.size()));
    if (added) owners_.push_back(owner);
    return it->second;
}

// Drops the records of released cells, keeping the order of the rest.
void TileMapBase_::compact_roles() {
    std::size_t out = 0;
    for (const RoleEntry& e : entries_) {
        if (e.role == Role::FREE) continue;
        // out never runs ahead of the record being read, so nothing unread is overwritten. With
        // records A, released, C the last moves to position 1 and its cell gets slot 2.
        entries_[out] = e;
        set_slot(e.cell, static_cast<std::uint32_t>(++out));
    }
    entries_.resize(out);
    released_ = 0;
}

Role TileMapBase_::role(Cell cell) const {
    const std::uint32_t slot = slot_of(cell);
    return slot ? entries_[slot - 1].role : Role::FREE;
}

std::optional<std::string> TileMapBase_::owner(Cell cell) const {
    const std::uint32_t slot = slot_of(cell);
    if (!slot || entries_[slot - 1].owner == 0) return std::nullopt;
    return owners_[entries_[slot - 1].owner];
}

// Equivalent to a FREE role, because no slot may point to a record with role FREE.
bool TileMapBase_::is_free(Cell cell) const { return slot_of(cell) == 0; }

bool TileMapBase_::is_walkable(Cell cell) const { return in_walkable(role(cell)); }

bool TileMapBase_::blocks(Cell cell) const { return in_blocking(role(cell)); }

std::vector<Cell> TileMapBase_::cells_with(Role wanted) const {
    std::vector<Cell> out;
    // Records marked FREE are leftovers of released cells, not a list of the free ones.
    if (wanted == Role::FREE) return out;
    for (const RoleEntry& e : entries_)
        if (e.role == wanted) out.push_back(e.cell);
    return out;
}

bool TileMapBase_::reserve(Cell cell, Role new_role, std::optional<std::string> new_owner,
                           bool force) {
    // FREE is never stored: it becomes a release, which succeeds whatever the rank of the old role
    // and whatever force says.
    if (new_role == Role::FREE) {
        release(cell);
        return true;
    }
    return reserve_as(cell, new_role, new_owner ? owner_id(*new_owner) : 0, force);
}

// Equal rank is refused as well, so the first owner of a role keeps the cell. With force a lower
// role may replace a higher one. A replaced record keeps its place in entries_, and callers must
// not pass FREE.
bool TileMapBase_::reserve_as(Cell cell, Role new_role, std::uint32_t owner, bool force) {
    const std::uint32_t slot = slot_of(cell);
    if (slot) {
        RoleEntry& e = entries_[slot - 1];
        if (!force && static_cast<int>(new_role) <= static_cast<int>(e.role)) return false;
        e.role = new_role;
        e.owner = owner;
        return true;
    }
    entries_.push_back({cell, new_role, owner});
    set_slot(cell, static_cast<std::uint32_t>(entries_.size()));
    return true;
}

std::vector<Cell> TileMapBase_::reserve_all(const std::vector<Cell>& cells, Role new_role,
                                            const std::optional<std::string>& new_owner,
                                            bool force) {
    std::vector<Cell> done;
    if (new_role == Role::FREE) {
        for (const Cell& c : cells) release(c);
        return cells;
    }
    done.reserve(cells.size());
    // Growing to at least twice the capacity keeps many small calls from reallocating each time:
    // at capacity 100 with 98 records, 5 more cells need 103 and get 200.
    if (const std::size_t need = entries_.size() + cells.size(); entries_.capacity() < need)
        entries_.reserve(std::max(need, 2 * entries_.capacity()));
    const std::uint32_t owner = new_owner ? owner_id(*new_owner) : 0;
    // Without force a cell listed twice is granted at most once, as its second try meets an equal
    // or higher role.
    for (const Cell& c : cells)
        if (reserve_as(c, new_role, owner, force)) done.push_back(c);
    return done;
}

void TileMapBase_::release(Cell cell) {
    const std::uint32_t slot = slot_of(cell);
    if (!slot) return;
    // The record stays behind as a FREE leftover, because removing it would shift the slots of
    // those after it.
    entries_[slot - 1].role = Role::FREE;
    entries_[slot - 1].owner = 0;
    set_slot(cell, 0);
    // Compaction waits for more than 1024 leftovers that make up over half of the list: among 3000
    // records it runs at the 1501st.
    if (++released_ > 1024 && 2 * released_ > entries_.size()) compact_roles();
}

core::OrderedMap<std::string, std::int64_t> TileMapBase_::counts() const {
    core::OrderedMap<std::string, std::int64_t> out;
    for (const RoleEntry& e : entries_)
        if (e.role != Role::FREE) out[role_name(e.role)] += 1;
    return out;
}

// ---------------------------------------------------------------- flag tests

std::uint32_t TileMapBase_::raw_off_layer_(Cell cell) const { return layer_ ? 0u : raw_word_(cell); }

bool TileMapBase_::any_flag_8nb(Cell cell, std::uint32_t bits) const {
    for (const Cell& d : NB8_)
        if (has_flag(cell + d, bits)) return true;
    return false;
}

CellSet TileMapBase_::layer_members(std::uint32_t bits, bool open_only) const {
    CellSet out;
    const FlagLayer layer{layer_, layer_dim_};
    // A square that fits the domain of CellSet is filled in whole rows of words; a larger one
    // needs the cell-by-cell insert below.
    if (layer_dim_ <= static_cast<std::uint32_t>(grid::cell_set::DOMAIN_ROWS) &&
        layer_dim_ <= static_cast<std::uint32_t>(grid::cell_set::DOMAIN_COLS)) {
        out.assign_rows(layer_dim_, [&](std::uint64_t* words) {
            return member_words(layer, bits, open_only, words, grid::cell_set::WORDS_PER_ROW);
        });
        return out;
    }
    for (std::uint32_t r = 0; r < layer_dim_; ++r)
        for (std::uint32_t c = 0; c < layer_dim_; ++c) {
            const std::uint32_t f = layer_[static_cast<std::size_t>(r) * layer_dim_ + c];
            if ((f & bits) && !(open_only && blocks_foot_bits(f)))
                out.insert(Cell{static_cast<int>(r), static_cast<int>(c)});
        }
    return out;
}

std::optional<Cell> TileMapBase_::layer_first(std::uint32_t bits, bool open_only) const {
    return first_member_in({layer_, layer_dim_}, bits, open_only);
}

std::size_t TileMapBase_::layer_count(std::uint32_t bits, bool open_only) const {
    return count_members_in({layer_, layer_dim_}, bits, open_only);
}

CellSet TileMapBase_::body_cells() const {
    // A cell with SOLID and OBSTACLE but no OBJ_BODY drops out, with OBJ_BODY it stays; a visit
    // cell drops out in either case.
    const CellSet obj_body = members(Occ::OBJ_BODY);
    return ((members(Occ::SOLID) | obj_body) - members(Occ::VISIT_CELLS)) -
           (members(Occ::OBSTACLE) - obj_body);
}

// ---------------------------------------------------------------- portable store

std::uint32_t& PyTileMap_::square_word(Cell cell) {
    // The caller must have a geometry and a cell inside the square. With map_size 64 the side is
    // 66 and cell (2, 3) sits at 2 * 66 + 3 = 135.
    const auto dim = static_cast<std::size_t>(geo->map_size) + 2;
    if (square_.empty()) {
        square_.assign(dim * dim, 0u);
        // From here on reads go straight to this buffer, so square_ must not be resized again.
        read_in_place(square_.data(), static_cast<std::uint32_t>(dim));
    }
    return square_[static_cast<std::size_t>(cell.r) * dim + static_cast<std::size_t>(cell.c)];
}

void PyTileMap_::add_flag(Cell cell, std::uint32_t bits) {
    // Noted while the old flags are still in place. A write outside the square changes no flag but
    // is still noted and counted.
    note_write(this, cell, bits);
    if (in_square(cell)) {
        if (geo)
            square_word(cell) |= bits;
        else
            flags_[cell] |= bits;
    }
    ++ver_;
}

void PyTileMap_::discard_flag(Cell cell, std::uint32_t bits) {
    if (geo) {
        // As on the native store: a cell without flags is left alone.
        if (_raw(cell) == 0) return;
        ++ver_;
        note_write(this, cell, bits);
        square_word(cell) &= ~bits;
        return;
    }
    std::uint32_t* f = flags_.find(cell);
    if (!f) return;
    ++ver_;
    note_write(this, cell, bits);
    *f &= ~bits;
    // An emptied entry is removed, which leaves f dangling, so this has to be its last use.
    if (*f == 0) flags_.erase(cell);
}

CellSet PyTileMap_::members(std::uint32_t bits) const {
    // With a geometry the square does not exist until the first flag is written; before that there
    // is nothing to read and the set is empty.
    if (geo) return reads_in_place() ? layer_members(bits, false) : CellSet();
    CellSet found;
    flags_.for_each([&](Cell cell, std::uint32_t f) {
        if (f & bits) found.insert(cell);
    });
    return found;
}

std::optional<Cell> PyTileMap_::first_member(std::uint32_t bits, bool open_only) const {
    if (geo) return reads_in_place() ? layer_first(bits, open_only) : std::nullopt;
    for (const auto& [cell, f] : flags_)
        if ((f & bits) && !(open_only && blocks_foot_bits(f))) return cell;
    return std::nullopt;
}

std::size_t PyTileMap_::count_members(std::uint32_t bits, bool open_only) const {
    if (geo) return reads_in_place() ? layer_count(bits, open_only) : 0;
    std::size_t n = 0;
    flags_.for_each([&](Cell, std::uint32_t f) { n += (f & bits) && !(open_only && blocks_foot_bits(f)); });
    return n;
}

CellSet PyTileMap_::open_members(std::uint32_t bits) const {
    if (geo) return reads_in_place() ? layer_members(bits, true) : CellSet();
    CellSet found;
    flags_.for_each([&](Cell cell, std::uint32_t f) {
        if ((f & bits) && !blocks_foot_bits(f)) found.insert(cell);
    });
    return found;
}

void PyTileMap_::clear_flag_everywhere(std::uint32_t bits) {
    note_write_everywhere(this, bits);
    if (geo) {
        for (std::uint32_t& f : square_) f &= ~bits;
        ++ver_;
        return;
    }
    // Every cell that has an entry when the call starts.
    for (const Cell& cell : flags_.keys().to_vector()) {
        // One version step per entry, against a single step with a geometry; the walk goes over a
        // copied key list because entries are erased on the way.
        ++ver_;
        std::uint32_t& f = *flags_.find(cell);
        f &= ~bits;
        if (f == 0) flags_.erase(cell);
    }
}

// ---------------------------------------------------------------- native-backed store

NativeTileMap_::NativeTileMap_(MapGeometry geo_in, const NativeCore* core)
    : TileMapBase_(std::move(geo_in)), core_(core) {
    if (!core_) throw core::InternalError("native grid: the native library is not loaded");
    const std::int64_t dim = static_cast<std::int64_t>(geo->map_size) + 2;
    // Stands before the try block: if the grid cannot be made, there is nothing to free.
    checked(core_->grid_new(dim, VISIT_MASK_, BLOCK_MASK_, BODY_MASK_, OBSTACLE_, OBJ_BODY_,
                            PLACED_, ROAD_, FREE_PATHS_, CLEAR_, GUARD_, &grid_));
    try {
        // The road router's visit rule tests the visit-cell flag.
        checked(core_->grid_set_door_mask(grid_, Occ::VISIT_CELLS));
        // The diamond row by row: each tile row is one run of columns.
        std::vector<std::int64_t> rows;
        rows.reserve(geo->records.size() * 3);
        for (std::size_t tr = 0; tr < geo->records.size(); ++tr) {
            const auto& rec = geo->records[tr];
            // Three numbers a row: the row and the two column bounds, each moved by WORK_SHIFT;
            // the library gets the number of rows, size / 3.
            rows.push_back(static_cast<std::int64_t>(tr) + MapGeometry::WORK_SHIFT.r);
            rows.push_back(rec.col_start + MapGeometry::WORK_SHIFT.c);
            rows.push_back(rec.col_end + MapGeometry::WORK_SHIFT.c);
        }
        checked(core_->grid_set_diamond_rows(grid_, rows.data(), static_cast<std::int64_t>(rows.size() / 3)));
        const std::uint32_t* layer = nullptr;
        std::int64_t layer_dim = 0;
        checked(core_->grid_flag_layer(grid_, &layer, &layer_dim));
        // Reads index the borrowed layer with this side length, so another size would mix up rows
        // or run past its end.
        if (layer_dim != std::max<std::int64_t>(dim, 0))
            throw core::InternalError("native grid: flag layer of another size");
        read_in_place(layer, static_cast<std::uint32_t>(layer_dim));
    } catch (...) {
        // The destructor does not run when a constructor throws, so the grid is freed by hand.
        core_->grid_free(grid_);
        throw;
    }
}

NativeTileMap_::~NativeTileMap_() { core_->grid_free(grid_); }

std::uint32_t NativeTileMap_::raw_word_(Cell cell) const {
    // A 32-bit flag word cannot be negative in the 64-bit result, so errors stay distinguishable.
    return static_cast<std::uint32_t>(checked(core_->grid_get(grid_, cell.r, cell.c)));
}

void NativeTileMap_::add_flag(Cell cell, std::uint32_t bits) {
    note_write(this, cell, bits);
    checked(core_->grid_add_flag(grid_, cell.r, cell.c, bits));
    ++ver_;
}

void NativeTileMap_::discard_flag(Cell cell, std::uint32_t bits) {
    if (_raw(cell) == 0) return;
    note_write(this, cell, bits);
    checked(core_->grid_discard_flag(grid_, cell.r, cell.c, bits));
    ++ver_;
}

CellSet NativeTileMap_::members(std::uint32_t bits) const { return layer_members(bits, false); }

CellSet NativeTileMap_::open_members(std::uint32_t bits) const { return layer_members(bits, true); }

std::optional<Cell> NativeTileMap_::first_member(std::uint32_t bits, bool open_only) const {
    return layer_first(bits, open_only);
}

std::size_t NativeTileMap_::count_members(std::uint32_t bits, bool open_only) const {
    return layer_count(bits, open_only);
}

void NativeTileMap_::clear_flag_everywhere(std::uint32_t bits) {
    note_write_everywhere(this, bits);
    checked(core_->grid_clear_everywhere(grid_, bits));
    ++ver_;
}

void NativeTileMap_::sync_aux(const AuxSource& ctx) {
    // The region layer as a whole: one array of the square instead of a list of every cell.
    const std::int64_t dim = core_->grid_dim(grid_);
    // Cells that no region names keep the absent mark. The array belongs to this call, so the
    // library has to copy what it keeps.
    std::vector<std::int32_t> region(static_cast<std::size_t>(dim * dim), BC_REGION_ABSENT);
    ctx.each_region([&](Cell cell, std::optional<std::int64_t> zone) {
        if (cell.r < 0 || cell.r >= dim || cell.c < 0 || cell.c >= dim) return;
        // A region without a zone is a barrier. The range test has to come before the narrowing
        // cast, which would change a large id silently.
        const std::int64_t v = zone ? *zone : REGION_BARRIER_;
        if (v < INT32_MIN || v > INT32_MAX) native_failure(BC_ERR_OVERFLOW);
        region[static_cast<std::size_t>(cell.r * dim + cell.c)] = static_cast<std::int32_t>(v);
    });
    checked(core_->grid_set_region_dense(grid_, region.data(), static_cast<std::int64_t>(region.size())));
    std::vector<std::int64_t> water;
    ctx.each_water_cell([&](Cell cell) {
        water.push_back(cell.r);
        water.push_back(cell.c);
    });
    checked(core_->grid_set_water(grid_, water.data(), static_cast<std::int64_t>(water.size() / 2)));
    load_gate_clear(ctx);
}

void NativeTileMap_::discard_water_cell(Cell cell) {
    checked(core_->grid_discard_water(grid_, cell.r, cell.c));
}

// Refreshes the gate cells alone, without resending regions and water as sync_aux does.
void NativeTileMap_::sync_gate_clear(const AuxSource& ctx) { load_gate_clear(ctx); }

void NativeTileMap_::load_gate_clear(const AuxSource& ctx) {
    std::vector<std::int64_t> flat;
    ctx.each_gate_clear([&](Cell cell) {
        flat.push_back(cell.r);
        flat.push_back(cell.c);
    });
    checked(core_->grid_set_gate_clear(grid_, flat.data(), static_cast<std::int64_t>(flat.size() / 2)));
}

void NativeTileMap_::set_town_bodies(const std::vector<Cell>& cells) {
    const auto flat = flat_cells(cells);
    checked(core_->grid_set_town_bodies(grid_, flat.data(), static_cast<std::int64_t>(cells.size())));
}

void NativeTileMap_::set_town_halo(const std::vector<Cell>& cells) {
    const auto flat = flat_cells(cells);
    checked(core_->grid_set_town_halo(grid_, flat.data(), static_cast<std::int64_t>(cells.size())));
}

void NativeTileMap_::set_eok(const std::vector<Cell>& cells) {
    const auto flat = flat_cells(cells);
    checked(core_->grid_set_eok(grid_, flat.data(), static_cast<std::int64_t>(cells.size())));
}

void NativeTileMap_::set_wall_dist(const std::vector<Item>& items) {
    std::vector<std::int64_t> flat;
    flat.reserve(items.size() * 3);
    for (const Item& it : items) {
        flat.push_back(it.r);
        flat.push_back(it.c);
        flat.push_back(it.value);
    }
    checked(core_->grid_set_wall_dist(grid_, flat.data(), static_cast<std::int64_t>(items.size())));
}

bool NativeTileMap_::free_scan(std::int64_t row, std::int64_t col, std::int64_t reach,
                               std::int64_t check_radius, const std::vector<Cell>& body_cells,
                               std::int64_t body_radius, bool use_body_cells,
                               std::int64_t region_id, bool avoid_clear, bool allow_free_paths,
                               bool has_visit, std::int64_t visit_r, std::int64_t visit_c) const {
    const auto flat = flat_cells(body_cells);
    // Any non-zero status means yes; a negative one has thrown already.
    return checked(core_->grid_free_scan(grid_, row, col, reach, check_radius, flat.data(),
                                         static_cast<std::int64_t>(body_cells.size()),
                                         body_radius, use_body_cells, region_id, avoid_clear,
                                         allow_free_paths, has_visit, visit_r, visit_c)) != 0;
}

std::vector<Cell> NativeTileMap_::edge_ok_cells(std::int64_t m) const {
    std::int64_t* flat = nullptr;
    const std::int64_t n = checked(core_->grid_edge_ok_cells(grid_, m, &flat));
    return take_cells<std::vector<Cell>>(*core_, n, flat,
                                         [](std::vector<Cell>& v, Cell c) { v.push_back(c); });
}

void NativeTileMap_::set_road_config(double diag, double turn0, double turn1, double turn2,
                                     double turn3, std::int64_t max_turn, double bezier_w,
                                     double border_repel, double beside, double off_skeleton,
                                     double noise_amp, double freq1, double freq2, double hw) {
    checked(core_->grid_set_road_config(grid_, diag, turn0, turn1, turn2, turn3, max_turn,
                                        bezier_w, border_repel, beside, off_skeleton, noise_amp,
                                        freq1, freq2, hw));
}

bool NativeTileMap_::build_curve_dist(const std::vector<Cell>& curve_cells) {
    const auto flat = flat_cells(curve_cells);
    return checked(core_->grid_build_curve_dist(grid_, flat.data(),
                                                static_cast<std::int64_t>(curve_cells.size()))) != 0;
}

std::int64_t NativeTileMap_::curve_dist_at(Cell cell) const {
    // -1 is the answer if the call succeeds without writing a value.
    std::int64_t out = -1;
    checked(core_->grid_curve_dist_at(grid_, cell.r, cell.c, &out));
    return out;
}

std::optional<std::vector<Cell>> NativeTileMap_::route(Cell p0, Cell p1,
                                                       const std::vector<int>& regions_ok,
                                                       bool allow_barrier, bool block,
                                                       std::pair<double, double> phase,
                                                       bool has_curve,
                                                       std::optional<Cell> start_dir) const {
    const std::vector<std::int32_t> zones(regions_ok.begin(), regions_ok.end());
    std::int64_t* flat = nullptr;
    // Whether a start direction was given travels as its own flag, so the zeros sent in its place
    // are not taken for a direction.
    const std::int64_t n = checked(core_->grid_route(
        grid_, p0.r, p0.c, p1.r, p1.c, zones.data(), static_cast<std::int64_t>(zones.size()),
        allow_barrier, block, phase.first, phase.second, has_curve, start_dir.has_value(),
        start_dir ? start_dir->r : 0, start_dir ? start_dir->c : 0, &flat));
    // An empty path means no route and comes back as absent, not as an empty list; the buffer
    // still has to be released.
    if (n == 0) {
        core_->free(flat);
        return std::nullopt;
    }
    return take_cells<std::vector<Cell>>(*core_, n, flat,
                                         [](std::vector<Cell>& v, Cell c) { v.push_back(c); });
}

// ---------------------------------------------------------------- self-test

void _selftest() {
    auto check = [](bool ok) {
        if (!ok) throw core::InternalError("");
    };
    // Without a geometry TileMap gives the portable store, so the flag checks here run on that
    // store and not on the native one.
    TileMapPtr g = TileMap();
    check(g->is_free({0, 0}) && g->role({0, 0}) == Role::FREE);
    check(g->reserve({1, 1}, Role::OBJECT_BODY, "mine#1"));
    check(g->blocks({1, 1}) && !g->is_walkable({1, 1}));
    check(g->reserve({2, 2}, Role::VISIT));
    // FILL ranks below VISIT and is refused, while the rising chain FILL, APPROACH, MONSTER
    // further down is accepted step by step.
    check(!g->reserve({2, 2}, Role::FILL));
    check(g->is_walkable({2, 2}));
    check(g->reserve({3, 3}, Role::FILL) && g->reserve({3, 3}, Role::APPROACH) &&
          g->reserve({3, 3}, Role::MONSTER));
    check(g->is_walkable({3, 3}));
    // Reserving FREE is a release, so this cell is missing from the counts printed at the end: one
    // VISIT and one MONSTER remain.
    check(g->reserve({1, 1}, Role::FREE) && g->is_free({1, 1}));
    g->add_flag({5, 5}, Occ::VISIT_CELLS | Occ::CLEAR);
    check(g->has_flag({5, 5}, Occ::VISIT_CELLS) && g->has_flag({5, 5}, Occ::CLEAR) &&
          !g->has_flag({5, 5}, Occ::SOLID));
    g->add_flag({5, 5}, Occ::SOLID);
    g->discard_flag({5, 5}, Occ::SOLID);
    check(g->members(Occ::VISIT_CELLS) == CellSet{{5, 5}} && g->members(Occ::SOLID).empty());
    g->clear_flag_everywhere(Occ::VISIT_CELLS);
    check(g->members(Occ::VISIT_CELLS).empty() && g->members(Occ::CLEAR) == CellSet{{5, 5}});
    std::ostringstream line;
    line << "tile_map selftest OK: {";
    bool first = true;
    for (const auto& [name, n] : g->counts()) {
        line << (first ? "" : ", ") << "'" << name << "': " << n;
        first = false;
    }
    line << "}\n";
    std::cout << line.str();
}

}  // namespace detail

// The native store needs a geometry for its size. The switch is read when the grid is made, so a
// later override does not touch it.
TileMapPtr TileMap(std::optional<MapGeometry> geo) {
    if (geo && detail::NATIVE_ENABLED_())
        return std::make_unique<detail::NativeTileMap_>(std::move(*geo));
    return std::make_unique<detail::PyTileMap_>(std::move(geo));
}

// The portable store makes its flag square only at the first flag write, so a grid used for roles
// alone stays light.
TileMapPtr RoleMap(std::optional<MapGeometry> geo) {
    return std::make_unique<detail::PyTileMap_>(std::move(geo));
}

}  // namespace brimsolt::grid::tile_map
