/*
 * Builds a diamond of tiles as one run of columns per row and walks it tile by tile. The
 * constructor generates the row records, and the frame test and the iterators then read them.
 * Records count rows and columns from 0 while cells carry WORK_SHIFT, so the code converts between
 * the two. Iterators keep a plain pointer to the geometry, which must stay in place while they are
 * used.
 */
#include "grid/map_geometry.hpp"

#include "core/errors.hpp"
#include "core/numbers.hpp"

namespace brimsolt::grid::map_geometry {

std::optional<std::int64_t> elevation_by_size(int map_size) {
    for (const auto& e : ELEVATION_BY_SIZE)
        if (e.map_size == map_size) return e.bytes;
    return std::nullopt;
}

std::int64_t detail::_cdiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = core::floordiv(a, b);
    // A floored quotient is one too low when the signs differ and a remainder is left: -2495 by 64
    // floors to -39 and becomes -38.
    if (a % b != 0 && ((a < 0) != (b < 0))) return q + 1;
    return q;
}

// For 76 rows and h = 32, the runs start as [37, 39), [36, 40) and widen to [0, 76) at rows 37 and
// 38, then narrow back to [37, 39), 2964 tiles in all. `h` must not be zero, since it divides.
std::pair<std::vector<RowRecord>, std::int64_t> gen_row_records(std::int64_t map_size,
                                                                std::int64_t h) {
    using detail::_cdiv;
    const std::int64_t N = map_size;
    const std::int64_t A = N * h;
    const std::int64_t B = core::floordiv(A, std::int64_t{2});
    const std::int64_t W = 2 * h;
    const std::int64_t C = _cdiv(A - B, 2);
    const std::int64_t D = _cdiv(W * N - A, 2) - _cdiv(W * N, 2);
    std::int64_t E = _cdiv(2 * C, h);
    std::int64_t F = _cdiv((h - 1) + 2 * (B + C), h);
    std::int64_t K = _cdiv((W - 1) + 2 * (A + D), W) + 1;
    // Taking off the initial F makes E + F the first row's start, 38 - 1 = 37 for size 76; it then
    // falls by one per row as F does.
    E = E - 1 - F;
    const std::int64_t G = _cdiv(2 * D - 2 * h + 1, W) - K;

    std::vector<RowRecord> records;
    records.reserve(static_cast<std::size_t>(N > 0 ? N : 0));
    std::int64_t T = 0;
    for (std::int64_t row = 0; row < N; ++row) {
        const std::int64_t v = E + F;
        const std::int64_t col_start = v >= 0 ? v : std::max<std::int64_t>(G + K, 0);
        const std::int64_t col_end = K <= N ? K : (N < F ? N : F);
        // Must be taken before T grows. It can be negative: row 0 of size 76 gets -37, so column
        // 37 has index 0.
        const std::int64_t base = T - col_start;
        T += col_end - col_start;
        records.push_back({base, col_start, col_end});
        K += 1;
        F -= 1;
    }
    return {std::move(records), T};
}

MapGeometry::MapGeometry(int map_size_, int num_levels_)
    : map_size(map_size_), num_levels(num_levels_) {
    const auto elevation = elevation_by_size(map_size);
    if (!elevation) throw core::LookupError("unknown map size " + std::to_string(map_size));
    auto [recs, total] = gen_row_records(map_size);
    records = std::move(recs);
    tiles_per_level = total;
    total_tiles = tiles_per_level * num_levels;
    elevation_size = *elevation * num_levels;
}

std::string MapGeometry::size_name() const {
    for (const auto& s : MAP_SIZE_NAMES)
        if (s.map_size == map_size) return s.name;
    return "?" + std::to_string(map_size);
}

bool MapGeometry::on_frame(Cell cell) const {
    // Each tile row is one run of columns, so the cell is inside when the rows above, at and
    // below it hold the columns on both sides of it.
    const std::int64_t tr = cell.r - WORK_SHIFT.r;
    const std::int64_t tc = cell.c - WORK_SHIFT.c;
    for (std::int64_t r = tr - 1; r <= tr + 1; ++r) {
        // Rows 0 and map_size - 1 are always frame, and this check also keeps the lookup below
        // within `records`.
        if (r < 0 || r >= map_size) return true;
        const RowRecord& rec = records[static_cast<std::size_t>(r)];
        if (tc - 1 < rec.col_start || tc + 1 >= rec.col_end) return true;
    }
    return false;
}

std::array<Cell, 4> MapGeometry::neighbours4(Cell cell) {
    std::array<Cell, 4> out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = cell + data::rmg_dirs::_4NB[i];
    return out;
}

std::array<Cell, 8> MapGeometry::neighbours8(Cell cell) {
    std::array<Cell, 8> out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = cell + data::rmg_dirs::_8NB[i];
    return out;
}

CellRange::iterator::iterator(const MapGeometry* geo, std::int64_t level_base,
                              std::int64_t tile_row)
    : geo_(geo), level_base_(level_base), tile_row_(tile_row) {
    // The end iterator starts at row map_size, which has no record to read.
    if (tile_row_ < geo_->map_size) {
        cur_.col = static_cast<int>(geo_->records[static_cast<std::size_t>(tile_row_)].col_start +
                                    MapGeometry::WORK_SHIFT.c);
    }
    settle();
}

// Moves past empty rows and fills in the current triple; at the end the column is 0.
void CellRange::iterator::settle() {
    while (tile_row_ < geo_->map_size) {
        const RowRecord& rec = geo_->records[static_cast<std::size_t>(tile_row_)];
        const std::int64_t tc = cur_.col - MapGeometry::WORK_SHIFT.c;
        // After the last tile of a row, operator++ arrives with the column equal to col_end, so
        // this fails and the walk moves on.
        if (tc < rec.col_end) {
            cur_.row = static_cast<int>(tile_row_ + MapGeometry::WORK_SHIFT.r);
            cur_.index = level_base_ + rec.base + tc;
            row_end_ = static_cast<int>(rec.col_end + MapGeometry::WORK_SHIFT.c);
            return;
        }
        ++tile_row_;
        if (tile_row_ < geo_->map_size)
            cur_.col = static_cast<int>(geo_->records[static_cast<std::size_t>(tile_row_)].col_start +
                                        MapGeometry::WORK_SHIFT.c);
    }
    // Equality compares row and column, so a finished walk must hold the same column 0 as end().
    cur_ = CellTile{};
    row_end_ = 0;
}

CellRange::iterator CellRange::end() const {
    return iterator(geo_, level_base_, geo_->map_size);
}

}  // namespace brimsolt::grid::map_geometry
