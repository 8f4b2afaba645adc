#include "driver/map_generator.hpp"

#include <unordered_set>

#include "core/errors.hpp"
#include "domain/limits.hpp"
#include "domain/template.hpp"
#include "mapfile/h4c_map.hpp"
#include "layout/zone_placer.hpp"
#include "placement/context_services.hpp"
#include "placement/quests/quest_manager.hpp"
#include "templates/registry.hpp"

namespace brimsolt::generator {

using domain::template_::Template;

namespace {

// The template, once its numbers are within what generation can do (ValueError otherwise).
Template& within_limits(Template& tmpl) {
    domain::limits::check(tmpl);
    return tmpl;
}

}  // namespace

ConstructionHooks program_hooks(ConstructionHooks hooks) {
    if (!hooks.layout_arrange) hooks.layout_arrange = layout::zone_placer::layout_arrange;
    if (!hooks.force_place) hooks.force_place = layout::zone_placer::force_layout;
    return hooks;
}

MapGenerator::MapGenerator(Template& tmpl, MapStateOptions options,
                           const ConstructionHooks& hooks)
    : state(std::make_unique<MapState>(within_limits(tmpl), std::move(options), program_hooks(hooks))) {
    placement::make_pandora(*state);
    placement::install_cell_services(*state);
}

MapGenerator::MapGenerator(MapStateOptions options, const ConstructionHooks& hooks)
    : own_template_(std::make_unique<Template>(NEXUS())) {
    state = std::make_unique<MapState>(*own_template_, std::move(options), program_hooks(hooks));
    placement::make_pandora(*state);
    placement::install_cell_services(*state);
}

MapGenerator::~MapGenerator() = default;

MapGenerator::Result MapGenerator::result() const {
    Result r;
    const auto& mgr = state->quest_mgr;
    if (mgr && *mgr) r.quests = static_cast<std::int64_t>((*mgr)->used_artifacts.size());
    r.guards = static_cast<std::int64_t>(state->guard()->size());
    r.free_paths = static_cast<std::int64_t>(state->free_paths().size());
    std::unordered_set<domain::ZoneId> zones;
    for (const auto& [cell, value] : state->region())
        if (value.is_zone()) zones.insert(value.zone_id());
    r.zones = static_cast<std::int64_t>(zones.size());
    return r;
}

Template NEXUS() {
    try {
        return *templates::registry::get(DEFAULT_TEMPLATE);
    } catch (const core::LookupError&) {
        throw core::LookupError(std::string("the default template '") + DEFAULT_TEMPLATE +
                                "' is not in the template registry");
    }
}

}  // namespace brimsolt::generator
