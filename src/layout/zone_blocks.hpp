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

// What a block keeps with a zone when its cells need nothing more than the zone.
struct NoExtra {};

// `Extra` is what a block keeps with each of its zones for its cells' bounds.
template <class Extra>
class ZoneBlocks {
public:
    static constexpr int SHIFT = 3;  // blocks of 8 x 8 cells
    static constexpr int SIDE = 1 << SHIFT;

    // Blocks over the cells (0, 0) .. (dim - 1, dim - 1), for `zones` zones.
    ZoneBlocks(int dim, std::size_t zones)
        : dim_(dim > 0 ? dim : 0), side_((dim_ + SIDE - 1) >> SHIFT), zones_(zones) {
        blocks_.resize(static_cast<std::size_t>(side_) * static_cast<std::size_t>(side_));
    }

    bool covers(int row, int col) const { return row >= 0 && col >= 0 && row < dim_ && col < dim_; }
    // The number of blocks and the block of a covered cell: blocks are numbered row by row.
    std::size_t count() const { return blocks_.size(); }
    std::size_t block_of(int row, int col) const {
        return static_cast<std::size_t>(row >> SHIFT) * static_cast<std::size_t>(side_) +
               static_cast<std::size_t>(col >> SHIFT);
    }

    // What a block keeps: the zones, ascending, that may take some cell of it, what it keeps
    // with each, and the least of their greatest bounds over it (at least each cell's own least
    // greatest bound).
    struct Kept {
        std::span<const std::uint32_t> zones;
        std::span<const Extra> extra;
        double least_high;
    };

    // The zones kept for the block of (row, col), a covered cell.
    // `bounds(k, r0, r1, c0, c1, low, high)` sets zone k's least and greatest possible bound
    // over the cells of the box [r0, r1] x [c0, c1]: at each of them the zone's own bounds lie
    // within these. `cut(x)` is the limit of a cell whose least greatest bound is x, monotone
    // in x. A zone whose least bound exceeds the cut of the least greatest one exceeds the limit
    // at every cell of the block; with a bound that is not finite, every zone is kept.
    // `refine(k, r0, r1, c0, c1, low, high, extra)` may then narrow the bounds of each zone so
    // kept (and sets what the block keeps with it), after which the test is made again.
    template <class Bounds, class Cut, class Refine>
    Kept zones_at(int row, int col, Bounds&& bounds, Cut&& cut, Refine&& refine) {
        Block& block = blocks_[block_of(row, col)];
        if (!block.asked) {
            const int r0 = row & ~(SIDE - 1), c0 = col & ~(SIDE - 1);
            const int r1 = std::min(r0 + SIDE, dim_) - 1, c1 = std::min(c0 + SIDE, dim_) - 1;
            low_.resize(zones_);
            high_.resize(zones_);
            kept_.clear();
            double least_high = std::numeric_limits<double>::infinity();
            bool finite = true;
            for (std::size_t k = 0; k < zones_; ++k) {
                bounds(k, r0, r1, c0, c1, low_[k], high_[k]);
                finite = finite && std::isfinite(low_[k]) && std::isfinite(high_[k]);
                least_high = std::min(least_high, high_[k]);
            }
            for (std::size_t k = 0; k < zones_; ++k)
                if (!finite || low_[k] <= cut(least_high)) kept_.push_back(static_cast<std::uint32_t>(k));
            // The narrower bounds of the zones kept; a zone left out keeps its place below the
            // limit's zone, which is kept.
            extra_kept_.resize(kept_.size());
            least_high = std::numeric_limits<double>::infinity();
            for (std::size_t j = 0; j < kept_.size(); ++j) {
                const std::uint32_t k = kept_[j];
                refine(k, r0, r1, c0, c1, low_[k], high_[k], extra_kept_[j]);
                finite = finite && std::isfinite(low_[k]) && std::isfinite(high_[k]);
                least_high = std::min(least_high, high_[k]);
            }
            block.at = zones_kept_.size();
            for (std::size_t j = 0; j < kept_.size(); ++j) {
                if (finite && !(low_[kept_[j]] <= cut(least_high))) continue;
                zones_kept_.push_back(kept_[j]);
                extra_.push_back(extra_kept_[j]);
            }
            block.count = zones_kept_.size() - block.at;
            block.least_high = least_high;
            block.asked = true;
        }
        return {{zones_kept_.data() + block.at, block.count}, {extra_.data() + block.at, block.count},
                block.least_high};
    }

    // The same without narrower bounds.
    template <class Bounds, class Cut>
    Kept zones_at(int row, int col, Bounds&& bounds, Cut&& cut) {
        return zones_at(row, col, bounds, cut, [](std::size_t, int, int, int, int, double&, double&, Extra&) {});
    }

private:
    struct Block {
        std::size_t at = 0, count = 0;  // its zones in zones_kept_ and extra_
        double least_high = 0;
        bool asked = false;
    };
    int dim_, side_;
    std::size_t zones_;
    std::vector<Block> blocks_;
    std::vector<std::uint32_t> zones_kept_;
    std::vector<Extra> extra_;
    // Scratch of a block's first question.
    std::vector<double> low_, high_;
    std::vector<std::uint32_t> kept_;
    std::vector<Extra> extra_kept_;
};

}  // namespace brimsolt::layout::detail
