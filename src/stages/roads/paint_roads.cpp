/*
 * Turns the road layer into painted tiles. The layer is first cut down to the cells where a road
 * may stand, then rid of components that join fewer than two nodes, and only then read for soil
 * and painting. The order matters, because removing single cells can split a road into new
 * fragments.
 */
#include "stages/roads/paint_roads.hpp"

#include <ostream>
#include <string>

#include "core/console.hpp"
#include "data/rmg_dirs.hpp"
#include "domain/template.hpp"
#include "generator/map_state.hpp"
#include "stages/roads/components.hpp"
#include "stages/roads/road_nodes.hpp"
#include "stages/roads/road_paint.hpp"

namespace brimsolt::stages::roads {

namespace {

using domain::RegionValue;

bool passage_ground(const RegionValue& reg) {
    return reg.str().rfind(domain::PASSAGE_PREFIX, 0) == 0;
}

}  // namespace

void paint_roads(generator::MapState& ctx) {
    const int road_kind = checked_road_kind(ctx.template_.road_type, ctx.template_.name);
    _keep_legal_roads(ctx);
    // Copied after the cleaning, so dropped cells get neither soil nor road tiles.
    const std::vector<Cell> road(ctx.road()->begin(), ctx.road()->end());
    const auto& region = ctx.region();
    for (const Cell& c : road) {
        const auto it = region.find(c);
        int soil;
        // Passage ground is tested before the zone case and takes the soil of the centre zone, not
        // one of its own.
        if (it != region.end() && passage_ground(it->second))
            soil = ctx._zone_soil(ctx.center);
        else if (it == region.end() || it->second.is_barrier())
            soil = ctx._barrier_soil(c.r, c.c);
        else
            soil = ctx._zone_soil(it->second.zone_id());
        ctx._set_tile(c.r, c.c, soil);
        // The tile is land now: a kept road cell on water stops being water.
        if (ctx.water_cells().erase(c)) ctx.occ().discard_water_cell(c);
    }
    clear_road(*ctx.map);
    paint_road(*ctx.map, road, road_kind, &ctx.rng);
}

void _keep_legal_roads(generator::MapState& ctx) {
    CellSet doors;
    // The doorsteps of destinations are exempt from the ground test, so a road keeps its last
    // cells at a door even on water or barrier.
    for (const Cell& d : _road_destinations(ctx))
        for (const Cell& c : _visit_doorstep(d)) doors.insert(c);
    const CellSet none;
    const CellSet& corridor = ctx._gate_clear ? *ctx._gate_clear : none;
    const auto& region = ctx.region();
    CellSet keep;
    for (const Cell& c : *ctx.road()) {
        const auto it = region.find(c);
        // A cell the region map lacks is not zone ground and survives only through the corridor or
        // a doorstep.
        const bool in_zone = it != region.end() && !it->second.is_barrier() &&
                             !passage_ground(it->second) && !ctx.water_cells().count(c);
        if (in_zone || corridor.contains(c) || doors.contains(c)) keep.insert(c);
    }
    ctx.set_road(keep);
    _drop_pointless_roads(ctx);
}

std::vector<CellSet> _fragments(const generator::MapState& ctx) {
    std::vector<CellSet> out;
    for (CellSet& comp : _road_components(*ctx.road()))
        if (_nodes_at(ctx, comp).size() < 2) out.push_back(std::move(comp));
    return out;
}

void _drop_pointless_roads(generator::MapState& ctx) {
    // Listed once, before anything is erased: whole components go, so the removal cannot split or
    // shorten those that stay.
    const std::vector<CellSet> left = _fragments(ctx);
    if (left.empty()) return;
    CellSet keep = *ctx.road();
    std::size_t cells = 0;
    for (const CellSet& f : left) {
        cells += f.size();
        for (const Cell& c : f) keep.erase(c);
    }
    ctx.set_road(keep);
    core::console() << "    roads: dropped " << left.size() << " fragment(s) (" << cells
                    << " cells) connecting fewer than two destinations\n";
}

}  // namespace brimsolt::stages::roads
