// The console summary of a finished generation and the skeleton demonstration, both for the
// generator's developer command line.
#pragma once

#include "generator/map_state.hpp"

namespace brimsolt::driver {

using generator::MapState;
// Prints the map line, the content line and one line per zone of the finished map of `ctx`.
void report(const MapState& ctx);

// Builds only regions, passages, the free-path skeleton (every cell within `span` of it),
// the towns and the painted soil, with the skeleton painted as roads; returns the context's
// map document, not saved.
mapfile::h4c_map::H4CMap& skeleton_demo(MapState& ctx, int span = 4);

}  // namespace brimsolt::driver
