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

// Construction doubles: the library steps do nothing; the layouts draw a fixed number of
// uniforms from the generator they are given and place every zone on a diagonal.
inline constexpr int ARRANGE_DRAWS = 3;
inline constexpr int FORCE_DRAWS = 5;

inline ConstructionHooks test_hooks() {
    ConstructionHooks h;
    h.prepare_lib = [](MapState&) {};
    h.prepare_lib_quests = [](MapState&) {};
    h.layout_arrange = [](MapState& s) {
        for (int i = 0; i < ARRANGE_DRAWS; ++i) s.rng.uniform(0, 1);
        int k = 10;
        for (const auto& [z, zone] : s.template_.zones) s.zc[z] = Cell{k, k}, k += 5;
    };
    h.force_place = [](const ZoneMap<int>& sizes, const std::vector<ZonePair>&, int,
                       core::Random& rng, const std::vector<ZoneId>&) {
        for (int i = 0; i < FORCE_DRAWS; ++i) rng.uniform(0, 1);
        ZoneMap<Cell> out;
        int k = 20;
        for (const auto& [z, size] : sizes) out[z] = Cell{k, k + 1}, k += 3;
        return out;
    };
    return h;
}

inline std::unique_ptr<MapState> make_state(Template& t, MapStateOptions o = {}) {
    if (!o.seed) o.seed = 1234;
    return std::make_unique<MapState>(t, std::move(o), test_hooks());
}

}  // namespace brimsolt::generator::testing
