// The stage interface, the small stage runner, the generator that owns one generation
// context, and the process-wide caches behind every context: the object record library and
// the parsed base maps. The default template "nexus_cross" is looked up when first asked for.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "generator/map_state.hpp"
#include "generator/pipeline.hpp"

namespace brimsolt::generator {

// The base of every generation stage. A stage is made new, without arguments, for every run
// and keeps nothing between runs; what it leaves for later steps lies in the context.
class Stage {
public:
    virtual ~Stage() = default;
    // The stage's short name ("towns", "guards", ...).
    virtual std::string_view name() const { return "stage"; }
    // The stage's whole work on the context. The base fails with an InternalError that
    // carries no message: every stage overrides it.
    virtual void run(MapState& ctx);
};

// Makes a new stage of type S and runs it on the context, passing back what its run returns.
template <class S>
auto run_fresh(MapState& ctx) {
    S stage;
    return stage.run(ctx);
}

// An ordered runner of stages (the driver uses its step table instead).
class Pipeline {
public:
    explicit Pipeline(std::vector<std::shared_ptr<Stage>> stages) : stages(std::move(stages)) {}
    std::vector<std::shared_ptr<Stage>> stages;
    // Runs each stage whose name is in `enabled` (every stage when absent); returns ctx.
    MapState& run(MapState& ctx,
                  const std::optional<std::set<std::string>>& enabled = std::nullopt) const;
};

// The generator of one single-level map. It owns its context `state` for its whole life.
class MapGenerator {
public:
    // Draws `tmpl`, which the caller keeps alive and which the generation may change in the
    // places the generation changes its template (take a copy of a registry template first).
    explicit MapGenerator(domain::template_::Template& tmpl, MapStateOptions options = {},
                          const ConstructionHooks& hooks = {});
    // Draws a copy of the default template "nexus_cross" (LookupError when the registry has
    // no such template).
    explicit MapGenerator(MapStateOptions options = {}, const ConstructionHooks& hooks = {});
    ~MapGenerator();
    MapGenerator(const MapGenerator&) = delete;
    MapGenerator& operator=(const MapGenerator&) = delete;

    // Runs one generation on `state` under the gates in `stages` (every gate when absent) and
    // returns the context's own map document, not saved. Call it once per generator.
    mapfile::h4c_map::H4CMap& generate(const std::optional<std::set<std::string>>& stages = {},
                                       const pipeline::Progress& progress = {});

    std::unique_ptr<MapState> state;

private:
    std::unique_ptr<domain::template_::Template> own_template_;
};

// The generation steps in run order, bound to `ctx`; each names the steps that must stand
// before it. Built anew for every generation.
std::vector<pipeline::Step> generation_steps(MapState& ctx);

// Everything a generation does before its first step: disabled objects filtered, the map's
// settings written, an empty map, the regions and links, the passages, the walkable skeleton
// (the fractal skeleton within `skeleton_span` of every cell when given, else the generation's
// widened one), the seas, and the native grid's copy of the regions and water.
void prepare_level(MapState& ctx, std::optional<int> skeleton_span = std::nullopt);

// The options of one generation through generate_map; each means what it means for
// MapGenerator, `progress` is told of every step and `language` (when not empty) becomes the
// template's language before anything else.
struct GenerateOptions {
    std::optional<std::int64_t> seed{};
    std::optional<std::string> base_map{};
    std::optional<core::OrderedMap<int, std::string>> faction_overrides{};
    std::optional<std::string> name_override{};
    pipeline::Progress progress{};
    std::optional<std::string> language{};
    std::optional<bool> native_town_soils{};
    std::optional<bool> arena_settings{};
};

// The one entry point of a whole generation: a finished map document for `tmpl`, not saved.
// Templates with an underground level go to the two-level builder, the rest through one
// MapGenerator with every gate active.
mapfile::h4c_map::H4CMap generate_map(domain::template_::Template& tmpl,
                                      const GenerateOptions& options = {});

// Empties a map document for a generation: plain grass everywhere, no objects, and the four
// event lists (timed, triggered, continuous, placed) emptied.
void empty_map_document(mapfile::h4c_map::H4CMap& map);

// The name of the default template.
inline constexpr const char* DEFAULT_TEMPLATE = "nexus_cross";
// A copy of the registry's default template; LookupError with a clear message without one.
domain::template_::Template NEXUS();

// The process's object record library, built at the first call; a failed build is tried
// again at the next call.
mapfile::template_lib::TemplateLib& _shared_lib();

// A copy of the map document parsed from the base-map file at `path`; each path (as given)
// is parsed once per process and the cached document never changes.
mapfile::h4c_map::H4CMap _load_template(const std::string& path);
// Empties the base-map cache (tests only).
void _clear_base_map_cache_for_tests();
// Number of parses the base-map cache has made (tests only).
std::size_t _base_map_parses_for_tests();

// Whether the two-level builder draws the template: not a mirror template, an underground
// level, and some zone placed underground.
bool is_two_level(const domain::template_::Template& t);
// Whether the template is a mirror template (its kind is "mirror").
bool is_mirror(const domain::template_::Template& t);

}  // namespace brimsolt::generator
