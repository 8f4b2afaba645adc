// The generation context's answers to the grid's calls into the placement: the free-space
// test and the nearest free spot (visit grafting is answered beside the skeleton), and the
// context's Pandora's box manager.
#include "domain/template.hpp"
#include "generator/map_state.hpp"
#include "placement/pandora.hpp"
#include "placement/spots.hpp"

namespace brimsolt::generator {

// The tests fill the context's own caches of the placement, hence the const_cast.
bool MapState::free_at(Cell anchor, const cell_context::FreeOptions& options) const {
    return placement::_free(const_cast<MapState&>(*this), anchor.r, anchor.c, options);
}

std::optional<Cell> MapState::nearest_free(Cell ideal, const cell_context::NearestOptions& options) const {
    return placement::_nearest_free(const_cast<MapState&>(*this), ideal, options);
}

void MapState::_make_pandora() {
    pandora = std::make_shared<placement::pandora::PandoraManager>(&rng, template_.language);
}

}  // namespace brimsolt::generator
