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
#include <limits>
#include <vector>

namespace {

using bc_kernel::refuse;

// Headings clockwise from north; the index is the heading's place on the ring.
constexpr std::array<std::array<int64_t, 2>, 8> RING{{
    {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}}};
// Neighbour order of the search and of the curve flood.
constexpr std::array<std::array<int64_t, 2>, 8> NB8{{
    {-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}}};

constexpr int NO_HEADING = 8;   // ring index of a state without heading
constexpr int BAD_HEADING = 9;  // a start heading that is not a unit step
constexpr double UNREACHED = 1e18;
constexpr double CURVE_UNREACHED = 40.0;
constexpr double OBJ_PENALTY = 8.0;
constexpr double HALO_COST = 6.0;
constexpr double OFF_EDGE_COST = 8.0;

int ring_index(int64_t dr, int64_t dc) {
    for (int i = 0; i < 8; ++i)
        if (RING[i][0] == dr && RING[i][1] == dc) return i;
    return BAD_HEADING;
}

// Ring index of each neighbour step, in neighbour order.
const std::array<int, 8> NB8_RING = [] {
    std::array<int, 8> r{};
    for (int k = 0; k < 8; ++k) r[k] = ring_index(NB8[k][0], NB8[k][1]);
    return r;
}();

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

// An entry of the open list. Every entry but the start's, which is popped alone before any
// other is pushed, is a state of a cell in the frame, so row, column and heading pack into one
// tie-break key whose order is that of (row, col, heading), the absent heading first.
struct Entry {
    double f, g;
    uint64_t tie;
    int32_t state;

    bool operator<(const Entry& o) const {
        if (f != o.f) return f < o.f;
        if (g != o.g) return g < o.g;
        return tie < o.tie;
    }
};

uint64_t tie_key(int64_t r, int64_t c, int ring) {
    const uint64_t heading =
        ring >= NO_HEADING
            ? 0
            : static_cast<uint64_t>(1 + 3 * (RING[ring][0] + 1) + (RING[ring][1] + 1));
    return (static_cast<uint64_t>(r) << 40) | (static_cast<uint64_t>(c) << 8) | heading;
}

struct After {
    bool operator()(const Entry& a, const Entry& b) const { return b < a; }
};

// Per-thread working memory of the search, reused between calls: a slot per state and a
// noise slot per cell, valid only when stamped with the current call's epoch.
struct Scratch {
    struct Slot {
        double g;
        int32_t came;
        uint32_t epoch;
    };
    std::vector<Slot> slots;
    std::vector<uint32_t> seen;
    std::vector<double> noise;
    std::vector<uint32_t> noise_epoch;
    std::vector<Entry> heap;
    uint32_t epoch = 0;

    void begin(size_t n_states, size_t n_cells) {
        if (slots.size() != n_states || noise.size() != n_cells || epoch == UINT32_MAX) {
            slots.assign(n_states, Slot{0.0, -1, 0});
            seen.assign(n_states, 0);
            noise.assign(n_cells, 0.0);
            noise_epoch.assign(n_cells, 0);
            epoch = 0;
        }
        ++epoch;
        heap.clear();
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
        turn_cost_ = {cfg_.turn0, cfg_.turn1, cfg_.turn2, cfg_.turn3};
    }

