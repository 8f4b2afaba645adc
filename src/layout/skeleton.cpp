#include "layout/skeleton.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>

#include "core/cell_text.hpp"
#include "core/console.hpp"
#include "data/rmg_dirs.hpp"
#include "grid/map_cells.hpp"
#include "grid/map_geometry.hpp"
#include "layout/passages.hpp"
#include "layout/region_grid.hpp"
#include "layout/state.hpp"

namespace brimsolt::layout::geometry_regions {

using detail::RegionGrid;
using detail::region_snapshot;
using data::rmg_dirs::_4NB;

namespace {

constexpr int UNREACHED = 1073741824;

std::ostream& operator<<(std::ostream& os, Cell c) { return os << "(" << c.r << ", " << c.c << ")"; }

void warn_no_bridge(MapState& ctx, const GateRecord& rec, const std::string& zone) {
    core::console() << "    !! gate " << rec.cell << " dir=" << rec.dir
                    << ": the 1-wide punch never reached zone " << zone << " within "
                    << _PUNCH_CAP << " cells \u2014 that side has NO bridge\n";
    ctx.faults.push_back("link " + rec.conn.zone_a.str() + "-" + rec.conn.zone_b.str() + ": the gate at " +
                         cell_text(rec.cell) + " has no way into zone " + zone);
}

// The region codes in a square one cell wider all round than the region grid's, so that the
// four neighbours of any cell of the grid have an index without a bounds test; indices step
// by `side` a row.
struct PaddedCodes {
    explicit PaddedCodes(const RegionGrid& grid)
        : side(static_cast<std::size_t>(grid.dim()) + 2), codes(side * side, RegionGrid::ABSENT) {
        for (int r = 0; r < grid.dim(); ++r)
            for (int c = 0; c < grid.dim(); ++c) codes[at({r, c})] = grid.code({r, c});
    }
    // A cell of the grid or one step outside it.
    std::size_t at(Cell c) const {
        return static_cast<std::size_t>(c.r + 1) * side + static_cast<std::size_t>(c.c + 1);
    }
    Cell cell(std::size_t i) const {
        return {static_cast<int>(i / side) - 1, static_cast<int>(i % side) - 1};
    }
    // The offsets of _4NB's steps.
    std::array<std::ptrdiff_t, 4> steps() const {
        const auto w = static_cast<std::ptrdiff_t>(side);
        return {-w, w, -1, 1};
    }

