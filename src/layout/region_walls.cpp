// The walls of the region partition: the raw region map, the barrier's width along the zone
// borders, the seams between neighbouring zones and the discs of round zones.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.hpp"
#include "domain/template.hpp"
#include "domain/zone.hpp"
#include "grid/map_geometry.hpp"
#include "layout/geometry_regions.hpp"
#include "layout/geometry_regions_shared.hpp"

namespace brimsolt::layout::geometry_regions {

using namespace detail;

PairKey pair_key(const ZoneId& a, const ZoneId& b) {
    if (a.str() <= b.str()) return {a, b};
    return {b, a};
}

// ------------------------------------------------------------------ RawRegions

RawRegions::RawRegions(int map_size) : codes_(map_size, ABSENT) {}

int RawRegions::code_of(const ZoneId& zone) {
    auto [it, fresh] = zone_code_.emplace(zone, static_cast<int>(zones_.size()));
    if (fresh) zones_.push_back(zone);
    return it->second;
}

void RawRegions::set(Cell cell, const std::optional<ZoneId>& zone) {
    if (!codes_.holds(cell)) {
        throw core::InternalError("raw region map: cell (" + std::to_string(cell.r) + ", " +
                                  std::to_string(cell.c) + ") is outside the map");
    }
    set_code(cell, zone ? code_of(*zone) : NONE);
}

void RawRegions::set_code(Cell cell, int code) {
    if (!codes_.holds(cell)) {
        throw core::InternalError("raw region map: cell (" + std::to_string(cell.r) + ", " +
                                  std::to_string(cell.c) + ") is outside the map");
    }
    int& held = codes_[cell];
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
    for (const Cell& cell : order_) codes_[cell] = ABSENT;
    order_.clear();
}

BarrierLevels::BarrierLevels(int map_size) : levels_(map_size, -1) {}

void BarrierLevels::set(Cell cell, int level) {
    auto& held = levels_[cell];
    if (held < 0) ++count_;
    held = static_cast<std::int16_t>(level);
}

// ------------------------------------------------------------------ barrier walls

namespace {

// The wall's half width from its row and column waves.
double halfwidth(double row_wave, double col_wave, double mx) {
    const double w = row_wave + col_wave;
    return 1.0 + ((w + 2.0) / 4.0) * (mx - 1.0);
}
// The waves run outward from the middle lines of the map square (`n` its size), alike on
// both sides of each: a wall's width then depends on how far it lies from the middle, not on
// which side, so zones laid out mirror-wise lose the same share of their cells to it.
double from_middle(int i, int n) { return std::abs(2.0 * i - (n + 1)) / 2.0; }
double row_wave(int r, int n) { return std::sin(from_middle(r, n) * 0.18 + 0.7); }
double col_wave(int c, int n) { return std::cos(from_middle(c, n) * 0.15 - 0.4); }

// _barrier_halfwidth_at over the cells of the map square, each row's and column's wave worked
// out once.
class HalfWidths {
public:
    HalfWidths(const MapState& ctx, int side)
        : mx_(ctx.template_.level.barrier_max_halfwidth.value_or(3.0)), side_(side), n_(ctx.geo().map_size) {
        for (int i = 0; i < side; ++i) {
            rows_.push_back(row_wave(i, n_));
            cols_.push_back(col_wave(i, n_));
        }
    }
    double at(int r, int c) const {
        const double rw = r >= 0 && r < side_ ? rows_[static_cast<std::size_t>(r)] : row_wave(r, n_);
        const double cw = c >= 0 && c < side_ ? cols_[static_cast<std::size_t>(c)] : col_wave(c, n_);
        return halfwidth(rw, cw, mx_);
    }

private:
    double mx_;
    int side_, n_;
    std::vector<double> rows_, cols_;
};

}  // namespace

double _barrier_halfwidth_at(const MapState& ctx, int r, int c) {
    const int n = ctx.geo().map_size;
    return halfwidth(row_wave(r, n), col_wave(c, n), ctx.template_.level.barrier_max_halfwidth.value_or(3.0));
}

BarrierLevels _barrier_dist(const MapState& ctx, const RawRegions& raw) {
    const double max_level = ctx.template_.level.barrier_max_halfwidth.value_or(BARRIER_MAX_HALF);
    // The raw codes and the levels over the square of the raw map with a border of one cell,
    // by index: every held cell's neighbours have an index.
    const int side = ctx.geo().map_size + 2;
    const auto w = static_cast<std::ptrdiff_t>(side) + 2;
    const auto at = [w](Cell c) { return static_cast<std::size_t>((c.r + 1) * w + c.c + 1); };
    std::vector<int> code(static_cast<std::size_t>(w * w), RawRegions::ABSENT);
    for (const Cell& cell : raw.cells()) code[at(cell)] = raw.code(cell);
    std::vector<int> level(code.size(), -1);
    std::array<std::ptrdiff_t, 4> nb4{};
    std::array<std::ptrdiff_t, 8> nb8{};
    for (std::size_t k = 0; k < NB4.size(); ++k) nb4[k] = NB4[k].r * w + NB4[k].c;
    for (std::size_t k = 0; k < NB8.size(); ++k) nb8[k] = NB8[k].r * w + NB8[k].c;

    // The seam: held cells with a held edge neighbour of another code, in the raw map's order.
    std::vector<std::size_t> queue;
    for (const Cell& cell : raw.cells()) {
        const std::size_t i = at(cell);
        for (const std::ptrdiff_t step : nb4) {
            const int other = code[i + step];
            if (other != RawRegions::ABSENT && other != code[i]) {
                level[i] = 0;
                queue.push_back(i);
                break;
            }
        }
    }
    // Outward from the seam, first in first out, each cell's neighbours in NB8's order: a held
    // cell not yet reached takes the next level while that stays within its half width.
    const HalfWidths widths(ctx, side);
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const std::size_t cur = queue[head];
        const int d = level[cur];
        if (d >= max_level) continue;
        for (const std::ptrdiff_t step : nb8) {
            const std::size_t nb = cur + step;
            if (code[nb] == RawRegions::ABSENT || level[nb] >= 0) continue;
            const auto r = static_cast<int>(nb / static_cast<std::size_t>(w)) - 1;
            const auto c = static_cast<int>(nb % static_cast<std::size_t>(w)) - 1;
            if (d + 1 > widths.at(r, c)) continue;
            level[nb] = d + 1;
            queue.push_back(nb);
        }
    }
    BarrierLevels levels(ctx.geo().map_size);
    for (const std::size_t i : queue) {
        const auto r = static_cast<int>(i / static_cast<std::size_t>(w)) - 1;
        const auto c = static_cast<int>(i % static_cast<std::size_t>(w)) - 1;
        levels.set({r, c}, level[i]);
    }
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

}  // namespace brimsolt::layout::geometry_regions
