// The diamond tile layout of one map size: row records, tile indices, cell iteration,
// neighbourhoods, the pinch rule for diagonal steps and the breadth-first flood fill.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/cell.hpp"
#include "data/rmg_dirs.hpp"
#include "grid/cell_set.hpp"

namespace brimsolt::grid::map_geometry {

using core::Cell;
using grid::cell_set::CellSet;

// One tile row: the level index that column 0 would have, and the tile columns
// col_start <= col < col_end that carry a tile.
struct RowRecord {
    std::int64_t base = 0;
    std::int64_t col_start = 0;
    std::int64_t col_end = 0;
    friend bool operator==(const RowRecord&, const RowRecord&) = default;
};

// Map size to its name: 76 "S", 152 "M", 228 "L", 304 "XL".
struct SizeName {
    int map_size;
    const char* name;
};
inline constexpr std::array<SizeName, 4> MAP_SIZE_NAMES{
    {{76, "S"}, {152, "M"}, {228, "L"}, {304, "XL"}}};

// Elevation bytes per level by map size.
struct ElevationSize {
    int map_size;
    std::int64_t bytes;
};
inline constexpr std::array<ElevationSize, 4> ELEVATION_BY_SIZE{
    {{76, 3117}, {152, 12009}, {228, 26677}, {304, 47121}}};
// ELEVATION_BY_SIZE of a map size, or absent.
std::optional<std::int64_t> elevation_by_size(int map_size);

namespace detail {
// Integer division rounded toward zero.
std::int64_t _cdiv(std::int64_t a, std::int64_t b);
}  // namespace detail

// The row records of a diamond of `map_size` rows and its total number of tiles.
std::pair<std::vector<RowRecord>, std::int64_t> gen_row_records(std::int64_t map_size,
                                                                std::int64_t h = 32);

// One cell of the diamond with the index of its tile record.
struct CellTile {
    int row = 0;
    int col = 0;
    std::int64_t index = 0;
    friend bool operator==(const CellTile&, const CellTile&) = default;
};

class MapGeometry;

// The cells of one level of the diamond, in the order of the tile records, produced one at
// a time.
class CellRange {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = CellTile;
        using difference_type = std::ptrdiff_t;
        using pointer = const CellTile*;
        using reference = const CellTile&;

        iterator() = default;
        reference operator*() const { return cur_; }
        pointer operator->() const { return &cur_; }
        // Along a row inline; the step to the next row out of line.
        iterator& operator++() {
            if (++cur_.col < row_end_) {
                ++cur_.index;
                return *this;
            }
            settle();
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const iterator& a, const iterator& b) {
            return a.tile_row_ == b.tile_row_ && a.cur_.col == b.cur_.col;
        }

    private:
        friend class CellRange;
        iterator(const MapGeometry* geo, std::int64_t level_base, std::int64_t tile_row);
        void settle();
        const MapGeometry* geo_ = nullptr;
        std::int64_t level_base_ = 0;
        std::int64_t tile_row_ = 0;
        CellTile cur_;
        int row_end_ = 0;  // the first column past the current row's run
    };

    iterator begin() const { return iterator(geo_, level_base_, 0); }
    iterator end() const;

private:
    friend class MapGeometry;
    CellRange(const MapGeometry* geo, std::int64_t level_base) : geo_(geo), level_base_(level_base) {}
    const MapGeometry* geo_;
    std::int64_t level_base_;
};

class MapGeometry {
public:
    // A cell is a tile position plus this shift.
    static constexpr Cell WORK_SHIFT{1, 1};

    // Throws LookupError for a map size that ELEVATION_BY_SIZE does not list.
    explicit MapGeometry(int map_size, int num_levels = 1);

    int map_size;
    int num_levels;
    std::vector<RowRecord> records;
    std::int64_t tiles_per_level;
    std::int64_t total_tiles;
    std::int64_t elevation_size;

