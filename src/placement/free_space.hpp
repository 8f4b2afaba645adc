// Edge margins of the map diamond and the free-space test: whether an object with a given
// body, clearance, visit cell and region fits with its anchor on a cell, without touching
// anything already on the map. The per-cell scan exists twice, portable (_free_py) and
// native (the grid's free scan, reached through the native occupancy store); both give the
// same answer for every input. With BRIMSOLT_SHADOW set, every test on the native road runs
// the portable one too and reports disagreements.
//
// The edge sets and the diamond set are cached on the context for the generation; a set
// handed out is shared by every caller that asks with the same key and never changed.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/cell.hpp"
#include "generator/map_state.hpp"
#include "grid/cell_context.hpp"

namespace brimsolt::placement {

using core::Cell;
using generator::MapState;
using CellSet = grid::cell_set::CellSet;
using SetPtr = std::shared_ptr<const CellSet>;
using FreeOptions = grid::cell_context::FreeOptions;

// The context's caches of the edge sets.
struct EdgeOkCache {
    std::map<std::int64_t, SetPtr> by_margin;
};
struct BodyEdgeOkCache {
    std::map<std::array<int, 4>, SetPtr> by_box;  // (r0, r1, c0, c1)
};
struct DiamondCache {
    SetPtr cells;
};

// ---- edge margins and diamond sets
// Whether the eight probe cells of (r, c) at margin m all lie in the diamond.
bool _edge_ok(const MapState& ctx, int r, int c, std::int64_t m);
SetPtr _edge_ok_set(MapState& ctx, std::int64_t m);
// The anchors at which a body with these offsets keeps the map's edge margin.
SetPtr _body_edge_ok_set(MapState& ctx, const std::vector<Cell>& body);
SetPtr _diamond_cells(MapState& ctx);
bool _render_walkable(const MapState& ctx, int er, int ec);

// The game's strict cell tests that the writer asks.
namespace render_occupancy {
// In the diamond, not solid, and off the barrier or on a gate line.
bool passable_strict(const MapState& ctx, int er, int ec);
// One of the four neighbours of the cell is passable_strict.
bool visit_has_render_approach(const MapState& ctx, Cell visit);
// A cell lies on the free-path skeleton.
bool body_seals_net(const MapState& ctx, const std::vector<Cell>& cells);
// A cell lies on the punched gate lines.
bool severs_zone_passage(const MapState& ctx, const std::vector<Cell>& cells);
// A cell's role in the fill stage's role map is MONSTER or VISIT (false without the map).
bool fill_walls_reserved(const MapState& ctx, const std::vector<Cell>& cells);
}  // namespace render_occupancy

namespace detail {
// The body box (r0, r1, c0, c1) of the offsets together with (0, 0).
std::array<int, 4> body_box(const std::vector<Cell>& body);
// The two forms of the edge sets, uncached.
CellSet edge_ok_set_portable(const MapState& ctx, std::int64_t m);
CellSet body_edge_ok_set_portable(const CellSet& base, const std::array<int, 4>& box);
CellSet edge_ok_set_native(const MapState& ctx, std::int64_t m);
CellSet body_edge_ok_set_native(const MapState& ctx, const std::array<int, 4>& box,
                                std::int64_t m);
}  // namespace detail

// ---- the free-space test
// The geometry of one test.
struct FreeGeom {
    bool edge_ok = false;
    std::optional<std::vector<Cell>> body;  // body offsets, (0, 0) first; absent without
    int body_radius = 0;
    int reach = 0;
    int check_radius = 0;
};

// A free test's hint for one anchor: the offset (dr, dc) of the cell that refused it last time
// (NONE: none), tested first by the next test of that anchor. A hint only: a cell of the scan
// that fails its rules refuses the anchor whatever the other cells say, and a hint that does
// not refuse any more costs one cell.
using FreeWitness = std::array<std::int8_t, 2>;
inline constexpr std::int8_t WITNESS_NONE = -128;
inline constexpr FreeWitness NO_WITNESS{WITNESS_NONE, WITNESS_NONE};

// The native library's form of a prepared geometry (the body mask made once), released with it.
class NativeFreeShape;

// The prepared footprint of one object kind, tested against many anchors.
struct FreeGeometry {
    int pad = 1;
    int fp = 0;
    int body_radius = 0;
    std::optional<std::vector<Cell>> body_cells{};  // the caller's list
    std::optional<std::vector<Cell>> body{};        // the body offsets
    int reach = 0;
    int check_radius = 0;
    SetPtr edge_ok{};
    // The cells the portable scan reads, row by row: (dr, dc) with whether it is a body cell.
    struct ScanCell {
        int dr = 0;
        int dc = 0;
        bool body = false;
    };
    std::vector<ScanCell> scan{};
    // The same cells over the reach's square, row by row: 0 not read, 1 read, 2 a body cell.
    std::vector<std::uint8_t> scan_mask{};
    // The native scan's shape, on the native store.
    std::shared_ptr<const NativeFreeShape> native{};
    // The body offsets as flat (dr, dc) pairs, as the native library takes them.
    std::vector<std::int64_t> body_flat{};
};

bool _free(MapState& ctx, int row, int col, const FreeOptions& options = {});
bool _free_py(MapState& ctx, int row, int col, const FreeOptions& options = {});
FreeGeom _free_geom(MapState& ctx, int row, int col, int pad, int fp,
                    std::optional<int> body_radius,
                    const std::optional<std::vector<Cell>>& body_cells);
// One native scan; no edge test. `occ` must be the native store; `region_index` is the
// zone's index in its region layer (MapState::zone_index), absent for no region check.
bool _free_native(const grid::tile_map::detail::TileMapBase_& occ, int row, int col, int reach,
                  int check_radius, const std::optional<std::vector<Cell>>& body,
                  int body_radius, std::optional<std::int64_t> region_index,
                  bool avoid_clear, bool allow_free_paths, std::optional<Cell> visit);

FreeGeometry prepare_free_geom(MapState& ctx, int pad = 1, int fp = 0,
                               std::optional<int> body_radius = std::nullopt,
                               const std::optional<std::vector<Cell>>& body_cells = std::nullopt);
// prepare_free_geom's geometry, made once per context and argument list and kept for the
// generation (the edge sets it holds are kept as long): for searches run many times.
const FreeGeometry& prepared_free_geom(MapState& ctx, int pad = 1, int fp = 0,
                                       std::optional<int> body_radius = std::nullopt,
                                       const std::optional<std::vector<Cell>>& body_cells = std::nullopt);
struct PreparedOptions {
    std::optional<domain::RegionValue> region{};
    bool avoid_clear = false;
    bool allow_free_paths = false;
    std::optional<Cell> visit{};
};
// The free test of the prepared geometry; its answers are _free's. The context keeps a witness
// per anchor cell for these tests (see FreeWitness); `witness`, when given, is used instead.
bool free_prepared(MapState& ctx, int row, int col, const FreeGeometry& geom,
                   const PreparedOptions& options = {}, FreeWitness* witness = nullptr);
// free_prepared of each cell, in order (1 or 0): on the native store one library call for all.
std::vector<std::uint8_t> free_prepared_many(MapState& ctx, const std::vector<Cell>& cells,
                                             const FreeGeometry& geom, const PreparedOptions& options = {});

// The shadow compare: the switch read at start-up and the process-wide counters.
struct ShadowStats {
    std::int64_t calls = 0;
    std::int64_t mismatch = 0;
};
bool _SHADOW();
ShadowStats& _shadow_stats();
// The line printed at process exit while the switch is on.
void _shadow_summary();

namespace detail {
// Turns the shadow compare on or off for the rest of the process (tests).
void set_shadow(bool on);
}  // namespace detail

}  // namespace brimsolt::placement
