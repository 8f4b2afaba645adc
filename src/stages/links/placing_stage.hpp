// The base of the stages that write guards and portals: they reach the object writer through
// one protected virtual, so a test can put a double in by subclassing.
#pragma once

#include <string>

#include "core/cell.hpp"
#include "generator/map_generator.hpp"
#include "placement/placers.hpp"
#include "stages/guard_calc.hpp"

namespace brimsolt::stages::links {

using core::Cell;
using generator::MapState;

class PlacingStage : public generator::Stage {
protected:
    // Writes one object of `type` anchored at `cell` (placement::_place).
    virtual bool place(MapState& ctx, const std::string& type, Cell cell, const placement::PlaceOptions& options);
    // An object of `type` and subtype `subtype`.
    bool place_subtype(MapState& ctx, const std::string& type, Cell cell, const std::string& subtype);
    // A "random_monster" of subtype "level_<level>" with the army.
    bool place_monster(MapState& ctx, Cell cell, int level, const guard_calc::Army& army, bool water_guard = false,
                       bool gate_guard = false);
};

}  // namespace brimsolt::stages::links
