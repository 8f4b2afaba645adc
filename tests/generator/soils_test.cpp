// Zone soils and the tile writer.
#include <gtest/gtest.h>

#include "context_fixture.hpp"
#include "mapfile/h4c_map.hpp"
#include "mapfile/terrain_unpacker.hpp"

namespace brimsolt::generator {
namespace {

using namespace testing;

// Checks how a soil number is chosen for a zone, then for a single cell, and how a tile is written
// with it. Zone soils come from authored terrain or the zone's faction, and cell soils build on
// them through water, region, passage and barrier rules. The tests set those inputs on a fixture
// state directly; soils 3, 4 and 5 appear as bare numbers.
constexpr int WATER = 0, GRASS = 1, ROUGH = 2, SAND = 6, DIRT = 7;

TEST(ZoneSoils, ZoneSoilFromAuthoredTerrainOrFaction) {
    Template t = cross();
    t.zones.at(ZoneId(3)).terrain = SAND;
    for (bool native : {true, false}) {
        auto s = make_state(t, {.native_town_soils = native});
        // With native soils off even authored sand turns to dirt.
        EXPECT_EQ(s->_zone_soil(ZoneId(3)), native ? SAND : DIRT);
        s->zone_faction.insert_or_assign(ZoneId(1), "order");
        EXPECT_EQ(s->_zone_soil(ZoneId(1)), native ? 5 : DIRT);
        s->zone_faction.insert_or_assign(ZoneId(1), "life");
        // Grass stays grass in both modes, so switching native soils off does not turn every zone
        // to dirt.
        EXPECT_EQ(s->_zone_soil(ZoneId(1)), GRASS);
        s->zone_faction.erase(ZoneId(4));
        EXPECT_EQ(s->_zone_soil(ZoneId(4)), GRASS);  // "match_town" without a faction
        EXPECT_EQ(s->_zone_soil(std::nullopt), GRASS);
        // A zone without a faction falls back to grass, but an id the template does not have
        // throws.
        EXPECT_THROW(s->_zone_soil(ZoneId(99)), core::LookupError);
    }
}

TEST(ZoneSoils, CellAndBarrierSoils) {
    Template t = cross();
    auto s = make_state(t);
    s->zone_faction.insert_or_assign(ZoneId(0), "death");  // volcanic 4
    s->zone_faction.insert_or_assign(ZoneId(1), "chaos");  // swamp 3
    s->zone_faction.insert_or_assign(ZoneId(2), "order");  // snow 5
    s->zc.clear();
    s->zc[ZoneId(1)] = Cell{10, 10};
    s->zc[ZoneId(2)] = Cell{10, 20};
    // Distances to the centres (10, 10) and (10, 20): side is 2 and 8 away, tie 5 and 5, near2 9
    // and 1.
    const Cell sea{5, 5}, none{6, 6}, zone1{7, 7}, passage{8, 8}, side{10, 12}, tie{10, 15},
        near2{10, 19};
    s->region().insert_or_assign(sea, ZoneId(1));
    // This cell also lies in zone 1, whose soil is 3; water must win.
    s->water_cells().insert(sea);
    s->region().insert_or_assign(zone1, ZoneId(1));
    s->region().insert_or_assign(passage, domain::PassageRegion{"passage:1-2"});
    for (Cell c : {side, tie, near2}) s->region().insert_or_assign(c, domain::BarrierRegion{});
    s->barrier_side = CellMap<ZoneId>{};
    (*s->barrier_side)[side] = ZoneId(2);
    struct Case {
        Cell cell;
        int soil;
    };
    // The recorded barrier side beats distance, so side takes zone 2's soil 5 although zone 1 is
    // nearer. An even distance goes to zone 1, and the passage takes the soil of zone 0.
    for (const Case& c : {Case{sea, WATER}, Case{none, GRASS}, Case{zone1, 3},
                          Case{passage, 4}, Case{side, 5}, Case{tie, 3}, Case{near2, 5}})
        EXPECT_EQ(s->_cell_soil(c.cell.r, c.cell.c), c.soil) << c.cell.r << "," << c.cell.c;
    s->zc.clear();
    // Without centres there is no nearest zone, so the result is rough; a recorded side still
    // decides.
    EXPECT_EQ(s->_barrier_soil(tie.r, tie.c), ROUGH);
    EXPECT_EQ(s->_barrier_soil(side.r, side.c), 5);

    Template no_centre = cross(76, false);
    auto n = make_state(no_centre);
    n->region().insert_or_assign(passage, domain::PassageRegion{"passage:1-2"});
    // With no centre zone to take a soil from, a passage is grass.
    EXPECT_EQ(n->_cell_soil(passage.r, passage.c), GRASS);
}

TEST(ZoneSoils, SetTileWritesAUniformTileInsideTheMapOnly) {
    Template t = cross();
    auto s = make_state(t);
    const auto idx = *s->geo().tile_index(39, 39);
    auto& tile = s->map->tiles[static_cast<std::size_t>(idx)];
    // Every other field of the old tile is cleared.
    tile.road_kind = 2;
    tile.mountain_kind = 1;
    tile.has_road = 1;
    tile.cave_data = 9;
    tile.deltas = {{1, 0, 5, 1}};
    tile.num_deltas = 1;
    tile.intersections = {{1, 2, 3}};
    tile.num_intersections = 1;
    tile.position = mapfile::terrain_unpacker::TilePosition{1, 2, 3};
    s->_set_tile(39, 39, SAND, 1);
    EXPECT_EQ(tile, mapfile::terrain_unpacker::make_uniform_tile(SAND, 1));
    const auto before = s->map->tiles;
    // Positions off the map are ignored without an error, and no other tile changes.
    s->_set_tile(1, 1, SAND);  // a corner outside the diamond
    s->_set_tile(-5, 400, SAND);
    EXPECT_EQ(s->map->tiles, before);
}

}  // namespace
}  // namespace brimsolt::generator
