/*
 * Measures step counts over the region map and shapes the curves that road legs bend along. A step
 * goes to any of the eight neighbours, and a cell without a value reads as the caller's fallback.
 * wall_distance_ counts steps from walls over the whole map. curve_field_ and CurveFlood count
 * steps from a curve's cells, the first in one go, the second only as far as the lookups ask. For
 * the curve itself, curve_controls_ draws random numbers, control_points_ turns them into two
 * control points, and _bezier_cells samples the cells, a list of the kind both curve floods take
 * as seeds.
 */
#include "stages/roads/corridor.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/cell_bounds.hpp"
#include "core/numbers.hpp"
#include "core/random.hpp"
#include "data/rmg_dirs.hpp"
#include "grid/cell_set.hpp"
#include "layout/region_grid.hpp"

namespace brimsolt::stages::roads::detail {

// Negative sizes become 0, so such a field holds no cell and every read gives the fallback. Cells
// start at -1, the mark for "no value"; 0 is a real distance.
CellField::CellField(int r0, int c0, int rows, int cols)
    : r0_(r0), c0_(c0), rows_(std::max(rows, 0)), cols_(std::max(cols, 0)),
      v_(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cols_), -1) {}

CellField::CellField(int r0, int c0, int rows, int cols, std::vector<std::int32_t> values)
    : r0_(r0), c0_(c0), rows_(std::max(rows, 0)), cols_(std::max(cols, 0)), v_(std::move(values)) {
    // A short list is padded with empty cells and a long one cut, so the index of every cell
    // inside the box stays valid.
    v_.resize(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cols_), -1);
    for (std::int32_t& v : v_) {
        // Every negative becomes the one empty mark, and the count is rebuilt here because these
        // values did not pass through set().
        if (v < 0) v = -1;
        count_ += v >= 0;
    }
}

std::int64_t CellField::get(Cell cell, std::int64_t fallback) const {
    if (!inside(cell)) return fallback;
    const std::int32_t v = v_[at(cell)];
    return v < 0 ? fallback : v;
}

// Cells outside the box are dropped silently, which curve_field_ relies on for curve cells beyond
// the region map. Values must be 0 or more, since a negative slot reads as empty; overwriting a
// held value leaves the count alone.
void CellField::set(Cell cell, std::int32_t value) {
    if (!inside(cell)) return;
    std::int32_t& slot = v_[at(cell)];
    if (slot < 0) ++count_;
    slot = value;
}

void CellField::each(const std::function<void(Cell, std::int32_t)>& visit) const {
    std::size_t i = 0;
    for (int r = 0; r < rows_; ++r)
        for (int c = 0; c < cols_; ++c, ++i)
            if (v_[i] >= 0) visit({r0_ + r, c0_ + c}, v_[i]);
}

// Copies only held values, clipped to the part of the box that overlaps the dim x dim square, so
// the caller's own filler stays wherever this field has none.
void CellField::write_into(std::int32_t* square, int dim) const {
    for (int r = std::max(r0_, 0); r < std::min(r0_ + rows_, dim); ++r)
        for (int c = std::max(c0_, 0); c < std::min(c0_ + cols_, dim); ++c)
            if (const std::int32_t v = v_[at({r, c})]; v >= 0)
                square[static_cast<std::size_t>(r) * static_cast<std::size_t>(dim) + static_cast<std::size_t>(c)] = v;
}

namespace {

// The region map read once into flat form: its cells in the map's order with their barrier
// mark, and a membership mask over their bounding box, so that a flood over the whole map
// tests membership by index.
struct RegionSnapshot {
    std::vector<std::pair<Cell, bool>> entries;
    int r0 = 0, c0 = 0, rows = 0, cols = 0;
    std::vector<std::uint8_t> mask;

