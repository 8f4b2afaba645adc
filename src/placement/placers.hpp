// The typed placer _place, which puts one object of a named type on a cell (picking its
// record from the record library, giving scrolls a spell, seating guards with their army,
// remembering unique objects), and the special placers it hands Pandora's boxes, creature
// banks and quest huts to.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mapfile/template_lib.hpp"
#include "placement/monster_army.hpp"
#include "placement/placement.hpp"
#include "placement/guard_calc.hpp"

namespace brimsolt::placement {

// Seer's hut subtype to the bank kind it stands for.
const core::OrderedMap<std::string, std::string>& _BANK_KIND_BY_SUBTYPE();

struct PlaceOptions {
    std::vector<monster_army::ArmyStack> army{};  // a guard's specific army, if any
    bool no_graft = false;
    const CellSet* corridor = nullptr;
    bool water_guard = false;  // a guard may stand on water
    bool gate_guard = false;   // a guard may stand on a no-guard cell
    EntryPtr entry{};            // the entry to place; no pick then
    // Filters of the pick (the soil defaults to the cell's soil); ignored with an entry.
    mapfile::template_lib::Filter filter{};
    bool any_soil = false;  // the pick ignores soils instead of taking the cell's soil
};
bool _place(MapState& ctx, const std::string& type_name, int row, int col, const PlaceOptions& options = {});

bool _place_pandora(MapState& ctx, const EntryPtr& e, int row, int col, const std::string& sub, bool no_graft,
                    const CellSet* corridor);
bool _place_bank(MapState& ctx, const EntryPtr& e, int row, int col, const std::string& sub, bool no_graft,
                 const CellSet* corridor);
bool _place_quest(MapState& ctx, const EntryPtr& e, int row, int col, const std::string& sub, bool no_graft,
                  const CellSet* corridor);

// ---- services of the guard subsystem and of the guarded spot search that the placers call
struct SpotGuardedOptions {
    int pad = 2;
    std::optional<Cell> near{};
    std::string subtype{};
    EntryPtr entry{};
    std::optional<std::pair<Cell, double>> min_from{};
    // The radius of the square round the anchor that the object writer will keep off the
    // gate-clear cells (its `fp`); a spot whose square holds one is passed over, since the
    // writer would refuse it. Absent: no such test.
    std::optional<int> gate_square{};
};
std::optional<Cell> _spot_guarded(MapState& ctx, const ZoneId& z, const std::string& type_name,
                                  const SpotGuardedOptions& options = {});

}  // namespace brimsolt::placement
