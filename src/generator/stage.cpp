/*
 * Runs stages in list order over one shared context, and tells from a template's kind and zones
 * whether it is mirrored or two-level.
 */
#include "generator/stage.hpp"

#include "core/errors.hpp"
#include "domain/template.hpp"

namespace brimsolt::generator {

using domain::template_::Template;

void Stage::run(MapState&) { throw core::InternalError(""); }

MapState& Pipeline::run(MapState& ctx, const std::optional<std::set<std::string>>& enabled) const {
    // An absent set runs every stage, while a present but empty one runs none.
    for (const auto& stage : stages)
        if (!enabled || enabled->count(std::string(stage->name()))) stage->run(ctx);
    return ctx;
}

bool is_mirror(const Template& t) { return t.kind == "mirror"; }

bool is_two_level(const Template& t) {
    if (is_mirror(t) || !t.has_underground) return false;
    for (const auto& [zid, zone] : t.zones)
        if (zone.placement == "underground") return true;
    return false;
}

}  // namespace brimsolt::generator
