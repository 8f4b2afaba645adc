// Loose loot of the zones: the resource piles laid beside a mine, free pickups scattered over
// a zone's walkable skeleton, small guarded clusters of pickups, and the cell geometry of the
// loot pockets that the treasure stage sets its rewards into (deep cells away from the
// skeleton, a straight spur back to it, a mate cell whose surroundings can be walled, and
// the walls themselves).
//
// Every draw comes from the context's generator, in the order the functions describe. None
// of them writes a console line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cell.hpp"
#include "core/ordered_map.hpp"
#include "domain/zone_id.hpp"
#include "generator/map_state.hpp"

namespace brimsolt::stages::treasure::loot {

using core::Cell;
using domain::ZoneId;
using grid::cell_set::CellSet;
using generator::MapState;

// ---- resource piles beside mines

// Mine resource key to the subtype of its "material_pile", in table order.
const core::OrderedMap<std::string, std::string>& MINE_PILE();

// The candidate pile cells of the mine anchored at `mine_spot` in zone `z`, best first: the
// cells of the mine's recorded pile offsets when it has any (counted from the cell one up and
// one left of the anchor), shuffled; else the adjacent ring, shuffled, then the ring at
// distance two, shuffled. Only cells of the zone, in the diamond, off the mine's guard cells
// and not occupied, visit, road or solid cells are listed.
std::vector<Cell> _mine_pile_cells(MapState& ctx, const ZoneId& z, Cell mine_spot);

// Lays none, one or two piles (weights 30, 30, 40) of the resource `res` beside the mine at
// `mine_spot`. A resource without a pile subtype draws nothing.
void resources_near_mine(MapState& ctx, const ZoneId& z, Cell mine_spot, std::string_view res);

// ---- free pickups and guarded clusters

// A free-loot kind: a catalogue (type, subtype) pair the library holds, with its weight.
struct LootKind {
    std::string type;
    std::string subtype;
    double weight = 100.0;
    friend bool operator==(const LootKind&, const LootKind&) = default;
};

// The free-loot kinds in catalogue order: types of the context's FREE_LOOT_TYPES that the
// library holds exactly, enabled, and not sea objects; a missing or zero frequency weighs 100.
std::vector<LootKind> free_loot_kinds(const MapState& ctx);

// What the pickup scatterings of one run read once: the free-loot kinds and each zone's
// cells in ascending order (the region map does not change while pickups are laid).
struct LootScope {
    std::vector<LootKind> kinds;
    generator::ZoneMap<std::vector<Cell>> zone_cells;
    // The zone's cells, ascending; none for a zone without cells.
    const std::vector<Cell>& cells_of(const ZoneId& z) const;
};
LootScope loot_scope(const MapState& ctx);
// The cells of each zone of the region map, in the map's order, from one walk over it.
generator::ZoneMap<std::vector<Cell>> cells_by_zone(const MapState& ctx);

// Spreads up to `count` free pickups over the zone's skeleton cells, one a cell, never two of
// one kind on neighbouring cells; returns how many stand.
int scatter_resources(MapState& ctx, const ZoneId& z, int count);
int scatter_resources(MapState& ctx, const ZoneId& z, int count, const LootScope& scope);

// Places up to `n` clusters of two or three pickups of different kinds on neighbouring
// skeleton cells, each with a monster on a further neighbour when the pickups are worth more
// than `gmin`. Returns (clusters guarded, pickups placed, those of unguarded clusters too).
std::pair<int, int> place_loose_clusters(MapState& ctx, const ZoneId& z, int n, double gmin);
std::pair<int, int> place_loose_clusters(MapState& ctx, const ZoneId& z, int n, double gmin, const LootScope& scope);

// ---- loot-pocket geometry

// The cells of zone `z` (in region-map order) that are off water, not skeleton, occupied,
// road, reserved or visit cells and have no skeleton cell among their eight neighbours,
// shuffled with the context's generator.
std::vector<Cell> zone_deep_cells(MapState& ctx, const ZoneId& z);
// The same from the zone's cells listed in region-map order.
std::vector<Cell> zone_deep_cells(MapState& ctx, const std::vector<Cell>& zone_cells);

// A straight corridor from the pile cell `loot` to the skeleton, met within `max_len` steps:
// the direction `prefer` first when given, then the four in neighbour order. The corridor's
// cells (nearest to the pile first, neither the pile nor the skeleton cell) are offered to
// the skeleton and returned; an empty list when no direction reaches it.
std::vector<Cell> carve_straight_spur(MapState& ctx, Cell loot, int max_len = 8,
                                      std::optional<Cell> prefer = std::nullopt);

// A free cell next to the group of pile cells, and the cells around it to wall so that it is
// reached only through the group.
struct Mate {
    Cell cell;
    std::vector<Cell> wall;
    friend bool operator==(const Mate&, const Mate&) = default;
};
// The first neighbour (group order, then neighbour order) of the group that lies in zone `z`
// and outside `forbid`, is walkable and free of seats, and whose eight neighbours outside the
// group are off the diamond, block foot, or can be walled; none when no cell qualifies.
std::optional<Mate> wallable_mate(const MapState& ctx, const std::vector<Cell>& cluster, const ZoneId& z,
                                  const CellSet& forbid);

// Puts a one-cell mountain (else a walk blocker) of the cell's soil on each cell; true when
// every cell got one. `z` is not consulted.
bool wall_cells(MapState& ctx, const std::vector<Cell>& cells, const ZoneId& z);

}  // namespace brimsolt::stages::treasure::loot
