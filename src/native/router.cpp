// The road router: A* over (cell, heading) states. Its open list pops in one total order
// (f, g, row, col, heading) and every step cost is formed by the same double operations in
// the same order as the program's portable router, so both return the same path.
#include "bc_router.h"

#include "grid.hpp"
#include "grid_args.hpp"
#include "kernel_guard.hpp"
#include "router_queue.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using bc_kernel::refuse;
using namespace bc_router_queue;

// Headings clockwise from north; the index is the heading's place on the ring.
constexpr std::array<std::array<int64_t, 2>, 8> RING{{
    {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}}};
// Neighbour order of the search.
constexpr std::array<std::array<int64_t, 2>, 8> NB8{{
    {-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}}};

constexpr int NO_HEADING = 8;   // ring index of a state without heading
constexpr int BAD_HEADING = 9;  // a start heading that is not a unit step
constexpr double UNREACHED = 1e18;
constexpr double CURVE_UNREACHED = 40.0;
constexpr double OBJ_PENALTY = 8.0;
constexpr double HALO_COST = 6.0;
constexpr double REVERSAL_COST = 1e9;  // a turn of four steps, taken only when max_turn allows
constexpr double OFF_EDGE_COST = 8.0;
constexpr double NETWORK_DOOR_COST = 8.0;  // added on a door cell by the network search

int ring_index(int64_t dr, int64_t dc) {
    for (int i = 0; i < 8; ++i)
        if (RING[i][0] == dr && RING[i][1] == dc) return i;
    return BAD_HEADING;
}

int turn_steps(int i, int j) {
    const int d = i > j ? i - j : j - i;
    return std::min(d, 8 - d);
}

// Chebyshev distance, exact for any two cells.
__int128 cheb(int64_t r0, int64_t c0, int64_t r1, int64_t c1) {
    __int128 dr = static_cast<__int128>(r0) - r1, dc = static_cast<__int128>(c0) - c1;
    if (dr < 0) dr = -dr;
    if (dc < 0) dc = -dc;
    return dr > dc ? dr : dc;
}

// The same for an in-frame cell and a cell whose coordinates are far from overflowing.
int64_t cheb64(int64_t r0, int64_t c0, int64_t r1, int64_t c1) {
    const int64_t dr = r0 > r1 ? r0 - r1 : r1 - r0, dc = c0 > c1 ? c0 - c1 : c1 - c0;
    return dr > dc ? dr : dc;
}

// Whether the in-frame cell (r, c) is within one step of (pr, pc), for any (pr, pc).
bool next_to(int64_t r, int64_t c, int64_t pr, int64_t pc) {
    return pr >= r - 1 && pr <= r + 1 && pc >= c - 1 && pc <= c + 1;
}

// A state of an in-frame cell is cell * 9 + code, the code of heading (dr, dc) being
// 3 * (dr + 1) + (dc + 1); code 4, the place of (0, 0), stands for no heading. So the order
// of state numbers is the order of (row, col, heading dr, heading dc). The one state of a
// start outside the frame, or with a start heading that is no unit step, has a number of its
// own past all others; it is popped alone, before any other entry is pushed.
constexpr int NO_HEADING_CODE = 4;

int heading_code(int64_t dr, int64_t dc) { return static_cast<int>(3 * (dr + 1) + (dc + 1)); }

// Ring index of each heading code (NO_HEADING for code 4).
const std::array<int, 9> CODE_RING = [] {
    std::array<int, 9> r{};
    for (int code = 0; code < 9; ++code)
        r[code] = code == NO_HEADING_CODE ? NO_HEADING : ring_index(code / 3 - 1, code % 3 - 1);
    return r;
}();

// Code of each neighbour step, in neighbour order.
const std::array<int, 8> NB8_CODE = [] {
    std::array<int, 8> r{};
    for (int k = 0; k < 8; ++k) r[k] = heading_code(NB8[k][0], NB8[k][1]);
    return r;
}();

