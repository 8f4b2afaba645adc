// The placement's cell services (the free-space test and the nearest free spot, beside the
// layout's visit grafting) and the context's Pandora's box manager.
#include "placement/context_services.hpp"

#include <memory>

#include "domain/template.hpp"
#include "generator/map_state.hpp"
#include "placement/pandora.hpp"
#include "placement/spots.hpp"

namespace brimsolt::placement {

// Both fill the placement's caches on the context, which the services hold by plain reference.
bool CellServices::free_at(core::Cell anchor, const grid::cell_context::FreeOptions& options) const {
    return _free(ctx_, anchor.r, anchor.c, options);
}

std::optional<core::Cell> CellServices::nearest_free(core::Cell ideal,
                                                     const grid::cell_context::NearestOptions& options) const {
    return _nearest_free(ctx_, ideal, options);
}

void install_cell_services(generator::MapState& ctx) {
    ctx.install_services(std::make_unique<CellServices>(ctx));
}

void make_pandora(generator::MapState& ctx) {
    ctx.pandora = std::make_shared<pandora::PandoraManager>(&ctx.rng, ctx.template_.language);
}

}  // namespace brimsolt::placement
