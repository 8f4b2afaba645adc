#include "stages/roads/passes.hpp"

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>

#include "core/cell_distance.hpp"
#include "core/cell_text.hpp"
#include "core/console.hpp"
#include "data/rmg_dirs.hpp"
#include "domain/template.hpp"
#include "generator/map_state.hpp"
#include "grid/map_geometry.hpp"
#include "placement/placement.hpp"
#include "placement/guard_calc.hpp"
#include "stages/roads/map_state_roads.hpp"
#include "stages/roads/road_nodes.hpp"

namespace brimsolt::stages::roads {

namespace {

constexpr std::int64_t FAR_AWAY = 1000000000;

// A node in a water zone (the sea's end of a link left to a teleporter): the zone is sea, it
// has no road network to join, and its object is reached by boat.
bool in_sea_zone(const generator::MapState& ctx, const RoadNode& node) {
    if (!node.zone) return false;
    const auto it = ctx.template_.zones.find(*node.zone);
    return it != ctx.template_.zones.end() && it->second.type == domain::rules::ZoneType::WATER;
}

// Whether a link of the template brings a road to the node's zone: a link with its road on
// that a road crosses (not a fictive link nor a portal). A zone whose every link leaves its
// road off asks for no road at its doors.
bool road_asked(const generator::MapState& ctx, const RoadNode& node) {
    if (!node.zone) return false;
    using domain::rules::ConnectionType;
    return std::any_of(ctx.template_.connections.begin(), ctx.template_.connections.end(), [&](const auto& link) {
        return link.road && link.type != ConnectionType::FICTIVE && link.type != ConnectionType::PORTAL &&
               (link.zone_a == *node.zone || link.zone_b == *node.zone);
    });
}

}  // namespace

void _ensure_portal_roads(generator::MapState& ctx) {
    std::vector<RoadNode> served;
    for (const RoadNode& node : _road_nodes(ctx)) {
        const Cell visit = placement::_visit_of(ctx, node.anchor);
        if (_door_served(ctx, visit)) {
            served.push_back(node);
            continue;
        }
        // A node without a zone (a mirror portal of a map without a centre) has no network to
        // join and no start to come from.
        if (!node.zone || in_sea_zone(ctx, node)) continue;
        for (const std::optional<Cell>& start : _zone_anchors(ctx, *node.zone, node.anchor, served)) {
            if (road_to_object(ctx, node.anchor, *node.zone, start) || _door_served(ctx, visit)) {
                served.push_back(node);
                break;
            }
        }
    }
    std::vector<Cell> missing;
    std::vector<std::string> faults;
    for (const RoadNode& node : _road_nodes(ctx)) {
        if (in_sea_zone(ctx, node) || !road_asked(ctx, node) || _door_served(ctx, placement::_visit_of(ctx, node.anchor)))
            continue;
        missing.push_back(node.anchor);
        faults.push_back((node.zone ? "zone " + node.zone->str() + ": " : std::string()) + "no road reaches the door of " +
                         cell_text(node.anchor));
    }
    if (missing.empty()) return;
    std::string list;
    for (const Cell& c : missing) list += (list.empty() ? "" : ", ") + cell_text(c);
    core::console() << "    !! " << missing.size() << " road node(s) STILL have no road at the door: "
                    << list << "\n";
    ctx.faults.insert(ctx.faults.end(), faults.begin(), faults.end());
}

void _hook_guard_approaches(generator::MapState& ctx) {
    for (const RoadNode& node : _road_nodes(ctx)) {
        std::vector<Cell> guards;
        for (const Cell& g : placement::guard_calc::obj_guard_cells(ctx, node.anchor))
            if (ctx.geo().in_diamond(g.r, g.c) && ctx.can_paint_road(g)) guards.push_back(g);
        if (guards.empty()) continue;
        const CellSet roads = *ctx.road();
        if (std::any_of(guards.begin(), guards.end(), [&](Cell g) { return roads.contains(g); }))
            continue;
        if (!_door_served(ctx, placement::_visit_of(ctx, node.anchor))) continue;
        if (!node.zone) continue;
        std::vector<std::pair<std::int64_t, Cell>> order;
        for (const Cell& g : guards) order.push_back({_dist_to_nearest_road(g, roads), g});
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        const Regions only{*node.zone};
        for (const auto& [dist, g] : order)
            if (road_to_network(ctx, g, only)) break;
    }
}

std::int64_t _dist_to_nearest_road(Cell cell, const CellSet& roads) {
    std::int64_t best = FAR_AWAY;
    for (const Cell& r : roads)
        best = std::min<std::int64_t>(best, core::chebyshev(cell, r));
    return best;
}

void _roads_onto_visits(generator::MapState& ctx) {
    CellSet work = *ctx.road();
    CellSet visits;
    for (const RoadNode& node : _road_nodes(ctx))
        for (const Cell& v : placement::_visits_of(ctx, node.anchor)) visits.insert(v);
    for (bool changed = true; changed;) {
        changed = false;
        for (const Cell& v : visits) {
            if (work.contains(v) || !ctx.can_paint_road(v)) continue;
            const bool touches = std::any_of(data::rmg_dirs::_8NB.begin(), data::rmg_dirs::_8NB.end(),
                                             [&](Cell d) { return work.contains(v + d); });
            if (!touches) continue;
            ctx.reserve_road(v);
            work.insert(v);
            changed = true;
        }
    }
}

}  // namespace brimsolt::stages::roads
