/*
 * Builds the context that a generation works on, and reads the closing figures off it. Both
 * constructors go through make_context and then add the Pandora manager and cell services, which
 * generation relies on later. The default template is copied from the registry, so a run's changes
 * do not touch the registered one.
 */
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

namespace brimsolt::driver {

using generator::MapState;
using generator::MapStateOptions;
using domain::template_::Template;

namespace {

// The template, once its numbers are within what generation can do (ValueError otherwise).
Template& within_limits(Template& tmpl) {
    // Returns its argument so that the check can sit in the initialiser list and run before the
    // context is built.
    domain::limits::check(tmpl);
    return tmpl;
}

}  // namespace

std::unique_ptr<MapState> make_context(Template& tmpl, MapStateOptions options, ZonePlacement place) {
    auto ctx = std::make_unique<MapState>(tmpl, std::move(options));
    (place ? place : layout::zone_placer::place_zones)(*ctx);
    ctx->finish_construction();
    return ctx;
}

MapGenerator::MapGenerator(Template& tmpl, MapStateOptions options, ZonePlacement place)
    : state(make_context(within_limits(tmpl), std::move(options), place)) {
    placement::make_pandora(*state);
    placement::install_cell_services(*state);
}

MapGenerator::MapGenerator(MapStateOptions options, ZonePlacement place)
    : own_template_(std::make_unique<Template>(NEXUS())) {
    // Assigned in the body because `state` is declared before own_template_ and would be
    // initialised first, when there is no template to refer to yet.
    state = make_context(*own_template_, std::move(options), place);
    placement::make_pandora(*state);
    placement::install_cell_services(*state);
}

MapGenerator::~MapGenerator() = default;

MapGenerator::Result MapGenerator::result(bool figures) const {
    Result r;
    const auto& mgr = state->quest_mgr;
    // The holder and the manager inside it may each be missing; quests then stays 0.
    if (mgr && *mgr) r.quests = static_cast<std::int64_t>((*mgr)->used_artifacts.size());
    if (!figures) return r;
    r.guards = static_cast<std::int64_t>(state->guard()->size());
    r.free_paths = static_cast<std::int64_t>(state->free_paths().size());
    // The set counts a zone once however many cells it owns: cells of zones 1, 1 and 2 give 2.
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

}  // namespace brimsolt::driver
