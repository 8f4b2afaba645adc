// The occupancy grid: flag bits (Occ), roles, the region sentinels shared with the native
// grid, the binding of the native acceleration library, and the two flag stores behind the
// factory TileMap: the portable sparse store and the store backed by the native Grid.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/cell.hpp"
#include "core/ordered_map.hpp"
#include "grid/cell_set.hpp"
#include "grid/map_geometry.hpp"
#include "native/bc_router.h"
#include "native/brimsolt_core.h"

namespace brimsolt::grid::tile_map {

using core::Cell;
using grid::map_geometry::MapGeometry;

// A cell's occupancy bits. Converts to and from a plain unsigned integer, so a value may be
// handed to any grid operation as an Occ or as an integer.
struct Occ {
    std::uint32_t value = 0;
    constexpr Occ() = default;
    constexpr Occ(std::uint32_t v) : value(v) {}  // NOLINT: implicit by design
    constexpr operator std::uint32_t() const { return value; }

    static const Occ PLACED, SOLID, OBSTACLE, FREE_PATHS, VISIT_CELLS, CLEAR, SAFE_ZONE, ROAD,
        GUARD, OBJ_BODY, WALK_ONTO;
};
inline constexpr Occ Occ::PLACED{1};
inline constexpr Occ Occ::SOLID{2};
inline constexpr Occ Occ::OBSTACLE{4};
inline constexpr Occ Occ::FREE_PATHS{8};
inline constexpr Occ Occ::VISIT_CELLS{16};
inline constexpr Occ Occ::CLEAR{32};
inline constexpr Occ Occ::SAFE_ZONE{64};
inline constexpr Occ Occ::ROAD{128};
inline constexpr Occ Occ::GUARD{256};
inline constexpr Occ Occ::OBJ_BODY{512};
inline constexpr Occ Occ::WALK_ONTO{1024};

// The eleven flags in ascending order of value.
inline constexpr std::array<Occ, 11> OCC_BITS{Occ::PLACED,     Occ::SOLID,       Occ::OBSTACLE,
                                              Occ::FREE_PATHS, Occ::VISIT_CELLS, Occ::CLEAR,
                                              Occ::SAFE_ZONE,  Occ::ROAD,        Occ::GUARD,
                                              Occ::OBJ_BODY,   Occ::WALK_ONTO};

// A cell's role; the numeric order is the precedence of reservations.
enum class Role : int {
    FREE = 0,
    FILL = 1,
    OBJECT_DECO = 2,
    ROAD = 3,
    SKELETON = 4,
    OBJECT_BODY = 5,
    VISIT = 6,
    APPROACH = 7,
    MONSTER = 8,
    BARRIER = 9,
    WATER = 10,
};
// The member name of a role ("FREE", "VISIT", ...).
const char* role_name(Role role);

inline constexpr std::array<Role, 7> WALKABLE{Role::FREE,     Role::OBJECT_DECO, Role::ROAD,
                                              Role::SKELETON, Role::VISIT,       Role::APPROACH,
                                              Role::MONSTER};
inline constexpr std::array<Role, 4> BLOCKING{Role::FILL, Role::OBJECT_BODY, Role::BARRIER,
                                              Role::WATER};
bool in_walkable(Role role);
bool in_blocking(Role role);

// Sets of cells walk in ascending (row, col) order.
using grid::cell_set::CellSet;

// What the native store's synchronisation hooks read of the generation context: its region
// map, its water cells and its gate-clear cells.
class AuxSource {
public:
    virtual ~AuxSource() = default;
    // Calls `visit` for each entry of the region map, in the map's order, with the region as
    // the native grid holds it: the zone's index (1 and up, never the zone id itself),
    // REGION_PASSAGE_ for a passage, absent for the barrier.
    virtual void each_region(
        const std::function<void(Cell, std::optional<std::int64_t>)>& visit) const = 0;
    virtual void each_water_cell(const std::function<void(Cell)>& visit) const = 0;
    // Visits nothing while the context has no gate-clear set yet.
    virtual void each_gate_clear(const std::function<void(Cell)>& visit) const = 0;
};

namespace detail {

// Masks through which the grid reads the flag word.
inline constexpr std::uint32_t VISIT_MASK_ = Occ::WALK_ONTO;
inline constexpr std::uint32_t BLOCK_MASK_ = Occ::SOLID | Occ::OBJ_BODY | Occ::OBSTACLE;
inline constexpr std::uint32_t BODY_MASK_ = Occ::SOLID | Occ::OBJ_BODY;
inline constexpr std::uint32_t OBSTACLE_ = Occ::OBSTACLE;
inline constexpr std::uint32_t OBJ_BODY_ = Occ::OBJ_BODY;
inline constexpr std::uint32_t PLACED_ = Occ::PLACED;
inline constexpr std::uint32_t ROAD_ = Occ::ROAD;
inline constexpr std::uint32_t FREE_PATHS_ = Occ::FREE_PATHS;
inline constexpr std::uint32_t CLEAR_ = Occ::CLEAR;
inline constexpr std::uint32_t GUARD_ = Occ::GUARD;

// Region sentinels at the native boundary.
inline constexpr std::int64_t REGION_BARRIER_ = BC_REGION_BARRIER;
inline constexpr std::int64_t REGION_PASSAGE_ = BC_REGION_PASSAGE;
inline constexpr std::int64_t REGION_NONE_ = BC_REGION_NONE;

// The eight neighbour offsets of the flag test, row by row.
inline constexpr std::array<Cell, 8> NB8_{
    {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}}};

// The blocks-foot and object-body tests on the bits of one cell.
constexpr bool blocks_foot_bits(std::uint32_t f) {
    if (f & VISIT_MASK_) return false;
    return (f & BLOCK_MASK_) != 0;
}
constexpr bool object_body_bits(std::uint32_t f) {
    if (f & VISIT_MASK_) return false;
    if ((f & OBSTACLE_) && !(f & OBJ_BODY_)) return false;
    return (f & BODY_MASK_) != 0;
}

// The loaded native acceleration library: its handle and the entry points of the Grid.
// Kernels of other modules resolve their own entry points through symbol().
struct NativeCore {
#define BRIMSOLT_NATIVE_ENTRIES(X)                                                            \
    X(ping) X(core_version) X(free) X(grid_new) X(grid_free) X(grid_dim) X(grid_set_door_mask) \
    X(grid_add_flag) X(grid_discard_flag) X(grid_has_flag) X(grid_any_flag_8nb) X(grid_get)    \
    X(grid_flag_layer)                                                                          \
    X(grid_blocks_foot) X(grid_is_object_body) X(grid_members) X(grid_first_member)            \
    X(grid_count_members) X(grid_member_rows) X(grid_clear_everywhere)                          \
    X(grid_set_diamond) X(grid_set_diamond_rows) X(grid_set_region) X(grid_set_region_dense)    \
    X(grid_set_water) X(grid_discard_water)                                                     \
    X(grid_set_gate_clear) X(grid_set_town_bodies) X(grid_set_town_halo) X(grid_set_eok)        \
    X(grid_set_wall_dist) X(grid_free_scan) X(grid_edge_ok_cells) X(grid_body_edge_ok_cells)   \
    X(grid_set_road_config) X(grid_build_curve_dist) X(grid_curve_dist_at) X(grid_route)
#define BRIMSOLT_NATIVE_FIELD(name) decltype(&::bc_##name) name = nullptr;
    BRIMSOLT_NATIVE_ENTRIES(BRIMSOLT_NATIVE_FIELD)
#undef BRIMSOLT_NATIVE_FIELD

