/*
 * Each stage forwards the MapState to one road function; the corridor stage then syncs gate-clear
 * cells, an order that lets the sync follow the reservation.
 */
#include "stages/roads/road_stages.hpp"

#include "stages/roads/gates.hpp"
#include "stages/roads/paint_roads.hpp"
#include "stages/roads/road_network.hpp"

namespace brimsolt::stages::roads {

void CorridorStage::run(generator::MapState& ctx) {
    reserve_road_corridors(ctx);
    ctx.occ().sync_gate_clear(ctx);
}

void RoadReserveStage::run(generator::MapState& ctx) { reserve_critical_roads(ctx); }

void RoadPaintStage::run(generator::MapState& ctx) { paint_roads(ctx); }

}  // namespace brimsolt::stages::roads
