// Spot tests and searches around the free-space test: clearance and safe discs, the nearest
// free spot ring by ring, net adjacency, the gate approach of a town, and random spots of a
// zone drawn from its shuffled placeable pool (cached on the context and shared by every
// search of the zone, which shrinks it).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "grid/cell_array.hpp"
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

using NearestOptions = grid::cell_context::NearestOptions;
// The first cell, ring by ring around `ideal` from ring min_r, at which _free holds (always
// avoiding CLEAR).
std::optional<Cell> _nearest_free(MapState& ctx, Cell ideal, const NearestOptions& options = {});
// Whether the cell is on the free-path net or next to it (true without a net).
bool _near_net(const MapState& ctx, Cell cell);
// Whether the cell is on the free-path net or next to it, the net's emptiness aside: a caller
// asking for many cells finds out once whether the net is empty (a walk over the map).
bool _beside_net(const MapState& ctx, Cell cell);
// Whether one side neighbour of `gate` stays usable inside the region.
bool gate_has_zone_approach(const MapState& ctx, Cell anchor, const std::vector<Cell>& body_cells, Cell gate,
                            const std::optional<domain::RegionValue>& region);

// ---- zone spots
ZoneCells& _zone_cell_list(MapState& ctx, const ZoneId& z);
ZoneCells& _zone_placeable(MapState& ctx, const ZoneId& z);
// What _spot_in_zone's tests answered for each cell, kept over a run of searches between which
// the map does not change (the caller sees to it): each cell of the pool is tested once per
// zone and pad instead of at every draw. The draws and the outcomes stay the same.
struct SpotAnswers {
    // The bits of a cell's answer (0: not drawn yet): no dead cell, and each test once asked.
    enum : std::uint8_t { ALIVE = 1, NEAR_KNOWN = 2, NEAR = 4, FREE_KNOWN = 8, FREE = 16 };
    struct Kept {
        FreeGeometry geom;
        grid::cell_array::CellArray<std::uint8_t> answer;
    };
    // The answers of one zone and pad, made at the first question.
    Kept& of(MapState& ctx, const ZoneId& z, int pad);
    // _near_net of a cell, the net's emptiness asked once.
    bool near_net(const MapState& ctx, Cell cell);

private:
    std::map<std::pair<std::string, int>, Kept> kept_;
    std::optional<bool> net_empty_;
};
// A random free cell of the zone's placeable pool, drawn up to `tries` times: the first free
// one near the net, else the first free one drawn. Drawn cells that are occupied, road,
// reserved or visit cells leave the pool. `answers`: the kept answers of the caller's run.
std::optional<Cell> _spot_in_zone(MapState& ctx, const ZoneId& z, int pad = 1, int tries = 400,
                                  SpotAnswers* answers = nullptr);
std::optional<Cell> _free_adjacent(MapState& ctx, int r, int c, const ZoneId& z);
// The entry's catalogue body offsets; absent without an entry or with an empty body.
std::optional<std::vector<Cell>> _cat_footprint(const MapState& ctx, const EntryPtr& entry);
bool _footprint_clear(const MapState& ctx, Cell spot, const EntryPtr& entry, int spacing = 1);
// The same with the entry's footprint (_cat_footprint) looked up by the caller.
bool _footprint_clear(const MapState& ctx, Cell spot, const std::optional<std::vector<Cell>>& footprint,
                      int spacing = 1);

}  // namespace brimsolt::placement