    explicit RegionSnapshot(const RegionCells& region) {
        core::CellBounds box;
        region.each([&](Cell cell, bool barrier) {
            entries.push_back({cell, barrier});
            box.add(cell);
        });
        // An empty map keeps zero sizes and an empty mask; contains() then fails on its bounds
        // test before it touches the mask.
        if (box.empty()) return;
        r0 = box.r0;
        c0 = box.c0;
        rows = box.r1 - box.r0 + 1;
        cols = box.c1 - box.c0 + 1;
        mask.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), 0);
        for (const auto& [cell, barrier] : entries) mask[at(cell)] = 1;
    }

    std::size_t at(Cell cell) const {
        return static_cast<std::size_t>(cell.r - r0) * static_cast<std::size_t>(cols) +
               static_cast<std::size_t>(cell.c - c0);
    }
    // The bounds must be tested before the mask: at() casts the offsets to unsigned, so a cell
    // left of or above the box would turn into a wild index.
    bool contains(Cell cell) const {
        return cell.r >= r0 && cell.r < r0 + rows && cell.c >= c0 && cell.c < c0 + cols &&
               mask[at(cell)] != 0;
    }
    CellField empty_field() const { return CellField(r0, c0, rows, cols); }
};

// Floods level by level from the frontier over region cells without a value yet.
void flood_levels(const RegionSnapshot& region, CellField& field, std::vector<Cell> frontier) {
    std::vector<Cell> next;
    while (!frontier.empty()) {
        next.clear();
        for (const Cell& cur : frontier) {
            // The fallback 0 matters for a seed outside the field's box: it could not be stored,
            // yet its neighbours on the region map must still get 1.
            const auto d = static_cast<std::int32_t>(field.get(cur, 0));
            for (const Cell& step : data::rmg_dirs::_8NB) {
                const Cell nb = cur + step;
                if (!region.contains(nb) || field.has(nb)) continue;
                field.set(nb, d + 1);
                next.push_back(nb);
            }
        }
        frontier.swap(next);
    }
}

}  // namespace

CellField field_over_(const RegionCells& region) { return RegionSnapshot(region).empty_field(); }

namespace {

// Steps from every region cell of the box r0, c0, rows x cols to the nearest wall cell, the
// box's cells told apart by `fill(kind)`, which writes each cell's kind (KIND_NONE, KIND_REGION,
// KIND_BARRIER) into kind(cell) for the cells it knows; the rest stay KIND_NONE. The flood runs
// over the box with a ring of one cell around it, by index: a level-by-level flood gives every
// cell its least number of steps, whatever the order of the wall cells.
constexpr std::uint8_t KIND_NONE = 0, KIND_REGION = 1, KIND_BARRIER = 2;

template <class Fill>
CellField wall_flood(int r0, int c0, int rows, int cols, Fill&& fill) {
    // The ring stays KIND_NONE, which does two jobs: region cells on the box's edge see a missing
    // neighbour and count as walls, and an index plus a step never leaves the array. With 5
    // columns the width is 7, so the box's first cell has index 1 * 7 + 1 = 8 and the cell below
    // it 15.
    const int width = cols + 2;
    const std::size_t n = static_cast<std::size_t>(rows + 2) * static_cast<std::size_t>(width);
    const auto at = [&](Cell cell) {
        return static_cast<std::size_t>(cell.r - r0 + 1) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(cell.c - c0 + 1);
    };
    std::vector<std::uint8_t> kind(n, KIND_NONE);
    // The filler must stay inside the box, as at() checks nothing and a mark on the ring would
    // break the border that stops the flood.
    fill([&](Cell cell) -> std::uint8_t& { return kind[at(cell)]; });
    std::array<std::ptrdiff_t, 8> step{};
    for (std::size_t k = 0; k < step.size(); ++k)
        step[k] = static_cast<std::ptrdiff_t>(data::rmg_dirs::_8NB[k].r) * width + data::rmg_dirs::_8NB[k].c;
    std::vector<std::int32_t> dist(n, -1);
    std::vector<std::size_t> frontier, next;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const std::size_t i = at({r0 + r, c0 + c});
            if (kind[i] == KIND_NONE) continue;
            // A wall is a barrier cell or a region cell touching a cell that is off the map. In a
            // lone 3 x 3 block of plain region cells the eight outer ones get 0 and the centre
            // gets 1.
            bool wall = kind[i] == KIND_BARRIER;
            for (const std::ptrdiff_t d : step)
                wall = wall || kind[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + d)] == KIND_NONE;
            if (wall) {
                dist[i] = 0;
                frontier.push_back(i);
            }
        }
    for (std::int32_t level = 1; !frontier.empty(); ++level) {
        next.clear();
        for (const std::size_t i : frontier)
            for (const std::ptrdiff_t d : step) {
                const auto j = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + d);
                if (kind[j] == KIND_NONE || dist[j] >= 0) continue;
                dist[j] = level;
                next.push_back(j);
            }
        frontier.swap(next);
    }
    // Cuts the ring off again by copying each row from its first real column. Only cells off the
    // region map are still -1 here, since every connected patch of region cells has an edge cell
    // to flood from.
    std::vector<std::int32_t> values(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    for (int r = 0; r < rows; ++r)
        std::copy_n(dist.begin() + static_cast<std::ptrdiff_t>(at({r0 + r, c0})), cols,
                    values.begin() + static_cast<std::ptrdiff_t>(r) * cols);
    return CellField(r0, c0, rows, cols, std::move(values));
}

}  // namespace

