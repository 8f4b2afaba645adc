// What the zone distance model and the passages keep between their calls during one
// generation: the wavy radii, the field over the diamond with what it was built from, and
// each cell's depth from its zone border. The context holds one of these through an opaque
// pointer; only the layout reads it.
#pragma once

#include <memory>
#include <optional>

#include "core/cell.hpp"
#include "core/ordered_map.hpp"
#include "domain/zone_id.hpp"

namespace brimsolt::generator {
class MapState;
}

namespace brimsolt::layout {

struct WavyCache;  // zone distance model: wavy radius per zone and angle
struct VField;     // zone distance model: the field over the diamond
struct ZoneDepth;  // passages: each cell's depth from its zone border
struct PartitionMemo;  // region partition: what one call read and gave, for a repeat
namespace geometry_regions::detail {
class RegionGrid;  // a flat snapshot of the region map
}

struct LayoutState {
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
