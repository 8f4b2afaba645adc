// Small worlds for the sealing tests: a context on the smallest map whose cells are drawn in
// characters, and doubles of the sealing steps that record what they were asked.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "generator/context_fixture.hpp"
#include "generator/map_state.hpp"
#include "grid/cell_print.hpp"
#include "grid/map_cells.hpp"
#include "grid/map_geometry.hpp"
#include "grid/tile_map.hpp"
#include "mapfile/h4c_map.hpp"
#include "placement/services_fixture.hpp"
#include "stages/seals/seals.hpp"

namespace brimsolt::stages::testing {

using core::Cell;
using domain::ZoneId;
using grid::cell_set::CellSet;
using generator::MapState;
using grid::tile_map::Occ;

// A record: a zero position header and a tail naming the object.
inline std::string record(const std::string& tail) { return std::string(12, '\0') + tail; }

// `Base` (a user of the sealing steps) with doubles of them: blockers are named records
// ("wb<soil>", "mt<soil>") for the soils listed; the doorstep index answers from
// `last_doorsteps`; a guard is a GUARD flag. Every call is logged in order.
template <class Base>
struct Faked : Base {
    std::set<int> wb_soils{1, 2, 3, 4, 5, 6, 7, 8};
    std::set<int> mt_soils{1, 2, 3, 4, 5, 6, 7, 8};
    CellSet last_doorsteps;
    bool guards_fit = true;
    std::vector<std::string> log;

protected:
    std::optional<std::string> pick_walk_blocker(MapState&, int soil) override {
        log.push_back("wb" + std::to_string(soil));
        if (!wb_soils.count(soil)) return std::nullopt;
        return record("wb" + std::to_string(soil));
    }
    std::optional<std::string> pick_1x1_mountain(MapState&, int soil) override {
        log.push_back("mt" + std::to_string(soil));
        if (!mt_soils.count(soil)) return std::nullopt;
        return record("mt" + std::to_string(soil));
    }
    bool is_last_doorstep(MapState&, Cell c, std::optional<Cell>) override { return last_doorsteps.contains(c); }
    seals::GuardStacks guard_stacks(MapState&, double value, const ZoneId& zone) override {
        log.push_back("stacks " + std::to_string(static_cast<long long>(value)) + " " + zone.repr());
        return seals::GuardStacks{{}, 2};
    }
    bool place_guard(MapState& ctx, Cell c, const std::string& subtype, const seals::GuardStacks&,
                     bool gate_guard) override {
        log.push_back("guard " + subtype + (gate_guard ? " gate" : ""));
        if (!guards_fit) return false;
        ctx.seat_guard(c);
        return true;
    }
};
using FakeSealing = Faked<seals::Sealing>;

// A context on the 76-cell map over the portable store. The whole diamond is first given
// regions by `base` (absent: none) and flags `fill`; then `draw` paints a window whose top
// left cell is `origin`.
//   regions: '1'..'9' zone, '#' barrier, '-' none, ' ' keep
//   flags:   '.' nothing, 'o' obstacle (placed), 'G' guard, 'R' road, 'V' visit cell,
//            'B' object body (placed, solid), '~' water, 'S' safe zone, 'F' free path,
//            ' ' keep
struct SealWorld {
    domain::template_::Template tmpl;
    std::unique_ptr<MapState> ctx;

    explicit SealWorld(bool with_centre = false, int map_size = 76)
        : tmpl(generator::testing::cross(map_size, with_centre)) {
        ctx = brimsolt::placement::testing::serviced(generator::testing::make_state(tmpl));
        ctx->cells->occ = std::make_unique<grid::tile_map::detail::PyTileMap_>(ctx->geo());
        ctx->cells->free_paths = grid::map_cells::detail::Skeleton_(*ctx->cells->occ);
        ctx->region().clear();
    }

    SealWorld(const SealWorld&) = delete;  // the context holds the template by reference
    SealWorld& operator=(const SealWorld&) = delete;

    MapState& operator*() { return *ctx; }
    MapState* operator->() { return ctx.get(); }

    // Every diamond cell gets the region `pick(cell)` gives (none for absent) and `flags`.
    template <class Pick>
    void base(Pick&& pick, std::uint32_t flags = 0) {
        for (const auto& t : ctx->geo().iter_cells()) {
            const Cell c{static_cast<int>(t.row), static_cast<int>(t.col)};
            if (auto r = pick(c)) ctx->region().insert_or_assign(c, *r);
            if (flags) ctx->occ().add_flag(c, flags);
        }
    }

    void draw(Cell origin, const std::vector<std::string>& regions, const std::vector<std::string>& flags) {
        for (std::size_t r = 0; r < regions.size(); ++r)
            for (std::size_t c = 0; c < regions[r].size(); ++c)
                region_at(origin + Cell{static_cast<int>(r), static_cast<int>(c)}, regions[r][c]);
        for (std::size_t r = 0; r < flags.size(); ++r)
            for (std::size_t c = 0; c < flags[r].size(); ++c)
                flag_at(origin + Cell{static_cast<int>(r), static_cast<int>(c)}, flags[r][c]);
        ctx->occ().sync_aux(*ctx);
    }

    void region_at(Cell cell, char ch) {
        auto& region = ctx->region();
        if (ch == ' ') return;
        if (ch == '-') {
            region.erase(cell);
        } else if (ch == '#') {
            region.insert_or_assign(cell, domain::BarrierRegion{});
        } else {
            region.insert_or_assign(cell, ZoneId(ch - '0'));
        }
    }

    void flag_at(Cell cell, char ch) {
        auto& occ = ctx->occ();
        if (ch == ' ') return;
        occ.discard_flag(cell, 0x7FF);
        ctx->water_cells().erase(cell);
        switch (ch) {
            case 'o': occ.add_flag(cell, Occ::PLACED | Occ::OBSTACLE); break;
            case 'G': occ.add_flag(cell, Occ::GUARD | Occ::PLACED); break;
            case 'R': occ.add_flag(cell, Occ::ROAD); break;
            case 'V': occ.add_flag(cell, Occ::VISIT_CELLS); break;
            case 'B': occ.add_flag(cell, Occ::PLACED | Occ::SOLID | Occ::OBJ_BODY); break;
            case 'S': occ.add_flag(cell, Occ::SAFE_ZONE); break;
            case 'F': occ.add_flag(cell, Occ::FREE_PATHS); break;
            case '~': ctx->water_cells().insert(cell); break;
            default: break;
        }
    }

    // The tails of the records the map gained, in order.
    std::vector<std::string> tails(std::size_t from = 0) const {
        std::vector<std::string> out;
        for (std::size_t i = from; i < ctx->map->objects.size(); ++i) out.push_back(ctx->map->objects[i].substr(12));
        return out;
    }
};

inline std::vector<Cell> cells_of(const CellSet& s) { return s.to_vector(); }

}  // namespace brimsolt::stages::testing
