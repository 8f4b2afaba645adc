#include "stages/roads/components.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <optional>

#include "data/rmg_dirs.hpp"
#include "generator/map_state.hpp"
#include "grid/map_geometry.hpp"
#include "placement/placement.hpp"
#include "stages/roads/map_state_roads.hpp"
#include "stages/roads/road_nodes.hpp"
#include "stages/roads/tuning.hpp"
#include "stages/roads/state.hpp"

namespace brimsolt::stages::roads {

namespace {

using grid::map_geometry::MapGeometry;
using Walk = MapGeometry::Walk;
using grid::tile_map::Occ;

// Whether every cell of `targets` is reached from targets[0] over the cells `open` admits
// (eight directions); the walk ends as soon as the last one is reached.
template <class Open>
bool all_joined(const std::vector<Cell>& targets, const Open& open) {
    const CellSet wanted(targets.begin(), targets.end());
    if (wanted.size() <= 1) return true;
    CellSet seen{targets.front()};
    std::size_t reached = 1;
    return MapGeometry::breadth_first({targets.front()}, detail::DIR_RING_, [&](Cell, Cell nb) {
        if (!open(nb) || !seen.insert(nb)) return Walk::skip;
        if (wanted.contains(nb) && ++reached == wanted.size()) return Walk::stop;
        return Walk::enter;
    });
}

}  // namespace

std::vector<CellSet> _road_components(const CellSet& roads) {
    std::vector<CellSet> out;
    CellSet assigned;
    for (const Cell& seed : roads) {
        if (assigned.contains(seed)) continue;
        out.push_back(MapGeometry::flood(std::array<Cell, 1>{seed}, [&](Cell c) { return roads.contains(c); },
                                         true, false));
        assigned |= out.back();
    }
    return out;
}

CellSet _sole_door_cells(const std::vector<Cell>& doors, const CellSet& roads) {
    CellSet out;
    for (const Cell& d : doors) {
        std::optional<Cell> only;
        int hits = 0;
        for (const Cell& c : _visit_doorstep(d))
            if (roads.contains(c)) {
                ++hits;
                only = c;
            }
        if (hits == 1) out.insert(*only);
    }
    return out;
}

namespace {

std::vector<Cell> node_doors(const generator::MapState& ctx) {
    std::vector<Cell> doors;
    for (const RoadNode& n : _road_nodes(ctx)) doors.push_back(placement::_visit_of(ctx, n.anchor));
    return doors;
}

}  // namespace

CellSet _sole_door_cells(const generator::MapState& ctx, const CellSet& roads) {
    return _sole_door_cells(node_doors(ctx), roads);
}

namespace {

// Takes the road mark off the cells of `before` that `after` (a part of it) lacks: what laying
// `after` as the whole road would leave, writing only the cells that lose their mark.
void keep_only(generator::MapState& ctx, const CellSet& before, const CellSet& after) {
    for (const Cell& c : before - after) ctx.occ().discard_flag(c, Occ::ROAD);
}

}  // namespace

void _thin_road(generator::MapState& ctx) {
    const std::shared_ptr<const CellSet> before = ctx.road();
    CellSet roads = *before;
    const CellSet corridor = ctx._gate_clear ? *ctx._gate_clear : CellSet();
    const std::vector<Cell> doors = node_doors(ctx);
    const auto& occ = ctx.occ();
    const detail::KeepTest keep = [&](Cell cell, const CellSet& sole) {
        if (corridor.contains(cell) || sole.contains(cell)) return true;
        if (occ.has_flag(cell, Occ::VISIT_CELLS)) return true;
        for (const Cell& d : detail::DIR_RING_)
            if (occ.has_flag(cell + d, Occ::VISIT_CELLS)) return true;
        return false;
    };
    detail::thin_(roads, keep, [&](const CellSet& r) { return _sole_door_cells(doors, r); });
    keep_only(ctx, *before, roads);
}

void _open_zone_rings(generator::MapState& ctx, const domain::ZoneId& zone) {
    CellSet roads = *ctx.road();
    _open_zone_rings(ctx, zone, roads);
}

void _open_zone_rings(generator::MapState& ctx, const domain::ZoneId& zone, CellSet& roads) {
    const auto in_zone = [&](Cell c) {
        const RegionValue* value = detail::region_at(ctx, c);
        return value && *value == zone;
    };
    const CellSet& all = roads;
    CellSet zone_roads;
    for (const Cell& c : all)
        if (in_zone(c)) zone_roads.insert(c);
    if (zone_roads.size() < 3) return;
    const CellSet none;
    const CellSet& lines = ctx._gate_lines ? *ctx._gate_lines : none;
    const std::optional<CellSet>& kept_ends = stages::roads::caches(ctx).road_ends;
    const CellSet& ends = kept_ends ? *kept_ends : none;
    const std::vector<Cell> dests = _road_destinations(ctx);
    const CellSet doors(dests.begin(), dests.end());
    const auto is_terminus = [&](Cell c) {
        if (lines.contains(c) || ends.contains(c) || doors.contains(c)) return true;
        for (const Cell& d : data::rmg_dirs::_8NB)
            if (doors.contains(c + d)) return true;
        return false;
    };
    // The road cells outside the zone stay and hold on to what they join: a zone road that
    // meets the network only through a gate-lane cell beyond the zone is no dead branch.
    CellSet outside;
    for (const Cell& c : all)
        if (!in_zone(c)) outside.insert(c);
    if (!detail::open_rings_(zone_roads, is_terminus, &outside)) return;
    CellSet keep = zone_roads;
    keep |= outside;
    keep_only(ctx, all, keep);
    roads = std::move(keep);
}

namespace detail {

bool redundant_(const CellSet& roads, Cell cell) {
    std::vector<Cell> nbrs;
    for (const Cell& d : DIR_RING_)
        if (roads.contains(cell + d)) nbrs.push_back(cell + d);
    if (nbrs.size() < 3) return false;
    const auto in_window = [&](Cell c) {
        return c != cell && std::abs(c.r - cell.r) <= 2 && std::abs(c.c - cell.c) <= 2 &&
               roads.contains(c);
    };
    return all_joined(nbrs, in_window);
}

void thin_(CellSet& roads, const KeepTest& keep, const DoorCells& doors_of) {
    for (bool changed = true; changed;) {
        changed = false;
        const CellSet doors = doors_of(roads);
        const std::vector<Cell> snapshot(roads.begin(), roads.end());
        for (const Cell& cell : snapshot)
            if (!keep(cell, doors) && redundant_(roads, cell)) {
                roads.erase(cell);
                changed = true;
            }
    }
}

namespace {

// The cut cells of a cell set under eight-way steps: the cells whose removal splits their
// component (a cell with a neighbour is a cut exactly when its neighbours no longer join
// without it). One depth-first walk over the set with discovery times and low links.
class CutCells {
public:
    explicit CutCells(const CellSet& cells) {
        if (cells.empty()) return;
        for (const Cell& c : cells) {
            r0_ = std::min(r0_, c.r);
            r1_ = std::max(r1_, c.r);
            c0_ = std::min(c0_, c.c);
            c1_ = std::max(c1_, c.c);
        }
        cols_ = c1_ - c0_ + 1;
        slot_.assign(static_cast<std::size_t>(r1_ - r0_ + 1) * static_cast<std::size_t>(cols_), -1);
        for (const Cell& c : cells) {
            slot_[at(c)] = static_cast<std::int32_t>(cells_.size());
            cells_.push_back(c);
        }
        const std::size_t n = cells_.size();
        std::vector<std::int32_t> disc(n, 0), low(n, 0), parent(n, -1);
        std::vector<std::uint8_t> next(n, 0);
        cut_.assign(n, 0);
        std::vector<std::int32_t> stack;
        std::int32_t time = 0;
        for (std::size_t root = 0; root < n; ++root) {
            if (disc[root]) continue;
            int root_children = 0;
            disc[root] = low[root] = ++time;
            stack.push_back(static_cast<std::int32_t>(root));
            while (!stack.empty()) {
                const auto v = static_cast<std::size_t>(stack.back());
                if (next[v] < detail::DIR_RING_.size()) {
                    const std::int32_t w = slot(cells_[v] + detail::DIR_RING_[next[v]++]);
                    if (w < 0) continue;
                    const auto wi = static_cast<std::size_t>(w);
                    if (!disc[wi]) {
                        parent[wi] = static_cast<std::int32_t>(v);
                        disc[wi] = low[wi] = ++time;
                        stack.push_back(w);
                        if (v == root) ++root_children;
                    } else if (w != parent[v]) {
                        low[v] = std::min(low[v], disc[wi]);
                    }
                    continue;
                }
                stack.pop_back();
                const std::int32_t p = parent[v];
                if (p < 0) continue;
                const auto pi = static_cast<std::size_t>(p);
                low[pi] = std::min(low[pi], low[v]);
                if (pi != root && low[v] >= disc[pi]) cut_[pi] = 1;
            }
            if (root_children >= 2) cut_[root] = 1;
        }
    }
    bool is_cut(Cell c) const {
        const std::int32_t k = slot(c);
        return k >= 0 && cut_[static_cast<std::size_t>(k)];
    }

private:
    std::size_t at(Cell c) const {
        return static_cast<std::size_t>(c.r - r0_) * static_cast<std::size_t>(cols_) +
               static_cast<std::size_t>(c.c - c0_);
    }
    std::int32_t slot(Cell c) const {
        if (c.r < r0_ || c.r > r1_ || c.c < c0_ || c.c > c1_) return -1;
        return slot_[at(c)];
    }

