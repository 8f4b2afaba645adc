/*
 * Chooses which library records to place: mountains, mines, towns, walk blockers and cosmetic
 * decoration. Most picks narrow the library by type, subtype, biome or soil, then make a weighted
 * draw from the run's generator, with weights from the selection table. Pools, candidates and
 * weights are kept in caches on the context and reused for later picks, so their inputs must not
 * change during a run. Filling these caches doesn't advance the generator, but the picks do, so
 * the order of pick calls affects the result of a run.
 */
#include "placement/selection.hpp"

#include <algorithm>
#include <array>

#include "core/console.hpp"
#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/random.hpp"
#include "core/text.hpp"
#include "data/catalog.hpp"
#include "data/footprint_data.hpp"
#include "data/rmg_values.hpp"
#include "domain/footprint.hpp"
#include "domain/template.hpp"
#include "generator/map_state.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/state.hpp"

namespace brimsolt::placement::selection {

namespace tl = mapfile::template_lib;

namespace {

// A static object, so the reference returned for a missing list stays valid after the call.
const Pool& empty_pool() {
    static const Pool none;
    return none;
}

// The context's cache behind `slot`, made on first use.
template <class C>
C& cache(std::shared_ptr<C>& slot) {
    // The slot belongs to the context, so the object made here is found again by the next call.
    if (!slot) slot = std::make_shared<C>();
    return *slot;
}

// One weighted draw of the run's generator; `entries` is not empty.
const EntryPtr& weighted(MapState& ctx, const Pool& entries, const std::vector<double>& weights) {
    // Entries and weights are matched by index, so both must have the same length and order.
    return entries[ctx.rng.choices_index(weights, 1).front()];
}

// The soil's list of a palette table, else the grass list, else an empty list.
const Pool& soil_or_grass(const std::map<int, Pool>& table, int soil_id) {
    // A list that exists but is empty also falls through to soil 1.
    for (int soil : {soil_id, 1}) {
        if (auto it = table.find(soil); it != table.end() && !it->second.empty()) return it->second;
    }
    return empty_pool();
}

}  // namespace

const tl::TemplateLib& library(const MapState& ctx) {
    if (!ctx.lib) throw core::InternalError("the generation context has no object record library");
    return *ctx.lib;
}

// ---- selection table and pools ----

bool _grounds_ok(const MapState&, const LibEntry& e, int soil_id) {
    const data::catalog::SelectionEntry* sel = data::catalog::selection(e.type, e.subtype);
    // An entry with no selection row, or with no usable ground list, is accepted on every soil.
    if (!sel || !sel->grounds.is_array() || sel->grounds.empty()) return true;
    return std::any_of(sel->grounds.begin(), sel->grounds.end(),
                       [soil_id](const core::Json& g) { return g.is_number() && g == soil_id; });
}

double _freq_of(const MapState&, const LibEntry& e) {
    const data::catalog::SelectionEntry* sel = data::catalog::selection(e.type, e.subtype);
    // Zero counts as unset: an entry with frequency 0 weighs 100, the same as one without a row.
    if (sel && sel->frequency.is_number() && sel->frequency != 0) return sel->frequency.get<double>();
    return 100.0;
}

double _sel_value(const MapState&, const std::string& type_name, const std::string& subtype) {
    const data::catalog::SelectionEntry* sel = data::catalog::selection(type_name, subtype);
    // Only null falls back to the general value table; unlike in _freq_of, a zero is returned as
    // it stands.
    if (sel && !sel->value.is_null()) return sel->value.get<double>();
    return data::rmg_values::object_value(type_name, subtype);
}

const Pool& _pick_pool(MapState& ctx, const std::string& type_name, const std::string& subtype,
                       const std::string& biome) {
    auto& pools = cache(placement::caches(ctx).pool_cache).pools;
    auto key = std::make_tuple(type_name, subtype, biome);
    // An empty pool is kept as well, so a combination the library lacks is scanned for only once.
    if (auto it = pools.find(key); it != pools.end()) return it->second;
    Pool pool;
    const tl::TemplateLib& lib = library(ctx);
    if (auto it = lib.by_type.find(type_name); it != lib.by_type.end()) {
        for (const EntryPtr& e : it->second)
            if (e->subtype == subtype && e->biome == biome && !tl::is_sea(*e)) pool.push_back(e);
    }
    return pools.emplace(std::move(key), std::move(pool)).first->second;
}

// The key must stand for both the pool and the soil. After the first call with a key, the stored
// candidates are used and the two arguments are ignored, so reusing a key for another pool would
// draw from the old one.
EntryPtr _weighted_pick(MapState& ctx, const Pool& pool, int soil_id, const PickKey& cache_key) {
    auto& picks = cache(placement::caches(ctx).wpick_cache).picks;
    auto it = picks.find(cache_key);
    if (it == picks.end()) {
        WeightedPickCache::Candidates c;
        for (const EntryPtr& e : pool)
            if (_grounds_ok(ctx, *e, soil_id)) c.entries.push_back(e);
        // When no entry accepts the soil, the whole pool is used instead, so null comes back only
        // for an empty pool. With weights 100 and 300 the first entry is drawn about one time in
        // four.
        if (c.entries.empty()) c.entries = pool;
        for (const EntryPtr& e : c.entries) c.weights.push_back(_freq_of(ctx, *e));
        it = picks.emplace(cache_key, std::move(c)).first;
    }
    // Returns before the draw, so an empty pool leaves the generator where it was.
    if (it->second.entries.empty()) return nullptr;
    return weighted(ctx, it->second.entries, it->second.weights);
}

// ---- mountains ----

namespace {

// The mountain biome of a soil, then the fallbacks, each once.
std::vector<std::string> mountain_biomes(int soil_id) {
    static const std::map<int, std::string> own = {{1, "grass"}, {2, "rough"},  {4, "lava"},
                                                   {5, "snow"},  {6, "desert"}, {8, "subterranean"}};
    std::vector<std::string> order;
    if (auto it = own.find(soil_id); it != own.end()) order.push_back(it->second);
    // Soil 2 gives rough, grass, snow, lava, and soil 6 gives desert before those four. An
    // unlisted soil gets just the four fallbacks.
    for (const char* fallback : {"rough", "grass", "snow", "lava"})
        if (std::find(order.begin(), order.end(), fallback) == order.end()) order.emplace_back(fallback);
    return order;
}

}  // namespace

// Collects the mountains of one size class for a soil. The search stops at the first biome with a
// match, so biomes aren't mixed: a fallback is used only when those before it gave nothing of the
// wanted class.
const std::vector<MountainItem>& _mountains_by_block(MapState& ctx, int soil_id, bool want_1x1) {
    auto& lists = cache(placement::caches(ctx).mt_cache).lists;
    const std::pair key{soil_id, want_1x1};
    if (auto it = lists.find(key); it != lists.end()) return it->second;
    std::vector<MountainItem> found;
    for (const std::string& biome : mountain_biomes(soil_id)) {
        for (const EntryPtr& e : _pick_pool(ctx, "decorative", "mountain", biome)) {
            auto fp = data::footprint_data::own_footprint(e->json());
            if (!fp) continue;
            // A single mountain has a 1x1 box and exactly one offset, which is compared with {1,
            // 1} rather than {0, 0}.
            const bool single = fp->w == 1 && fp->h == 1 && fp->offsets == std::vector<core::Cell>{{1, 1}};
            if (want_1x1 && single) found.push_back({e, 1});
            // The item's size is the longer side of its box, so 2 by 3 is kept as 3. Records that
            // block no cell are left out.
            if (!want_1x1 && fp->block_count != 0 && !single) found.push_back({e, std::max(fp->w, fp->h)});
        }
        if (!found.empty()) break;
    }
    return lists.emplace(key, std::move(found)).first->second;
}

std::optional<Bytes> _pick_1x1_mountain(MapState& ctx, int soil_id) {
    const PickKey key{"m1", soil_id};
    Pool pool;
    const auto& mountains = _mountains_by_block(ctx, soil_id, true);
    // This refers to the slot itself, which may still be null before the first weighted pick.
    const std::shared_ptr<WeightedPickCache>& picks = placement::caches(ctx).wpick_cache;
    // The key tested here must be the one passed on below. If the pool were left empty for a key
    // not yet stored, _weighted_pick would keep an empty candidate list, and this soil would get
    // no single mountain from then on.
    if (!picks || !picks->picks.contains(key))  // else the pool goes unread
        for (const MountainItem& m : mountains) pool.push_back(m.entry);
    EntryPtr e = _weighted_pick(ctx, pool, soil_id, key);
    if (!e) return std::nullopt;
    return e->blob;
}

// ---- mines and towns ----

EntryPtr _mine_blob(MapState& ctx, const std::string& resource) {
    // Subtype names for each resource in order of preference: the first one the library can supply
    // wins.
    static const std::map<std::string, std::vector<std::string>> subtypes = {
        {"ore_mine", {"ore_pit", "ore_mine"}},
        {"wood_mine", {"sawmill", "wood_mine", "lumber_mill"}},
        {"crystal_mine", {"crystal_mine"}},
        {"sulfur_mine", {"sulfur_mine"}},
        {"gem_mine", {"gem_mine"}},
        {"alchemists_lab", {"alchemists_lab", "mercury_lab"}},
        {"gold_mine", {"gold_mine"}},
    };
    const tl::TemplateLib& lib = library(ctx);
    auto row = subtypes.find(resource);
    // A resource without a row is tried as a subtype name itself.
    const std::vector<std::string> tried = row != subtypes.end() ? row->second : std::vector{resource};
    for (const std::string& s : tried) {
        tl::Filter of_subtype;
        of_subtype.subtype = s;
        if (EntryPtr e = lib.get("mine", ctx.rng, of_subtype)) return e;
    }
    // As a last resort any mine is taken, so the returned entry's subtype may differ from the
    // requested resource. Null means that this found none either.
    EntryPtr any = lib.get("mine", ctx.rng);
    if (any)
        core::console() << "    !! mine: no record of " << core::quote(resource) << ", placing "
                        << core::quote(any->subtype) << " instead\n";
    return any;
}

// Takes the first town in library order that passes every test. The only random step is the choice
// of facing, made when none is forced.
std::pair<std::optional<Bytes>, std::string> _pick_town(MapState& ctx, const std::string& faction,
                                                        const std::optional<std::string>& force_facing,
                                                        bool garrison_free) {
    std::vector<std::string> facings;
    // An empty string counts as no forced facing. A forced one is tried alone, with no fallback to
    // the other side.
    if (force_facing && !force_facing->empty()) {
        facings = {*force_facing};
    } else {
        static const std::vector<std::string> both = {"left", "right"};
        const std::string& first = ctx.rng.choice(both);
        // One draw settles the preferred side, and the other is tried only if no town fits the
        // first.
        facings = {first, first == "right" ? "left" : "right"};
    }
    const tl::TemplateLib& lib = library(ctx);
    auto towns = lib.by_type.find("town");
    for (const std::string& f : facings) {
        if (towns == lib.by_type.end()) break;
        // The underscores make the facing match as a whole part of the path: "_left_" is not found
        // in "_leftover_".
        const std::string framed = "_" + f + "_";
        for (const EntryPtr& e : towns->second) {
            if (e->path.find(framed) == std::string::npos) continue;
            if (e->subtype != faction) continue;
            if (!tl::get_town_owner(e->blob)) continue;
            if (tl::town_has_events(e->blob)) continue;
            // Only a definite yes rules the town out; a record whose garrison can't be determined
            // is still accepted.
            if (garrison_free && tl::town_has_garrison(e->blob) == std::optional<bool>(true)) continue;
            return {e->blob, f};
        }
    }
    // Even on failure a facing is returned, namely the one tried first.
    return {std::nullopt, facings.front()};
}

// ---- walk blockers and cosmetics ----

const decor_palette::Palette& _decor_pools(MapState& ctx) {
    std::shared_ptr<DecorPoolsCache>& kept = placement::caches(ctx).decor_pools_cache;
    if (kept) return kept->palette;
    const bool has_water = ctx.template_.has_water;
    auto built = std::make_shared<DecorPoolsCache>();
    built->palette = decor_palette::build(library(ctx), *decor_palette::_load_db(), has_water);
    // Stored only once the build has finished: if it throws, the slot stays empty and the next
    // call builds again.
    kept = std::move(built);
    return kept->palette;
}

const Pool& _walk_blockers_for_soil(MapState& ctx, int soil_id) {
    return soil_or_grass(_decor_pools(ctx).blockers, soil_id);
}

const Pool& _multicell_blockers_for_soil(MapState& ctx, int soil_id) {
    return soil_or_grass(_decor_pools(ctx).blockers_multi, soil_id);
}

std::optional<Bytes> _pick_walk_blocker(MapState& ctx, int soil_id) {
    const Pool& pool = _walk_blockers_for_soil(ctx, soil_id);
    if (pool.empty()) return std::nullopt;
    // The weights are stored by soil and matched by index to the pool, which holds as long as the
    // palette stays the same. A soil that falls back to grass keeps its own copy of the grass
    // weights.
    auto& by_soil = cache(placement::caches(ctx).wbw_cache).weights;
    auto it = by_soil.find(soil_id);
    if (it == by_soil.end()) {
        std::vector<double> weights;
        for (const EntryPtr& e : pool) weights.push_back(_freq_of(ctx, *e));
        it = by_soil.emplace(soil_id, std::move(weights)).first;
    }
    return weighted(ctx, pool, it->second)->blob;
}

// Gathers a soil's decoration from the palette's cosmetic rows. There is no fallback to grass
// here, so a soil without rows gets an empty pool, which is kept too.
const CosmeticPool& _cosmetic_pool(MapState& ctx, int soil_id) {
    auto& pools = cache(placement::caches(ctx).cos_cache).pools;
    if (auto it = pools.find(soil_id); it != pools.end()) return it->second;
    CosmeticPool pool;
    const auto& cosmetic = _decor_pools(ctx).cosmetic;
    if (auto rows = cosmetic.find(soil_id); rows != cosmetic.end()) {
        for (const decor_palette::CosmeticRow& row : rows->second) {
            for (const EntryPtr& e : _pick_pool(ctx, "decorative", row.subtype, row.biome)) {
                auto fp = domain::footprint::Footprint::of("", &e->json());
                // Entries whose footprint covers any cell when projected at the origin are
                // dropped; those without a footprint stay.
                if (fp && !fp->project_render({0, 0}).empty()) continue;
                pool.emplace_back(e, 1);
            }
        }
    }
    return pools.emplace(soil_id, std::move(pool)).first->second;
}

std::optional<Bytes> _cosmetic_blob(MapState& ctx, int soil_id) {
    const CosmeticPool& pool = _cosmetic_pool(ctx, soil_id);
    if (pool.empty()) return std::nullopt;
    Pool candidates;
    std::vector<double> weights;
    for (const auto& [e, factor] : pool) {
        candidates.push_back(e);
        // The pool's factor scales the table's frequency: factor 1 and the default frequency give
        // 1 * 100 = 100.
        weights.push_back(factor * _freq_of(ctx, *e));
    }
    // The drawn entry is a reference into the local candidates, so its bytes must be copied into
    // the result before they go out of scope.
    return weighted(ctx, candidates, weights)->blob;
}

}  // namespace brimsolt::placement::selection