// What one route needs of a cell, worked out the first time the search steps onto it: whether
// it may be entered at all, and the price of a step onto it for each way its base can start
// (straight or diagonal; no heading, or a turn of 0 to 4 steps). A price is the base and
// turn, times the door factor, plus the cell's terms in their order (noise, curve, wall,
// beside a road, off the skeleton, halo, edge), exactly as the search adds them step by step;
// an absent term is 0.0, which leaves the sum as it is.
struct Terms {
    bool enterable = false;
    double factor = 1.0;
    double t[7] = {};
};

// The cell's record for one search, in two parts. The head, small so that the heads of a
// search's cells share cache lines: the call's epoch it belongs to, whether the cell may be
// entered (CLOSED, OPEN, or UNPRICED before the first step onto it), and a mark for the
// search state of each of the cell's eight headings (expanded, and the heading code of the
// state it was reached from, whose cell is one step back along its own heading). Heading code
// 4, no heading, is a start's only: that state lies in the search's own slot. The body, two
// cache lines written when the cell is first found open: the eight states' costs so far, and
// the prices of the steps with a heading and a turn of 0 to 3 (straight ones, then diagonal
// ones), the ways nearly every step takes; a step without heading or a reversal works its
// price out from the cell's terms again.
constexpr int32_t CLOSED = -1, UNPRICED = -2, OPEN = 0;
constexpr uint8_t EXPANDED = 0x80, CAME_MASK = 0x0f;
constexpr uint8_t CAME_START = 9;  // reached from the start state of its own slot
constexpr uint8_t CAME_NONE = 15;  // no origin recorded
constexpr int KEPT_TURNS = 4;

int heading_slot(int code) { return code < NO_HEADING_CODE ? code : code - 1; }

struct CellHead {
    uint32_t epoch;
    int32_t open;
    uint8_t mark[8];
};
static_assert(sizeof(CellHead) == 16);

struct alignas(64) CellBody {
    double g[8];
    double price[2 * KEPT_TURNS];
};
static_assert(sizeof(CellBody) == 128);
static_assert(std::is_trivially_copyable_v<CellHead> && std::is_trivially_default_constructible_v<CellHead>,
              "the records live in zeroed memory");

// Per-thread working memory of the search, reused between calls and between grids: a record
// holds for the call whose epoch it carries, so records left by a search on another grid read
// as never visited. The memory grows to the largest grid the thread has routed on and no
// further; it is zeroed memory, which reads as never stamped (epochs start at 1), from the
// grid's layer memory: pages the searches never reach are never touched, so a route near one
// corner of a large map does not pay for filling the whole square, and a large square comes
// as huge pages, each one page fault instead of hundreds.
struct Scratch {
    std::unique_ptr<bc_layer_memory> memory;
    CellHead* heads = nullptr;
    CellBody* bodies = nullptr;
    size_t n_recs = 0;
    OpenQueue open;
    uint32_t epoch = 0;

    void begin(size_t n_cells) {
        if (n_recs < n_cells || epoch == UINT32_MAX) {
            memory.reset();
            heads = nullptr;
            bodies = nullptr;
            n_recs = 0;
            auto fresh = std::make_unique<bc_layer_memory>();
            const size_t n = n_cells ? n_cells : 1;
            const size_t bytes[2] = {n * sizeof(CellHead), n * sizeof(CellBody)};
            void* at[2] = {nullptr, nullptr};
            fresh->carve(bytes, at, 2);
            memory = std::move(fresh);
            heads = static_cast<CellHead*>(at[0]);
            bodies = static_cast<CellBody*>(at[1]);
            n_recs = n_cells;
            epoch = 0;
        }
        ++epoch;
        open.clear();
    }
};

thread_local Scratch scratch;

