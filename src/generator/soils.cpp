// Zone soils: which base terrain a zone, a barrier cell or any cell carries, and the writer
// of one uniform tile.
#include "domain/template.hpp"
#include "generator/map_state.hpp"
#include "grid/map_geometry.hpp"
#include "mapfile/h4c_map.hpp"
#include "mapfile/terrain_unpacker.hpp"
#include "reference/factions.hpp"

namespace brimsolt::generator {

namespace tu = mapfile::terrain_unpacker;

namespace {
// The soil of a barrier cell when it has no recorded side and there are no zone centres to measure
// from.
constexpr int TERRAIN_ROUGH = 2;
}

// Writes on level 0 only. A position without a tile index, or with one past the end of the tile
// list, is silently ignored.
void MapState::_set_tile(int row, int col, int terrain_id, int variant) {
    const std::optional<std::int64_t> idx = geo().tile_index(row, col, 0);
    if (!idx || *idx >= static_cast<std::int64_t>(map->tiles.size())) return;
    tu::make_uniform(map->tiles[static_cast<std::size_t>(*idx)], terrain_id, variant);
}

// An integer terrain authored in the template wins over the zone's faction. Any other authored
// value falls through to the faction, and grass is handed along as the fallback terrain.
int MapState::_zone_soil(const std::optional<ZoneId>& z) const {
    if (z) {
        const core::Json& authored = template_.zone(*z).terrain;
        if (authored.is_number_integer())
            return reference::factions::authored_terrain(authored.get<int>(), NATIVE_TOWN_SOILS);
    }
    std::string faction;
    if (z) {
        auto it = zone_faction.find(*z);
        if (it != zone_faction.end()) faction = it->second;
    }
    return reference::factions::faction_terrain(faction, NATIVE_TOWN_SOILS, tu::TERRAIN_GRASS);
}

// A recorded side decides first; otherwise the zone with the nearest centre does.
int MapState::_barrier_soil(int row, int col) const {
    std::optional<ZoneId> side;
    if (barrier_side) {
        if (const ZoneId* z = barrier_side->find(Cell{row, col})) side = *z;
    }
    if (!side && !zc.empty()) {
        long long best = 0;
        for (const auto& [z, centre] : zc) {
            const long long dr = row - centre.r;
            const long long dc = col - centre.c;
            const long long d = dr * dr + dc * dc;
            // The first centre is taken unconditionally, so the initial 0 in `best` is never
            // compared. For cell (10, 10), centres (4, 10) and (13, 14) lie at squared distances
            // 36 and 25, so the second wins. On a tie the centre met earlier stays.
            if (!side || d < best) {
                side = z;
                best = d;
            }
        }
    }
    if (!side) return TERRAIN_ROUGH;
    return _zone_soil(side);
}

// The order matters: water is tested before the region, so a water cell stays water even if it
// also has a region entry. A cell in neither is grass, and a passage takes the soil of `center`.
int MapState::_cell_soil(int row, int col) const {
    const Cell cell{row, col};
    if (water_cells().count(cell)) return tu::TERRAIN_WATER;
    auto it = region().find(cell);
    if (it == region().end()) return tu::TERRAIN_GRASS;
    const RegionValue& value = it->second;
    if (value.is_barrier()) return _barrier_soil(row, col);
    if (value.is_passage()) return _zone_soil(center);
    return _zone_soil(value.zone_id());
}

}  // namespace brimsolt::generator
