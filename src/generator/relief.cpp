#include "generator/relief.hpp"

#include <algorithm>
#include <cmath>

#include "core/numbers.hpp"
#include "grid/cell_array.hpp"
#include "generator/map_state.hpp"
#include "mapfile/h4c_map.hpp"

namespace brimsolt::generator {

using cell_array::CellArray;
using map_geometry::MapGeometry;
using map_geometry::RowRecord;

namespace {

constexpr std::size_t MIN_LAND = 60;
constexpr std::size_t MIN_LIFTABLE = 40;
constexpr double COVERAGE_SHARE = 0.25;
constexpr int MAX_H = 40;
constexpr int HEIGHT_PER_CELL = 8;
constexpr int CENTRE_ATTEMPTS = 500;
constexpr double SMALLEST_CONTRIBUTION = 0.3;
constexpr int PEAK_RECORD = MAX_H - 6;
constexpr std::size_t SUMMARY_PEAKS = 8;

}  // namespace

void _flatten_water_elevation(MapState& s) {
    std::fill(s.map->elevation.begin(), s.map->elevation.end(), '\0');
}

std::vector<RowRecord> _elev_node_records(const MapGeometry& g) {
    return map_geometry::gen_row_records(static_cast<std::int64_t>(g.records.size()) + 1, 32)
        .first;
}

std::optional<std::int64_t> _elev_vertex_index(const std::vector<RowRecord>& nrecs,
                                               std::int64_t R, std::int64_t C) {
    if (R < 0 || R >= static_cast<std::int64_t>(nrecs.size())) return std::nullopt;
    const RowRecord& rec = nrecs[static_cast<std::size_t>(R)];
    if (C < rec.col_start || C >= rec.col_end) return std::nullopt;
    return rec.base + C;
}

void _generate_land_relief(MapState& s) {
    const MapGeometry& g = s.geo();
    const std::vector<RowRecord> nrecs = _elev_node_records(g);
    const auto& tiles = s.map->tiles;
    const int n = g.map_size;

    // Land cells in the order of the geometry's walk.
    std::vector<Cell> land;
    CellArray<char> is_land(n, 0);
    for (const auto& ct : g.iter_cells(0)) {
        if (ct.index < static_cast<std::int64_t>(tiles.size()) &&
            tiles[static_cast<std::size_t>(ct.index)].base_terrain != 0) {
            const Cell c{ct.row, ct.col};
            land.push_back(c);
            is_land[c] = 1;
        }
    }
    if (land.size() < MIN_LAND) return;
    auto in_land = [&](Cell c) { return is_land.get(c, 0) != 0; };

    std::vector<Cell> liftable;
    CellArray<char> is_liftable(n, 0);
    for (const Cell& c : land) {
        if (in_land({c.r, c.c + 1}) && in_land({c.r + 1, c.c}) && in_land({c.r + 1, c.c + 1})) {
            liftable.push_back(c);
            is_liftable[c] = 1;
        }
    }
    if (liftable.size() < MIN_LIFTABLE) return;

    // Shore distance: breadth-first over 8-neighbours inside land from the land cells that
    // touch non-land.
    CellArray<int> shore(n, 0);
    std::vector<Cell> coast;
    for (const Cell& c : land) {
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc)
                if ((dr || dc) && !in_land({c.r + dr, c.c + dc})) {
                    if (!shore[c]) {
                        shore[c] = 1;
                        coast.push_back(c);
                    }
                }
    }
    // Distances do not depend on the order of the neighbours.
    MapGeometry::breadth_first(std::move(coast), rmg_dirs::_8NB, [&](Cell c, Cell nb) {
        if (!in_land(nb) || shore[nb]) return MapGeometry::Walk::skip;
        shore[nb] = shore[c] + 1;
        return MapGeometry::Walk::enter;
    });

