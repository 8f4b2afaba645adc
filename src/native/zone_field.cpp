#include "bc_zone_field.h"

#include "grid_args.hpp"
#include "kernel_guard.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using bc_kernel::refuse;

constexpr double DEG_PER_RAD = 57.29577951308232;
constexpr double RAD_PER_DEG = 0.017453292519943295;
constexpr double NO_SCORE = 1e18;
constexpr int32_t SEAM = std::numeric_limits<int32_t>::min();
const double UNSET = std::numeric_limits<double>::quiet_NaN();

// A key whose signed order is the IEEE total order of the doubles.
int64_t total_order_key(double x) {
    int64_t k;
    std::memcpy(&k, &x, sizeof k);
    return k < 0 ? k ^ std::numeric_limits<int64_t>::max() : k;
}

// One zone's memo of wavy distances over the square, in runs of RUN cells made when a cell
// of the run is first put (NaN where not computed): a query that scores a few cells of each
// zone makes only their runs, not the whole square.
class Memo {
public:
    Memo() = default;
    explicit Memo(size_t n) : runs_((n + RUN - 1) / RUN, NONE) {}

    double get(size_t at) const {
        const uint32_t run = runs_[at / RUN];
        return run == NONE ? UNSET : slots_[static_cast<size_t>(run) * RUN + at % RUN];
    }
    void put(size_t at, double value) {
        uint32_t& run = runs_[at / RUN];
        if (run == NONE) {
            if (slots_.size() / RUN >= NONE) bc_kernel::refuse(BC_ERR_MEMORY);
            run = static_cast<uint32_t>(slots_.size() / RUN);
            slots_.resize(slots_.size() + RUN, UNSET);
        }
        slots_[static_cast<size_t>(run) * RUN + at % RUN] = value;
    }

private:
    static constexpr size_t RUN = 32;
    static constexpr uint32_t NONE = std::numeric_limits<uint32_t>::max();
    std::vector<uint32_t> runs_;  // per run of the square: its place in slots_, NONE until put
    std::vector<double> slots_;   // NaN where unknown
};

// What a zone's memo depends on: its centre and its phases (bit for bit).
struct MemoKey {
    int64_t r, c;
    uint64_t p1, p2;
    auto operator<=>(const MemoKey&) const = default;
};

MemoKey memo_key(int64_t r, int64_t c, double p1, double p2) {
    uint64_t b1, b2;
    std::memcpy(&b1, &p1, sizeof b1);
    std::memcpy(&b2, &p2, sizeof b2);
    return {r, c, b1, b2};
}

}  // namespace

struct bc_zone_field {
    std::vector<int32_t> ids;
    std::unordered_map<int32_t, size_t> first_index;  // each id's first zone index
    std::vector<int64_t> centres;  // flat (row, col)
    std::vector<double> p1, p2, weights;
    std::vector<Memo> memo;  // per zone, dim * dim entries, NaN where unknown
    int64_t dim;
    double threshold;
    bool power = false;
    bool screen = false;     // screenable(), kept up to date by configure and set_weights
    std::vector<double> low;       // scratch of nearest()
    // Every centre lies within 2^52 of 0, so a cell of the square differs from it by an
    // integer that a double holds exactly: the difference is taken in doubles.
    bool exact_diff = false;
    std::vector<double> centre_r, centre_c;
    // The square in blocks of BLOCK x BLOCK cells and, for each block asked about, the zones
    // that may be nearest at some cell of it (block_zones), each with the bounds of its wave
    // factor over the block, and the least of their greatest scores there.
    static constexpr int64_t BLOCK_SHIFT = 3, BLOCK = int64_t{1} << BLOCK_SHIFT;
    struct Kept {
        uint32_t zone;
        double wave_low, wave_high;
    };
    struct Block {
        int32_t at = -1;  // its first zone in kept, -1 until asked
        uint32_t count = 0;
        double least_high = 0;
    };
    std::vector<Block> blocks;
    std::vector<Kept> kept;
    std::vector<double> high;       // scratch of block_zones
    std::vector<uint32_t> loose;    // scratch of block_zones

    bc_zone_field(int64_t d, double t) : dim(d), threshold(t) {}

