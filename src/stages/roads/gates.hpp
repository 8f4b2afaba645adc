// The two reservations that keep a road open through every gate whose connection carries a
// road: the gate corridor (a dry, walkable, gate-clear band three cells wide from the gate
// cell to the first town on each side, and a dry way from each door on shore water to its
// zone's land) and the gate lane (the gate's crossing axis turned into road with a clear
// margin, its two doors recorded as road ends).
#pragma once

#include <vector>

#include "core/cell.hpp"

namespace brimsolt::generator {
class MapState;
struct GateRecord;
}  // namespace brimsolt::generator

namespace brimsolt::stages::roads {

using core::Cell;

// The straight line from p0 to p1, both included: max(|dr|, |dc|) + 1 points (two for
// p0 == p1), each coordinate rounded half to even.
std::vector<Cell> _line_cells(Cell p0, Cell p1);

// The step "Reserving corridors" (the caller then mirrors the gate-clear cells into the
// native grid).
void reserve_road_corridors(generator::MapState& ctx);

// The lane across one gate; a gate whose axis misses a side gets a console line instead.
void _reserve_gate_lane(generator::MapState& ctx, const generator::GateRecord& rec);

}  // namespace brimsolt::stages::roads