    // Index of the tile record of cell (row, col) on `level`, or absent outside the diamond.
    std::optional<std::int64_t> tile_index(std::int64_t row, std::int64_t col,
                                           int level = 0) const {
        const std::int64_t t = level_index(row, col);
        if (t < 0) return std::nullopt;
        return static_cast<std::int64_t>(level) * tiles_per_level + t;
    }
    // Whether cell (row, col) is a tile of the diamond.
    [[gnu::always_inline]] bool in_diamond(std::int64_t row, std::int64_t col) const {
        return level_index(row, col) >= 0;
    }
    // Whether one of the eight neighbours of `cell` lies off the diamond: the map's frame,
    // which the sealing closes.
    bool on_frame(Cell cell) const;
    // Every cell of the diamond of `level`, in the order of the tile records.
    CellRange iter_cells(int level = 0) const {
        return CellRange(this, static_cast<std::int64_t>(level) * tiles_per_level);
    }
    // "S", "M", "L", "XL", or "?" and the size.
    std::string size_name() const;

    // The cell moved by each offset of _4NB / _8NB, in table order; not clipped.
    static std::array<Cell, 4> neighbours4(Cell cell);
    static std::array<Cell, 8> neighbours8(Cell cell);

    // A diagonal step from (r, c) by (dr, dc) is blocked when both cells that flank it
    // orthogonally are closed. Orthogonal steps are never blocked.
    template <class Pred>
    static bool pinch_blocked(int r, int c, int dr, int dc, Pred&& open_pred) {
        if (dr == 0 || dc == 0) return false;
        if (open_pred(Cell{r + dr, c})) return false;
        return !open_pred(Cell{r, c + dc});
    }

    // The cells reached from the open cells of `starts` by allowed steps (8 directions when
    // `diagonal`, with the pinch rule when `pinch` too; else 4 directions). The walk order
    // and the order of the predicate calls follow the offset tables.
    template <class Starts, class Pred>
    static CellSet flood(const Starts& starts, Pred&& open_pred, bool diagonal = true,
                         bool pinch = true);

    // What a breadth-first walk does with a cell: walks on from it, passes it over, or ends.
    enum class Walk { enter, skip, stop };

    // A breadth-first walk, first in first out, from `starts` in their order, for the walks
    // that keep their own marks (distances, parents, a first hit). Each cell taken off the
    // queue is offered to `take(cell)`: enter expands it, skip does not, stop ends the walk.
    // An expanded cell offers each offset of `steps` in order to `visit(from, to)`: enter
    // queues `to`, skip passes it over, stop ends the walk. True when the walk was stopped.
    template <class Steps, class Take, class Visit>
    static bool breadth_first(std::vector<Cell> starts, const Steps& steps, Take&& take,
                              Visit&& visit);
    // The same with every cell taken.
    template <class Steps, class Visit>
    static bool breadth_first(std::vector<Cell> starts, const Steps& steps, Visit&& visit) {
        return breadth_first(std::move(starts), steps, [](Cell) { return Walk::enter; },
                             std::forward<Visit>(visit));
    }
    // The same walk in the caller's `queue`, which holds the starts; no entry is dropped, so
    // afterwards it lists every cell queued, in order (for walks that clear their marks after
    // them, and for one buffer kept across many walks).
    template <class Steps, class Take, class Visit>
    static bool breadth_first_in(std::vector<Cell>& queue, const Steps& steps, Take&& take,
                                 Visit&& visit) {
        return walk_queue(queue, false, steps, take, visit);
    }

private:
    // The breadth-first walk over `queue`; walked entries are dropped now and then when
    // `drop`, so the queue holds about the frontier only.
    template <class Steps, class Take, class Visit>
    static bool walk_queue(std::vector<Cell>& queue, bool drop, const Steps& steps, Take& take,
                           Visit& visit);

    // Index of the tile of cell (row, col) within its level, or -1 outside the diamond.
    [[gnu::always_inline]] std::int64_t level_index(std::int64_t row, std::int64_t col) const {
        // Rows and columns below the shift lie outside before the shift is taken off, so
        // the subtraction cannot wrap for any integer cell; every row starts at column 0
        // or later.
        if (row < WORK_SHIFT.r || col < WORK_SHIFT.c) return -1;
        const std::int64_t tr = row - WORK_SHIFT.r;
        if (tr >= map_size) return -1;
        const RowRecord& rec = records[static_cast<std::size_t>(tr)];
        const std::int64_t tc = col - WORK_SHIFT.c;
        if (tc < rec.col_start || tc >= rec.col_end) return -1;
        return rec.base + tc;
    }
};

