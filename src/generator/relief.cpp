#include "generator/relief.hpp"

#include <algorithm>
#include <cmath>

#include "core/numbers.hpp"
#include "generator/map_state.hpp"
#include "mapfile/h4c_map.hpp"

namespace brimsolt::generator {

using grid::map_geometry::MapGeometry;
using grid::map_geometry::RowRecord;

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
    return grid::map_geometry::gen_row_records(static_cast<std::int64_t>(g.records.size()) + 1, 32)
        .first;
}

std::optional<std::int64_t> _elev_vertex_index(const std::vector<RowRecord>& nrecs,
                                               std::int64_t R, std::int64_t C) {
    if (R < 0 || R >= static_cast<std::int64_t>(nrecs.size())) return std::nullopt;
    const RowRecord& rec = nrecs[static_cast<std::size_t>(R)];
    if (C < rec.col_start || C >= rec.col_end) return std::nullopt;
    return rec.base + C;
}

namespace detail {

namespace {

// Bit c of each row moved to bit c - 1 (the east neighbour's bit read at c), and to bit
// c + 1 (the west neighbour's); zeros come in at the ends of the row.
std::uint64_t east_of(const std::uint64_t* row, std::size_t w, std::size_t words) {
    return (row[w] >> 1) | (w + 1 < words ? row[w + 1] << 63 : 0);
}
std::uint64_t west_of(const std::uint64_t* row, std::size_t w) {
    return (row[w] << 1) | (w > 0 ? row[w - 1] >> 63 : 0);
}

}  // namespace

LandMask::LandMask(int map_size)
    : side_(map_size + 2), words_((static_cast<std::size_t>(side_) + 63) / 64),
      land_(static_cast<std::size_t>(side_) * words_, 0) {}

void LandMask::seal() {
    const auto rows = static_cast<std::size_t>(side_);
    liftable_.assign(land_.size(), 0);
    for (std::size_t r = 0; r + 1 < rows; ++r) {
        const std::uint64_t* here = &land_[r * words_];
        const std::uint64_t* below = here + words_;
        for (std::size_t w = 0; w < words_; ++w)
            liftable_[r * words_ + w] = here[w] & east_of(here, w, words_) & below[w] & east_of(below, w, words_);
    }
    // Each block radius is the last one worn down by one cell on every side; off the square
    // nothing is land.
    inner_.assign(REACH - 1, Rows(land_.size(), 0));
    const Rows* last = &land_;
    Rows column(words_);
    for (Rows& next : inner_) {
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::size_t w = 0; w < words_; ++w)
                column[w] = (r > 0 ? (*last)[(r - 1) * words_ + w] : 0) & (*last)[r * words_ + w] &
                            (r + 1 < rows ? (*last)[(r + 1) * words_ + w] : 0);
            for (std::size_t w = 0; w < words_; ++w)
                next[r * words_ + w] = column[w] & east_of(column.data(), w, words_) & west_of(column.data(), w);
        }
        last = &next;
    }
}

int LandMask::shore(Cell c) const {
    // The walk's distance is the distance in rows or columns to the nearest cell that is not
    // land: k - 1 steps towards that cell run over land to a cell beside it, and no walk of
    // 8-neighbour steps is shorter. So it is one more than the largest block round the cell
    // that is all land.
    int k = 0;
    while (k < REACH - 1 && bit(inner_[static_cast<std::size_t>(k)], c)) ++k;
    return k + 1;
}

}  // namespace detail

