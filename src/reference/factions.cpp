/*
 * Looks up ground ids for factions and authored zones, with one flag choosing between native and
 * plain soils. The plain table and the faction list are built from FACTION_TERRAIN during
 * start-up, so that table must stay defined above them.
 */
#include "reference/factions.hpp"

namespace brimsolt::reference::factions {

const TerrainTable FACTION_TERRAIN = {
    {"life", T_GRASS}, {"nature", T_GRASS}, {"order", T_SNOW},
    {"death", T_VOLCANIC}, {"might", T_ROUGH}, {"chaos", T_SWAMP},
};

const TerrainTable FACTION_TERRAIN_PLAIN = [] {
    TerrainTable plain = FACTION_TERRAIN;
    // These keys already exist, so only their values change; the other three factions keep their
    // native ground.
    for (const char* faction : {"order", "chaos", "might"}) plain.insert_or_assign(faction, T_DIRT);
    return plain;
}();

const std::vector<std::string> FACTIONS = [] {
    std::vector<std::string> keys;
    for (const auto& [faction, terrain] : FACTION_TERRAIN) keys.push_back(faction);
    return keys;
}();

const core::OrderedMap<int, int> AUTHORED_TERRAIN_PLAIN = {{T_SAND, T_DIRT}};

std::optional<int> faction_terrain(std::string_view faction, bool native, std::optional<int> fallback) {
    const TerrainTable& table = native ? FACTION_TERRAIN : FACTION_TERRAIN_PLAIN;
    auto it = table.find(std::string(faction));
    return it == table.end() ? fallback : std::optional<int>(it->second);
}

int faction_terrain(std::string_view faction, bool native, int fallback) {
    // Wrapping the fallback selects the optional overload instead of this one again, and
    // guarantees a value to dereference.
    return *faction_terrain(faction, native, std::optional<int>(fallback));
}

int authored_terrain(int terrain, bool native) {
    if (native) return terrain;
    return AUTHORED_TERRAIN_PLAIN.get(terrain, terrain);
}

}  // namespace brimsolt::reference::factions
