#include "stages/decor/decor.hpp"

#include <memory>
#include <optional>

#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/ordered_map.hpp"
#include "core/random.hpp"
#include "domain/footprint.hpp"
#include "grid/map_cells.hpp"
#include "grid/map_geometry.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/placement.hpp"
#include "placement/selection.hpp"

namespace brimsolt::stages::decor {

namespace tl = mapfile::template_lib;

namespace {

// A region value that names no region (an empty zone text).
bool no_region(const domain::RegionValue& v) {
    static const domain::ZoneId none{std::string()};
    return v == none;
}

// The flags of a cell that takes no decoration: obstacle, occupied, reserved, road, visit, guard.
constexpr std::uint32_t TAKEN = grid::tile_map::Occ::OBSTACLE | grid::tile_map::Occ::PLACED | grid::tile_map::Occ::CLEAR |
                                grid::tile_map::Occ::ROAD | grid::tile_map::Occ::VISIT_CELLS | grid::tile_map::Occ::GUARD;

// A cell of some zone or passage: neither without region nor on the barrier.
bool in_region(const domain::RegionValue& v) { return !v.is_barrier() && !no_region(v); }

// The dry cells of zones and passages with their region values, in the region map's order.
std::vector<DryCell> dry_cells(const MapState& ctx) {
    const CellSet& water = ctx.water_cells();
    std::vector<DryCell> out;
    out.reserve(ctx.region().size());
    // Neighbouring cells mostly share one region value, which is judged once.
    const domain::RegionValue* last = nullptr;
    bool last_in = false;
    for (const auto& [cell, reg] : ctx.region()) {
        if (!last || !(*last == reg)) {
            last = &reg;
            last_in = in_region(reg);
        }
        if (last_in && !water.contains(cell)) out.push_back({cell, &reg});
    }
    return out;
}

// The bodies of the animal records drawn so far, by record.
class Bodies {
public:
    const std::optional<domain::footprint::Footprint>& of(const tl::LibEntry& e) {
        for (const auto& [entry, body] : known_)
            if (entry == &e) return body;
        return known_.emplace_back(&e, domain::footprint::Footprint::of("filler_decor", &e.json())).second;
    }

private:
    std::vector<std::pair<const tl::LibEntry*, std::optional<domain::footprint::Footprint>>> known_;
};

// Whether a cell of the body `fp` at `anchor`, other than the anchor (tested before the
// record was drawn), would split the walkable cells around it.
bool body_severs(const MapState& ctx, const std::optional<domain::footprint::Footprint>& fp, Cell anchor) {
    if (!fp) return false;
    const Cell model_anchor = anchor - grid::map_geometry::MapGeometry::WORK_SHIFT;
    for (const Cell& cell : fp->project_render(model_anchor))
        if (cell != anchor && DecorStage::_severs(ctx, cell.r, cell.c)) return true;
    return false;
}

}  // namespace

const std::vector<DecorStage::LandAnimal>& DecorStage::LAND_ANIMALS() {
    static const std::vector<LandAnimal> table = {
        {"frog", {3}, 3},          {"crocodile", {3, 6}, 2},      {"crow", {6}, 2},
        {"deer", {1, 2, 5, 7}, 3}, {"chicken", {1, 6, 7}, 3},     {"rooster", {1, 6, 7}, 2},
        {"songbird", {1, 2, 3, 5, 7}, 4},
    };
    return table;
}

void DecorStage::run(MapState& ctx) { scatter(ctx); }

std::int64_t DecorStage::scatter(MapState& ctx) {
    const int stride = ctx.COSMETIC_STRIDE();
    if (stride <= 0) return 0;
    const std::int64_t phase_r = ctx.rng.randrange(stride);
    const std::int64_t phase_c = ctx.rng.randrange(stride);

    std::shared_ptr<const CellSet> road_cells;
    const CellSet* halo = ctx._road_halo ? &*ctx._road_halo : (road_cells = ctx.road()).get();
    const CellSet& water = ctx.water_cells();
    const auto& region = ctx.region();
    CellSet used;
    std::int64_t placed = 0;

    // The lattice points, taken from the region map as it stands before anything is placed
    // (placing reads the region map and the water, never changes them).
    const std::vector<DryCell> dry = dry_cells(ctx);
    std::vector<Cell> lattice;
    std::optional<int> last_row;  // cells come row after row: each row is judged once
    bool row_on = false;
    for (const auto& [cell, reg] : dry) {
        if (cell.r != last_row) {
            last_row = cell.r;
            row_on = core::floormod(std::int64_t{cell.r}, stride) == phase_r;
        }
        if (row_on && core::floormod(std::int64_t{cell.c}, stride) == phase_c) lattice.push_back(cell);
    }

    for (const Cell& point : lattice) {
        const int r2 = point.r + static_cast<int>(ctx.rng.randint(-1, 1));
        const int c2 = point.c + static_cast<int>(ctx.rng.randint(-1, 1));
        const Cell target{r2, c2};
        if (!ctx.geo().in_diamond(r2, c2)) continue;
        auto reg = region.find(target);
        if (reg == region.end() || !in_region(reg->second) || water.contains(target)) continue;
        if (used.contains(target) || (ctx.occ()._raw(target) & TAKEN) || halo->contains(target)) continue;
        std::optional<Bytes> blob = placement::selection::_cosmetic_blob(ctx, ctx._cell_soil(r2, c2));
        if (blob && _place_blob(ctx, *blob, r2, c2, nullptr)) {
            used.insert(target);
            ++placed;
        }
    }
    return placed + _place_land_animals(ctx, used, dry);
}

bool DecorStage::_severs(const MapState& ctx, int r, int c) {
    const CellSet& water = ctx.water_cells();
    return grid::ring::ring_splits(Cell{r, c}, [&](Cell n) {
        if (!ctx.geo().in_diamond(n.r, n.c)) return false;
        if (water.contains(n)) return false;
        return !ctx.cells->blocks_foot(n);
    });
}

std::int64_t DecorStage::_place_land_animals(MapState& ctx) {
    CellSet used;
    return _place_land_animals(ctx, used);
}

std::int64_t DecorStage::_place_land_animals(MapState& ctx, CellSet& used) {
    return _place_land_animals(ctx, used, dry_cells(ctx));
}

std::int64_t DecorStage::_place_land_animals(MapState& ctx, CellSet& used, const std::vector<DryCell>& dry) {
    const grid::map_cells::MapCells& cells = *ctx.cells;

    core::OrderedMap<int, std::vector<Cell>> by_soil;
    const auto& occ = ctx.occ();
    // The soil of a dry cell of a zone or a passage follows from its region value alone, and
    // neighbouring cells mostly share one: the last value's soil and list are kept.
    const domain::RegionValue* last_value = nullptr;
    std::vector<Cell>* last_list = nullptr;
    for (const auto& [cell, reg] : dry) {
        if (occ._raw(cell) & TAKEN) continue;
        if (!last_value || !(*last_value == *reg)) {
            last_value = reg;
            last_list = &by_soil[ctx._cell_soil(cell.r, cell.c)];
        }
        last_list->push_back(cell);
    }
    for (auto& [soil, list] : by_soil) ctx.rng.shuffle(list);

    std::int64_t placed = 0;
    const std::int64_t nzones = std::max<std::int64_t>(1, static_cast<std::int64_t>(ctx.zc.size()));
    const tl::TemplateLib& lib = placement::selection::library(ctx);
    Bodies bodies;
    for (const LandAnimal& animal : LAND_ANIMALS()) {
        const std::int64_t want = animal.per_zone * nzones;
        std::int64_t got = 0;
        std::vector<Cell> pool;
        for (int soil : animal.soils)
            if (auto it = by_soil.find(soil); it != by_soil.end())
                pool.insert(pool.end(), it->second.begin(), it->second.end());
        ctx.rng.shuffle(pool);
        tl::Filter filter;  // sea decorations included: frogs and crocodiles are among them
        filter.subtype = std::string(animal.subtype);
        filter.land_only = false;
        for (const Cell& cell : pool) {
            if (got >= want) break;
            if (used.contains(cell) || cells.is_occupied(cell)) continue;
            if (_severs(ctx, cell.r, cell.c)) continue;
            tl::EntryPtr e = lib.get("decorative", ctx.rng, filter);
            if (e && !body_severs(ctx, bodies.of(*e), cell) && _place_blob(ctx, e->blob, cell.r, cell.c, e)) {
                used.insert(cell);
                ++got;
                ++placed;
            }
        }
    }
    return placed;
}

bool DecorStage::_place_blob(MapState& ctx, const Bytes& blob, int row, int col, const EntryPtr& entry) {
    placement::PlaceBlobOptions options;
    options.kind = "filler_decor";
    options.entry = entry;
    return placement::_place_blob(ctx, blob, row, col, options);
}

std::int64_t scatter_cosmetics(generator::MapState& ctx) { return DecorStage().scatter(ctx); }

}  // namespace brimsolt::stages::decor
