// What the road searches share: a search state (a cell and the ring place of the heading that
// entered it), its hash, the queue entry, the queue's total order, and the best-first search
// itself, which each road search runs with its own goal and step prices.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <queue>
#include <stdexcept>
#include <unordered_map>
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

struct SearchStateHash {
    std::size_t operator()(const SearchState& s) const noexcept {
        const auto key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(s.cell.r)) << 32) ^
                         static_cast<std::uint32_t>(s.cell.c);
        return std::hash<std::uint64_t>{}(key * 11u + static_cast<std::uint64_t>(s.h + 1));
    }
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

// Values kept per cell for the length of one search, made by `make(cell)` on first asking.
template <class T>
class PerCell {
public:
    template <class Make>
    const T& get(core::Cell c, Make&& make) {
        if (const std::int32_t* i = index_.find(c)) return values_[static_cast<std::size_t>(*i)];
        index_.insert(c, static_cast<std::int32_t>(values_.size()));
        values_.push_back(make(c));
        return values_.back();
    }

private:
    cell_set::CellMap<std::int32_t> index_;
    std::vector<T> values_;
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

// The best-first search over (cell, heading) states from `start`, popping in SearchLater order
// (the start queued with f = h(start cell)), until it pops a state whose cell `is_goal` accepts.
// A state popped the first time is expanded over the eight neighbours in their fixed order:
// `price(state, d, np)` gives the cost of the step d onto np, absent when it may not be taken;
// only a strictly better cost replaces a state's predecessor, which queues it again with
// f = g + h_weight * h(np). The path's cells from the start, consecutive repeats dropped, or
// absent when the queue runs dry.
template <class IsGoal, class Price, class Heuristic>
std::optional<std::vector<core::Cell>> best_first_path(SearchState start, IsGoal&& is_goal,
                                                       Price&& price, Heuristic&& h,
                                                       double h_weight) {
    // Per state: the best cost found, its predecessor (none for the start) and whether it
    // has been expanded. A state without a slot has cost MISSING_SCORE.
    struct Slot {
        double g = MISSING_SCORE;
        SearchState came;
        bool has_came = false;
        bool seen = false;
    };
    std::priority_queue<SearchEntry, std::vector<SearchEntry>, SearchLater> open;
    // The slots of a cell's states lie together, one for each heading a state can carry
    // (-2 for a start heading that is no step, NO_HEADING, then the ring's eight), found
    // through the cell; a slot, once made, is never moved out of its cell's block.
    constexpr int HEADINGS = 10;
    cell_set::CellMap<std::int32_t> block_of;
    std::vector<Slot> pool;
    const auto slot_index = [](const SearchState& s) {
        const int i = s.h + 2;
        if (i < 0 || i >= HEADINGS) throw std::out_of_range("roads: search heading out of range");
        return static_cast<std::size_t>(i);
    };
    const auto slot = [&](const SearchState& s) -> Slot& {
        const std::size_t i = slot_index(s);
        if (const std::int32_t* b = block_of.find(s.cell)) return pool[static_cast<std::size_t>(*b) + i];
        const auto base = static_cast<std::int32_t>(pool.size());
        block_of.insert(s.cell, base);
        pool.resize(pool.size() + HEADINGS);
        return pool[static_cast<std::size_t>(base) + i];
    };
    open.push({h(start.cell), 0.0, start});
    slot(start).g = 0.0;
    while (!open.empty()) {
        const SearchEntry e = open.top();
        open.pop();
        if (is_goal(e.s.cell)) {
            std::vector<core::Cell> path;
            for (SearchState s = e.s;;) {
                if (path.empty() || path.back() != s.cell) path.push_back(s.cell);
                const Slot& sl = slot(s);
                if (!sl.has_came) break;
                s = sl.came;
            }
            std::reverse(path.begin(), path.end());
            return path;
        }
        {
            Slot& here = slot(e.s);  // held only until the next slot is made
            if (here.seen) continue;
            here.seen = true;
        }
        for (const core::Cell& d : rmg_dirs::_8NB) {
            const core::Cell np = e.s.cell + d;
            const std::optional<double> step = price(e.s, d, np);
            if (!step) continue;
            const double ng = e.g + *step;
            const SearchState ns{np, DIR_IDX_(d)};
            Slot& sl = slot(ns);
            if (!(ng < sl.g)) continue;
            sl.g = ng;
            sl.came = e.s;
            sl.has_came = true;
            open.push({ng + h_weight * h(np), ng, ns});
        }
    }
    return std::nullopt;
}

}  // namespace brimsolt::roads::detail
