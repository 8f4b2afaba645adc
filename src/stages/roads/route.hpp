// The search that routes one road leg: best-first over (cell, heading) states, so that every
// step pays for how sharply it turns, under the road cost model (turns, noise, the curve
// corridor, walls, roads alongside, the skeleton, towns and the map edge). The portable search
// here is the reference; the native grid runs the same search in one call, and the dispatch
// can run both side by side and compare them (the route shadow).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/cell.hpp"
#include "stages/roads/tuning.hpp"

namespace brimsolt::grid::tile_map::detail {
class NativeTileMap_;
}

namespace brimsolt::stages::roads {

using Path = std::vector<Cell>;
// The phase (row wave, column wave) of a road's noise field.
using Phase = std::pair<double, double>;

namespace detail {

// Region of a cell as one route sees it: a zone the road may use, another zone, or the
// barrier (a cell without region counts as barrier).
enum class RouteRegion : std::uint8_t { ALLOWED, FOREIGN, BARRIER };

// What the route search reads of the generation context, cell by cell. One view serves one
// route: `region` answers for that route's allowed regions.
class RouteWorld {
public:
    virtual ~RouteWorld() = default;
    virtual bool in_diamond(Cell cell) const = 0;
    virtual RouteRegion region(Cell cell) const = 0;
    virtual bool is_water(Cell cell) const = 0;
    virtual bool is_gate_clear(Cell cell) const = 0;
    // The cell's occupancy bits (Occ).
    virtual std::uint32_t flags(Cell cell) const = 0;
    // Whether any of the eight neighbours carries any of `bits`.
    virtual bool any_flag_8nb(Cell cell, std::uint32_t bits) const = 0;
    // On the walkable skeleton: FREE_PATHS set and not blocking foot.
    virtual bool on_skeleton(Cell cell) const = 0;
    virtual bool is_town_body(Cell cell) const = 0;
    virtual bool is_town_halo(Cell cell) const = 0;
    // In the edge-ok set at margin 2.
    virtual bool edge_ok(Cell cell) const = 0;
    // Steps to the nearest wall; 99 for a cell the wall distance map lacks.
    virtual std::int64_t wall_dist(Cell cell) const = 0;
};

// A road leg's corridor distance: steps from a cell to the leg's curve, `fallback` for a cell
// without a value.
class CurveDist {
public:
    virtual ~CurveDist() = default;
    virtual std::int64_t get(Cell cell, std::int64_t fallback = 40) const = 0;
};

// Number of 45-degree steps between two headings, 0..4; ValueError for a step that is no
// heading.
int _turn_steps(Cell a, Cell b);

// The noise of a cell under `phase`, from 0 to ROAD_NOISE_AMP_.
double _road_noise(Cell cell, Phase phase, const RoadTuning& t);

// Arguments of one route besides its world.
struct RouteCall {
    Cell p0, p1;
    bool allow_barrier = false;  // regions_ok holds "barrier"
    bool block = true;
    Phase phase{0.0, 0.0};
    const CurveDist* curve_dist = nullptr;  // absent: no corridor term
    std::optional<Cell> start_dir;
};

// Whether the step d onto np, from a state whose heading is last_dir, may be taken, and its
// cost under `call` (noise included); absent when np may not be entered that way.
std::optional<double> _step_cost(const RouteWorld& world, const RouteCall& call,
                                 const RoadTuning& t, Cell np, std::optional<Cell> last_dir,
                                 Cell d);

// The portable search: the path from p0 to p1, both included, or absent.
std::optional<Path> _route_portable(const RouteWorld& world, const RouteCall& call,
                                    const RoadTuning& t = tuning_());

// The native search of the same route on the grid's own layers. `zones` are the integer
// members of the route's allowed regions; the grid's last corridor build serves as curve.
std::optional<Path> _route_native(const grid::tile_map::detail::NativeTileMap_& occ,
                                  const std::vector<int>& zones, const RouteCall& call);

// The dispatch: on a native grid the native search, unless the shadow is on, which runs the
// portable search beside it, counts the comparison, prints the first 12 mismatches and returns
// the portable path; without a native grid the portable search.
std::optional<Path> _route_dispatch(const RouteWorld& world,
                                    const grid::tile_map::detail::NativeTileMap_* native,
                                    const std::vector<int>& zones, const RouteCall& call,
                                    bool shadow = ROUTE_SHADOW_());

// One comparison of the route shadow: counts it, and prints the first 12 mismatches with
// `what` (the search compared) and both paths' lengths.
void _shadow_compare(const std::string& what, const std::optional<Path>& port, const std::optional<Path>& nat);

}  // namespace detail

}  // namespace brimsolt::stages::roads
