// Where a walker starts and how far it gets: the start cells of every reachability test of a
// level (the door of each zone's first town, or the arrival cells of the links to the other
// level in a run without towns) and the strict flood that refuses a diagonal step between
// two closed shoulders.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "core/cell.hpp"
#include "grid/cell_set.hpp"

namespace brimsolt::generator {
class MapState;
}

namespace brimsolt::placement::reachability {

using grid::cell_set::CellSet;
using core::Cell;
using generator::MapState;

// The cell when a walker may stand on it, else its first orthogonal neighbour in the map that
// does not block (up, down, left, right), else the cell itself; absent for an absent cell.
std::optional<Cell> _standable(const MapState& ctx, std::optional<Cell> cell);
// One start per zone with a town, in zone order; the link arrival cells when there is none.
std::vector<Cell> flood_starts(const MapState& ctx);
// The visit cells of the two ends of every far link's gateway pair, in link order: a hero
// who reaches one end steps out at the other.
std::vector<std::pair<Cell, Cell>> far_link_ends(const MapState& ctx);
// The cell or one of its side neighbours is in `set`.
bool at_or_beside(const CellSet& set, Cell cell);
// The cells reached from the starts over `passable`, eight directions under the pinch rule.
CellSet strict_reach(const MapState& ctx, const std::vector<Cell>& starts, const CellSet& passable);

// The last walk of a run of strict walks whose ground only grows. A walk from the same seeds
// over ground that holds the last one's reaches everything the last one did, and what it
// reaches beyond is joined to that through cells opened since (a cell open before and beside
// the last reach was in it): so the walk goes on from the opened cells beside the last reach,
// over the ground the last one did not reach. Other seeds, or ground that lost a cell, take
// a whole walk.
class WalkSoFar {
public:
    // The strict reach of `from` over `passable`; `reach(seeds, ground)` is the strict walk.
    template <class Reach>
    const CellSet& walk(const std::vector<Cell>& from, const CellSet& passable, Reach&& reach) {
        if (!any_ || from != seeds_ || !ground_.is_subset_of(passable)) {
            reached_ = reach(from, passable);
        } else {
            std::vector<Cell> edge;
            (passable - ground_).for_each([&](Cell c) {
                for (const Cell& d : {Cell{-1, 0}, Cell{1, 0}, Cell{0, -1}, Cell{0, 1}})
                    if (reached_.contains(c + d)) {
                        edge.push_back(c);
                        break;
                    }
            });
            if (!edge.empty()) reached_ |= reach(edge, passable - reached_);
        }
        seeds_ = from;
        ground_ = passable;
        any_ = true;
        return reached_;
    }

private:
    std::vector<Cell> seeds_;
    CellSet ground_;
    CellSet reached_;
    bool any_ = false;
};

namespace flat {
// Cells of the dense square of cell sets.
inline constexpr std::size_t SQUARE = static_cast<std::size_t>(grid::cell_set::DOMAIN_ROWS) * grid::cell_set::DOMAIN_COLS;
// The side neighbours of a square index in the order of _4NB, -1 for those beyond the square.
std::array<std::int32_t, 4> side_steps(std::int32_t i);

// The words of the dense square of a set: bit b of word w is the cell of square index
// 64 w + b. Cells outside the square are left out; `inside`, when given, gets the count of
// the others.
using Words = std::vector<std::uint64_t>;
Words words_of(const CellSet& cells, std::size_t* inside = nullptr);

// The cells of `open` joined by side steps to a cell of `reached` (a subset of it), found row
// by row over the words of the square: each row takes its runs of open cells that hold a
// reached cell or lie beside a reached cell of the rows above and below, and a row that grew
// sends its neighbours round again, until no row grows. `reached` becomes the whole reach.
void fill_rows(const Words& open, Words& reached);

// Calls f(i) with the square index of every cell of `from` that has a neighbour in `to` (a
// side neighbour, or with `diagonal` a diagonal one), ascending: one pass over the words of
// the square instead of a test of each cell's neighbours.
template <class F>
void each_beside(const Words& from, const Words& to, bool diagonal, F&& f) {
    constexpr std::size_t W = grid::cell_set::WORDS_PER_ROW;
    constexpr std::size_t ROWS = grid::cell_set::DOMAIN_ROWS;
    const auto word = [](const Words& s, std::size_t r, std::size_t k) -> std::uint64_t {
        return r < ROWS && k < W ? s[r * W + k] : 0;
    };
    // The cells whose left or right neighbour is in word k of row r.
    const auto sideways = [&](const Words& s, std::size_t r, std::size_t k) {
        const std::uint64_t x = word(s, r, k);
        const std::uint64_t from_left = (x << 1) | (k > 0 ? word(s, r, k - 1) >> 63 : 0);
        const std::uint64_t from_right = (x >> 1) | (word(s, r, k + 1) << 63);
        return from_left | from_right;
    };
    for (std::size_t r = 0; r < ROWS; ++r)
        for (std::size_t k = 0; k < W; ++k) {
            std::uint64_t bits = from[r * W + k];
            if (bits == 0) continue;
            std::uint64_t near = 0;
            if (diagonal) {
                if (r > 0) near |= sideways(to, r - 1, k);
                near |= sideways(to, r + 1, k);
            } else {
                near = sideways(to, r, k) | word(to, r + 1, k);
                if (r > 0) near |= word(to, r - 1, k);
            }
            for (bits &= near; bits != 0; bits &= bits - 1)
                f(static_cast<std::int32_t>((r * W + k) * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
        }
}
}  // namespace flat

// The 4-connected parts of a set of cells, numbered in ascending order of their least cell.
// A walk over eight directions that refuses a diagonal step between two closed shoulders
// reaches exactly the 4-connected part of its start (a diagonal step with an open shoulder is
// two side steps through that shoulder), so such a walk from any starts is the union of the
// parts that hold them. Labelling every part once is one pass over the set.
class Parts {
public:
    explicit Parts(const CellSet& cells);

    std::size_t size() const { return begin_.size() - 1; }
    // The part of a cell, or -1 for a cell outside the set.
    int part_of(Cell c) const;
    // The cells of part k, in no particular order.
    const Cell* cells_begin(std::size_t k) const { return order_.data() + begin_[k]; }
    const Cell* cells_end(std::size_t k) const { return order_.data() + begin_[k + 1]; }
    std::size_t part_size(std::size_t k) const { return begin_[k + 1] - begin_[k]; }
    // The least cell of part k.
    Cell least(std::size_t k) const { return least_[k]; }
    // Part k as a set.
    CellSet cells_of(std::size_t k) const;

private:
    std::vector<std::int32_t> label_;  // over the dense square: -1 outside the set
    std::map<Cell, std::int32_t> spill_label_;  // cells of the set outside the square
    std::vector<Cell> order_;  // the cells, part after part
    std::vector<std::size_t> begin_;  // start of each part in order_, and the end
    std::vector<Cell> least_;
};

}  // namespace brimsolt::placement::reachability
