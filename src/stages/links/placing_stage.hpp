// The base of the stages that write guards and portals: they reach the object writer through
// one protected virtual, so a test can put a double in by subclassing.
#pragma once

#include <string>

#include "core/cell.hpp"
#include "generator/stage.hpp"
#include "placement/placers.hpp"
#include "placement/guard_calc.hpp"

namespace brimsolt::stages::links {

using core::Cell;
using domain::ZoneId;
using grid::cell_set::CellSet;
using generator::MapState;

class PlacingStage : public generator::Stage {
protected:
    // Writes one object of `type` anchored at `cell` (placement::_place).
    virtual bool place(MapState& ctx, const std::string& type, Cell cell, const placement::PlaceOptions& options);
    // An object of `type` and subtype `subtype`.
    bool place_subtype(MapState& ctx, const std::string& type, Cell cell, const std::string& subtype);
    // One end of a pair: its object type and anchor.
    struct End {
        std::string type;
        Cell cell;
    };
    // Both ends on the channel, or neither: when the second is refused the first is taken back.
    bool place_pair(MapState& ctx, const End& first, const End& second, const std::string& channel);
    // Removes the object this stage has just placed at `anchor` through the object removal
    // (which takes link objects too when asked by anchor).
    virtual void take_back(MapState& ctx, Cell anchor);
    // A "random_monster" of subtype "level_<level>" with the army.
    bool place_monster(MapState& ctx, Cell cell, int level, const placement::guard_calc::Army& army, bool water_guard = false,
                       bool gate_guard = false);
};

}  // namespace brimsolt::stages::links
