#include "placement/free_space.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <tuple>

#include "core/console.hpp"
#include "native/bc_free_shape.h"
#include "grid/cell_array.hpp"
#include "grid/map_geometry.hpp"
#include "layout/region_grid.hpp"
#include "placement/state.hpp"

namespace brimsolt::placement {

using grid::tile_map::Occ;
using grid::tile_map::detail::NativeTileMap_;

namespace {

// The eight probe offsets of a margin, in the order they are tested.
constexpr std::array<Cell, 8> PROBES{{{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}}};

const NativeTileMap_& native_of(const grid::tile_map::detail::TileMapBase_& occ) {
    return dynamic_cast<const NativeTileMap_&>(occ);
}

// The native scan checks a zone region (by its index in the grid's region layer) or none.
bool native_region(const std::optional<domain::RegionValue>& region) { return !region || region->is_zone(); }

std::optional<std::int64_t> region_index(const MapState& ctx, const std::optional<domain::RegionValue>& region) {
    if (!region) return std::nullopt;
    return ctx.zone_index(region->zone_id());
}

template <class T>
std::shared_ptr<T>& cache(std::shared_ptr<T>& slot) {
    if (!slot) slot = std::make_shared<T>();
    return slot;
}

}  // namespace

// ---------------------------------------------------------------- edge margins

bool _edge_ok(const MapState& ctx, int r, int c, std::int64_t m) {
    const auto& geo = ctx.geo();
    for (const Cell& p : PROBES)
        if (!geo.in_diamond(r + p.r * m, c + p.c * m)) return false;
    return true;
}

namespace detail {

std::array<int, 4> body_box(const std::vector<Cell>& body) {
    std::array<int, 4> box{0, 0, 0, 0};
    for (const Cell& o : body) {
        box[0] = std::min(box[0], o.r);
        box[1] = std::max(box[1], o.r);
        box[2] = std::min(box[2], o.c);
        box[3] = std::max(box[3], o.c);
    }
    return box;
}

CellSet edge_ok_set_portable(const MapState& ctx, std::int64_t m) {
    // The diamond's rows are runs of columns, so the cells of a row whose eight probes lie in
    // the diamond are one run too: the probes of (r, c) at a = |m| are columns c - a, c, c + a
    // of rows r - a and r + a and columns c - a, c + a of row r.
    const auto& geo = ctx.geo();
    CellSet out;
    // No row holds a cell whose probes reach farther than the map's size both ways.
    if (m < -geo.map_size || m > geo.map_size) return out;
    const std::int64_t a = m < 0 ? -m : m;
    const auto run = [&](std::int64_t r) -> std::pair<std::int64_t, std::int64_t> {
        const std::int64_t tr = r - grid::map_geometry::MapGeometry::WORK_SHIFT.r;
        if (tr < 0 || tr >= geo.map_size) return {0, 0};
        const auto& rec = geo.records[static_cast<std::size_t>(tr)];
        return {rec.col_start + grid::map_geometry::MapGeometry::WORK_SHIFT.c, rec.col_end + grid::map_geometry::MapGeometry::WORK_SHIFT.c};
    };
    out.reserve_square();
    for (std::int64_t tr = 0; tr < geo.map_size; ++tr) {
        const std::int64_t r = tr + grid::map_geometry::MapGeometry::WORK_SHIFT.r;
        std::int64_t lo = INT64_MIN, hi = INT64_MAX;
        for (const std::int64_t pr : {r - a, r, r + a}) {
            const auto [start, end] = run(pr);
            if (start >= end) {
                lo = hi;
                break;
            }
            lo = std::max(lo, start + a);
            hi = std::min(hi, end - a);
        }
        for (std::int64_t c = lo; c < hi; ++c) out.insert(Cell{static_cast<int>(r), static_cast<int>(c)});
    }
    return out;
}

namespace {

// Row `r` of the square's words `bits` shifted so that bit c of word j is the cell
// (r + k.r, j * 64 + c + k.c), 0 where that cell lies outside the dense square.
void shifted_row(const std::vector<std::uint64_t>& bits, int r, Cell k, std::uint64_t* row) {
    using grid::cell_set::WORDS_PER_ROW;
    const int src = r + k.r;
    if (src < 0 || src >= grid::cell_set::DOMAIN_ROWS) {
        std::fill(row, row + WORDS_PER_ROW, 0);
        return;
    }
    const std::size_t first = static_cast<std::size_t>(src) * WORDS_PER_ROW;
    const auto word = [&](int j) -> std::uint64_t {
        return j < 0 || j >= WORDS_PER_ROW ? 0 : bits[first + static_cast<std::size_t>(j)];
    };
    const int lo = k.c >= 0 ? k.c / 64 : -((-k.c + 63) / 64);  // rounded down
    const int off = k.c - 64 * lo;                            // 0..63
    for (int j = 0; j < WORDS_PER_ROW; ++j) {
        const std::uint64_t a = word(j + lo);
        row[j] = off == 0 ? a : (a >> off) | (word(j + lo + 1) << (64 - off));
    }
}

}  // namespace

CellSet body_edge_ok_set_portable(const CellSet& base, const std::array<int, 4>& box) {
    std::array<Cell, 4> corners{{{box[0], box[2]}, {box[0], box[3]}, {box[1], box[2]}, {box[1], box[3]}}};
    const auto shifts_end = std::remove(corners.begin(), corners.end(), Cell{0, 0});
    // p stays when p + k is in base for every corner k. With all of base in the dense square,
    // base and its shifts by every corner are ANDed word by word (a shifted cell outside the
    // square is not in base); else one pass over base.
    std::vector<std::uint64_t> bits(grid::cell_set::DOMAIN_WORDS, 0);
    bool spills = false;
    base.for_each([&](Cell p) {
        if (!grid::cell_set::in_domain(p)) {
            spills = true;
            return;
        }
        const std::size_t i = CellSet::square_index(p);
        bits[i >> 6] |= std::uint64_t{1} << (i & 63);
    });
    CellSet out;
    if (spills) {
        out.reserve_square();
        for (const Cell& p : base)
            if (std::all_of(corners.begin(), shifts_end, [&](Cell k) { return base.contains(p + k); }))
                out.insert(p);
        return out;
    }
    out.assign_square([&](std::uint64_t* words) {
        std::array<std::uint64_t, grid::cell_set::WORDS_PER_ROW> row{};
        for (int r = 0; r < grid::cell_set::DOMAIN_ROWS; ++r) {
            std::uint64_t* w = words + static_cast<std::size_t>(r) * grid::cell_set::WORDS_PER_ROW;
            shifted_row(bits, r, Cell{0, 0}, w);
            for (auto k = corners.begin(); k != shifts_end; ++k) {
                shifted_row(bits, r, *k, row.data());
                for (int j = 0; j < grid::cell_set::WORDS_PER_ROW; ++j) w[j] &= row[static_cast<std::size_t>(j)];
            }
        }
    });
    return out;
}

CellSet edge_ok_set_native(const MapState& ctx, std::int64_t m) {
    const auto cells = native_of(ctx.occ()).edge_ok_cells(m);
    return CellSet(cells.begin(), cells.end());
}

CellSet body_edge_ok_set_native(const MapState& ctx, const std::array<int, 4>& box,
                                std::int64_t m) {
    const NativeTileMap_& occ = native_of(ctx.occ());
    const std::array<std::int64_t, 8> corners{box[0], box[2], box[0], box[3],
                                              box[1], box[2], box[1], box[3]};
    std::int64_t* flat = nullptr;
    const std::int64_t n = occ.core().grid_body_edge_ok_cells(occ.grid(), corners.data(), 4, m, &flat);
    if (n < 0) grid::tile_map::detail::native_failure(n);
    CellSet out;
    for (std::int64_t i = 0; i < n; ++i)
        out.insert(Cell{static_cast<int>(flat[2 * i]), static_cast<int>(flat[2 * i + 1])});
    occ.core().free(flat);
    return out;
}

}  // namespace detail

SetPtr _edge_ok_set(MapState& ctx, std::int64_t m) {
    auto& by_margin = cache(placement::caches(ctx).eok_cache)->by_margin;
    if (auto it = by_margin.find(m); it != by_margin.end()) return it->second;
    // Both back ends read the diamond's rows from the geometry (the native grid's diamond is
    // the same; detail::edge_ok_set_native stays for the differential test).
    auto set = std::make_shared<const CellSet>(detail::edge_ok_set_portable(ctx, m));
    by_margin.emplace(m, set);
    return set;
}

SetPtr _body_edge_ok_set(MapState& ctx, const std::vector<Cell>& body) {
    const auto box = detail::body_box(body);
    auto& by_box = cache(placement::caches(ctx).body_eok_cache)->by_box;
    if (auto it = by_box.find(box); it != by_box.end()) return it->second;
    // Both back ends derive it from the margin's edge set, kept per margin: one pass over that
    // set is cheaper than the native library's walk over the whole square for each box.
    SetPtr base = _edge_ok_set(ctx, ctx.EDGE_MARGIN());
    SetPtr set = box == std::array<int, 4>{0, 0, 0, 0}
                     ? base
                     : std::make_shared<const CellSet>(detail::body_edge_ok_set_portable(*base, box));
    by_box.emplace(box, set);
    return set;
}

SetPtr _diamond_cells(MapState& ctx) {
    auto& slot = cache(placement::caches(ctx).diam_cache)->cells;
    if (!slot) {
        CellSet all;
        all.reserve_square();
        for (const auto& t : ctx.geo().iter_cells()) all.insert(Cell{t.row, t.col});
        slot = std::make_shared<const CellSet>(std::move(all));
    }
    return slot;
}

bool _render_walkable(const MapState& ctx, int er, int ec) {
    return render_occupancy::passable_strict(ctx, er, ec);
}

// ---------------------------------------------------------------- strict cell tests

namespace render_occupancy {

bool passable_strict(const MapState& ctx, int er, int ec) {
    const Cell cell{er, ec};
    if (!ctx.geo().in_diamond(er, ec)) return false;
    if (ctx.cells->is_solid(cell)) return false;
    const auto it = ctx.region().find(cell);
    if (it == ctx.region().end() || !it->second.is_barrier()) return true;
    return ctx._gate_lines && ctx._gate_lines->contains(cell);
}

bool visit_has_render_approach(const MapState& ctx, Cell visit) {
    for (const Cell& d : grid::map_geometry::MapGeometry::neighbours4(visit))
        if (passable_strict(ctx, d.r, d.c)) return true;
    return false;
}

bool body_seals_net(const MapState& ctx, const std::vector<Cell>& cells) {
    const auto& net = ctx.free_paths();
    for (const Cell& c : cells)
        if (net.contains(c)) return true;
    return false;
}

bool severs_zone_passage(const MapState& ctx, const std::vector<Cell>& cells) {
    if (!ctx._gate_lines) return false;
    for (const Cell& c : cells)
        if (ctx._gate_lines->contains(c)) return true;
    return false;
}

bool fill_walls_reserved(const MapState& ctx, const std::vector<Cell>& cells) {
    if (!ctx.tm) return false;
    for (const Cell& c : cells) {
        const auto role = ctx.tm->role(c);
        if (role == grid::tile_map::Role::MONSTER || role == grid::tile_map::Role::VISIT) return true;
    }
    return false;
}

}  // namespace render_occupancy

// ---------------------------------------------------------------- the free-space test

namespace {

struct Geometry {
    std::optional<std::vector<Cell>> body;
    int body_radius = 0;
    int reach = 0;
    int check_radius = 0;
    int edge_margin_body_reach = 0;
};

Geometry geometry(int pad, int fp, std::optional<int> body_radius,
                  const std::optional<std::vector<Cell>>& body_cells) {
    Geometry g;
    g.check_radius = std::max(pad, fp);
    g.body_radius = body_radius.value_or(g.check_radius);
    if (body_cells) {
        std::vector<Cell> body{{0, 0}};
        int edge = 0;
        for (const Cell& o : *body_cells) {
            if (std::find(body.begin(), body.end(), o) == body.end()) body.push_back(o);
            edge = std::max(edge, std::max(std::abs(o.r), std::abs(o.c)));
        }
        g.body = std::move(body);
        g.reach = std::max(g.check_radius, edge);
    } else {
        g.reach = std::max(g.check_radius, g.body_radius);
    }
    return g;
}

SetPtr edge_set(MapState& ctx, const Geometry& g) {
    return g.body ? _body_edge_ok_set(ctx, *g.body)
                  : _edge_ok_set(ctx, static_cast<std::int64_t>(g.body_radius) + ctx.EDGE_MARGIN());
}

// What the scan reads of a geometry and of the options.
struct ScanShape {
    const std::optional<std::vector<Cell>>& body;
    int body_radius;
    int reach;
    int check_radius;
};
struct ScanRules {
    const std::optional<domain::RegionValue>& region;
    bool avoid_clear;
    bool allow_free_paths;
    std::optional<Cell> visit;
};

// The free-space test's scan of the cells round the anchor and its test of the visit cell,
// over the context's own sets and flags.
bool scan_portable(const MapState& ctx, int row, int col, const ScanShape& g, const ScanRules& o) {
    const auto& geo = ctx.geo();
    const auto& occ = ctx.occ();
    const CellSet& water = ctx.water_cells();
    const CellSet* gate_clear = ctx._gate_clear ? &*ctx._gate_clear : nullptr;
    const auto& region = ctx.region();
    const layout::geometry_regions::detail::RegionGrid* snapshot = layout::geometry_regions::detail::region_snapshot(ctx);
    const int wanted = snapshot && o.region ? snapshot->code_of(*o.region) : 0;
    // Whether a cell's region is the wanted one.
    const auto in_region = [&](Cell c) {
        if (snapshot && snapshot->in_square(c)) return snapshot->code(c) == wanted;
        const auto it = region.find(c);
        return it != region.end() && it->second == *o.region;
    };
    const int side = 2 * g.reach + 1;
    // The body's square mask: on the stack for the usual reach, else on the heap.
    std::array<char, 256> small{};
    std::vector<char> large;
    char* in_body = nullptr;
    if (g.body) {
        const auto n = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
        if (n <= small.size()) {
            in_body = small.data();
        } else {
            large.assign(n, 0);
            in_body = large.data();
        }
        for (const Cell& b : *g.body)
            in_body[static_cast<std::size_t>(b.r + g.reach) * side + (b.c + g.reach)] = 1;
    }
    const std::optional<Cell> visit_cell =
        o.visit ? std::optional<Cell>(Cell{row + o.visit->r, col + o.visit->c}) : std::nullopt;
    for (int dr = -g.reach; dr <= g.reach; ++dr) {
        for (int dc = -g.reach; dc <= g.reach; ++dc) {
            const int d = std::max(std::abs(dr), std::abs(dc));
            const bool is_body = g.body ? in_body[static_cast<std::size_t>(dr + g.reach) * side + (dc + g.reach)] != 0
                                        : d <= g.body_radius;
            if (d > g.check_radius && !is_body) continue;
            const Cell cell{row + dr, col + dc};
            if (!geo.in_diamond(cell.r, cell.c)) return false;
            if (water.contains(cell)) return false;
            const std::uint32_t f = occ._raw(cell);
            if (f & Occ::PLACED) return false;
            if (grid::tile_map::detail::blocks_foot_bits(f)) return false;
            if (f & Occ::ROAD) return false;
            if (gate_clear && gate_clear->contains(cell)) return false;
            // The cell does not block foot here, so the flag alone puts it on the skeleton.
            if (!o.allow_free_paths && is_body && cell != visit_cell && (f & Occ::FREE_PATHS)) return false;
            if (o.avoid_clear && is_body && (f & Occ::CLEAR)) return false;
            if (o.region && !in_region(cell)) return false;
        }
    }
    if (!visit_cell) return true;
    const Cell v = *visit_cell;
    if (!geo.in_diamond(v.r, v.c)) return false;
    if (occ.has_flag(v, Occ::PLACED) || occ.has_flag(v, Occ::OBSTACLE)) return false;
    if (o.region && !in_region(v)) return false;
    return true;
}

bool scan_portable(const MapState& ctx, int row, int col, const Geometry& g, const FreeOptions& o) {
    return scan_portable(ctx, row, col, ScanShape{g.body, g.body_radius, g.reach, g.check_radius},
                         ScanRules{o.region, o.avoid_clear, o.allow_free_paths, o.visit});
}

const char* py_bool(bool b) { return b ? "True" : "False"; }

bool shadow_from_env() {
    const char* v = std::getenv("BRIMSOLT_SHADOW");
    return v && *v;
}

bool& shadow_switch() {
    static bool on = shadow_from_env();
    return on;
}

// Read at start-up, with the summary registered for process exit whatever the switch says.
const bool SHADOW_AT_START = [] {
    const bool on = shadow_switch();
    std::atexit(_shadow_summary);
    return on;
}();

}  // namespace

bool _SHADOW() { return shadow_switch(); }

ShadowStats& _shadow_stats() {
    static ShadowStats stats;
    return stats;
}

void _shadow_summary() {
    if (!_SHADOW()) return;
    const ShadowStats& s = _shadow_stats();
    core::console() << "[SHADOW] _free calls=" << s.calls << " mismatches=" << s.mismatch << std::endl;
}

namespace detail {
void set_shadow(bool on) { shadow_switch() = on; }
}  // namespace detail

FreeGeom _free_geom(MapState& ctx, int row, int col, int pad, int fp, std::optional<int> body_radius,
                    const std::optional<std::vector<Cell>>& body_cells) {
    const Geometry g = geometry(pad, fp, body_radius, body_cells);
    return FreeGeom{edge_set(ctx, g)->contains(Cell{row, col}), g.body, g.body_radius, g.reach, g.check_radius};
}

bool _free_native(const grid::tile_map::detail::TileMapBase_& occ, int row, int col, int reach, int check_radius,
                  const std::optional<std::vector<Cell>>& body, int body_radius,
                  std::optional<std::int64_t> region_index, bool avoid_clear, bool allow_free_paths,
                  std::optional<Cell> visit) {
    static const std::vector<Cell> NO_BODY;
    const std::int64_t region_id = region_index.value_or(grid::tile_map::detail::REGION_NONE_);
    return native_of(occ).free_scan(row, col, reach, check_radius, body ? *body : NO_BODY, body ? 0 : body_radius,
                                    body.has_value(), region_id, avoid_clear, allow_free_paths, visit.has_value(),
                                    visit ? visit->r : 0, visit ? visit->c : 0);
}

bool _free_py(MapState& ctx, int row, int col, const FreeOptions& o) {
    const Geometry g = geometry(o.pad, o.fp, o.body_radius, o.body_cells);
    if (!edge_set(ctx, g)->contains(Cell{row, col})) return false;
    return scan_portable(ctx, row, col, g, o);
}

bool _free(MapState& ctx, int row, int col, const FreeOptions& o) {
    const auto& occ = ctx.occ();
    const bool native = occ.is_native() && native_region(o.region);
    if (!native) return _free_py(ctx, row, col, o);
    const FreeGeom g = _free_geom(ctx, row, col, o.pad, o.fp, o.body_radius, o.body_cells);
    const bool nat = g.edge_ok && _free_native(occ, row, col, g.reach, g.check_radius, g.body, g.body_radius,
                                               region_index(ctx, o.region), o.avoid_clear, o.allow_free_paths,
                                               o.visit);
    if (!_SHADOW()) return nat;
    const bool res = _free_py(ctx, row, col, o);
    ShadowStats& stats = _shadow_stats();
    ++stats.calls;
    if (nat != res && ++stats.mismatch <= 20) {
        auto& out = core::console();
        out << "[SHADOW] _free mismatch (" << row << "," << col << ") region="
            << (o.region ? o.region->str() : "None") << " visit=";
        if (o.visit)
            out << "(" << o.visit->r << ", " << o.visit->c << ")";
        else
            out << "None";
        out << ": py=" << py_bool(res) << " nat=" << py_bool(nat) << "\n";
    }
    return res;
}

// ---------------------------------------------------------------- the prepared test

namespace {

// The native library's prepared-scan entry points, resolved once; null without them.
struct ShapeApi {
    decltype(&::bc_free_shape_new) make = nullptr;
    decltype(&::bc_free_shape_free) release = nullptr;
    decltype(&::bc_grid_free_scan_shape) scan = nullptr;
    decltype(&::bc_grid_free_scan_shape_many) scan_many = nullptr;
};

const ShapeApi* shape_api() {
    static const std::optional<ShapeApi> api = []() -> std::optional<ShapeApi> {
        const auto* core = grid::tile_map::detail::_core();
        if (!core) return std::nullopt;
        ShapeApi a;
        a.make = reinterpret_cast<decltype(a.make)>(core->symbol("bc_free_shape_new"));
        a.release = reinterpret_cast<decltype(a.release)>(core->symbol("bc_free_shape_free"));
        a.scan = reinterpret_cast<decltype(a.scan)>(core->symbol("bc_grid_free_scan_shape"));
        a.scan_many = reinterpret_cast<decltype(a.scan_many)>(core->symbol("bc_grid_free_scan_shape_many"));
        if (!a.make || !a.release || !a.scan || !a.scan_many) return std::nullopt;
        return a;
    }();
    return api ? &*api : nullptr;
}

}  // namespace

class NativeFreeShape {
public:
    NativeFreeShape(const ShapeApi& api, bc_free_shape* shape) : api_(api), shape_(shape) {}
    ~NativeFreeShape() { api_.release(shape_); }
    NativeFreeShape(const NativeFreeShape&) = delete;
    NativeFreeShape& operator=(const NativeFreeShape&) = delete;

