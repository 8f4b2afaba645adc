// The zone distance model of the region partition: wavy distances and radii, the scores of
// the Voronoi and power diagrams, and the nearest zone of a cell, each with its native twin
// (the zone field) and the portable memo.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "layout/geometry_regions.hpp"
#include "layout/geometry_regions_shared.hpp"
#include "layout/state.hpp"
#include "layout/zone_blocks.hpp"
#include "native/bc_zone_field.h"

namespace brimsolt::layout {

using core::Cell;
using domain::ZoneId;

// One zone's wavy distances over the square of side map size + 2, in runs of RUN cells made
// when a cell of the run is first put (NaN where not computed): a query that scores a few
// cells of each zone makes only their runs, not the whole square.
class RunMemo {
public:
    RunMemo() = default;
    explicit RunMemo(std::size_t n) : runs_((n + RUN - 1) / RUN, NONE) {}
    bool empty() const { return runs_.empty(); }

    double get(std::size_t at) const {
        const std::uint32_t run = runs_[at / RUN];
        return run == NONE ? std::numeric_limits<double>::quiet_NaN() : slots_[std::size_t{run} * RUN + at % RUN];
    }
    void put(std::size_t at, double value) {
        std::uint32_t& run = runs_[at / RUN];
        if (run == NONE) {
            run = static_cast<std::uint32_t>(slots_.size() / RUN);
            slots_.resize(slots_.size() + RUN, std::numeric_limits<double>::quiet_NaN());
        }
        slots_[std::size_t{run} * RUN + at % RUN] = value;
    }

private:
    static constexpr std::size_t RUN = 32;
    static constexpr std::uint32_t NONE = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> runs_;  // per run of the square: its place in slots_, NONE until put
    std::vector<double> slots_;
};

// The portable memo of wavy distances: per zone, the centre it was computed for and its
// distances.
struct WavyCache {
    struct Slot {
        Cell centre;
        RunMemo memo;
    };
    int dim = 0;
    std::unordered_map<ZoneId, Slot> slots;
};

// The native zone field of one context. It is configured with zone indices in zc order, so
// no zone id can collide with the field's "no zone" answer.
struct VField {
    decltype(&::bc_zone_field_new) make = nullptr;
    decltype(&::bc_zone_field_free) release = nullptr;
    decltype(&::bc_zone_field_configure) configure = nullptr;
    decltype(&::bc_zone_field_set_weights) set_weights = nullptr;
    decltype(&::bc_zone_field_wavy_of) wavy_of = nullptr;
    decltype(&::bc_zone_field_nearest) nearest = nullptr;
    decltype(&::bc_zone_field_nearest_many) nearest_many = nullptr;
    bc_zone_field* field = nullptr;
    std::vector<ZoneId> order;
    std::vector<Cell> centres;  // each index's centre as last loaded
    std::unordered_map<ZoneId, int> index;

    VField(const VField&) = delete;
    VField& operator=(const VField&) = delete;
    explicit VField(std::int64_t dim) {
        const auto* core = grid::tile_map::detail::_core();
        if (!core) throw core::InternalError("zone field: the native library is not loaded");
        auto resolve = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(core->symbol(name));
            if (!fn) throw core::InternalError(std::string("zone field: native entry missing: ") + name);
        };
        resolve(make, "bc_zone_field_new");
        resolve(release, "bc_zone_field_free");
        resolve(configure, "bc_zone_field_configure");
        resolve(set_weights, "bc_zone_field_set_weights");
        resolve(wavy_of, "bc_zone_field_wavy_of");
        resolve(nearest, "bc_zone_field_nearest");
        resolve(nearest_many, "bc_zone_field_nearest_many");
        field = make(dim, geometry_regions::BARRIER_THRESHOLD);
        if (!field) throw std::bad_alloc();
    }
    ~VField() {
        if (field) release(field);
    }
    static void check(int status) {
        if (status < 0) grid::tile_map::detail::native_failure(status);
    }
    std::optional<ZoneId> zone_at(std::int32_t idx) const {
        if (idx < 0) return std::nullopt;
        return order.at(static_cast<std::size_t>(idx));
    }
};

}  // namespace brimsolt::layout