    void* handle = nullptr;

    NativeCore() = default;
    NativeCore(const NativeCore&) = delete;
    NativeCore& operator=(const NativeCore&) = delete;
    ~NativeCore();

    // Address of an exported symbol of the library, or null.
    void* symbol(const char* name) const;
};

// Loads the library at `path`; null when it cannot be loaded or lacks an entry point.
std::unique_ptr<NativeCore> load_core(const std::filesystem::path& path);
// Whether native twins are used: the library is present and `env_value` (the value of
// BRIMSOLT_NATIVE, null when unset) is not exactly "0".
bool native_enabled_for(bool core_present, const char* env_value);

// The library loaded once from the program's folder ("brimsolt_core.so"), or null.
const NativeCore* _core();
// Whether the native twins are in use: fixed at start-up from BRIMSOLT_NATIVE, unless a
// developer hook overrides it.
bool NATIVE_ENABLED_();
// Developer hook for benchmarks and tests that run both back ends in one process: true or
// false overrides the start-up choice (true only takes effect with the library loaded),
// absent restores it. Change it only between generations; a grid or spot supply keeps the
// back end it was built with.
void override_native(std::optional<bool> on);

// Throws the error that a native status code stands for.
[[noreturn]] void native_failure(std::int64_t code);

// The role and owner layer, the change counter and the flag tests shared by both stores.
class TileMapBase_ {
public:
    explicit TileMapBase_(std::optional<MapGeometry> geo = std::nullopt) : geo(std::move(geo)) {}
    virtual ~TileMapBase_() = default;
    TileMapBase_(const TileMapBase_&) = delete;
    TileMapBase_& operator=(const TileMapBase_&) = delete;

