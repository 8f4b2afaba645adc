// Questions the placers of the links between the two levels ask about a zone before they put
// an object into it. For now: how many walkable cells of a zone an object would cut off from
// the rest, which the town stage asks as well.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>
#include <utility>

#include "core/cell.hpp"
#include "domain/zone_id.hpp"
#include "grid/cell_set.hpp"
#include "grid/map_cells.hpp"
#include "generator/stage.hpp"
#include "placement/portal_registry.hpp"

namespace brimsolt::generator {
class MapState;
}

namespace brimsolt::stages::underground::portals {

// What the portals keep between their calls during one generation: on the surface run, the
// cells kept open for the up gates until they stand. The context holds it through an
// opaque pointer.
struct PortalState {
    std::optional<grid::cell_set::CellSet> _up_gate_cells;
};

// The context's portal state, made at the first call.
PortalState& state(const generator::MapState& ctx);

using grid::cell_set::CellSet;
using core::Cell;
using domain::ZoneId;
using generator::MapState;

// Of the zone's cells that are not in `block` and do not block a walker, the number that a
// flood (eight neighbours, the pinch rule) from the first of them in (row, col) order does not
// reach; none when there is no such cell. The zone's cells are the spot search's list of them
// (kept from its first use in the generation). Changes nothing.
std::optional<std::int64_t> _stranded(MapState& ctx, const ZoneId& zone, const std::vector<Cell>& block = {});

inline constexpr const char* PORTAL = "subterranean_gate";
inline constexpr const char* MONOLITH = "gateway";
// A gate severs its zone when its entrance block strands this many more cells.
inline constexpr std::int64_t _SEVER_MIN_CELLS = 20;
// The entrance block of an anchor: rows r to r + 2 by columns c to c + 1, row by row.
inline constexpr std::array<Cell, 6> _ENTRANCE_SPAN{{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}};

// The cells of `under` given to `player` whose place in `surface` is `treasure`, in the
// order of `under`.
std::vector<Cell> _overlap_cells(const grid::map_cells::RegionMap& under, const std::map<Cell, ZoneId>& surface,
                                 const ZoneId& player, const ZoneId& treasure);

// The largest 4-connected group of the zone's cells (the first found wins a tie).
CellSet _zone_main_body(const std::map<Cell, ZoneId>& region, const ZoneId& zone);
CellSet _zone_main_body(const grid::map_cells::RegionMap& region, const ZoneId& zone);
bool _entrance_in_body(const CellSet& body, Cell cell);
// Whether every cell of the entrance block is a free cell of the zone.
bool _entrance_fits(MapState& ctx, const ZoneId& zone, Cell cell);
bool _severs_zone(MapState& ctx, const ZoneId& zone, Cell cell);
// Seats a guard worth the run's gate-guard value beside the object anchored at (r, c).
bool _guard_gate(MapState& ctx, int r, int c);
// Reserves a clear ring around the visit and guard cells of the object at `anchor`.
void _open_entrance(MapState& ctx, Cell anchor);

// The step "Placing underground gates": the down gates (role "under") or the up gates
// (role "surface") of the run; nothing for any other role.
void inject(MapState& ctx);
// The step as a stage: inject on the runs of a two-level map, the only runs whose template
// carries a level role; a single-level map has no gates between levels.
class UndergroundGateStage : public generator::Stage {
public:
    static constexpr std::string_view STEP = "Placing underground gates";
    static constexpr std::optional<std::string_view> GATE = std::nullopt;
    std::string_view name() const override { return "underground_gates"; }
    void run(MapState& ctx) override;
};
void _place_down_gates(MapState& ctx);
void _place_up_gates(MapState& ctx);
// The door cells of the up gates the surface run places at the cells of the down gates
// (none on any other run), in the order of the links.
std::vector<Cell> _up_gate_doors(const MapState& ctx);
// The surface run, before anything is placed: the cells the up gates will take at the cells
// of the down gates (body, door and guard cells) are kept from every object placed before
// them; _place_up_gates gives them back.
void _reserve_up_gates(MapState& ctx);
// One monolith end of the link's channel in the zone, guarded and registered; its anchor.
std::optional<Cell> _place_monolith(MapState& ctx, const ZoneId& zone, int edge_index);

namespace detail {
// A set of cells as a flat mask over the box round them, framed by one closed cell on every
// side, so that a walk steps by index offsets without a bounds test.
class BoxMask {
public:
    explicit BoxMask(const std::vector<Cell>& cells);
    std::size_t size() const { return count_; }
    int width() const { return w_; }
    // The mask index of a cell, or -1 outside the box.
    std::ptrdiff_t index(Cell c) const {
        const int r = c.r - r0_, k = c.c - c0_;
        if (r < 0 || r >= h_ || k < 0 || k >= w_) return -1;
        return static_cast<std::ptrdiff_t>(r) * w_ + k;
    }
    Cell cell(std::size_t i) const {
        return {r0_ + static_cast<int>(i / static_cast<std::size_t>(w_)), c0_ + static_cast<int>(i % static_cast<std::size_t>(w_))};
    }
    // 1 for a cell of the set, 0 else; indices in row-major order over the box.
    std::vector<std::uint8_t> in;

private:
    int r0_ = 0, c0_ = 0, w_ = 1, h_ = 1;
    std::size_t count_ = 0;
};

// The stranded count of many blocks over one set of walkable cells. The first question walks
// the whole set from its first cell in (row, col) order; a block whose cells do not hold that
// cell, and round which the open cells beside it still join each other through themselves,
// parts nothing that was joined (a way through the block or past one of its corners goes
// round it instead), so its count follows from that walk. Any other block closes its cells,
// walks from the first open cell and opens them again.
class OpenCells {
public:
    explicit OpenCells(const std::vector<Cell>& walkable);
    // The stranded count with `block` taken out (cells outside the set count for nothing).
    std::optional<std::int64_t> stranded(const std::vector<Cell>& block);
    // Whether the last answer took a walk of its own.
    bool walked() const { return walked_; }
    // Whether, with `block` taken out, a walk from `from` reaches a cell of `to` (false when
    // `from` is not an open cell of the set).
    bool joins(const std::vector<Cell>& block, Cell from, const std::vector<Cell>& to);
    // What a walk from the open cells of `from` reaches with `block` taken out, and what it
    // reaches with `block` open, the cells of `block` left out: of the ground the block parts,
    // the side of `from`, against the whole.
    std::pair<std::int64_t, std::int64_t> parted_reach(const std::vector<Cell>& block, const std::vector<Cell>& from);

private:
    // The cells reached from `start` on the mask as it stands, marked with a fresh stamp.
    std::size_t walk(std::size_t start);
    // The cells reached from every open cell of `from` (none of them: nothing), as `walk`.
    std::size_t walk_from(const std::vector<Cell>& from);
    // Whether the open cells beside the closed ones join each other by steps among themselves.
    bool ring_joined();
    // Calls `to(cell)` for every step the walker's rule allows from `at` (the target open).
    template <class To>
    void steps(std::size_t at, To&& to) const;

    BoxMask mask_;
    std::vector<std::uint32_t> seen_, ring_;
    std::uint32_t stamp_ = 0, ring_stamp_ = 0;
    std::vector<std::uint8_t> base_;  // 1: reached by the walk over the whole set
    std::optional<std::size_t> base_first_;
    std::size_t base_reached_ = 0;
    bool based_ = false, walked_ = false;
    std::vector<std::size_t> queue_, closed_, ring_cells_;
};

// The cells of the zone that do not block a walker, in the spot search's order of them.
std::vector<Cell> walkable_cells(MapState& ctx, const ZoneId& zone);
// The cells of the zone a walker stands on: those that block no walker, less the sea.
std::vector<Cell> dry_ground(MapState& ctx, const ZoneId& zone);
// The largest 4-connected group of the cells (the group of the first cell in (row, col) order
// wins a tie).
CellSet largest_group(const std::vector<Cell>& cells);
}  // namespace detail

}  // namespace brimsolt::stages::underground::portals
