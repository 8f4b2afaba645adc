// The six factions of the game and the ground under their zones, on native soils (each
// faction on its home terrain) and on plain soils (snow, rough and swamp give way to dirt).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ordered_map.hpp"

namespace brimsolt::reference::factions {

// Terrain ids of the ground; water is 0.
inline constexpr int T_GRASS = 1;
inline constexpr int T_ROUGH = 2;
inline constexpr int T_SWAMP = 3;
inline constexpr int T_VOLCANIC = 4;
inline constexpr int T_SNOW = 5;
inline constexpr int T_SAND = 6;
inline constexpr int T_DIRT = 7;

using TerrainTable = core::OrderedMap<std::string, int>;

// Faction key to terrain id, in the window's listing order.
extern const TerrainTable FACTION_TERRAIN;        // native soils
extern const TerrainTable FACTION_TERRAIN_PLAIN;  // plain soils
// The keys of FACTION_TERRAIN in order: "life", "nature", "order", "death", "might", "chaos".
extern const std::vector<std::string> FACTIONS;
// Terrain an author set on a zone to its plain-soils variant: sand becomes dirt.
extern const core::OrderedMap<int, int> AUTHORED_TERRAIN_PLAIN;

// The faction's terrain on native or plain soils; `fallback` for a faction not in the table
// (the empty text included). Keys are compared exactly.
int faction_terrain(std::string_view faction, bool native = true, int fallback = T_GRASS);
std::optional<int> faction_terrain(std::string_view faction, bool native, std::optional<int> fallback);

// `terrain` itself on native soils, else its entry in AUTHORED_TERRAIN_PLAIN or itself.
int authored_terrain(int terrain, bool native = true);

}  // namespace brimsolt::reference::factions
