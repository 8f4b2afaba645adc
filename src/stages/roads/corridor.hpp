// The two distance fields that shape every road: the wall distance (steps from each cell of
// the region map to the nearest barrier or rim cell, once per generation) and the curve
// corridor of one road leg (a cubic Bezier curve from the leg's start to its end, bowed
// sideways at random, sampled into cells, and every cell's distance from those cells).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "core/cell.hpp"
#include "stages/roads/route.hpp"

namespace brimsolt::core {
class Random;
}

namespace brimsolt::layout::geometry_regions::detail {
class RegionGrid;  // a flat snapshot of the region map
}

namespace brimsolt::stages::roads::detail {

// A control point of a curve: (row, col) as reals.
using Point = std::pair<double, double>;

// What the distance fields read of the region map: its cells with whether each is a barrier
// cell, and membership; and, when there is one, a flat grid that holds every cell of the map
// (the fields are the same whatever the order of the cells).
class RegionCells {
public:
    virtual ~RegionCells() = default;
    virtual void each(const std::function<void(Cell cell, bool barrier)>& visit) const = 0;
    virtual bool contains(Cell cell) const = 0;
    virtual const layout::geometry_regions::detail::RegionGrid* whole_grid() const { return nullptr; }
};

// A map from cell to a non-negative number of steps over one rectangle of cells; a cell
// without a value reads the caller's fallback.
class CellField final : public CurveDist {
public:
    CellField() = default;
    // An empty field over the rows r0 .. r0 + rows - 1 and columns c0 .. c0 + cols - 1.
    CellField(int r0, int c0, int rows, int cols);
    // The field over that box with `values` (rows * cols of them in row order, a negative one
    // for a cell without value).
    CellField(int r0, int c0, int rows, int cols, std::vector<std::int32_t> values);

    std::int64_t get(Cell cell, std::int64_t fallback = 40) const override;
    bool has(Cell cell) const { return get(cell, -1) >= 0; }
    void set(Cell cell, std::int32_t value);
    // Number of cells with a value.
    std::size_t size() const { return count_; }
    // Calls `visit` for every cell with a value, in ascending (row, col) order.
    void each(const std::function<void(Cell, std::int32_t)>& visit) const;
    // Writes the value of every cell with one into `square`, dim x dim values in row order,
    // for the cells of the square.
    void write_into(std::int32_t* square, int dim) const;

private:
    bool inside(Cell cell) const {
        return cell.r >= r0_ && cell.r < r0_ + rows_ && cell.c >= c0_ && cell.c < c0_ + cols_;
    }
    std::size_t at(Cell cell) const {
        return static_cast<std::size_t>(cell.r - r0_) * static_cast<std::size_t>(cols_) +
               static_cast<std::size_t>(cell.c - c0_);
    }
    int r0_ = 0, c0_ = 0, rows_ = 0, cols_ = 0;
    std::vector<std::int32_t> v_;
    std::size_t count_ = 0;
};

// An empty field over the bounding box of the region map's cells.
CellField field_over_(const RegionCells& region);

// Steps from every reachable region cell to the nearest wall cell: a barrier cell, or a cell
// with one of its eight neighbours off the region map.
CellField wall_distance_(const RegionCells& region);

// Distance from each region cell to the nearest of the curve cells, flooded over region cells
// (curve cells are region cells and read 0).
CellField curve_field_(const RegionCells& region, const std::vector<Cell>& curve);

// The same distances as curve_field_, flooded ring by ring only as far as they are read: a
// route reads the cells near its way, so a leg pays for the ground its search covers, not for
// the whole map. `in_region` answers region membership, asked at most once a cell; `grid`,
// if given, answers instead for the cells of its square (a cell of the region map is one whose
// code is not ABSENT). `spare`, if given, lends the per-cell array (every cell unset, or
// empty) and gets it back, unset again, when the flood ends; it must outlive the flood.
class CurveFlood final : public CurveDist {
public:
    using InRegion = std::function<bool(Cell)>;
    CurveFlood(InRegion in_region, const std::vector<Cell>& curve,
               std::vector<std::int32_t>* spare = nullptr,
               const layout::geometry_regions::detail::RegionGrid* grid = nullptr);
    ~CurveFlood() override;
    CurveFlood(const CurveFlood&) = delete;
    CurveFlood& operator=(const CurveFlood&) = delete;

    std::int64_t get(Cell cell, std::int64_t fallback = 40) const override;

private:
    std::int32_t& slot(Cell cell) const;
    // Gives the cell a mark: its distance, or OFF_REGION.
    void mark(Cell cell, std::int32_t value) const;
    bool region_has(Cell cell) const;
    void grow() const;

    InRegion in_region_;
    const layout::geometry_regions::detail::RegionGrid* grid_;
    std::vector<std::int32_t>* spare_;
    // Per cell of the dense square: UNSET, OFF_REGION or the distance; cells outside it in
    // `spill_`. `marked_` lists the square's cells to unset at the end.
    mutable std::vector<std::int32_t> cells_;
    mutable std::map<Cell, std::int32_t> spill_;
    mutable std::vector<std::size_t> marked_;
    // The last ring reached; empty once the flood is done.
    mutable std::vector<Cell> front_, next_;
};

// steps + 1 samples of the cubic Bezier curve p0, c1, c2, p3, each rounded to its cell
// (halves to even), repeats kept.
std::vector<Cell> _bezier_cells(Cell p0, Cell p3, Point c1, Point c2, int steps = 200);

// The draws that bow one leg's curve: the side, then for each control point whether it
// stays on that side (a random() draw) and its share of the swing (a uniform draw).
struct CurveDraws {
    double side = 1.0;
    double keep1 = 0.0, share1 = 0.0;
    double keep2 = 0.0, share2 = 0.0;
};
// The control points of the leg p0 -> p1 (at least 8 long) under those draws.
std::pair<Point, Point> control_points_(Cell p0, Cell p1, const CurveDraws& draws,
                                        const RoadTuning& t = tuning_());

// The two control points of a leg's curve, or absent for a leg shorter than 8 (then nothing is
// drawn). Draws choice, random, uniform, random, uniform from `rng`.
std::optional<std::pair<Point, Point>> curve_controls_(Cell p0, Cell p1, core::Random& rng,
                                                       const RoadTuning& t = tuning_());

}  // namespace brimsolt::stages::roads::detail
