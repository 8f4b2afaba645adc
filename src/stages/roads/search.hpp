// What the road searches share: a search state (a cell and the ring place of the heading that
// entered it), a cell's step prices, the queue entry, the queue's total order, and the
// best-first search itself, which each road search runs with its own goal and step prices.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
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

// The order-keeping integer image of a cost: for two costs that are not NaN, a < b exactly
// when key(a) < key(b); -0.0 gets the key of 0.0, as they compare equal.
inline std::uint64_t cost_key(double x) {
    x = x + 0.0;
    const auto b = std::bit_cast<std::uint64_t>(x);
    return (b >> 63) ? ~b : (b | (std::uint64_t{1} << 63));
}

// The cost whose key is k.
inline double key_cost(std::uint64_t k) {
    return std::bit_cast<double>((k >> 63) ? (k & ~(std::uint64_t{1} << 63)) : ~k);
}

// A queue entry, in the queue's total order (f, g, row, column, heading) as integers (the costs' keys,
// the cell's row and column as one key, the heading's rank: none first, then the order of
// the heading's steps), and the heading itself.
struct OpenEntry {
    std::uint64_t f, g, cell;
    std::int32_t rank, h;

    static OpenEntry of(double f, double g, SearchState s) {
        const auto half = [](int v) { return static_cast<std::uint32_t>(v) ^ 0x80000000u; };
        const std::int32_t rank =
            s.h < 0 ? 0
                    : 1 + 3 * (DIR_RING_[static_cast<std::size_t>(s.h)].r + 1) +
                          (DIR_RING_[static_cast<std::size_t>(s.h)].c + 1);
        return {cost_key(f), cost_key(g), (std::uint64_t{half(s.cell.r)} << 32) | half(s.cell.c), rank,
                s.h};
    }
    SearchState state() const {
        const auto whole = [](std::uint64_t v) { return static_cast<int>(static_cast<std::uint32_t>(v) ^ 0x80000000u); };
        return {{whole(cell >> 32), whole(cell)}, h};
    }
    bool operator<(const OpenEntry& o) const {
        if (f != o.f) return f < o.f;
        if (g != o.g) return g < o.g;
        if (cell != o.cell) return cell < o.cell;
        return rank < o.rank;
    }
};

// The open list: a min-heap with four children a node. The order is total, so the entries come
// out in the same order whatever the heap's inner arrangement.
class OpenHeap {
public:
    explicit OpenHeap(std::vector<OpenEntry>& v) : v_(v) { v_.clear(); }
    bool empty() const { return v_.empty(); }
    void push(const OpenEntry& e) {
        v_.push_back(e);
        sift_up(v_.size() - 1, e);
    }
    // Takes the least entry out: its hole sinks along the lesser children to the bottom, and
    // the last entry rises from there (it nearly always belongs near the bottom).
    OpenEntry pop() {
        const OpenEntry top = v_.front();
        const OpenEntry last = v_.back();
        v_.pop_back();
        const std::size_t n = v_.size();
        if (n == 0) return top;
        std::size_t i = 0;
        for (;;) {
            const std::size_t first = 4 * i + 1;
            std::size_t best;
            if (first + 4 <= n) {
                best = lesser(lesser(first, first + 1), lesser(first + 2, first + 3));
            } else if (first < n) {
                best = first;
                for (std::size_t j = first + 1; j < n; ++j) best = lesser(best, j);
            } else {
                break;
            }
            v_[i] = v_[best];
            i = best;
        }
        sift_up(i, last);
        return top;
    }

private:
    // The place of the lesser entry, without a branch on the usual case of different f.
    std::size_t lesser(std::size_t a, std::size_t b) const {
        const OpenEntry& x = v_[a];
        const OpenEntry& y = v_[b];
        std::size_t b_first = y.f < x.f;
        if (y.f == x.f) [[unlikely]]
            b_first = y < x;
        return a ^ ((a ^ b) & (0 - b_first));
    }
    void sift_up(std::size_t i, const OpenEntry& e) {
        while (i > 0) {
            const std::size_t parent = (i - 1) / 4;
            if (!(e < v_[parent])) break;
            v_[i] = v_[parent];
            i = parent;
        }
        v_[i] = e;
    }

    std::vector<OpenEntry>& v_;
};

// The states of a cell lie together with its step prices, one slot for each heading a state
// can carry (-2 for a start heading that is no step, NO_HEADING, then the ring's eight). A
// slot's predecessor is its block times SEARCH_HEADINGS plus its place, -1 for none.
inline constexpr int SEARCH_HEADINGS = 10;

struct SearchBlock {
    struct Slot {
        double g = MISSING_SCORE;
        std::int32_t came = -1;
        bool seen = false;
    };
    core::Cell cell;
    bool priced = false;
    StepPrices step;
    std::array<Slot, SEARCH_HEADINGS> slots{};
};

// A search's working memory, kept by each thread from one search to the next so that a search
// allocates nothing once the thread has run a few: each cell's block number (stamped with the
// search's number, so nothing is cleared between searches; cells beyond the dense square in a
// tree), the blocks and the open list.
class SearchMemory {
public:
    void begin() {
        if (epoch_ == UINT32_MAX) {
            std::fill(index_.begin(), index_.end(), 0);
            epoch_ = 0;
        }
        ++epoch_;
        spill_.clear();
        blocks.clear();
    }
    // The block of cell c, made on the search's first look at it.
    std::size_t block_of(core::Cell c) {
        if (!cell_set::in_domain(c) || index_.empty()) [[unlikely]]
            return block_beyond(c);
        std::uint64_t& at = index_[static_cast<std::size_t>(c.r) * cell_set::DOMAIN_COLS + static_cast<std::size_t>(c.c)];
        if (at >> 32 != epoch_) {
            at = (std::uint64_t{epoch_} << 32) | blocks.size();
            blocks.emplace_back().cell = c;
        }
        return static_cast<std::size_t>(at & 0xffffffffu);
    }

