// The walkable skeleton of the zones: the fractal free-path tree that joins every zone cell
// within `span` steps to the cell nearest the zone's centre and to the gates' doors, its
// widening into the walkable area, the grafting of visit cells onto it, and the depth of
// every cell inside its zone.
#pragma once

#include <vector>

#include "core/cell.hpp"
#include "generator/map_state.hpp"
#include "grid/cell_set.hpp"

namespace brimsolt::layout {

// Each zone cell's depth from its zone's edge in king moves (the edge ring is 0).
struct ZoneDepth {
    grid::cell_set::CellMap<int> depth;
};

namespace geometry_regions {

using core::Cell;
using generator::MapState;
using grid::cell_set::CellSet;

inline constexpr Cell _DIAG_NB[4] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};

// Rebuilds the skeleton from scratch: the punch line and doors of every gate record,
// `_gate_lines`, `area_possible` and a random tree per zone within `span` of every cell
// connected to its root. Draws from the run's generator in the downhill walks.
void fractalize(MapState& ctx, int span = 4);

// The skeleton widened `dilate` times onto zone cells, with the gate lines and every corner
// pinch opened; it becomes the context's skeleton, and `_gate_clear` the gate lines.
void build_walkable(MapState& ctx, int span = 5, int dilate = 1);

// `cells` plus one zone shoulder for every diagonal pair of them that has no orthogonal step.
CellSet _open_diagonal_shoulders(const MapState& ctx, const CellSet& cells);

// Joins `v` to the skeleton by a shortest way through open ground, widened by its open side
// cells; false, changing nothing, when no skeleton cell can be reached.
bool graft_visit(MapState& ctx, Cell v, const CellSet& avoid = {});
bool graft_visit(MapState& ctx, Cell v, const std::vector<Cell>& avoid);

// Every zone cell's depth in its zone, computed on the first call and kept on the context.
const grid::cell_set::CellMap<int>& zone_depth(MapState& ctx);

}  // namespace geometry_regions

// The cell services of the layout: visit grafting on `ctx`, the context they are installed on.
class CellServices : public grid::cell_context::CellServices {
public:
    explicit CellServices(generator::MapState& ctx) : ctx_(ctx) {}
    bool graft_visit(core::Cell v, const std::vector<core::Cell>& avoid) override;

protected:
    generator::MapState& ctx_;
};

// Installs the layout's cell services on `ctx` (in place of any installed before).
void install_cell_services(generator::MapState& ctx);

}  // namespace brimsolt::layout