    std::optional<MapGeometry> geo;

    // Change counter of the flag layer: 0 when built, raised by flag changes only.
    std::int64_t ver() const { return ver_; }
    virtual bool is_native() const { return false; }

    // ---- roles and owners
    Role role(Cell cell) const;
    std::optional<std::string> owner(Cell cell) const;
    bool is_free(Cell cell) const;
    bool is_walkable(Cell cell) const;
    bool blocks(Cell cell) const;
    // The cells holding `role`, in the order they received their roles.
    std::vector<Cell> cells_with(Role role) const;
    // Gives the cell a role when its number is greater than the current one (or with force);
    // FREE releases the cell. True when written.
    bool reserve(Cell cell, Role role, std::optional<std::string> owner = std::nullopt,
                 bool force = false);
    // The cells for which reserve returned true, in order.
    std::vector<Cell> reserve_all(const std::vector<Cell>& cells, Role role,
                                  const std::optional<std::string>& owner = std::nullopt,
                                  bool force = false);
    void release(Cell cell);
    // Role member name to number of cells, in the order roles first occur in the layer.
    core::OrderedMap<std::string, std::int64_t> counts() const;

    // ---- flags (supplied by the store)
    // The cell's flag word: read in place when the store has a flat flag layer, asked of the
    // store otherwise. The single-cell tests below are built on it and never leave the program.
    // Always inlined: only a cell off the layer takes the call.
    [[gnu::always_inline]] std::uint32_t _raw(Cell cell) const {
        const auto r = static_cast<std::uint32_t>(cell.r), c = static_cast<std::uint32_t>(cell.c);
        if (r < layer_dim_ && c < layer_dim_) [[likely]]
            return layer_[static_cast<std::size_t>(r) * layer_dim_ + c];
        return raw_off_layer_(cell);
    }
    virtual void add_flag(Cell cell, std::uint32_t bits) = 0;
    virtual void discard_flag(Cell cell, std::uint32_t bits) = 0;
    [[gnu::always_inline]] bool has_flag(Cell cell, std::uint32_t bits) const { return (_raw(cell) & bits) != 0; }
    [[gnu::always_inline]] Occ flags(Cell cell) const { return Occ(_raw(cell)); }
    // A new set of the cells carrying any of `bits`.
    virtual CellSet members(std::uint32_t bits) const = 0;
    virtual void clear_flag_everywhere(std::uint32_t bits) = 0;
    // Questions about the cells carrying any of `bits` (with `open_only`, only those that do
    // not block foot) answered without building the set: the first in ascending (row, col)
    // order, and how many there are.
    virtual std::optional<Cell> first_member(std::uint32_t bits, bool open_only = false) const = 0;
    virtual std::size_t count_members(std::uint32_t bits, bool open_only = false) const = 0;
    // A new set of the cells carrying any of `bits` that do not block foot.
    virtual CellSet open_members(std::uint32_t bits) const = 0;

    // ---- flag tests
    [[gnu::always_inline]] bool blocks_foot(Cell cell) const { return blocks_foot_bits(_raw(cell)); }
    [[gnu::always_inline]] bool is_object_body(Cell cell) const { return object_body_bits(_raw(cell)); }
    // Whether one of the eight neighbours (not the cell itself) carries any of `bits`.
    bool any_flag_8nb(Cell cell, std::uint32_t bits) const;
    // (SOLID | OBJ_BODY) - VISIT_CELLS - (OBSTACLE - OBJ_BODY).
    CellSet body_cells() const;

