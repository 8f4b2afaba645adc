// Which ready-made object record the generator puts down for a purpose: the selection
// table's soil test, weight and value of a library entry, cached pools and weighted picks,
// and the pickers built on them (mountains, mines, towns, walk blockers, cosmetics). Every
// cache lives on the generation context, is filled on the first request for its key and is
// never invalidated; the lists handed out by reference are the cached ones, read-only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "placement/decor_palette.hpp"

namespace brimsolt::generator {
class MapState;
}

namespace brimsolt::placement::selection {

using decor_palette::EntryPtr;
using Pool = std::vector<EntryPtr>;
// The key of a cached weighted pick, such as ("m1", soil id).
using PickKey = std::pair<std::string, int>;

// A mountain of a soil's list and its size (1 for a single-cell mountain, else the larger of
// its footprint's width and height).
struct MountainItem {
    EntryPtr entry;
    int size = 1;
};
// A cosmetic candidate and its weight factor (always 1).
using CosmeticPool = std::vector<std::pair<EntryPtr, int>>;

}  // namespace brimsolt::placement::selection

namespace brimsolt::placement {

// The caches of the context, one type each.
struct PoolCache {
    std::map<std::tuple<std::string, std::string, std::string>, selection::Pool> pools;
};
struct WeightedPickCache {
    struct Candidates {
        selection::Pool entries;
        std::vector<double> weights;
    };
    std::map<selection::PickKey, Candidates> picks;
};
struct MountainCache {
    std::map<std::pair<int, bool>, std::vector<selection::MountainItem>> lists;
};
struct WalkBlockerCache {
    std::map<int, std::vector<double>> weights;
};
struct CosmeticCache {
    std::map<int, selection::CosmeticPool> pools;
};
struct DecorPoolsCache {
    decor_palette::Palette palette;
};

}  // namespace brimsolt::placement

namespace brimsolt::placement::selection {

using generator::MapState;
using mapfile::template_lib::LibEntry;
using Bytes = std::string;

// The context's record library; InternalError when the context has none.
const mapfile::template_lib::TemplateLib& library(const MapState& ctx);

// ---- selection table and pools ----

// Whether `e` may stand on `soil_id`: true unless its selection entry lists grounds that
// leave the soil out.
bool _grounds_ok(const MapState& ctx, const LibEntry& e, int soil_id);
// The selection frequency of `e`; 100 when absent, null or 0.
double _freq_of(const MapState& ctx, const LibEntry& e);
// The selection value of "type|subtype" (0 included), else object_value's.
double _sel_value(const MapState& ctx, const std::string& type_name, const std::string& subtype = "");
// The land entries of the type with exactly that subtype and biome, in library order;
// the same list for a repeated key.
const Pool& _pick_pool(MapState& ctx, const std::string& type_name, const std::string& subtype,
                       const std::string& biome);
// One weighted draw among the candidates cached under `cache_key`; on the first call of
// the key they are the entries of `pool` whose grounds admit the soil (all of `pool` when
// none does). None, without a draw, when there is no candidate.
EntryPtr _weighted_pick(MapState& ctx, const Pool& pool, int soil_id, const PickKey& cache_key);

// ---- mountains ----

// The single-cell mountains (`want_1x1`) or the multi-cell ones of the first mountain biome
// of the soil that has any of that form.
const std::vector<MountainItem>& _mountains_by_block(MapState& ctx, int soil_id, bool want_1x1);
// The record of one single-cell mountain of the soil drawn by weight, or none.
std::optional<Bytes> _pick_1x1_mountain(MapState& ctx, int soil_id);

// ---- mines and towns ----

// A mine entry for a mine kind: the first of the kind's subtypes that the library holds,
// else any land mine (with a console line naming both), else none.
EntryPtr _mine_blob(MapState& ctx, const std::string& resource);
// The first usable town record of the faction and its facing; (none, facing) when there is
// none. An empty `force_facing` counts as none.
std::pair<std::optional<Bytes>, std::string> _pick_town(
    MapState& ctx, const std::string& faction, const std::optional<std::string>& force_facing = std::nullopt,
    bool garrison_free = false);

// ---- walk blockers and cosmetics ----

// The palette of the generation, built at the first call.
const decor_palette::Palette& _decor_pools(MapState& ctx);
// The single-cell walk blockers of the soil, else of grass, else an empty list.
const Pool& _walk_blockers_for_soil(MapState& ctx, int soil_id);
// The multi-cell blockers of the soil, else of grass, else an empty list.
const Pool& _multicell_blockers_for_soil(MapState& ctx, int soil_id);
// The record of one walk blocker of the soil drawn by weight, or none without a draw.
std::optional<Bytes> _pick_walk_blocker(MapState& ctx, int soil_id);
// The bodiless decorations of the soil's cosmetic groups, heavier groups first.
const CosmeticPool& _cosmetic_pool(MapState& ctx, int soil_id);
// The record of one cosmetic of the soil drawn by weight, or none without a draw.
std::optional<Bytes> _cosmetic_blob(MapState& ctx, int soil_id);

}  // namespace brimsolt::placement::selection
