// Region geometry shared by the zone layout, the region partition and the passages: the
// one key under which an unordered pair of zones is stored everywhere.
#pragma once

#include <cstddef>
#include <utility>

#include "domain/zone_id.hpp"

namespace brimsolt::layout::geometry_regions {

using domain::ZoneId;

// An unordered zone pair in its fixed order: the id whose text form is smaller first.
using PairKey = std::pair<ZoneId, ZoneId>;

struct PairKeyHash {
    std::size_t operator()(const PairKey& key) const noexcept {
        return key.first.hash() * 1000003u ^ key.second.hash();
    }
};

// (a, b) when the text of a is less than or equal to the text of b (code-point order,
// so 10 comes before 9), else (b, a).
PairKey pair_key(const ZoneId& a, const ZoneId& b);

}  // namespace brimsolt::layout::geometry_regions