    // ---- synchronisation hooks: nothing on the portable store
    virtual void sync_aux(const AuxSource& ctx) { (void)ctx; }
    virtual void discard_water_cell(Cell cell) { (void)cell; }
    virtual void sync_gate_clear(const AuxSource& ctx) { (void)ctx; }

protected:
    // The flag word of a store without a flat layer.
    virtual std::uint32_t raw_word_(Cell cell) const = 0;
    // _raw of a cell off the layer: 0 on a store that reads a layer in place, else raw_word_.
    std::uint32_t raw_off_layer_(Cell cell) const;
    // Makes _raw read `layer` in place: dim x dim words, row-major, 0 outside the square. The
    // layer must stay where it is and keep its size while the store lives.
    void read_in_place(const std::uint32_t* layer, std::uint32_t dim) {
        layer_ = layer;
        layer_dim_ = dim;
    }
    bool reads_in_place() const { return layer_ != nullptr; }
    // The whole-layer questions answered from the layer read in place (which must be set):
    // a snapshot is built word by word, straight into the set's rows when the layer fits the
    // cell sets' dense square.
    CellSet layer_members(std::uint32_t bits, bool open_only) const;
    std::optional<Cell> layer_first(std::uint32_t bits, bool open_only) const;
    std::size_t layer_count(std::uint32_t bits, bool open_only) const;

    std::int64_t ver_ = 0;

private:
    // One record per cell holding a role, in the order the cells received their roles; a
    // released cell leaves a FREE record behind until the list is compacted. Owners are
    // stored as numbers into a table of the distinct owner texts (0: no owner).
    struct RoleEntry {
        Cell cell;
        Role role;
        std::uint32_t owner;
    };
    // Record number plus one of a cell, 0 when it holds no role: a flat array over the dense
    // square of cell sets (allocated at the first role), a hash map beyond it.
    std::uint32_t slot_of(Cell cell) const;
    void set_slot(Cell cell, std::uint32_t slot);
    std::uint32_t owner_id(const std::string& owner);
    // reserve for a role other than FREE, the owner given by number.
    bool reserve_as(Cell cell, Role role, std::uint32_t owner, bool force);
    void compact_roles();

    const std::uint32_t* layer_ = nullptr;
    std::uint32_t layer_dim_ = 0;

    std::vector<RoleEntry> entries_;
    std::size_t released_ = 0;
    std::vector<std::uint32_t> dense_slot_;
    std::unordered_map<Cell, std::uint32_t> spill_slot_;
    std::vector<std::string> owners_{std::string()};
    std::unordered_map<std::string, std::uint32_t> owner_ids_;
};

// The portable store. With a geometry it keeps a flat layer over the native store's square
// (made at the first write), read in place like the native grid's, and flags written outside
// the square are dropped alike; without one it is an unbounded map from cell to bits.
class PyTileMap_ final : public TileMapBase_ {
public:
    explicit PyTileMap_(std::optional<MapGeometry> geo = std::nullopt)
        : TileMapBase_(std::move(geo)) {}

    void add_flag(Cell cell, std::uint32_t bits) override;
    void discard_flag(Cell cell, std::uint32_t bits) override;
    CellSet members(std::uint32_t bits) const override;
    void clear_flag_everywhere(std::uint32_t bits) override;
    std::optional<Cell> first_member(std::uint32_t bits, bool open_only = false) const override;
    std::size_t count_members(std::uint32_t bits, bool open_only = false) const override;
    CellSet open_members(std::uint32_t bits) const override;

protected:
    // The unbounded store's word; 0 on a store with a geometry before its first write.
    std::uint32_t raw_word_(Cell cell) const override { return geo ? 0u : flags_.get(cell, 0u); }

private:
    // Whether a write to the cell is kept.
    bool in_square(Cell cell) const {
        return !geo || (cell.r >= 0 && cell.r < geo->map_size + 2 && cell.c >= 0 &&
                        cell.c < geo->map_size + 2);
    }
    // The word of a cell of the square in the flat layer, made at the first call.
    std::uint32_t& square_word(Cell cell);
    grid::cell_set::CellMap<std::uint32_t> flags_;  // without a geometry
    std::vector<std::uint32_t> square_;       // with one: (map size + 2) squared words
};

// The store backed by the native Grid; its square has map_size + 2 cells a side. Flags
// written outside the square are dropped, and the grid reads region 0 as no region. Writes
// go through the library; reads, of single cells and of the whole layer, come straight
// from the grid's flag layer.
class NativeTileMap_ final : public TileMapBase_ {
public:
    // Needs a geometry and the loaded library (LookupError / InternalError otherwise).
    explicit NativeTileMap_(MapGeometry geo, const NativeCore* core = _core());
    ~NativeTileMap_() override;

