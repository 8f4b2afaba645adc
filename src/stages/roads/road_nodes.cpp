#include "stages/roads/road_nodes.hpp"

#include <algorithm>

#include "data/rmg_dirs.hpp"
#include "generator/map_state.hpp"
#include "placement/placement.hpp"

namespace brimsolt::roads {

namespace {

using tile_map::Occ;

void append_links(std::vector<RoadNode>& out, const std::vector<generator::LinkRecord>& links) {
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
    const auto door = [&](Cell anchor) { out.push_back(placement::_visit_of(ctx, anchor)); };
    for (const auto& [zone, towns] : ctx.town_pos)
        for (const Cell& t : towns) door(t);
    for (const RoadNode& n : _link_portals(ctx)) door(n.anchor);
    for (const RoadNode& n : _zone_portals(ctx)) door(n.anchor);
    for (const auto& [zone, dock] : ctx.shipyard_dock) out.push_back(dock);
    return out;
}

std::vector<Cell> _visit_doorstep(Cell visit) {
    std::vector<Cell> out{visit};
    for (const Cell& d : rmg_dirs::_4NB) out.push_back(visit + d);
    return out;
}

CellSet _door_component(const generator::MapState& ctx, const std::vector<Cell>& seeds) {
    // Both stores are asked cell by cell (the native one reads its flag layer in place):
    // building the map's whole road set after every change would cost more than the flood.
    return detail::flood_roads_(ctx.occ(), seeds);
}

NodeSet _nodes_at(const generator::MapState& ctx, const CellSet& comp) {
    return detail::nodes_among_(comp, _road_destinations(ctx), detail::gate_cells_(ctx),
                                detail::passage_gate_cells_(ctx));
}

bool _served(const generator::MapState& ctx, const std::vector<Cell>& seeds) {
    const CellSet comp = _door_component(ctx, seeds);
    return !comp.empty() && _nodes_at(ctx, comp).size() >= 2;
}

bool _door_served(const generator::MapState& ctx, Cell visit) {
    return _served(ctx, _visit_doorstep(visit));
}

std::vector<std::optional<Cell>> _zone_anchors(const generator::MapState& ctx, const ZoneId& zone,
                                               std::optional<Cell> exclude,
                                               const std::vector<RoadNode>& served) {
    std::vector<std::optional<Cell>> out;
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
        std::optional<Cell> door;
        if (rec.near == zone)
            door = rec.near_door;
        else if (rec.far == zone)
            door = rec.far_door;
        if (door) out.push_back(door);
    }
    if (out.empty()) out.push_back(std::nullopt);
    return out;
}

namespace detail {

NodeSet nodes_among_(const CellSet& comp, const std::vector<Cell>& destinations,
                     const std::vector<GateNode>& gates, const std::vector<Cell>& passage_gates) {
    NodeSet nodes;
    for (const Cell& d : destinations) {
        bool on = comp.contains(d);
        for (const Cell& o : rmg_dirs::_4NB) on = on || comp.contains(d + o);
        if (on) nodes.destinations.insert(d);
    }
    for (const GateNode& g : gates)
        if (comp.contains(g.cell) || comp.contains(g.pre) || comp.contains(g.post))
            nodes.gates.insert(g.cell);
    for (const Cell& g : passage_gates)
        if (comp.contains(g)) nodes.gates.insert(g);
    return nodes;
}

CellSet flood_roads_(const tile_map::detail::TileMapBase_& occ, const std::vector<Cell>& seeds) {
    const auto on_road = [&](Cell c) { return occ.has_flag(c, tile_map::Occ::ROAD); };
    CellSet comp;
    std::vector<Cell> stack;
    for (const Cell& s : seeds)
        if (on_road(s) && comp.insert(s)) stack.push_back(s);
    while (!stack.empty()) {
        const Cell cur = stack.back();
        stack.pop_back();
        for (const Cell& d : rmg_dirs::_8NB) {
            const Cell nb = cur + d;
            if (!comp.contains(nb) && on_road(nb) && comp.insert(nb)) stack.push_back(nb);
        }
    }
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

}  // namespace brimsolt::roads
