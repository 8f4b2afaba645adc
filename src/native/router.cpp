// The road router: A* over (cell, heading) states. Its open list pops in one total order
// (f, g, row, col, heading) and every step cost is formed by the same double operations in
// the same order as the program's portable router, so both return the same path.
#include "bc_router.h"

#include "grid.hpp"
#include "grid_args.hpp"
#include "kernel_guard.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

using bc_kernel::refuse;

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

// An entry of the open list, ordered by (f, g, state): a total order, since two entries of
// one state never share their g.
struct Entry {
    double f, g;
    int32_t state;

    bool operator<(const Entry& o) const {
        if (f != o.f) return f < o.f;
        if (g != o.g) return g < o.g;
        return state < o.state;
    }
};

// A min-heap with four children a node: fewer levels than a binary heap, and the children
// of a node share a cache line.
class OpenList {
public:
    void clear() { v_.clear(); }
    bool empty() const { return v_.empty(); }
    void push(const Entry& e) {
        size_t i = v_.size();
        v_.push_back(e);
        while (i > 0) {
            const size_t parent = (i - 1) / 4;
            if (!(e < v_[parent])) break;
            v_[i] = v_[parent];
            i = parent;
        }
        v_[i] = e;
    }
    Entry pop() {
        const Entry top = v_.front();
        const Entry last = v_.back();
        v_.pop_back();
        const size_t n = v_.size();
        if (n == 0) return top;
        size_t i = 0;
        for (;;) {
            const size_t first = 4 * i + 1;
            if (first >= n) break;
            size_t best = first;
            const size_t end = first + 4 < n ? first + 4 : n;
            for (size_t j = first + 1; j < end; ++j)
                if (v_[j] < v_[best]) best = j;
            if (!(v_[best] < last)) break;
            v_[i] = v_[best];
            i = best;
        }
        v_[i] = last;
        return top;
    }

private:
    std::vector<Entry> v_;
};

// What one route needs of a cell, worked out the first time the search steps onto it: whether
// it may be entered at all, and the price of a step onto it for each of the twelve ways its
// base can start (straight or diagonal; no heading, or a turn of 0 to 4 steps). A price is the
// base and turn, times the door factor, plus the cell's terms in their order (noise, curve,
// wall, beside a road, off the skeleton, halo, edge), exactly as the search adds them step by
// step; an absent term is 0.0, which leaves the sum as it is.
constexpr int PRICES = 12;

int price_index(bool diagonal, bool has_heading, int turn) {
    return (diagonal ? 6 : 0) + (has_heading ? 1 + turn : 0);
}

struct CellCost {
    uint32_t epoch;
    bool open;
    double price[PRICES];
};

// Per-thread working memory of the search, reused between calls: for each cell its cost
// record and the slots of its nine states side by side (a step reads both), and one slot for
// a start of its own; valid only when stamped with the current call's epoch. A slot's stamp
// is 2 * epoch, or 2 * epoch + 1 once its state has been expanded.
struct Slot {
    double g;
    int32_t came;
    uint32_t stamp;
};

struct CellBlock {
    CellCost cost;
    Slot slots[9];
};
static_assert(std::is_trivially_copyable_v<CellBlock> && std::is_trivially_default_constructible_v<CellBlock>,
              "the blocks live in zeroed memory");

// The blocks are zeroed memory, which reads as never stamped (epochs start at 1), from the
// grid's layer memory: pages the searches never reach are never touched, so a route near one
// corner of a large map does not pay for filling the whole square, and a large square comes
// as huge pages, each one page fault instead of hundreds.
struct Scratch {
    std::unique_ptr<bc_layer_memory> memory;
    CellBlock* blocks_at = nullptr;
    size_t n_blocks = 0;
    Slot own_start{0.0, -1, 0};
    OpenList open;
    uint32_t epoch = 0;

