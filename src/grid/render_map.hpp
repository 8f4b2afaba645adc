// An object-level walkability model of a finished map, rebuilt from the map document's
// terrain and object records and from the generation context: the cells covered by object
// bodies, water, town gates and guards; walking and flooding over them; an audit of the
// finished map (walled-in towns, bodies off the map, walks from one outer zone into another
// without passing a guard); and a text picture of a rectangle. A diagnostic: no generation
// step builds or reads it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json_fwd.hpp"
#include "domain/coords.hpp"
#include "grid/cell_context.hpp"

namespace brimsolt::grid::render_map {

using grid::cell_context::CellContext;
using grid::cell_set::CellSet;
using core::Cell;
using domain::RegionValue;
using domain::ZoneId;
using domain::coords::RenderCell;

// The cells covered by the body of an object of type `kind` with library entry `entry`
// (null when none) anchored at the record anchor (sr, sc), absent when it has no body; and
// whether the body also blocks flying.
std::pair<std::optional<std::vector<RenderCell>>, bool> render_footprint(
    const std::string& kind, const core::Json* entry, int sr, int sc);

// A town whose gate is cut off from the walk around its zone's first town gate.
struct WalledTown {
    ZoneId zone;
    std::int64_t index = 0;  // the town's place in the zone's list
    RenderCell gate;
    friend bool operator==(const WalledTown&, const WalledTown&) = default;
};

// An outer zone from whose first town a guard-free walk reaches other outer zones.
struct Leak {
    ZoneId src;
    std::vector<ZoneId> others;  // ascending
    friend bool operator==(const Leak&, const Leak&) = default;
};

// The audit's findings, in the order of its three checks.
struct Audit {
    std::vector<WalledTown> walled_towns;
    std::int64_t off_map_objects = 0;  // body and gate cells outside the diamond
    std::vector<Leak> interzone_leaks;
};

class RenderMap {
public:
    // Builds the whole model from the context of a finished generation.
    explicit RenderMap(const CellContext& jc);

    const CellContext& jc;
    const grid::map_geometry::MapGeometry& geo;
    CellSet blocked;      // covered by an object body
    CellSet fly_blocked;  // covered by the body of an object that also blocks flying
    CellSet visit;        // town gates
    CellSet guard;        // the context's guard cells
    CellSet water;        // surface cells on water tiles
    grid::cell_set::CellMap<std::string> kind_at;  // the type first recorded for a cell
    std::int64_t unresolved = 0;             // object records that got no body

    bool in_diamond(int er, int ec) const { return geo.in_diamond(er, ec); }
    bool walkable(int er, int ec) const;
    bool walkable(Cell cell) const { return walkable(cell.r, cell.c); }
    // The cell's tags joined by ", " ("OFF-MAP", "water", "VISIT", "GUARD",
    // "blocked(kind)", "walkable").
    std::string describe(int er, int ec) const;
    CellSet flood(const std::vector<Cell>& starts, bool diagonal_rule = true) const;
    // The region value one cell up and left of the cell (its model-frame position), or
    // absent.
    std::optional<RegionValue> _zone_at(int er, int ec) const;
    // The visit cell of the town at `spot`, or the spot moved into the render frame.
    RenderCell town_gate(Cell spot) const;
    // The first walkable cell of the square of radius `rad` around the cell, row by row.
    std::optional<Cell> _walkable_near(Cell cell, int rad = 1) const;
    Audit audit() const;
    // Rows r0..r1-1 and columns c0..c1-1 as text, one line a row ("%4d %s").
    std::string ascii(int r0, int c0, int r1, int c1,
                      const std::map<Cell, std::string>& marks = {}) const;

    // The library entry whose record tail (bytes 12 on) is the tail of `blob`, or null.
    const core::Json* _entry(const std::string& blob) const;

private:
    void _build_resolver();
    void _build();
    // Record tail to the fields of the first library entry that has it (raw or neutral).
    std::unordered_map<std::string, const core::Json*> _resolver;
};

}  // namespace brimsolt::grid::render_map
