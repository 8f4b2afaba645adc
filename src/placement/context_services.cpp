// The generation context's answers to the grid's calls into the passages and the placement:
// visit grafting, the free-space test and the nearest free spot.
#include "generator/map_state.hpp"
#include "layout/skeleton.hpp"
#include "placement/spots.hpp"

namespace brimsolt::generator {

bool MapState::graft_visit(Cell v, const std::vector<Cell>& avoid) {
    return layout::geometry_regions::graft_visit(*this, v, avoid);
}

// The tests fill the context's own caches of the placement, hence the const_cast.
bool MapState::free_at(Cell anchor, const cell_context::FreeOptions& options) const {
    return placement::_free(const_cast<MapState&>(*this), anchor.r, anchor.c, options);
}

std::optional<Cell> MapState::nearest_free(Cell ideal, const cell_context::NearestOptions& options) const {
    return placement::_nearest_free(const_cast<MapState&>(*this), ideal, options);
}

}  // namespace brimsolt::generator