    bool scan(const NativeTileMap_& occ, int row, int col, std::int64_t region_id, bool avoid_clear,
              bool allow_free_paths, std::optional<Cell> visit, FreeWitness* witness) const {
        const int rc = api_.scan(occ.grid(), shape_, row, col, region_id, avoid_clear ? 1 : 0,
                                 allow_free_paths ? 1 : 0, visit ? 1 : 0, visit ? visit->r : 0,
                                 visit ? visit->c : 0, witness ? witness->data() : nullptr);
        if (rc < 0) grid::tile_map::detail::native_failure(rc);
        return rc != 0;
    }
    // scan() of each anchor of the flat list into out, in one call.
    void scan_many(const NativeTileMap_& occ, const std::vector<std::int64_t>& flat, std::int64_t region_id,
                   bool avoid_clear, bool allow_free_paths, std::optional<Cell> visit, std::uint8_t* out) const {
        const int rc = api_.scan_many(occ.grid(), shape_, flat.data(), static_cast<std::int64_t>(flat.size() / 2),
                                      region_id, avoid_clear ? 1 : 0, allow_free_paths ? 1 : 0, visit ? 1 : 0,
                                      visit ? visit->r : 0, visit ? visit->c : 0, out);
        if (rc < 0) grid::tile_map::detail::native_failure(rc);
    }

private:
    const ShapeApi& api_;
    bc_free_shape* shape_;
};

FreeGeometry prepare_free_geom(MapState& ctx, int pad, int fp, std::optional<int> body_radius,
                               const std::optional<std::vector<Cell>>& body_cells) {
    const Geometry g = geometry(pad, fp, body_radius, body_cells);
    FreeGeometry out{pad, fp, g.body_radius, body_cells, g.body, g.reach, g.check_radius, edge_set(ctx, g)};
    const int side = 2 * g.reach + 1;
    const auto at = [side, &g](int dr, int dc) {
        return static_cast<std::size_t>(dr + g.reach) * static_cast<std::size_t>(side) +
               static_cast<std::size_t>(dc + g.reach);
    };
    out.scan_mask.assign(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 0);
    if (g.body)
        for (const Cell& b : *g.body) out.scan_mask[at(b.r, b.c)] = 2;
    for (int dr = -g.reach; dr <= g.reach; ++dr) {
        for (int dc = -g.reach; dc <= g.reach; ++dc) {
            const int d = std::max(std::abs(dr), std::abs(dc));
            std::uint8_t& m = out.scan_mask[at(dr, dc)];
            const bool is_body = g.body ? m == 2 : d <= g.body_radius;
            if (d > g.check_radius && !is_body) continue;
            m = is_body ? 2 : 1;
            out.scan.push_back({dr, dc, is_body});
        }
    }
    if (g.body)
        for (const Cell& b : *g.body) out.body_flat.insert(out.body_flat.end(), {b.r, b.c});
    const ShapeApi* api = ctx.occ().is_native() ? shape_api() : nullptr;
    if (api) {
        const std::vector<std::int64_t>& flat = out.body_flat;
        bc_free_shape* shape = nullptr;
        const int rc = api->make(flat.data(), static_cast<std::int64_t>(flat.size() / 2), g.body ? 0 : g.body_radius,
                                 g.body ? 1 : 0, g.reach, g.check_radius, &shape);
        if (rc < 0) grid::tile_map::detail::native_failure(rc);
        out.native = std::make_shared<const NativeFreeShape>(*api, shape);
    }
    return out;
}

// The kept geometries, by their arguments and the store they were made for.
struct PreparedGeomCache {
    using Key = std::tuple<bool, int, int, std::optional<int>, std::optional<std::vector<Cell>>>;
    std::map<Key, std::unique_ptr<const FreeGeometry>> by_args;
};

const FreeGeometry& prepared_free_geom(MapState& ctx, int pad, int fp, std::optional<int> body_radius,
                                       const std::optional<std::vector<Cell>>& body_cells) {
    auto& kept = cache(placement::caches(ctx).prepared_geoms)->by_args;
    PreparedGeomCache::Key key{ctx.occ().is_native(), pad, fp, body_radius, body_cells};
    if (const auto it = kept.find(key); it != kept.end()) return *it->second;
    auto geom = std::make_unique<const FreeGeometry>(prepare_free_geom(ctx, pad, fp, body_radius, body_cells));
    return *kept.emplace(std::move(key), std::move(geom)).first->second;
}

namespace {

// Whether a cell's region is the wanted one: from the snapshot in force, else the region map.
class RegionTest {
public:
    RegionTest(const MapState& ctx, const domain::RegionValue& wanted)
        : region_(ctx.region()),
          snapshot_(layout::geometry_regions::detail::region_snapshot(ctx)),
          wanted_(wanted),
          code_(snapshot_ ? snapshot_->code_of(wanted) : 0) {}
    bool operator()(Cell c) const {
        if (snapshot_ && snapshot_->in_square(c)) return snapshot_->code(c) == code_;
        const auto it = region_.find(c);
        return it != region_.end() && it->second == wanted_;
    }

private:
    const generator::RegionMap& region_;
    const layout::geometry_regions::detail::RegionGrid* snapshot_;
    const domain::RegionValue& wanted_;
    int code_;
};

// The rules of scan_portable over the cells listed in a prepared geometry. Every rule is a
// condition on one cell and the answer is their conjunction, so any cell that fails settles
// the test and the cells may be read in any order: the witness first, then the flag word of
// each cell (where most anchors fail), then the sets and the region.
class PreparedScan {
public:
    PreparedScan(const MapState& ctx, int row, int col, const PreparedOptions& o)
        : ctx_(ctx),
          occ_(ctx.occ()),
          o_(o),
          row_(row),
          col_(col),
          visit_(o.visit ? std::optional<Cell>(Cell{row + o.visit->r, col + o.visit->c}) : std::nullopt) {
        if (!o.allow_free_paths) body_bits_ |= Occ::FREE_PATHS;
        if (o.avoid_clear) body_bits_ |= Occ::CLEAR;
        gate_clear_ = ctx._gate_clear && !ctx._gate_clear->empty() ? &*ctx._gate_clear : nullptr;
    }

