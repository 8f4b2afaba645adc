// What the parts of the region partition share inside the layout: angle constants, the
// neighbour steps, the lookups of a zone's centre, wave phases and weight, the diamond's cells,
// the disc ranking of round zones, and the zone nearest by wavy distance.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "generator/map_state.hpp"
#include "grid/map_geometry.hpp"
#include "grid/tile_map.hpp"
#include "layout/geometry_regions.hpp"

namespace brimsolt::layout::geometry_regions::detail {

using core::Cell;
using domain::ZoneId;
using generator::MapState;
using generator::ZoneMap;

inline constexpr double DEG = 57.29577951308232;
inline constexpr double RAD = 0.017453292519943295;
inline constexpr double NO_SCORE = 1e18;
inline constexpr std::array<Cell, 4> NB4{{{-1, 0}, {1, 0}, {0, -1}, {0, 1}}};
inline constexpr std::array<Cell, 8> NB8{{{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}}};

inline bool native() { return grid::tile_map::detail::NATIVE_ENABLED_(); }

inline bool all_numeric(const ZoneMap<Cell>& zc) {
    for (const auto& [zone, centre] : zc) {
        if (!zone.is_number()) return false;
    }
    return true;
}

inline std::vector<Cell> diamond_cells(const MapState& ctx) {
    std::vector<Cell> cells;
    for (const auto& cell : ctx.geo().iter_cells()) cells.push_back({cell.row, cell.col});
    return cells;
}

inline const Cell& centre_of(const MapState& ctx, const ZoneId& zone) {
    auto it = ctx.zc.find(zone);
    if (it == ctx.zc.end()) throw core::LookupError("zone " + zone.repr() + " has no centre");
    return it->second;
}

inline const generator::Wavy& wavy_of(const MapState& ctx, const ZoneId& zone) {
    auto it = ctx.wavy.find(zone);
    if (it == ctx.wavy.end()) throw core::LookupError("zone " + zone.repr() + " has no wave phases");
    return it->second;
}

inline double weight_of(const MapState& ctx, const ZoneId& zone) {
    auto it = ctx.ZONE_WEIGHT.find(zone);
    if (it == ctx.ZONE_WEIGHT.end()) throw core::LookupError("zone " + zone.repr() + " has no weight");
    return it->second;
}

inline int cell_coord(double x) { return static_cast<int>(core::round_half_even(x)); }

// Fails on a negative status of the native library.
inline void check_native(int status) {
    if (status < 0) grid::tile_map::detail::native_failure(status);
}

// The zone of smallest wavy distance: where a cell must be barrier, the zone it was cut from.
std::optional<ZoneId> nearest_by_distance(MapState& ctx, Cell cell);

// The smallest and second smallest score of a cell, and the first zone with the smallest.
struct TwoBest {
    double best = std::numeric_limits<double>::infinity();
    double second = std::numeric_limits<double>::infinity();
    std::optional<ZoneId> zone;
};

// Distance over a three- and five-lobed wave: the shape of round zones.
inline double disc_score(Cell cell, Cell centre, const generator::Wavy& w) {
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

// How many of `total` cells the area share `share` makes, at least one.
inline std::size_t share_count(double share, std::size_t total) {
    auto n = core::round_half_even(share * static_cast<double>(total));
    return static_cast<std::size_t>(std::max<std::int64_t>(1, n));
}

}  // namespace brimsolt::layout::geometry_regions::detail
