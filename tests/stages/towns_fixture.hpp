// Real generation contexts for the town stage tests: a small template (two players, a
// neutral zone, a centre and, on request, a water zone whose cells are water) on the
// smallest map, partitioned, with its passages and skeleton, and the shipped record library.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/template.hpp"
#include "domain/zone.hpp"
#include "generator/map_state.hpp"
#include "layout/geometry_regions.hpp"
#include "layout/passages.hpp"
#include "layout/skeleton.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/services_fixture.hpp"

namespace brimsolt::stages::towns::testing {

using core::Cell;
using domain::ZoneId;
using domain::rules::ZoneType;
using generator::MapState;

inline mapfile::template_lib::TemplateLib& shipped_library() {
    static mapfile::template_lib::TemplateLib lib;
    return lib;
}

struct TownCounts {
    int owned = 0;
    int neutral = 0;
    std::optional<std::string> preset{};
    std::optional<std::string> neutral_preset{};
};

struct WorldOptions {
    bool water = false;  // a fifth, water zone whose cells are all water
    TownCounts player{.owned = 1, .neutral = 1};
    TownCounts neutral{.owned = 0, .neutral = 1};
    TownCounts centre{.owned = 0, .neutral = 1};
    std::string kind = "standard";
    int map_size = 76;
    std::int64_t seed = 11;
};

// Zone 0 the centre, 1 and 2 the players (owners 0 and 1), 3 neutral, 4 the water zone.
struct World {
    domain::template_::Template tmpl;
    std::unique_ptr<MapState> ctx;

    explicit World(const WorldOptions& o = {}) {
        tmpl.map_size = o.map_size;
        tmpl.kind = o.kind;
        tmpl.has_water = o.water;
        struct Spec {
            int id;
            ZoneType type;
            const char* slot;
            TownCounts towns;
            std::optional<int> owner;
        };
        std::vector<Spec> specs = {{0, ZoneType::TREASURE, "center", o.centre, std::nullopt},
                                   {1, ZoneType::PLAYER, "north", o.player, 0},
                                   {2, ZoneType::PLAYER, "south", o.player, 1},
                                   {3, ZoneType::NEUTRAL, "east", o.neutral, std::nullopt}};
        if (o.water) specs.push_back({4, ZoneType::WATER, "west", {}, std::nullopt});
        for (const Spec& s : specs) {
            domain::zone::Zone z;
            z.id = s.id;
            z.type = s.type;
            z.slot = s.slot;
            z.base_size = s.id == 0 ? 40 : 30;
            z.owner = s.owner;
            z.owned_towns = s.towns.owned;
            z.neutral_towns = s.towns.neutral;
            z.town_preset = s.towns.preset;
            z.neutral_town_preset = s.towns.neutral_preset;
            tmpl.zones[ZoneId(s.id)] = z;
        }
        const int outer = static_cast<int>(specs.size()) - 1;
        for (int i = 1; i <= outer; ++i) {
            domain::connection::Connection c;
            c.zone_a = 0;
            c.zone_b = i;
            tmpl.connections.push_back(c);
        }
        auto made = std::make_unique<MapState>(
            tmpl, generator::MapStateOptions{.seed = o.seed, .library = {.shared = false, .given = &shipped_library()}});
        made->finish_construction();  // the zones sit in their slots: no layout places them
        ctx = brimsolt::placement::testing::serviced(std::move(made));
        layout::geometry_regions::assign_regions(*ctx);
        layout::geometry_regions::_build_passages(*ctx, "thin");
        layout::geometry_regions::build_walkable(*ctx, ctx->FP_SPAN(), ctx->FP_DILATE());
        if (o.water) {
            for (const auto& [cell, value] : ctx->region())
                if (value == ZoneId(4)) ctx->water_cells().insert(cell);
        }
        // The native store takes the regions and water as the driver hands them over.
        ctx->occ().sync_aux(*ctx);
    }

    MapState& operator*() { return *ctx; }
    MapState* operator->() { return ctx.get(); }
};

}  // namespace brimsolt::stages::towns::testing
