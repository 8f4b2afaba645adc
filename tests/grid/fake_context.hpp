// A small generation context for the grid's cell services: a size-76 map with its facade,
// the occupancy operations the facade calls (as the context does them), plain members for
// the rest, and logs of the calls into later subsystems when a test asks for them.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "grid/cell_context.hpp"
#include "grid/map_cells.hpp"
#include "grid/tile_map.hpp"

namespace brimsolt::testing_ctx {

using grid::cell_context::CellStatus;
using grid::cell_context::FreeOptions;
using grid::cell_context::NearestOptions;
using grid::cell_context::OccupyOptions;
using grid::cell_context::ZoneMap;
using core::Cell;
using grid::tile_map::Occ;

struct FakeContext : grid::cell_context::CellContext {
    explicit FakeContext(int map_size = 76) : geometry(map_size), cells(geometry) {
        cells.attach(*this);
        install_services(std::make_unique<Doubles>(*this));
    }

    // The installed cell services: the doubles below when set, else the interface's failure.
    struct Doubles : grid::cell_context::CellServices {
        explicit Doubles(FakeContext& owner) : ctx(owner) {}
        bool graft_visit(Cell v, const std::vector<Cell>& avoid) override {
            return ctx.graft ? ctx.graft(v, avoid) : CellServices::graft_visit(v, avoid);
        }
        bool free_at(Cell a, const FreeOptions& o) const override {
            return ctx.free ? ctx.free(a, o) : CellServices::free_at(a, o);
        }
        std::optional<Cell> nearest_free(Cell a, const NearestOptions& o) const override {
            return ctx.nearest ? ctx.nearest(a, o) : CellServices::nearest_free(a, o);
        }
        FakeContext& ctx;
    };

    grid::map_geometry::MapGeometry geometry;
    grid::map_cells::MapCells cells;
    ZoneMap<std::vector<Cell>> town_pos;
    ZoneMap<std::vector<Cell>> key_points;
    ZoneMap<Cell> zc;
    std::optional<grid::cell_set::CellSet> _gate_lines;
    grid::tile_map::TileMapPtr tm;
    std::vector<int> terrain;  // base terrain by tile index; empty reads as all land
    std::vector<std::string> objects;
    // Doubles of the later subsystems; absent ones fall back to the interface's failure.
    std::function<bool(Cell, const std::vector<Cell>&)> graft;
    std::function<bool(Cell, const FreeOptions&)> free;
    std::function<std::optional<Cell>(Cell, const NearestOptions&)> nearest;
    std::vector<std::string> calls;  // the occupancy operations called, in order
    // The record library: (bytes, fields) by type in library order, once `has_library`.
    bool has_library = false;
    std::vector<std::pair<std::string, core::Json>> library;
    std::function<std::string(const std::string&)> neutral;

    grid::map_geometry::MapGeometry& geo() const override {
        return const_cast<grid::map_geometry::MapGeometry&>(geometry);
    }
    grid::map_cells::MapCells& cell_facade() const override {
        return const_cast<grid::map_cells::MapCells&>(cells);
    }
    grid::tile_map::detail::TileMapBase_& occ() const { return *cells.occ; }

    void occupy_body(Cell c, OccupyOptions o = {}) override {
        log("occupy_body", c);
        occ().add_flag(c, Occ::PLACED | (o.solid ? Occ::SOLID.value : 0u) | (o.obstacle ? Occ::OBSTACLE.value : 0u));
        if (occ().blocks_foot(c)) discard_free_path(c);
    }
    void record_body(const std::vector<Cell>& cs) override {
        for (const Cell& c : cs) {
            log("record_body", c);
            occ().add_flag(c, Occ::OBJ_BODY);
            if (occ().blocks_foot(c)) discard_free_path(c);
        }
    }
    void discard_free_path(Cell c) override {
        log("discard_free_path", c);
        occ().discard_flag(c, Occ::FREE_PATHS);
    }
    void reserve_visit(Cell c) override {
        log("reserve_visit", c);
        occ().add_flag(c, Occ::VISIT_CELLS | Occ::CLEAR);
        occ().discard_flag(c, Occ::SOLID);
    }
    void reserve_clear(Cell c) override {
        log("reserve_clear", c);
        occ().add_flag(c, Occ::CLEAR);
    }
    void reserve_safe(Cell c) override {
        log("reserve_safe", c);
        occ().add_flag(c, Occ::SAFE_ZONE);
    }
    void reserve_road(Cell c) override {
        log("reserve_road", c);
        if (!cells.is_road_forbidden(c) && !cells.blocks_road(c)) occ().add_flag(c, Occ::ROAD);
    }
    CellStatus cell_status(Cell c) const override {
        CellStatus s;
        s.cell = c;
        s.blocks_foot = occ().blocks_foot(c);
        return s;
    }
    // The GUARD view, cached against the grid's change counter.
    std::shared_ptr<const grid::cell_set::CellSet> guard() const override {
        if (!guard_cache || guard_ver != occ().ver()) {
            guard_cache = std::make_shared<grid::cell_set::CellSet>(occ().members(Occ::GUARD));
            guard_ver = occ().ver();
        }
        return guard_cache;
    }
    void _note_guard(Cell c) const override {
        if (guard_cache && guard_ver == occ().ver()) guard_cache->insert(c);
    }

    const ZoneMap<std::vector<Cell>>& town_pos_map() const override { return town_pos; }
    ZoneMap<std::vector<Cell>>& key_points_map() override { return key_points; }
    const ZoneMap<Cell>& zc_map() const override { return zc; }
    const grid::cell_set::CellSet* gate_lines() const override {
        return _gate_lines ? &*_gate_lines : nullptr;
    }
    const grid::tile_map::detail::TileMapBase_* role_map() const override { return tm.get(); }
    std::optional<int> base_terrain(std::int64_t index) const override {
        if (terrain.empty()) return 1;
        if (index < 0 || index >= static_cast<std::int64_t>(terrain.size())) return std::nullopt;
        return terrain[static_cast<std::size_t>(index)];
    }
    const std::vector<std::string>& object_records() const override { return objects; }


    void each_library_record(
        const std::function<void(const std::string&, const core::Json&)>& visit) const override {
        if (!has_library) return CellContext::each_library_record(visit);
        for (const auto& [blob, fields] : library) visit(blob, fields);
    }
    std::string neutral_record(const std::string& blob) const override {
        return neutral ? neutral(blob) : CellContext::neutral_record(blob);
    }

    // Sets the terrain of one cell (the vector grows to the whole level on first use).
    void set_terrain(Cell c, int id) {
        if (terrain.empty()) terrain.assign(static_cast<std::size_t>(geometry.tiles_per_level), 1);
        terrain[static_cast<std::size_t>(*geometry.tile_index(c.r, c.c))] = id;
    }

private:
    void log(const char* op, Cell c) {
        calls.push_back(std::string(op) + "(" + std::to_string(c.r) + "," + std::to_string(c.c) + ")");
    }
    mutable std::shared_ptr<grid::cell_set::CellSet> guard_cache;
    mutable std::int64_t guard_ver = -1;
};

}  // namespace brimsolt::testing_ctx
