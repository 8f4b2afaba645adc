#include "stages/roads/gates.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>

#include "core/cell_distance.hpp"
#include "core/cell_text.hpp"
#include "core/console.hpp"
#include "generator/map_state.hpp"
#include "grid/map_geometry.hpp"
#include "stages/roads/state.hpp"

namespace brimsolt::stages::roads {

namespace {

using domain::RegionValue;
using domain::ZoneId;
using grid::cell_set::CellSet;

// How far past its door a lane is carried over shore water at most.
constexpr int LANE_SHORE_REACH = 16;

bool in_diamond(const generator::MapState& ctx, Cell c) { return ctx.geo().in_diamond(c.r, c.c); }

const std::vector<Cell>* towns_of(const generator::MapState& ctx, const RegionValue& zone) {
    const std::optional<ZoneId> z = zone.zone();
    if (!z) return nullptr;
    const auto it = ctx.town_pos.find(*z);
    if (it == ctx.town_pos.end() || it->second.empty()) return nullptr;
    return &it->second;
}

}  // namespace

std::vector<Cell> _line_cells(Cell p0, Cell p1) {
    const int dr = p1.r - p0.r, dc = p1.c - p0.c;
    int steps = core::chebyshev(p0, p1);
    if (steps == 0) steps = 1;
    std::vector<Cell> out;
    out.reserve(static_cast<std::size_t>(steps) + 1);
    for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(steps);
        const double row = static_cast<double>(p0.r) + static_cast<double>(dr) * t;
        const double col = static_cast<double>(p0.c) + static_cast<double>(dc) * t;
        // nearbyint rounds half to even under the default rounding mode.
        out.push_back({static_cast<int>(std::nearbyint(row)), static_cast<int>(std::nearbyint(col))});
    }
    return out;
}

void reserve_road_corridors(generator::MapState& ctx) {
    if (!ctx._gate_clear) return;
    CellSet& gc = *ctx._gate_clear;
    for (const auto& rec : ctx.gate_list) {
        if (!rec.conn.road) continue;
        // The lane through the gate runs from door to door: where a door lies on a zone's
        // shore water, the lane is kept dry so that it meets the corridor and the zone's land.
        if (rec.near_door && rec.far_door) {
            std::vector<Cell> lane;
            if (rec.line && !rec.line->empty()) {
                lane = *rec.line;
            } else {
                lane = _line_cells(*rec.near_door, rec.cell);
                const std::vector<Cell> back = _line_cells(rec.cell, *rec.far_door);
                lane.insert(lane.end(), back.begin(), back.end());
            }
            const auto dry = [&](Cell c) {
                if (!in_diamond(ctx, c) || !ctx.water_cells().count(c)) return;
                ctx.water_cells().erase(c);
                ctx.occ().discard_water_cell(c);
                ctx.water_deep.erase(c);
                ctx.add_free_path(c);
                gc.insert(c);
            };
            for (const Cell& c : lane) dry(c);
            // Past a door the lane goes on along its axis, away from the gate, over the zone's
            // shore water until it meets the zone's land.
            for (const Cell& door : {*rec.near_door, *rec.far_door}) {
                const Cell step{(door.r > rec.cell.r) - (door.r < rec.cell.r),
                                (door.c > rec.cell.c) - (door.c < rec.cell.c)};
                if (step.r == 0 && step.c == 0) continue;
                Cell c{door.r + step.r, door.c + step.c};
                for (int k = 0; k < LANE_SHORE_REACH && in_diamond(ctx, c) && ctx.water_cells().count(c); ++k) {
                    dry(c);
                    c = {c.r + step.r, c.c + step.c};
                }
            }
        }
        for (const RegionValue& zone : {RegionValue(rec.near), rec.far}) {
            const std::vector<Cell>* towns = towns_of(ctx, zone);
            if (!towns) continue;
            for (const Cell& p : _line_cells(rec.cell, towns->front()))
                for (int dr = -1; dr <= 1; ++dr)
                    for (int dc = -1; dc <= 1; ++dc) {
                        const Cell c{p.r + dr, p.c + dc};
                        if (!in_diamond(ctx, c)) continue;
                        ctx.water_cells().erase(c);
                        ctx.occ().discard_water_cell(c);
                        ctx.water_deep.erase(c);
                        ctx.add_free_path(c);
                        gc.insert(c);
                    }
        }
    }
}

void _reserve_gate_lane(generator::MapState& ctx, const generator::GateRecord& rec) {
    if (!rec.conn.road) return;
    if (!rec.near_door || !rec.far_door) {
        std::string missing;
        if (!rec.near_door) missing = "near=" + rec.near.str();
        if (!rec.far_door) missing += (missing.empty() ? "" : ", ") + ("far=" + rec.far.str());
        core::console() << "    !! gate " << cell_text(rec.cell) << ": crossing axis never reaches "
                        << missing << " \u2014 that side's roads cannot join the network\n";
        return;
    }
    const Cell an = *rec.near_door, af = *rec.far_door;
    std::vector<Cell> lane;
    if (rec.line && !rec.line->empty()) {
        lane = *rec.line;
    } else {
        lane = _line_cells(an, rec.cell);
        const std::vector<Cell> back = _line_cells(rec.cell, af);
        lane.insert(lane.end(), back.begin(), back.end());
    }
    std::stable_sort(lane.begin(), lane.end());
    for (const Cell& c : lane) {
        if (!in_diamond(ctx, c)) continue;
        ctx.add_free_path(c);
        if (!ctx.can_paint_road(c)) continue;
        ctx.reserve_road(c);
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) ctx.reserve_clear({c.r + dr, c.c + dc});
    }
    std::optional<CellSet>& ends = stages::roads::caches(ctx).road_ends;
    if (!ends) ends.emplace();
    ends->insert(an);
    ends->insert(af);
}

}  // namespace brimsolt::stages::roads
