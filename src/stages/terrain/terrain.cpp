#include "stages/terrain/terrain.hpp"

#include <cmath>
#include <numbers>
#include <string>

#include "core/errors.hpp"
#include "native/bc_smooth_terrain.h"
#include "stages/water/water.hpp"
#include "stages/terrain/terrain_transitions.hpp"

namespace brimsolt::stages::terrain {

namespace {

constexpr double BEACH_WAVE = 1.05;   // a land cell beside the sea above this is a beach
constexpr double MAX_OFFSET = 0.3;    // reach of a zone's variant boundary offset
constexpr int TERRAIN_WATER = 0;
constexpr int TERRAIN_SAND = 6;

// The eight neighbours; only membership of the ring matters.
constexpr std::array<Cell, 8> RING{{{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}}};

// What a zone's cells share: its soil and its variant boundary.
struct ZonePlane {
    int base = 0;
    double cos_dir = 0.0, sin_dir = 0.0, offset = 0.0;
    Cell centre;
    int radius = 1;
    double threshold = 0.0;
};

}  // namespace

double v1_share(int terrain) {
    for (const V1Share& s : V1_SHARE)
        if (s.terrain == terrain) return s.share;
    return 0.5;
}

double wave(int row, int col) { return std::sin(row * 0.15 + col * 0.08) + std::sin(col * 0.11 - row * 0.13); }

void paint_soil(const SoilContext& ctx) {
    // Two draws a zone, whether or not it has cells: every angle, then every offset.
    core::OrderedMap<ZoneId, double> sub_dir, sub_off;
    for (const auto& [z, centre] : ctx.zc) sub_dir.insert_or_assign(z, ctx.rng.uniform(0, std::numbers::pi));
    for (const auto& [z, centre] : ctx.zc) sub_off.insert_or_assign(z, ctx.rng.uniform(-MAX_OFFSET, MAX_OFFSET));

    // The water and the cells beside it as words of the dense square; a cell whose ring
    // leaves the square asks the set itself.
    const grid::cell_set::CellSet& water = ctx.water_cells;
    water::detail::Words wet(grid::cell_set::DOMAIN_WORDS, 0);
    water.for_each([&](Cell c) {
        if (!grid::cell_set::in_domain(c)) return;
        const std::size_t i = grid::cell_set::CellSet::square_index(c);
        wet[i >> 6] |= std::uint64_t{1} << (i & 63);
    });
    const water::detail::Words beside = water::detail::beside_words(wet);
    const auto bit = [](const water::detail::Words& words, Cell c) {
        const std::size_t i = grid::cell_set::CellSet::square_index(c);
        return ((words[i >> 6] >> (i & 63)) & 1u) != 0;
    };
    const auto is_water = [&](Cell c) { return grid::cell_set::in_domain(c) ? bit(wet, c) : water.contains(c); };
    const auto by_sea = [&](Cell c) {
        if (c.r >= 1 && c.r + 1 < grid::cell_set::DOMAIN_ROWS && c.c >= 1 && c.c + 1 < grid::cell_set::DOMAIN_COLS) return bit(beside, c);
        bool near = false;
        for (const Cell& d : RING) near = near || water.contains(Cell{c.r + d.r, c.c + d.c});
        return near;
    };
    std::optional<int> passage_soil;
    core::OrderedMap<ZoneId, ZonePlane> planes;  // filled as zones are met; pure per zone

    const auto plane_of = [&](const ZoneId& z) -> const ZonePlane& {
        if (auto it = planes.find(z); it != planes.end()) return it->second;
        ZonePlane p;
        p.base = ctx.zone_soil(z);
        if (p.base != TERRAIN_SAND) {
            const auto centre = ctx.zc.find(z);
            if (centre == ctx.zc.end()) throw core::LookupError("zone " + z.repr() + " has no centre");
            const double theta = sub_dir.at(z);
            p.cos_dir = std::cos(theta);
            p.sin_dir = std::sin(theta);
            p.offset = sub_off.at(z);
            p.centre = centre->second;
            p.radius = std::max(1, ctx.center && z == *ctx.center ? ctx.R_center : ctx.R_outer);
            p.threshold = 2 * v1_share(p.base) - 1;
        }
        return planes.insert_or_assign(z, p).first->second;
    };

    // Neighbouring cells mostly lie in one zone: the last zone's plane is kept.
    const domain::RegionValue* last_zone = nullptr;
    const ZonePlane* last_plane = nullptr;
    for (const auto& [cell, reg] : ctx.region) {
        const int row = cell.r, col = cell.c;
        if (is_water(cell)) {
            ctx.set_tile(row, col, TERRAIN_WATER, ctx.water_deep.contains(Cell{row, col}) ? DEEP_VAR : SHALLOW_VAR);
            continue;
        }
        if (by_sea(cell) && wave(row, col) > BEACH_WAVE) {
            ctx.set_tile(row, col, TERRAIN_SAND, 0);
        } else if (reg.is_passage()) {
            if (!passage_soil) passage_soil = ctx.zone_soil(ctx.center);
            ctx.set_tile(row, col, *passage_soil, 1);
        } else if (reg.is_barrier()) {
            ctx.set_tile(row, col, ctx.barrier_soil(row, col), 0);
        } else {
            if (!last_zone || !(*last_zone == reg)) {
                last_plane = &plane_of(reg.zone_id());
                last_zone = &reg;
            }
            const ZonePlane& p = *last_plane;
            if (p.base == TERRAIN_SAND) {
                ctx.set_tile(row, col, TERRAIN_SAND, 1);
                continue;
            }
            const double d = p.cos_dir * (col - p.centre.c) + p.sin_dir * (row - p.centre.r);
            const double norm = d / p.radius;
            ctx.set_tile(row, col, p.base, norm + p.offset < p.threshold ? 1 : 0);
        }
    }
}

// ---------------------------------------------------------------- smoothing

namespace detail {

namespace {

constexpr int OWN_RARE = 3;  // own class counted fewer times than this ...
constexpr int DOMINANT = 5;  // ... and one class at least this often: the cell takes it

// The neighbours of the smoothing, row by row.
constexpr std::array<Cell, 8> NB8{{{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}}};

// A land cell's (terrain, variant) pair as one number; 0 for water, which is never counted.
std::uint64_t soil_key(std::int32_t terr, std::int32_t var) {
    if (terr == 0) return 0;
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(terr)) << 32) | static_cast<std::uint32_t>(var);
}

}  // namespace

