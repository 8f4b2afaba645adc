#include "layout/geometry_regions.hpp"

namespace brimsolt::layout::geometry_regions {

PairKey pair_key(const ZoneId& a, const ZoneId& b) {
    if (a.str() <= b.str()) return {a, b};
    return {b, a};
}

}  // namespace brimsolt::layout::geometry_regions
