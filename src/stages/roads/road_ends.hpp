// The ends of a road: which way a town's gate faces, the straight approach stub in front of
// it (the apron where the route begins and the plaza turned into road once the road is laid),
// reserving a plaza, and the heading in which a routed segment leaves its last cell.
#pragma once

#include <optional>
#include <vector>

#include "stages/roads/context.hpp"

namespace brimsolt::stages::roads::detail {

struct ApproachStub {
    Cell apron;
    std::vector<Cell> plaza;
};

// The orthogonal direction the gate `visit` of the town at `anchor` faces.
Cell _gate_facing(Cell anchor, Cell visit);

// The approach stub of a town endpoint whose door is `visit`; absent for anything that is no
// town, and for a town whose first cell in front of the gate takes no road.
std::optional<ApproachStub> _approach_stub(RoadContext& ctx, Cell endpoint, Cell visit);

// Turns a plaza into road and keeps the 3x3 block around each of its cells clear.
void _reserve_stub(RoadContext& ctx, const std::vector<Cell>& plaza);

// The heading from the last-but-one to the last cell of a path, each member clamped to -1..1;
// absent for a path of fewer than two cells or ending on a repeated cell.
std::optional<Cell> _exit_dir(const std::vector<Cell>& path);

// Marks the 3x3 block around a cell clear, skipping cells outside the diamond.
void clear_block_(RoadContext& ctx, Cell cell);

}  // namespace brimsolt::stages::roads::detail