namespace brimsolt::layout::geometry_regions {

using namespace detail;
using domain::RegionValue;

namespace {

// ---------------------------------------------------------------- native field loading

VField& _vfield_wave(MapState& ctx) {
    LayoutState& st = layout::caches(ctx);
    auto& f = st.vfield;
    if (f && st.vfield_zc && *st.vfield_zc == ctx.zc) return *f;
    if (!f) f = std::make_shared<VField>(static_cast<std::int64_t>(ctx.geo().map_size) + 2);
    std::vector<std::int32_t> ids;
    std::vector<std::int64_t> centres;
    std::vector<double> p1, p2;
    f->order.clear();
    f->centres.clear();
    f->index.clear();
    for (const auto& [zone, centre] : ctx.zc) {
        const auto& w = wavy_of(ctx, zone);
        f->index.emplace(zone, static_cast<int>(f->order.size()));
        ids.push_back(static_cast<std::int32_t>(f->order.size()));
        f->order.push_back(zone);
        f->centres.push_back(centre);
        centres.push_back(centre.r);
        centres.push_back(centre.c);
        p1.push_back(w.phase1);
        p2.push_back(w.phase2);
    }
    const auto n = static_cast<std::int64_t>(ids.size());
    VField::check(f->configure(f->field, ids.data(), n, centres.data(), n, p1.data(), n,
                               p2.data(), n));
    st.vfield_zc = ctx.zc;
    st.vfield_w.reset();
    return *f;
}

VField& _vfield(MapState& ctx) {
    VField& f = _vfield_wave(ctx);
    LayoutState& st = layout::caches(ctx);
    if (!st.vfield_w || !(*st.vfield_w == ctx.ZONE_WEIGHT)) {
        std::vector<double> w;
        for (const auto& [zone, centre] : ctx.zc) w.push_back(weight_of(ctx, zone));
        VField::check(f.set_weights(f.field, w.data(), static_cast<std::int64_t>(w.size()),
                                    layout::caches(ctx)._power_diagram.value_or(false) ? 1 : 0));
        st.vfield_w = ctx.ZONE_WEIGHT;
    }
    return f;
}

bool decide_vfield(MapState& ctx) {
    std::optional<bool>& ok = layout::caches(ctx).vfield_ok;
    if (!ok) ok = all_numeric(ctx.zc);
    return *ok;
}

VField* _vor_native(MapState& ctx) {
    if (!native()) return nullptr;
    if (!decide_vfield(ctx)) return nullptr;
    return &_vfield(ctx);
}

}  // namespace

std::optional<ZoneId> detail::nearest_by_distance(MapState& ctx, Cell cell) {
    std::optional<ZoneId> best;
    double best_d = std::numeric_limits<double>::infinity();
    for (const auto& [zone, centre] : ctx.zc) {
        double d = _wavy_dist(ctx, zone, cell.r, cell.c);
        if (d < best_d) {
            best_d = d;
            best = zone;
        }
    }
    return best;
}

// ------------------------------------------------------------------ distance model

double _ang(double dr, double dc) {
    double x = std::fmod(std::atan2(dr, dc) * DEG, 360.0);
    if (x != 0 && x < 0) x += 360.0;
    if (x == 0) x = 0.0;
    return x;
}

double _zone_radius_at(MapState& ctx, const ZoneId& zone, double angle_deg) {
    const auto& w = wavy_of(ctx, zone);
    const double base = (ctx.center && zone == *ctx.center) ? ctx.R_center : ctx.R_outer;
    const double a = angle_deg * RAD;
    const double wave = std::sin(3 * a + w.phase1) + std::sin(5 * a + w.phase2) - 2;
    return base * (1.0 + 0.12 * wave);
}

namespace {

// A zone's slot of the portable memo, made (or made afresh for a moved centre) when asked.
struct PortableWavy {
    RunMemo* memo;
    int dim;
    Cell centre;

