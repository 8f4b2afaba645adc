// The leftover blocker fill: covers a group of leftover cells of one soil with blocking
// scenery, single-cell blockers on the fringe, large mountains and blockers deep inside
// (drawn by size and selection frequency), single cells wherever nothing larger fits. It
// never fills an obstacle-free cell, never lays a multi-cell body over a protected cell and
// never pinches the walkable net at a corner.
//
// The objects come from the object selection and go into the map through object placement;
// the fill reaches both through FillServices, by default the real pickers, writer and record
// library. A service left empty fails with an InternalError naming what is missing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/cell.hpp"
#include "domain/footprint.hpp"
#include "generator/map_state.hpp"
#include "grid/cell_set.hpp"

namespace brimsolt::mapfile::template_lib {
struct LibEntry;
}

namespace brimsolt::layout::geometry_regions {

using core::Cell;
using generator::Bytes;
using generator::MapState;

// A record library entry, as the selection hands it out.
using EntryPtr = std::shared_ptr<const mapfile::template_lib::LibEntry>;

// The options of place_blocker after the record and its anchor.
struct BlockerOptions {
    std::string intent;
    std::string kind = "filler_obstacle";
    EntryPtr entry;
};

// The options of _place_blob that the fill gives.
struct PlaceBlobOptions {
    bool obstacle = false;
    std::string kind = "?";
    EntryPtr entry;
};

struct FillServices {
    // ---- object selection
    // One single-cell walk blocker record for the soil (one weighted draw), or none.
    std::function<std::optional<Bytes>(MapState&, int soil)> pick_walk_blocker;
    // One 1x1 mountain record for the soil (one weighted draw), or none.
    std::function<std::optional<Bytes>(MapState&, int soil)> pick_1x1_mountain;
    // The mountain entries of the soil with their extents; no draws.
    std::function<std::vector<std::pair<EntryPtr, int>>(MapState&, int soil, bool want_1x1)>
        mountains_by_block;
    // The multi-cell blocker entries of the soil; no draws.
    std::function<std::vector<EntryPtr>(MapState&, int soil)> multicell_blockers_for_soil;
    // The selection frequency of an entry (100 when the table has none).
    std::function<double(MapState&, const EntryPtr&)> freq_of;
    // ---- the record library: what the fill reads of an entry
    // Footprint::of("landmark", entry).
    std::function<std::optional<domain::footprint::Footprint>(const EntryPtr&)> landmark_footprint;
    // The entry's object record.
    std::function<Bytes(const EntryPtr&)> blob_of;
    // ---- object placement
    std::function<bool(MapState&, const Bytes& blob, int row, int col, const BlockerOptions&)>
        place_blocker;
    std::function<bool(MapState&, const Bytes& blob, int row, int col, const PlaceBlobOptions&)>
        place_blob;
};

// The selection pickers, object placement and the record library's footprint and record.
FillServices default_fill_services();

// Fills `cells` with blockers of `soil`: `fringe` cells first with single-cell blockers,
// then the deepest cells with multi-cell objects that keep off `protect`. Returns the number
// of objects placed.
std::int64_t _fill_area(MapState& ctx, const cell_set::CellSet& cells, int soil,
                        const cell_set::CellSet* fringe = nullptr,
                        const cell_set::CellSet* protect = nullptr,
                        const FillServices& services = default_fill_services());

}  // namespace brimsolt::layout::geometry_regions
