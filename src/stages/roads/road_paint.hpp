// Road tiles of the map document: the road kind of a template's road type, the neighbour
// mask of a cell, the painting of a set of road cells (each road tile's sprite chosen from the
// mask of its eight road neighbours, shadow records on the tiles beside the road), the wiping
// of all road data, and the sprite tables: inline tables in the program, replaced once at
// start-up by the tables of the data file "road/road_sprite_table.json" when it reads.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "core/cell.hpp"
#include "core/json_fwd.hpp"
#include "grid/cell_set.hpp"

namespace brimsolt::core {
class Random;
}
namespace brimsolt::mapfile::h4c_map {
class H4CMap;
}

namespace brimsolt::stages::roads {

using core::Cell;

inline constexpr int ROAD_COBBLESTONE = 1;
// The largest road kind the map file holds (its reader refuses more).
inline constexpr int ROAD_KIND_MAX = 3;
// The asset of the full sprite tables.
inline constexpr const char* ROAD_SPRITE_ASSET = "road/road_sprite_table.json";

// The eight neighbours in mask-bit order, clockwise from north.
inline constexpr std::array<Cell, 8> NEIGHBOUR_OFFSETS{
    {{-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}}};

// A road type given as a whole number is its own road kind.
std::int64_t road_kind_of(std::int64_t road_type);
// A road type given as text: looked up lower-cased (untrimmed) among the names of the road
// kinds; absent, empty or unknown text gives `fallback`.
std::int64_t road_kind_of(const std::optional<std::string>& road_type, std::int64_t fallback = 1);

// The road type of a template, checked: a kind the map file cannot hold (outside 0..3) is a
// ValueError naming the template.
int checked_road_kind(std::int64_t road_type, const std::string& template_name);

int neighbour_mask(const grid::cell_set::CellSet& road_set, int row, int col);

// The sprite of each neighbour mask: (inter_kind, ia) of the road piece, and ia of the shadow.
struct RoadPiece {
    int inter_kind = 0;
    int ia = 0;
    friend bool operator==(const RoadPiece&, const RoadPiece&) = default;
};
struct RoadSpriteTables {
    std::array<std::optional<RoadPiece>, 256> road{};
    std::array<std::optional<int>, 256> shadow{};
};

// The tables built into the program.
const RoadSpriteTables& inline_tables();
// The process's tables (the inline ones until _load_full_table replaced them).
const RoadSpriteTables& sprite_tables();

// Paints the road cells of `path` that have a tile on level 0; returns them. One draw
// randint(10, 14) for each record written: the road tiles' first, then the shadows', each set
// walked in ascending (row, col) order. Without `rng` a generator seeded from the system
// draws.
grid::cell_set::CellSet paint_road(mapfile::h4c_map::H4CMap& map_obj, const std::vector<Cell>& path,
                             int road_kind = ROAD_COBBLESTONE, core::Random* rng = nullptr,
                             const RoadSpriteTables& tables = sprite_tables());

// Every tile of every level loses its road data.
void clear_road(mapfile::h4c_map::H4CMap& map_obj);

// Start-up: the process's tables from the data file; a file that cannot be read leaves the
// inline tables with a warning on the console; a file of the wrong shape stops start-up.
void _load_full_table();

namespace detail {

// The tables that the data file at `path` gives over the inline ones (absent path: the file
// was not found); warnings go to `warn`. A file of the wrong shape, or with a value outside
// its tile field, is a ValueError naming the file and the entry.
RoadSpriteTables load_tables_(const std::optional<std::filesystem::path>& path, std::ostream& warn);

// The tables of a parsed data file; `file` names it in errors.
RoadSpriteTables tables_from_json_(const core::Json& doc, const std::string& file);

}  // namespace detail

}  // namespace brimsolt::stages::roads
