// The map's height bytes: flattening every vertex to 0, then raising random hills over land,
// capped by the distance to the nearest water or map edge.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "grid/map_geometry.hpp"

namespace brimsolt::mapfile::h4c_map {
class H4CMap;
}

namespace brimsolt::generator {

class MapState;

// Every height byte of the map document becomes 0.
void _flatten_water_elevation(MapState& s);
// Raises vertices of the ground level that are surrounded by land, drawing from s.rng, and
// leaves s._relief_summary; stops early (no draw) on maps with too little land.
void _generate_land_relief(MapState& s);

// The vertex row records of one level of the geometry.
std::vector<map_geometry::RowRecord> _elev_node_records(const map_geometry::MapGeometry& g);
// Index of vertex (R, C) within its level, or absent off the vertex grid.
std::optional<std::int64_t> _elev_vertex_index(const std::vector<map_geometry::RowRecord>& nrecs,
                                               std::int64_t R, std::int64_t C);

// Puts the sea-content restriction block into the middle section before the first run of
// F8 00 FF...; true when it patched the section.
bool _restrict_sea_content(mapfile::h4c_map::H4CMap& m);

}  // namespace brimsolt::generator