    bool is_native() const override { return true; }

    void add_flag(Cell cell, std::uint32_t bits) override;
    void discard_flag(Cell cell, std::uint32_t bits) override;
    CellSet members(std::uint32_t bits) const override;
    void clear_flag_everywhere(std::uint32_t bits) override;
    std::optional<Cell> first_member(std::uint32_t bits, bool open_only = false) const override;
    std::size_t count_members(std::uint32_t bits, bool open_only = false) const override;
    CellSet open_members(std::uint32_t bits) const override;

    void sync_aux(const AuxSource& ctx) override;
    void discard_water_cell(Cell cell) override;
    void sync_gate_clear(const AuxSource& ctx) override;

    // ---- native-only operations
    void set_town_bodies(const std::vector<Cell>& cells);
    void set_town_halo(const std::vector<Cell>& cells);
    void set_eok(const std::vector<Cell>& cells);
    // (row, col, distance) items.
    struct Item {
        int r = 0;
        int c = 0;
        std::int64_t value = 0;
    };
    void set_wall_dist(const std::vector<Item>& items);
    bool free_scan(std::int64_t row, std::int64_t col, std::int64_t reach,
                   std::int64_t check_radius, const std::vector<Cell>& body_cells,
                   std::int64_t body_radius, bool use_body_cells, std::int64_t region_id,
                   bool avoid_clear, bool allow_free_paths, bool has_visit, std::int64_t visit_r,
                   std::int64_t visit_c) const;
    std::vector<Cell> edge_ok_cells(std::int64_t m) const;
    // The road cost constants (the grid calls the last one h_weight).
    void set_road_config(double diag, double turn0, double turn1, double turn2, double turn3,
                         std::int64_t max_turn, double bezier_w, double border_repel,
                         double beside, double off_skeleton, double noise_amp, double freq1,
                         double freq2, double hw);
    // Rebuilds the grid's distance field to a road curve; false when no curve cell lies in
    // the square.
    bool build_curve_dist(const std::vector<Cell>& curve_cells);
    // The curve distance of a cell, -1 where the flood never arrived or outside the square.
    std::int64_t curve_dist_at(Cell cell) const;
    // One road leg from p0 to p1, or absent when there is none. `phase` is the noise phase
    // (row wave, column wave); `start_dir` the heading of the start state, if any.
    std::optional<std::vector<Cell>> route(Cell p0, Cell p1, const std::vector<int>& regions_ok,
                                           bool allow_barrier, bool block,
                                           std::pair<double, double> phase, bool has_curve,
                                           std::optional<Cell> start_dir) const;

    // The native grid itself, for the kernels that take it directly.
    bc_grid* grid() const { return grid_; }
    const NativeCore& core() const { return *core_; }

protected:
    // Not reached: the grid's flag layer is read in place.
    std::uint32_t raw_word_(Cell cell) const override;

private:
    void load_gate_clear(const AuxSource& ctx);
    const NativeCore* core_;
    bc_grid* grid_ = nullptr;
};

// Developer check of the role layer and the flag operations on a portable grid; prints
// "tile_map selftest OK: {...}" to standard output, throws InternalError at the first
// check that does not hold.
void _selftest();

}  // namespace detail

using TileMapPtr = std::unique_ptr<detail::TileMapBase_>;

// The native-backed store when the native twins are in use and a geometry is given, the
// portable store otherwise.
TileMapPtr TileMap(std::optional<MapGeometry> geo = std::nullopt);

// A grid that carries roles only: the portable store on either back end. Nothing reads the
// flags of a role grid, and a native grid would allocate and fill flag and layer arrays of
// the whole square for nothing.
TileMapPtr RoleMap(std::optional<MapGeometry> geo = std::nullopt);

}  // namespace brimsolt::grid::tile_map
