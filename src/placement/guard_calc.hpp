// The rules every guarding stage shares: how strong the guard of an object is (its value
// scaled by the map's monster strength and the zone's guard strength, jittered, made a guard
// level and an army of creature stacks), which objects deserve a guard (the guard targets
// that placers register for the guard stage), and the cells around an object that a guard
// or a road may use. The module keeps no state: it reads and writes the context only.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/cell.hpp"
#include "domain/zone_id.hpp"
#include "placement/creature_data.hpp"

namespace brimsolt::generator {
class MapState;
}

namespace brimsolt::placement::guard_calc {

using core::Cell;
using domain::ZoneId;
using generator::MapState;
using Army = std::vector<placement::creature_data::GuardStack>;

// The zone's guard strength (a LookupError for a zone the template lacks).
int zone_strength(const MapState& ctx, const ZoneId& z);
// The value an object of the zone must exceed to be guarded: the zone's own threshold, else
// the table entry of its guard strength (a LookupError naming the zone when it has none).
std::int64_t zone_min_guarded(const MapState& ctx, const ZoneId& z);
// value × a uniform draw in [1 - jitter, 1 + jitter], truncated toward zero; no draw and
// plain truncation when the jitter is not positive.
std::int64_t jitter_value(MapState& ctx, double value);
// The fixed ladder of the passage and portal guards: 25000, 8000, 2000 (inclusive).
int level_from_value(double value);
// The debug army worth `value`: one stack of max(1, min(150, value / 70 rounded half to
// even)) halflings.
Army halfling_army(double value);
// The army and guard level of a guard worth `obj_value` in the zone: the level from the
// unjittered scaled value, the army picked for the jittered one.
std::pair<Army, int> stacks(MapState& ctx, double obj_value, const ZoneId& zone_name, bool water = false);
// Appends a guard target when the object is worth more than its zone's threshold or its
// catalogue names guard cells. `force` is accepted and not consulted. `register` in the
// model; the name is a keyword here.
void register_(MapState& ctx, Cell anchor, double obj_value, const ZoneId& zone_name, bool force = false);
// The cells from which a road may enter the object: usable guard cells, then the usable
// orthogonal neighbours of its door not listed yet.
std::vector<Cell> road_entrances(const MapState& ctx, Cell anchor);
// The object's catalogue guard cells, in stored order (empty without).
std::vector<Cell> obj_guard_cells(const MapState& ctx, Cell anchor);
bool _catalog_guarded(const MapState& ctx, Cell anchor);

}  // namespace brimsolt::placement::guard_calc
