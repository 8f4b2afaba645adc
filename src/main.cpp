// Brimsolt RMG: start-up. The tables every mode needs are read here, before anything else
// runs. Until map generation is in place the program then reports what it has: its version,
// its folder, the catalogue, the templates and whether the native library answers.
#include <exception>
#include <iostream>

#include "core/paths.hpp"
#include "data/catalog.hpp"
#include "data/visit_cells.hpp"
#include "grid/tile_map.hpp"
#include "placement/creature_data.hpp"
#include "reference/reference.hpp"
#include "stages/roads/road_paint.hpp"
#include "stages/roads/tuning.hpp"
#include "templates/registry.hpp"

int main() {
    using namespace brimsolt;
    try {
        roads::load_tuning();
        roads::_load_full_table();
        catalog::store();
        reference::init();
        visit_cells::init();
        placement::creature_data::init();
        templates::registry::instance();
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    const tile_map::detail::NativeCore* core = tile_map::detail::_core();
    std::cout << "Brimsolt RMG " << BRIMSOLT_VERSION << "\n";
    std::cout << "program folder: " << core::program_dir().string() << "\n";
    std::cout << "object catalogue: " << catalog::SELECTION().size() << " selectable objects\n";
    std::cout << "templates: " << templates::registry::names().size() << " names\n";
    std::cout << "native library: "
              << (core && core->ping(41) == 42 ? (tile_map::detail::NATIVE_ENABLED_() ? "loaded" : "loaded, turned off")
                                               : "missing")
              << "\n";
    std::cout << "Map generation is not built yet: this build checks its start-up only.\n";
    return 0;
}