    int r0_ = INT32_MAX, r1_ = INT32_MIN, c0_ = INT32_MAX, c1_ = INT32_MIN, cols_ = 0;
    std::vector<std::int32_t> slot_;
    std::vector<Cell> cells_;
    std::vector<std::uint8_t> cut_;
};

}  // namespace

bool open_rings_(CellSet& zone_roads, const std::function<bool(Cell)>& is_terminus, const CellSet* fixed) {
    // A work list in queue order: a cell taken out queues its road neighbours again, and a
    // cell leaves the list when it is taken, so it may be queued once more later.
    std::vector<Cell> starts;
    CellSet queued;
    for (const Cell& c : zone_roads)
        if (!is_terminus(c)) {
            starts.push_back(c);
            queued.insert(c);
        }
    bool removed = false;
    // The cut cells of the zone roads as they stand, worked out again after a removal when
    // next asked.
    std::optional<CutCells> cuts;
    const auto take = [&](Cell c) {
        queued.erase(c);
        // Taking c out leaves the number of components as it was exactly when c has a road
        // neighbour and its road neighbours stay joined without it: when it is no cut cell.
        std::vector<Cell> nbrs;
        for (const Cell& d : DIR_RING_)
            if (zone_roads.contains(c + d)) nbrs.push_back(c + d);
        if (nbrs.empty()) return Walk::skip;
        if (nbrs.size() > 1) {
            if (!cuts) cuts.emplace(zone_roads);
            if (cuts->is_cut(c)) return Walk::skip;
        }
        // With fixed road cells beside it, those must stay joined to the rest as well.
        if (fixed) {
            std::vector<Cell> all_nbrs;
            for (const Cell& d : DIR_RING_)
                if (zone_roads.contains(c + d) || fixed->contains(c + d)) all_nbrs.push_back(c + d);
            if (all_nbrs.size() > nbrs.size() &&
                !all_joined(all_nbrs, [&](Cell x) { return x != c && (zone_roads.contains(x) || fixed->contains(x)); }))
                return Walk::skip;
        }
        zone_roads.erase(c);
        cuts.reset();
        removed = true;
        return Walk::enter;
    };
    const auto requeue = [&](Cell, Cell n) {
        return zone_roads.contains(n) && !is_terminus(n) && queued.insert(n) ? Walk::enter : Walk::skip;
    };
    MapGeometry::breadth_first(std::move(starts), data::rmg_dirs::_8NB, take, requeue);
    return removed;
}

}  // namespace detail

}  // namespace brimsolt::stages::roads
