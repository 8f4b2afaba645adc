// The step "Reserving roads": the whole road network as road flags on the occupancy grid,
// built in a fixed order of phases (gate lanes, grafting, zone growth and unification, the
// roads to portals, the portal pass, thinning, ring opening, guard approaches, visit spurs),
// with the town bodies and halo before the first road and the road halo after the last.
#pragma once

namespace brimsolt::generator {
class MapState;
}

namespace brimsolt::stages::roads {

void reserve_critical_roads(generator::MapState& ctx);

// The cells within ROAD_CLEARANCE (Chebyshev) of a road cell, less gate-clear and barrier
// cells, as the context's road halo.
void _build_road_halo(generator::MapState& ctx);

}  // namespace brimsolt::stages::roads