    // The wavy distance of a cell from the zone's centre, from the memo or computed into it
    // (`phases()` gives the zone's wave phases, asked only for a cell not in the memo).
    template <class Phases>
    double at(int row, int col, Phases&& phases) const {
        const bool held = row >= 0 && col >= 0 && row < dim && col < dim;
        const std::size_t i = held ? static_cast<std::size_t>(row) * dim + col : 0;
        if (held) {
            const double known = memo->get(i);
            if (!std::isnan(known)) return known;
        }
        const double dr = row - centre.r, dc = col - centre.c;
        double d = std::hypot(dr, dc);
        const double angle = d > 0 ? _ang(dr, dc) : 0;
        const generator::Wavy& w = phases();
        const double a = angle * RAD;
        d = d * (1.0 + 0.08 * (std::sin(3 * a + w.phase1) + std::sin(5 * a + w.phase2)));
        if (held) memo->put(i, d);
        return d;
    }
};

PortableWavy portable_wavy(MapState& ctx, const ZoneId& zone) {
    std::shared_ptr<WavyCache>& kept = layout::caches(ctx).wavy_cache;
    if (!kept) {
        kept = std::make_shared<WavyCache>();
        kept->dim = ctx.geo().map_size + 2;
    }
    WavyCache& cache = *kept;
    const Cell centre = centre_of(ctx, zone);
    auto& slot = cache.slots[zone];
    if (slot.memo.empty() || slot.centre != centre) {
        slot.centre = centre;
        slot.memo = RunMemo(static_cast<std::size_t>(cache.dim) * static_cast<std::size_t>(cache.dim));
    }
    return {&slot.memo, cache.dim, centre};
}

}  // namespace

namespace {

// The native field's index of a zone, the field holding the zone's current centre; -1 when the
// zone has no centre. A zone's distances depend on its own centre alone, so a field whose
// other zones have moved since its last load still serves it: only a zone that is new to the
// field or has moved reloads it. (This is the one test a distance asks, instead of comparing
// every centre, which the calibration's table of zones x cells would pay at each entry.)
int field_index(MapState& ctx, const ZoneId& zone) {
    if (const std::shared_ptr<VField>& f = layout::caches(ctx).vfield) {
        const auto at = f->index.find(zone);
        const auto here = ctx.zc.find(zone);
        if (at != f->index.end() && here != ctx.zc.end() &&
            f->centres[static_cast<std::size_t>(at->second)] == here->second)
            return at->second;
    }
    const VField& f = _vfield_wave(ctx);
    const auto at = f.index.find(zone);
    return at == f.index.end() ? -1 : at->second;
}

}  // namespace

double _wavy_dist(MapState& ctx, const ZoneId& zone, int row, int col) {
    if (native() && layout::caches(ctx).vfield_ok != false && zone.is_number() && decide_vfield(ctx)) {
        const int idx = field_index(ctx, zone);
        if (idx < 0) return std::numeric_limits<double>::quiet_NaN();
        const VField& f = *layout::caches(ctx).vfield;
        double out = 0;
        VField::check(f.wavy_of(f.field, idx, row, col, &out));
        return out;
    }
    return portable_wavy(ctx, zone).at(row, col, [&]() -> const generator::Wavy& { return wavy_of(ctx, zone); });
}

double _voronoi_score(MapState& ctx, const ZoneId& zone, int row, int col) {
    const double d = _wavy_dist(ctx, zone, row, col);
    if (layout::caches(ctx)._power_diagram.value_or(false)) return d * d - weight_of(ctx, zone);
    return d / weight_of(ctx, zone);
}

RegionValue zone_of(MapState& ctx, int row, int col) {
    std::vector<std::pair<double, ZoneId>> scores;
    for (const auto& [zone, centre] : ctx.zc) scores.push_back({_voronoi_score(ctx, zone, row, col), zone});
    if (scores.size() < 2) throw core::LookupError("zone_of needs at least two zones");
    std::stable_sort(scores.begin(), scores.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return a.second < b.second;
    });
    if (scores[1].first - scores[0].first < BARRIER_THRESHOLD) return domain::BarrierRegion{};
    return scores[0].second;
}

