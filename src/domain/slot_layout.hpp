// Where the slot layout of a one-level map puts its zones before the regions are cut: the
// radii of the centre and the outer zones, the distance of an outer zone's centre at a layout
// step of 1.0, and the ranges of the draws that move the distances and weights on each map.
// Generation builds its zone geometry from these, and the template lint predicts from the same
// numbers whether the centre zone has room for its town.
#pragma once

namespace brimsolt::domain::slot_layout {

struct Radii {
    int center = 0;   // R_center
    int outer = 0;    // R_outer
    int distance = 0; // D_outer: from the centre's centre to an outer centre at step 1.0
};

// The radii on a map of `map_size` tiles across, from the centre zone's base size and the
// first outer zone's; the roots are taken of non-negative ratios only (the caller checks).
Radii radii(int map_size, double centre_base, double outer_base);

// A uniform draw's range.
struct Draw {
    double lo;
    double hi;
};
inline constexpr Draw OUTER_DISTANCE_DRAW{1.0, 1.15};  // times D_outer x outer_distance_scale
inline constexpr Draw CENTRE_WEIGHT_DRAW{0.92, 1.1};   // times the centre's region weight
inline constexpr Draw OUTER_WEIGHT_DRAW{0.9, 1.12};    // times an outer zone's region weight

}  // namespace brimsolt::domain::slot_layout
