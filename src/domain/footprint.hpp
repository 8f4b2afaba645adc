// The body of a map object: the cells it covers as offsets that lead from its model-frame
// anchor to render-frame cells, and whether it also blocks flying. Towns all get one fixed
// 6 x 6 body; other objects take theirs from the footprint grids of their library entry.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/cell.hpp"
#include "core/json_fwd.hpp"
#include "domain/coords.hpp"

namespace brimsolt::domain::footprint {

extern const std::set<std::string, std::less<>> TOWN_KINDS_;  // "town", "random_town"

struct Footprint {
    std::vector<core::Cell> render_offsets;
    bool blocks_fly = false;

    // The town body for a town kind; otherwise the entry's block offsets, absent without an
    // entry or without blocked cells.
    static std::optional<Footprint> of(std::string_view kind, const core::Json* entry);

    // Body cells in the render frame: anchor + offset, in offset order.
    std::vector<coords::RenderCell> project_render(coords::ModelCell model_anchor) const;
    // Body cells in the model frame: anchor + offset - RENDER_SHIFT, in offset order.
    std::vector<coords::ModelCell> project_model(coords::ModelCell model_anchor) const;

    friend bool operator==(const Footprint&, const Footprint&) = default;
};

}  // namespace brimsolt::domain::footprint

// Equal footprints hash alike.
template <>
struct std::hash<brimsolt::domain::footprint::Footprint> {
    std::size_t operator()(const brimsolt::domain::footprint::Footprint& f) const noexcept;
};
