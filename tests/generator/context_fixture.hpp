// Templates and construction doubles for tests of the generation context.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/template.hpp"
#include "generator/shared.hpp"
#include "generator/stage.hpp"
#include "generator/map_state.hpp"

namespace brimsolt::generator::testing {

using domain::rules::ZoneType;
using domain::template_::Template;
using domain::zone::Zone;

inline Zone zone(ZoneId id, ZoneType type, std::string slot = "", int base_size = 30,
                 std::optional<int> owner = std::nullopt) {
    Zone z;
    z.id = id;
    z.type = type;
    z.slot = std::move(slot);
    z.base_size = base_size;
    z.owner = owner;
    return z;
}

// A centre (zone 0, base size 40) and four player or neutral zones on the four slots.
inline Template cross(int map_size = 76, bool with_centre = true) {
    Template t;
    t.map_size = map_size;
    if (with_centre) t.zones[ZoneId(0)] = zone(0, ZoneType::TREASURE, "center", 40);
    t.zones[ZoneId(1)] = zone(1, ZoneType::PLAYER, "north", 30, 0);
    t.zones[ZoneId(2)] = zone(2, ZoneType::PLAYER, "south", 30, 1);
    t.zones[ZoneId(3)] = zone(3, ZoneType::NEUTRAL, "east");
    t.zones[ZoneId(4)] = zone(4, ZoneType::NEUTRAL, "west");
    for (int i = 1; i <= 4; ++i) {
        domain::connection::Connection c;
        c.zone_a = with_centre ? ZoneId(0) : ZoneId(i);
        c.zone_b = with_centre ? ZoneId(i) : ZoneId(i % 4 + 1);
        t.connections.push_back(c);
    }
    return t;
}

// Construction doubles: no record library; the layouts draw a fixed number of uniforms from
// the run's generator and place every zone on a diagonal.
inline constexpr int ARRANGE_DRAWS = 3;
inline constexpr int FORCE_DRAWS = 5;

inline void place_doubles(MapState& s) {
    if (s.template_.region_mode == "arrangement") {
        for (int i = 0; i < ARRANGE_DRAWS; ++i) s.rng.uniform(0, 1);
        int k = 10;
        for (const auto& [z, zone] : s.template_.zones) s.zc[z] = Cell{k, k}, k += 5;
    } else if (s.template_.region_mode == "graph") {
        for (int i = 0; i < FORCE_DRAWS; ++i) s.rng.uniform(0, 1);
        ZoneMap<Cell> out;
        int k = 20;
        for (const auto& [z, size] : layout_sizes(s.template_)) out[z] = Cell{k, k + 1}, k += 3;
        s.zc = out;
    }
}

// A complete context made the way the driver makes one, with `place` as the zone placement
// between the two phases of construction.
inline std::unique_ptr<MapState> built_context(Template& t, MapStateOptions o,
                                               void (*place)(MapState&) = place_doubles) {
    auto s = std::make_unique<MapState>(t, std::move(o));
    place(*s);
    s->finish_construction();
    return s;
}

// The doubles' context, without a record library and at seed 1234 unless `o` gives one.
inline std::unique_ptr<MapState> make_state(Template& t, MapStateOptions o = {}) {
    if (!o.seed) o.seed = 1234;
    o.library = NO_LIBRARY;
    return built_context(t, std::move(o), place_doubles);
}

}  // namespace brimsolt::generator::testing