std::vector<std::uint8_t> barrier_square(const RegionMap& region, std::int64_t dim) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(dim * dim), 0);
    for (const auto& [cell, value] : region)
        if (value.is_barrier() && cell.r >= 0 && cell.r < dim && cell.c >= 0 && cell.c < dim)
            out[static_cast<std::size_t>(cell.r * dim + cell.c)] = 1;
    return out;
}

LevelSoil level_soil(const SmoothTarget& target, int level, const std::vector<std::uint8_t>& barrier,
                     std::int64_t dim) {
    const auto barrier_at = [&](int row, int col) {
        if (row >= 0 && row < dim && col >= 0 && col < dim)
            return barrier[static_cast<std::size_t>(row * dim + col)] != 0;
        const auto reg = target.region.find(Cell{row, col});
        return reg != target.region.end() && reg->second.is_barrier();
    };
    // The cells of a level in the order of their tile records: row by row, each row's tiles
    // one after another.
    const MapGeometry& geo = target.geo;
    const auto n = static_cast<std::size_t>(geo.tiles_per_level);
    LevelSoil out;
    out.cells_rc.resize(2 * n);
    out.idxs.resize(n);
    out.terr.resize(n);
    out.var.resize(n);
    out.barrier.resize(n);
    out.bare.resize(n);
    const std::int64_t level_base = static_cast<std::int64_t>(level) * geo.tiles_per_level;
    std::size_t p = 0;
    for (std::size_t tr = 0; tr < geo.records.size(); ++tr) {
        const grid::map_geometry::RowRecord& rec = geo.records[tr];
        const int row = static_cast<int>(tr) + MapGeometry::WORK_SHIFT.r;
        for (std::int64_t tc = rec.col_start; tc < rec.col_end; ++tc, ++p) {
            const std::int64_t index = level_base + rec.base + tc;
            const TileRecord& t = target.tiles.at(static_cast<std::size_t>(index));
            const int col = static_cast<int>(tc) + MapGeometry::WORK_SHIFT.c;
            out.cells_rc[2 * p] = row;
            out.cells_rc[2 * p + 1] = col;
            out.idxs[p] = index;
            out.terr[p] = t.base_terrain;
            out.var[p] = t.variant;
            out.barrier[p] = barrier_at(row, col);
            out.bare[p] = t.num_deltas == 0 && t.deltas.empty();
        }
    }
    return out;
}