    std::size_t side;
    std::vector<int> codes;
};
static_assert(_4NB[0] == Cell{-1, 0} && _4NB[1] == Cell{1, 0} && _4NB[2] == Cell{0, -1} && _4NB[3] == Cell{0, 1});

// Per-cell scratch arrays over the padded square, reused zone after zone: each zone resets the
// cells it touched.
struct Scratch {
    explicit Scratch(std::size_t n)
        : dist(n, -1), free(n, 0), cover(n, UNREACHED), mark(n, 0), parent(n, 0) {}
    std::vector<int> dist;
    std::vector<char> free;
    // Steps from the cell to the root or the nearest path cell added so far, exact up to the
    // span (a cell farther off may hold more than its distance).
    std::vector<int> cover;
    std::vector<std::uint32_t> mark;  // stamp of the search that last reached the cell
    std::vector<std::size_t> parent;
    std::uint32_t stamp = 0;
};

// The skeleton of one zone: the random tree and its door links; returns the tree's cells.
std::vector<Cell> grow_zone(MapState& ctx, const RegionGrid& grid, const PaddedCodes& pad,
                            const std::vector<Cell>& cells, int k, Cell centre, int span, CellSet& lines,
                            Scratch& s) {
    const std::array<std::ptrdiff_t, 4> steps = pad.steps();
    const auto in_zone = [&](std::size_t i) { return pad.codes[i] == k; };
    const auto dist_of = [&](std::size_t i) {
        if (!in_zone(i)) return UNREACHED;
        const int d = s.dist[i];
        return d < 0 ? UNREACHED : d;
    };

    Cell root = cells.front();
    std::int64_t best = -1;
    for (const Cell& c : cells) {
        const std::int64_t dr = c.r - centre.r, dc = c.c - centre.c;
        const std::int64_t d2 = dr * dr + dc * dc;
        if (best < 0 || d2 < best) {
            best = d2;
            root = c;
        }
    }
    const std::size_t root_at = pad.at(root);
    std::vector<Cell> free_list{root};
    s.free[root_at] = 1;
    const auto add_free = [&](std::size_t i) {
        if (!s.free[i]) {
            s.free[i] = 1;
            free_list.push_back(pad.cell(i));
        }
    };

    // Distances from the root inside the zone, in discovery order.
    std::vector<std::size_t> order{root_at};
    s.dist[root_at] = 0;
    for (std::size_t head = 0; head < order.size(); ++head) {
        const std::size_t cur = order[head];
        for (const std::ptrdiff_t d : steps) {
            const std::size_t n = cur + d;
            if (in_zone(n) && s.dist[n] < 0) {
                s.dist[n] = s.dist[cur] + 1;
                order.push_back(n);
            }
        }
    }
    // The cells beyond the span, farthest first, in discovery order within one distance (the
    // discovery order lists them by distance already: its far end reversed run by run).
    std::vector<std::size_t> far_cells;
    for (std::size_t end = order.size(); end > 0;) {
        const int d = s.dist[order[end - 1]];
        if (d <= span) break;
        std::size_t begin = end;
        while (begin > 0 && s.dist[order[begin - 1]] == d) --begin;
        far_cells.insert(far_cells.end(), order.begin() + static_cast<std::ptrdiff_t>(begin),
                         order.begin() + static_cast<std::ptrdiff_t>(end));
        end = begin;
    }
    for (const std::size_t i : order) s.cover[i] = s.dist[i];

    // A cell within `span` steps of the root or of a path is covered; a path cell is on the
    // tree, which a walk from it reaches at once.
    std::vector<std::size_t> path, cands;
    std::vector<std::pair<std::size_t, int>> queue;
    for (const std::size_t f : far_cells) {
        if (s.cover[f] <= span || s.free[f]) continue;
        // Downhill walk to the tree along a random shortest route.
        path.clear();
        std::size_t cur = f;
        while (dist_of(cur) > 0 && !s.free[cur]) {
            path.push_back(cur);
            cands.clear();
            const int want = dist_of(cur) - 1;
            for (const std::ptrdiff_t d : steps) {
                if (dist_of(cur + d) == want) cands.push_back(cur + d);
            }
            if (cands.empty()) break;
            cur = ctx.rng.choice(cands);
        }
        for (const std::size_t p : path) add_free(p);
        // Everything within `span` of the new path is covered: the walk from the path goes on
        // only through cells it brings nearer, since the cells beyond one it does not are no
        // nearer to the path than to what covered it.
        queue.clear();
        for (const std::size_t p : path) {
            s.cover[p] = 0;
            queue.push_back({p, 0});
        }
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const auto [c, step] = queue[head];
            if (step >= span) continue;
            for (const std::ptrdiff_t d : steps) {
                const std::size_t n = c + d;
                if (!in_zone(n) || s.cover[n] <= step + 1) continue;
                s.cover[n] = step + 1;
                queue.push_back({n, step + 1});
            }
        }
    }

    // Door links: each gate-line cell of the zone joins the tree by a shortest way.
    std::vector<std::size_t> doors;
    lines.for_each([&](Cell c) {
        if (grid.code(c) == k) doors.push_back(pad.at(c));
    });
    std::vector<std::size_t> bfs;
    for (const std::size_t a : doors) {
        if (s.free[a]) continue;
        const std::uint32_t stamp = ++s.stamp;
        bfs.assign(1, a);
        s.mark[a] = stamp;
        std::optional<std::size_t> hit;  // queue position of the first tree cell taken
        for (std::size_t head = 0; head < bfs.size(); ++head) {
            const std::size_t c = bfs[head];
            if (s.free[c]) {
                hit = head;
                break;
            }
            for (const std::ptrdiff_t d : steps) {
                const std::size_t n = c + d;
                if (!in_zone(n) || s.mark[n] == stamp) continue;
                s.mark[n] = stamp;
                s.parent[n] = head;
                bfs.push_back(n);
            }
        }
        if (hit) {
            // The hit and every cell back along the chain to `a`.
            for (std::size_t pos = *hit;; pos = s.parent[bfs[pos]]) {
                add_free(bfs[pos]);
                if (pos == 0) break;
            }
            continue;
        }
        // No tree cell in reach: open a barrier shoulder toward a diagonal zone cell.
        const Cell door = pad.cell(a);
        for (const Cell& off : _DIAG_NB) {
            const Cell dg = door + off;
            if (grid.code(dg) != k) continue;
            bool opened = false;
            for (const Cell sh : {Cell{door.r, dg.c}, Cell{dg.r, door.c}}) {
                if (grid.is_barrier(sh) && ctx.geo().in_diamond(sh.r, sh.c)) {
                    add_free(a);
                    add_free(pad.at(sh));
                    add_free(pad.at(dg));
                    lines.insert(sh);
                    opened = true;
                    break;
                }
            }
            if (opened) break;
        }
    }

    for (const std::size_t i : order) {
        s.dist[i] = -1;
        s.cover[i] = UNREACHED;
    }
    for (const Cell& c : free_list) s.free[pad.at(c)] = 0;
    return free_list;
}

}  // namespace