std::optional<ReliefSummary> _generate_land_relief(MapState& s) {
    const MapGeometry& g = s.geo();
    const std::vector<RowRecord> nrecs = _elev_node_records(g);
    const auto& tiles = s.map->tiles;
    const int n = g.map_size;
    static_assert(detail::LandMask::REACH * HEIGHT_PER_CELL >= MAX_H, "the shore distance is measured as far as it caps");

    // The cells of the ground level in the order of the geometry's walk: row by row.
    const auto each_cell = [&](auto&& f) {
        for (std::size_t tr = 0; tr < g.records.size(); ++tr) {
            const RowRecord& rec = g.records[tr];
            for (std::int64_t tc = rec.col_start; tc < rec.col_end; ++tc)
                f(Cell{static_cast<int>(tr) + MapGeometry::WORK_SHIFT.r, static_cast<int>(tc) + MapGeometry::WORK_SHIFT.c},
                  rec.base + tc);
        }
    };
    detail::LandMask mask(n);
    std::size_t land_cells = 0;
    each_cell([&](Cell c, std::int64_t index) {
        if (index < static_cast<std::int64_t>(tiles.size()) && tiles[static_cast<std::size_t>(index)].base_terrain != 0) {
            mask.set_land(c);
            ++land_cells;
        }
    });
    if (land_cells < MIN_LAND) return std::nullopt;

    mask.seal();
    std::vector<Cell> liftable;
    each_cell([&](Cell c, std::int64_t) {
        if (mask.liftable(c)) liftable.push_back(c);
    });
    if (liftable.size() < MIN_LIFTABLE) return std::nullopt;

    const std::size_t max_cover =
        std::min(liftable.size(), static_cast<std::size_t>(COVERAGE_SHARE * land_cells));
    // The accumulated heights, in order of first insertion.
    std::vector<Cell> field_order;
    // On the cells' square; only liftable cells, all of the square, take heights, and every
    // height added is positive, so a cell is in the field once its sum is not 0.
    const auto side = static_cast<std::size_t>(n) + 2;
    std::vector<double> field(side * side, 0.0);
    const auto at = [side](Cell c) { return static_cast<std::size_t>(c.r) * side + static_cast<std::size_t>(c.c); };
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
            const double rad_sq_out = rad * rad * (1 + 1e-9);
            const int r0 = static_cast<int>(hr - rad);
            const int c0 = static_cast<int>(hc - rad);
            const int r1 = static_cast<int>(hr + rad);
            const int c1 = static_cast<int>(hc + rad);
            for (int r = r0; r <= r1; ++r)
                for (int c = c0; c <= c1; ++c) {
                    const Cell cell{r, c};
                    if (!mask.liftable(cell)) continue;
                    // A cell plainly outside the circle is passed over without its distance:
                    // the margin is far above the rounding of both sums.
                    const double dr = r - hr, dc = c - hc;
                    if (dr * dr + dc * dc > rad_sq_out) continue;
                    const double d = std::hypot(dr, dc);
                    if (d >= rad) continue;
                    const double add = peak * std::pow(1.0 - d / rad, falloff);
                    if (add <= SMALLEST_CONTRIBUTION) continue;
                    double& sum = field[at(cell)];
                    if (sum == 0.0) field_order.push_back(cell);
                    sum += add;
                }
        }
    }
    if (field_order.empty()) return std::nullopt;

    Bytes ev = s.map->elevation;
    ReliefSummary summary;
    std::vector<std::array<int, 3>> peaks;
    for (const Cell& c : field_order) {
        // The shore caps a height at HEIGHT_PER_CELL a step from the water, so only a height
        // above that asks for the shore distance, and only as far as the cap can bind.
        const std::int64_t h = core::round_half_even(field[at(c)]);
        const int cap = h > HEIGHT_PER_CELL ? std::min(MAX_H, mask.shore(c) * HEIGHT_PER_CELL) : MAX_H;
        const int v = static_cast<int>(std::min<std::int64_t>(h, cap));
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
    summary.land_cells = static_cast<std::int64_t>(land_cells);
    summary.coverage_pct = core::round_to(
        summary.vertices_raised * 100.0 / static_cast<double>(std::max<std::size_t>(land_cells, 1)),
        1);
    summary.peaks = std::move(peaks);
    return summary;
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
