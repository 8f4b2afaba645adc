// The road builders on the generation context: RoadContext over MapState, and the entry
// points the road network calls with the context itself.
#pragma once

#include <optional>
#include <vector>

#include "stages/roads/context.hpp"

namespace brimsolt::generator {
class MapState;
}

namespace brimsolt::stages::roads {

namespace detail {

// The cell's region, or null for a cell the region map lacks: read from the region snapshot
// in force when the cell lies in its square, else from the map.
const RegionValue* region_at(const generator::MapState& ctx, Cell cell);

// The depth of a cell in its zone as the layout's depth map holds it (steps in eight
// directions from the zone's rim), from the region grid alone; absent for a cell outside the
// zones and passages.
std::optional<std::int64_t> zone_depth_in_(const layout::geometry_regions::detail::RegionGrid& grid, Cell cell);

// The box of each region code's cells of the grid, and last the box of its barrier cells.
std::vector<core::CellBounds> region_boxes_(const layout::geometry_regions::detail::RegionGrid& grid);

class MapStateRoads final : public RoadContext {
public:
    explicit MapStateRoads(generator::MapState& ctx) : ctx_(ctx) {}

    core::Random& rng() override;
    bool in_diamond(Cell cell) const override;
    const RegionValue* region(Cell cell) const override;
    const layout::geometry_regions::detail::RegionGrid* region_grid() const override;
    bool region_grid_holds_all() const override;
    std::optional<core::CellBounds> region_box(const Regions& regions) const override;
    std::int64_t zone_index(const domain::ZoneId& zone) const override;
    void each_region(const std::function<void(Cell, const RegionValue&)>& visit) const override;
    bool is_water(Cell cell) const override;
    bool is_gate_clear(Cell cell) const override;
    grid::tile_map::detail::TileMapBase_& occ() override;
    const CellSet& town_bodies() const override;
    const CellSet& town_halo() const override;
    bool edge_ok_2(Cell cell) const override;
    void load_edge_ok_2(grid::tile_map::detail::NativeTileMap_& grid) const override;
    std::optional<std::string> cell_type(Cell cell) const override;
    std::optional<Cell> visit_of(Cell anchor) override;
    std::vector<Cell> road_entrances(Cell anchor) override;
    std::optional<std::int64_t> zone_depth(Cell cell) override;
    bool can_paint_road(Cell cell) const override;
    void set_road(const CellSet& cells) override;
    CellSet& road_ends() override;
    bool has_road_ends() const override;
    std::shared_ptr<RoadWallDist>& wall_dist_slot() override;
    std::optional<bool>& native_synced_slot() override;
    std::vector<Cell> road_destinations() override;
    std::vector<GateNode> gate_nodes() const override;
    std::vector<Cell> passage_gates() const override;

private:
    void lay_road(Cell cell) override;
    void lay_clear(Cell cell) override;

    generator::MapState& ctx_;
};

}  // namespace detail

// One road leg (the road network's zone unifier calls it with one zone).
std::optional<Path> route(generator::MapState& ctx, Cell p0, Cell p1, const Regions& regions_ok,
                          bool block = true, Phase phase = {0.0, 0.0});
// One road between two points, recorded on the grid; the routed path or absent.
std::optional<Path> road(generator::MapState& ctx, Cell p0, Cell p1, const Regions& regions_ok);
// A road from p0 onto the network of net_regions (regions_ok when absent).
bool road_to_network(generator::MapState& ctx, Cell p0, const Regions& regions_ok,
                     const std::optional<Regions>& net_regions = std::nullopt);
// The road to the door of the object at anchor; the serving entrance or absent.
std::optional<Cell> road_to_object(generator::MapState& ctx, Cell anchor, const RegionValue& zone,
                                   std::optional<Cell> fallback_from = std::nullopt);
// Whether the network serves the door `visit`.
bool door_served(generator::MapState& ctx, Cell visit);

}  // namespace brimsolt::stages::roads
