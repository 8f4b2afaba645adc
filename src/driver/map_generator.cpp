#include "driver/map_generator.hpp"

#include "core/errors.hpp"
#include "domain/limits.hpp"
#include "domain/template.hpp"
#include "mapfile/h4c_map.hpp"
#include "placement/context_services.hpp"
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

MapGenerator::MapGenerator(Template& tmpl, MapStateOptions options,
                           const ConstructionHooks& hooks)
    : state(std::make_unique<MapState>(within_limits(tmpl), std::move(options), hooks)) {
    placement::install_cell_services(*state);
}

MapGenerator::MapGenerator(MapStateOptions options, const ConstructionHooks& hooks)
    : own_template_(std::make_unique<Template>(NEXUS())) {
    state = std::make_unique<MapState>(*own_template_, std::move(options), hooks);
    placement::install_cell_services(*state);
}

MapGenerator::~MapGenerator() = default;

Template NEXUS() {
    try {
        return *templates::registry::get(DEFAULT_TEMPLATE);
    } catch (const core::LookupError&) {
        throw core::LookupError(std::string("the default template '") + DEFAULT_TEMPLATE +
                                "' is not in the template registry");
    }
}

}  // namespace brimsolt::generator