class Router {
public:
    Router(const bc_grid& g, int64_t r0, int64_t c0, int64_t r1, int64_t c1,
           std::vector<int32_t> regions, bool allow_barrier, bool block, double pr, double pc,
           bool has_curve)
        : s_(scratch), g_(g), cfg_(g.road_config), r0_(r0), c0_(c0), r1_(r1), c1_(c1),
          regions_(std::move(regions)), allow_barrier_(allow_barrier), block_(block), pr_(pr),
          pc_(pc), has_curve_(has_curve) {
        std::sort(regions_.begin(), regions_.end());
        const int64_t lim = int64_t{1} << 40;
        goal_near_frame_ = r1 > -lim && r1 < lim && c1 > -lim && c1 < lim;
        turn_cost_ = {cfg_.turn0, cfg_.turn1, cfg_.turn2, cfg_.turn3, REVERSAL_COST};
        for (int code = 0; code < 9; ++code)
            for (int k = 0; k < 8; ++k)
                turn_[code][k] = CODE_RING[code] == NO_HEADING
                                     ? 0
                                     : turn_steps(CODE_RING[code], ring_index(NB8[k][0], NB8[k][1]));
    }

    // Makes this a search onto the road network instead of a leg: its goal is any road cell whose
    // region is one of the `net` zones (or the barrier, with net_barrier), the end given at
    // construction only aims the distance estimate, and the steps are priced by the network
    // search's rules around the apron (ar, ac) (see bc_grid_route_network).
    void onto_network(std::vector<int32_t> net, bool net_barrier, int64_t ar, int64_t ac) {
        network_ = true;
        net_ = std::move(net);
        std::sort(net_.begin(), net_.end());
        net_barrier_ = net_barrier;
        ar_ = ar;
        ac_ = ac;
    }

