#include "mapfile/scan_all_maps.hpp"

#include <algorithm>

#include "mapfile/object_scanner.hpp"

namespace brimsolt::mapfile::scan_all_maps {

terrain_unpacker::ObjectCount find_num_objects(std::string_view d) {
    const std::size_t end = std::min<std::size_t>(d.size(), 8000);
    for (std::size_t p = 50; p < end; ++p) {
        if (d.size() - p < 4) continue;
        const std::uint32_t n = object_scanner::u32(d, p);
        if (n >= 1 && n <= 6000 && object_scanner::looks_like_header(d, p + 4, 400)) return {n, p + 4};
    }
    return {};
}

}  // namespace brimsolt::mapfile::scan_all_maps
