// The placement's cell services: the layout's visit grafting plus the free-space test and the
// nearest free spot search, answered on the context they are installed on; and the context's
// Pandora's box manager.
#pragma once

#include <optional>

#include "generator/map_state.hpp"
#include "layout/skeleton.hpp"

namespace brimsolt::placement {

class CellServices : public layout::CellServices {
public:
    using layout::CellServices::CellServices;
    bool free_at(core::Cell anchor, const grid::cell_context::FreeOptions& options) const override;
    std::optional<core::Cell> nearest_free(
        core::Cell ideal, const grid::cell_context::NearestOptions& options) const override;
};

// Installs the placement's cell services on `ctx` (in place of any installed before).
void install_cell_services(generator::MapState& ctx);

// The context's Pandora's box manager, built with the run's generator and the template's
// language; the driver makes it once the context stands.
void make_pandora(generator::MapState& ctx);

}  // namespace brimsolt::placement
