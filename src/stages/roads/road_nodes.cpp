/*
 * Lists what the road network has to join and tells which of it a given stretch of road reaches.
 * Nodes and their arrival cells are collected from the context, and the flood follows road flags
 * on the occupancy grid from seed cells. A road serves its seeds once it reaches two distinct
 * nodes, a node being a destination or a gate. serves_two_nodes_ answers that during the flood,
 * while nodes_among_ counts over a finished set; the two must keep the same rules for what reaches
 * a node.
 */
#include "stages/roads/road_nodes.hpp"

#include <algorithm>

#include "data/rmg_dirs.hpp"
#include "generator/map_state.hpp"
#include "placement/placement.hpp"

namespace brimsolt::stages::roads {

namespace {

using grid::tile_map::Occ;

void append_links(std::vector<RoadNode>& out, const std::vector<generator::LinkRecord>& links) {
    // The order of the records is kept, and repeated records stay repeated.
    for (const auto& link : links) out.push_back({link.zone, link.cell});
}

}  // namespace

std::vector<RoadNode> _link_portals(const generator::MapState& ctx) {
    std::vector<RoadNode> out;
    append_links(out, ctx.monolith_links);
    for (const Cell& spot : ctx._mirror_gate_spots) out.push_back({ctx.center, spot});
    append_links(out, ctx._ug_portals);
    return out;
}

std::vector<RoadNode> _zone_portals(const generator::MapState& ctx) {
    std::vector<RoadNode> out;
    append_links(out, ctx.zone_portal_links);
    return out;
}

// _road_destinations walks the same containers in the same order with one cell a node, so entry i
// of one list belongs to entry i of the other. Change the order in both or in neither.
std::vector<RoadNode> _road_nodes(const generator::MapState& ctx) {
    std::vector<RoadNode> out;
    for (const auto& [zone, towns] : ctx.town_pos)
        for (const Cell& t : towns) out.push_back({zone, t});
    for (const RoadNode& n : _link_portals(ctx)) out.push_back(n);
    for (const RoadNode& n : _zone_portals(ctx)) out.push_back(n);
    for (const auto& [zone, dock] : ctx.shipyard_dock) out.push_back({zone, dock});
    return out;
}

std::vector<Cell> _road_destinations(const generator::MapState& ctx) {
    std::vector<Cell> out;
    // Turns an anchor into its door. Docks bypass it below, because the dock cell is already where
    // the road arrives.
    const auto door = [&](Cell anchor) { out.push_back(placement::_visit_of(ctx, anchor)); };
    for (const auto& [zone, towns] : ctx.town_pos)
        for (const Cell& t : towns) door(t);
    for (const RoadNode& n : _link_portals(ctx)) door(n.anchor);
    for (const RoadNode& n : _zone_portals(ctx)) door(n.anchor);
    for (const auto& [zone, dock] : ctx.shipyard_dock) out.push_back(dock);
    return out;
}

// Gives five cells, tested neither against the map edge nor for road; the flood later ignores
// those that carry no road.
std::vector<Cell> _visit_doorstep(Cell visit) {
    std::vector<Cell> out{visit};
    for (const Cell& d : data::rmg_dirs::_4NB) out.push_back(visit + d);
    return out;
}

// The caller supplies a finished set of cells; nothing is flooded here.
NodeSet _nodes_at(const generator::MapState& ctx, const CellSet& comp) {
    return detail::nodes_among_(comp, _road_destinations(ctx), detail::gate_cells_(ctx),
                                detail::passage_gate_cells_(ctx));
}

// Destinations and gates are gathered anew on each call, so the answer fits the context at that
// moment. Seeds on separate roads pool their nodes: two seeds whose roads reach one different node
// each count as served.
bool _served(const generator::MapState& ctx, const std::vector<Cell>& seeds) {
    return detail::serves_two_nodes_(ctx.occ(), seeds, _road_destinations(ctx), detail::gate_cells_(ctx),
                                     detail::passage_gate_cells_(ctx));
}

// The door is a destination itself, so a road on its doorstep already supplies one node. Being
// served therefore takes a second one, such as another town or a gate.
bool _door_served(const generator::MapState& ctx, Cell visit) {
    return _served(ctx, _visit_doorstep(visit));
}

std::vector<std::optional<Cell>> _zone_anchors(const generator::MapState& ctx, const ZoneId& zone,
                                               std::optional<Cell> exclude,
                                               const std::vector<RoadNode>& served) {
    std::vector<std::optional<Cell>> out;
    // Only the first town that is not excluded goes in: with towns A, B, C and A excluded, just B
    // is added.
    if (const auto it = ctx.town_pos.find(zone); it != ctx.town_pos.end())
        for (const Cell& t : it->second)
            if (t != exclude) {
                out.push_back(t);
                break;
            }
    for (const RoadNode& n : served)
        if (n.zone == zone && n.anchor != exclude) out.push_back(n.anchor);
    for (const auto& rec : ctx.gate_list) {
        if (!rec.conn.road) continue;
        // The near side is tested first, so a gate with the zone on both sides offers its near
        // door only. An absent door adds nothing.
        std::optional<Cell> door;
        if (rec.near == zone)
            door = rec.near_door;
        else if (rec.far == zone)
            door = rec.far_door;
        if (door) out.push_back(door);
    }
    // With the absent entry, a loop over the candidates still runs once for a zone that offers
    // nothing.
    if (out.empty()) out.push_back(std::nullopt);
    return out;
}

namespace detail {

NodeSet nodes_among_(const CellSet& comp, const std::vector<Cell>& destinations,
                     const std::vector<GateNode>& gates, const std::vector<Cell>& passage_gates) {
    NodeSet nodes;
    for (const Cell& d : destinations) {
        bool on = comp.contains(d);
        // Side neighbours count, diagonal ones do not: destination (5,5) is reached from (5,6) but
        // not from (6,6).
        for (const Cell& o : data::rmg_dirs::_4NB) on = on || comp.contains(d + o);
        if (on) nodes.destinations.insert(d);
    }
    // Whichever of its three cells is hit, the gate is recorded by its gate cell, so touching all
    // three still makes one node.
    for (const GateNode& g : gates)
        if (comp.contains(g.cell) || comp.contains(g.pre) || comp.contains(g.post))
            nodes.gates.insert(g.cell);
    // Passage gates must be hit on the cell itself. One that shares its cell with a listed gate
    // merges with it in the set.
    for (const Cell& g : passage_gates)
        if (comp.contains(g)) nodes.gates.insert(g);
    return nodes;
}

namespace {

// Floods the road cells from the seeds on a road into comp, over 8-neighbour steps, the store
// asked cell by cell; `joined(cell)` hears of each cell as it joins and ends the flood by
// returning true. Whether it was ended so.
template <class Joined>
bool flood_roads_into(const grid::tile_map::detail::TileMapBase_& occ, const std::vector<Cell>& seeds, CellSet& comp,
                      Joined&& joined) {
    const auto on_road = [&](Cell c) { return occ.has_flag(c, grid::tile_map::Occ::ROAD); };
    std::vector<Cell> stack;
    for (const Cell& s : seeds)
        if (on_road(s) && comp.insert(s)) {
            if (joined(s)) return true;
            stack.push_back(s);
        }
    while (!stack.empty()) {
        const Cell cur = stack.back();
        stack.pop_back();
        for (const Cell& d : data::rmg_dirs::_8NB) {
            const Cell nb = cur + d;
            // comp doubles as the record of visited cells. A cell enters it before being pushed,
            // so it is stacked at most once and loops in the road end.
            if (comp.contains(nb) || !on_road(nb) || !comp.insert(nb)) continue;
            if (joined(nb)) return true;
            stack.push_back(nb);
        }
    }
    return false;
}

}  // namespace

bool serves_two_nodes_(const grid::tile_map::detail::TileMapBase_& occ, const std::vector<Cell>& seeds,
                       const std::vector<Cell>& destinations, const std::vector<GateNode>& gates,
                       const std::vector<Cell>& passage_gates) {
    // The cells that reach a node, each with its node: a destination (kind 0) or a gate
    // (kind 1), named by its cell, as nodes_among_ counts them; sorted by cell for lookups.
    struct Touch {
        Cell at;
        int kind;
        Cell node;
    };
    // A reverse index from cell to node: a destination adds five entries, a gate three, a passage
    // gate one. The flood then needs one binary search per road cell instead of a scan over all
    // nodes.
    std::vector<Touch> touch;
    for (const Cell& d : destinations) {
        touch.push_back({d, 0, d});
        for (const Cell& o : data::rmg_dirs::_4NB) touch.push_back({d + o, 0, d});
    }
    for (const GateNode& g : gates)
        for (const Cell& c : {g.cell, g.pre, g.post}) touch.push_back({c, 1, g.cell});
    for (const Cell& g : passage_gates) touch.push_back({g, 1, g});
    // Only the cell is compared, so entries of one cell may stand in any order; second_node reads
    // the whole run of them.
    std::sort(touch.begin(), touch.end(), [](const Touch& a, const Touch& b) { return a.at < b.at; });
    std::optional<std::pair<int, Cell>> first;
    // Whether the road cell c brings the count of distinct nodes reached to two.
    const auto second_node = [&](Cell c) {
        auto it = std::lower_bound(touch.begin(), touch.end(), c, [](const Touch& t, Cell x) { return t.at < x; });
        for (; it != touch.end() && it->at == c; ++it) {
            const std::pair<int, Cell> node{it->kind, it->node};
            // One cell can be enough: where a destination and a gate share it, the kinds differ
            // and the second entry ends the search. Meeting the first node again changes nothing.
            if (!first) first = node;
            else if (*first != node) return true;
        }
        return false;
    };
    // Only a visited set here; after an early stop it holds just part of the road.
    CellSet comp;
    return flood_roads_into(occ, seeds, comp, second_node);
}

CellSet flood_roads_(const grid::tile_map::detail::TileMapBase_& occ, const std::vector<Cell>& seeds) {
    CellSet comp;
    // The callback never ends the flood, so comp holds everything connected to the seeds.
    flood_roads_into(occ, seeds, comp, [](Cell) { return false; });
    return comp;
}

std::vector<GateNode> gate_cells_(const generator::MapState& ctx) {
    std::vector<GateNode> out;
    for (const auto& g : ctx.gate_list) out.push_back({g.cell, g.pre, g.post});
    return out;
}

std::vector<Cell> passage_gate_cells_(const generator::MapState& ctx) {
    std::vector<Cell> out;
    for (const auto& [zone, cell] : ctx.passage_gate) out.push_back(cell);
    return out;
}

}  // namespace detail

}  // namespace brimsolt::stages::roads
