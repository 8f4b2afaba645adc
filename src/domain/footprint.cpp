/*
 * Gives each kind of object its body and moves that body onto the map. Offsets are kept once, in
 * render form; both projections add the anchor, and the model one then takes the frame shift off
 * again.
 */
#include "domain/footprint.hpp"

#include "core/json.hpp"
#include "data/footprint_data.hpp"

namespace brimsolt::domain::footprint {

const std::set<std::string, std::less<>> TOWN_KINDS_ = {"town", "random_town"};

namespace {

const Footprint& town_body() {
    // Built on the first call and shared; of returns copies of it.
    static const Footprint body = [] {
        Footprint f;
        // Offsets start at 1 because they lead to render cells: a town anchored at model (10, 10)
        // covers render rows 11 to 16, which are model rows 10 to 15.
        for (int r = 1; r <= 6; ++r)
            for (int c = 1; c <= 6; ++c) f.render_offsets.push_back({r, c});
        f.blocks_fly = true;
        return f;
    }();
    return body;
}

}  // namespace

std::optional<Footprint> Footprint::of(std::string_view kind, const core::Json* entry) {
    // Tested before the entry, so a town gets its body even when entry is null.
    if (TOWN_KINDS_.count(kind)) return town_body();
    if (!entry) return std::nullopt;
    auto shape = data::footprint_data::block_shape(*entry);
    if (!shape || shape->offsets.empty()) return std::nullopt;
    return Footprint{std::move(shape->offsets), shape->blocks_fly};
}

std::vector<coords::RenderCell> Footprint::project_render(coords::ModelCell model_anchor) const {
    std::vector<coords::RenderCell> out;
    out.reserve(render_offsets.size());
    for (const auto& o : render_offsets) out.push_back(model_anchor + o);
    return out;
}

std::vector<coords::ModelCell> Footprint::project_model(coords::ModelCell model_anchor) const {
    std::vector<coords::ModelCell> out;
    out.reserve(render_offsets.size());
    for (const auto& o : render_offsets) out.push_back(model_anchor + o - coords::RENDER_SHIFT);
    return out;
}

}  // namespace brimsolt::domain::footprint

std::size_t std::hash<brimsolt::domain::footprint::Footprint>::operator()(
    const brimsolt::domain::footprint::Footprint& f) const noexcept {
    std::size_t h = f.blocks_fly ? 1 : 0;
    // Mixes the cells in order, as equality also compares them in order: the same cells listed
    // differently are different footprints.
    for (const auto& o : f.render_offsets) h = h * 1000003u ^ brimsolt::core::CellHash{}(o);
    return h ^ f.render_offsets.size();
}
