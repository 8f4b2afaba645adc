/*
 * Hands out the placement caches kept on a map state, created on first request.
 */
#include "placement/state.hpp"

#include "generator/map_state.hpp"

namespace brimsolt::placement {

PlacementState& caches(const generator::MapState& ctx) {
    // Even a const context is filled here.
    if (!ctx._placement) ctx._placement = std::make_shared<PlacementState>();
    return *ctx._placement;
}

}  // namespace brimsolt::placement
