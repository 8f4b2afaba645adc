// The generation context: the one object that passes from step to step of a generation.
// It holds the inputs (template, seed, options), the run's random generator, the map
// document and its geometry, the shared record library and the special-object managers,
// the zone layout seed, the zone factions and owners, the cell facade, and every container
// that a later stage fills. Each member that a later stage adds is declared here up front
// (absent or empty until its writer runs), grouped by the subsystem that owns it.
//
// Types of subsystems built elsewhere are forward-declared and held by pointer, so this
// header stays light; such a member is null until its owner sets it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/cell.hpp"
#include "core/numbers.hpp"
#include "core/ordered_map.hpp"
#include "core/random.hpp"
#include "domain/connection.hpp"
#include "domain/objects.hpp"
#include "domain/region.hpp"
#include "domain/zone_id.hpp"
#include "generator/pipeline.hpp"
#include "grid/cell_context.hpp"
#include "grid/cell_set.hpp"
#include "grid/map_cells.hpp"
#include "grid/tile_map.hpp"
#include "generator/object_ref.hpp"

namespace brimsolt::domain::template_ {
struct Template;
}
namespace brimsolt::grid::map_geometry {
class MapGeometry;
}
namespace brimsolt::mapfile::h4c_map {
class H4CMap;
}
// The object record library (shared by the process).
namespace brimsolt::mapfile::template_lib {
class TemplateLib;
}
// Managers of the special objects.
namespace brimsolt::placement::pandora {
class PandoraManager;
}
namespace brimsolt::placement::quests::quest {
class QuestManager;
}
// The state each subsystem keeps between its calls; each owner defines its type and the
// accessor that makes it at the first call (placement::caches(ctx), ...).
namespace brimsolt::layout {
struct LayoutState;     // zone distance model and zone depth (layout/state.hpp)
}
namespace brimsolt::placement {
struct PlacementState;  // selection and spot-search caches, record index, logs (placement/state.hpp)
}
namespace brimsolt::stages::roads {
struct RoadState;       // road ends, wall distance, town bodies and halo (stages/roads/state.hpp)
}
namespace brimsolt::stages::water {
struct SeaState;        // sea basins and the main sea (stages/water/water.hpp)
}
namespace brimsolt::stages::mirror {
struct MirrorState;     // owned towns and heroes of a mirror map (stages/mirror/mirror.hpp)
}
namespace brimsolt::stages::fill {
struct FillState;       // what the fill leaves: orphans and counts (stages/fill/fill.hpp)
}
namespace brimsolt::stages::towns {
struct TownState;       // the map's barrier cells, from the first town on (stages/towns/towns.hpp)
}
namespace brimsolt::stages::underground::portals {
struct PortalState;     // surface run: the cells kept for the up gates (stages/underground/portals.hpp)
}