CellField wall_distance_(const RegionCells& region_cells) {
    using layout::geometry_regions::detail::RegionGrid;
    // The quick way reads the kinds from the flat grid and needs one that holds the whole map: a
    // region cell missing from it would count as off the map and turn its neighbours into walls.
    // Without such a grid the entries are visited one by one below.
    if (const RegionGrid* grid = region_cells.whole_grid()) {
        // The box of the grid's region cells, then their kinds straight from the grid.
        core::CellBounds box;
        for (int r = 0; r < grid->dim(); ++r)
            for (int c = 0; c < grid->dim(); ++c)
                if (grid->code({r, c}) != RegionGrid::ABSENT) box.add({r, c});
        if (box.empty()) return CellField();
        return wall_flood(box.r0, box.c0, box.r1 - box.r0 + 1, box.c1 - box.c0 + 1, [&](const auto& kind) {
            for (int r = box.r0; r <= box.r1; ++r)
                for (int c = box.c0; c <= box.c1; ++c) {
                    const int code = grid->code({r, c});
                    if (code != RegionGrid::ABSENT) kind({r, c}) = code == RegionGrid::BARRIER ? KIND_BARRIER : KIND_REGION;
                }
        });
    }
    const RegionSnapshot region(region_cells);
    if (region.entries.empty()) return region.empty_field();
    return wall_flood(region.r0, region.c0, region.rows, region.cols, [&](const auto& kind) {
        for (const auto& [cell, barrier] : region.entries) kind(cell) = barrier ? KIND_BARRIER : KIND_REGION;
    });
}

// Curve cells inside the box get 0 even where the region map lacks them, so a curve crossing a gap
// still seeds both sides. The flood itself enters region cells only.
CellField curve_field_(const RegionCells& region_cells, const std::vector<Cell>& curve) {
    const RegionSnapshot region(region_cells);
    CellField field = region.empty_field();
    std::vector<Cell> seeds;
    for (const Cell& cell : curve) {
        if (field.has(cell)) continue;
        field.set(cell, 0);
        seeds.push_back(cell);
    }
    flood_levels(region, field, std::move(seeds));
    return field;
}

namespace {

// Both marks are negative, so get() answers either with the fallback. They differ for the flood:
// it may still fill an UNSET cell, while OFF_REGION records a failed region test so that it is not
// repeated.
constexpr std::int32_t UNSET = -1;
constexpr std::int32_t OFF_REGION = -2;
constexpr std::size_t SQUARE =
    static_cast<std::size_t>(grid::cell_set::DOMAIN_ROWS) * static_cast<std::size_t>(grid::cell_set::DOMAIN_COLS);

std::size_t square_at(Cell cell) {
    return static_cast<std::size_t>(cell.r) * static_cast<std::size_t>(grid::cell_set::DOMAIN_COLS) +
           static_cast<std::size_t>(cell.c);
}

}  // namespace

