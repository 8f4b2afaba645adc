// Roads that join something to the roads already laid: a hook from a start point onto the
// nearest part of the network (a few waypoint legs, then a search whose goal is any network
// cell), and an object's road to its door through the first entrance that serves it. Also
// whether a door is served by the network.
#pragma once

#include <functional>
#include <optional>

#include "stages/roads/context.hpp"

namespace brimsolt::stages::roads {

// Leads a road to the door of the object at `anchor` in `zone`: tries its entrances in order,
// hooking each onto the zone's network (or, failing that, laying a road from fallback_from),
// and takes back an attempt that leaves the door unserved. The entrance through which the
// door is served, or absent.
std::optional<Cell> road_to_object(detail::RoadContext& ctx, Cell anchor, const RegionValue& zone,
                                   std::optional<Cell> fallback_from = std::nullopt);

namespace detail {

// Hooks p0 (an object's anchor or a plain cell) onto the network of net_regions (by default
// regions_ok). True when the start is on the network or the laid road touches it.
bool _road_to_network(RoadContext& ctx, Cell p0, const Regions& regions_ok,
                      const std::optional<Regions>& net_regions = std::nullopt,
                      const RoadTuning& t = tuning_());

// The hook's last search: from (a, heading) to any road cell of net_regions over the cells of
// regions_ok, aimed at `nearest`, the cells within one step of `apron` paying only their noise;
// the path's cells, consecutive repeats dropped, or absent. On a native grid the native search,
// unless the route shadow is on: then the portable search runs beside it, is compared with it
// and is returned.
std::optional<Path> _search_network(RoadContext& ctx, Cell a, std::optional<Cell> heading, Cell apron,
                                    Cell nearest, const Regions& regions_ok, const Regions& net_regions,
                                    Phase phase, const CurveDist* curve, const RoadTuning& t = tuning_());

// The road cell nearest to `a` among those `counts` admits (steps with diagonals counting
// one), the first in ascending (row, col) order of the equally near ones; absent when there
// is none. A store with a square is searched ring by ring from `a`, so a start near the
// network reads a few rings, not the whole map; `within`, if given, is a box that holds every
// cell `counts` admits, and the rings are read only inside it.
std::optional<Cell> nearest_road_cell_(const grid::tile_map::detail::TileMapBase_& occ, Cell a,
                                       const std::function<bool(Cell)>& counts,
                                       const core::CellBounds* within = nullptr);

// Whether the road cells on the doorstep of `visit` (the door and its four neighbours),
// flooded over road cells, reach at least two nodes of the network.
bool _door_served(RoadContext& ctx, Cell visit);

}  // namespace detail

}  // namespace brimsolt::stages::roads
