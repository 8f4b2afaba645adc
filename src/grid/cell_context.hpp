// What the grid's cell services (the cell facade, the render-frame roles, the finished-map
// audit and the zone key points) need of the generation context. The context implements
// this interface; the grid layer never sees the context's own type, and a test can hand the
// services a small double.
//
// Operations of subsystems that sit above the grid are reached through it too: visit grafting,
// the free-space test and the spot search through the cell services installed on the context
// (CellServices, provided by the layout and the placement), the record library and its
// patchers through the context's own overrides. What is missing fails with an InternalError
// naming it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/cell.hpp"
#include "core/json_fwd.hpp"
#include "core/ordered_map.hpp"
#include "domain/region.hpp"
#include "domain/zone_id.hpp"
#include "grid/cell_set.hpp"
#include "grid/map_geometry.hpp"

namespace brimsolt::grid::tile_map::detail {
class TileMapBase_;
}
namespace brimsolt::grid::map_cells {
class MapCells;
}

namespace brimsolt::grid::cell_context {

using grid::cell_set::CellSet;
using core::Cell;
using domain::RegionValue;
using domain::ZoneId;
template <class V>
using ZoneMap = core::OrderedMap<ZoneId, V>;

// The options of occupy_body, always given by name.
struct OccupyOptions {
    bool solid = true;
    bool obstacle = false;
};

// Diagnostic snapshot of one cell (the keys of its text form in this order).
struct CellStatus {
    Cell cell;
    std::vector<std::string> flags;  // names of the flags set, in flag order
    bool blocks_foot = false;
    std::optional<Cell> owner;
    std::optional<std::string> kind;
    std::optional<std::string> subtype;
    bool visit = false;
    bool guard = false;
    bool road = false;
    std::optional<RegionValue> region;
};

// The free-space test's options for an object anchored at a cell.
struct FreeOptions {
    std::optional<RegionValue> region{};  // the body stays in this region
    int pad = 1;                        // clearance around the body
    bool avoid_clear = false;           // refuse CLEAR cells
    int fp = 0;
    std::optional<Cell> visit{};        // the object's visit offset
    bool allow_free_paths = false;      // the body may stand on skeleton cells
    std::optional<int> body_radius{};
    std::optional<std::vector<Cell>> body_cells{};  // the body offsets
};

// The spot search's options (it always tests with avoid_clear).
struct NearestOptions {
    std::optional<RegionValue> region{};
    int pad = 1;
    int max_r = 30;
    // The first ring searched: a caller that knows the rings inside it hold no free cell
    // skips them (the answer is the one the full search gives).
    int min_r = 0;
    int fp = 0;
    std::optional<Cell> visit{};
    bool allow_free_paths = false;
    std::optional<std::vector<Cell>> body_cells{};
};

// The operations of the subsystems above the grid that the grid's services call. The layout
// provides visit grafting and the placement adds the free-space test and the spot search; the
// driver and the tests install them on the context. Each one left out fails with an
// InternalError naming it.
class CellServices {
public:
    virtual ~CellServices() = default;
    // Visit grafting: joins `v` to the skeleton avoiding `avoid`; true when joined.
    virtual bool graft_visit(Cell v, const std::vector<Cell>& avoid);
    // The free-space test for an object anchored at `anchor`.
    virtual bool free_at(Cell anchor, const FreeOptions& options) const;
    // The spot search around `ideal`.
    virtual std::optional<Cell> nearest_free(Cell ideal, const NearestOptions& options) const;
};

class CellContext {
public:
    virtual ~CellContext() = default;

    // ---- geometry and the facade
    virtual grid::map_geometry::MapGeometry& geo() const = 0;
    virtual grid::map_cells::MapCells& cell_facade() const = 0;

    // ---- occupancy operations that the facade calls
    virtual void occupy_body(Cell cell, OccupyOptions options = {}) = 0;
    virtual void record_body(const std::vector<Cell>& cells) = 0;
    virtual void discard_free_path(Cell cell) = 0;
    virtual void reserve_visit(Cell cell) = 0;
    virtual void reserve_clear(Cell cell) = 0;
    virtual void reserve_safe(Cell cell) = 0;
    virtual void reserve_road(Cell cell) = 0;
    virtual CellStatus cell_status(Cell cell) const = 0;
    // The cells carrying GUARD (the context's cached view).
    virtual std::shared_ptr<const CellSet> guard() const = 0;
    // Puts `cell` into the current cached GUARD set, just before the flag is set.
    virtual void _note_guard(Cell cell) const = 0;

    // ---- members that the render-frame roles, the audit and the key points read
    virtual const ZoneMap<std::vector<Cell>>& town_pos_map() const = 0;
    virtual ZoneMap<std::vector<Cell>>& key_points_map() = 0;
    // The same map, read-only (the accessor itself changes nothing).
    const ZoneMap<std::vector<Cell>>& key_points_map() const {
        return const_cast<CellContext*>(this)->key_points_map();
    }
    virtual const ZoneMap<Cell>& zc_map() const = 0;
    // The cells of the gate lines; null before the skeleton builder has run.
    virtual const CellSet* gate_lines() const = 0;
    // The role grid of the occupancy export; null before the export has run.
    virtual const grid::tile_map::detail::TileMapBase_* role_map() const = 0;
    // The base terrain of the map document's tile at `tile_index`; absent without a tile.
    virtual std::optional<int> base_terrain(std::int64_t tile_index) const = 0;
    // The map document's object records, in map order.
    virtual const std::vector<std::string>& object_records() const = 0;

    // ---- operations of later subsystems, forwarded to the installed cell services
    // (InternalError naming what is missing when none are installed)
    bool graft_visit(Cell v, const std::vector<Cell>& avoid) {
        return services("visit grafting (graft_visit)").graft_visit(v, avoid);
    }
    bool free_at(Cell anchor, const FreeOptions& options) const {
        return services("the free-space test (free_at)").free_at(anchor, options);
    }
    std::optional<Cell> nearest_free(Cell ideal, const NearestOptions& options) const {
        return services("the nearest free spot search (nearest_free)").nearest_free(ideal, options);
    }
    // Puts `services` in place of the ones installed before (null removes them).
    void install_services(std::unique_ptr<CellServices> services) { services_ = std::move(services); }
    CellServices* installed_services() const { return services_.get(); }
    // Calls `visit` with the bytes and the fields of every record of the record library,
    // type by type in the library's order; both stay valid as long as the library does.
    virtual void each_library_record(
        const std::function<void(const std::string& blob, const core::Json& fields)>& visit) const;
    // The record with its owner made neutral and its player link stripped.
    virtual std::string neutral_record(const std::string& blob) const;

private:
    // The installed services; InternalError naming `what` when there are none.
    CellServices& services(const char* what) const;

    std::unique_ptr<CellServices> services_;
};

}  // namespace brimsolt::grid::cell_context