namespace {

// The least and greatest value of sin over [x0, x1], a little wider than rounding could move
// them.
std::pair<double, double> sine_range(double x0, double x1) {
    constexpr double TWO_PI = 6.283185307179586, HALF_PI = 1.5707963267948966, SLACK = 1e-9;
    if (!(x1 - x0 < TWO_PI)) return {-1.0, 1.0};
    double lo = std::min(std::sin(x0), std::sin(x1)) - SLACK;
    double hi = std::max(std::sin(x0), std::sin(x1)) + SLACK;
    // A crest or a trough within the interval (or the slack round it) is its extreme.
    if (HALF_PI + TWO_PI * std::ceil((x0 - SLACK - HALF_PI) / TWO_PI) <= x1 + SLACK) hi = 1.0;
    if (-HALF_PI + TWO_PI * std::ceil((x0 - SLACK + HALF_PI) / TWO_PI) <= x1 + SLACK) lo = -1.0;
    return {std::max(lo, -1.0), std::min(hi, 1.0)};
}

// The wave factor of a wavy distance lies within [0.84, 1.16]; the screen's bounds take a
// little more, far beyond the rounding of either side.
constexpr double WAVE_LOW = 0.8399, WAVE_HIGH = 1.1601;

// Bounds of the wave factor of a zone centred at `centre` with phases p1 and p2 over the cells
// of the box [r0, r1] x [c0, c1]: seen from a centre outside it, the box lies within the
// angles of its corners, and each wave within its range over the angles the box spans. A
// centre inside the box gets [WAVE_LOW, WAVE_HIGH].
std::pair<double, double> wave_range(Cell centre, double p1, double p2, int r0, int r1, int c0, int c1) {
    if (centre.r >= r0 && centre.r <= r1 && centre.c >= c0 && centre.c <= c1) return {WAVE_LOW, WAVE_HIGH};
    constexpr double PI = 3.141592653589793, SLACK = 1e-9;
    const double mid = std::atan2((r0 + r1) / 2.0 - centre.r, (c0 + c1) / 2.0 - centre.c);
    double least = 0, most = 0;
    for (const int r : {r0, r1}) {
        for (const int c : {c0, c1}) {
            double turn = std::atan2(r - centre.r, c - centre.c) - mid;
            if (turn > PI) turn -= 2 * PI;
            if (turn <= -PI) turn += 2 * PI;
            least = std::min(least, turn);
            most = std::max(most, turn);
        }
    }
    const double a0 = mid + least - SLACK, a1 = mid + most + SLACK;
    const auto [lo1, hi1] = sine_range(3 * a0 + p1, 3 * a1 + p1);
    const auto [lo2, hi2] = sine_range(5 * a0 + p2, 5 * a1 + p2);
    constexpr double MARGIN = 1e-7;
    return {std::max(WAVE_LOW, 1.0 + 0.08 * (lo1 + lo2) - MARGIN), std::min(WAVE_HIGH, 1.0 + 0.08 * (hi1 + hi2) + MARGIN)};
}

// Bounds of every zone's score at a cell, so that the wavy distance (its trigonometry) is
// computed only for the zones that can be nearest: the distance times the bounds of the wave
// factor. A zone whose least possible score exceeds the greatest possible score of another
// zone cannot be nearest nor tie with it, so the zones that remain keep the first-zone tie
// rule. Used only where every zone has finite phases and a finite weight (positive unless the
// scores are a power diagram); otherwise every zone is scored. For a run of many cells the
// zones a cell bounds are those its block of the square keeps (every step of a bound is
// monotone in the distance, so the bounds at a block's nearest and farthest cells hold for all
// of it), each with the bounds of its wave factor over the block.
class ScoreScreen {
public:
    ScoreScreen(MapState& ctx, bool blocks) : power_(layout::caches(ctx)._power_diagram.value_or(false)) {
        on_ = true;
        for (const auto& [zone, centre] : ctx.zc) {
            const auto& w = wavy_of(ctx, zone);
            const double weight = weight_of(ctx, zone);
            centres_.push_back(centre);
            weights_.push_back(weight);
            phases_.push_back({w.phase1, w.phase2});
            if (!std::isfinite(w.phase1) || !std::isfinite(w.phase2) || !std::isfinite(weight) ||
                (!power_ && !(weight > 0))) {
                on_ = false;
            }
        }
        low_.resize(centres_.size());
        for (std::size_t k = 0; k < centres_.size(); ++k) {
            all_.push_back(static_cast<std::uint32_t>(k));
            loose_.push_back({WAVE_LOW, WAVE_HIGH});
        }
        if (on_ && blocks) blocks_.emplace(ctx.geo().map_size + 2, centres_.size());
    }