namespace {

// fractalize on a snapshot of the context's region map (which it does not write).
void fractalize_on(MapState& ctx, const RegionGrid& grid, int span) {
    layout::caches(ctx).area_possible = {};
    ctx.set_free_paths(CellSet{});
    const std::vector<domain::ZoneId> zones = ctx.all_zones;

    CellSet lines;
    for (GateRecord& rec : ctx.gate_list) {
        GatePunch p = punch_line(ctx, rec);
        rec.near_door = p.near_door;
        rec.far_door = p.far_door;
        lines.insert_all(p.line);
        rec.line = std::move(p.line);
        if (!rec.near_door) warn_no_bridge(ctx, rec, rec.near.str());
        if (!rec.far_door) warn_no_bridge(ctx, rec, rec.far.str());
    }
    ctx._gate_lines = std::move(lines);
    CellSet& gate_lines = *ctx._gate_lines;

    std::vector<std::vector<Cell>> by_code(grid.num_codes());
    for (int r = 0; r < grid.dim(); ++r) {
        for (int c = 0; c < grid.dim(); ++c) {
            const int k = grid.code({r, c});
            if (k >= 0) by_code[static_cast<std::size_t>(k)].push_back({r, c});
        }
    }
    const PaddedCodes pad(grid);
    Scratch scratch(pad.codes.size());
    static const std::vector<Cell> no_cells;
    for (const domain::ZoneId& zone : zones) {
        const int k = grid.code_of(zone);
        const auto& cells = k >= 0 ? by_code[static_cast<std::size_t>(k)] : no_cells;
        layout::caches(ctx).area_possible.insert_or_assign(zone, CellSet(cells.begin(), cells.end()));
        if (cells.empty()) continue;
        const auto tree =
            grow_zone(ctx, grid, pad, cells, k, ctx.zc.at(zone), span, gate_lines, scratch);
        ctx.add_free_paths(tree);
    }
    std::vector<Cell> through;
    gate_lines.for_each([&](Cell c) {
        if (grid.has(c)) through.push_back(c);
    });
    ctx.add_free_paths(through);
}

}  // namespace

void fractalize(MapState& ctx, int span) { fractalize_on(ctx, RegionGrid(ctx), span); }

namespace {

CellSet open_shoulders(const RegionGrid& grid, const CellSet& cells) {
    CellSet out = cells;
    cells.for_each([&](Cell c) {
        for (const Cell& d : _DIAG_NB) {
            if (!cells.contains(c + d)) continue;
            const Cell row_shift{c.r + d.r, c.c}, col_shift{c.r, c.c + d.c};
            if (out.contains(row_shift) || out.contains(col_shift)) continue;
            if (grid.is_open_region(row_shift))
                out.insert(row_shift);
            else if (grid.is_open_region(col_shift))
                out.insert(col_shift);
        }
    });
    return out;
}

}  // namespace

CellSet _open_diagonal_shoulders(const MapState& ctx, const CellSet& cells) {
    return open_shoulders(RegionGrid(ctx), cells);
}

void build_walkable(MapState& ctx, int span, int dilate) {
    const RegionGrid grid(ctx);
    fractalize_on(ctx, grid, span);
    CellSet base = ctx.free_paths()._as_set();
    for (int pass = 0; pass < dilate; ++pass) {
        CellSet grown;
        base.for_each([&](Cell c) {
            for (int dr = -1; dr <= 1; ++dr) {
                for (int dc = -1; dc <= 1; ++dc) {
                    const Cell n{c.r + dr, c.c + dc};
                    if (grid.is_open_region(n)) grown.insert(n);
                }
            }
        });
        base |= grown;
    }
    if (ctx._gate_lines) {
        ctx._gate_lines->for_each([&](Cell c) {
            if (grid.has(c)) base.insert(c);
        });
    }
    ctx.set_free_paths(open_shoulders(grid, base));
    ctx._gate_clear = ctx._gate_lines ? *ctx._gate_lines : CellSet{};
}

// ====================================================================== visit grafting