namespace brimsolt::generator {

using core::Cell;
using domain::RegionValue;
using domain::ZoneId;
using grid::tile_map::Occ;

// Containers of the context. Sets and maps keyed by cell walk in ascending (row, col)
// order; the region map keeps the order in which the partition entered its cells.
using CellSet = grid::cell_set::CellSet;
using RegionMap = core::OrderedMap<Cell, RegionValue>;
template <class V>
using ZoneMap = core::OrderedMap<ZoneId, V>;
template <class V>
using CellMap = grid::cell_set::CellMap<V>;
using Bytes = std::string;

// Two zone ids as the zone-pair key orders them (the smaller text first).
using ZonePair = std::pair<ZoneId, ZoneId>;
// Orders pairs by the message form of their ids, so numbers and texts mix without error.
struct ZonePairLess {
    bool operator()(const ZonePair& a, const ZonePair& b) const {
        return std::pair(a.first.repr(), a.second.repr()) <
               std::pair(b.first.repr(), b.second.repr());
    }
};
using ZonePairSet = std::set<ZonePair, ZonePairLess>;

// Wavy-border parameters of one zone: two phase angles (radians) and two shape factors.
struct Wavy {
    double phase1 = 0.0;
    double phase2 = 0.0;
    double amplitude = 0.0;
    double frequency = 0.0;
    friend bool operator==(const Wavy&, const Wavy&) = default;
};

// Settings of the zone arrangement (region mode "arrangement" only).
struct ArrLayout {
    double rot = 0.0;           // degrees
    ZoneMap<int> sizes;         // every zone of the template, base size (30 for 0)
    std::string variant;        // H4_ARR_VARIANT, "seeded_force" when unset
};

// An object that waits for its guard.
struct GuardTarget {
    Cell anchor;
    std::optional<Cell> visit;  // the door cell at registration, absent without one
    double value = 0.0;         // the object's value as the caller gave it
    ZoneId zone;                // the zone whose guard rules apply
};

// A zone and the anchor of one of its portal objects, for the road network.
struct LinkRecord {
    ZoneId zone;
    Cell cell;
};

// One seated gate of a realised link.
struct GateRecord {
    ZoneId near;
    RegionValue far = domain::BarrierRegion{};
    Cell cell;
    Cell dir;
    CellSet corridor;
    std::pair<int, int> halflen{0, 0};
    Cell pre;
    Cell post;
    domain::connection::Connection conn;
    std::optional<std::vector<Cell>> line;  // set by the free-path skeleton
    std::optional<Cell> near_door;
    std::optional<Cell> far_door;
};

// Diagnostic snapshot of one cell, and the options of occupy_body (always given by name).
using grid::cell_context::CellStatus;
using grid::cell_context::OccupyOptions;

// The record library a context takes at construction: the process-wide one with its edits
// and its seer's hut quests (the default), or else `given` as it stands, without edits or
// quests (null: no library, for a run that places no library objects).
struct RecordLibrary {
    bool shared = true;
    mapfile::template_lib::TemplateLib* given = nullptr;
};
inline constexpr RecordLibrary NO_LIBRARY{.shared = false};

// The options of one generation (all may be left out): the context's constructor takes them
// after the template, and the driver's entry point and the two-level builder take the same
// record, reading `progress`, `language` and `surf_base` too.
struct MapStateOptions {
    std::optional<core::WideInt> seed{};  // a user's seed, or one derived from it exactly
    bool use_penrose = false;
    // Path of a map file to start from (on a two-level map, the underground run's).
    std::optional<std::string> base_map{};
    std::optional<core::OrderedMap<int, std::string>> faction_overrides{};  // owner -> faction
    std::optional<std::string> name_override{};
    std::optional<bool> native_town_soils{};
    std::optional<bool> arena_settings{};
    // Told of every step of the run.
    pipeline::Progress progress{};
    // When not empty, the template's language before anything else.
    std::optional<std::string> language{};
    // Path of a map file the surface run of a two-level map starts from.
    std::optional<std::string> surf_base{};
    // The record library construction takes.
    RecordLibrary library{};
};

class MapState;

// The six faction names in the order the zone factions are drawn from.
const std::vector<std::string>& FACTIONS();

// The zone sizes the layouts work with: every zone of the template, in its order, at its
// base size (30 where it has none).
ZoneMap<int> layout_sizes(const domain::template_::Template& tmpl);

class MapState : public grid::tile_map::AuxSource,
                 public pipeline::InvariantSource,
                 public grid::cell_context::CellContext {
public:
    using Template = domain::template_::Template;
    using H4CMap = mapfile::h4c_map::H4CMap;
    using MapGeometry = grid::map_geometry::MapGeometry;
    using Skeleton = grid::map_cells::detail::Skeleton_;

    // Construction comes in two phases with the zone placement of the layout between them
    // (the driver's make_context runs all three). The constructor builds the context for
    // `tmpl`, which it keeps by reference and does not change, up to where the zones are
    // placed: for region mode "arrangement" it has set `_arr_layout`, for "graph" the force
    // layout is to set `zc` from layout_sizes. finish_construction then completes it (the
    // graph layout's weights, fixed centres, centre point, factions, owners, cell facade,
    // containers). Modes that place no zones by a layout run both phases back to back. Use a
    // context only once both phases have run.
    explicit MapState(Template& tmpl, MapStateOptions options = {});
    void finish_construction();
    ~MapState() override;
    MapState(const MapState&) = delete;
    MapState& operator=(const MapState&) = delete;

    // ========================================================= generation context and driver
    // Fields in the order the constructor sets them.
    bool NATIVE_TOWN_SOILS = true;                   // zone soils: native or plain variants
    bool ARENA_SETTINGS = false;                     // the "Arena settings" option
    core::OrderedMap<int, std::string> faction_overrides;  // owner -> faction for the players
    std::optional<std::string> name_override;        // in-game map name
    std::optional<core::WideInt> seed;               // the run seed
    core::Random rng;                                // the one generator of the run
    std::unique_ptr<H4CMap> map;                     // the map document being built
    mapfile::template_lib::TemplateLib* lib = nullptr;  // the process-wide record library
    std::shared_ptr<placement::pandora::PandoraManager> pandora;  // Pandora's box events (the driver's)
    // Quest manager: absent until the first quest; then null when quests cannot be made.
    std::optional<std::shared_ptr<placement::quests::quest::QuestManager>> quest_mgr;
    std::set<std::pair<std::string, std::string>> placed_unique;  // (type, subtype) placed
    int s = 0;                                       // map size in cells
    int cr = 0;                                      // centre row
    int cc = 0;                                      // centre column
    Template& template_;                             // the template being drawn
    bool use_penrose = false;                        // Penrose-vertex region seeds asked for
    double rot = 0.0;                                // layout rotation, degrees
    std::optional<ZoneId> center;                    // the centre zone
    std::vector<ZoneId> all_zones;                   // centre first, then the outer zones
    int R_center = 0;                                // radius of the centre zone (cells)
    int R_outer = 0;                                 // radius of an outer zone (cells)
    std::optional<double> center_area_frac;          // area share of a round centre
    ZoneMap<Wavy> wavy;                              // wavy-border parameters per zone
    ZoneMap<double> ZONE_WEIGHT;                     // region weight per zone
    ZoneMap<Cell> zc;                                // zone centres
    ZonePairSet layout_dropped;                      // links left out of the arrangement
    std::optional<ArrLayout> _arr_layout;            // region mode "arrangement" only
    Cell middle_cell;                                // the cell drawn at the diamond's middle
    Cell center_pos;                                 // the map's centre point
    ZoneMap<std::string> zone_faction;               // faction per zone
    ZoneMap<std::optional<int>> zone_owner;          // owner per player zone
    std::unique_ptr<grid::map_cells::MapCells> cells;      // the cell facade
    std::vector<domain::objects::MapObject> objects;          // objects placed so far
    std::vector<GuardTarget> guard_targets;          // objects waiting for their guards
    CellSet water_deep;                              // deep-water cells
    ZoneMap<Cell> shipyard_dock;                     // dock of each shipyard zone
    // Every step: the parts of the map a step could not build, each naming its zone or link;
    // the driver fails a generation that ends with any.
    std::vector<std::string> faults;
    std::vector<LinkRecord> zone_portal_links;       // portal links between zones
    std::vector<LinkRecord> monolith_links;          // monolith links of far zones
    std::vector<Cell> _mirror_gate_spots;            // mirror down gates: set by its portals step, read by the roads
    ZoneMap<std::int64_t> zone_value;                // value spent per zone
    ZoneMap<std::vector<Cell>> town_pos;             // towns placed per zone
    ZoneMap<std::vector<Cell>> key_points;           // key points per zone
    std::vector<ZoneId> zone_order;                  // outer zones, then the centre
    ZoneMap<Cell> passage_gate;                      // passage: the gate cell
    std::int64_t _blend_count = 0;                   // transition overlays added

    // Set by the driver.
    std::optional<std::set<std::string>> _st;        // the active gates

    // ---------------------------------------------------------------- class constants
    static constexpr double GUARD_VALUE_JITTER = 0.2;
    static constexpr bool BAND_SELECT = true;
    static constexpr bool MULTI_REWARD = true;
    static constexpr int CLUSTER_MAX = 3;
    static constexpr bool LOOSE_RESOURCE_GUARD = true;
    static constexpr bool SPECIFIC_GUARDS = true;
    static constexpr bool DEBUG_ALL_HALFLINGS = false;
    static const std::set<std::string>& UNIQUE_ONCE_TYPES();
    // The 14 gate names.
    static const std::set<std::string>& ALL_STAGES();

    // ---------------------------------------------------------------- template knobs
    int FP_SPAN() const;
    int FP_DILATE() const;
    int EDGE_MARGIN() const;
    bool DEEP_LOOT_POCKETS() const;
    const std::set<std::string>& FREE_LOOT_TYPES() const;
    double PILE_PROB() const;
    const std::vector<std::string>& SAFE_VARIETY_TYPES() const;
    double DIVERSITY_PENALTY() const;
    const std::set<std::string>& FILL_EXCLUDE_() const;
    int COSMETIC_STRIDE() const;

    // The geometry: the map document's own (the same object as map->geo).
    MapGeometry& geo() const override;

    // Visit offset of an object kind, absent for the kinds that have none.
    std::optional<Cell> _visit_offset(const std::string& type_name,
                                      const std::string& subtype = "",
                                      const std::string& facing = "",
                                      const std::string& faction = "") const;

    // ------------------------------------------------ cell facade accessors
    // Each gives the facade's own object; assigning through it replaces the facade's one.
    grid::tile_map::detail::TileMapBase_& occ() const;
    grid::map_cells::RegionMap& region() const;
    CellSet& water_cells() const;
    Skeleton& free_paths() const;
    grid::map_cells::NotedMap<std::string>& cell_type() const;
    grid::map_cells::NotedMap<std::string>& cell_subtype() const;
    grid::map_cells::NotedMap<std::string>& cell_faction() const;
    grid::map_cells::NotedMap<std::vector<Cell>>& cell_guardcells() const;
    grid::map_cells::NotedMap<std::vector<Cell>>& cell_pilecells() const;
    grid::map_cells::NotedMap<std::string>& cell_facing() const;
    grid::map_cells::NotedMap<Cell>& anchor_visit() const;
    grid::map_cells::NotedMap<std::vector<Cell>>& anchor_visits() const;
    grid::map_cells::NotedMap<Cell>& cell_owner() const;
    grid::map_cells::NotedMap<std::vector<Cell>>& cell_body() const;

    // ---------------------------------------------------------- occupancy marks
    void occupy_body(Cell cell, OccupyOptions options = {}) override;
    void mark_fill(Cell cell);
    void free_body(Cell cell);
    void reserve_visit(Cell cell) override;
    void reserve_clear(Cell cell) override;
    void reserve_deco(Cell cell);
    void reserve_safe(Cell cell) override;
    void seat_guard(Cell cell);
    void record_body(const std::vector<Cell>& cells) override;
    void discard_free_path(Cell cell) override;
    std::optional<Cell> owner_of(Cell cell) const;
    std::vector<Cell> body_of(Cell anchor) const;
    CellStatus cell_status(Cell cell) const override;

    // ---------------------------------------------------- roads and free paths
    bool can_paint_road(Cell cell) const;
    void reserve_road(Cell cell) override;
    void set_road(const std::vector<Cell>& cells);
    void set_road(const CellSet& cells);
    // The cells carrying `flag`, cached against the grid's change counter: the same set
    // until the grid changes. The set handed out is a snapshot that no later change alters.
    std::shared_ptr<const CellSet> _occ_set(Occ flag) const;
    std::shared_ptr<const CellSet> placed() const { return _occ_set(Occ::PLACED); }
    std::shared_ptr<const CellSet> solid() const { return _occ_set(Occ::SOLID); }
    std::shared_ptr<const CellSet> obstacle() const { return _occ_set(Occ::OBSTACLE); }
    std::shared_ptr<const CellSet> visit_cells() const { return _occ_set(Occ::VISIT_CELLS); }
    std::shared_ptr<const CellSet> clear() const { return _occ_set(Occ::CLEAR); }
    std::shared_ptr<const CellSet> safe_zone() const { return _occ_set(Occ::SAFE_ZONE); }
    std::shared_ptr<const CellSet> road() const { return _occ_set(Occ::ROAD); }
    std::shared_ptr<const CellSet> guard() const override { return _occ_set(Occ::GUARD); }
    std::shared_ptr<const CellSet> obj_body() const { return _occ_set(Occ::OBJ_BODY); }
    // Puts `cell` into the current cached GUARD set (the facade's guard seating does this
    // just before it sets the flag, so a set taken a moment before already holds the seat).
    void _note_guard(Cell cell) const override;
    // The skeleton flags become exactly these cells (taken by value: the live view may be
    // passed).
    void set_free_paths(CellSet cells);
    void set_free_paths(const std::vector<Cell>& cells);
    bool add_free_path(Cell cell);
    void add_free_paths(const std::vector<Cell>& cells);
    void add_free_paths(const CellSet& cells);

    // ----------------------------------------------------------- soils
    void _set_tile(int row, int col, int terrain_id, int variant = 0);
    int _zone_soil(const std::optional<ZoneId>& z) const;
    int _barrier_soil(int row, int col) const;
    int _cell_soil(int row, int col) const;

    // ------------------------------------- map reset, objects, guard order
    void _apply_map_settings();
    std::int64_t _filter_disabled_objects();
    // Before the partition: every zone of the layout has a centre on the map (ValueError
    // naming the zone and the settings that left it out or put it off the map).
    void _check_zone_centres() const;
    void _reorder_guard_objects();
    std::vector<domain::objects::MapObject> objects_of(
        const std::vector<domain::objects::ObjectClass>& classes = {}) const;
    std::vector<domain::objects::MapObject> interactive_objects() const;

    // ------------------------------------------------ native grid synchronisation
    // Zones as the native grid's region layer holds them: indices 1 and up, in the template's
    // zone order, then in the order other ids are first asked for. Any zone id, text or
    // number, gets one, and none meets the layer's barrier, passage or empty values.
    std::int64_t zone_index(const ZoneId& zone) const;
    void each_region(
        const std::function<void(Cell, std::optional<std::int64_t>)>& visit) const override;
    void each_water_cell(const std::function<void(Cell)>& visit) const override;
    void each_gate_clear(const std::function<void(Cell)>& visit) const override;

    // --------------------------------------------------- what the grid's services read
    grid::map_cells::MapCells& cell_facade() const override { return *cells; }
    const ZoneMap<std::vector<Cell>>& town_pos_map() const override { return town_pos; }
    ZoneMap<std::vector<Cell>>& key_points_map() override { return key_points; }
    using grid::cell_context::CellContext::key_points_map;
    const ZoneMap<Cell>& zc_map() const override { return zc; }
    const CellSet* gate_lines() const override { return _gate_lines ? &*_gate_lines : nullptr; }
    const grid::tile_map::detail::TileMapBase_* role_map() const override { return tm.get(); }
    std::optional<int> base_terrain(std::int64_t tile_index) const override;
    const std::vector<std::string>& object_records() const override;
    void each_library_record(
        const std::function<void(const std::string& blob, const core::Json& fields)>& visit) const override;
    std::string neutral_record(const std::string& blob) const override;

    // --------------------------------------------------- what the invariant checks read
    void each_skeleton_cell(const std::function<void(Cell)>& visit) const override;
    bool blocks_foot(Cell cell) const override;
    void each_owner(
        const std::function<void(Cell, const std::optional<Cell>&)>& visit) const override;
    bool has_body(Cell anchor) const override;
    void each_record_anchor(const std::function<void(Cell)>& visit) const override;
    void each_object_entry(const std::function<void(std::string_view, Cell, Cell)>& visit) const override;

    // ============================================================== map settings (7)
    std::optional<std::set<int>> banned_spell_bits;                // absent reads as empty
    std::optional<std::set<std::string>> banned_artifact_subtypes;  // absent reads as empty

    // ========================================================== region partition
    std::optional<CellMap<ZoneId>> barrier_side;      // barrier cell -> zone it was cut from

    // ============================================== passages and walkable skeleton
    std::vector<GateRecord> gate_list;                // gates of the realised links
    ZoneMap<Cell> gate_dir;                           // unit step of each passage
    std::vector<domain::connection::Connection> portal_connections;  // links made portals
    std::optional<CellSet> _gate_lines;               // cells of the punched gate lines
    std::optional<CellSet> _gate_clear;               // cells kept clear at the gates
    CellSet _fill_bridges;                            // barrier cells the fill opened to join a zone's part
    grid::tile_map::TileMapPtr tm;                          // the occupancy export (roles)

    // ============================== object placement, spot search
    std::vector<generator::BoxRef> _mirror_pandora;  // mirror boxes: set by the box placer, read by the mirror copy

    // ============================================================ town placement
    std::optional<CellSet> no_guard_cells;            // cells near towns that take no guard

    // ======================================= road routing and road network
    std::optional<CellSet> _road_halo;                // cells near a road, off the barrier (read by later steps)

    // ========================= walkable network fill, reachability repair
    std::vector<Cell> _unreached_targets;             // targets the repair left unreached
    std::vector<std::pair<Cell, Cell>> _boat_landings;  // (boat cell, boarding cell) the repair's reach counts on

    // =============================================== two-level and mirror maps
    std::vector<LinkRecord> _ug_portals;             // portals between levels
    core::OrderedMap<int, Cell> _ug_gate_coords;      // link index -> down gate
    core::OrderedMap<int, Cell> _ug_monolith_coords;  // link index -> underground monolith
    std::shared_ptr<stages::mirror::MirrorState> _mirror;  // the mirror stage's records

    // =============================================== native grid synchronisation
    mutable std::unordered_map<ZoneId, std::int64_t> _zone_index;  // zone -> region layer index

    // ============================================ each subsystem's own state
    // Opaque here; made at the first call of the owner's accessor, which a const context
    // serves too (the states are caches that change nothing the context shows).
    mutable std::shared_ptr<layout::LayoutState> _layout;
    mutable std::shared_ptr<placement::PlacementState> _placement;
    mutable std::shared_ptr<stages::roads::RoadState> _roads;
    mutable std::shared_ptr<stages::water::SeaState> _sea;
    mutable std::shared_ptr<stages::fill::FillState> _fill;
    mutable std::shared_ptr<stages::towns::TownState> _towns;
    mutable std::shared_ptr<stages::underground::portals::PortalState> _portals;

private:
    // Steps of construction.
    void _zone_geometry();
    void _zone_geometry_after_placement();
    void _zone_factions();
    void _make_cells();
    void _prepare_lib();
    void _prepare_lib_quests();

    struct OccCacheEntry {
        std::int64_t ver = -1;
        std::shared_ptr<CellSet> cells;
    };
    // The flag-view cache, one entry per flag bit (index = bit position).
    mutable std::array<OccCacheEntry, 11> _occ_prop_cache{};
};

}  // namespace brimsolt::generator
