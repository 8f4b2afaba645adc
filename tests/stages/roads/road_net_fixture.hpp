// Generation contexts for the road network tests: a real MapState whose region map, road
// cells, doors and water are drawn by hand, and helpers that read the road layer back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/region.hpp"
#include "generator/context_fixture.hpp"
#include "generator/map_state.hpp"
#include "grid/cell_print.hpp"
#include "grid/cell_set.hpp"
#include "grid/map_cells.hpp"
#include "placement/services_fixture.hpp"
#include "road_cells.hpp"

namespace road_net {

using brimsolt::core::Cell;
using brimsolt::domain::BarrierRegion;
using brimsolt::domain::ZoneId;
using brimsolt::generator::GateRecord;
using brimsolt::generator::MapState;
using brimsolt::grid::tile_map::Occ;
using CellSet = brimsolt::grid::cell_set::CellSet;

// The first drawn cell: well inside the diamond of the smallest map.
inline constexpr Cell ORIGIN{30, 30};
inline Cell at(int r, int c) { return {ORIGIN.r + r, ORIGIN.c + c}; }

// A context over four zones without a centre whose region map is drawn from ORIGIN:
//   '1'..'4' zone cells      '#' barrier     ' ' no region
//   'R' road on zone 1       'S' road on zone 2     'B' road on the barrier
//   'D' a visit cell of zone 1 (no road)    '~' water of zone 1
//   'f' skeleton of zone 1   'g' gate-clear barrier  'G' gate-clear barrier road
struct Net {
    brimsolt::domain::template_::Template tmpl = brimsolt::generator::testing::cross(76, false);
    std::unique_ptr<MapState> ctx = brimsolt::placement::testing::serviced(brimsolt::generator::testing::make_state(tmpl));

    Net() { ctx->region().clear(); }
    explicit Net(const std::vector<std::string>& rows) : Net() { draw(rows); }

    void draw(const std::vector<std::string>& rows) {
        auto& region = ctx->region();
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t c = 0; c < rows[r].size(); ++c) {
                const Cell cell = at(static_cast<int>(r), static_cast<int>(c));
                const char ch = rows[r][c];
                if (ch == ' ') continue;
                if (ch == '#' || ch == 'B' || ch == 'g' || ch == 'G')
                    region.insert_or_assign(cell, BarrierRegion{});
                else if (ch >= '2' && ch <= '4')
                    region.insert_or_assign(cell, ZoneId(ch - '0'));
                else if (ch == 'S')
                    region.insert_or_assign(cell, ZoneId(2));
                else
                    region.insert_or_assign(cell, ZoneId(1));
                if (ch == 'R' || ch == 'S' || ch == 'B' || ch == 'G') ctx->occ().add_flag(cell, Occ::ROAD);
                if (ch == 'D') ctx->reserve_visit(cell);
                if (ch == '~') ctx->water_cells().insert(cell);
                if (ch == 'f') ctx->occ().add_flag(cell, Occ::FREE_PATHS);
                if (ch == 'g' || ch == 'G') gate_clear().insert(cell);
            }
        sync();
    }

    CellSet& gate_clear() {
        if (!ctx->_gate_clear) ctx->_gate_clear.emplace();
        return *ctx->_gate_clear;
    }
    // Mirrors the region, water and gate-clear layers into a native grid.
    void sync() { ctx->occ().sync_aux(*ctx); }

    // A road node's door: the anchor's visit cell is `door`, marked as a visit cell.
    void door(Cell anchor, Cell door_cell) {
        ctx->anchor_visit().insert_or_assign(anchor, door_cell);
        ctx->reserve_visit(door_cell);
    }
    void town(ZoneId zone, Cell anchor, Cell door_cell) {
        ctx->town_pos[zone].push_back(anchor);
        door(anchor, door_cell);
    }
    void roads(const std::vector<Cell>& cells) {
        for (const Cell& c : cells) ctx->occ().add_flag(c, Occ::ROAD);
    }
    CellSet road() const { return *ctx->road(); }
    // The road cells relative to ORIGIN.
    std::vector<Cell> drawn_road() const {
        std::vector<Cell> out;
        for (const Cell& c : road()) out.push_back(c - ORIGIN);
        return out;
    }

    MapState& operator*() { return *ctx; }
    MapState* operator->() { return ctx.get(); }
};

// A gate record between two zones with its doors (absent when not given).
inline GateRecord gate(ZoneId near, ZoneId far, Cell cell, Cell dir, std::optional<Cell> near_door,
                       std::optional<Cell> far_door, bool road = true) {
    GateRecord g;
    g.near = std::move(near);
    g.far = std::move(far);
    g.cell = cell;
    g.dir = dir;
    g.pre = cell - dir;
    g.post = cell + dir;
    g.conn.zone_a = g.near;
    g.conn.zone_b = g.far.zone_id();
    g.conn.road = road;
    g.near_door = near_door;
    g.far_door = far_door;
    return g;
}

using road_cells::joined;

}  // namespace road_net
