// The extra-large template of the layout and sea benchmarks: a centre and four outer zones on
// the 304 map, in the voronoi mode, joined to the centre and in a ring.
#pragma once

#include "domain/template.hpp"
#include "generator/map_state.hpp"

namespace brimsolt::bench {

inline domain::template_::Template xl_cross() {
    domain::template_::Template tmpl;
    tmpl.map_size = 304;
    const char* slots[] = {"center", "north", "south", "east", "west"};
    for (int i = 0; i < 5; ++i) {
        domain::zone::Zone z;
        z.id = i;
        z.type = i == 0 ? domain::rules::ZoneType::TREASURE
                        : i <= 2 ? domain::rules::ZoneType::PLAYER : domain::rules::ZoneType::NEUTRAL;
        z.slot = slots[i];
        z.base_size = i == 0 ? 40 : 30;
        if (i == 1 || i == 2) z.owner = i - 1;
        tmpl.zones[domain::ZoneId(i)] = z;
    }
    for (int i = 1; i <= 4; ++i) {
        domain::connection::Connection c;
        c.zone_a = 0;
        c.zone_b = i;
        tmpl.connections.push_back(c);
        c.zone_a = i;
        c.zone_b = i % 4 + 1;
        tmpl.connections.push_back(c);
    }
    return tmpl;
}

}  // namespace brimsolt::bench