template <class Starts, class Pred>
CellSet MapGeometry::flood(const Starts& starts, Pred&& open_pred, bool diagonal, bool pinch) {
    CellSet reached;
    reached.reserve_square();
    // First in, first out: `head` is the front; walked entries are dropped now and then, so
    // the queue holds about the frontier only.
    std::vector<Cell> queue;
    queue.reserve(2048);
    std::size_t head = 0;
    for (const Cell& s : starts) {
        if (open_pred(s)) {
            reached.insert(s);
            queue.push_back(s);
        }
    }
    const Cell* table = diagonal ? data::rmg_dirs::_8NB.data() : data::rmg_dirs::_4NB.data();
    const std::size_t n = diagonal ? data::rmg_dirs::_8NB.size() : data::rmg_dirs::_4NB.size();
    // Index steps of the table in the dense square of the set.
    std::array<std::ptrdiff_t, 8> step{};
    for (std::size_t i = 0; i < n; ++i)
        step[i] = static_cast<std::ptrdiff_t>(table[i].r) * grid::cell_set::DOMAIN_COLS + table[i].c;
    while (head < queue.size()) {
        const Cell cur = queue[head++];
        if (head >= 1024 && head * 2 >= queue.size()) {
            queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(head));
            head = 0;
        }
        // A cell whose every neighbour lies in the square is tested by index.
        if (cur.r >= 1 && cur.r < grid::cell_set::DOMAIN_ROWS - 1 && cur.c >= 1 &&
            cur.c < grid::cell_set::DOMAIN_COLS - 1) {
            const auto at = static_cast<std::ptrdiff_t>(CellSet::square_index(cur));
            // The neighbours not yet reached, as bits in table order; reaching one of them
            // cannot change whether another is reached, so the mask is taken up front.
            unsigned todo = 0;
            for (std::size_t i = 0; i < n; ++i)
                todo |= static_cast<unsigned>(!reached.contains_index(static_cast<std::size_t>(at + step[i]))) << i;
            for (; todo != 0; todo &= todo - 1) {
                const auto i = static_cast<std::size_t>(std::countr_zero(todo));
                const Cell d = table[i];
                const Cell nb = cur + d;
                if (!open_pred(nb)) continue;
                if (diagonal && pinch && pinch_blocked(cur.r, cur.c, d.r, d.c, open_pred)) continue;
                reached.insert_new_index(static_cast<std::size_t>(at + step[i]));
                queue.push_back(nb);
            }
            continue;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const Cell d = table[i];
            const Cell nb = cur + d;
            if (reached.contains(nb)) continue;
            if (!open_pred(nb)) continue;
            if (diagonal && pinch && pinch_blocked(cur.r, cur.c, d.r, d.c, open_pred)) continue;
            reached.insert(nb);
            queue.push_back(nb);
        }
    }
    return reached;
}

template <class Steps, class Take, class Visit>
bool MapGeometry::breadth_first(std::vector<Cell> starts, const Steps& steps, Take&& take,
                                Visit&& visit) {
    return walk_queue(starts, true, steps, take, visit);
}

template <class Steps, class Take, class Visit>
bool MapGeometry::walk_queue(std::vector<Cell>& queue, bool drop, const Steps& steps, Take& take,
                             Visit& visit) {
    // `head` is the front.
    std::size_t head = 0;
    while (head < queue.size()) {
        const Cell cur = queue[head++];
        if (drop && head >= 1024 && head * 2 >= queue.size()) {
            queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(head));
            head = 0;
        }
        const Walk at = take(cur);
        if (at == Walk::stop) return true;
        if (at == Walk::skip) continue;
        for (const Cell& d : steps) {
            const Cell nb = cur + d;
            const Walk w = visit(cur, nb);
            if (w == Walk::stop) return true;
            if (w == Walk::enter) queue.push_back(nb);
        }
    }
    return false;
}

}  // namespace brimsolt::grid::map_geometry