    // Sets the bounds for a cell; false when every zone must be scored.
    bool at(int row, int col) {
        if (!on_) return false;
        candidates_ = all_;
        std::span<const Wave> waves = loose_;
        if (blocks_ && blocks_->covers(row, col)) {
            // The bounds at the box's cell nearest to and farthest from a centre.
            const auto spans = [&](std::size_t k, int r0, int r1, int c0, int c1) {
                const Cell z = centres_[k];
                const double nr = std::clamp(z.r, r0, r1) - z.r, nc = std::clamp(z.c, c0, c1) - z.c;
                const double fr = std::max(std::abs(r0 - z.r), std::abs(r1 - z.r));
                const double fc = std::max(std::abs(c0 - z.c), std::abs(c1 - z.c));
                return std::pair{std::sqrt(nr * nr + nc * nc), std::sqrt(fr * fr + fc * fc)};
            };
            const auto kept = blocks_->zones_at(
                row, col,
                [&](std::size_t k, int r0, int r1, int c0, int c1, double& low, double& high) {
                    const auto [near, far] = spans(k, r0, r1, c0, c1);
                    low = bound_at(k, near, WAVE_LOW);
                    high = bound_at(k, far, WAVE_HIGH);
                },
                [](double least_high) { return least_high; },
                [&](std::size_t k, int r0, int r1, int c0, int c1, double& low, double& high, Wave& wave) {
                    const auto [near, far] = spans(k, r0, r1, c0, c1);
                    const auto [p1, p2] = phases_[k];
                    const auto [lo, hi] = wave_range(centres_[k], p1, p2, r0, r1, c0, c1);
                    wave = {lo, hi};
                    low = bound_at(k, near, lo);
                    high = bound_at(k, far, hi);
                });
            candidates_ = kept.zones;
            waves = kept.extra;
            // A block that keeps one zone, whose greatest score there stays below NO_SCORE:
            // that zone is the lone one that may win at each of its cells.
            if (candidates_.size() == 1 && kept.least_high < NO_SCORE) {
                low_[0] = -std::numeric_limits<double>::infinity();
                limit_ = kept.least_high;
                return true;
            }
        }
        double least_high = std::numeric_limits<double>::infinity();
        for (std::size_t j = 0; j < candidates_.size(); ++j) {
            const Cell z = centres_[candidates_[j]];
            const double dr = row - z.r, dc = col - z.c;
            const double d = std::sqrt(dr * dr + dc * dc);
            low_[j] = bound_at(candidates_[j], d, waves[j].low);
            least_high = std::min(least_high, bound_at(candidates_[j], d, waves[j].high));
        }
        limit_ = least_high;
        return std::isfinite(limit_);
    }
    // The zones (indices in zc order, ascending) that the last at() bounded: any other zone
    // exceeds the limit there.
    std::span<const std::uint32_t> candidates() const { return candidates_; }
    // Whether candidate j may be nearest at the cell of the last at().
    bool may_win(std::size_t j) const { return low_[j] <= limit_; }
    // The zone that wins the cell of the last at() without being scored: the only one that
    // may win, when its score (at most the limit) is below NO_SCORE; else -1.
    std::int32_t lone_winner() const {
        if (!(limit_ < NO_SCORE)) return -1;
        std::int32_t only = -1;
        for (std::size_t j = 0; j < candidates_.size(); ++j) {
            if (!may_win(j)) continue;
            if (only >= 0) return -1;
            only = static_cast<std::int32_t>(candidates_[j]);
        }
        return only;
    }

private:
    struct Wave {
        double low, high;  // bounds of the wave factor
    };
    // The score of zone k at a distance d from its centre with the wave factor at a bound:
    // the least or greatest possible score there, for the least or greatest bound.
    double bound_at(std::size_t k, double d, double wave) const {
        const double w = wave * d;
        return power_ ? w * w - weights_[k] : w / weights_[k];
    }

