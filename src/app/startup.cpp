#include "app/startup.hpp"

#include "data/catalog.hpp"
#include "data/visit_cells.hpp"
#include "placement/creature_data.hpp"
#include "reference/reference.hpp"
#include "stages/roads/tuning.hpp"
#include "templates/registry.hpp"

namespace brimsolt::app {

void load_tables() {
    roads::load_tuning();
    catalog::store();
    reference::init();
    visit_cells::init();
    placement::creature_data::init();
    templates::registry::instance();
}

}  // namespace brimsolt::app
