/*
 * Runs chosen stages in order over one generation context, builds that context from a template,
 * and keeps parsed base maps for the life of the process. A caller's template passes the limits
 * check on its way into the context, while the default one is first copied from the registry. Base
 * maps are handed out as copies, so a generation can change its document freely.
 */
#include "generator/map_generator.hpp"

#include <map>

#include "core/errors.hpp"
#include "domain/limits.hpp"
#include "domain/template.hpp"
#include "mapfile/h4c_map.hpp"
#include "templates/registry.hpp"

namespace brimsolt::generator {

using domain::template_::Template;
using mapfile::h4c_map::H4CMap;

void Stage::run(MapState&) { throw core::InternalError(""); }

MapState& Pipeline::run(MapState& ctx, const std::optional<std::set<std::string>>& enabled) const {
    // The order comes from `stages`, not from the set; an empty set runs nothing, unlike an absent
    // one.
    for (const auto& stage : stages)
        if (!enabled || enabled->count(std::string(stage->name()))) stage->run(ctx);
    return ctx;
}

namespace {

// The template, once its numbers are within what generation can do (ValueError otherwise).
Template& within_limits(Template& tmpl) {
    domain::limits::check(tmpl);
    return tmpl;
}

}  // namespace

MapGenerator::MapGenerator(Template& tmpl, MapStateOptions options,
                           const ConstructionHooks& hooks)
    : state(std::make_unique<MapState>(within_limits(tmpl), std::move(options), hooks)) {}

MapGenerator::MapGenerator(MapStateOptions options, const ConstructionHooks& hooks)
    : own_template_(std::make_unique<Template>(NEXUS())) {
    // Set here rather than in the initialiser list: `state` is declared before `own_template_`, so
    // there the template would not exist yet.
    state = std::make_unique<MapState>(*own_template_, std::move(options), hooks);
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

namespace {

struct BaseMapCache {
    std::map<std::string, H4CMap> maps;
    std::size_t parses = 0;
};

BaseMapCache& base_maps() {
    static BaseMapCache cache;
    return cache;
}

}  // namespace

H4CMap _load_template(const std::string& path) {
    BaseMapCache& cache = base_maps();
    auto it = cache.maps.find(path);
    if (it == cache.maps.end()) {
        // Parsed before anything is stored, so a parse that throws leaves no entry and the next
        // call tries again.
        H4CMap parsed{std::filesystem::path(path)};
        ++cache.parses;
        it = cache.maps.emplace(path, std::move(parsed)).first;
    }
    return it->second;  // a deep copy: the cached document never changes
}

// The parse count restarts at zero together with the maps.
void _clear_base_map_cache_for_tests() { base_maps() = BaseMapCache{}; }
std::size_t _base_map_parses_for_tests() { return base_maps().parses; }

bool is_mirror(const Template& t) { return t.kind == "mirror"; }

bool is_two_level(const Template& t) {
    if (is_mirror(t) || !t.has_underground) return false;
    // The underground flag alone is not enough: with no zone placed there, the answer is false.
    for (const auto& [zid, zone] : t.zones)
        if (zone.placement == "underground") return true;
    return false;
}

}  // namespace brimsolt::generator
