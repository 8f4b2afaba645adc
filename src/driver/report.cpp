// The console summary of a finished generation and the skeleton demonstration, both for the
// generator's developer command line.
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

namespace brimsolt::generator {

using domain::objects::ObjectClass;

namespace {

// `text` padded with blanks to `width` characters (counted as code points), never cut.
std::string left(const std::string& text, std::size_t width) {
    std::size_t chars = 0;
    for (unsigned char b : text)
        if ((b & 0xC0) != 0x80) ++chars;
    return chars >= width ? text : text + std::string(width - chars, ' ');
}

}  // namespace

void MapState::report() const {
    std::ostringstream out;
    out << "  map: " << geo().size_name() << " (" << s << "), rot=" << core::round_half_even(rot)
        << "deg, " << map->objects.size() << " objects, " << road()->size() << " road, "
        << obstacle()->size() << " obstacle, " << guard()->size() << " guards, " << _blend_count
        << " blend deltas\n";
    std::cout << out.str() << std::flush;

    std::string content = "  content: ";
    bool first = true;
    for (ObjectClass c : {ObjectClass::VISITABLE, ObjectClass::PICKUP, ObjectClass::GUARD,
                          ObjectClass::BARRIER, ObjectClass::DECORATION}) {
        std::size_t n = 0;
        for (const auto& o : objects)
            if (o.object_class == c) ++n;
        if (n == 0) continue;
        if (!first) content += ", ";
        content += std::to_string(n) + " " + std::string(domain::objects::to_string(c));
        first = false;
    }
    std::cout << content << "\n" << std::flush;
    if (!_unreached_targets.empty()) {
        std::cout << "  unreachable: " << _unreached_targets.size() << " target(s):";
        for (const Cell& c : _unreached_targets) std::cout << " (" << c.r << ", " << c.c << ")";
        std::cout << "\n" << std::flush;
    }

    for (const ZoneId& z : all_zones) {
        const auto& zone = template_.zone(z);
        const auto faction = zone_faction.find(z);
        const std::string faction_text =
            faction == zone_faction.end() ? std::string("\u2014") : faction->second;
        std::cout << "  " << left(z.str(), 7) << " type="
                  << left(std::string(domain::rules::to_string(zone.type)), 9)
                  << " faction=" << left(faction_text, 7) << " towns=" << town_pos.at(z).size()
                  << " value=" << zone_value.at(z) << "\n"
                  << std::flush;
    }
}

MapState::H4CMap& MapState::skeleton_demo(int span) {
    _st = ALL_STAGES();
    // The generation's own preparation, the native grid's copy of the regions included.
    prepare_level(*this, span);
    stages::towns::stage_towns(*this);
    run_fresh<stages::terrain::TerrainStage>(*this);
    set_road(std::vector<Cell>(free_paths().begin(), free_paths().end()));
    roads::paint_roads(*this);
    run_fresh<stages::terrain::BlendStage>(*this);
    return *map;
}

}  // namespace brimsolt::generator
