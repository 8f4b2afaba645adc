// Services of the guard subsystem, which is built elsewhere; each fails plainly until its
// subsystem supplies it and removes it from here.
#include "core/errors.hpp"
#include "placement/placers.hpp"

namespace brimsolt::placement {

namespace guard_calc {

void register_(MapState&, Cell, double, const ZoneId&, bool) {
    throw core::InternalError("the guard targets of the guard subsystem (guard_calc.register) are not built yet");
}

std::pair<std::vector<creature_data::GuardStack>, int> stacks(MapState&, double, const ZoneId&, bool) {
    throw core::InternalError("the guard stacks of the guard subsystem (guard_calc.stacks) are not built yet");
}

}  // namespace guard_calc

}  // namespace brimsolt::placement
