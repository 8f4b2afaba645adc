/*
 * Scales the zone radii with map width and the root of each base size, dropping fractions.
 */
#include "domain/slot_layout.hpp"

#include <cmath>

namespace brimsolt::domain::slot_layout {

Radii radii(int map_size, double centre_base, double outer_base) {
    const double size_scale = map_size / 304.0;
    Radii out;
    out.center = static_cast<int>(50 * size_scale * std::sqrt(centre_base / 40.0));
    out.outer = static_cast<int>(42 * size_scale * std::sqrt(outer_base / 30.0));
    // Size 304 with bases 40 and 30 gives 50 + 42 + 8 = 100.
    out.distance = out.center + out.outer + static_cast<int>(8 * size_scale);
    return out;
}

}  // namespace brimsolt::domain::slot_layout
