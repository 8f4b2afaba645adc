// The two terrain stages on a real generation context: what they read of it and write back.
#include <gtest/gtest.h>

#include "generator/context_fixture.hpp"
#include "generator/map_state.hpp"
#include "mapfile/h4c_map.hpp"
#include "placement/services_fixture.hpp"
#include "stages/terrain/terrain.hpp"

namespace brimsolt::stages::terrain {
namespace {

using generator::MapState;

// The context of the cross template with every diamond cell given to its nearest zone, a
// barrier where two zones are nearly as near, and bands of sea.
std::unique_ptr<MapState> painted_context(domain::template_::Template& t) {
    auto ctx = brimsolt::placement::testing::serviced(generator::testing::make_state(t));
    for (const auto& cell : ctx->geo().iter_cells()) {
        const Cell here{cell.row, cell.col};
        std::optional<ZoneId> nearest;
        long long best = 0, second = 0;
        for (const auto& [z, centre] : ctx->zc) {
            const long long d = (here.r - centre.r) * (here.r - centre.r) + (here.c - centre.c) * (here.c - centre.c);
            if (!nearest || d < best) {
                second = nearest ? best : d;
                nearest = z;
                best = d;
            } else if (d < second) {
                second = d;
            }
        }
        if (second - best < 20) ctx->region().insert_or_assign(here, domain::BarrierRegion{});
        else ctx->region().insert_or_assign(here, *nearest);
        if (here.r % 25 < 3) ctx->water_cells().insert(here);  // bands of sea
    }
    return ctx;
}

TEST(TerrainStages, PaintTheContextsSoilsThenBlendThem) {
    domain::template_::Template t = generator::testing::cross();
    auto ctx = painted_context(t);
    auto twin = painted_context(t);

    TerrainStage().run(*ctx);
    for (std::size_t i = 0; i < 2 * ctx->zc.size(); ++i) twin->rng.random();
    EXPECT_EQ(ctx->rng.random(), twin->rng.random()) << "two draws a zone";

    std::size_t sea = 0, beach = 0;
    for (const auto& [cell, reg] : ctx->region()) {
        const TileRecord& tile = ctx->map->tiles.at(static_cast<std::size_t>(*ctx->geo().tile_index(cell.r, cell.c)));
        const int want = ctx->_cell_soil(cell.r, cell.c);
        if (tile.base_terrain == 6 && want != 6) {
            ++beach;
            EXPECT_GT(wave(cell.r, cell.c), 1.05);
            continue;
        }
        EXPECT_EQ(tile.base_terrain, want) << cell.r << "," << cell.c;
        sea += want == 0;
        if (reg.is_barrier()) EXPECT_EQ(tile.variant, 0);
    }
    EXPECT_EQ(sea, ctx->water_cells().size());
    EXPECT_GT(beach, 0u);

    BlendStage().run(*ctx);
    std::int64_t overlays = 0;
    for (const TileRecord& tile : ctx->map->tiles) overlays += tile.num_deltas;
    EXPECT_EQ(ctx->_blend_count, overlays);
    EXPECT_GT(overlays, 0);
}

}  // namespace
}  // namespace brimsolt::stages::terrain