    // The flag rules of one cell.
    bool flags_refuse(Cell cell, bool body) const {
        const std::uint32_t f = occ_._raw(cell);
        if ((f & (Occ::PLACED | Occ::ROAD)) || grid::tile_map::detail::blocks_foot_bits(f)) return true;
        if (!body || !(f & body_bits_)) return false;
        // The visit cell may lie on the skeleton; a reserved one still fails.
        return (o_.avoid_clear && (f & Occ::CLEAR)) || cell != visit_;
    }
    // The diamond, water and gate-clear rules of one cell.
    bool sets_refuse(Cell cell) const {
        if (!ctx_.geo().in_diamond(cell.r, cell.c)) return true;
        const CellSet& water = ctx_.water_cells();
        if (!water.empty() && water.contains(cell)) return true;
        return gate_clear_ && gate_clear_->contains(cell);
    }
    // Every rule of the scan cell at offset (dr, dc); `body` tells its kind.
    bool refuses(int dr, int dc, bool body) const {
        const Cell cell{row_ + dr, col_ + dc};
        if (flags_refuse(cell, body) || sets_refuse(cell)) return true;
        return o_.region && !RegionTest(ctx_, *o_.region)(cell);
    }

    // The whole scan; a refusing cell's offset goes to the witness.
    bool passes(const FreeGeometry& g, FreeWitness* w) const {
        const auto refused_by = [w](const FreeGeometry::ScanCell& s) {
            if (w && s.dr >= -127 && s.dr <= 127 && s.dc >= -127 && s.dc <= 127)
                *w = FreeWitness{static_cast<std::int8_t>(s.dr), static_cast<std::int8_t>(s.dc)};
            return false;
        };
        for (const FreeGeometry::ScanCell& s : g.scan)
            if (flags_refuse(Cell{row_ + s.dr, col_ + s.dc}, s.body)) return refused_by(s);
        for (const FreeGeometry::ScanCell& s : g.scan)
            if (sets_refuse(Cell{row_ + s.dr, col_ + s.dc})) return refused_by(s);
        if (o_.region) {
            const RegionTest in_region(ctx_, *o_.region);
            for (const FreeGeometry::ScanCell& s : g.scan)
                if (!in_region(Cell{row_ + s.dr, col_ + s.dc})) return refused_by(s);
            if (visit_ && !in_region(*visit_)) return false;
        }
        if (!visit_) return true;
        const Cell v = *visit_;
        if (!ctx_.geo().in_diamond(v.r, v.c)) return false;
        return !occ_.has_flag(v, Occ::PLACED) && !occ_.has_flag(v, Occ::OBSTACLE);
    }

private:
    const MapState& ctx_;
    const grid::tile_map::detail::TileMapBase_& occ_;
    const PreparedOptions& o_;
    int row_, col_;
    std::optional<Cell> visit_;
    std::uint32_t body_bits_ = 0;
    const CellSet* gate_clear_ = nullptr;
};

// Whether the witness names a cell of the prepared scan that refuses the anchor.
bool witness_refuses(const FreeGeometry& g, const PreparedScan& scan, const FreeWitness& w) {
    if (w[0] == WITNESS_NONE || std::abs(w[0]) > g.reach || std::abs(w[1]) > g.reach) return false;
    const std::size_t side = static_cast<std::size_t>(2 * g.reach + 1);
    const std::uint8_t kind =
        g.scan_mask[static_cast<std::size_t>(w[0] + g.reach) * side + static_cast<std::size_t>(w[1] + g.reach)];
    return kind != 0 && scan.refuses(w[0], w[1], kind == 2);
}

// The context's witness of an anchor cell, none for a cell off its square.
FreeWitness* kept_witness(MapState& ctx, Cell c) {
    auto& kept = placement::caches(ctx).free_witness;
    if (!kept) kept.emplace(ctx.geo().map_size, NO_WITNESS);
    return kept->holds(c) ? &(*kept)[c] : nullptr;
}

}  // namespace

bool free_prepared(MapState& ctx, int row, int col, const FreeGeometry& geom, const PreparedOptions& o,
                   FreeWitness* witness) {
    const auto& occ = ctx.occ();
    if (occ.is_native() && native_region(o.region)) {
        if (!geom.edge_ok->contains(Cell{row, col})) return false;
        if (!geom.native)
            return _free_native(occ, row, col, geom.reach, geom.check_radius, geom.body, geom.body_radius,
                                region_index(ctx, o.region), o.avoid_clear, o.allow_free_paths, o.visit);
        FreeWitness* w = witness ? witness : kept_witness(ctx, Cell{row, col});
        return geom.native->scan(native_of(occ), row, col,
                                 region_index(ctx, o.region).value_or(grid::tile_map::detail::REGION_NONE_),
                                 o.avoid_clear, o.allow_free_paths, o.visit, w);
    }
    if (!geom.edge_ok)
        return _free_py(ctx, row, col,
                        FreeOptions{.region = o.region,
                                    .pad = geom.pad,
                                    .avoid_clear = o.avoid_clear,
                                    .fp = geom.fp,
                                    .visit = o.visit,
                                    .allow_free_paths = o.allow_free_paths,
                                    .body_radius = geom.body_radius,
                                    .body_cells = geom.body_cells});
    // The portable test of _free_py on the geometry prepared once: its edge set, then the scan.
    if (!geom.edge_ok->contains(Cell{row, col})) return false;
    FreeWitness* w = witness ? witness : kept_witness(ctx, Cell{row, col});
    const PreparedScan scan(ctx, row, col, o);
    if (w && witness_refuses(geom, scan, *w)) return false;
    return scan.passes(geom, w);
}

std::vector<std::uint8_t> free_prepared_many(MapState& ctx, const std::vector<Cell>& cells, const FreeGeometry& geom,
                                             const PreparedOptions& o) {
    std::vector<std::uint8_t> out(cells.size(), 0);
    const auto& occ = ctx.occ();
    const bool native_scan = occ.is_native() && native_region(o.region);
    if (!native_scan || !geom.native) {
        if (native_scan || !geom.edge_ok || o.visit) {
            for (std::size_t i = 0; i < cells.size(); ++i) out[i] = free_prepared(ctx, cells[i].r, cells[i].c, geom, o);
            return out;
        }
        // Without a visit cell each rule reads the cell and whether it is a body cell, not the
        // anchor: the squares of neighbouring anchors share their cells' answers, kept per
        // kind (1 passes, 2 refuses) for the length of the call.
        const PreparedScan rules(ctx, 0, 0, o);
        std::optional<RegionTest> in_region;
        if (o.region) in_region.emplace(ctx, *o.region);
        grid::cell_array::CellArray<std::uint8_t> known_body(ctx.geo().map_size, 0), known_ring(ctx.geo().map_size, 0);
        const auto refuses = [&](Cell c, bool body) {
            return rules.flags_refuse(c, body) || rules.sets_refuse(c) || (in_region && !(*in_region)(c));
        };
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const Cell a = cells[i];
            if (!geom.edge_ok->contains(a)) continue;
            bool ok = true;
            for (const FreeGeometry::ScanCell& sc : geom.scan) {
                const Cell c{a.r + sc.dr, a.c + sc.dc};
                auto& known = sc.body ? known_body : known_ring;
                if (!known.holds(c)) {
                    ok = !refuses(c, sc.body);
                } else {
                    std::uint8_t& k = known[c];
                    if (k == 0) k = refuses(c, sc.body) ? 2 : 1;
                    ok = k == 1;
                }
                if (!ok) break;
            }
            out[i] = ok ? 1 : 0;
        }
        return out;
    }
    // The edge set here, the scans of the anchors it keeps in one call.
    std::vector<std::size_t> asked;
    std::vector<std::int64_t> flat;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (!geom.edge_ok->contains(cells[i])) continue;
        asked.push_back(i);
        flat.insert(flat.end(), {cells[i].r, cells[i].c});
    }
    std::vector<std::uint8_t> answers(asked.size(), 0);
    if (!asked.empty())
        geom.native->scan_many(native_of(occ), flat, region_index(ctx, o.region).value_or(grid::tile_map::detail::REGION_NONE_),
                               o.avoid_clear, o.allow_free_paths, o.visit, answers.data());
    for (std::size_t k = 0; k < asked.size(); ++k) out[asked[k]] = answers[k];
    return out;
}

}  // namespace brimsolt::placement
