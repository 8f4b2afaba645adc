/*
 * Prints a summary of a finished context to standard output, and draws a demonstration map of the
 * walkable skeleton. The summary only reads the context and expects its layers and per-zone tables
 * to be filled, so it belongs after a run. The demonstration changes the context: it prepares the
 * level and runs a few stages by hand instead of the step table.
 */
#include "driver/report.hpp"

#include <iostream>
#include <sstream>
#include <string>

#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "domain/template.hpp"
#include "driver/map_generator.hpp"
#include "layout/geometry_regions.hpp"
#include "layout/passages.hpp"
#include "layout/skeleton.hpp"
#include "mapfile/h4c_map.hpp"
#include "stages/roads/paint_roads.hpp"
#include "stages/terrain/terrain.hpp"
#include "stages/towns/towns.hpp"

namespace brimsolt::driver {

using generator::MapState;
using generator::run_fresh;
using core::Cell;
using domain::ZoneId;
using domain::objects::ObjectClass;

namespace {

// `text` padded with blanks to `width` characters (counted as code points), never cut.
std::string left(const std::string& text, std::size_t width) {
    std::size_t chars = 0;
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. The dash used for
    // a missing faction takes three bytes but counts as one, so at width 7 it gets six blanks.
    for (unsigned char b : text)
        if ((b & 0xC0) != 0x80) ++chars;
    return chars >= width ? text : text + std::string(width - chars, ' ');
}

}  // namespace

void report(const MapState& ctx) {
    std::ostringstream out;
    out << "  map: " << ctx.geo().size_name() << " (" << ctx.s << "), rot=" << core::round_half_even(ctx.rot)
        << "deg, " << ctx.map->objects.size() << " objects, " << ctx.road()->size() << " road, "
        << ctx.obstacle()->size() << " obstacle, " << ctx.guard()->size() << " guards, " << ctx._blend_count
        << " blend deltas\n";
    std::cout << out.str() << std::flush;

    std::string content = "  content: ";
    bool first = true;
    // The list fixes the order of the output. Classes without objects are skipped, and `first` is
    // cleared only once something is written, so no stray comma appears.
    for (ObjectClass c : {ObjectClass::VISITABLE, ObjectClass::PICKUP, ObjectClass::GUARD,
                          ObjectClass::BARRIER, ObjectClass::DECORATION}) {
        std::size_t n = 0;
        for (const auto& o : ctx.objects)
            if (o.object_class == c) ++n;
        if (n == 0) continue;
        if (!first) content += ", ";
        content += std::to_string(n) + " " + std::string(domain::objects::to_string(c));
        first = false;
    }
    std::cout << content << "\n" << std::flush;
    if (!ctx._unreached_targets.empty()) {
        std::cout << "  unreachable: " << ctx._unreached_targets.size() << " target(s):";
        for (const Cell& c : ctx._unreached_targets) std::cout << " (" << c.r << ", " << c.c << ")";
        std::cout << "\n" << std::flush;
    }

    for (const ZoneId& z : ctx.all_zones) {
        const auto& zone = ctx.template_.zone(z);
        const auto faction = ctx.zone_faction.find(z);
        // A zone may lack a faction and then shows a dash, whereas its towns and value are read
        // with at() and need an entry.
        const std::string faction_text =
            faction == ctx.zone_faction.end() ? std::string("\u2014") : faction->second;
        std::cout << "  " << left(z.str(), 7) << " type="
                  << left(std::string(domain::rules::to_string(zone.type)), 9)
                  << " faction=" << left(faction_text, 7) << " towns=" << ctx.town_pos.at(z).size()
                  << " value=" << ctx.zone_value.at(z) << "\n"
                  << std::flush;
    }
}

// Shows the skeleton as roads on otherwise bare terrain, with `span` choosing the fractal form in
// prepare_level. The returned document still belongs to `ctx`, which must outlive its use.
mapfile::h4c_map::H4CMap& skeleton_demo(MapState& ctx, int span) {
    ctx._st = MapState::ALL_STAGES();
    // The generation's own preparation, the native grid's copy of the regions included.
    prepare_level(ctx, span);
    stages::towns::stage_towns(ctx);
    run_fresh<stages::terrain::TerrainStage>(ctx);
    // Replaces the road layer with every skeleton cell, so the painting below draws the whole
    // skeleton and not routed roads. It needs the free paths from prepare_level, and the painting
    // follows the terrain stage as in a full generation.
    ctx.set_road(std::vector<Cell>(ctx.free_paths().begin(), ctx.free_paths().end()));
    stages::roads::paint_roads(ctx);
    run_fresh<stages::terrain::BlendStage>(ctx);
    return *ctx.map;
}

}  // namespace brimsolt::driver