std::vector<SoilChange> smooth_level_portable(const LevelSoil& level, std::int64_t dim, int iters) {
    const std::size_t n = level.idxs.size();
    // The cells' (terrain, variant) pairs on the square with a margin of one, so that the
    // neighbours of a cell of the square are read without bound tests: 0 where no land cell
    // is given. A square given twice is held by its later entry. Marks flag the squares
    // around the last pass's changes.
    const std::int64_t side = std::max<std::int64_t>(dim, 0), stride = side + 2;
    constexpr std::size_t OUTSIDE = SIZE_MAX;
    const auto square = [stride](std::int64_t r, std::int64_t c) { return static_cast<std::size_t>((r + 1) * stride + c + 1); };
    std::vector<std::uint64_t> keys(static_cast<std::size_t>(stride * stride), 0);
    std::vector<std::int32_t> owner(keys.size(), -1);
    std::vector<std::uint8_t> marks(keys.size(), 0);
    std::vector<std::uint64_t> own(n);
    std::vector<std::size_t> at(n, OUTSIDE);  // each cell's square
    for (std::size_t p = 0; p < n; ++p) {
        own[p] = soil_key(level.terr[p], level.var[p]);
        const std::int64_t r = level.cells_rc[2 * p], c = level.cells_rc[2 * p + 1];
        if (r < 0 || r >= side || c < 0 || c >= side) continue;
        at[p] = square(r, c);
        owner[at[p]] = static_cast<std::int32_t>(p);
    }
    const auto inside = [&](std::size_t p) { return at[p] != OUTSIDE; };
    const auto hold = [&](std::size_t p) {
        if (inside(p) && owner[at[p]] == static_cast<std::int32_t>(p)) keys[at[p]] = own[p];
    };
    for (std::size_t p = 0; p < n; ++p) hold(p);
    std::array<std::ptrdiff_t, 8> steps{};  // from a square to its neighbours
    for (std::size_t i = 0; i < NB8.size(); ++i) steps[i] = NB8[i].r * stride + NB8[i].c;
    // The class cell p takes, or 0 when it keeps its own, from nb(i), its neighbour i in NB8
    // order.
    const auto takes = [&](std::size_t p, const auto& nb) -> std::uint64_t {
        // Most cells lie inside a patch of their own class: three sides settle them.
        int own_count = (nb(1) == own[p]) + (nb(3) == own[p]) + (nb(4) == own[p]) + (nb(6) == own[p]);
        if (own_count >= OWN_RARE) return 0;
        own_count += (nb(0) == own[p]) + (nb(2) == own[p]) + (nb(5) == own[p]) + (nb(7) == own[p]);
        if (own_count >= OWN_RARE) return 0;
        // A class counted DOMINANT times of eight is among any four of the neighbours.
        for (std::size_t i = 0; i < 4; ++i) {
            if (nb(i) == 0) continue;
            int count = 0;
            for (std::size_t j = 0; j < NB8.size(); ++j) count += nb(j) == nb(i);
            if (count >= DOMINANT) return nb(i);
        }
        return 0;
    };
    const auto decide = [&](std::size_t p) {
        if (inside(p)) {
            const std::uint64_t* k = keys.data() + at[p];
            return takes(p, [k, &steps](std::size_t i) { return k[steps[i]]; });
        }
        std::array<std::uint64_t, 8> nb{};
        const std::int64_t r = level.cells_rc[2 * p], c = level.cells_rc[2 * p + 1];
        for (std::size_t i = 0; i < NB8.size(); ++i) {
            const std::int64_t nr = r + NB8[i].r, nc = c + NB8[i].c;
            if (nr >= 0 && nr < side && nc >= 0 && nc < side) nb[i] = keys[square(nr, nc)];
        }
        return takes(p, [&nb](std::size_t i) { return nb[i]; });
    };
    const auto mark = [&](std::size_t p, std::uint8_t on) {
        if (!inside(p)) return;
        for (std::size_t row : {at[p] - static_cast<std::size_t>(stride), at[p], at[p] + static_cast<std::size_t>(stride)})
            marks[row - 1] = marks[row] = marks[row + 1] = on;
    };

    // After the first pass only the cells around a change (and those outside the square,
    // which keep no marks) can decide otherwise; a pass without a change ends the smoothing.
    std::vector<SoilChange> out;
    std::vector<std::pair<std::size_t, std::uint64_t>> changes, last;
    for (int pass = 0; pass < iters; ++pass) {
        changes.clear();
        for (std::size_t p = 0; p < n; ++p) {
            if (own[p] == 0 || level.barrier[p]) continue;
            if (pass > 0 && inside(p) && !marks[at[p]]) continue;
            if (const std::uint64_t to = decide(p)) changes.push_back({p, to});
        }
        for (const auto& change : last) mark(change.first, 0);
        for (const auto& [p, key] : changes) {
            own[p] = key;
            hold(p);
            mark(p, 1);
            out.push_back({level.idxs[p], static_cast<std::int32_t>(key >> 32), static_cast<std::int32_t>(key & 0xFFFFFFFFu)});
        }
        if (changes.empty()) break;
        std::swap(changes, last);
    }
    return out;
}

