// What the placement keeps between its calls during one generation: the selection's pools
// and picks, the spot search's caches, the record index, the carve resolver, the doorstep
// owners, the bank and quest logs, the seer's hut records and the bank manager. The context holds one of these through an opaque
// pointer; only the placement reads it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/ordered_map.hpp"
#include "grid/cell_array.hpp"
#include "grid/tile_map.hpp"

namespace brimsolt::generator {
class MapState;
}

namespace brimsolt::placement::quests::bank {
class BankManager;
}

namespace brimsolt::placement {

struct PoolCache;           // selection: candidate pools
struct WeightedPickCache;   // selection: weighted picks
struct MountainCache;       // selection: mountain records
struct WalkBlockerCache;    // selection: walk blockers
struct CosmeticCache;       // selection: cosmetic records
struct DecorPoolsCache;     // selection: decoration pools
struct EdgeOkCache;         // spot search: cells far enough from the rim
struct BodyEdgeOkCache;     // spot search: body cells far enough from the rim
struct DiamondCache;        // spot search: diamond membership
struct PreparedGeomCache;   // spot search: prepared free-test geometries
struct ZoneCellCache;       // spot search: cells of each zone
struct PlaceableCache;      // spot search: placeable pools
struct BlobEntryIndex;      // placement: record bytes -> library entry
struct CarveResolver;       // placement: carving of blocked approaches
struct EntryShapes;         // placement: body, catalogue and neutral record of each entry
struct WriterKinds;         // placement: what the writer asks of each kind
struct DoorstepOwners;      // placement: doorstep cell -> owning objects
struct PlacementLog;        // placement: bank and quest logs

struct PlacementState {
    std::shared_ptr<PoolCache> pool_cache;
    std::shared_ptr<WeightedPickCache> wpick_cache;
    std::shared_ptr<MountainCache> mt_cache;
    std::shared_ptr<WalkBlockerCache> wbw_cache;
    std::shared_ptr<CosmeticCache> cos_cache;
    std::shared_ptr<DecorPoolsCache> decor_pools_cache;
    std::shared_ptr<EdgeOkCache> eok_cache;
    std::shared_ptr<BodyEdgeOkCache> body_eok_cache;
    std::shared_ptr<DiamondCache> diam_cache;
    std::shared_ptr<PreparedGeomCache> prepared_geoms;
    std::shared_ptr<ZoneCellCache> zcell_cache;
    std::shared_ptr<PlaceableCache> placeable;
    std::optional<grid::cell_set::CellSet> barrier_set;  // cells within two steps of a barrier cell
    // free test: the offset of the cell that last refused each anchor (free_space.hpp)
    std::optional<grid::cell_array::CellArray<std::array<std::int8_t, 2>>> free_witness;
    // spot search: a cell last found on the free-path net (spots.cpp)
    std::optional<core::Cell> net_cell;
    std::shared_ptr<BlobEntryIndex> blob2entry;
    std::shared_ptr<CarveResolver> carve_resolver;
    std::shared_ptr<EntryShapes> entry_shapes;
    std::shared_ptr<WriterKinds> writer_kinds;
    std::shared_ptr<DoorstepOwners> doorstep_owners;
    std::shared_ptr<PlacementLog> bank_log;
    std::shared_ptr<PlacementLog> quest_log;
    std::optional<core::OrderedMap<int, std::string>> quest_huts;  // soil id -> hut record bytes
    std::shared_ptr<placement::quests::bank::BankManager> bank_mgr;  // built at the first bank
};

// The context's placement state, made at the first call. Caches change nothing that the
// context shows, so a const context hands out its state too.
PlacementState& caches(const generator::MapState& ctx);

}  // namespace brimsolt::placement
