// The ground of a generated map: the soil painting stage, which gives every cell of the
// region map its terrain and variant on the surface, and the blend stage, which smooths the
// soil on every level by majority (natively when the native library is in use, else by its
// portable twin; both give the same tiles) and then writes the transition overlays.
//
// Both stages work on views of the generation context that name exactly what they read
// and write; their run() builds the view from the context.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cell.hpp"
#include "core/ordered_map.hpp"
#include "core/random.hpp"
#include "domain/region.hpp"
#include "domain/zone_id.hpp"
#include "grid/map_geometry.hpp"
#include "grid/tile_map.hpp"
#include "mapfile/terrain_unpacker.hpp"
#include "stages/terrain/terrain_transitions.hpp"

#include "generator/stage.hpp"

namespace brimsolt::stages::terrain {

using core::Cell;
using domain::ZoneId;
using grid::map_geometry::MapGeometry;
using mapfile::terrain_unpacker::TileRecord;
using RegionMap = core::OrderedMap<Cell, domain::RegionValue>;

// Water variants (shared with the sea stages): shallow and deep.
inline constexpr int SHALLOW_VAR = 0;
inline constexpr int DEEP_VAR = 1;

// Share of variant 1 in a zone of each soil; soils not listed use 0.5.
struct V1Share {
    int terrain;
    double share;
};
inline constexpr std::array<V1Share, 8> V1_SHARE{
    {{1, 0.45}, {2, 0.29}, {3, 0.69}, {4, 0.72}, {5, 0.16}, {6, 1.0}, {7, 0.33}, {8, 0.0}}};
double v1_share(int terrain);

// What the soil painting reads and writes of the generation context.
struct SoilContext {
    core::Random& rng;
    const core::OrderedMap<ZoneId, Cell>& zc;  // zone centres
    const grid::cell_set::CellSet& water_cells;
    const grid::cell_set::CellSet& water_deep;
    const RegionMap& region;
    std::optional<ZoneId> center;
    int R_outer = 0;
    int R_center = 0;
    std::function<int(const std::optional<ZoneId>&)> zone_soil;
    std::function<int(int row, int col)> barrier_soil;
    std::function<void(int row, int col, int terrain, int variant)> set_tile;
};

// Paints the surface soil of every cell of the region map, after drawing two numbers per
// zone of zc (all angles, then all offsets).
void paint_soil(const SoilContext& ctx);

// The beach wave at a cell: a land cell beside the sea is sand where this exceeds 1.05.
double wave(int row, int col);

// What the smoothing reads and writes: the tiles of every level and the barrier cells.
struct SmoothTarget {
    const MapGeometry& geo;
    std::vector<TileRecord>& tiles;
    const RegionMap& region;
};

// Majority smoothing of the land soil of every level in `iters` passes, by the native
// library when the native twins are in use, else by the portable routine. `soil`, when given,
// is made to describe every level's tiles as the smoothing leaves them.
void _smooth_terrain(const SmoothTarget& target, int iters = 2, stages::terrain::terrain_transitions::TileSoil* soil = nullptr);
void _smooth_terrain(generator::MapState& ctx, int iters = 2);

namespace detail {

// One level as flat lists over its cells in iteration order.
struct LevelSoil {
    std::vector<std::int64_t> cells_rc;  // (row, col) pairs, flat
    std::vector<std::int64_t> idxs;      // tile indices
    std::vector<std::int32_t> terr;
    std::vector<std::int32_t> var;
    std::vector<std::uint8_t> barrier;
    std::vector<std::uint8_t> bare;  // the tile holds no overlay
};
// The soil of one level; the barrier cells are given on the grid's square (row * dim + col),
// as barrier_square reads them from the region map in one walk.
LevelSoil level_soil(const SmoothTarget& target, int level, const std::vector<std::uint8_t>& barrier,
                     std::int64_t dim);
std::vector<std::uint8_t> barrier_square(const RegionMap& region, std::int64_t dim);

// (tile index, terrain, variant) of each change, pass by pass, in cell order within a pass.
struct SoilChange {
    std::int64_t idx;
    std::int32_t terr;
    std::int32_t var;
    friend bool operator==(const SoilChange&, const SoilChange&) = default;
};

// The two routes on one level.
std::vector<SoilChange> smooth_level_portable(const LevelSoil& level, std::int64_t dim, int iters);
std::vector<SoilChange> smooth_level_native(const LevelSoil& level, std::int64_t dim, int iters,
                                            const grid::tile_map::detail::NativeCore& core);

// Every level by one route; writes the changes into the tiles in order.
void smooth_portable(const SmoothTarget& target, int iters, stages::terrain::terrain_transitions::TileSoil* soil = nullptr);
void smooth_native(const SmoothTarget& target, int iters, const grid::tile_map::detail::NativeCore& core,
                   stages::terrain::terrain_transitions::TileSoil* soil = nullptr);

}  // namespace detail

// The step "Painting soil".
class TerrainStage : public generator::Stage {
public:
    static constexpr std::string_view STEP = "Painting soil";
    static constexpr std::optional<std::string_view> GATE = "terrain";
    std::string_view name() const override { return "terrain"; }
    void run(generator::MapState& ctx) override;
};

// The step "Blending terrain": smooths in 2 passes, paints the transitions and stores their
// number in the context's _blend_count.
class BlendStage : public generator::Stage {
public:
    static constexpr std::string_view STEP = "Blending terrain";
    static constexpr std::optional<std::string_view> GATE = "blend";
    std::string_view name() const override { return "blend"; }
    void run(generator::MapState& ctx) override;
};

// The blend on explicit tiles; returns the number of overlays written.
std::int64_t blend(const SmoothTarget& target);

}  // namespace brimsolt::stages::terrain
