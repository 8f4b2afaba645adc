// Spot tests and searches around the free-space test: clearance and safe discs, the nearest
// free spot ring by ring, net adjacency, the gate approach of a town, and random spots of a
// zone drawn from its shuffled placeable pool (cached on the context and shared by every
// search of the zone, which shrinks it).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "placement/free_space.hpp"

namespace brimsolt::mapfile::template_lib {
struct LibEntry;
}

namespace brimsolt::placement {

using EntryPtr = std::shared_ptr<const mapfile::template_lib::LibEntry>;
using domain::ZoneId;
using ZoneCells = std::vector<Cell>;

// The context's caches of the zone searches; lists are handed out as the cache's own.
struct ZoneCellCache {
    std::map<std::string, ZoneCells> by_zone;  // by the zone id's repr
};
struct PlaceableCache {
    std::map<std::string, ZoneCells> by_zone;  // by the zone id's repr
};

// ---- discs and the nearest free spot
// Euclidean discs: every (row + dr, col + dc) with dr*dr + dc*dc <= radius*radius.
void _mark_clear(MapState& ctx, int row, int col, int radius);
void _mark_safe(MapState& ctx, int row, int col, int radius);

using NearestOptions = cell_context::NearestOptions;
// The first cell, ring by ring around `ideal` from ring min_r, at which _free holds (always
// avoiding CLEAR).
std::optional<Cell> _nearest_free(MapState& ctx, Cell ideal, const NearestOptions& options = {});
// Whether the cell is on the free-path net or next to it (true without a net).
bool _near_net(const MapState& ctx, Cell cell);
// Whether one side neighbour of `gate` stays usable inside the region.
bool gate_has_zone_approach(const MapState& ctx, Cell anchor, const std::vector<Cell>& body_cells, Cell gate,
                            const std::optional<domain::RegionValue>& region);

// ---- zone spots
ZoneCells& _zone_cell_list(MapState& ctx, const ZoneId& z);
ZoneCells& _zone_placeable(MapState& ctx, const ZoneId& z);
std::optional<Cell> _spot_in_zone(MapState& ctx, const ZoneId& z, int pad = 1, int tries = 400);
std::optional<Cell> _free_adjacent(MapState& ctx, int r, int c, const ZoneId& z);
// The entry's catalogue body offsets; absent without an entry or with an empty body.
std::optional<std::vector<Cell>> _cat_footprint(const MapState& ctx, const EntryPtr& entry);
bool _footprint_clear(const MapState& ctx, Cell spot, const EntryPtr& entry, int spacing = 1);

}  // namespace brimsolt::placement