    const std::size_t max_cover =
        std::min(liftable.size(), static_cast<std::size_t>(COVERAGE_SHARE * land.size()));
    // The accumulated heights, in order of first insertion.
    std::vector<Cell> field_order;
    CellArray<double> field(n, 0.0);
    CellArray<char> in_field(n, 0);
    auto& rng = s.rng;
    for (int guard = 0; field_order.size() < max_cover && guard < CENTRE_ATTEMPTS;) {
        ++guard;
        const Cell centre =
            liftable[static_cast<std::size_t>(rng.randrange(static_cast<std::int64_t>(liftable.size())))];
        const std::int64_t bumps = rng.randint(1, 3);
        for (std::int64_t b = 0; b < bumps; ++b) {
            const double hr = centre.r + rng.uniform(-4.0, 4.0);
            const double hc = centre.c + rng.uniform(-4.0, 4.0);
            const double rad = rng.uniform(4.0, 12.0);
            const double peak = 12.0 + ((MAX_H + 20) - 12.0) * std::pow(rng.random(), 1.7);
            const double falloff = rng.uniform(0.7, 1.6);
            const int r0 = static_cast<int>(hr - rad);
            const int c0 = static_cast<int>(hc - rad);
            const int r1 = static_cast<int>(hr + rad);
            const int c1 = static_cast<int>(hc + rad);
            for (int r = r0; r <= r1; ++r)
                for (int c = c0; c <= c1; ++c) {
                    const Cell cell{r, c};
                    if (!is_liftable.get(cell, 0)) continue;
                    const double d = std::hypot(r - hr, c - hc);
                    if (d >= rad) continue;
                    const double add = peak * std::pow(1.0 - d / rad, falloff);
                    if (add <= SMALLEST_CONTRIBUTION) continue;
                    if (!in_field[cell]) {
                        in_field[cell] = 1;
                        field_order.push_back(cell);
                    }
                    field[cell] += add;
                }
        }
    }
    if (field_order.empty()) return;

    Bytes ev = s.map->elevation;
    ReliefSummary summary;
    std::vector<std::array<int, 3>> peaks;
    for (const Cell& c : field_order) {
        const int sd = shore[c] ? shore[c] : 1;
        const int cap = std::min(MAX_H, sd * HEIGHT_PER_CELL);
        const int v = static_cast<int>(std::min<std::int64_t>(core::round_half_even(field[c]), cap));
        if (v <= 0) continue;
        const auto ei = _elev_vertex_index(nrecs, c.r, c.c);
        if (!ei || *ei < 0 || *ei >= static_cast<std::int64_t>(ev.size())) continue;
        ev[static_cast<std::size_t>(*ei)] = static_cast<char>(v);
        ++summary.vertices_raised;
        if (v >= PEAK_RECORD) peaks.push_back({c.r, c.c, v});
    }
    s.map->elevation = std::move(ev);
    std::stable_sort(peaks.begin(), peaks.end(),
                     [](const auto& a, const auto& b) { return a[2] > b[2]; });
    if (peaks.size() > SUMMARY_PEAKS) peaks.resize(SUMMARY_PEAKS);
    summary.land_cells = static_cast<std::int64_t>(land.size());
    summary.coverage_pct = core::round_to(
        summary.vertices_raised * 100.0 / static_cast<double>(std::max<std::size_t>(land.size(), 1)),
        1);
    summary.peaks = std::move(peaks);
    s._relief_summary = std::move(summary);
}

// ---------------------------------------------------------------- sea-content restriction

namespace {

const Bytes& sea_block_a() {
    static const Bytes v = Bytes("\xF8\x00", 2) + Bytes(30, '\xFF');
    return v;
}

const Bytes& sea_restrict() {
    static const unsigned char raw[44] = {
        0x01, 0x00, 0x00, 0xF8, 0x00, 0xFF, 0xF7, 0x2B, 0xFD, 0x17, 0xEE, 0xBC, 0x7F, 0xF5, 0xFF,
        0xEF, 0xCD, 0x71, 0xDF, 0xFF, 0xFB, 0xFF, 0xFF, 0xC1, 0x5F, 0x6A, 0x7E, 0xFF, 0xF7, 0xFF,
        0xF7, 0x9E, 0xFF, 0x9F, 0x08, 0x08, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFE, 0xFF, 0x0F};
    static const Bytes v(reinterpret_cast<const char*>(raw), sizeof raw);
    return v;
}

}  // namespace

bool _restrict_sea_content(mapfile::h4c_map::H4CMap& m) {
    const Bytes& mid = m.middle;
    if (mid.find(sea_restrict()) != Bytes::npos) return false;
    const std::size_t i = mid.find(sea_block_a());
    if (i == Bytes::npos || i < 3) return false;
    if (mid.compare(i - 3, 3, Bytes(3, '\0')) != 0) return false;
    m.middle = mid.substr(0, i - 3) + sea_restrict() + mid.substr(i);
    m._objects_dirty = true;
    return true;
}

}  // namespace brimsolt::generator
