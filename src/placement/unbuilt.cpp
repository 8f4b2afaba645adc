// The guarded-object spot search, which is built elsewhere; it fails plainly until its
// subsystem supplies it and removes it from here.
#include "core/errors.hpp"
#include "placement/placers.hpp"

namespace brimsolt::placement {

std::optional<Cell> _spot_guarded(MapState&, const ZoneId&, const std::string&, const SpotGuardedOptions&) {
    throw core::InternalError("the guarded-object spot search (_spot_guarded) is not built yet");
}

}  // namespace brimsolt::placement
