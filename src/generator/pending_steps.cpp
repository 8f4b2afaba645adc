/*
 * Every entry throws as soon as it is called, without touching the map state it is given, so a
 * generation that reaches one ends at that step.
 */
#include "generator/pending_steps.hpp"

#include <string>

#include "core/errors.hpp"

namespace brimsolt::generator::pending {

namespace {

// The stage text is whatever the caller passes and need not match the function's name:
// zone_portals reports PortalStage.
[[noreturn]] void missing(const char* stage) {
    throw core::InternalError(std::string("the stage ") + stage + " is not built yet");
}

}  // namespace

void water_adopter(MapState&) { missing("WaterAdopterStage"); }
void reserve_road_corridors(MapState&) { missing("reserve_road_corridors"); }
void shipyards(MapState&) { missing("ShipyardStage"); }
void graph_portals(MapState&) { missing("GraphPortalStage"); }
void zone_portals(MapState&) { missing("PortalStage"); }
void reserve_critical_roads(MapState&) { missing("reserve_critical_roads"); }
void guards(MapState&) { missing("GuardStage"); }
void paint_roads(MapState&) { missing("paint_roads"); }
void entrances(MapState&) { missing("EntranceStage"); }
void water_content(MapState&) { missing("WaterContentStage"); }

}  // namespace brimsolt::generator::pending
