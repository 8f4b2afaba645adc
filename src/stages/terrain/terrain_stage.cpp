// The terrain stages on the generation context: each builds its view of the context and
// runs on it. Kept apart from the stages' work so that the work links without the context.
#include "generator/map_state.hpp"
#include "mapfile/h4c_map.hpp"
#include "stages/terrain/terrain.hpp"

namespace brimsolt::stages::terrain {

namespace {

SmoothTarget smooth_target(generator::MapState& ctx) { return SmoothTarget{ctx.geo(), ctx.map->tiles, ctx.region()}; }

}  // namespace

void TerrainStage::run(generator::MapState& ctx) {
    paint_soil(SoilContext{
        .rng = ctx.rng,
        .zc = ctx.zc,
        .water_cells = ctx.water_cells(),
        .water_deep = ctx.water_deep,
        .region = ctx.region(),
        .center = ctx.center,
        .R_outer = ctx.R_outer,
        .R_center = ctx.R_center,
        .zone_soil = [&ctx](const std::optional<ZoneId>& z) { return ctx._zone_soil(z); },
        .barrier_soil = [&ctx](int row, int col) { return ctx._barrier_soil(row, col); },
        .set_tile = [&ctx](int row, int col, int terrain, int variant) { ctx._set_tile(row, col, terrain, variant); },
    });
}

void _smooth_terrain(generator::MapState& ctx, int iters) { _smooth_terrain(smooth_target(ctx), iters); }

void BlendStage::run(generator::MapState& ctx) { ctx._blend_count = blend(smooth_target(ctx)); }

}  // namespace brimsolt::stages::terrain
