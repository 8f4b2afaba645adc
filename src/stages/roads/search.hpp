// What the road searches share: a search state (a cell and the ring place of the heading that
// entered it), a cell's step prices, the queue entry, the queue's total order, and the
// best-first search itself, which each road search runs with its own goal and step prices.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <limits>
#include <map>
#include <new>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/cell.hpp"
#include "core/cell_distance.hpp"
#include "data/rmg_dirs.hpp"
#include "grid/cell_set.hpp"
#include "native/router_queue.hpp"
#include "stages/roads/tuning.hpp"

namespace brimsolt::stages::roads::detail {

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

// What a step costs before its cell's part: its own cost, straight or diagonal, and the cost
// of a turn of 0 to 4 ring steps from the heading it leaves.
struct StepCosts {
    double straight = 1.0, diagonal = 1.0;
    std::array<double, 5> turn{};
};

// The price of a step onto a cell: the step's own cost, plus the turn's (turn 0 to 4; a step
// without heading, turn -1, pays none), then the cell's part in its fixed order.
inline double step_price(const CellTerms& cell, const StepCosts& costs, bool diagonal, int turn) {
    const double base = diagonal ? costs.diagonal : costs.straight;
    return cell.total(turn >= 0 ? base + costs.turn[static_cast<std::size_t>(turn)] : base);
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
        // The rank of each ring heading.
        static constexpr std::array<std::int32_t, 8> RANK = [] {
            std::array<std::int32_t, 8> r{};
            for (std::size_t h = 0; h < 8; ++h) r[h] = 1 + 3 * (DIR_RING_[h].r + 1) + (DIR_RING_[h].c + 1);
            return r;
        }();
        const auto half = [](int v) { return static_cast<std::uint32_t>(v) ^ 0x80000000u; };
        const std::int32_t rank = s.h < 0 ? 0 : RANK[static_cast<std::size_t>(s.h)];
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

// The open list, shared with the native router: a heap for the band of f being worked and
// lists for the bands after it, popping in OpenEntry order.
using OpenQueue = bc_router_queue::BandQueue<OpenEntry>;

// A cell's record for one search, in two parts. The head: the search it belongs to, whether
// the cell may be entered (UNPRICED before the search first steps onto it), and a mark for the
// state of each of the cell's eight ring headings (expanded, and the ring place of the state
// it was reached from, whose cell is one step back along the state's own heading). The body,
// set up when the cell is found open: the eight states' costs so far and the prices of the
// steps with a heading and a turn of 0 to 3 (straight ones, then diagonal ones), the ways
// nearly every step takes; a step without heading or a reversal works its price out from the
// cell's terms again. A start without heading (or with one that is no step) is no ring state:
// it lies in the search's own slot.
struct SearchHead {
    static constexpr std::int8_t UNPRICED = 0, CLOSED = 1, OPEN = 2;
    static constexpr std::uint8_t EXPANDED = 0x80, CAME_MASK = 0x0f;
    static constexpr std::uint8_t CAME_START = 8;  // reached from the search's own start slot
    static constexpr std::uint8_t CAME_NONE = 15;  // no origin recorded
    std::uint32_t epoch = 0;
    std::int8_t open = UNPRICED;
    std::uint8_t mark[8] = {};
};

inline constexpr int KEPT_TURNS = 4;

struct alignas(64) SearchBody {
    double g[8];
    double price[2 * KEPT_TURNS];
};

// A search's working memory, kept by each thread from one search to the next so that a search
// allocates nothing once the thread has run a few: the heads and bodies of the cells of the
// dense square by cell (a head holds for the search whose number it carries, so nothing is
// cleared between searches; the bodies are written before they are read), those of cells
// beyond it looked up in a tree, and the open list.
class SearchMemory {
public:
    struct Rec {
        SearchHead* head;
        SearchBody* body;
    };

    void begin() {
        if (epoch_ == UINT32_MAX) {
            std::fill(heads_.get(), heads_.get() + (heads_ ? SQUARE : 0), SearchHead{});
            epoch_ = 0;
        }
        ++epoch_;
        spill_.clear();
        spill_heads_.clear();
        spill_bodies_.clear();
        open.clear();
    }
    // The record of cell c; its head is fresh (UNPRICED, no marks) on the search's first look.
    Rec at(core::Cell c) {
        if (!grid::cell_set::in_domain(c) || !heads_) [[unlikely]]
            return beyond(c);
        return at_index(index(c));
    }
    // Whether c and its eight neighbours lie in the dense square, set up already: their
    // records are at_index(index(c) + offset) for the offsets of the steps.
    bool inner(core::Cell c) const {
        return heads_ && c.r >= 1 && c.c >= 1 && c.r + 1 < grid::cell_set::DOMAIN_ROWS && c.c + 1 < grid::cell_set::DOMAIN_COLS;
    }
    static std::size_t index(core::Cell c) {
        return static_cast<std::size_t>(c.r) * grid::cell_set::DOMAIN_COLS + static_cast<std::size_t>(c.c);
    }
    static constexpr std::ptrdiff_t offset(core::Cell d) {
        return static_cast<std::ptrdiff_t>(d.r) * grid::cell_set::DOMAIN_COLS + d.c;
    }
    Rec at_index(std::size_t i) {
        SearchHead& h = heads_[i];
        if (h.epoch != epoch_) fresh(h);
        return {&h, &bodies_[i]};
    }

    OpenQueue open;
    bool busy = false;

private:
    static constexpr std::size_t SQUARE =
        static_cast<std::size_t>(grid::cell_set::DOMAIN_ROWS) * grid::cell_set::DOMAIN_COLS;

    void fresh(SearchHead& h) const {
        h.epoch = epoch_;
        h.open = SearchHead::UNPRICED;
        std::fill(std::begin(h.mark), std::end(h.mark), SearchHead::CAME_NONE);
    }
    // The rare ways: a cell beyond the dense square, or the first look of the thread.
    [[gnu::noinline]] Rec beyond(core::Cell c) {
        if (grid::cell_set::in_domain(c)) {
            // Zeroed memory, whose pages the system gives as the searches first touch them.
            heads_.reset(static_cast<SearchHead*>(std::calloc(SQUARE, sizeof(SearchHead))));
            if (!heads_) throw std::bad_alloc();
            bodies_.reset(new SearchBody[SQUARE]);
            return at(c);
        }
        const auto [it, made] = spill_.try_emplace(c, spill_heads_.size());
        if (made) {
            fresh(spill_heads_.emplace_back());
            spill_bodies_.emplace_back();
        }
        return {&spill_heads_[it->second], &spill_bodies_[it->second]};
    }

    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<SearchHead[], Free> heads_;
    std::unique_ptr<SearchBody[]> bodies_;
    std::map<core::Cell, std::size_t> spill_;
    std::deque<SearchHead> spill_heads_;
    std::deque<SearchBody> spill_bodies_;
    std::uint32_t epoch_ = 0;
};

// The working memory the road searches of this thread share.
inline SearchMemory& thread_search_memory() {
    thread_local SearchMemory kept;
    return kept;
}

// The best-first search over (cell, heading) states from `start`, popping in OpenEntry order
// (the start queued with f = h(start cell)), until it pops a state whose cell `is_goal` accepts.
// A state popped the first time is expanded over the eight neighbours in their fixed order. A
// step onto np costs step_price(terms(np), costs, ...) (terms asked once a cell, and again for
// a way the cell's record does not keep): none when np may not be entered; from a state with
// a heading, none for a turn above `max_turn`; from the start heading that is no step (-2),
// `bad_turn(d)` raises at the first enterable neighbour (if it returns, the step is priced as
// a turn of 0). Only a strictly better cost replaces a state's predecessor, which queues it
// again with f = g + h_weight * h(np) unless it was expanded already. The path's cells from
// the start, consecutive repeats dropped, or absent when the queue runs dry.
template <class IsGoal, class Terms, class BadTurn, class Heuristic>
std::optional<std::vector<core::Cell>> best_first_path(SearchState start, IsGoal&& is_goal,
                                                       Terms&& terms, const StepCosts& costs,
                                                       std::int64_t max_turn, BadTurn&& bad_turn,
                                                       Heuristic&& h, double h_weight) {
    using Head = SearchHead;
    if (start.h < -2 || start.h > 7) throw std::out_of_range("roads: search heading out of range");
    // Ring place of each neighbour step, in neighbour order; the turn of each step from each
    // ring heading; and each step's offset in the dense square.
    static constexpr std::array<int, 8> RING_OF = [] {
        std::array<int, 8> r{};
        for (std::size_t k = 0; k < 8; ++k) r[k] = DIR_IDX_(data::rmg_dirs::_8NB[k]);
        return r;
    }();
    static constexpr std::array<std::array<int, 8>, 8> TURN = [] {
        std::array<std::array<int, 8>, 8> t{};
        for (int heading = 0; heading < 8; ++heading)
            for (std::size_t k = 0; k < 8; ++k) {
                const int gap = heading > RING_OF[k] ? heading - RING_OF[k] : RING_OF[k] - heading;
                t[static_cast<std::size_t>(heading)][k] = std::min(gap, 8 - gap);
            }
        return t;
    }();
    static constexpr std::array<std::ptrdiff_t, 8> OFFSET = [] {
        std::array<std::ptrdiff_t, 8> o{};
        for (std::size_t k = 0; k < 8; ++k) o[k] = SearchMemory::offset(data::rmg_dirs::_8NB[k]);
        return o;
    }();
    // The thread's memory, or memory of this search's own when a search runs inside another.
    SearchMemory& kept = thread_search_memory();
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
    // The record of a cell, priced (and its body set up) on the search's first look.
    const auto priced = [&](core::Cell c, SearchMemory::Rec rec) {
        if (rec.head->open == Head::UNPRICED) {
            const CellTerms cell = terms(c);
            rec.head->open = cell.enterable ? Head::OPEN : Head::CLOSED;
            if (cell.enterable) {
                for (double& g : rec.body->g) g = MISSING_SCORE;
                for (int diagonal = 0; diagonal < 2; ++diagonal)
                    for (int turn = 0; turn < KEPT_TURNS; ++turn)
                        rec.body->price[diagonal * KEPT_TURNS + turn] = step_price(cell, costs, diagonal != 0, turn);
            }
        }
        return rec;
    };
    const bool own_start = start.h < 0;
    bool start_expanded = false;
    if (!own_start) {
        const SearchMemory::Rec rec = priced(start.cell, mem->at(start.cell));
        if (rec.head->open == Head::OPEN) rec.body->g[start.h] = 0.0;
    }
    OpenQueue& open = mem->open;
    const double f0 = h(start.cell);
    open.push(f0, OpenEntry::of(f0, 0.0, start));
    while (!open.empty()) {
        const OpenEntry top = open.pop();
        const SearchState s = top.state();
        const bool at_start = own_start && s.h < 0;
        if (is_goal(s.cell)) {
            std::vector<core::Cell> path;
            for (SearchState at = s;;) {
                if (path.empty() || path.back() != at.cell) path.push_back(at.cell);
                if (own_start && at.h < 0) break;
                const std::uint8_t came = mem->at(at.cell).head->mark[at.h] & Head::CAME_MASK;
                if (came == Head::CAME_NONE) break;
                const core::Cell back = at.cell - DIR_RING_[static_cast<std::size_t>(at.h)];
                at = came == Head::CAME_START ? start : SearchState{back, came};
                // Only negative costs could make a loop.
                if (path.size() > (std::size_t{1} << 26)) break;
            }
            std::reverse(path.begin(), path.end());
            return path;
        }
        if (at_start) {
            if (start_expanded) continue;
            start_expanded = true;
        } else {
            std::uint8_t& mark = mem->at(s.cell).head->mark[s.h];
            if (mark & Head::EXPANDED) continue;
            mark |= Head::EXPANDED;
        }
        const double eg = key_cost(top.g);
        const std::uint8_t came_from = at_start ? Head::CAME_START : static_cast<std::uint8_t>(s.h);
        // The step k onto np, whose record is rec, with `turn` (-1: from no heading).
        const auto step_onto = [&](std::size_t k, core::Cell np, SearchMemory::Rec rec, int turn) {
            if (rec.head->open != Head::OPEN) return;
            const core::Cell d = data::rmg_dirs::_8NB[k];
            if (s.h == -2) {
                bad_turn(d);
                turn = 0;
            }
            const bool diagonal = d.r != 0 && d.c != 0;
            const double price = turn >= 0 && turn < KEPT_TURNS
                                     ? rec.body->price[(diagonal ? KEPT_TURNS : 0) + turn]
                                     : step_price(terms(np), costs, diagonal, turn);
            const double ng = eg + price;
            const int hs = RING_OF[k];
            if (!(ng < rec.body->g[hs])) return;
            std::uint8_t& mark = rec.head->mark[hs];
            const std::uint8_t expanded = mark & Head::EXPANDED;
            rec.body->g[hs] = ng;
            mark = static_cast<std::uint8_t>(expanded | came_from);
            // An expanded state keeps its better cost and origin; queued again, it would only
            // be dropped when popped (it is no goal: a goal ends the search when first popped).
            if (expanded) return;
            const double f = ng + h_weight * h(np);
            open.push(f, OpenEntry::of(f, ng, SearchState{np, hs}));
        };
        if (s.h >= 0 && mem->inner(s.cell)) {
            // A ring heading from a cell inside the square's rim: the neighbours' records lie at
            // fixed offsets.
            const auto turns = TURN[static_cast<std::size_t>(s.h)];
            const auto here = static_cast<std::ptrdiff_t>(SearchMemory::index(s.cell));
            for (std::size_t k = 0; k < 8; ++k) {
                if (turns[k] > max_turn) continue;
                const core::Cell np = s.cell + data::rmg_dirs::_8NB[k];
                step_onto(k, np, priced(np, mem->at_index(static_cast<std::size_t>(here + OFFSET[k]))), turns[k]);
            }
            continue;
        }
        for (std::size_t k = 0; k < 8; ++k) {
            int turn = -1;
            if (s.h >= 0) {
                turn = TURN[static_cast<std::size_t>(s.h)][k];
                if (turn > max_turn) continue;
            }
            const core::Cell np = s.cell + data::rmg_dirs::_8NB[k];
            step_onto(k, np, priced(np, mem->at(np)), turn);
        }
    }
    return std::nullopt;
}

}  // namespace brimsolt::stages::roads::detail