    void begin(size_t n_cells) {
        if (n_blocks != n_cells || epoch >= (UINT32_MAX >> 1)) {
            memory.reset();
            blocks_at = nullptr;
            n_blocks = 0;
            auto fresh = std::make_unique<bc_layer_memory>();
            const size_t bytes = (n_cells ? n_cells : 1) * sizeof(CellBlock);
            void* at = nullptr;
            fresh->carve(&bytes, &at, 1);
            memory = std::move(fresh);
            blocks_at = static_cast<CellBlock*>(at);
            n_blocks = n_cells;
            own_start = {0.0, -1, 0};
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

    // The path as flat (row, col) pairs, or empty when there is none.
    std::vector<int64_t> run(bool has_start_dir, int64_t sdr, int64_t sdc) {
        const size_t cells = g_.cells();
        const size_t n_states = cells * 9 + 1;
        if (n_states > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
            refuse(BC_ERR_MEMORY);
        start_slot_ = static_cast<int32_t>(cells * 9);
        Scratch& s = s_;
        s.begin(cells);
        blocks_ = s.blocks_at;
        own_start_ = &s.own_start;
        epoch_ = s.epoch;
        OpenList& open = s.open;
        open_ = &open;

        // The start heading: a unit step, none, or a bad one that fails at the first turn.
        const bool bad_start = has_start_dir && ring_index(sdr, sdc) == BAD_HEADING;
        const int start_code = !has_start_dir ? NO_HEADING_CODE
                               : bad_start    ? NO_HEADING_CODE
                                              : heading_code(sdr, sdc);
        int32_t start = start_slot_;
        if (g_.in_frame(r0_, c0_) && !bad_start)
            start = static_cast<int32_t>(g_.at(r0_, c0_) * 9 + start_code);
        slot(start) = {0.0, -1, 2 * epoch_};
        open.push({static_cast<double>(cheb(r0_, c0_, r1_, c1_)), 0.0, start});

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
            if (r == r1_ && c == c1_) return path(cur.state);
            Slot& here = slot(cur.state);
            if (here.stamp == 2 * epoch_ + 1) continue;
            here.stamp = 2 * epoch_ + 1;
            const bool bad = cur.state == start_slot_ && bad_start;
            for (int k = 0; k < 8; ++k) expand(r, c, cur.g, cur.state, code, bad, k);
        }
        return {};
    }

private:
    Slot& slot(int32_t state) {
        if (state == start_slot_) return *own_start_;
        return blocks_[state / 9].slots[state % 9];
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

    // The cost record of the in-frame cell (r, c) at `at` for this route.
    const CellCost& cost_of(int64_t r, int64_t c, size_t at) {
        CellCost& k = blocks_[at].cost;
        if (k.epoch == epoch_) return k;
        k.epoch = epoch_;
        k.open = false;
        if (!g_.diamond[at]) return k;
        const bool in_corridor = g_.gate_clear[at] && allow_barrier_;
        if (g_.water[at] && !in_corridor) return k;
        const bool is_ep = (r == r0_ && c == c0_) || (r == r1_ && c == c1_);
        const int32_t reg = g_.region[at];
        if (reg >= 1 || reg == BC_REGION_PASSAGE) {
            if (!in_regions(reg) && !in_corridor && !is_ep) return k;
        } else if (!in_corridor) {
            return k;
        }
        const uint32_t v = g_.flags[at];
        double factor = 1.0;
        if (!is_ep) {
            const bool near_ep = next_to(r, c, r0_, c0_) || next_to(r, c, r1_, c1_);
            if (g_.town_bodies[at] && !near_ep) return k;
            if ((v & g_.placed) && !(v & g_.guard)) return k;
            if ((v & g_.door) && !near_ep) {
                if (block_) return k;
                factor = OBJ_PENALTY;
            }
        }
        k.open = true;
        double terms[7] = {noise(r, c), 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        if (!is_ep) {
            if (has_curve_) {
                const int32_t d = g_.curve_at(at);
                terms[1] = cfg_.bezier_w * (d < 0 ? CURVE_UNREACHED : static_cast<double>(d));
            }
            if (!in_corridor)
                terms[2] = cfg_.border_repel / (static_cast<double>(g_.wall_dist[at]) + 1.0);
            if (!(v & g_.road) && beside_road(r, c)) terms[3] = cfg_.beside;
            // On the skeleton: the free-path bit on a cell that does not block foot.
            const bool on_skeleton = (v & g_.free_paths) && !g_.blocks_foot(v);
            if (!in_corridor && !on_skeleton) terms[4] = cfg_.off_skeleton;
            if (g_.town_halo[at]) terms[5] = HALO_COST;
            if (!g_.eok[at]) terms[6] = OFF_EDGE_COST;
        }
        for (int diagonal = 0; diagonal < 2; ++diagonal)
            for (int turn = -1; turn <= 4; ++turn) {
                double step = diagonal ? cfg_.diag : 1.0;
                if (turn >= 0) step = step + turn_cost_[turn];
                step = step * factor;
                for (const double t : terms) step = step + t;
                k.price[price_index(diagonal, turn >= 0, turn)] = step;
            }
        return k;
    }

    void expand(int64_t r, int64_t c, double g, int32_t state, int code, bool bad, int k) {
        const int64_t dr = NB8[k][0], dc = NB8[k][1];
        int64_t nr, nc;
        // Passability. A step past the end of the coordinate range leaves the frame too.
        if (__builtin_add_overflow(r, dr, &nr) || __builtin_add_overflow(c, dc, &nc)) return;
        if (!g_.in_frame(nr, nc)) return;
        const size_t at = g_.at(nr, nc);
        const CellCost& cost = cost_of(nr, nc, at);
        if (!cost.open) return;
        const bool has_heading = bad || code != NO_HEADING_CODE;
        int turn = 0;
        if (has_heading) {
            if (bad) refuse(BC_ERR_VALUE);
            turn = turn_[code][k];
            if (turn > cfg_.max_turn) return;
        }
        const double step = cost.price[price_index(dr != 0 && dc != 0, has_heading, turn)];
        // Relaxation. A state already expanded keeps its better cost and origin but is not
        // queued again: its entry would be dropped when popped.
        const double ng = g + step;
        const auto ns = static_cast<int32_t>(at * 9 + NB8_CODE[k]);
        Slot& sl = blocks_[at].slots[NB8_CODE[k]];
        const bool known = (sl.stamp >> 1) == epoch_;
        if (!(ng < (known ? sl.g : UNREACHED))) return;
        const bool expanded = known && sl.stamp == 2 * epoch_ + 1;
        sl = {ng, state, expanded ? 2 * epoch_ + 1 : 2 * epoch_};
        if (expanded) return;
        const double h = goal_near_frame_ ? static_cast<double>(cheb64(nr, nc, r1_, c1_))
                                          : static_cast<double>(cheb(nr, nc, r1_, c1_));
        open_->push({ng + cfg_.h_weight * h, ng, ns});
    }

    std::vector<int64_t> path(int32_t goal) {
        std::vector<int64_t> out;
        const auto n_states = static_cast<size_t>(start_slot_) + 1;
        for (int32_t st = goal; st >= 0;) {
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
            const Slot& sl = slot(st);
            if ((sl.stamp >> 1) != epoch_) break;  // a state without a recorded origin
            st = sl.came;
            if (out.size() / 2 > n_states) break;  // only negative costs could loop here
        }
        for (size_t i = 0, j = out.size() - 2; i < j; i += 2, j -= 2) {
            std::swap(out[i], out[j]);
            std::swap(out[i + 1], out[j + 1]);
        }
        return out;
    }

    Scratch& s_;  // the thread's working memory, looked up once per call
    CellBlock* blocks_ = nullptr;
    Slot* own_start_ = nullptr;
    OpenList* open_ = nullptr;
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
    bool goal_near_frame_ = false;
};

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
    using namespace bc_kernel;
    return guarded<int64_t>([&]() -> int64_t {
        using namespace bc_grid_args;
        check_grid(g);
        if (!path_out) refuse(BC_ERR_ARGUMENT);
        check_array(regions_ok, n_regions);
        const bool barrier = flag(allow_barrier), blocking = flag(block);
        const bool curve = flag(has_curve), heading = flag(has_start_dir);
        bc_grid_hold::Read hold(*g);
        held(hold);
        if (r0 == r1 && c0 == c1) return list_out({r0, c0}, path_out);
        Router router(*g, r0, c0, r1, c1,
                      std::vector<int32_t>(regions_ok, regions_ok + n_regions), barrier,
                      blocking, phase_r, phase_c, curve);
        return list_out(router.run(heading, start_dr, start_dc), path_out);
    });
}

}  // extern "C"