    bool power_;
    bool on_ = false;
    std::vector<Cell> centres_;
    std::vector<double> weights_, low_;
    std::vector<std::pair<double, double>> phases_;
    std::vector<std::uint32_t> all_;
    std::vector<Wave> loose_;  // every zone's [WAVE_LOW, WAVE_HIGH]
    std::span<const std::uint32_t> candidates_;
    std::optional<layout::detail::ZoneBlocks<Wave>> blocks_;
    double limit_ = 0;
};

// The portable scores of every zone of zc, in zc order, for a run of cells: each zone's memo
// slot, phases and weight are looked up at its first score instead of at every cell.
class PortableScores {
public:
    explicit PortableScores(MapState& ctx) : ctx_(ctx), power_(layout::caches(ctx)._power_diagram.value_or(false)) {
        for (const auto& [zone, centre] : ctx.zc) zones_.push_back({&zone, std::nullopt, nullptr, 0.0});
    }
    std::size_t size() const { return zones_.size(); }
    // The score of zone k at a cell, as _voronoi_score gives it.
    double score(std::size_t k, int row, int col) {
        Zone& z = zones_[k];
        if (!z.wavy) z.wavy = portable_wavy(ctx_, *z.id);
        const double d = z.wavy->at(row, col, [&]() -> const generator::Wavy& {
            if (!z.phases) z.phases = &wavy_of(ctx_, *z.id);
            return *z.phases;
        });
        if (!z.weighed) {
            z.weight = weight_of(ctx_, *z.id);
            z.weighed = true;
        }
        return power_ ? d * d - z.weight : d / z.weight;
    }

private:
    struct Zone {
        const ZoneId* id;
        std::optional<PortableWavy> wavy;
        const generator::Wavy* phases;
        double weight;
        bool weighed = false;
    };
    MapState& ctx_;
    bool power_;
    std::vector<Zone> zones_;
};

// The index in zc order of the nearest zone of a cell, -1 when none scores.
std::int32_t nearest_scored(PortableScores& scores, ScoreScreen& screen, int row, int col) {
    std::int32_t best = -1;
    double best_score = NO_SCORE;
    const auto take = [&](std::size_t k) {
        const double s = scores.score(k, row, col);
        if (s < best_score) {
            best_score = s;
            best = static_cast<std::int32_t>(k);
        }
    };
    if (!screen.at(row, col)) {
        for (std::size_t k = 0; k < scores.size(); ++k) take(k);
        return best;
    }
    if (const std::int32_t lone = screen.lone_winner(); lone >= 0) return lone;
    const auto candidates = screen.candidates();
    for (std::size_t j = 0; j < candidates.size(); ++j)
        if (screen.may_win(j)) take(candidates[j]);
    return best;
}

// The zones of zc in their order.
std::vector<ZoneId> zc_zones(const MapState& ctx) {
    std::vector<ZoneId> zones;
    zones.reserve(ctx.zc.size());
    for (const auto& [zone, centre] : ctx.zc) zones.push_back(zone);
    return zones;
}

}  // namespace

std::optional<ZoneId> _nearest_zone(MapState& ctx, int row, int col) {
    if (VField* f = _vor_native(ctx)) {
        std::int32_t idx = -1;
        VField::check(f->nearest(f->field, row, col, &idx));
        return f->zone_at(idx);
    }
    ScoreScreen screen(ctx, false);
    PortableScores scores(ctx);
    const std::int32_t k = nearest_scored(scores, screen, row, col);
    if (k < 0) return std::nullopt;
    return zc_zones(ctx)[static_cast<std::size_t>(k)];
}

std::vector<std::int32_t> _nearest_zone_index_many(MapState& ctx, const std::vector<Cell>& cells) {
    std::vector<std::int32_t> idx(cells.size(), -1);
    if (!native() || !all_numeric(ctx.zc)) {
        if (cells.empty()) return idx;
        if (VField* f = _vor_native(ctx)) {
            for (std::size_t i = 0; i < cells.size(); ++i)
                VField::check(f->nearest(f->field, cells[i].r, cells[i].c, &idx[i]));
            return idx;
        }
        ScoreScreen screen(ctx, true);
        PortableScores scores(ctx);
        for (std::size_t i = 0; i < cells.size(); ++i) idx[i] = nearest_scored(scores, screen, cells[i].r, cells[i].c);
        return idx;
    }
    VField& f = _vfield(ctx);
    std::vector<std::int64_t> flat;
    flat.reserve(cells.size() * 2);
    for (const Cell& cell : cells) {
        flat.push_back(cell.r);
        flat.push_back(cell.c);
    }
    VField::check(f.nearest_many(f.field, flat.data(), static_cast<std::int64_t>(cells.size()),
                                 idx.data()));
    return idx;
}

std::vector<std::optional<ZoneId>> _nearest_zone_many(MapState& ctx,
                                                      const std::vector<Cell>& cells) {
    const std::vector<std::int32_t> idx = _nearest_zone_index_many(ctx, cells);
    const std::vector<ZoneId> zones = zc_zones(ctx);
    std::vector<std::optional<ZoneId>> out;
    out.reserve(cells.size());
    for (std::int32_t k : idx) {
        if (k < 0) out.emplace_back();
        else out.emplace_back(zones.at(static_cast<std::size_t>(k)));
    }
    return out;
}

}  // namespace brimsolt::layout::geometry_regions