    size_t cells() const {
        if (dim <= 0) return 0;
        if (dim > (int64_t{1} << 31)) refuse(BC_ERR_MEMORY);
        return static_cast<size_t>(dim) * static_cast<size_t>(dim);
    }

    double wavy(size_t i, int64_t r, int64_t c) {
        const bool memoised = r >= 0 && r < dim && c >= 0 && c < dim;
        const size_t at = memoised ? static_cast<size_t>(r * dim + c) : 0;
        if (memoised) {
            const double known = memo[i].get(at);
            if (!std::isnan(known)) return known;
        }
        if (centres.size() / 2 <= i || p1.size() <= i || p2.size() <= i) refuse(BC_ERR_SHORT);
        // Differences taken exactly, then rounded once to double (in doubles where they are
        // exact there).
        const bool exact = exact_diff && memoised;
        const double dr = exact ? static_cast<double>(r) - centre_r[i]
                                : static_cast<double>(static_cast<__int128>(r) - centres[2 * i]);
        const double dc = exact ? static_cast<double>(c) - centre_c[i]
                                : static_cast<double>(static_cast<__int128>(c) - centres[2 * i + 1]);
        const double d = std::hypot(dr, dc);
        double a = 0.0;
        if (d > 0) {
            a = std::fmod(std::atan2(dr, dc) * DEG_PER_RAD, 360.0);
            if (a < 0) a = a + 360.0;
        }
        const double ar = a * RAD_PER_DEG;
        const double s1 = std::sin(ar * 3.0 + p1[i]);
        const double s2 = std::sin(5.0 * ar + p2[i]);
        const double w = d * ((s2 + s1) * 0.08 + 1.0);
        if (memoised) memo[i].put(at, w);
        return w;
    }

    double score(size_t i, int64_t r, int64_t c) {
        const double w = wavy(i, r, c);
        if (weights.size() <= i) refuse(BC_ERR_SHORT);
        return power ? w * w - weights[i] : w / weights[i];
    }

    // Whether nearest() may pass over zones by their score bounds: every zone has its centre,
    // finite phases and a finite weight (positive unless the scores are a power diagram).
    bool screenable() const {
        const size_t n = ids.size();
        if (centres.size() / 2 < n || p1.size() < n || p2.size() < n || weights.size() < n) return false;
        for (size_t i = 0; i < n; ++i) {
            if (!std::isfinite(p1[i]) || !std::isfinite(p2[i]) || !std::isfinite(weights[i])) return false;
            if (!power && !(weights[i] > 0)) return false;
        }
        return true;
    }

    // Sets the screen and forgets the block lists; called whenever zones or weights change.
    void rescreen() {
        screen = screenable();
        exact_diff = false;
        centre_r.clear();
        centre_c.clear();
        blocks.clear();
        kept.clear();
        low.resize(ids.size());
        // Blocks only where the memo covers the square already (some zone, a side up to 2^31).
        if (!screen || ids.empty() || dim <= 0 || dim > (int64_t{1} << 31)) return;
        constexpr int64_t LIMIT = int64_t{1} << 52;
        exact_diff = true;
        for (size_t i = 0; i < ids.size(); ++i) {
            const int64_t r = centres[2 * i], c = centres[2 * i + 1];
            exact_diff = exact_diff && r > -LIMIT && r < LIMIT && c > -LIMIT && c < LIMIT;
            centre_r.push_back(static_cast<double>(r));
            centre_c.push_back(static_cast<double>(c));
        }
        if (!exact_diff) return;
        const int64_t side = (dim + BLOCK - 1) >> BLOCK_SHIFT;
        blocks.assign(static_cast<size_t>(side * side), Block{});
    }

    // The wave factor lies within [0.84, 1.16]; the bounds take a little more, far beyond
    // rounding. Zone i's least and greatest possible score at a squared distance d2 from its
    // centre, given bounds of its wave factor: each step is monotone in d2, so a cell farther
    // off gets bounds at least as large.
    static constexpr double LOW = 0.8399, HIGH = 1.1601;
    double low_at(size_t i, double d2, double wave = LOW) const {
        const double lo = wave * std::sqrt(d2);
        return power ? lo * lo - weights[i] : lo / weights[i];
    }
    double high_at(size_t i, double d2, double wave = HIGH) const {
        const double hi = wave * std::sqrt(d2);
        return power ? hi * hi - weights[i] : hi / weights[i];
    }

