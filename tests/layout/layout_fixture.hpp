// Small templates and contexts for the layout tests: a context built without the record
// library or the special-object managers, which the zone layout never reads.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/template.hpp"
#include "domain/zone.hpp"
#include "generator/map_state.hpp"
#include "layout/skeleton.hpp"
#include "layout/zone_placer.hpp"

namespace layout_test {

using brimsolt::domain::ZoneId;
using brimsolt::domain::connection::Connection;
using brimsolt::domain::template_::Template;
using brimsolt::domain::zone::Zone;
using brimsolt::domain::rules::ZoneType;
using brimsolt::generator::MapState;
using brimsolt::generator::MapStateOptions;

struct ZoneSpec {
    ZoneId id;
    ZoneType type;
    std::string slot;
    int base_size = 30;
};

// Zones are stored under their id, so if two specs share an id the later one replaces the earlier.
// No connections are added here; a test that needs some puts them on the returned template, for
// example with link().
inline Template make_template(const std::vector<ZoneSpec>& zones, std::string region_mode = "voronoi",
                              int map_size = 76) {
    // Only the map size, the region mode and the zones are set; the other fields keep the defaults
    // of Template.
    Template t;
    t.map_size = map_size;
    t.region_mode = std::move(region_mode);
    for (const auto& z : zones) {
        t.zones.insert_or_assign(z.id, Zone{.id = z.id, .type = z.type, .base_size = z.base_size, .slot = z.slot});
    }
    return t;
}

// A side left as nullopt stays unset on the connection, and the connection type keeps its default.
inline Connection link(ZoneId a, ZoneId b, std::optional<std::string> side_a = std::nullopt,
                       std::optional<std::string> side_b = std::nullopt) {
    Connection c;
    c.zone_a = std::move(a);
    c.zone_b = std::move(b);
    c.side_a = std::move(side_a);
    c.side_b = std::move(side_b);
    return c;
}

// Four zones round a centre, in the default slots.
inline Template cross_template(std::string region_mode = "voronoi", int map_size = 76) {
    // Zone 5 alone gives a base size, 45; the other rows stop at the slot and so get the 30 of
    // ZoneSpec.
    return make_template({{1, ZoneType::TREASURE, "center"},
                          {2, ZoneType::PLAYER, "north"},
                          {3, ZoneType::PLAYER, "south"},
                          {4, ZoneType::NEUTRAL, "east"},
                          {5, ZoneType::NEUTRAL, "west", 45}},
                         std::move(region_mode), map_size);
}

// Runs the construction steps in order: the zones are placed on the bare state, then construction
// is finished, then the cell services are installed. The fixed default seed gives repeated runs
// the same input. The caller owns the context, and should keep `t` alive beside it.
inline std::unique_ptr<MapState> make_ctx(Template& t, std::int64_t seed = 7, bool penrose = false) {
    MapStateOptions options;
    options.seed = seed;
    options.use_penrose = penrose;
    options.library = brimsolt::generator::NO_LIBRARY;
    auto ctx = std::make_unique<MapState>(t, options);
    brimsolt::layout::zone_placer::place_zones(*ctx);
    ctx->finish_construction();
    brimsolt::layout::install_cell_services(*ctx);
    return ctx;
}

}  // namespace layout_test
