// Generation steps whose stages are not in this build yet. Each fails plainly with an
// InternalError naming its stage; a stage that lands replaces its entry here by its own
// entry point in the driver's step table.
#pragma once

namespace brimsolt::generator {

class MapState;

namespace pending {

void water_adopter(MapState& ctx);
void reserve_road_corridors(MapState& ctx);
void shipyards(MapState& ctx);
void graph_portals(MapState& ctx);
void zone_portals(MapState& ctx);
void reserve_critical_roads(MapState& ctx);
void guards(MapState& ctx);
void paint_roads(MapState& ctx);
void entrances(MapState& ctx);
void water_content(MapState& ctx);

}  // namespace pending

}  // namespace brimsolt::generator
