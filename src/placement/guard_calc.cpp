/*
 * Turns an object's worth into a guard and works out which cells around it a guard or a road may
 * use. register_ queues the objects that deserve a guard on the context, and stacks prices one
 * guard: map strength, then zone strength, then jitter, then the army pick. Both the guard test
 * and road_entrances build on obj_guard_cells. Random draws come from the context's generator, so
 * the order of calls to stacks and jitter_value affects later draws.
 */
#include "placement/guard_calc.hpp"

#include <algorithm>
#include <cmath>

#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "data/rmg_values.hpp"
#include "domain/template.hpp"
#include "generator/map_state.hpp"
#include "grid/map_cells.hpp"
#include "placement/placement.hpp"

namespace brimsolt::placement::guard_calc {

namespace {

constexpr double HALFLING_VALUE = 70;        // value of one halfling of the debug army
constexpr std::int64_t MAX_DEBUG_STACK = 150;  // the most halflings of the debug army
constexpr std::array<Cell, 4> DOOR_SIDES{{{-1, 0}, {1, 0}, {0, -1}, {0, 1}}};

// The multiplier of the map's monster strength; a strength outside the table is an error.
double monster_mult(const MapState& ctx) {
    const int strength = ctx.template_.monster_strength;
    const auto it = data::rmg_values::STRENGTH_MULT.find(strength);
    if (it == data::rmg_values::STRENGTH_MULT.end())
        throw core::LookupError("monster strength " + std::to_string(strength) + " has no value multiplier");
    return it->second;
}

// Whether a road may enter the object from the cell.
bool usable(const MapState& ctx, Cell cell) {
    if (!ctx.cells->in_map(cell) || ctx.cells->blocks_foot(cell)) return false;
    const auto& region = ctx.region();
    const auto it = region.find(cell);
    // A cell the region map does not hold counts as free; a barrier cell passes only when the
    // context has a gate-clear set that contains it.
    if (it == region.end() || !it->second.is_barrier()) return true;
    return ctx._gate_clear && ctx._gate_clear->contains(cell);
}

}  // namespace

int zone_strength(const MapState& ctx, const ZoneId& z) { return ctx.template_.zone(z).guard_strength; }

std::int64_t zone_min_guarded(const MapState& ctx, const ZoneId& z) {
    const auto& zone = ctx.template_.zone(z);
    // The test is for presence, so a zone's own threshold of 0 still wins over the table.
    if (zone.min_guarded_value) return *zone.min_guarded_value;
    const auto it = data::rmg_values::ZONE_MIN_GUARDED.find(zone.guard_strength);
    if (it == data::rmg_values::ZONE_MIN_GUARDED.end())
        throw core::LookupError("zone " + z.repr() + ": guard strength " + std::to_string(zone.guard_strength) +
                                " has no guarded-value threshold");
    return it->second;
}

std::int64_t jitter_value(MapState& ctx, double value) {
    const double j = MapState::GUARD_VALUE_JITTER;
    if (j <= 0) return static_cast<std::int64_t>(std::trunc(value));
    const double u = ctx.rng.uniform(1.0 - j, 1.0 + j);
    return static_cast<std::int64_t>(std::trunc(value * u));
}

int level_from_value(double value) {
    if (value >= 25000) return 4;
    if (value >= 8000) return 3;
    if (value >= 2000) return 2;
    return 1;
}

Army halfling_army(double value) {
    // Halves go to the even count: 175 / 70 = 2.5 gives 2 halflings and 245 / 70 = 3.5 gives 4. A
    // value of 0 still gives 1, and 20000 (about 286) is cut to 150.
    const std::int64_t n = std::clamp<std::int64_t>(core::round_half_even(value / HALFLING_VALUE), 1, MAX_DEBUG_STACK);
    return {{"halfling", n}};
}

std::pair<Army, int> stacks(MapState& ctx, double obj_value, const ZoneId& zone_name, bool water) {
    const int zs = zone_strength(ctx, zone_name);
    const double scaled = obj_value * monster_mult(ctx);
    const auto zm = data::rmg_values::STRENGTH_MULT.find(zs);
    // A zone strength outside the table counts as 1.0, while monster_mult throws for the map's
    // strength.
    const double base = scaled * (zm == data::rmg_values::STRENGTH_MULT.end() ? 1.0 : zm->second);
    // Drawn before the debug branch, so debug armies consume the same jitter draw.
    const std::int64_t target = jitter_value(ctx, base);
    const int level = data::rmg_values::guard_level_for_value(scaled, zs);
    if (MapState::DEBUG_ALL_HALFLINGS) return {halfling_army(static_cast<double>(target)), level};
    placement::creature_data::GuardOptions options;
    options.water = water;
    options.nominal_value = base;
    return {placement::creature_data::pick_guard(static_cast<double>(target), ctx.rng, options).stacks, level};
}

bool _catalog_guarded(const MapState& ctx, Cell anchor) { return !obj_guard_cells(ctx, anchor).empty(); }

void register_(MapState& ctx, Cell anchor, double obj_value, const ZoneId& zone_name, bool /*force*/) {
    // A value equal to the threshold is not enough: at a threshold of 2000, 2000 is skipped and
    // 2001 registered. The threshold is looked up first, so a zone without one throws even when
    // the catalogue names guard cells.
    if (obj_value <= static_cast<double>(zone_min_guarded(ctx, zone_name)) && !_catalog_guarded(ctx, anchor)) return;
    ctx.guard_targets.push_back({anchor, placement::_visit_of(ctx, anchor), obj_value, zone_name});
}

std::vector<Cell> obj_guard_cells(const MapState& ctx, Cell anchor) {
    const auto& map = ctx.cell_guardcells();
    const auto it = map.find(anchor);
    if (it == map.end()) return {};
    std::vector<Cell> out;
    out.reserve(it->second.size());
    // Stored offsets count from 1, so (1, 1) is the anchor itself: with the anchor at (10, 20),
    // offset (0, 2) gives (9, 21). The result may lie off the map; road_entrances filters such
    // cells through usable.
    for (const Cell& off : it->second) out.push_back({anchor.r - 1 + off.r, anchor.c - 1 + off.c});
    return out;
}

std::vector<Cell> road_entrances(const MapState& ctx, Cell anchor) {
    const Cell visit = placement::_visit_of(ctx, anchor);
    std::vector<Cell> out;
    for (const Cell& g : obj_guard_cells(ctx, anchor))
        if (usable(ctx, g)) out.push_back(g);
    for (const Cell& d : DOOR_SIDES) {
        const Cell n = visit + d;
        if (usable(ctx, n) && std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
    }
    return out;
}

}  // namespace brimsolt::placement::guard_calc