    // The path as flat (row, col) pairs, or empty when there is none.
    std::vector<int64_t> run(bool has_start_dir, int64_t sdr, int64_t sdc) {
        const size_t cells = g_.cells();
        const size_t n_states = cells * 9 + 1;
        if (n_states > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
            refuse(BC_ERR_MEMORY);
        start_slot_ = static_cast<int32_t>(cells * 9);
        Scratch& s = s_;
        s.begin(cells);
        heads_ = s.heads;
        bodies_ = s.bodies;
        epoch_ = s.epoch;
        OpenQueue& open = s.open;
        open_ = &open;

        // The start heading: a unit step, none, or a bad one that fails at the first turn.
        const bool bad_start = has_start_dir && ring_index(sdr, sdc) == BAD_HEADING;
        const int start_code = !has_start_dir ? NO_HEADING_CODE
                               : bad_start    ? NO_HEADING_CODE
                                              : heading_code(sdr, sdc);
        int32_t start = start_slot_;
        start_expanded_ = false;
        if (g_.in_frame(r0_, c0_) && !bad_start) {
            const size_t at = g_.at(r0_, c0_);
            start = static_cast<int32_t>(at * 9 + start_code);
            // Only a start cell that may be entered is ever stepped back onto: only its
            // state's cost is ever read.
            if (start_code != NO_HEADING_CODE && reach(r0_, c0_, at).open == OPEN)
                bodies_[at].g[heading_slot(start_code)] = 0.0;
        }
        start_ = start;
        const double f0 = static_cast<double>(cheb(r0_, c0_, r1_, c1_));
        open.push(f0, make_entry(f0, 0.0, start));

        while (!open.empty()) {
            const Entry cur = open.pop();
            int64_t r = r0_, c = c0_;
            int code = start_code;
            if (cur.state != start_slot_) {
                const int64_t cell = cur.state / 9;
                r = cell / g_.dim;
                c = cell % g_.dim;
                code = cur.state % 9;
            }
            if (network_ ? on_network(r, c) : r == r1_ && c == c1_) return path(cur.state);
            if (own_slot(cur.state)) {
                if (start_expanded_) continue;
                start_expanded_ = true;
            } else {
                uint8_t& mark = heads_[cur.state / 9].mark[heading_slot(code)];
                if (mark & EXPANDED) continue;
                mark |= EXPANDED;
            }
            const double g = key_cost(cur.g);
            if (cur.state == start_slot_ && bad_start) {
                expand_bad(r, c);
            } else if (code == NO_HEADING_CODE) {
                for (int k = 0; k < 8; ++k) expand<false>(r, c, g, cur.state, code, k);
            } else if (r >= 1 && c >= 1 && r + 1 < g_.dim && c + 1 < g_.dim) {
                expand_inner(r, c, g, cur.state, code);
            } else {
                for (int k = 0; k < 8; ++k) expand<true>(r, c, g, cur.state, code, k);
            }
        }
        return {};
    }

private:
    // Whether the state lies in the search's own slot: a start outside the frame or with a bad
    // heading, or a start without heading.
    bool own_slot(int32_t state) const {
        return state == start_ && (state == start_slot_ || state % 9 == NO_HEADING_CODE);
    }

    // The head of the in-frame cell (r, c) at `at`, made for this search on its first visit:
    // the cell is priced then, and an open cell's body is set up.
    CellHead& reach(int64_t r, int64_t c, size_t at) {
        CellHead& h = heads_[at];
        if (h.epoch != epoch_) {
            h.epoch = epoch_;
            std::memset(h.mark, CAME_NONE, sizeof h.mark);
            h.open = CLOSED;
            Terms t;
            if (terms(r, c, at, t)) {
                h.open = OPEN;
                CellBody& b = bodies_[at];
                for (double& v : b.g) v = UNREACHED;
                for (int diagonal = 0; diagonal < 2; ++diagonal)
                    for (int turn = 0; turn < KEPT_TURNS; ++turn)
                        b.price[diagonal * KEPT_TURNS + turn] = way_price(t, diagonal != 0, turn);
            }
        }
        return h;
    }

    bool in_regions(int32_t reg) const {
        return std::binary_search(regions_.begin(), regions_.end(), reg);
    }

    double noise(int64_t r, int64_t c) const {
        const double row = static_cast<double>(r), col = static_cast<double>(c);
        const double a = (row * cfg_.freq1 + col * cfg_.freq2) + pr_;
        const double b = (col * (cfg_.freq1 * 0.8) - row * (cfg_.freq2 * 0.9)) + pc_;
        return cfg_.noise_amp * (0.5 * (1.0 + 0.5 * (std::sin(a) + std::sin(b))));
    }

    bool beside_road(int64_t r, int64_t c) const {
        for (const auto& [dr, dc] : NB8)
            if (g_.word(r + dr, c + dc) & g_.road) return true;
        return false;
    }

    // Whether (r, c) is a cell of the network the search goes onto.
    bool on_network(int64_t r, int64_t c) const {
        if (!g_.in_frame(r, c)) return false;
        const size_t at = g_.at(r, c);
        if (!(g_.flags[at] & g_.road)) return false;
        const int32_t reg = g_.region[at];
        if (reg == BC_REGION_BARRIER) return net_barrier_;
        return (reg >= 1 || reg == BC_REGION_PASSAGE) &&
               std::binary_search(net_.begin(), net_.end(), reg);
    }

    // terms() of the network search: a cell of the allowed zones, or a gate corridor cell when
    // the barrier is allowed, that is no water (outside a corridor) and holds no object other
    // than a guard. Its terms, after the noise, skipped within one step of the apron: the
    // curve, the wall repulsion outside gate-clear cells, running beside a road, and a door.
    bool network_terms(int64_t r, int64_t c, size_t at, Terms& out) const {
        if (!g_.diamond[at]) return false;
        const bool gate_clear = g_.gate_clear[at] != 0;
        const bool in_corridor = gate_clear && allow_barrier_;
        const int32_t reg = g_.region[at];
        const bool zone_like = reg >= 1 || reg == BC_REGION_PASSAGE;
        if (!(zone_like && in_regions(reg)) && !in_corridor) return false;
        if (g_.water[at] && !in_corridor) return false;
        const uint32_t v = g_.flags[at];
        if ((v & g_.placed) && !(v & g_.guard)) return false;
        out.enterable = true;
        out.t[0] = noise(r, c);
        if (next_to(r, c, ar_, ac_)) return true;
        if (has_curve_) {
            const int32_t d = g_.curve_at(at);
            out.t[1] = cfg_.bezier_w * (d < 0 ? CURVE_UNREACHED : static_cast<double>(d));
        }
        if (!gate_clear) out.t[2] = cfg_.border_repel / (static_cast<double>(g_.wall_dist[at]) + 1.0);
        if (!(v & g_.road) && beside_road(r, c)) out.t[3] = cfg_.beside;
        if (v & g_.door) out.t[4] = NETWORK_DOOR_COST;
        return true;
    }

    // Whether a step onto the in-frame cell (r, c) at `at` may be taken on this route, and if so
    // the cell's factor and terms. The same answer every time it is asked in one route.
    bool terms(int64_t r, int64_t c, size_t at, Terms& out) const {
        if (network_) return network_terms(r, c, at, out);
        if (!g_.diamond[at]) return false;
        const bool in_corridor = g_.gate_clear[at] && allow_barrier_;
        if (g_.water[at] && !in_corridor) return false;
        const bool is_ep = (r == r0_ && c == c0_) || (r == r1_ && c == c1_);
        const int32_t reg = g_.region[at];
        if (reg >= 1 || reg == BC_REGION_PASSAGE) {
            if (!in_regions(reg) && !in_corridor && !is_ep) return false;
        } else if (!in_corridor) {
            return false;
        }
        const uint32_t v = g_.flags[at];
        if (!is_ep) {
            const bool near_ep = next_to(r, c, r0_, c0_) || next_to(r, c, r1_, c1_);
            if (g_.town_bodies[at] && !near_ep) return false;
            if ((v & g_.placed) && !(v & g_.guard)) return false;
            if ((v & g_.door) && !near_ep) {
                if (block_) return false;
                out.factor = OBJ_PENALTY;
            }
        }
        out.enterable = true;
        out.t[0] = noise(r, c);
        if (!is_ep) {
            if (has_curve_) {
                const int32_t d = g_.curve_at(at);
                out.t[1] = cfg_.bezier_w * (d < 0 ? CURVE_UNREACHED : static_cast<double>(d));
            }
            if (!in_corridor)
                out.t[2] = cfg_.border_repel / (static_cast<double>(g_.wall_dist[at]) + 1.0);
            if (!(v & g_.road) && beside_road(r, c)) out.t[3] = cfg_.beside;
            // On the skeleton: the free-path bit on a cell that does not block foot.
            const bool on_skeleton = (v & g_.free_paths) && !g_.blocks_foot(v);
            if (!in_corridor && !on_skeleton) out.t[4] = cfg_.off_skeleton;
            if (g_.town_halo[at]) out.t[5] = HALO_COST;
            if (!g_.eok[at]) out.t[6] = OFF_EDGE_COST;
        }
        return true;
    }

    // The price of a step onto a cell with these terms: straight or diagonal, without heading
    // (turn -1) or with a turn of 0 to 4 steps.
    double way_price(const Terms& t, bool diagonal, int turn) const {
        double step = diagonal && !network_ ? cfg_.diag : 1.0;
        if (turn >= 0) step = step + turn_cost_[turn];
        step = step * t.factor;
        for (const double term : t.t) step = step + term;
        return step;
    }

    // The price of a step that its cell's body does not keep, worked out from the terms again.
    double other_price(int64_t r, int64_t c, size_t at, bool diagonal, int turn) const {
        Terms t;
        terms(r, c, at, t);
        return way_price(t, diagonal, turn);
    }

    // Relaxes the step k from the state at (r, c) with heading code `code` (none unless
    // WithHeading) and cost g.
    template <bool WithHeading>
    void expand(int64_t r, int64_t c, double g, int32_t state, int code, int k) {
        int turn = -1;
        if (WithHeading) {
            turn = turn_[code][k];
            if (turn > cfg_.max_turn) return;
        }
        const int64_t dr = NB8[k][0], dc = NB8[k][1];
        int64_t nr, nc;
        // Passability. A step past the end of the coordinate range leaves the frame too.
        if (__builtin_add_overflow(r, dr, &nr) || __builtin_add_overflow(c, dc, &nc)) return;
        if (!g_.in_frame(nr, nc)) return;
        const size_t at = g_.at(nr, nc);
        step_onto(nr, nc, at, reach(nr, nc, at), g, turn, k,
                  static_cast<uint8_t>(state == start_slot_ ? CAME_START : state % 9));
    }

    // expand<true> over the eight steps from a state whose cell lies inside the frame's rim,
    // so that every neighbour lies in the frame: the same steps, the values the loop reads
    // held in locals.
    void expand_inner(int64_t r, int64_t c, double g, int32_t state, int code) {
        const auto dim = static_cast<ptrdiff_t>(g_.dim);
        const auto at0 = static_cast<ptrdiff_t>(g_.at(r, c));
        const uint32_t epoch = epoch_;
        CellHead* const heads = heads_;
        const int64_t max_turn = cfg_.max_turn;
        const std::array<int, 8> turns = turn_[code];
        // A state in the frame lies in no own slot: its origin code is its heading code.
        const auto came = static_cast<uint8_t>(state % 9);
        for (int k = 0; k < 8; ++k) {
            const int turn = turns[k];
            if (turn > max_turn) continue;
            const int64_t nr = r + NB8[k][0], nc = c + NB8[k][1];
            const auto at = static_cast<size_t>(at0 + NB8[k][0] * dim + NB8[k][1]);
            step_onto(nr, nc, at, heads[at].epoch == epoch ? heads[at] : reach(nr, nc, at), g, turn, k, came);
        }
    }

    // The step k onto the in-frame cell (nr, nc) at `at`, whose head is `head`, with a turn of
    // `turn` (-1: from a state without heading), from a state of cost g whose origin code is
    // `came`. A state already expanded keeps its better cost and origin but is not queued
    // again: its entry would be dropped when popped.
    [[gnu::always_inline]] void step_onto(int64_t nr, int64_t nc, size_t at, CellHead& head, double g, int turn, int k,
                                          uint8_t came) {
        if (head.open != OPEN) return;
        CellBody& body = bodies_[at];
        const bool diagonal = NB8[k][0] != 0 && NB8[k][1] != 0;
        const double step = turn >= 0 && turn < KEPT_TURNS ? body.price[(diagonal ? KEPT_TURNS : 0) + turn]
                                                           : other_price(nr, nc, at, diagonal, turn);
        const double ng = g + step;
        const int hs = heading_slot(NB8_CODE[k]);
        if (!(ng < body.g[hs])) return;
        const uint8_t expanded = head.mark[hs] & EXPANDED;
        body.g[hs] = ng;
        head.mark[hs] = static_cast<uint8_t>(expanded | came);
        if (expanded) return;
        const double h = goal_near_frame_ ? static_cast<double>(cheb64(nr, nc, r1_, c1_))
                                          : static_cast<double>(cheb(nr, nc, r1_, c1_));
        const double f = ng + cfg_.h_weight * h;
        open_->push(f, make_entry(f, ng, static_cast<int32_t>(at * 9 + NB8_CODE[k])));
    }

    // The start whose heading is no unit step: the first neighbour that may be entered asks
    // for a turn from it, which cannot be priced.
    void expand_bad(int64_t r, int64_t c) {
        for (int k = 0; k < 8; ++k) {
            int64_t nr, nc;
            if (__builtin_add_overflow(r, NB8[k][0], &nr) || __builtin_add_overflow(c, NB8[k][1], &nc)) continue;
            if (!g_.in_frame(nr, nc)) continue;
            if (reach(nr, nc, g_.at(nr, nc)).open == OPEN) refuse(BC_ERR_VALUE);
        }
    }

    // Walks the origins back from the goal state: a state's origin lies one step back along
    // its own heading, with the heading code its mark keeps.
    std::vector<int64_t> path(int32_t goal) {
        std::vector<int64_t> out;
        const auto n_states = static_cast<size_t>(start_slot_) + 1;
        for (int32_t st = goal;;) {
            int64_t r = r0_, c = c0_;
            if (st != start_slot_) {
                const auto cell = static_cast<int64_t>(st / 9);
                r = cell / g_.dim;
                c = cell % g_.dim;
            }
            const size_t n = out.size();
            if (n == 0 || out[n - 2] != r || out[n - 1] != c) {
                out.push_back(r);
                out.push_back(c);
            }
            if (own_slot(st)) break;  // the start without heading has no origin
            const int code = st % 9;
            const CellHead& head = heads_[st / 9];
            if (head.epoch != epoch_) break;  // a state without a recorded origin
            const int came = head.mark[heading_slot(code)] & CAME_MASK;
            if (came == CAME_NONE) break;
            if (came == CAME_START) {
                st = start_slot_;
            } else {
                const int64_t pr = r - (code / 3 - 1), pc = c - (code % 3 - 1);
                st = static_cast<int32_t>(g_.at(pr, pc) * 9 + static_cast<size_t>(came));
            }
            if (out.size() / 2 > n_states) break;  // only negative costs could loop here
        }
        for (size_t i = 0, j = out.size() - 2; i < j; i += 2, j -= 2) {
            std::swap(out[i], out[j]);
            std::swap(out[i + 1], out[j + 1]);
        }
        return out;
    }

    Scratch& s_;  // the thread's working memory, looked up once per call
    CellHead* heads_ = nullptr;
    CellBody* bodies_ = nullptr;
    OpenQueue* open_ = nullptr;
    uint32_t epoch_ = 0;
    const bc_grid& g_;
    const bc_road_config& cfg_;
    int64_t r0_, c0_, r1_, c1_;
    std::vector<int32_t> regions_;
    bool allow_barrier_, block_;
    double pr_, pc_;
    bool has_curve_;
    std::array<double, 5> turn_cost_{};
    std::array<std::array<int, 8>, 9> turn_{};
    int32_t start_slot_ = 0;
    int32_t start_ = 0;  // the start state
    bool start_expanded_ = false;
    bool goal_near_frame_ = false;
    // The search onto the network (onto_network).
    bool network_ = false;
    std::vector<int32_t> net_;
    bool net_barrier_ = false;
    int64_t ar_ = 0, ac_ = 0;
};

// What the route calls share: the grid, the output and the region lists checked, the N
// switches read (each 0 or 1, else BC_ERR_ARGUMENT), the grid held for reading; then `run`,
// given the switches, searches and its path is handed out.
template <size_t N, class Run>
int64_t route_call(const bc_grid* g, int64_t** path_out,
                   std::initializer_list<std::pair<const int32_t*, int64_t>> lists,
                   const std::array<int, N>& switches, Run&& run) {
    using namespace bc_kernel;
    return guarded<int64_t>([&]() -> int64_t {
        using namespace bc_grid_args;
        check_grid(g);
        if (!path_out) refuse(BC_ERR_ARGUMENT);
        for (const auto& [list, n] : lists) check_array(list, n);
        std::array<bool, N> on{};
        for (size_t i = 0; i < N; ++i) on[i] = flag(switches[i]);
        bc_grid_hold::Read hold(*g);
        held(hold);
        return list_out(run(on), path_out);
    });
}

}  // namespace