    // The path as flat (row, col) pairs, or empty when there is none.
    std::vector<int64_t> run(bool has_start_dir, int64_t sdr, int64_t sdc) {
        const size_t cells = g_.cells();
        const size_t n_states = cells * 9 + 1;
        if (n_states > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
            refuse(BC_ERR_MEMORY);
        start_slot_ = static_cast<int32_t>(cells * 9);
        Scratch& s = s_;
        s.begin(n_states, cells);

        int start_ring = has_start_dir ? ring_index(sdr, sdc) : NO_HEADING;
        int32_t start = start_slot_;
        if (g_.in_frame(r0_, c0_) && start_ring != BAD_HEADING)
            start = static_cast<int32_t>(g_.at(r0_, c0_) * 9 + start_ring);
        slot(start) = {0.0, -1, s.epoch};
        s.heap.push_back({static_cast<double>(cheb(r0_, c0_, r1_, c1_)), 0.0, 0, start});

        while (!s.heap.empty()) {
            std::pop_heap(s.heap.begin(), s.heap.end(), After{});
            const Entry cur = s.heap.back();
            s.heap.pop_back();
            int64_t r = r0_, c = c0_;
            int ring = start_ring;
            if (cur.state != start_slot_) {
                const int64_t cell = cur.state / 9;
                r = cell / g_.dim;
                c = cell % g_.dim;
                ring = cur.state % 9;
            }
            if (r == r1_ && c == c1_) return path(cur.state);
            if (s.seen[cur.state] == s.epoch) continue;
            s.seen[cur.state] = s.epoch;
            for (int k = 0; k < 8; ++k) expand(r, c, cur.g, cur.state, ring, k);
        }
        return {};
    }

private:
    Scratch::Slot& slot(int32_t state) { return s_.slots[static_cast<size_t>(state)]; }

    bool in_regions(int32_t reg) const {
        return std::binary_search(regions_.begin(), regions_.end(), reg);
    }

    double noise(int64_t r, int64_t c, size_t at) {
        Scratch& s = s_;
        if (s.noise_epoch[at] == s.epoch) return s.noise[at];
        const double row = static_cast<double>(r), col = static_cast<double>(c);
        const double a = (row * cfg_.freq1 + col * cfg_.freq2) + pr_;
        const double b = (col * (cfg_.freq1 * 0.8) - row * (cfg_.freq2 * 0.9)) + pc_;
        const double nv = cfg_.noise_amp * (0.5 * (1.0 + 0.5 * (std::sin(a) + std::sin(b))));
        s.noise[at] = nv;
        s.noise_epoch[at] = s.epoch;
        return nv;
    }

    bool beside_road(int64_t r, int64_t c) const {
        for (const auto& [dr, dc] : NB8)
            if (g_.word(r + dr, c + dc) & g_.road) return true;
        return false;
    }

    void expand(int64_t r, int64_t c, double g, int32_t state, int cur_ring, int k) {
        const int64_t dr = NB8[k][0], dc = NB8[k][1];
        int64_t nr, nc;
        // Passability. A step past the end of the coordinate range leaves the frame too.
        if (__builtin_add_overflow(r, dr, &nr) || __builtin_add_overflow(c, dc, &nc)) return;
        if (!g_.in_frame(nr, nc)) return;
        const size_t at = g_.at(nr, nc);
        if (!g_.diamond[at]) return;
        const bool in_corridor = g_.gate_clear[at] && allow_barrier_;
        if (g_.water[at] && !in_corridor) return;
        const bool is_ep = (nr == r0_ && nc == c0_) || (nr == r1_ && nc == c1_);
        const int32_t reg = g_.region[at];
        if (reg >= 1) {
            if (!in_regions(reg) && !in_corridor && !is_ep) return;
        } else if (!in_corridor) {
            return;
        }
        const uint32_t v = g_.flags[at];
        bool near_ep = false;
        if (!is_ep) {
            near_ep = next_to(nr, nc, r0_, c0_) || next_to(nr, nc, r1_, c1_);
            if (g_.town_bodies[at] && !near_ep) return;
            if ((v & g_.placed) && !(v & g_.guard)) return;
            if ((v & g_.door) && !near_ep && block_) return;
        }
        int turn = 0;
        if (cur_ring != NO_HEADING) {
            if (cur_ring == BAD_HEADING) refuse(BC_ERR_VALUE);
            turn = turn_steps(cur_ring, NB8_RING[k]);
            if (turn > cfg_.max_turn) return;
        }
        // Step price, term by term in a fixed order.
        const double obj_penalty = (!is_ep && (v & g_.door) && !near_ep) ? OBJ_PENALTY : 1.0;
        const bool is_diag = dr != 0 && dc != 0;
        double step = is_diag ? cfg_.diag : 1.0;
        if (cur_ring != NO_HEADING) step = step + turn_cost_[turn];
        step = step * obj_penalty;
        step = step + noise(nr, nc, at);
        if (!is_ep) {
            if (has_curve_) {
                const int32_t d = g_.curve_dist[at];
                step = step + cfg_.bezier_w * (d < 0 ? CURVE_UNREACHED : static_cast<double>(d));
            }
            if (!in_corridor)
                step = step + cfg_.border_repel / (static_cast<double>(g_.wall_dist[at]) + 1.0);
            if (!(v & g_.road) && beside_road(nr, nc)) step = step + cfg_.beside;
            // On the skeleton: the free-path bit on a cell that does not block foot.
            const bool on_skeleton = (v & g_.free_paths) && !g_.blocks_foot(v);
            if (!in_corridor && !on_skeleton) step = step + cfg_.off_skeleton;
            if (g_.town_halo[at]) step = step + HALO_COST;
            if (!g_.eok[at]) step = step + OFF_EDGE_COST;
        }
        // Relaxation.
        const double ng = g + step;
        const auto ns = static_cast<int32_t>(at * 9 + NB8_RING[k]);
        Scratch::Slot& sl = slot(ns);
        const double known = sl.epoch == s_.epoch ? sl.g : UNREACHED;
        if (!(ng < known)) return;
        sl = {ng, state, s_.epoch};
        const double h = goal_near_frame_ ? static_cast<double>(cheb64(nr, nc, r1_, c1_))
                                          : static_cast<double>(cheb(nr, nc, r1_, c1_));
        s_.heap.push_back({ng + cfg_.h_weight * h, ng, tie_key(nr, nc, NB8_RING[k]), ns});
        std::push_heap(s_.heap.begin(), s_.heap.end(), After{});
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
            const Scratch::Slot& sl = slot(st);
            if (sl.epoch != s_.epoch) break;  // a state without a recorded origin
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
    const bc_grid& g_;
    const bc_road_config& cfg_;
    int64_t r0_, c0_, r1_, c1_;
    std::vector<int32_t> regions_;
    bool allow_barrier_, block_;
    double pr_, pc_;
    bool has_curve_;
    std::array<double, 4> turn_cost_{};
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
        if (max_turn > 3) refuse(BC_ERR_VALUE);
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
        std::fill(g->curve_dist.begin(), g->curve_dist.end(), -1);
        std::vector<size_t> frontier, next;
        for (int64_t i = 0; i < n; ++i) {
            const int64_t r = curve[2 * i], c = curve[2 * i + 1];
            if (!g->in_frame(r, c) || g->curve_dist[g->at(r, c)] == 0) continue;
            g->curve_dist[g->at(r, c)] = 0;
            frontier.push_back(g->at(r, c));
        }
        if (frontier.empty()) return 0;
        while (!frontier.empty()) {
            next.clear();
            for (const size_t at : frontier) {
                const auto r = static_cast<int64_t>(at) / g->dim;
                const auto c = static_cast<int64_t>(at) % g->dim;
                const int32_t t = g->curve_dist[at];
                for (const auto& [dr, dc] : NB8) {
                    if (!g->in_frame(r + dr, c + dc)) continue;
                    const size_t m = g->at(r + dr, c + dc);
                    if (g->region[m] == BC_REGION_ABSENT || g->curve_dist[m] >= 0) continue;
                    g->curve_dist[m] = t + 1;
                    next.push_back(m);
                }
            }
            frontier.swap(next);
        }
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
        *out = g->in_frame(r, c) ? g->curve_dist[g->at(r, c)] : -1;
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
