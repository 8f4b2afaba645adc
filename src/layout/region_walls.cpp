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
double row_wave(int r) { return std::sin(r * 0.18 + 0.7); }
double col_wave(int c) { return std::cos(c * 0.15 - 0.4); }

// _barrier_halfwidth_at over the cells of the map square, each row's and column's wave worked
// out once.
class HalfWidths {
public:
    HalfWidths(const MapState& ctx, int side)
        : mx_(ctx.template_.level.barrier_max_halfwidth.value_or(3.0)), side_(side) {
        for (int i = 0; i < side; ++i) {
            rows_.push_back(row_wave(i));
            cols_.push_back(col_wave(i));
        }
    }
    double at(int r, int c) const {
        const double rw = r >= 0 && r < side_ ? rows_[static_cast<std::size_t>(r)] : row_wave(r);
        const double cw = c >= 0 && c < side_ ? cols_[static_cast<std::size_t>(c)] : col_wave(c);
        return halfwidth(rw, cw, mx_);
    }

private:
    double mx_;
    int side_;
    std::vector<double> rows_, cols_;
};

}  // namespace

double _barrier_halfwidth_at(const MapState& ctx, int r, int c) {
    return halfwidth(row_wave(r), col_wave(c), ctx.template_.level.barrier_max_halfwidth.value_or(3.0));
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
    const HalfWidths widths(ctx, ctx.geo().map_size + 2);
    int d = 0;
    MapGeometry::breadth_first(
        std::move(seams), NB8,
        [&](Cell cell) {
            d = levels.level(cell);
            return d >= max_level ? Walk::skip : Walk::enter;
        },
        [&](Cell, Cell nb) {
            if (!raw.contains(nb) || levels.contains(nb)) return Walk::skip;
            if (d + 1 > widths.at(nb.r, nb.c)) return Walk::skip;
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
