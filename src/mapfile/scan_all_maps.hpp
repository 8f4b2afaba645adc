// The object-count search of the batch map scan: where in a map payload the object list
// begins, found without parsing what comes before it.
#pragma once

#include <string_view>

#include "mapfile/terrain_unpacker.hpp"

namespace brimsolt::mapfile::scan_all_maps {

// The first offset p from 50 to min(size, 8000) - 1 whose little-endian count n is 1..6000
// and followed by a plausible record header (coordinates up to 400): (n, p + 4); two absent
// values when none qualifies. Never fails.
terrain_unpacker::ObjectCount find_num_objects(std::string_view d);

}  // namespace brimsolt::mapfile::scan_all_maps
