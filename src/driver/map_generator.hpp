// The driver: the generator that owns one generation context, the step table of a
// generation and the one entry point of a whole generation. The default template
// "nexus_cross" is looked up when first asked for.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "generator/map_state.hpp"
#include "generator/pipeline.hpp"
#include "generator/shared.hpp"
#include "generator/stage.hpp"

namespace brimsolt::driver {

using generator::MapState;
using generator::MapStateOptions;
// The zone placement that runs between the two phases of a context's construction.
using ZonePlacement = void (*)(MapState&);

// A complete context for `tmpl`: the context's construction, the zone placement (`place`,
// layout::zone_placer::place_zones when null), then its finish_construction, in that order.
std::unique_ptr<MapState> make_context(domain::template_::Template& tmpl, MapStateOptions options = {},
                                       ZonePlacement place = nullptr);

// The generator of one single-level map. It owns its context `state` for its whole life,
// made by make_context(tmpl, options, place); once made, the context gets its Pandora manager
// and the placement's cell services.
class MapGenerator {
public:
    // Draws `tmpl`, which the caller keeps alive and which the generation may change in the
    // places the generation changes its template (take a copy of a registry template first).
    explicit MapGenerator(domain::template_::Template& tmpl, MapStateOptions options = {},
                          ZonePlacement place = nullptr);
    // Draws a copy of the default template "nexus_cross" (LookupError when the registry has
    // no such template).
    explicit MapGenerator(MapStateOptions options = {}, ZonePlacement place = nullptr);
    ~MapGenerator();
    MapGenerator(const MapGenerator&) = delete;
    MapGenerator& operator=(const MapGenerator&) = delete;

    // Runs one generation on `state` under the gates in `stages` (every gate when absent) and
    // returns the context's own map document, not saved. Call it once per generator.
    mapfile::h4c_map::H4CMap& generate(const std::optional<std::set<std::string>>& stages = {},
                                       const generator::pipeline::Progress& progress = {});

    // What the command line reports of the run, read off the context after generate. The
    // dry-run figures (guards, free paths, zones) walk the whole map, so they are counted only
    // when `figures` asks for them and are 0 otherwise.
    struct Result {
        std::int64_t quests = 0;      // artifacts the seer's hut quests ask for
        std::int64_t guards = 0;      // cells of the guard layer
        std::int64_t free_paths = 0;  // cells of the walkable skeleton
        std::int64_t zones = 0;       // zones that own cells of the region map
    };
    Result result(bool figures = true) const;

    std::unique_ptr<MapState> state;

private:
    std::unique_ptr<domain::template_::Template> own_template_;
};

// The generation steps in run order, bound to `ctx`; each names the steps that must stand
// before it. Built anew for every generation.
std::vector<generator::pipeline::Step> generation_steps(MapState& ctx);

// Everything a generation does before its first step: disabled objects filtered, the map's
// settings written, an empty map, the regions and links, the passages, the walkable skeleton
// (the fractal skeleton within `skeleton_span` of every cell when given, else the generation's
// widened one), the seas, and the native grid's copy of the regions and water.
void prepare_level(MapState& ctx, std::optional<int> skeleton_span = std::nullopt);

// The one entry point of a whole generation: a finished map document for `tmpl`, not saved.
// Templates with an underground level go to the two-level builder, the rest through one
// MapGenerator with every gate active.
mapfile::h4c_map::H4CMap generate_map(domain::template_::Template& tmpl,
                                      const MapStateOptions& options = {});

// The name of the default template.
inline constexpr const char* DEFAULT_TEMPLATE = "nexus_cross";
// A copy of the registry's default template; LookupError with a clear message without one.
domain::template_::Template NEXUS();

}  // namespace brimsolt::driver
