#include "placement/spots.hpp"

#include <algorithm>
#include <cstdint>

#include "data/catalog.hpp"
#include "data/rmg_dirs.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/state.hpp"

namespace brimsolt::placement {

namespace {

template <class Reserve>
void disc(int row, int col, int radius, Reserve&& reserve) {
    const int rr = radius * radius;
    for (int dr = -radius; dr <= radius; ++dr)
        for (int dc = -radius; dc <= radius; ++dc)
            if (dr * dr + dc * dc <= rr) reserve(Cell{row + dr, col + dc});
}

// The cells of the square ring of radius k around `centre`, row by row.
std::vector<Cell> ring(Cell centre, int k) {
    std::vector<Cell> out;
    for (int dr = -k; dr <= k; ++dr)
        for (int dc = -k; dc <= k; ++dc)
            if (std::max(std::abs(dr), std::abs(dc)) == k) out.push_back(Cell{centre.r + dr, centre.c + dc});
    return out;
}


}  // namespace

void _mark_clear(MapState& ctx, int row, int col, int radius) {
    disc(row, col, radius, [&](Cell c) { ctx.reserve_clear(c); });
}

void _mark_safe(MapState& ctx, int row, int col, int radius) {
    disc(row, col, radius, [&](Cell c) { ctx.reserve_safe(c); });
}

std::optional<Cell> _nearest_free(MapState& ctx, Cell ideal, const NearestOptions& o) {
    // The free test of every ring cell, its geometry and edge set prepared once a generation.
    const FreeGeometry& geom = prepared_free_geom(ctx, o.pad, o.fp, std::nullopt, o.body_cells);
    const PreparedOptions free{.region = o.region, .avoid_clear = true, .allow_free_paths = o.allow_free_paths,
                               .visit = o.visit};
    for (int radius = std::max(o.min_r, 0); radius < o.max_r; ++radius)
        for (const Cell& c : ring(ideal, radius))
            if (free_prepared(ctx, c.r, c.c, geom, free)) return c;
    return std::nullopt;
}

bool _beside_net(const MapState& ctx, Cell cell) {
    const auto& net = ctx.free_paths();
    if (net.contains(cell)) return true;
    for (const Cell& d : data::rmg_dirs::_4NB)
        if (net.contains(cell + d)) return true;
    return false;
}

namespace {

// Whether the net holds no cell: a net cell found before answers while it stays on the net,
// else the store finds the first one.
bool net_empty(const MapState& ctx) {
    std::optional<Cell>& known = placement::caches(ctx).net_cell;
    if (known && ctx.free_paths().contains(*known)) return false;
    known = ctx.cells->occ->first_member(grid::tile_map::Occ::FREE_PATHS, true);
    return !known;
}

}  // namespace

bool _near_net(const MapState& ctx, Cell cell) {
    // A cell on or beside the net answers at once; only otherwise is the whole net asked
    // whether it holds any cell (an empty net counts as near everywhere).
    return _beside_net(ctx, cell) || net_empty(ctx);
}

bool gate_has_zone_approach(const MapState& ctx, Cell, const std::vector<Cell>& body_cells, Cell gate,
                            const std::optional<domain::RegionValue>& region) {
    const CellSet body(body_cells.begin(), body_cells.end());
    for (const Cell& d : data::rmg_dirs::_4NB) {
        const Cell a = gate + d;
        if (body.contains(a)) continue;
        if (!ctx.geo().in_diamond(a.r, a.c)) continue;
        if (ctx.cells->is_occupied(a)) continue;
        const auto it = ctx.region().find(a);
        const bool listed = it != ctx.region().end();
        if (listed && it->second.is_barrier()) continue;
        if (region && !(listed && it->second == *region)) continue;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- zone spots

ZoneCells& _zone_cell_list(MapState& ctx, const ZoneId& z) {
    std::shared_ptr<ZoneCellCache>& kept = placement::caches(ctx).zcell_cache;
    if (!kept) kept = std::make_shared<ZoneCellCache>();
    auto& by_zone = kept->by_zone;
    const std::string key = z.repr();
    if (auto it = by_zone.find(key); it != by_zone.end()) return it->second;
    ZoneCells cells;
    for (const auto& [cell, value] : ctx.region())
        if (value == z) cells.push_back(cell);
    return by_zone.emplace(key, std::move(cells)).first->second;
}

namespace {

// The cells within two steps (both ways) of a barrier cell, from the barrier as it is now: one
// pass over the barrier instead of 25 tests a zone cell. Over the dense square the barrier's
// bits are grown two columns each way, then two rows; the squares of barrier cells that reach
// past the dense square are added cell by cell.
CellSet near_barrier_cells(const MapState& ctx) {
    using grid::cell_set::DOMAIN_COLS;
    using grid::cell_set::DOMAIN_ROWS;
    using grid::cell_set::WORDS_PER_ROW;
    std::vector<std::uint64_t> bits(grid::cell_set::DOMAIN_WORDS, 0);
    std::vector<Cell> rim;
    for (const auto& [cell, value] : ctx.region()) {
        if (!value.is_barrier()) continue;
        if (cell.r < 2 || cell.c < 2 || cell.r > DOMAIN_ROWS - 3 || cell.c > DOMAIN_COLS - 3) rim.push_back(cell);
        if (!grid::cell_set::in_domain(cell)) continue;
        const std::size_t i = static_cast<std::size_t>(cell.r) * DOMAIN_COLS + static_cast<std::size_t>(cell.c);
        bits[i >> 6] |= std::uint64_t{1} << (i & 63);
    }
    // Columns: each row's words and their shifts by one and two, carried across words.
    std::vector<std::uint64_t> wide(grid::cell_set::DOMAIN_WORDS, 0);
    for (int r = 0; r < DOMAIN_ROWS; ++r) {
        const std::uint64_t* w = bits.data() + static_cast<std::size_t>(r) * WORDS_PER_ROW;
        std::uint64_t* out = wide.data() + static_cast<std::size_t>(r) * WORDS_PER_ROW;
        for (int j = 0; j < WORDS_PER_ROW; ++j) {
            const std::uint64_t lo = j > 0 ? w[j - 1] : 0, hi = j + 1 < WORDS_PER_ROW ? w[j + 1] : 0;
            out[j] = w[j] | (w[j] << 1) | (lo >> 63) | (w[j] << 2) | (lo >> 62) | (w[j] >> 1) | (hi << 63) |
                     (w[j] >> 2) | (hi << 62);
        }
    }
    CellSet near;
    near.assign_square([&](std::uint64_t* words) {
        for (int r = 0; r < DOMAIN_ROWS; ++r)
            for (int j = 0; j < WORDS_PER_ROW; ++j) {
                std::uint64_t v = 0;
                for (int k = std::max(0, r - 2); k <= std::min(DOMAIN_ROWS - 1, r + 2); ++k)
                    v |= wide[static_cast<std::size_t>(k) * WORDS_PER_ROW + static_cast<std::size_t>(j)];
                words[static_cast<std::size_t>(r) * WORDS_PER_ROW + static_cast<std::size_t>(j)] = v;
            }
    });
    for (const Cell& cell : rim)
        for (int dr = -2; dr <= 2; ++dr)
            for (int dc = -2; dc <= 2; ++dc) near.insert(Cell{cell.r + dr, cell.c + dc});
    return near;
}

}  // namespace

ZoneCells& _zone_placeable(MapState& ctx, const ZoneId& z) {
    PlacementState& st = placement::caches(ctx);
    if (!st.placeable) st.placeable = std::make_shared<PlaceableCache>();
    auto& by_zone = st.placeable->by_zone;
    const std::string key = z.repr();
    if (auto it = by_zone.find(key); it != by_zone.end()) return it->second;
    if (!st.barrier_set) st.barrier_set = near_barrier_cells(ctx);
    const CellSet& near_barrier = *st.barrier_set;
    // The margin's edge set holds the diamond cells that pass _edge_ok, and every zone cell
    // lies in the diamond; a cell off the diamond is asked directly.
    const SetPtr edge = _edge_ok_set(ctx, ctx.EDGE_MARGIN());
    const int m = ctx.EDGE_MARGIN();
    const auto edge_ok = [&](Cell c) {
        return ctx.geo().in_diamond(c.r, c.c) ? edge->contains(c) : _edge_ok(ctx, c.r, c.c, m);
    };
    ZoneCells pool;
    for (const Cell& c : _zone_cell_list(ctx, z))
        if (!near_barrier.contains(c) && edge_ok(c)) pool.push_back(c);
    ctx.rng.shuffle(pool);
    return by_zone.emplace(key, std::move(pool)).first->second;
}

SpotAnswers::Kept& SpotAnswers::of(MapState& ctx, const ZoneId& z, int pad) {
    const auto key = std::make_pair(z.repr(), pad);
    if (const auto it = kept_.find(key); it != kept_.end()) return it->second;
    Kept k{prepare_free_geom(ctx, pad, 0, std::nullopt, std::nullopt),
           grid::cell_array::CellArray<std::uint8_t>(ctx.geo().map_size, 0)};
    return kept_.emplace(key, std::move(k)).first->second;
}

bool SpotAnswers::near_net(const MapState& ctx, Cell cell) {
    if (_beside_net(ctx, cell)) return true;
    if (!net_empty_) net_empty_ = ctx.free_paths().empty();
    return *net_empty_;
}

std::optional<Cell> _spot_in_zone(MapState& ctx, const ZoneId& z, int pad, int tries, SpotAnswers* answers) {
    ZoneCells& pool = _zone_placeable(ctx, z);
    const auto& cells = *ctx.cells;
    std::optional<Cell> fallback;
    int draws = 0;
    // Without the caller's answers, this call's own (the map does not change during a call).
    std::optional<SpotAnswers> own;
    SpotAnswers& known = answers ? *answers : own.emplace();
    SpotAnswers::Kept* kept = answers ? &known.of(ctx, z, pad) : nullptr;
    std::optional<FreeGeometry> own_geom;
    const auto geom = [&]() -> const FreeGeometry& {
        if (kept) return kept->geom;
        if (!own_geom) own_geom = prepare_free_geom(ctx, pad, 0, std::nullopt, std::nullopt);
        return *own_geom;
    };
    const PreparedOptions free{.region = z, .avoid_clear = true};
    while (!pool.empty() && draws < tries) {
        const auto i = static_cast<std::size_t>(ctx.rng.randrange(static_cast<std::int64_t>(pool.size())));
        const Cell c = pool[i];
        ++draws;
        // A cell with an answer kept was no dead cell then, and the map has not changed since.
        std::uint8_t scratch = 0;
        std::uint8_t& a = kept && kept->answer.holds(c) ? kept->answer[c] : scratch;
        if (a == 0) {
            if (cells.is_occupied(c) || cells.is_road(c) || cells.is_reserved(c) || cells.is_visit(c)) {
                pool[i] = pool.back();
                pool.pop_back();
                continue;
            }
            a = SpotAnswers::ALIVE;
        }
        // The net first: once a fallback is found, a cell away from the net needs no free test.
        if (!(a & SpotAnswers::NEAR_KNOWN))
            a |= SpotAnswers::NEAR_KNOWN | (known.near_net(ctx, c) ? SpotAnswers::NEAR : 0);
        const bool near = a & SpotAnswers::NEAR;
        if (!near && fallback) continue;
        if (!(a & SpotAnswers::FREE_KNOWN))
            a |= SpotAnswers::FREE_KNOWN | (free_prepared(ctx, c.r, c.c, geom(), free) ? SpotAnswers::FREE : 0);
        if (!(a & SpotAnswers::FREE)) continue;
        if (near) return c;
        fallback = c;
    }
    return fallback;
}

std::optional<Cell> _free_adjacent(MapState& ctx, int r, int c, const ZoneId& z) {
    const auto& cells = *ctx.cells;
    const int m = ctx.EDGE_MARGIN();
    for (int k = 1; k <= 2; ++k) {
        std::vector<Cell> cands = ring(Cell{r, c}, k);
        ctx.rng.shuffle(cands);
        for (const Cell& x : cands) {
            if (!ctx.geo().in_diamond(x.r, x.c)) continue;
            const auto it = ctx.region().find(x);
            if (it == ctx.region().end() || !(it->second == z)) continue;
            if (cells.is_occupied(x) || cells.is_road(x) || cells.is_reserved(x) || cells.is_visit(x)) continue;
            if (!_edge_ok(ctx, x.r, x.c, m)) continue;
            return x;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<Cell>> _cat_footprint(const MapState&, const EntryPtr& entry) {
    if (!entry) return std::nullopt;
    auto offs = data::catalog::CatalogObject(entry->json()).footprint();
    if (offs.empty()) return std::nullopt;
    return offs;
}

bool _footprint_clear(const MapState& ctx, Cell spot, const EntryPtr& entry, int spacing) {
    return _footprint_clear(ctx, spot, _cat_footprint(ctx, entry), spacing);
}

bool _footprint_clear(const MapState& ctx, Cell spot, const std::optional<std::vector<Cell>>& offs, int spacing) {
    if (!offs) return true;
    const auto& cells = *ctx.cells;
    const CellSet* gate_clear = ctx._gate_clear ? &*ctx._gate_clear : nullptr;
    for (const Cell& o : *offs) {
        const Cell b = spot + o;
        if (cells.is_guard_reserved(b)) return false;
        for (int sr = -spacing; sr <= spacing; ++sr) {
            for (int sc = -spacing; sc <= spacing; ++sc) {
                const Cell n{b.r + sr, b.c + sc};
                if (!ctx.geo().in_diamond(n.r, n.c)) return false;
                if (cells.is_occupied(n) || cells.is_road(n)) return false;
                if (gate_clear && gate_clear->contains(n)) return false;
            }
        }
    }
    return true;
}

}  // namespace brimsolt::placement