    // The least possible score of every zone at (r, c) into low, and the least of the greatest
    // possible scores. A zone whose least score exceeds that cannot be nearest nor tie with
    // the nearest.
    double bounds(int64_t r, int64_t c) {
        double least_high = std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < ids.size(); ++i) {
            const auto dr = static_cast<double>(static_cast<__int128>(r) - centres[2 * i]);
            const auto dc = static_cast<double>(static_cast<__int128>(c) - centres[2 * i + 1]);
            const double d2 = dr * dr + dc * dc;
            low[i] = low_at(i, d2);
            least_high = std::min(least_high, high_at(i, d2));
        }
        return least_high;
    }

    size_t block_of(int64_t r, int64_t c) const {
        const int64_t side = (dim + BLOCK - 1) >> BLOCK_SHIFT;
        return static_cast<size_t>((r >> BLOCK_SHIFT) * side + (c >> BLOCK_SHIFT));
    }

    // The squared distances from zone i's centre to the cells of the box [r0, r1] x [c0, c1]
    // nearest to it and farthest from it.
    void spans(size_t i, int64_t r0, int64_t r1, int64_t c0, int64_t c1, double& near, double& far) const {
        const int64_t cr = centres[2 * i], cc = centres[2 * i + 1];
        const auto nr = static_cast<double>(std::clamp(cr, r0, r1) - cr);
        const auto nc = static_cast<double>(std::clamp(cc, c0, c1) - cc);
        const auto fr = static_cast<double>(std::max(std::abs(r0 - cr), std::abs(r1 - cr)));
        const auto fc = static_cast<double>(std::max(std::abs(c0 - cc), std::abs(c1 - cc)));
        near = nr * nr + nc * nc;
        far = fr * fr + fc * fc;
    }

    // The block holding (r, c), a cell of the square (with exact_diff), with its zones: each
    // zone's least score over the block is taken at the block's cell nearest to its centre and
    // its greatest at the farthest corner, first with the wave's whole range and then, for the
    // zones that may still win, with its range over the angles the block spans; a zone whose
    // least exceeds the least of the greatest is passed over at every cell of the block, where
    // the per-cell bounds lie within the block's. With a bound that is not finite, every zone.
    const Block& block_zones(int64_t r, int64_t c) {
        Block& block = blocks[block_of(r, c)];
        if (block.at < 0) {
            const int64_t r0 = r & ~(BLOCK - 1), c0 = c & ~(BLOCK - 1);
            const int64_t r1 = std::min(r0 + BLOCK, dim) - 1, c1 = std::min(c0 + BLOCK, dim) - 1;
            const size_t n = ids.size();
            high.resize(n);
            double least_high = std::numeric_limits<double>::infinity();
            bool finite = true;
            for (size_t i = 0; i < n; ++i) {
                double near = 0, far = 0;
                spans(i, r0, r1, c0, c1, near, far);
                low[i] = low_at(i, near);
                high[i] = high_at(i, far);
                finite = finite && std::isfinite(low[i]) && std::isfinite(high[i]);
                least_high = std::min(least_high, high[i]);
            }
            loose.clear();
            for (size_t i = 0; i < n; ++i)
                if (!finite || low[i] <= least_high) loose.push_back(static_cast<uint32_t>(i));
            if (kept.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()) - n) refuse(BC_ERR_MEMORY);
            block.at = static_cast<int32_t>(kept.size());
            least_high = std::numeric_limits<double>::infinity();
            for (const uint32_t i : loose) {
                double near = 0, far = 0;
                spans(i, r0, r1, c0, c1, near, far);
                double wave_low = LOW, wave_high = HIGH;
                wave_range(i, r0, r1, c0, c1, wave_low, wave_high);
                low[i] = low_at(i, near, wave_low);
                high[i] = high_at(i, far, wave_high);
                finite = finite && std::isfinite(low[i]) && std::isfinite(high[i]);
                least_high = std::min(least_high, high[i]);
                kept.push_back({i, wave_low, wave_high});
            }
            // The zones the narrower bounds leave.
            size_t to = static_cast<size_t>(block.at);
            for (size_t j = static_cast<size_t>(block.at); j < kept.size(); ++j)
                if (!finite || low[kept[j].zone] <= least_high) kept[to++] = kept[j];
            kept.resize(to);
            block.count = static_cast<uint32_t>(to - static_cast<size_t>(block.at));
            block.least_high = least_high;
        }
        return block;
    }

    // Bounds of zone i's wave factor over the box [r0, r1] x [c0, c1] (left as they are for a
    // centre inside it): seen from outside, the box lies within the angles of its corners, and
    // each wave within its range over the angles the box spans.
    void wave_range(size_t i, int64_t r0, int64_t r1, int64_t c0, int64_t c1, double& wave_low,
                    double& wave_high) const {
        const int64_t cr = centres[2 * i], cc = centres[2 * i + 1];
        if (cr >= r0 && cr <= r1 && cc >= c0 && cc <= c1) return;
        constexpr double PI = 3.141592653589793, SLACK = 1e-9, MARGIN = 1e-7;
        const double mid = std::atan2(static_cast<double>(r0 + r1) / 2.0 - static_cast<double>(cr),
                                      static_cast<double>(c0 + c1) / 2.0 - static_cast<double>(cc));
        double least = 0, most = 0;
        for (const int64_t row : {r0, r1}) {
            for (const int64_t col : {c0, c1}) {
                double turn = std::atan2(static_cast<double>(row - cr), static_cast<double>(col - cc)) - mid;
                if (turn > PI) turn -= 2 * PI;
                if (turn <= -PI) turn += 2 * PI;
                least = std::min(least, turn);
                most = std::max(most, turn);
            }
        }
        const double a0 = mid + least - SLACK, a1 = mid + most + SLACK;
        double lo1, hi1, lo2, hi2;
        sine_range(3 * a0 + p1[i], 3 * a1 + p1[i], lo1, hi1);
        sine_range(5 * a0 + p2[i], 5 * a1 + p2[i], lo2, hi2);
        wave_low = std::max(LOW, 1.0 + 0.08 * (lo1 + lo2) - MARGIN);
        wave_high = std::min(HIGH, 1.0 + 0.08 * (hi1 + hi2) + MARGIN);
    }

    // The least and greatest value of sin over [x0, x1], a little wider than rounding could
    // move them.
    static void sine_range(double x0, double x1, double& lo, double& hi) {
        constexpr double TWO_PI = 6.283185307179586, HALF_PI = 1.5707963267948966, SLACK = 1e-9;
        lo = -1.0;
        hi = 1.0;
        if (!(x1 - x0 < TWO_PI)) return;
        const double s0 = std::sin(x0), s1 = std::sin(x1);
        // A crest or a trough within the interval (or the slack round it) is its extreme.
        if (!(HALF_PI + TWO_PI * std::ceil((x0 - SLACK - HALF_PI) / TWO_PI) <= x1 + SLACK))
            hi = std::min(1.0, std::max(s0, s1) + SLACK);
        if (!(-HALF_PI + TWO_PI * std::ceil((x0 - SLACK + HALF_PI) / TWO_PI) <= x1 + SLACK))
            lo = std::max(-1.0, std::min(s0, s1) - SLACK);
    }

    // The zone of lowest score among zones[0..n) (ascending indices, first zone on ties),
    // given each one's least possible score and the least greatest one: a zone that may win
    // alone wins unscored.
    template <class ZoneAt>
    int32_t least_score(int64_t r, int64_t c, size_t n, double limit, ZoneAt&& zone_at) {
        if (limit < NO_SCORE) {
            size_t only = n, count = 0;
            for (size_t k = 0; k < n && count < 2; ++k) {
                if (low[k] <= limit) {
                    only = k;
                    ++count;
                }
            }
            if (count == 1) return ids[zone_at(only)];
        }
        double best = NO_SCORE;
        int32_t result = -1;
        for (size_t k = 0; k < n; ++k) {
            if (!(low[k] <= limit)) continue;
            const double s = score(zone_at(k), r, c);
            if (s < best) {
                best = s;
                result = ids[zone_at(k)];
            }
        }
        return result;
    }

    // Every zone scored, the first of lowest score winning.
    int32_t least_score_unscreened(int64_t r, int64_t c) {
        double best = NO_SCORE;
        int32_t result = -1;
        for (size_t i = 0; i < ids.size(); ++i) {
            const double s = score(i, r, c);
            if (s < best) {
                best = s;
                result = ids[i];
            }
        }
        return result;
    }

    int32_t nearest(int64_t r, int64_t c) {
        if (!screen) return least_score_unscreened(r, c);
        if (exact_diff && r >= 0 && c >= 0 && r < dim && c < dim) {
            // The block's zones only: every other zone's least score exceeds the limit.
            const Block& block = block_zones(r, c);
            const Kept* zones = kept.data() + block.at;
            const uint32_t n = block.count;
            // One zone kept, its greatest score below NO_SCORE: the lone zone that may win.
            if (n == 1 && block.least_high < NO_SCORE) return ids[zones[0].zone];
            const auto dr = static_cast<double>(r), dc = static_cast<double>(c);
            double limit = std::numeric_limits<double>::infinity();
            for (uint32_t k = 0; k < n; ++k) {
                const size_t i = zones[k].zone;
                const double a = dr - centre_r[i], b = dc - centre_c[i];
                const double d2 = a * a + b * b;
                low[k] = low_at(i, d2, zones[k].wave_low);
                limit = std::min(limit, high_at(i, d2, zones[k].wave_high));
            }
            if (!std::isfinite(limit)) return least_score_unscreened(r, c);
            return least_score(r, c, n, limit, [zones](size_t k) { return zones[k].zone; });
        }
        low.resize(ids.size());
        const double limit = bounds(r, c);
        if (!std::isfinite(limit)) return least_score_unscreened(r, c);
        return least_score(r, c, ids.size(), limit, [](size_t k) { return k; });
    }

    int32_t zone_of(int64_t r, int64_t c) {
        // The two least (score, id) entries in total order; ties of score go to the lower id.
        struct Entry {
            int64_t key;
            double score;
            int32_t id;
            bool operator<(const Entry& o) const {
                return key != o.key ? key < o.key : id < o.id;
            }
        };
        Entry first{}, second{};
        for (size_t i = 0; i < ids.size(); ++i) {
            const double s = score(i, r, c);
            const Entry e{total_order_key(s), s, ids[i]};
            if (i == 0 || e < first) {
                second = first;
                first = e;
            } else if (i == 1 || e < second) {
                second = e;
            }
        }
        if (ids.size() == 1) return first.id;
        const double gap = second.score - first.score;
        return threshold > gap ? SEAM : first.id;
    }
};

