// The leftover blocker fill: covers a group of leftover cells of one soil with blocking
// scenery, single-cell blockers on the fringe, large mountains and blockers deep inside
// (drawn by size and selection frequency), single cells wherever nothing larger fits. It
// never fills an obstacle-free cell, never lays a multi-cell body over a protected cell and
// never pinches the walkable net at a corner.
//
// The objects come from the object selection and go into the map through object placement;
// the fill reaches both through its virtual steps, by default the real pickers, writer and
// record library, so a test subclass puts its doubles in by overriding them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/cell.hpp"
#include "domain/footprint.hpp"
#include "generator/map_state.hpp"
#include "grid/cell_set.hpp"
#include "placement/placement.hpp"

namespace brimsolt::mapfile::template_lib {
struct LibEntry;
}

namespace brimsolt::stages::fill {

using core::Cell;
using generator::Bytes;
using generator::MapState;

// A record library entry, as the selection hands it out.
using EntryPtr = std::shared_ptr<const mapfile::template_lib::LibEntry>;

class BlockerFill {
public:
    virtual ~BlockerFill() = default;

    // Fills `cells` with blockers of `soil`: `fringe` cells first with single-cell blockers,
    // then the deepest cells with multi-cell objects that keep off `protect`. Returns the
    // number of objects placed.
    std::int64_t fill_area(MapState& ctx, const grid::cell_set::CellSet& cells, int soil,
                           const grid::cell_set::CellSet& fringe, const grid::cell_set::CellSet& protect);

protected:
    // ---- object selection
    // One single-cell walk blocker record for the soil (one weighted draw), or none.
    virtual std::optional<Bytes> pick_walk_blocker(MapState& ctx, int soil);
    // One 1x1 mountain record for the soil (one weighted draw), or none.
    virtual std::optional<Bytes> pick_1x1_mountain(MapState& ctx, int soil);
    // The mountain entries of the soil with their extents; no draws.
    virtual std::vector<std::pair<EntryPtr, int>> mountains_by_block(MapState& ctx, int soil, bool want_1x1);
    // The multi-cell blocker entries of the soil; no draws.
    virtual std::vector<EntryPtr> multicell_blockers_for_soil(MapState& ctx, int soil);
    // The selection frequency of an entry (100 when the table has none).
    virtual double freq_of(MapState& ctx, const EntryPtr& entry);
    // ---- the record library: what the fill reads of an entry
    // The entry's footprint as a landmark.
    virtual std::optional<domain::footprint::Footprint> landmark_footprint(const EntryPtr& entry);
    // The entry's object record.
    virtual Bytes blob_of(const EntryPtr& entry);
    // ---- object placement
    virtual bool place_blocker(MapState& ctx, const Bytes& blob, int row, int col,
                               const placement::BlockerOptions& options);
    virtual bool place_blob(MapState& ctx, const Bytes& blob, int row, int col,
                            const placement::PlaceBlobOptions& options);
};

}  // namespace brimsolt::stages::fill
