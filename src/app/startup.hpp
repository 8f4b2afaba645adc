// The tables every mode of the program needs, read once at start-up before anything else runs.
#pragma once

namespace brimsolt::app {

// Loads the road tuning, the object catalogue, the reference tables, the visit cells, the
// creature tables and the template registry (built-in templates, then the custom folders).
// Failures propagate.
void load_tables();

}  // namespace brimsolt::app
