#include "layout/geometry_regions.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>

#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "domain/template.hpp"
#include "domain/zone.hpp"
#include "generator/map_state.hpp"
#include "grid/map_geometry.hpp"
#include "grid/tile_map.hpp"
#include "layout/penrose_tiling.hpp"
#include "native/bc_calibrate.h"
#include "native/bc_zone_field.h"

namespace brimsolt::layout {

using core::Cell;
using domain::ZoneId;

// The portable memo of wavy distances: per zone, the centre it was computed for and one
// slot per cell of the square of side map size + 2 (NaN until computed).
struct WavyCache {
    struct Slot {
        Cell centre;
        std::vector<double> memo;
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
    std::unordered_map<ZoneId, int> index;

    VField(const VField&) = delete;
    VField& operator=(const VField&) = delete;
    explicit VField(std::int64_t dim) {
        const auto* core = tile_map::detail::_core();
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
        if (status < 0) tile_map::detail::native_failure(status);
    }
    std::optional<ZoneId> zone_at(std::int32_t idx) const {
        if (idx < 0) return std::nullopt;
        return order.at(static_cast<std::size_t>(idx));
    }
};

}  // namespace brimsolt::layout

namespace brimsolt::layout::geometry_regions {

namespace {

using domain::RegionValue;
using generator::CellMap;
using generator::ZoneMap;

constexpr double PI = std::numbers::pi;
constexpr double DEG = 57.29577951308232;
constexpr double RAD = 0.017453292519943295;
constexpr double NO_SCORE = 1e18;
constexpr std::array<Cell, 4> NB4{{{-1, 0}, {1, 0}, {0, -1}, {0, 1}}};
constexpr std::array<Cell, 8> NB8{{{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}}};

bool native() { return tile_map::detail::NATIVE_ENABLED_(); }

bool all_numeric(const ZoneMap<Cell>& zc) {
    for (const auto& [zone, centre] : zc) {
        if (!zone.is_number()) return false;
    }
    return true;
}

std::vector<Cell> diamond_cells(const MapState& ctx) {
    std::vector<Cell> cells;
    for (const auto& cell : ctx.geo().iter_cells()) cells.push_back({cell.row, cell.col});
    return cells;
}

const Cell& centre_of(const MapState& ctx, const ZoneId& zone) {
    auto it = ctx.zc.find(zone);
    if (it == ctx.zc.end()) throw core::LookupError("zone " + zone.repr() + " has no centre");
    return it->second;
}

const generator::Wavy& wavy_of(const MapState& ctx, const ZoneId& zone) {
    auto it = ctx.wavy.find(zone);
    if (it == ctx.wavy.end()) throw core::LookupError("zone " + zone.repr() + " has no wave phases");
    return it->second;
}

double weight_of(const MapState& ctx, const ZoneId& zone) {
    auto it = ctx.ZONE_WEIGHT.find(zone);
    if (it == ctx.ZONE_WEIGHT.end()) throw core::LookupError("zone " + zone.repr() + " has no weight");
    return it->second;
}

int cell_coord(double x) { return static_cast<int>(core::round_half_even(x)); }

// ---------------------------------------------------------------- native field loading

VField& _vfield_wave(MapState& ctx) {
    auto& f = ctx._vfield;
    if (f && ctx._vfield_zc && *ctx._vfield_zc == ctx.zc) return *f;
    if (!f) f = std::make_shared<VField>(static_cast<std::int64_t>(ctx.geo().map_size) + 2);
    std::vector<std::int32_t> ids;
    std::vector<std::int64_t> centres;
    std::vector<double> p1, p2;
    f->order.clear();
    f->index.clear();
    for (const auto& [zone, centre] : ctx.zc) {
        const auto& w = wavy_of(ctx, zone);
        f->index.emplace(zone, static_cast<int>(f->order.size()));
        ids.push_back(static_cast<std::int32_t>(f->order.size()));
        f->order.push_back(zone);
        centres.push_back(centre.r);
        centres.push_back(centre.c);
        p1.push_back(w.phase1);
        p2.push_back(w.phase2);
    }
    const auto n = static_cast<std::int64_t>(ids.size());
    VField::check(f->configure(f->field, ids.data(), n, centres.data(), n, p1.data(), n,
                               p2.data(), n));
    ctx._vfield_zc = ctx.zc;
    ctx._vfield_w.reset();
    return *f;
}

VField& _vfield(MapState& ctx) {
    VField& f = _vfield_wave(ctx);
    if (!ctx._vfield_w || !(*ctx._vfield_w == ctx.ZONE_WEIGHT)) {
        std::vector<double> w;
        for (const auto& [zone, centre] : ctx.zc) w.push_back(weight_of(ctx, zone));
        VField::check(f.set_weights(f.field, w.data(), static_cast<std::int64_t>(w.size()),
                                    ctx._power_diagram.value_or(false) ? 1 : 0));
        ctx._vfield_w = ctx.ZONE_WEIGHT;
    }
    return f;
}

bool decide_vfield(MapState& ctx) {
    if (!ctx._vfield_ok) ctx._vfield_ok = all_numeric(ctx.zc);
    return *ctx._vfield_ok;
}

VField* _vor_native(MapState& ctx) {
    if (!native()) return nullptr;
    if (!decide_vfield(ctx)) return nullptr;
    return &_vfield(ctx);
}

// The zone of smallest wavy distance: where a cell must be barrier, the zone it was cut from.
std::optional<ZoneId> nearest_by_distance(MapState& ctx, Cell cell) {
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

// The smallest and second smallest score of a cell, and the first zone with the smallest.
struct TwoBest {
    double best = std::numeric_limits<double>::infinity();
    double second = std::numeric_limits<double>::infinity();
    std::optional<ZoneId> zone;
};

}  // namespace

PairKey pair_key(const ZoneId& a, const ZoneId& b) {
    if (a.str() <= b.str()) return {a, b};
    return {b, a};
}

// ------------------------------------------------------------------ RawRegions

RawRegions::RawRegions(int map_size)
    : dim_(map_size + 2), codes_(static_cast<std::size_t>(dim_) * dim_, ABSENT) {}

bool RawRegions::in_square(Cell cell) const {
    return cell.r >= 0 && cell.c >= 0 && cell.r < dim_ && cell.c < dim_;
}

std::size_t RawRegions::slot(Cell cell) const {
    return static_cast<std::size_t>(cell.r) * dim_ + static_cast<std::size_t>(cell.c);
}

int RawRegions::code(Cell cell) const { return in_square(cell) ? codes_[slot(cell)] : ABSENT; }

void RawRegions::set(Cell cell, const std::optional<ZoneId>& zone) {
    if (!in_square(cell)) {
        throw core::InternalError("raw region map: cell (" + std::to_string(cell.r) + ", " +
                                  std::to_string(cell.c) + ") is outside the map");
    }
    int code = NONE;
    if (zone) {
        auto [it, fresh] = zone_code_.emplace(*zone, static_cast<int>(zones_.size()));
        if (fresh) zones_.push_back(*zone);
        code = it->second;
    }
    int& held = codes_[slot(cell)];
    if (held == ABSENT) order_.push_back(cell);
    held = code;
}

std::optional<ZoneId> RawRegions::at(Cell cell) const {
    int c = code(cell);
    if (c == ABSENT) {
        throw core::LookupError("raw region map: no cell (" + std::to_string(cell.r) + ", " +
                                std::to_string(cell.c) + ")");
    }
    if (c == NONE) return std::nullopt;
    return zones_[static_cast<std::size_t>(c)];
}

void RawRegions::clear() {
    for (const Cell& cell : order_) codes_[slot(cell)] = ABSENT;
    order_.clear();
}

BarrierLevels::BarrierLevels(int map_size)
    : dim_(map_size + 2), levels_(static_cast<std::size_t>(dim_) * dim_, -1) {}

int BarrierLevels::level(Cell cell) const {
    if (cell.r < 0 || cell.c < 0 || cell.r >= dim_ || cell.c >= dim_) return -1;
    return levels_[static_cast<std::size_t>(cell.r) * dim_ + static_cast<std::size_t>(cell.c)];
}

void BarrierLevels::set(Cell cell, int level) {
    auto& held = levels_[static_cast<std::size_t>(cell.r) * dim_ + static_cast<std::size_t>(cell.c)];
    if (held < 0) ++count_;
    held = static_cast<std::int16_t>(level);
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

double _wavy_dist(MapState& ctx, const ZoneId& zone, int row, int col) {
    if (native() && ctx._vfield_ok != false && zone.is_number() && decide_vfield(ctx)) {
        VField& f = _vfield_wave(ctx);
        auto it = f.index.find(zone);
        if (it == f.index.end()) return std::numeric_limits<double>::quiet_NaN();
        double out = 0;
        VField::check(f.wavy_of(f.field, it->second, row, col, &out));
        return out;
    }
    if (!ctx._wavy_cache) {
        ctx._wavy_cache = std::make_shared<WavyCache>();
        ctx._wavy_cache->dim = ctx.geo().map_size + 2;
    }
    WavyCache& cache = *ctx._wavy_cache;
    const Cell centre = centre_of(ctx, zone);
    auto& slot = cache.slots[zone];
    if (slot.memo.empty() || slot.centre != centre) {
        slot.centre = centre;
        slot.memo.assign(static_cast<std::size_t>(cache.dim) * cache.dim,
                         std::numeric_limits<double>::quiet_NaN());
    }
    const bool held = row >= 0 && col >= 0 && row < cache.dim && col < cache.dim;
    const std::size_t at = held ? static_cast<std::size_t>(row) * cache.dim + col : 0;
    if (held && !std::isnan(slot.memo[at])) return slot.memo[at];
    const double dr = row - centre.r, dc = col - centre.c;
    double d = std::hypot(dr, dc);
    const double angle = d > 0 ? _ang(dr, dc) : 0;
    const auto& w = wavy_of(ctx, zone);
    const double a = angle * RAD;
    d = d * (1.0 + 0.08 * (std::sin(3 * a + w.phase1) + std::sin(5 * a + w.phase2)));
    if (held) slot.memo[at] = d;
    return d;
}

double _voronoi_score(MapState& ctx, const ZoneId& zone, int row, int col) {
    const double d = _wavy_dist(ctx, zone, row, col);
    if (ctx._power_diagram.value_or(false)) return d * d - weight_of(ctx, zone);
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

std::optional<ZoneId> _nearest_zone(MapState& ctx, int row, int col) {
    if (VField* f = _vor_native(ctx)) {
        std::int32_t idx = -1;
        VField::check(f->nearest(f->field, row, col, &idx));
        return f->zone_at(idx);
    }
    std::optional<ZoneId> best;
    double best_score = NO_SCORE;
    for (const auto& [zone, centre] : ctx.zc) {
        const double s = _voronoi_score(ctx, zone, row, col);
        if (s < best_score) {
            best_score = s;
            best = zone;
        }
    }
    return best;
}

std::vector<std::optional<ZoneId>> _nearest_zone_many(MapState& ctx,
                                                      const std::vector<Cell>& cells) {
    std::vector<std::optional<ZoneId>> out;
    out.reserve(cells.size());
    if (!native() || !all_numeric(ctx.zc)) {
        for (const Cell& cell : cells) out.push_back(_nearest_zone(ctx, cell.r, cell.c));
        return out;
    }
    VField& f = _vfield(ctx);
    std::vector<std::int64_t> flat;
    flat.reserve(cells.size() * 2);
    for (const Cell& cell : cells) {
        flat.push_back(cell.r);
        flat.push_back(cell.c);
    }
    std::vector<std::int32_t> idx(cells.size(), -1);
    VField::check(f.nearest_many(f.field, flat.data(), static_cast<std::int64_t>(cells.size()),
                                 idx.data()));
    for (std::int32_t i : idx) out.push_back(f.zone_at(i));
    return out;
}

// ------------------------------------------------------------------ barrier walls

double _barrier_halfwidth_at(const MapState& ctx, int r, int c) {
    const double mx = ctx.template_.level.barrier_max_halfwidth.value_or(3.0);
    const double w = std::sin(r * 0.18 + 0.7) + std::cos(c * 0.15 - 0.4);
    return 1.0 + ((w + 2.0) / 4.0) * (mx - 1.0);
}

BarrierLevels _barrier_dist(const MapState& ctx, const RawRegions& raw) {
    BarrierLevels levels(ctx.geo().map_size);
    const double max_level = ctx.template_.level.barrier_max_halfwidth.value_or(BARRIER_MAX_HALF);
    std::vector<Cell> seams;
    for (const Cell& cell : raw.cells()) {
        const int own = raw.code(cell);
        for (const Cell& step : NB4) {
            const int other = raw.code(cell + step);
            if (other != RawRegions::ABSENT && other != own) {
                levels.set(cell, 0);
                seams.push_back(cell);
                break;
            }
        }
    }
    using map_geometry::MapGeometry;
    using Walk = MapGeometry::Walk;
    int d = 0;
    MapGeometry::breadth_first(
        std::move(seams), NB8,
        [&](Cell cell) {
            d = levels.level(cell);
            return d >= max_level ? Walk::skip : Walk::enter;
        },
        [&](Cell, Cell nb) {
            if (!raw.contains(nb) || levels.contains(nb)) return Walk::skip;
            if (d + 1 > _barrier_halfwidth_at(ctx, nb.r, nb.c)) return Walk::skip;
            levels.set(nb, d + 1);
            return Walk::enter;
        });
    return levels;
}

// ------------------------------------------------------------------ seams

SeamCounts _seam_lengths(const MapState& ctx) {
    SeamCounts counts;
    const auto& region = ctx.region();
    for (const auto& [cell, value] : region) {
        if (!value.is_barrier()) continue;
        std::array<std::optional<ZoneId>, 4> near;
        for (std::size_t k = 0; k < NB4.size(); ++k) {
            for (int step = 1; step <= 7; ++step) {
                auto it = region.find({cell.r + step * NB4[k].r, cell.c + step * NB4[k].c});
                if (it != region.end() && it->second.is_zone()) {
                    near[k] = it->second.zone_id();
                    break;
                }
            }
        }
        for (std::size_t axis = 0; axis < 2; ++axis) {
            const auto& a = near[2 * axis];
            const auto& b = near[2 * axis + 1];
            if (a && b && !(*a == *b)) counts[pair_key(*a, *b)] += 1;
        }
    }
    return counts;
}

generator::ZonePairSet _zone_adjacency(const MapState& ctx, int min_seam) {
    generator::ZonePairSet out;
    for (const auto& [key, count] : _seam_lengths(ctx)) {
        if (count >= min_seam) out.insert(key);
    }
    return out;
}

// ------------------------------------------------------------------ centre discs

bool _wants_disc(const MapState& ctx, const ZoneId& zone) {
    if (ctx.template_.zone(zone).shape == "circle") return true;
    return ctx.center && zone == *ctx.center && ctx.template_.center_round;
}

namespace {

// Distance over a three- and five-lobed wave: the shape of round zones.
double disc_score(Cell cell, Cell centre, const generator::Wavy& w) {
    const double dr = cell.r - centre.r, dc = cell.c - centre.c;
    const double d = std::hypot(dr, dc);
    if (d == 0) return 0.0;
    const double a = _ang(dr, dc) * RAD;
    const double wave = std::sin(3 * a + w.phase1) + std::sin(5 * a + w.phase2) - 2;
    return d / (1.0 + 0.12 * wave);
}

// The cells in ascending order of a score computed once per cell, ties in their given order.
template <class Score>
std::vector<Cell> ranked(const std::vector<Cell>& cells, Score&& score) {
    std::vector<std::pair<double, std::size_t>> keyed;
    keyed.reserve(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) keyed.push_back({score(cells[i]), i});
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Cell> out;
    out.reserve(cells.size());
    for (const auto& [key, i] : keyed) out.push_back(cells[i]);
    return out;
}

std::size_t share_count(double share, std::size_t total) {
    auto n = core::round_half_even(share * static_cast<double>(total));
    return static_cast<std::size_t>(std::max<std::int64_t>(1, n));
}

}  // namespace

std::vector<Cell> _carve_disc(MapState& ctx, const ZoneId& zone, const std::vector<Cell>& cells,
                              std::size_t n_cells, const RawRegions& avoid) {
    const Cell centre = centre_of(ctx, zone);
    const auto& w = wavy_of(ctx, zone);
    std::vector<Cell> pool;
    for (const Cell& cell : cells) {
        if (!avoid.contains(cell)) pool.push_back(cell);
    }
    std::vector<Cell> disc = ranked(pool, [&](Cell cell) { return disc_score(cell, centre, w); });
    disc.resize(std::min(disc.size(), n_cells));
    std::sort(disc.begin(), disc.end());
    return disc;
}

RawRegions _carve_discs(MapState& ctx, const std::vector<ZoneId>& circle,
                        const std::vector<Cell>& cells,
                        const core::OrderedMap<ZoneId, double>& share_all) {
    RawRegions claimed(ctx.geo().map_size);
    for (const ZoneId& zone : circle) {
        const std::size_t n = share_count(share_all.at(zone), cells.size());
        for (const Cell& cell : _carve_disc(ctx, zone, cells, n, claimed)) claimed.set(cell, zone);
    }
    return claimed;
}

// ------------------------------------------------------------------ the placers

void _raw_voronoi(MapState& ctx, RawRegions& raw) {
    const std::vector<Cell> cells = diamond_cells(ctx);
    const auto zones = _nearest_zone_many(ctx, cells);
    for (std::size_t i = 0; i < cells.size(); ++i) raw.set(cells[i], zones[i]);
}

namespace {

// The two outer zones a placer splits the map between; ValueError naming what is missing.
std::pair<ZoneId, ZoneId> first_outer_zones(const MapState& ctx, const char* mode,
                                            bool one_is_enough) {
    const auto outers = ctx.template_.outer_zones();
    if (outers.empty() || (!one_is_enough && outers.size() < 2)) {
        throw core::ValueError(std::string("region mode ") + mode + ": the template needs " +
                               (one_is_enough ? "an outer zone" : "two outer zones") + ", it has " +
                               std::to_string(outers.size()));
    }
    return {outers[0], outers.size() > 1 ? outers[1] : outers[0]};
}

// Unit vector from `from` toward `to`; (0, 0) when they coincide.
std::pair<double, double> axis(double fr, double fc, double tr, double tc) {
    double pr = tr - fr, pc = tc - fc;
    double len = std::hypot(pr, pc);
    if (len == 0) len = 1.0;
    return {pr / len, pc / len};
}

// Gives the first half (rounded down) of `keyed`, sorted by key, to `low` and the rest to
// `high`.
void split_halves(std::vector<std::pair<Cell, double>> keyed, const ZoneId& low,
                  const ZoneId& high, RawRegions& raw) {
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    const std::size_t half = keyed.size() / 2;
    for (std::size_t i = 0; i < keyed.size(); ++i) raw.set(keyed[i].first, i < half ? low : high);
}

}  // namespace

void _raw_round_center(MapState& ctx, RawRegions& raw) {
    if (!ctx.center) throw core::ValueError("region mode center_round: the template has no centre zone");
    const ZoneId centre_zone = *ctx.center;
    const int cr = ctx.center_pos.r, cc = ctx.center_pos.c;
    const auto [z_pos, z_neg] = first_outer_zones(ctx, "center_round", true);
    const Cell toward = centre_of(ctx, z_pos);
    // Plain names, not a structured binding: the lambda below captures them.
    const std::pair<double, double> unit = axis(cr, cc, toward.r, toward.c);
    const double pr = unit.first, pc = unit.second;
    const std::vector<Cell> all_cells = diamond_cells(ctx);
    std::vector<std::pair<Cell, double>> outer;
    auto projection = [&](Cell cell) { return (cell.r - cr) * pr + (cell.c - cc) * pc; };

    if (ctx.center_area_frac) {
        const auto& w = wavy_of(ctx, centre_zone);
        std::vector<Cell> order = ranked(all_cells, [&](Cell cell) { return disc_score(cell, {cr, cc}, w); });
        const std::size_t n_disc = share_count(*ctx.center_area_frac, order.size());
        RawRegions disc(ctx.geo().map_size);
        for (std::size_t i = 0; i < std::min(n_disc, order.size()); ++i) disc.set(order[i], centre_zone);
        for (const Cell& cell : all_cells) {
            if (disc.contains(cell)) raw.set(cell, centre_zone);
            else outer.push_back({cell, projection(cell)});
        }
    } else {
        for (const Cell& cell : all_cells) {
            const double dr = cell.r - cr, dc = cell.c - cc;
            const double d = std::hypot(dr, dc);
            const double angle = d > 0 ? _ang(dr, dc) : 0.0;
            if (d <= _zone_radius_at(ctx, centre_zone, angle)) raw.set(cell, centre_zone);
            else outer.push_back({cell, projection(cell)});
        }
    }
    if (z_pos == z_neg) {
        for (const auto& [cell, key] : outer) raw.set(cell, z_pos);
        return;
    }
    split_halves(std::move(outer), z_neg, z_pos, raw);
}

void _raw_split_two(MapState& ctx, RawRegions& raw) {
    const auto [z_pos, z_neg] = first_outer_zones(ctx, "split_two", false);
    const Cell a = centre_of(ctx, z_pos), b = centre_of(ctx, z_neg);
    const double mr = (a.r + b.r) / 2.0, mc = (a.c + b.c) / 2.0;
    const auto [pr, pc] = axis(b.r, b.c, a.r, a.c);
    std::vector<std::pair<Cell, double>> keyed;
    for (const Cell& cell : diamond_cells(ctx)) keyed.push_back({cell, (cell.r - mr) * pr + (cell.c - mc) * pc});
    split_halves(std::move(keyed), z_neg, z_pos, raw);
}

void _raw_boxes(MapState& ctx, RawRegions& raw) {
    const std::vector<Cell> cells = diamond_cells(ctx);
    int rmin = cells.front().r, rmax = rmin, cmin = cells.front().c, cmax = cmin;
    for (const Cell& cell : cells) {
        rmin = std::min(rmin, cell.r);
        rmax = std::max(rmax, cell.r);
        cmin = std::min(cmin, cell.c);
        cmax = std::max(cmax, cell.c);
    }
    const int dr = std::max(1, rmax - rmin), dc = std::max(1, cmax - cmin);
    struct Box {
        ZoneId zone;
        std::array<double, 4> b;
        double mid_r, mid_c;
    };
    std::vector<Box> boxes;
    for (const auto& [zone_id, zone] : ctx.template_.zones) {
        if (!zone.box || zone.box->is_null() || (zone.box->is_array() && zone.box->empty())) continue;
        const core::Json& box = *zone.box;
        if (!box.is_array() || box.size() != 4) {
            throw core::ValueError("region mode boxes: the box of zone " + zone_id.repr() +
                                   " must hold four numbers");
        }
        Box entry{zone_id, {}, 0, 0};
        for (std::size_t i = 0; i < 4; ++i) {
            if (!box[i].is_number()) {
                throw core::ValueError("region mode boxes: the box of zone " + zone_id.repr() +
                                       " must hold four numbers");
            }
            entry.b[i] = box[i].get<double>();
        }
        entry.mid_r = (entry.b[0] + entry.b[1]) / 2;
        entry.mid_c = (entry.b[2] + entry.b[3]) / 2;
        boxes.push_back(entry);
    }
    if (boxes.empty()) throw core::ValueError("region mode boxes: no zone has a box");
    std::array<double, 4> ph{0, 0, 0, 0};
    if (!ctx.all_zones.empty()) {
        auto it = ctx.wavy.find(ctx.all_zones.front());
        if (it != ctx.wavy.end()) {
            ph = {it->second.phase1, it->second.phase2, it->second.amplitude, it->second.frequency};
        }
    }
    constexpr double AMP = 0.055, F = 0.9;
    for (const Cell& cell : cells) {
        const double fr = static_cast<double>(cell.r - rmin) / dr;
        const double fc = static_cast<double>(cell.c - cmin) / dc;
        const double nr = fr + AMP * (std::sin((fc * 12) * F + ph[0]) + 0.5 * std::sin((fr * 19) * F + ph[1]));
        const double nc = fc + AMP * (std::sin((fr * 12) * F + ph[2]) + 0.5 * std::sin((fc * 19) * F + ph[3]));
        const Box* owner = nullptr;
        for (const Box& box : boxes) {
            if (box.b[0] <= nr && nr <= box.b[1] && box.b[2] <= nc && nc <= box.b[3]) {
                owner = &box;
                break;
            }
        }
        if (!owner) {
            double best = std::numeric_limits<double>::infinity();
            for (const Box& box : boxes) {
                const double d = (box.mid_r - nr) * (box.mid_r - nr) + (box.mid_c - nc) * (box.mid_c - nc);
                if (d < best) {
                    best = d;
                    owner = &box;
                }
            }
        }
        raw.set(cell, owner->zone);
    }
}

// ------------------------------------------------------------------ calibration

std::vector<double> calibrate_portable(const std::vector<double>& d2, std::size_t nz,
                                       const std::vector<double>& targets, double gain,
                                       std::vector<double> w) {
    if (nz == 0) return w;
    const std::size_t rows = d2.size() / nz;
    std::vector<std::int64_t> area(nz);
    for (int pass = 0; pass < 120; ++pass) {
        std::fill(area.begin(), area.end(), 0);
        for (std::size_t i = 0; i < rows; ++i) {
            const double* row = &d2[i * nz];
            std::size_t best = 0;
            double bv = row[0] - w[0];
            for (std::size_t j = 1; j < nz; ++j) {
                const double v = row[j] - w[j];
                if (v < bv) {
                    bv = v;
                    best = j;
                }
            }
            ++area[best];
        }
        double err = 0.0;
        for (std::size_t j = 0; j < nz; ++j) {
            const double term = std::fabs(static_cast<double>(area[j]) - targets[j]) / std::max(1.0, targets[j]);
            if (term > err) err = term;
        }
        if (err < 0.02) break;
        const double step = 0.7 * gain;
        for (std::size_t j = 0; j < nz; ++j) w[j] = w[j] + step * (targets[j] - static_cast<double>(area[j]));
        double sum = -0.0;
        for (std::size_t j = 0; j < nz; ++j) sum = sum + w[j];
        const double m = sum / static_cast<double>(nz);
        for (std::size_t j = 0; j < nz; ++j) w[j] = w[j] - m;
    }
    return w;
}

void _calibrate(MapState& ctx, const std::vector<Cell>& free, const std::vector<ZoneId>& vor,
                const core::OrderedMap<ZoneId, double>& target, double gain) {
    if (vor.empty()) return;
    const std::size_t nz = vor.size();
    std::vector<double> d2;
    d2.reserve(free.size() * nz);
    for (const Cell& cell : free) {
        for (const ZoneId& zone : vor) {
            const double dd = _wavy_dist(ctx, zone, cell.r, cell.c);
            d2.push_back(dd * dd);
        }
    }
    std::vector<double> targets, weights;
    for (const ZoneId& zone : vor) {
        targets.push_back(target.at(zone));
        weights.push_back(weight_of(ctx, zone));
    }
    std::vector<double> out;
    if (native()) {
        const auto* core = tile_map::detail::_core();
        auto fn = reinterpret_cast<decltype(&::bc_calibrate)>(core->symbol("bc_calibrate"));
        if (!fn) throw core::InternalError("calibration: native entry missing: bc_calibrate");
        out.resize(nz);
        VField::check(fn(d2.data(), static_cast<std::int64_t>(free.size()), static_cast<std::int64_t>(nz),
                         targets.data(), static_cast<std::int64_t>(nz), gain, weights.data(),
                         static_cast<std::int64_t>(nz), out.data()));
    } else {
        out = calibrate_portable(d2, nz, targets, gain, std::move(weights));
    }
    for (std::size_t j = 0; j < nz; ++j) ctx.ZONE_WEIGHT.insert_or_assign(vor[j], out[j]);
}

// ------------------------------------------------------------------ round-out

const bool ROUND_OUT_ENABLED = [] {
    const char* v = std::getenv("RMG_ROUND_OUT");
    return !(v && std::string(v) == "0");
}();

namespace {

// The smallest distance between the centres of two zones of `zones`; 30.0 for fewer than two.
double closest_spacing(const MapState& ctx, const std::vector<ZoneId>& zones) {
    if (zones.size() < 2) return 30.0;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < zones.size(); ++i) {
        for (std::size_t j = i + 1; j < zones.size(); ++j) {
            const Cell a = centre_of(ctx, zones[i]), b = centre_of(ctx, zones[j]);
            best = std::min(best, std::hypot(a.r - b.r, a.c - b.c));
        }
    }
    return best;
}

}  // namespace

void _round_out_zones(MapState& ctx, const std::vector<ZoneId>& vor, const std::vector<Cell>& free) {
    if (!ROUND_OUT_ENABLED) return;
    const auto& fixed = ctx.template_.level.fixed_zc;
    if (fixed && !fixed->empty()) return;
    if (ctx.template_.kind == "mirror") return;
    const double leash = std::max(1.0, ROUND_OUT_LEASH * closest_spacing(ctx, vor));
    struct Acc {
        double r = 0.0, c = 0.0;
        std::int64_t n = 0;
    };
    std::unordered_map<ZoneId, Acc> acc;
    for (const ZoneId& zone : vor) acc[zone];
    for (const Cell& cell : free) {
        auto zone = _nearest_zone(ctx, cell.r, cell.c);
        if (!zone) continue;
        auto it = acc.find(*zone);
        if (it == acc.end()) continue;
        it->second.r += cell.r;
        it->second.c += cell.c;
        it->second.n += 1;
    }
    for (const ZoneId& zone : vor) {
        const Acc& a = acc.at(zone);
        if (a.n == 0) continue;
        const Cell at = centre_of(ctx, zone);
        double dr = (a.r / a.n - at.r) * ROUND_OUT_STEP;
        double dc = (a.c / a.n - at.c) * ROUND_OUT_STEP;
        const double d = std::hypot(dr, dc);
        if (d > leash) {
            dr = (dr * leash) / d;
            dc = (dc * leash) / d;
        }
        ctx.zc.insert_or_assign(zone, Cell{cell_coord(at.r + dr), cell_coord(at.c + dc)});
    }
}

// ------------------------------------------------------------------ graph placer

namespace {

core::OrderedMap<ZoneId, double> base_sizes(const MapState& ctx) {
    core::OrderedMap<ZoneId, double> sizes;
    for (const auto& [zone, centre] : ctx.zc) {
        const int size = ctx.template_.zone(zone).base_size;
        sizes.insert_or_assign(zone, size == 0 ? 30 : size);
    }
    return sizes;
}

void assign_nearest(MapState& ctx, const std::vector<Cell>& cells, RawRegions& raw) {
    const auto zones = _nearest_zone_many(ctx, cells);
    for (std::size_t i = 0; i < cells.size(); ++i) raw.set(cells[i], zones[i]);
}

void graph_centroids(MapState& ctx, const std::vector<Cell>& cells, RawRegions& raw) {
    struct Sum {
        std::int64_t r = 0, c = 0, n = 0;
    };
    for (int iter = 0; iter < 6; ++iter) {
        raw.clear();
        assign_nearest(ctx, cells, raw);
        std::vector<Sum> sums(raw.zones().size());
        for (const Cell& cell : raw.cells()) {
            const int code = raw.code(cell);
            if (code < 0) continue;
            sums[code].r += cell.r;
            sums[code].c += cell.c;
            sums[code].n += 1;
        }
        for (std::size_t k = 0; k < sums.size(); ++k) {
            const ZoneId& zone = raw.zones()[k];
            if (sums[k].n == 0 || !ctx.zc.contains(zone)) continue;
            const double n = static_cast<double>(sums[k].n);
            ctx.zc.insert_or_assign(zone, Cell{cell_coord(sums[k].r / n), cell_coord(sums[k].c / n)});
        }
    }
    raw.clear();
    assign_nearest(ctx, cells, raw);
}

void graph_fixed(MapState& ctx, const std::vector<Cell>& cells,
                 const core::OrderedMap<ZoneId, double>& target, RawRegions& raw) {
    for (int iter = 0; iter < 12; ++iter) {
        std::unordered_map<ZoneId, std::int64_t> area;
        for (const auto& zone : _nearest_zone_many(ctx, cells)) {
            if (zone) area[*zone] += 1;
        }
        std::vector<ZoneId> zones;
        for (const auto& [zone, centre] : ctx.zc) zones.push_back(zone);
        for (const ZoneId& zone : zones) {
            const auto n = area[zone];
            if (n <= 0) continue;
            const double w = weight_of(ctx, zone);
            ctx.ZONE_WEIGHT.insert_or_assign(zone, w * std::pow(target.at(zone) / static_cast<double>(n), 0.25));
        }
    }
    assign_nearest(ctx, cells, raw);
}

void graph_power(MapState& ctx, const std::vector<Cell>& cells,
                 const core::OrderedMap<ZoneId, double>& sizes, double total_size, RawRegions& raw) {
    ctx._power_diagram = true;
    for (const auto& [zone, centre] : ctx.zc) ctx.ZONE_WEIGHT.insert_or_assign(zone, 0.0);

    core::OrderedMap<ZoneId, double> share_all;
    std::vector<ZoneId> circle, vor;
    for (const auto& [zone, size] : sizes) {
        share_all.insert_or_assign(zone, size / total_size);
        (_wants_disc(ctx, zone) ? circle : vor).push_back(zone);
    }
    const RawRegions claimed = _carve_discs(ctx, circle, cells, share_all);
    std::vector<Cell> free;
    for (const Cell& cell : cells) {
        if (!claimed.contains(cell)) free.push_back(cell);
    }
    for (const ZoneId& zone : circle) ctx.ZONE_WEIGHT.insert_or_assign(zone, -1e18);

    double vtot = 0;
    for (const ZoneId& zone : vor) vtot += sizes.at(zone);
    if (vtot == 0) vtot = 1;
    core::OrderedMap<ZoneId, double> base_share, target;
    for (const ZoneId& zone : vor) base_share.insert_or_assign(zone, sizes.at(zone) / vtot);

    const double spacing = std::max(1.0, closest_spacing(ctx, vor));
    const double perim =
        4.0 * std::pow(static_cast<double>(free.size()) / static_cast<double>(std::max<std::size_t>(1, vor.size())), 0.5);
    const double gain = 2.0 * spacing / std::max(1.0, perim);
    for (const ZoneId& zone : vor) {
        target.insert_or_assign(zone, static_cast<double>(free.size()) * base_share.at(zone));
    }

    RawRegions trial(ctx.geo().map_size);
    for (int pass = 0; pass < 6; ++pass) {
        _calibrate(ctx, free, vor, target, gain);
        _round_out_zones(ctx, vor, free);
        trial.clear();
        for (const Cell& cell : claimed.cells()) trial.set(cell, claimed.at(cell));
        assign_nearest(ctx, free, trial);
        const BarrierLevels bar = _barrier_dist(ctx, trial);
        std::unordered_map<ZoneId, std::int64_t> post;
        std::int64_t ptot = 0;
        for (const Cell& cell : trial.cells()) {
            const auto zone = trial.at(cell);
            if (!zone || !base_share.contains(*zone) || bar.contains(cell)) continue;
            post[*zone] += 1;
            ptot += 1;
        }
        if (ptot == 0) ptot = 1;
        if (vor.empty()) break;
        double err = 0;
        for (const ZoneId& zone : vor) {
            const double share = base_share.at(zone);
            err = std::max(err, std::fabs(static_cast<double>(post[zone]) / ptot - share) / std::max(1e-06, share));
        }
        if (err < 0.05) break;
        for (const ZoneId& zone : vor) {
            const double share = base_share.at(zone);
            const double factor = std::pow(ptot * share / std::max(1.0, static_cast<double>(post[zone])), 0.7);
            target.insert_or_assign(zone, target.at(zone) * factor);
        }
    }
    for (const Cell& cell : trial.cells()) raw.set(cell, trial.at(cell));
}

}  // namespace

void _raw_graph(MapState& ctx, RawRegions& raw) {
    const std::vector<Cell> cells = diamond_cells(ctx);
    const bool arrangement = ctx.template_.region_mode == "arrangement";
    const auto& fixed = ctx.template_.level.fixed_zc;
    if (!(fixed && !fixed->empty()) && !arrangement) {
        graph_centroids(ctx, cells, raw);
        return;
    }
    const auto sizes = base_sizes(ctx);
    double total = 0;
    for (const auto& [zone, size] : sizes) total += size;
    if (total == 0) total = 1;
    if (arrangement) {
        graph_power(ctx, cells, sizes, total, raw);
        return;
    }
    core::OrderedMap<ZoneId, double> target;
    for (const auto& [zone, size] : sizes) {
        target.insert_or_assign(zone, static_cast<double>(cells.size()) * size / total);
    }
    graph_fixed(ctx, cells, target, raw);
}

// ------------------------------------------------------------------ Penrose seeds

void _build_penrose_vertices(MapState& ctx) {
    const auto cells = penrose_tiling::vertices_in_diamond(ctx.rng, ctx.geo(), PENROSE_DEPTH);
    ctx.penrose_vertices.clear();
    if (ctx.zc.size() < 2 && !cells.empty()) {
        throw core::ValueError("Penrose zones need at least two zones, the template has " +
                               std::to_string(ctx.zc.size()));
    }
    for (const Cell& cell : cells) {
        TwoBest two;
        for (const auto& [zone, centre] : ctx.zc) {
            const double s = _voronoi_score(ctx, zone, cell.r, cell.c);
            if (s < two.best) {
                two.second = two.best;
                two.best = s;
                two.zone = zone;
            } else if (s < two.second) {
                two.second = s;
            }
        }
        if (two.second - two.best < PENROSE_BARRIER_THRESHOLD) {
            ctx.penrose_vertices.push_back({cell, domain::BarrierRegion{}});
        } else {
            ctx.penrose_vertices.push_back({cell, *two.zone});
        }
    }
}

std::optional<ZoneId> _penrose_zone_of(const MapState& ctx, int row, int col) {
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    const generator::PenroseVertex* found = nullptr;
    for (const auto& v : ctx.penrose_vertices) {
        const std::int64_t dr = row - v.cell.r, dc = col - v.cell.c;
        const std::int64_t d2 = dr * dr + dc * dc;
        if (d2 < best) {
            best = d2;
            found = &v;
        }
    }
    if (!found) return std::nullopt;
    return found->label.zone();
}

void _raw_penrose(MapState& ctx, RawRegions& raw) {
    _build_penrose_vertices(ctx);
    for (const Cell& cell : diamond_cells(ctx)) {
        auto zone = _penrose_zone_of(ctx, cell.r, cell.c);
        if (!zone) zone = _nearest_zone(ctx, cell.r, cell.c);
        raw.set(cell, zone);
    }
}

// ------------------------------------------------------------------ the driver

namespace {

template <void (*Fill)(MapState&, RawRegions&)>
class Placer final : public RegionPlacer {
public:
    explicit Placer(const char* name) : name_(name) {}
    const char* name() const override { return name_; }
    void place(MapState& ctx, RawRegions& raw) const override { Fill(ctx, raw); }

private:
    const char* name_;
};

std::unique_ptr<RegionPlacer> placer_for(const std::string& mode) {
    if (mode == "center_round") return std::make_unique<Placer<_raw_round_center>>("RoundCenterPlacer");
    if (mode == "split_two") return std::make_unique<Placer<_raw_split_two>>("SplitTwoPlacer");
    if (mode == "penrose") return std::make_unique<Placer<_raw_penrose>>("PenrosePlacer");
    if (mode == "boxes") return std::make_unique<Placer<_raw_boxes>>("BoxPlacer");
    if (mode == "graph" || mode == "arrangement") return std::make_unique<Placer<_raw_graph>>("GraphPlacer");
    return std::make_unique<Placer<_raw_voronoi>>("VoronoiPlacer");
}

}  // namespace

std::unique_ptr<RegionPlacer> _resolve_placer(const MapState& ctx) {
    const std::string& mode = ctx.template_.region_mode;
    if (mode == "boxes" || mode == "graph" || mode == "arrangement") return placer_for(mode);
    if (ctx.template_.center_round) return placer_for("center_round");
    if (!ctx.center && ctx.template_.outer_zones().size() == 2) return placer_for("split_two");
    if (ctx.use_penrose) return placer_for("penrose");
    return placer_for(mode);
}

void assign_regions(MapState& ctx) {
    const auto placer = _resolve_placer(ctx);
    RawRegions raw(ctx.geo().map_size);
    placer->place(ctx, raw);
    const BarrierLevels dist = _barrier_dist(ctx, raw);
    CellMap<ZoneId> side;
    auto& region = ctx.region();
    std::vector<std::pair<Cell, RegionValue>> values;
    values.reserve(raw.size());
    for (const Cell& cell : raw.cells()) {
        const auto zone = raw.at(cell);
        if (zone && !dist.contains(cell)) {
            values.push_back({cell, *zone});
            continue;
        }
        // A cell that no zone wins becomes barrier, cut from the zone nearest to it.
        const auto from = zone ? zone : nearest_by_distance(ctx, cell);
        if (from) side.insert_or_assign(cell, *from);
        values.push_back({cell, domain::BarrierRegion{}});
    }
    for (auto& [cell, value] : values) region.insert_or_assign(cell, std::move(value));
    ctx.barrier_side = std::move(side);
}

}  // namespace brimsolt::layout::geometry_regions