// Takes over the spare array if it has the full size, trusting that each cell in it is UNSET, as
// the destructor leaves it; this saves clearing the whole square for each leg. While it is taken
// the spare is empty, so a second flood on the same spare allocates its own. Repeated curve cells
// are seeded once.
CurveFlood::CurveFlood(InRegion in_region, const std::vector<Cell>& curve,
                       std::vector<std::int32_t>* spare,
                       const layout::geometry_regions::detail::RegionGrid* grid)
    : in_region_(std::move(in_region)), grid_(grid), spare_(spare) {
    if (spare_ && spare_->size() == SQUARE)
        cells_.swap(*spare_);
    else
        cells_.assign(SQUARE, UNSET);
    for (const Cell& cell : curve) {
        if (slot(cell) != UNSET) continue;
        mark(cell, 0);
        front_.push_back(cell);
    }
}

// Resets only the cells this flood wrote, then hands the array back. That works only if every
// write to cells_ is also noted in marked_; a missed one would show up as a stale distance in the
// next flood. If the spare is already filled again, this array is simply dropped.
CurveFlood::~CurveFlood() {
    if (!spare_ || !spare_->empty()) return;
    for (const std::size_t i : marked_) cells_[i] = UNSET;
    spare_->swap(cells_);
}

// Cells outside the dense square live in a map, where even a lookup adds an UNSET entry.
std::int32_t& CurveFlood::slot(Cell cell) const {
    if (!grid::cell_set::in_domain(cell)) return spill_.try_emplace(cell, UNSET).first->second;
    return cells_[square_at(cell)];
}

void CurveFlood::mark(Cell cell, std::int32_t value) const {
    if (grid::cell_set::in_domain(cell)) {
        cells_[square_at(cell)] = value;
        marked_.push_back(square_at(cell));
    } else {
        spill_[cell] = value;
    }
}

bool CurveFlood::region_has(Cell cell) const {
    using layout::geometry_regions::detail::RegionGrid;
    if (grid_ && grid_->in_square(cell)) return grid_->code(cell) != RegionGrid::ABSENT;
    return in_region_(cell);
}

// Advances the flood by one level. All front cells share the same distance d, so the first value a
// neighbour gets, d + 1, is its least and is never changed later.
void CurveFlood::grow() const {
    // A front cell inside the dense square's rim finds its neighbours' slots by offset.
    static constexpr std::array<std::ptrdiff_t, 8> OFFSET = [] {
        std::array<std::ptrdiff_t, 8> o{};
        for (std::size_t k = 0; k < 8; ++k)
            o[k] = static_cast<std::ptrdiff_t>(data::rmg_dirs::_8NB[k].r) * grid::cell_set::DOMAIN_COLS + data::rmg_dirs::_8NB[k].c;
        return o;
    }();
    next_.clear();
    for (const Cell& cur : front_) {
        // With a full row and column on each side, all eight neighbours lie in the square and
        // plain offsets are valid. On the rim an offset could wrap into the next row, so those
        // cells go through slot() and mark().
        const bool inner = cur.r >= 1 && cur.c >= 1 && cur.r + 1 < grid::cell_set::DOMAIN_ROWS &&
                           cur.c + 1 < grid::cell_set::DOMAIN_COLS;
        const std::size_t at = inner ? square_at(cur) : 0;
        const std::int32_t d = inner ? cells_[at] : slot(cur);
        for (std::size_t k = 0; k < 8; ++k) {
            const Cell nb = cur + data::rmg_dirs::_8NB[k];
            const std::size_t i = inner ? static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + OFFSET[k]) : 0;
            if ((inner ? cells_[i] : slot(nb)) != UNSET) continue;
            if (!region_has(nb)) {
                if (inner) {
                    cells_[i] = OFF_REGION;
                    marked_.push_back(i);
                } else {
                    mark(nb, OFF_REGION);
                }
                continue;
            }
            if (inner) {
                cells_[i] = d + 1;
                marked_.push_back(i);
            } else {
                mark(nb, d + 1);
            }
            next_.push_back(nb);
        }
    }
    front_.swap(next_);
}