extern "C" {

int bc_grid_set_road_config(bc_grid* g, double diag, double turn0, double turn1, double turn2,
                            double turn3, int64_t max_turn, double bezier_w,
                            double border_repel, double beside, double off_skeleton,
                            double noise_amp, double freq1, double freq2, double h_weight) {
    using namespace bc_kernel;
    return guarded<int>([&]() -> int {
        bc_grid_args::check_grid(g);
        bc_grid_hold::Write hold(*g);
        bc_grid_args::held(hold);
        g->road_config = {diag,   turn0,        turn1,  turn2,        turn3,
                          max_turn, bezier_w,   border_repel, beside, off_skeleton,
                          noise_amp, freq1,     freq2,  h_weight};
        return BC_OK;
    });
}

int bc_grid_set_eok_margin(bc_grid* g, int64_t m) {
    using namespace bc_kernel;
    return guarded<int>([&]() -> int {
        bc_grid_args::check_grid(g);
        bc_grid_hold::Write hold(*g);
        bc_grid_args::held(hold);
        for (int64_t r = 0; r < g->dim; ++r)
            for (int64_t c = 0; c < g->dim; ++c) {
                const size_t at = g->at(r, c);
                g->eok[at] = g->diamond[at] && bc_edge_ok(*g, r, c, m) ? 1 : 0;
            }
        return BC_OK;
    });
}

int bc_grid_set_wall_dist_dense(bc_grid* g, const int32_t* values, int64_t n) {
    using namespace bc_kernel;
    return guarded<int>([&]() -> int {
        bc_grid_args::check_grid(g);
        if (n != static_cast<int64_t>(g->cells())) refuse(BC_ERR_ARGUMENT);
        bc_kernel::check_array(values, n);
        bc_grid_hold::Write hold(*g);
        bc_grid_args::held(hold);
        std::copy(values, values + n, g->wall_dist.begin());
        return BC_OK;
    });
}

int bc_grid_build_curve_dist(bc_grid* g, const int64_t* curve, int64_t n) {
    using namespace bc_kernel;
    return guarded<int>([&]() -> int {
        bc_grid_args::check_grid(g);
        bc_grid_args::check_array(curve, n, 2);
        bc_grid_hold::Write hold(*g);
        bc_grid_args::held(hold);
        for (const size_t at : g->curve_seen) g->curve_dist[at] = -1;
        g->curve_seen.clear();
        g->curve_front.clear();
        for (int64_t i = 0; i < n; ++i) {
            const int64_t r = curve[2 * i], c = curve[2 * i + 1];
            if (!g->in_frame(r, c) || g->curve_dist[g->at(r, c)] == 0) continue;
            g->curve_dist[g->at(r, c)] = 0;
            g->curve_front.push_back(g->at(r, c));
            g->curve_seen.push_back(g->at(r, c));
        }
        if (g->curve_front.empty()) return 0;
        return 1;
    });
}

int bc_grid_curve_dist_at(const bc_grid* g, int64_t r, int64_t c, int64_t* out) {
    using namespace bc_kernel;
    return guarded<int>([&]() -> int {
        bc_grid_args::check_grid(g);
        if (!out) refuse(BC_ERR_ARGUMENT);
        bc_grid_hold::Read hold(*g);
        bc_grid_args::held(hold);
        *out = g->in_frame(r, c) ? g->curve_at(g->at(r, c)) : -1;
        return BC_OK;
    });
}

int64_t bc_grid_route(const bc_grid* g, int64_t r0, int64_t c0, int64_t r1, int64_t c1,
                      const int32_t* regions_ok, int64_t n_regions, int allow_barrier,
                      int block, double phase_r, double phase_c, int has_curve,
                      int has_start_dir, int64_t start_dr, int64_t start_dc,
                      int64_t** path_out) {
    return route_call<4>(g, path_out, {{regions_ok, n_regions}}, {allow_barrier, block, has_curve, has_start_dir},
                         [&](const std::array<bool, 4>& on) -> std::vector<int64_t> {
                             if (r0 == r1 && c0 == c1) return {r0, c0};
                             Router router(*g, r0, c0, r1, c1,
                                           std::vector<int32_t>(regions_ok, regions_ok + n_regions), on[0], on[1],
                                           phase_r, phase_c, on[2]);
                             return router.run(on[3], start_dr, start_dc);
                         });
}

int64_t bc_grid_route_network(const bc_grid* g, int64_t r0, int64_t c0, int64_t aim_r, int64_t aim_c,
                              int64_t apron_r, int64_t apron_c, const int32_t* regions_ok,
                              int64_t n_regions, int allow_barrier, const int32_t* net_regions,
                              int64_t n_net, int net_barrier, double phase_r, double phase_c,
                              int has_curve, int has_start_dir, int64_t start_dr, int64_t start_dc,
                              int64_t** path_out) {
    return route_call<4>(g, path_out, {{regions_ok, n_regions}, {net_regions, n_net}},
                         {allow_barrier, net_barrier, has_curve, has_start_dir},
                         [&](const std::array<bool, 4>& on) {
                             Router router(*g, r0, c0, aim_r, aim_c,
                                           std::vector<int32_t>(regions_ok, regions_ok + n_regions), on[0], false,
                                           phase_r, phase_c, on[2]);
                             router.onto_network(std::vector<int32_t>(net_regions, net_regions + n_net), on[1],
                                                 apron_r, apron_c);
                             return router.run(on[3], start_dr, start_dc);
                         });
}

}  // extern "C"
