// Questions the placers of the links between the two levels ask about a zone before they put
// an object into it. For now: how many walkable cells of a zone an object would cut off from
// the rest, which the town stage asks as well.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "core/cell.hpp"
#include "domain/zone_id.hpp"
#include "grid/cell_set.hpp"
#include "grid/map_cells.hpp"
#include "stages/underground/portal_registry.hpp"

namespace brimsolt::generator {
class MapState;
}

namespace brimsolt::underground::portals {

using cell_set::CellSet;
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
std::vector<Cell> _overlap_cells(const map_cells::RegionMap& under, const std::map<Cell, ZoneId>& surface,
                                 const ZoneId& player, const ZoneId& treasure);

// The largest 4-connected group of the zone's cells (the first found wins a tie).
CellSet _zone_main_body(const std::map<Cell, ZoneId>& region, const ZoneId& zone);
CellSet _zone_main_body(const map_cells::RegionMap& region, const ZoneId& zone);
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
void _place_down_gates(MapState& ctx);
void _place_up_gates(MapState& ctx);
// The surface run, before anything is placed: the cells the up gates will take at the cells
// of the down gates (body, door and guard cells) are kept from every object placed before
// them; _place_up_gates gives them back.
void _reserve_up_gates(MapState& ctx);
// One monolith end of the link's channel in the zone, guarded and registered; its anchor.
std::optional<Cell> _place_monolith(MapState& ctx, const ZoneId& zone, int edge_index);

namespace detail {
// The cells of the zone that do not block a walker.
CellSet walkable_cells(MapState& ctx, const ZoneId& zone);
// The stranded count over ready walkable cells with `block` taken out.
std::optional<std::int64_t> stranded_among(const CellSet& walkable, const CellSet& block);
}  // namespace detail

}  // namespace brimsolt::underground::portals
