// The zones that can take some cell of a block of the map square, for the searches that ask
// the zone of least score of many cells (the nearest-zone screen, the centre relaxation): at
// each cell they bound every zone's score and score exactly only the zones whose least
// possible score is within a limit of the least greatest one. A block works the same bounds
// out once over its cells, so that a cell bounds only the zones its block keeps.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace brimsolt::layout::detail {

class ZoneBlocks {
public:
    static constexpr int SHIFT = 3;  // blocks of 8 x 8 cells
    static constexpr int SIDE = 1 << SHIFT;

    // Blocks over the cells (0, 0) .. (dim - 1, dim - 1), for `zones` zones.
    ZoneBlocks(int dim, std::size_t zones)
        : dim_(dim > 0 ? dim : 0), side_((dim_ + SIDE - 1) >> SHIFT), zones_(zones) {
        at_.assign(static_cast<std::size_t>(side_) * static_cast<std::size_t>(side_), -1);
        high_.resize(at_.size());
    }

    bool covers(int row, int col) const { return row >= 0 && col >= 0 && row < dim_ && col < dim_; }
    // The number of blocks and the block of a covered cell: blocks are numbered row by row.
    std::size_t count() const { return at_.size(); }
    std::size_t block_of(int row, int col) const {
        return static_cast<std::size_t>(row >> SHIFT) * static_cast<std::size_t>(side_) +
               static_cast<std::size_t>(col >> SHIFT);
    }

    // What a block keeps: the zones, ascending, that may take some cell of it, and the least of
    // their greatest bounds over it (at least each cell's own least greatest bound).
    struct Kept {
        std::span<const std::uint32_t> zones;
        double least_high;
    };

    // The zones kept for the block of (row, col), a covered cell.
    // `bounds(k, r0, r1, c0, c1, low, high)` sets zone k's least and greatest possible bound
    // over the cells of the box [r0, r1] x [c0, c1]: at each of them the zone's own bounds lie
    // within these. `cut(x)` is the limit of a cell whose least greatest bound is x, monotone
    // in x. A zone whose least bound exceeds the cut of the least greatest one exceeds the limit
    // at every cell of the block; with a bound that is not finite, every zone is kept.
    template <class Bounds, class Cut>
    Kept zones_at(int row, int col, Bounds&& bounds, Cut&& cut) {
        const std::size_t b = block_of(row, col);
        if (at_[b] < 0) {
            const int r0 = row & ~(SIDE - 1), c0 = col & ~(SIDE - 1);
            const int r1 = std::min(r0 + SIDE, dim_) - 1, c1 = std::min(c0 + SIDE, dim_) - 1;
            low_.resize(zones_);
            double least_high = std::numeric_limits<double>::infinity();
            bool finite = true;
            for (std::size_t k = 0; k < zones_; ++k) {
                double high = 0;
                bounds(k, r0, r1, c0, c1, low_[k], high);
                finite = finite && std::isfinite(low_[k]) && std::isfinite(high);
                least_high = std::min(least_high, high);
            }
            const double limit = cut(least_high);
            const std::size_t at = lists_.size();
            lists_.push_back(0);
            for (std::size_t k = 0; k < zones_; ++k)
                if (!finite || low_[k] <= limit) lists_.push_back(static_cast<std::uint32_t>(k));
            lists_[at] = static_cast<std::uint32_t>(lists_.size() - at - 1);
            at_[b] = static_cast<std::int32_t>(at);
            high_[b] = least_high;
        }
        const std::uint32_t* list = &lists_[static_cast<std::size_t>(at_[b])];
        return {{list + 1, list[0]}, high_[b]};
    }

private:
    int dim_, side_;
    std::size_t zones_;
    std::vector<std::int32_t> at_;      // per block: offset of its list in lists_, -1 until asked
    std::vector<std::uint32_t> lists_;  // per list: its length, then zone indices ascending
    std::vector<double> high_;          // per block asked: the least greatest bound
    std::vector<double> low_;
};

}  // namespace brimsolt::layout::detail