    std::vector<SearchBlock> blocks;
    std::vector<OpenEntry> open;
    bool busy = false;

private:
    // The rare ways: a cell beyond the dense square, or the first look of the thread.
    [[gnu::noinline]] std::size_t block_beyond(core::Cell c) {
        if (cell_set::in_domain(c)) {
            index_.resize(static_cast<std::size_t>(cell_set::DOMAIN_ROWS) * cell_set::DOMAIN_COLS);
            return block_of(c);
        }
        const auto [it, fresh] = spill_.try_emplace(c, static_cast<std::int32_t>(blocks.size()));
        if (fresh) blocks.emplace_back().cell = c;
        return static_cast<std::size_t>(it->second);
    }

    std::vector<std::uint64_t> index_;
    std::map<core::Cell, std::int32_t> spill_;
    std::uint32_t epoch_ = 0;
};

// The best-first search over (cell, heading) states from `start`, popping in OpenEntry order
// (the start queued with f = h(start cell)), until it pops a state whose cell `is_goal` accepts.
// A state popped the first time is expanded over the eight neighbours in their fixed order. A
// step onto np costs what `prices(np)` (asked once a cell) gives for the step's way: none when
// np may not be entered; from a state with a heading, none for a turn above `max_turn`; from
// the start heading that is no step (-2), `bad_turn(d)` raises at the first enterable
// neighbour. Only a strictly better cost replaces a state's predecessor, which queues it again
// with f = g + h_weight * h(np) unless it was expanded already. The path's cells from the start, consecutive repeats dropped,
// or absent when the queue runs dry.
template <class IsGoal, class Prices, class BadTurn, class Heuristic>
std::optional<std::vector<core::Cell>> best_first_path(SearchState start, IsGoal&& is_goal,
                                                       Prices&& prices, std::int64_t max_turn,
                                                       BadTurn&& bad_turn, Heuristic&& h,
                                                       double h_weight) {
    constexpr int HEADINGS = SEARCH_HEADINGS;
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
    // The thread's memory, or memory of this search's own when a search runs inside another.
    thread_local SearchMemory kept;
    std::unique_ptr<SearchMemory> own;
    SearchMemory* mem = &kept;
    if (kept.busy) {
        own = std::make_unique<SearchMemory>();
        mem = own.get();
    }
    mem->busy = true;
    struct Release {
        SearchMemory* m;
        ~Release() { m->busy = false; }
    } release{mem};
    mem->begin();
    std::vector<SearchBlock>& blocks = mem->blocks;
    OpenHeap open(mem->open);
    open.push(OpenEntry::of(h(start.cell), 0.0, start));
    blocks[mem->block_of(start.cell)].slots[place(start.h)].g = 0.0;
    while (!open.empty()) {
        const OpenEntry top = open.pop();
        const SearchState s = top.state();
        const double eg = key_cost(top.g);
        const std::size_t here = mem->block_of(s.cell);
        if (is_goal(s.cell)) {
            std::vector<core::Cell> path;
            for (auto at = static_cast<std::int32_t>(here * HEADINGS + place(s.h)); at >= 0;) {
                const SearchBlock& b = blocks[static_cast<std::size_t>(at / HEADINGS)];
                if (path.empty() || path.back() != b.cell) path.push_back(b.cell);
                at = b.slots[static_cast<std::size_t>(at % HEADINGS)].came;
            }
            std::reverse(path.begin(), path.end());
            return path;
        }
        {
            SearchBlock::Slot& sl = blocks[here].slots[place(s.h)];
            if (sl.seen) continue;
            sl.seen = true;
        }
        const auto from = static_cast<std::int32_t>(here * HEADINGS + place(s.h));
        const bool has_heading = s.h != NO_HEADING;
        for (std::size_t k = 0; k < 8; ++k) {
            const core::Cell d = rmg_dirs::_8NB[k];
            const core::Cell np = s.cell + d;
            const std::size_t nb = mem->block_of(np);
            SearchBlock& b = blocks[nb];
            if (!b.priced) {
                b.step = prices(np);
                b.priced = true;
            }
            if (!b.step.enterable) continue;
            int turn = 0;
            if (s.h >= 0) {
                const int gap = std::abs(s.h - RING_OF[k]);
                turn = std::min(gap, 8 - gap);
                if (turn > max_turn) continue;
            } else if (has_heading) {
                bad_turn(d);
            }
            const double ng = eg + b.step.price[price_slot(d.r != 0 && d.c != 0, has_heading, turn)];
            SearchBlock::Slot& sl = b.slots[static_cast<std::size_t>(RING_OF[k] + 2)];
            if (!(ng < sl.g)) continue;
            sl.g = ng;
            sl.came = from;
            // An expanded state keeps its better cost and origin; queued again, it would only
            // be dropped when popped (it is no goal: a goal ends the search when first popped).
            if (sl.seen) continue;
            open.push(OpenEntry::of(ng + h_weight * h(np), ng, SearchState{np, RING_OF[k]}));
        }
    }
    return std::nullopt;
}

}  // namespace brimsolt::roads::detail
