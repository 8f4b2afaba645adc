// What the road searches share: a search state (a cell and the ring place of the heading that
// entered it), its hash, the queue entry and the queue's total order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/cell.hpp"
#include "stages/roads/tuning.hpp"

namespace brimsolt::roads::detail {

// The heading of a start without one.
inline constexpr int NO_HEADING = -1;
// The cost of a state not reached yet.
inline constexpr double MISSING_SCORE = 1e18;

// A search state: a cell and the ring place of the heading that entered it (NO_HEADING for
// a start without heading; a negative place is no heading).
struct SearchState {
    core::Cell cell;
    int h = NO_HEADING;
    friend bool operator==(const SearchState&, const SearchState&) = default;
};

struct SearchStateHash {
    std::size_t operator()(const SearchState& s) const noexcept {
        const auto key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(s.cell.r)) << 32) ^
                         static_cast<std::uint32_t>(s.cell.c);
        return std::hash<std::uint64_t>{}(key * 11u + static_cast<std::uint64_t>(s.h + 1));
    }
};

struct SearchEntry {
    double f, g;
    SearchState s;
};

// Whether heading a comes before heading b: a state without heading comes first, then ring order.
inline bool heading_before(int a, int b) {
    const bool ha = a >= 0, hb = b >= 0;
    if (!ha || !hb) return !ha && hb;
    return DIR_RING_[a] < DIR_RING_[b];
}

// The queue's total order: f, g, row, column, heading.
struct SearchLater {
    bool operator()(const SearchEntry& a, const SearchEntry& b) const {
        if (a.f != b.f) return a.f > b.f;
        if (a.g != b.g) return a.g > b.g;
        if (a.s.cell.r != b.s.cell.r) return a.s.cell.r > b.s.cell.r;
        if (a.s.cell.c != b.s.cell.c) return a.s.cell.c > b.s.cell.c;
        return heading_before(b.s.h, a.s.h);
    }
};

}  // namespace brimsolt::roads::detail
