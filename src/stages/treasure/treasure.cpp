// The treasure stage's run: the map-wide pools, then each zone's setup, its tier filling,
// its fillers and its report line; and the services the stage reaches.
#include "stages/treasure/treasure.hpp"

#include <ostream>

#include "authoring/resolve.hpp"
#include "core/console.hpp"
#include "core/errors.hpp"
#include "core/random.hpp"
#include "data/catalog.hpp"
#include "domain/template.hpp"
#include "grid/map_cells.hpp"
#include "layout/region_grid.hpp"
#include "placement/creature_data.hpp"
#include "placement/free_space.hpp"
#include "placement/placers.hpp"
#include "placement/spot_supply.hpp"
#include "placement/visit_rules.hpp"
#include "placement/guard_calc.hpp"
#include "stages/treasure/loot.hpp"
#include "stages/water/water.hpp"

namespace brimsolt::stages::treasure {

namespace {

// The zone's farthest-first supply behind the stage's supply interface.
class FarthestSupply : public SpotSupply {
public:
    FarthestSupply(const std::vector<Cell>& cells, const std::vector<Cell>& seeds, const CellSet& no_go)
        : spots_(cells, seeds) {
        spots_.set_no_go(no_go);
    }
    std::optional<Cell> take_free(MapState& ctx, const placement::FreeGeometry& geom, const ZoneId& region,
                                  bool avoid_clear, double min_dist) override {
        return spots_.take_free(ctx, geom, region, avoid_clear, min_dist);
    }
    void requeue(Cell cell) override { spots_.requeue(cell); }
    void mark_placed(Cell cell) override { spots_.mark_placed(cell); }

private:
    placement::spot_supply::FarthestFirstSpots spots_;
};

// Fillers of one zone keep a Chebyshev distance of at least 3 from each other: the cells
// nearer than that to a filler placed so far.
class FillerShadow {
public:
    bool near(Cell c) const { return cells_.contains(c); }
    void add(Cell f) {
        for (int dr = -2; dr <= 2; ++dr)
            for (int dc = -2; dc <= 2; ++dc) cells_.insert(Cell{f.r + dr, f.c + dc});
    }

private:
    CellSet cells_;
};

}  // namespace

void TreasureStage::run(MapState& ctx) {
    // Nothing here writes the region map: the many region tests of the spot search and the
    // visit graft read one flat snapshot of it.
    const layout::geometry_regions::detail::RegionSnapshot regions(ctx);
    const Pools pools = build_pools(ctx);
    OnMapTally placed_on_map;
    std::vector<ZoneId> zones = ctx.template_.outer_zones();
    if (ctx.center) zones.push_back(*ctx.center);
    // A zone filled earlier takes first from what the map holds once (each artifact, the kinds
    // of a map-wide limit), so the players' zones take their places in the order by a draw:
    // no player's zone is always filled first.
    std::vector<std::size_t> places;
    for (std::size_t i = 0; i < zones.size(); ++i)
        if (ctx.template_.zone(zones[i]).type == domain::rules::ZoneType::PLAYER) places.push_back(i);
    std::vector<ZoneId> players;
    for (const std::size_t i : places) players.push_back(zones[i]);
    ctx.rng.shuffle(players);
    for (std::size_t k = 0; k < places.size(); ++k) zones[places[k]] = players[k];
    for (const ZoneId& z : zones) fill_zone(ctx, z, pools, placed_on_map);
}

void TreasureStage::fill_zone(MapState& ctx, const ZoneId& z, const Pools& pools, OnMapTally& placed_on_map) {
    const domain::Zone& zdef = ctx.template_.zone(z);
    if (!zdef.value_budget || zdef.treasure_bands.empty()) {
        core::console() << "    fill[" << z.str() << "]: no treasure: the zone has "
                        << (!zdef.value_budget ? "no value budget" : "no treasure bands") << "\n";
        return;
    }
    const std::int64_t budget = *zdef.value_budget;
    const std::int64_t gmin = zone_min_guarded(ctx, z);
    std::vector<Band> ranges;
    for (const auto& b : zdef.treasure_bands) ranges.push_back(b.as_tuple());
    const std::vector<double> spacings = domain::rules::band_spacing(zdef.treasure_bands);
    std::map<Band, double> band_sp;
    for (std::size_t i = 0; i < ranges.size(); ++i) band_sp.insert_or_assign(ranges[i], spacings[i]);
    UsedTally used;

    double pen = ctx.DIVERSITY_PENALTY();
    const authoring::resolve::OverrideTables ov = authoring::resolve::object_rule_overrides(ctx.template_, zdef);
    CapTable maxz = max_per_zone();
    for (const auto& [key, n] : ov.max_in_zone) {
        auto it = maxz.find(key);
        maxz.insert_or_assign(key, it == maxz.end() ? n : std::min(n, it->second));
    }
    const ZonePools zp = zone_pools(pools, ov, gmin);
    ZoneFill fill;
    std::optional<std::string> zfac;
    if (!zdef.neutral_zone) {
        auto it = ctx.zone_faction.find(z);
        if (it != ctx.zone_faction.end()) zfac = it->second;
    }
    std::optional<std::set<std::string>> dw_allowed;
    if (zfac && ctx.lib) {
        dw_allowed.emplace();
        for (const auto& e : placement::creature_data::dwellings_for_faction(*ctx.lib, zfac)) dw_allowed->insert(e->subtype);
    }
    Caps caps(used, maxz, ov.max_on_map, placed_on_map);

    // Candidate cells and the objects already standing in the zone.
    grid::map_cells::MapCells& cells = *ctx.cells;
    std::vector<Cell> free;
    std::vector<Cell> seeds;
    std::int64_t n_zone_cells = 0;
    // One read of each cell's flags answers the occupied, road, reserved and visit tests.
    using grid::tile_map::Occ;
    constexpr std::uint32_t TAKEN = Occ::PLACED | Occ::ROAD | Occ::CLEAR | Occ::VISIT_CELLS;
    for (const Cell& c : zone_cells(ctx, z)) {
        ++n_zone_cells;
        const std::uint32_t f = cells.occ->_raw(c);
        if (f & Occ::PLACED) seeds.push_back(c);
        if (ctx.water_cells().contains(c) || (f & TAKEN)) continue;
        free.push_back(c);
    }
    ctx.rng.shuffle(free);
    CellSet ngc;
    if (ctx.no_guard_cells) ngc = *ctx.no_guard_cells;
    // The supply never hands out a cell the sea cut off from the zone's land.
    const CellSet& cut_off = cut_off_land(ctx);
    const std::unique_ptr<SpotSupply> supply = make_supply(ctx, free, seeds, cut_off.empty() ? ngc : ngc | cut_off);
    std::vector<Cell> deep_pool;
    if (ctx.DEEP_LOOT_POCKETS()) deep_pool = zone_deep_cells(ctx, z);
    if (!cut_off.empty()) std::erase_if(deep_pool, [&](Cell c) { return cut_off.contains(c); });
    PileSpacing spacing(spacings, *supply);

    ZoneFillCtx zc;
    zc._BAND_SELECT = MapState::BAND_SELECT;
    const TierPlan plan = tier_plan(ranges, n_zone_cells, budget);
    zc._counts = plan.counts;
    zc._tier_budget = plan.tier_budget;
    zc._tiers = plan.tiers;
    zc.band_sp = band_sp;
    zc.budget = budget;
    zc.cheap_vis = zp.cheap_vis;
    zc.cheapest_reward = zp.cheapest_reward;
    zc.deep_pool = std::move(deep_pool);
    zc.cut_off = &cut_off;
    zc.gmin = gmin;
    for (const auto& g : ctx.guard_targets)
        if (g.zone == z) zc.guard_pts.push_back(g.anchor);
    zc.ngc = std::move(ngc);
    zc.pool_mate = zp.mate;
    zc.pool_reward = zp.reward;
    zc.supply = supply.get();
    zc.spacing = &spacing;
    zc.caps = &caps;
    const ZonePicker picker(ctx.rng, ctx.placed_unique, MapState::UNIQUE_ONCE_TYPES(), pen, used,
                            std::move(dw_allowed));
    zc.dw_ok = [&picker](const std::string& t, const std::string& s) { return picker.dw_ok(t, s); };
    zc.pick_in = [&picker](const std::vector<const PoolEntry*>& c) { return picker.pick_among(c); };

    _fill_zone_tiers(ctx, z, zc, fill);

    FillerShadow fillers;
    std::int64_t fill_n = 0;
    if (!zp.filler.empty()) {
        // The free test of a filler (pad 1, the zone, off reserved cells), its geometry prepared once.
        const placement::FreeGeometry filler_geom = placement::prepare_free_geom(ctx, 1, 0, std::nullopt, std::nullopt);
        const placement::PreparedOptions filler_free{.region = z, .avoid_clear = true};
        for (const Cell& c : free) {
            if (cells.is_occupied(c) || fillers.near(c)) continue;
            if (!placement::free_prepared(ctx, c.r, c.c, filler_geom, filler_free)) continue;
            const std::optional<Pick> pk = picker.pick_in(zp.filler);
            // A filler a hero visits (a sign) does not stand on land the sea cut off.
            if (cut_off.contains(c) && ctx._visit_offset(pk->type, pk->subtype)) continue;
            placement::PlaceOptions po;
            if (!pk->subtype.empty()) po.filter.subtype = pk->subtype;
            if (!place(ctx, pk->type, c.r, c.c, po)) continue;
            caps.took(pk->type, pk->subtype);
            fillers.add(c);
            ++fill_n;
        }
    }
    core::console() << report_line(z, fill, fill_n, used.size(), budget) << "\n";
}

// ---------------------------------------------------------------- services

std::unique_ptr<SpotSupply> TreasureStage::make_supply(MapState&, const std::vector<Cell>& cells,
                                                       const std::vector<Cell>& seeds, const CellSet& no_go) {
    return std::make_unique<FarthestSupply>(cells, seeds, no_go);
}

bool TreasureStage::visit_rules_ok(MapState& ctx, Cell spot, const std::string& t, const std::string& sub) {
    // An attempt asks about one kind at many spots: its offset (as visit_rules_ok finds it
    // without an entry) is looked up once.
    if (!visit_offset_ || visit_offset_->type != t || visit_offset_->subtype != sub)
        visit_offset_ = KindOffset{t, sub, ctx._visit_offset(t, sub).value_or(Cell{0, 0})};
    return placement::visit_rules_ok(ctx, spot, t, sub, nullptr, visit_offset_->offset);
}

std::vector<Cell> TreasureStage::zone_deep_cells(MapState& ctx, const ZoneId& z) {
    return stages::treasure::loot::zone_deep_cells(ctx, zone_cells(ctx, z));
}

const CellSet& TreasureStage::cut_off_land(MapState& ctx) {
    if (cut_off_) return *cut_off_;
    cut_off_.emplace();
    const CellSet& water = ctx.water_cells();
    if (water.empty()) return *cut_off_;
    CellSet dry;
    for (const auto& [c, value] : ctx.region())
        if (value.is_zone() && !water.contains(c)) dry.insert(c);
    const std::vector<CellSet> pieces = water::_dry_components(dry, water);
    std::vector<char> kept(pieces.size(), 0);
    // The largest piece of each zone (the first met of equal ones).
    generator::ZoneMap<std::pair<std::size_t, std::size_t>> largest;  // zone -> (cells, piece)
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        generator::ZoneMap<std::size_t> count;
        for (const Cell& c : pieces[i]) {
            if (ctx.cells->is_skeleton(c)) kept[i] = 1;
            ++count[ctx.region().at(c).zone_id()];
        }
        for (const auto& [zone, n] : count) {
            const auto it = largest.find(zone);
            if (it == largest.end() || it->second.first < n) largest.insert_or_assign(zone, std::pair{n, i});
        }
    }
    for (const auto& [zone, best] : largest) kept[best.second] = 1;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (!kept[i]) *cut_off_ |= pieces[i];
    return *cut_off_;
}