namespace {

// The nearest zone (or, with seams, the zone or seam value) of each cell of a list, written
// to out only when every cell has been answered.
int for_each_cell(bc_zone_field* f, const int64_t* cells_rc, int64_t n_cells, int32_t* out,
                  bool seams) {
    using namespace bc_kernel;
    return guarded<int>([&]() -> int {
        if (!f) refuse(BC_ERR_ARGUMENT);
        bc_grid_args::check_array(cells_rc, n_cells, 2);
        check_array(out, n_cells);
        if (seams && n_cells > 0 && f->ids.empty()) refuse(BC_ERR_VALUE);
        std::vector<int32_t> res(static_cast<size_t>(n_cells));
        for (int64_t k = 0; k < n_cells; ++k) {
            const int64_t r = cells_rc[2 * k], c = cells_rc[2 * k + 1];
            res[k] = seams ? f->zone_of(r, c) : f->nearest(r, c);
        }
        std::copy(res.begin(), res.end(), out);
        return BC_OK;
    });
}

}  // namespace

extern "C" {

int32_t bc_zone_field_barrier_id(void) { return SEAM; }

bc_zone_field* bc_zone_field_new(int64_t dim, double barrier_threshold) {
    try {
        return new bc_zone_field(dim, barrier_threshold);
    } catch (...) {
        return nullptr;
    }
}

void bc_zone_field_free(bc_zone_field* field) { delete field; }

int bc_zone_field_configure(bc_zone_field* f, const int32_t* zone_ids, int64_t n_zones,
                            const int64_t* centres_rc, int64_t n_centres, const double* p1,
                            int64_t n_p1, const double* p2, int64_t n_p2) {
    using namespace bc_kernel;
    return guarded<int>([&]() -> int {
        if (!f) refuse(BC_ERR_ARGUMENT);
        check_array(zone_ids, n_zones);
        bc_grid_args::check_array(centres_rc, n_centres, 2);
        check_array(p1, n_p1);
        check_array(p2, n_p2);
        // Everything is built first so that a failed allocation leaves the field as it was.
        // A zone whose centre and phases some zone had before takes over that zone's memo
        // (its distances are the same), as the portable memo keeps the zones that stay put;
        // every other zone starts an empty one.
        std::multimap<MemoKey, size_t> held;
        const size_t known = std::min({f->ids.size(), f->centres.size() / 2, f->p1.size(), f->p2.size()});
        for (size_t j = 0; j < known; ++j)
            held.emplace(memo_key(f->centres[2 * j], f->centres[2 * j + 1], f->p1[j], f->p2[j]), j);
        const int64_t complete = std::min({n_zones, n_centres, n_p1, n_p2});
        std::vector<size_t> kept(static_cast<size_t>(n_zones), SIZE_MAX);
        std::vector<Memo> memo;
        memo.reserve(static_cast<size_t>(n_zones));
        for (int64_t k = 0; k < n_zones; ++k) {
            if (k < complete) {
                const auto it = held.find(memo_key(centres_rc[2 * k], centres_rc[2 * k + 1], p1[k], p2[k]));
                if (it != held.end()) {
                    kept[static_cast<size_t>(k)] = it->second;
                    held.erase(it);
                    memo.emplace_back();
                    continue;
                }
            }
            memo.emplace_back(f->cells());
        }
        std::vector<int32_t> ids(zone_ids, zone_ids + n_zones);
        std::unordered_map<int32_t, size_t> first_index;
        for (size_t k = 0; k < ids.size(); ++k) first_index.emplace(ids[k], k);
        std::vector<int64_t> centres(centres_rc, centres_rc + 2 * n_centres);
        std::vector<double> ph1(p1, p1 + n_p1), ph2(p2, p2 + n_p2);
        std::vector<double> weights = f->weights;
        if (weights.size() != ids.size()) weights.assign(ids.size(), 1.0);
        for (size_t k = 0; k < kept.size(); ++k)
            if (kept[k] != SIZE_MAX) memo[k] = std::move(f->memo[kept[k]]);
        f->memo = std::move(memo);
        f->ids = std::move(ids);
        f->first_index = std::move(first_index);
        f->centres = std::move(centres);
        f->p1 = std::move(ph1);
        f->p2 = std::move(ph2);
        f->weights = std::move(weights);
        f->rescreen();
        return BC_OK;
    });
}

int bc_zone_field_set_weights(bc_zone_field* f, const double* weights, int64_t n_weights,
                              int power) {
    using namespace bc_kernel;
    return guarded<int>([&]() -> int {
        if (!f) refuse(BC_ERR_ARGUMENT);
        check_array(weights, n_weights);
        const bool mode = bc_grid_args::flag(power);
        f->weights.assign(weights, weights + n_weights);
        f->power = mode;
        f->rescreen();
        return BC_OK;
    });
}

int bc_zone_field_wavy_of(bc_zone_field* f, int32_t zone_id, int64_t r, int64_t c,
                          double* out) {
    using namespace bc_kernel;
    return guarded<int>([&]() -> int {
        if (!f || !out) refuse(BC_ERR_ARGUMENT);
        const auto it = f->first_index.find(zone_id);
        *out = it == f->first_index.end() ? UNSET : f->wavy(it->second, r, c);
        return BC_OK;
    });
}

int bc_zone_field_nearest(bc_zone_field* f, int64_t r, int64_t c, int32_t* out) {
    using namespace bc_kernel;
    return guarded<int>([&]() -> int {
        if (!f || !out) refuse(BC_ERR_ARGUMENT);
        *out = f->nearest(r, c);
        return BC_OK;
    });
}

int bc_zone_field_nearest_many(bc_zone_field* f, const int64_t* cells_rc, int64_t n_cells,
                               int32_t* out) {
    return for_each_cell(f, cells_rc, n_cells, out, false);
}

int bc_zone_field_zone_of_many(bc_zone_field* f, const int64_t* cells_rc, int64_t n_cells,
                               int32_t* out) {
    return for_each_cell(f, cells_rc, n_cells, out, true);
}

}  // extern "C"
