// The process-wide caches behind every generation context: the object record library and
// the parsed base maps, and the emptying of a map document that every level starts from.
#pragma once

#include <cstddef>
#include <string>

namespace brimsolt::mapfile::h4c_map {
class H4CMap;
}
namespace brimsolt::mapfile::template_lib {
class TemplateLib;
}

namespace brimsolt::generator {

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

// Empties a map document for a generation: plain grass everywhere, no objects, and the four
// event lists (timed, triggered, continuous, placed) emptied.
void empty_map_document(mapfile::h4c_map::H4CMap& map);

}  // namespace brimsolt::generator
