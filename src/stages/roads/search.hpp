// What the road searches share: a search state (a cell and the ring place of the heading that
// entered it), a cell's step prices, the queue entry, the queue's total order, and the
// best-first search itself, which each road search runs with its own goal and step prices.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <stdexcept>
#include <vector>

#include "core/cell.hpp"
#include "core/cell_distance.hpp"
#include "data/rmg_dirs.hpp"
#include "grid/cell_set.hpp"
#include "stages/roads/tuning.hpp"

namespace brimsolt::roads::detail {

// The heading of a start without one.
inline constexpr int NO_HEADING = -1;
// The cost of a state not reached yet.
inline constexpr double MISSING_SCORE = 1e18;
// The curve distance of a cell the curve's flood does not reach.
inline constexpr std::int64_t CURVE_DEFAULT = 40;

// Steps between two cells when diagonal steps count as one.
using core::chebyshev;

// A search state: a cell and the ring place of the heading that entered it (NO_HEADING for
// a start without heading; a negative place is no heading).
struct SearchState {
    core::Cell cell;
    int h = NO_HEADING;
    friend bool operator==(const SearchState&, const SearchState&) = default;
};

// A cell's part of a step's price, read from the world once a search: whether the cell may
// be entered at all, the noise and the terms the step adds after it, in their fixed order.
struct CellTerms {
    bool enterable = false;
    double factor = 1.0;  // applied to the step and turn before the noise
    double noise = 0.0;
    std::array<double, 6> terms{};
    int n_terms = 0;
    void add(double term) { terms[static_cast<std::size_t>(n_terms++)] = term; }
    // The step's base cost, times the factor, then the noise and each term, in this order.
    double total(double base) const {
        double step = base * factor;
        step = step + noise;
        for (int i = 0; i < n_terms; ++i) step = step + terms[static_cast<std::size_t>(i)];
        return step;
    }
};

// The prices of a step onto one cell, worked out the first time a search steps onto it:
// whether the cell may be entered at all, and the price for each way a step can start
// (straight or diagonal; no heading, or a turn of 0 to 4 ring steps), see `price_slot`.
struct StepPrices {
    static constexpr int WAYS = 12;
    bool enterable = false;
    std::array<double, WAYS> price{};
};

inline constexpr std::size_t price_slot(bool diagonal, bool has_heading, int turn) {
    return static_cast<std::size_t>((diagonal ? 6 : 0) + (has_heading ? 1 + turn : 0));
}

// Fills the twelve prices of an enterable cell: `base(diagonal)` is the step's own cost before
// the turn, the turn's cost is added to it, and `cell` adds its part in its fixed order.
template <class Base>
StepPrices step_prices(const CellTerms& cell, const std::array<double, 5>& turn_cost, Base&& base) {
    StepPrices out;
    out.enterable = cell.enterable;
    if (!cell.enterable) return out;
    for (int diagonal = 0; diagonal < 2; ++diagonal) {
        out.price[price_slot(diagonal != 0, false, 0)] = cell.total(base(diagonal != 0));
        for (int turn = 0; turn <= 4; ++turn)
            out.price[price_slot(diagonal != 0, true, turn)] =
                cell.total(base(diagonal != 0) + turn_cost[static_cast<std::size_t>(turn)]);
    }
    return out;
}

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

// A number per cell for the length of one search, -1 until set: rows of the dense square made
// on first use, cells beyond it in a tree.
class SearchIndex {
public:
    std::int32_t& at(core::Cell c) {
        if (!cell_set::in_domain(c)) return spill_.try_emplace(c, -1).first->second;
        if (rows_.empty()) rows_.resize(cell_set::DOMAIN_ROWS);
        auto& row = rows_[static_cast<std::size_t>(c.r)];
        if (!row) {
            row = std::make_unique<std::int32_t[]>(cell_set::DOMAIN_COLS);
            std::fill_n(row.get(), cell_set::DOMAIN_COLS, -1);
        }
        return row[static_cast<std::size_t>(c.c)];
    }

private:
    std::vector<std::unique_ptr<std::int32_t[]>> rows_;
    std::map<core::Cell, std::int32_t> spill_;
};

// The best-first search over (cell, heading) states from `start`, popping in SearchLater order
// (the start queued with f = h(start cell)), until it pops a state whose cell `is_goal` accepts.
// A state popped the first time is expanded over the eight neighbours in their fixed order. A
// step onto np costs what `prices(np)` (asked once a cell) gives for the step's way: none when
// np may not be entered; from a state with a heading, none for a turn above `max_turn`; from
// the start heading that is no step (-2), `bad_turn(d)` raises at the first enterable
// neighbour. Only a strictly better cost replaces a state's predecessor, which queues it again
// with f = g + h_weight * h(np). The path's cells from the start, consecutive repeats dropped,
// or absent when the queue runs dry.
template <class IsGoal, class Prices, class BadTurn, class Heuristic>
std::optional<std::vector<core::Cell>> best_first_path(SearchState start, IsGoal&& is_goal,
                                                       Prices&& prices, std::int64_t max_turn,
                                                       BadTurn&& bad_turn, Heuristic&& h,
                                                       double h_weight) {
    // The states of a cell lie together with its step prices, one slot for each heading a
    // state can carry (-2 for a start heading that is no step, NO_HEADING, then the ring's
    // eight). A slot's predecessor is its block times HEADINGS plus its place, -1 for none.
    constexpr int HEADINGS = 10;
    struct Slot {
        double g = MISSING_SCORE;
        std::int32_t came = -1;
        bool seen = false;
    };
    struct Block {
        core::Cell cell;
        bool priced = false;
        StepPrices step;
        std::array<Slot, HEADINGS> slots{};
    };
    // Ring place and turn of each neighbour step, in neighbour order.
    static constexpr std::array<int, 8> RING_OF = [] {
        std::array<int, 8> r{};
        for (std::size_t k = 0; k < 8; ++k) r[k] = DIR_IDX_(rmg_dirs::_8NB[k]);
        return r;
    }();
    const auto place = [](int heading) {
        const int i = heading + 2;
        if (i < 0 || i >= HEADINGS) throw std::out_of_range("roads: search heading out of range");
        return static_cast<std::size_t>(i);
    };
    SearchIndex index;
    std::vector<Block> blocks;
    const auto block_of = [&](core::Cell c) {
        std::int32_t& b = index.at(c);
        if (b < 0) {
            b = static_cast<std::int32_t>(blocks.size());
            blocks.emplace_back().cell = c;
        }
        return static_cast<std::size_t>(b);
    };
    std::priority_queue<SearchEntry, std::vector<SearchEntry>, SearchLater> open;
    open.push({h(start.cell), 0.0, start});
    blocks.reserve(1024);
    blocks[block_of(start.cell)].slots[place(start.h)].g = 0.0;
    while (!open.empty()) {
        const SearchEntry e = open.top();
        open.pop();
        const std::size_t here = block_of(e.s.cell);
        if (is_goal(e.s.cell)) {
            std::vector<core::Cell> path;
            for (auto at = static_cast<std::int32_t>(here * HEADINGS + place(e.s.h)); at >= 0;) {
                const Block& b = blocks[static_cast<std::size_t>(at / HEADINGS)];
                if (path.empty() || path.back() != b.cell) path.push_back(b.cell);
                at = b.slots[static_cast<std::size_t>(at % HEADINGS)].came;
            }
            std::reverse(path.begin(), path.end());
            return path;
        }
        {
            Slot& sl = blocks[here].slots[place(e.s.h)];
            if (sl.seen) continue;
            sl.seen = true;
        }
        const auto from = static_cast<std::int32_t>(here * HEADINGS + place(e.s.h));
        const bool has_heading = e.s.h != NO_HEADING;
        for (std::size_t k = 0; k < 8; ++k) {
            const core::Cell d = rmg_dirs::_8NB[k];
            const core::Cell np = e.s.cell + d;
            const std::size_t nb = block_of(np);
            Block& b = blocks[nb];
            if (!b.priced) {
                b.step = prices(np);
                b.priced = true;
            }
            if (!b.step.enterable) continue;
            int turn = 0;
            if (e.s.h >= 0) {
                const int gap = std::abs(e.s.h - RING_OF[k]);
                turn = std::min(gap, 8 - gap);
                if (turn > max_turn) continue;
            } else if (has_heading) {
                bad_turn(d);
            }
            const double ng = e.g + b.step.price[price_slot(d.r != 0 && d.c != 0, has_heading, turn)];
            Slot& sl = b.slots[static_cast<std::size_t>(RING_OF[k] + 2)];
            if (!(ng < sl.g)) continue;
            sl.g = ng;
            sl.came = from;
            open.push({ng + h_weight * h(np), ng, SearchState{np, RING_OF[k]}});
        }
    }
    return std::nullopt;
}

}  // namespace brimsolt::roads::detail
