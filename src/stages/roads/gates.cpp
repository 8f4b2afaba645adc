#include "stages/roads/gates.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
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

// The zone's dry ground that `start` stands on: its cells off the sea reached from there by
// the walker's step rule (a diagonal step needs a dry shoulder of the zone); empty when
// `start` is not such a cell.
CellSet dry_ground(const generator::MapState& ctx, const ZoneId& z, Cell start) {
    const auto dry = [&](Cell c) {
        if (!in_diamond(ctx, c) || ctx.water_cells().count(c)) return false;
        const auto it = ctx.region().find(c);
        return it != ctx.region().end() && it->second == RegionValue(z);
    };
    CellSet seen;
    if (!dry(start)) return seen;
    std::vector<Cell> todo{start};
    seen.insert(start);
    while (!todo.empty()) {
        const Cell c = todo.back();
        todo.pop_back();
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) {
                const Cell n{c.r + dr, c.c + dc};
                if ((dr == 0 && dc == 0) || seen.contains(n) || !dry(n)) continue;
                if (dr != 0 && dc != 0 && !dry({c.r + dr, c.c}) && !dry({c.r, c.c + dc})) continue;
                seen.insert(n);
                todo.push_back(n);
            }
    }
    return seen;
}

// The shortest way by side steps from `door` over the zone's cells, sea or dry, to a cell of
// `ground`, in the order walked (the door first); empty when the door is on it or none leads
// there.
std::vector<Cell> way_to(const generator::MapState& ctx, const ZoneId& z, Cell door, const CellSet& ground) {
    if (ground.contains(door)) return {};
    const auto in_zone = [&](Cell c) {
        if (!in_diamond(ctx, c)) return false;
        const auto it = ctx.region().find(c);
        return it != ctx.region().end() && it->second == RegionValue(z);
    };
    std::map<Cell, Cell> from{{door, door}};
    std::vector<Cell> queue{door};
    for (std::size_t h = 0; h < queue.size(); ++h) {
        const Cell c = queue[h];
        for (const Cell d : {Cell{-1, 0}, Cell{0, -1}, Cell{0, 1}, Cell{1, 0}}) {
            const Cell n{c.r + d.r, c.c + d.c};
            if (from.count(n) || !in_zone(n)) continue;
            from.emplace(n, c);
            if (ground.contains(n)) {
                std::vector<Cell> way;
                for (Cell x = c; x != door; x = from.at(x)) way.push_back(x);
                way.push_back(door);
                std::reverse(way.begin(), way.end());
                return way;
            }
            queue.push_back(n);
        }
    }
    return {};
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
            // A door whose zone's land lies off that axis (the sea fills the zone beside the
            // gate) is still parted from the zone's town (or, in a zone without one, from the
            // ground of its centre), which its road must reach: the shortest way over the
            // zone's own cells from the door to that dry ground is kept dry too.
            for (const auto& [door, zone] :
                 {std::pair{*rec.near_door, RegionValue(rec.near)}, std::pair{*rec.far_door, rec.far}}) {
                const std::optional<ZoneId> z = zone.zone();
                if (!z || ctx.water_cells().empty()) continue;
                const std::vector<Cell>* towns = towns_of(ctx, zone);
                const auto centre = ctx.zc.find(*z);
                if (!towns && centre == ctx.zc.end()) continue;
                const Cell home = towns ? towns->front() : centre->second;
                for (const Cell& c : way_to(ctx, *z, door, dry_ground(ctx, *z, home))) dry(c);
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