bool graft_visit(MapState& ctx, Cell v, const CellSet& avoid) {
    const grid::map_cells::MapCells& cells = *ctx.cells;
    if (cells.is_skeleton(v)) return true;
    for (const Cell& d : _4NB) {
        if (cells.is_skeleton(v + d)) return true;
    }
    // Bodies are the SOLID cells; grafting only adds skeleton flags, so reading the grid
    // during the search sees the same bodies as a snapshot taken at the start.
    const auto& occ = *cells.occ;
    static const CellSet no_gates;
    const CellSet& gates = ctx._gate_lines ? *ctx._gate_lines : no_gates;
    const auto& region = ctx.region();
    const auto& geo = ctx.geo();
    const RegionGrid* snapshot = region_snapshot(ctx);
    // The region test of a cell: 0 none, 1 barrier, 2 any other value.
    const auto region_kind = [&](Cell c) {
        if (snapshot && snapshot->in_square(c)) {
            const int code = snapshot->code(c);
            return code == RegionGrid::ABSENT ? 0 : code == RegionGrid::BARRIER ? 1 : 2;
        }
        auto it = region.find(c);
        if (it == region.end()) return 0;
        return it->second.is_barrier() ? 1 : 2;
    };
    // The region look-up costs the most (without a snapshot), so it comes last.
    const auto walk_ok = [&](Cell c) {
        if (!geo.in_diamond(c.r, c.c)) return false;
        if (occ.has_flag(c, grid::tile_map::Occ::SOLID) || avoid.contains(c)) return false;
        const int kind = region_kind(c);
        return kind == 2 || (kind == 1 && gates.contains(c));
    };

    std::vector<Cell> queue{v};
    std::vector<std::size_t> parent{0};
    CellSet reached{v};
    std::optional<std::size_t> hit;
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const Cell c = queue[head];
        if (head > 0 && cells.is_skeleton(c)) {
            hit = head;
            break;
        }
        for (const Cell& d : _4NB) {
            const Cell n = c + d;
            if (reached.contains(n) || !walk_ok(n)) continue;
            reached.insert(n);
            queue.push_back(n);
            parent.push_back(head);
        }
    }
    if (!hit) return false;
    for (std::size_t at = *hit;; at = parent[at]) {
        const Cell c = queue[at];
        ctx.add_free_path(c);
        for (const Cell& d : _4NB) {
            const Cell n = c + d;
            if (walk_ok(n) && !gates.contains(n) && region_kind(n) != 1) ctx.add_free_path(n);
        }
        if (at == 0) break;
    }
    return true;
}

bool graft_visit(MapState& ctx, Cell v, const std::vector<Cell>& avoid) {
    return graft_visit(ctx, v, CellSet(avoid.begin(), avoid.end()));
}

}  // namespace brimsolt::layout::geometry_regions

namespace brimsolt::layout {

bool CellServices::graft_visit(core::Cell v, const std::vector<core::Cell>& avoid) {
    return geometry_regions::graft_visit(ctx_, v, avoid);
}

void install_cell_services(generator::MapState& ctx) {
    ctx.install_services(std::make_unique<CellServices>(ctx));
}

}  // namespace brimsolt::layout

namespace brimsolt::layout::geometry_regions {

// ====================================================================== zone depth

const grid::cell_set::CellMap<int>& zone_depth(MapState& ctx) {
    std::shared_ptr<ZoneDepth>& kept = layout::caches(ctx).zone_depth;
    if (kept) return kept->depth;
    // The snapshot in force when there is one (it is the map as it stands), else a grid of
    // its own. The depths of a breadth-first flood from every zone's rim do not depend on
    // the order of the rim cells, so the square is walked row by row.
    std::optional<RegionGrid> own;
    const RegionGrid* in_force = region_snapshot(ctx);
    if (!in_force || in_force->dim() != ctx.s + 2) in_force = &own.emplace(ctx);
    const RegionGrid& grid = *in_force;
    const int dim = grid.dim();
    std::vector<int> depth(static_cast<std::size_t>(dim) * static_cast<std::size_t>(dim), -1);
    std::vector<Cell> queue;
    for (int r = 0; r < dim; ++r)
        for (int c = 0; c < dim; ++c) {
            const Cell cell{r, c};
            const int k = grid.code(cell);
            if (k < 0) continue;
            for (const Cell& d : data::rmg_dirs::_8NB) {
                if (grid.code(cell + d) != k) {
                    depth[grid.index(cell)] = 0;
                    queue.push_back(cell);
                    break;
                }
            }
        }
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const Cell c = queue[head];
        const int k = grid.code(c);
        const int next = depth[grid.index(c)] + 1;
        for (const Cell& d : data::rmg_dirs::_8NB) {
            const Cell n = c + d;
            if (grid.code(n) != k || depth[grid.index(n)] >= 0) continue;
            depth[grid.index(n)] = next;
            queue.push_back(n);
        }
    }
    auto result = std::make_shared<ZoneDepth>();
    for (int r = 0; r < dim; ++r)
        for (int c = 0; c < dim; ++c)
            if (const int v = depth[grid.index({r, c})]; v >= 0) result->depth.insert_or_assign({r, c}, v);
    kept = result;
    return result->depth;
}

}  // namespace brimsolt::layout::geometry_regions
