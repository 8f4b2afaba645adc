// What the layout keeps between its steps during one generation: the Penrose vertices and
// the power-diagram switch of the region partition, the passages' records, the zone
// adjacency and the skeleton's areas, and the caches of the zone distance model (the wavy
// radii, the field over the diamond with what it was built from, and each cell's depth
// from its zone border). The context holds one of these through an opaque pointer; only
// the layout reads it.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/cell.hpp"
#include "core/ordered_map.hpp"
#include "domain/region.hpp"
#include "domain/zone_id.hpp"
#include "generator/map_state.hpp"

namespace brimsolt::layout {

struct WavyCache;  // zone distance model: wavy radius per zone and angle
struct VField;     // zone distance model: the field over the diamond
struct ZoneDepth;  // passages: each cell's depth from its zone border
struct PartitionMemo;  // region partition: what one call read and gave, for a repeat
namespace geometry_regions::detail {
class RegionGrid;  // a flat snapshot of the region map
}

// A vertex of the Penrose tiling that seeds organic zone borders: its cell and the zone
// that scores best there, or the barrier where two zones score too close.
struct PenroseVertex {
    core::Cell cell;
    domain::RegionValue label;
};

struct LayoutState {
    // Region partition.
    std::vector<PenroseVertex> penrose_vertices;     // filled by the region partition
    std::optional<bool> _power_diagram;              // set by the graph placer
    // Passages and walkable skeleton.
    generator::ZoneMap<grid::cell_set::CellSet> passage_cells;  // passage: the cells before and after
    generator::ZoneMap<grid::cell_set::CellSet> passage_corridor;  // corridor of each zone's passage
    generator::ZoneMap<std::pair<int, int>> gate_halflen;  // (back, forward) half-lengths
    std::optional<generator::ZonePairSet> _zone_adj;  // adjacent zone pairs (graph modes)
    generator::ZoneMap<grid::cell_set::CellSet> area_possible;  // cells each zone's skeleton serves
    // Caches of the zone distance model.
    std::shared_ptr<WavyCache> wavy_cache;
    std::shared_ptr<VField> vfield;
    std::optional<bool> vfield_ok;  // every zone id is a number (the native field serves)
    std::optional<core::OrderedMap<domain::ZoneId, core::Cell>> vfield_zc;  // centres of `vfield`
    std::optional<core::OrderedMap<domain::ZoneId, double>> vfield_w;      // weights of `vfield`
    std::shared_ptr<ZoneDepth> zone_depth;
    // Set by a caller that will partition the same context again: the next partition keeps
    // what it read and gave, and the following one gives that back when it reads the same.
    bool keep_partition = false;
    std::shared_ptr<PartitionMemo> partition_memo;
    // The region snapshot of the run in progress (RegionSnapshot), null outside one.
    const geometry_regions::detail::RegionGrid* region_snapshot = nullptr;
};

// The context's layout state, made at the first call (a const context hands it out too:
// the state is a cache).
LayoutState& caches(const generator::MapState& ctx);

}  // namespace brimsolt::layout