// Grows the flood just until the cell has a value: one 5 steps from the curve takes five levels,
// and a nearer one asked for later is read directly. The answer does not depend on the order of
// the lookups. A region cell with no link to the curve runs the flood dry once, after which
// lookups no longer grow it.
std::int64_t CurveFlood::get(Cell cell, std::int64_t fallback) const {
    std::int32_t v = slot(cell);
    if (v == UNSET && !front_.empty()) {
        // A cell off the region map is never reached: no need to flood to the end to see it.
        if (!region_has(cell)) {
            mark(cell, OFF_REGION);
            return fallback;
        }
        while (v == UNSET && !front_.empty()) {
            grow();
            v = slot(cell);
        }
    }
    return v >= 0 ? v : fallback;
}

// Samples a cubic Bezier at steps + 1 even values of t, from p0 to p3, rounding each point to a
// cell. Cells may repeat when steps is large for the length, and the floods skip such repeats.
// steps must not be 0, because t divides by it.
std::vector<Cell> _bezier_cells(Cell p0, Cell p3, Point c1, Point c2, int steps) {
    std::vector<Cell> out;
    out.reserve(static_cast<std::size_t>(std::max(steps, 0)) + 1);
    const double ar = p0.r, ac = p0.c, dr = p3.r, dc = p3.c;
    for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(steps);
        const double u = 1.0 - t;
        const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        const double row = a * ar + b * c1.first + c * c2.first + d * dr;
        const double col = a * ac + b * c1.second + c * c2.second + d * dc;
        out.push_back({static_cast<int>(core::round_half_even(row)),
                       static_cast<int>(core::round_half_even(col))});
    }
    return out;
}

std::pair<Point, Point> control_points_(Cell p0, Cell p1, const CurveDraws& draws,
                                        const RoadTuning& t) {
    const double dr = p1.r - p0.r, dc = p1.c - p0.c;
    const double span = std::hypot(dr, dc);
    // The unit vector at right angles to the leg. The two cells must differ, or span is 0;
    // curve_controls_ makes sure of that with its minimum length.
    const double nr = -dc / span, nc = dr / span;
    const double swing = span * t.ROAD_BEZIER_SWING_;
    const auto point = [&](double frac, double keep, double share) {
        // Each control point picks its side separately: a keep below 0.75 stays on the drawn side,
        // any other goes opposite. Draws of 0.2 and 0.9 therefore give an S shape, 0.2 and 0.5 a
        // single bow. For a leg from (0, 0) to (0, 20) the normal is (-1, 0), so side 1 with keep
        // 0.2 moves the point at column 6.6 towards lower rows.
        const double s = keep < 0.75 ? draws.side : -draws.side;
        const double off = s * share * swing;
        return Point{p0.r + dr * frac + nr * off, p0.c + dc * frac + nc * off};
    };
    return {point(0.33, draws.keep1, draws.share1), point(0.66, draws.keep2, draws.share2)};
}

std::optional<std::pair<Point, Point>> curve_controls_(Cell p0, Cell p1, core::Random& rng,
                                                       const RoadTuning& t) {
    // A short leg returns before touching the generator. Offsets of 5 and 6 give about 7.8 and no
    // curve, while a straight 8 is long enough.
    if (std::hypot(static_cast<double>(p1.r - p0.r), static_cast<double>(p1.c - p0.c)) < 8)
        return std::nullopt;
    std::array<double, 2> sides{-1.0, 1.0};
    CurveDraws draws;
    // The order of these five draws is part of the result: swapping, adding or skipping one
    // changes this curve and whatever is drawn from the same generator afterwards.
    draws.side = rng.choice(sides);
    draws.keep1 = rng.random();
    draws.share1 = rng.uniform(0.45, 1.0);
    draws.keep2 = rng.random();
    draws.share2 = rng.uniform(0.45, 1.0);
    return control_points_(p0, p1, draws, t);
}

}  // namespace brimsolt::stages::roads::detail