std::vector<SoilChange> smooth_level_native(const LevelSoil& level, std::int64_t dim, int iters,
                                            const grid::tile_map::detail::NativeCore& core) {
    using Fn = decltype(&::bc_smooth_terrain);
    const auto fn = reinterpret_cast<Fn>(core.symbol("bc_smooth_terrain"));
    if (!fn) throw core::InternalError("native library: bc_smooth_terrain is missing");
    const auto n = static_cast<std::int64_t>(level.idxs.size());
    std::int64_t* flat = nullptr;
    const std::int64_t count = fn(dim, level.cells_rc.data(), n, level.idxs.data(), n, level.terr.data(), n,
                                  level.var.data(), n, level.barrier.data(), n,
                                  static_cast<std::uint64_t>(std::max(iters, 0)), &flat);
    if (count < 0) grid::tile_map::detail::native_failure(count);
    std::vector<SoilChange> out;
    out.reserve(static_cast<std::size_t>(count));
    for (std::int64_t k = 0; k < count; ++k)
        out.push_back({flat[3 * k], static_cast<std::int32_t>(flat[3 * k + 1]), static_cast<std::int32_t>(flat[3 * k + 2])});
    core.free(flat);
    return out;
}

namespace {

template <class Route>
void smooth_levels(const SmoothTarget& target, Route&& route, stages::terrain::terrain_transitions::TileSoil* soil) {
    const std::int64_t dim = static_cast<std::int64_t>(target.geo.map_size) + 2;
    // The barrier is read in one walk over the region map for all levels.
    const std::vector<std::uint8_t> barrier = barrier_square(target.region, dim);
    if (soil) {
        soil->key.assign(target.tiles.size(), 0);
        soil->bare.assign(target.tiles.size(), 0);
    }
    // Levels do not interact: each is smoothed on its own and written back in order.
    for (int level = 0; level < target.geo.num_levels; ++level) {
        const LevelSoil before = level_soil(target, level, barrier, dim);
        if (soil)
            for (std::size_t p = 0; p < before.idxs.size(); ++p) {
                const auto at = static_cast<std::size_t>(before.idxs[p]);
                soil->key[at] = stages::terrain::terrain_transitions::soil_key(before.terr[p], before.var[p]);
                soil->bare[at] = before.bare[p];
            }
        for (const SoilChange& ch : route(before, dim)) {
            TileRecord& t = target.tiles.at(static_cast<std::size_t>(ch.idx));
            t.base_terrain = ch.terr;
            t.variant = ch.var;
            if (soil) soil->key[static_cast<std::size_t>(ch.idx)] = stages::terrain::terrain_transitions::soil_key(ch.terr, ch.var);
        }
    }
}

}  // namespace

void smooth_portable(const SmoothTarget& target, int iters, stages::terrain::terrain_transitions::TileSoil* soil) {
    smooth_levels(
        target, [iters](const LevelSoil& l, std::int64_t dim) { return smooth_level_portable(l, dim, iters); }, soil);
}

void smooth_native(const SmoothTarget& target, int iters, const grid::tile_map::detail::NativeCore& core,
                   stages::terrain::terrain_transitions::TileSoil* soil) {
    smooth_levels(
        target, [iters, &core](const LevelSoil& l, std::int64_t dim) { return smooth_level_native(l, dim, iters, core); },
        soil);
}

}  // namespace detail

void _smooth_terrain(const SmoothTarget& target, int iters, stages::terrain::terrain_transitions::TileSoil* soil) {
    const grid::tile_map::detail::NativeCore* core = grid::tile_map::detail::_core();
    if (grid::tile_map::detail::NATIVE_ENABLED_() && core) {
        detail::smooth_native(target, iters, *core, soil);  // no fall-back once chosen
    } else {
        detail::smooth_portable(target, iters, soil);
    }
}

std::int64_t blend(const SmoothTarget& target) {
    // The painting reads the soil the smoothing kept instead of every tile record again.
    stages::terrain::terrain_transitions::TileSoil soil;
    _smooth_terrain(target, 2, &soil);
    return stages::terrain::terrain_transitions::paint(target.tiles, target.geo, soil);
}

}  // namespace brimsolt::stages::terrain
