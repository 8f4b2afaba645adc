// Services of the guarded-object spot search and of the guard subsystem, which are built
// elsewhere; each fails plainly until its subsystem supplies it and removes it from here.
#include "core/errors.hpp"
#include "placement/placers.hpp"

namespace brimsolt::placement {

std::optional<Cell> _spot_guarded(MapState&, const ZoneId&, const std::string&, const SpotGuardedOptions&) {
    throw core::InternalError("the guarded-object spot search (_spot_guarded) is not built yet");
}

namespace guard_calc {

void register_(MapState&, Cell, double, const ZoneId&, bool) {
    throw core::InternalError("the guard targets of the guard subsystem (guard_calc.register) are not built yet");
}

std::pair<std::vector<creature_data::GuardStack>, int> stacks(MapState&, double, const ZoneId&, bool) {
    throw core::InternalError("the guard stacks of the guard subsystem (guard_calc.stacks) are not built yet");
}

std::int64_t zone_min_guarded(const MapState&, const ZoneId&) {
    throw core::InternalError("the guard thresholds of the guard subsystem (guard_calc.zone_min_guarded) are not built yet");
}

std::vector<Cell> obj_guard_cells(const MapState&, Cell) {
    throw core::InternalError("the guard cells of the guard subsystem (guard_calc.obj_guard_cells) are not built yet");
}

}  // namespace guard_calc

}  // namespace brimsolt::placement
