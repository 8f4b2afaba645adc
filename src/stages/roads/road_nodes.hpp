// The vocabulary of the road network: the objects it must join (road nodes, in road-node
// order: towns, link portals, zone portals, shipyard docks), the cells their roads arrive at
// (destinations), which destinations and gates a set of road cells reaches (its nodes),
// whether a door is served, and the start cells from which a road to a zone's node may be
// drawn. Everything reads the context as it stands and changes nothing.
#pragma once

#include <optional>
#include <vector>

#include "core/cell.hpp"
#include "domain/zone_id.hpp"
#include "grid/cell_set.hpp"
#include "grid/tile_map.hpp"

namespace brimsolt::generator {
class MapState;
}

namespace brimsolt::stages::roads {

using core::Cell;
using domain::ZoneId;
using CellSet = grid::cell_set::CellSet;

// An object the road network must join: its zone (absent for a mirror gate portal on a
// template without a centre zone) and its anchor (a shipyard's dock cell stands for it).
struct RoadNode {
    std::optional<ZoneId> zone;
    Cell anchor;
    friend bool operator==(const RoadNode&, const RoadNode&) = default;
};

// The portals that link zones or levels: far-zone gateways, mirror gate portals (of the
// centre zone), then the portals between levels.
std::vector<RoadNode> _link_portals(const generator::MapState& ctx);
// The zone portals whose zone asks for roads to them.
std::vector<RoadNode> _zone_portals(const generator::MapState& ctx);

std::vector<RoadNode> _road_nodes(const generator::MapState& ctx);
// One destination a road node: the door of a town or portal, the dock cell of a shipyard.
std::vector<Cell> _road_destinations(const generator::MapState& ctx);

// The door followed by its four neighbours.
std::vector<Cell> _visit_doorstep(Cell visit);

// The nodes of a set of cells, kept as two sets: a destination and a gate on the same cell
// are two nodes.
struct NodeSet {
    CellSet destinations;
    CellSet gates;
    std::size_t size() const { return destinations.size() + gates.size(); }
};
NodeSet _nodes_at(const generator::MapState& ctx, const CellSet& comp);

bool _served(const generator::MapState& ctx, const std::vector<Cell>& seeds);
bool _door_served(const generator::MapState& ctx, Cell visit);

// Start candidates for a road to a node of `zone`: its first town other than `exclude`, the
// served nodes of the zone, then the zone-side doors of its road gates; a list holding one
// absent start when the zone offers none.
std::vector<std::optional<Cell>> _zone_anchors(const generator::MapState& ctx, const ZoneId& zone,
                                               std::optional<Cell> exclude = std::nullopt,
                                               const std::vector<RoadNode>& served = {});

// A gate as a node of the road network: its gate cell and the cells one step back and forward
// along its passage.
struct GateNode {
    Cell cell, pre, post;
};

namespace detail {

// The nodes that `comp` reaches among the given destinations and gates.
NodeSet nodes_among_(const CellSet& comp, const std::vector<Cell>& destinations,
                     const std::vector<GateNode>& gates, const std::vector<Cell>& passage_gates);

// Whether the road cells reached from the seeds (as flood_roads_ finds them) reach at least
// two nodes among the destinations and gates, as nodes_among_ counts them; the flood stops
// at the second node.
bool serves_two_nodes_(const grid::tile_map::detail::TileMapBase_& occ, const std::vector<Cell>& seeds,
                       const std::vector<Cell>& destinations, const std::vector<GateNode>& gates,
                       const std::vector<Cell>& passage_gates);

// The road cells reached from the seeds on a road, over 8-neighbour steps, the store asked
// cell by cell: the work is the component's, not the whole map's.
CellSet flood_roads_(const grid::tile_map::detail::TileMapBase_& occ, const std::vector<Cell>& seeds);

std::vector<GateNode> gate_cells_(const generator::MapState& ctx);
std::vector<Cell> passage_gate_cells_(const generator::MapState& ctx);

}  // namespace detail

}  // namespace brimsolt::stages::roads
