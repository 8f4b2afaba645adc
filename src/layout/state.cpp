/*
 * Builds a context's layout state on first demand.
 */
#include "layout/state.hpp"

#include "generator/map_state.hpp"

namespace brimsolt::layout {

LayoutState& caches(const generator::MapState& ctx) {
    if (!ctx._layout) ctx._layout = std::make_shared<LayoutState>();
    // The reference does not keep the state alive.
    return *ctx._layout;
}

}  // namespace brimsolt::layout