const std::vector<Cell>& TreasureStage::zone_cells(MapState& ctx, const ZoneId& z) {
    if (!zone_cells_) zone_cells_ = stages::treasure::loot::cells_by_zone(ctx);
    static const std::vector<Cell> none;
    const auto it = zone_cells_->find(z);
    return it == zone_cells_->end() ? none : it->second;
}

std::vector<Cell> TreasureStage::carve_straight_spur(MapState& ctx, Cell at, std::optional<Cell> prefer) {
    return stages::treasure::loot::carve_straight_spur(ctx, at, 8, prefer);
}

std::pair<std::optional<Cell>, std::vector<Cell>> TreasureStage::wallable_mate(MapState& ctx,
                                                                               const std::vector<Cell>& cluster,
                                                                               const ZoneId& z, const CellSet& forbid) {
    std::optional<stages::treasure::loot::Mate> m = stages::treasure::loot::wallable_mate(ctx, cluster, z, forbid);
    if (!m) return {std::nullopt, {}};
    return {m->cell, std::move(m->wall)};
}

bool TreasureStage::wall_cells(MapState& ctx, const std::vector<Cell>& cells, const ZoneId& z) {
    return stages::treasure::loot::wall_cells(ctx, cells, z);
}

bool TreasureStage::place(MapState& ctx, const std::string& type, int r, int c,
                          const placement::PlaceOptions& options) {
    return placement::_place(ctx, type, r, c, options);
}

std::int64_t TreasureStage::zone_min_guarded(MapState& ctx, const ZoneId& z) {
    return placement::guard_calc::zone_min_guarded(ctx, z);
}

void TreasureStage::register_guard(MapState& ctx, Cell anchor, double value, const ZoneId& z) {
    placement::guard_calc::register_(ctx, anchor, value, z);
}

std::vector<placement::creature_data::GuardStack> TreasureStage::guard_stacks(MapState& ctx, double value, const ZoneId& z,
                                                                   int* level) {
    auto [stacks, lvl] = placement::guard_calc::stacks(ctx, value, z);
    if (level) *level = lvl;
    return stacks;
}

std::vector<Cell> TreasureStage::footprint(const std::string& t, const std::string& sub) {
    return data::catalog::footprint_cells_rel(t, sub);
}

}  // namespace brimsolt::stages::treasure

namespace brimsolt::stages::treasure {

void stage_treasure(generator::MapState& ctx) { generator::run_fresh<TreasureStage>(ctx); }

}  // namespace brimsolt::stages::treasure
