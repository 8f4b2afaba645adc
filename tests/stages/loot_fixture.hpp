// A small world for the loot tests: the selection fixture's library and catalogue, a
// portable flag store, and a region map made of blocks of cells.
#pragma once

#include <string>
#include <vector>

#include "core/cell.hpp"
#include "domain/region.hpp"
#include "generator/map_state.hpp"
#include "grid/cell_print.hpp"
#include "grid/map_cells.hpp"
#include "grid/tile_map.hpp"
#include "placement/selection_fixture.hpp"
#include "stages/treasure/loot.hpp"

namespace loot_test {

using brimsolt::core::Cell;
using brimsolt::core::Random;
using brimsolt::domain::BarrierRegion;
using brimsolt::domain::RegionValue;
using brimsolt::domain::ZoneId;
using brimsolt::grid::cell_set::CellSet;
using brimsolt::generator::MapState;
using brimsolt::placement::testing::Json;
using brimsolt::placement::testing::Obj;
using brimsolt::placement::testing::offsets;
using brimsolt::placement::testing::same_state;
using brimsolt::placement::testing::World;
using brimsolt::grid::tile_map::Occ;

// A block of cells of one region, entered row by row.
struct Block {
    RegionValue region;
    Cell top_left;
    int rows;
    int cols;
};

// The region map becomes the blocks, in the order given (a later block overwrites the cells
// of an earlier one in place). The flag store starts empty.
inline void set_region(MapState& s, const std::vector<Block>& blocks) {
    s.cells->occ = std::make_unique<brimsolt::grid::tile_map::detail::PyTileMap_>(s.geo());
    s.cells->free_paths = brimsolt::grid::map_cells::detail::Skeleton_(*s.cells->occ);
    auto& region = s.region();
    region = {};
    for (const Block& b : blocks)
        for (int r = b.top_left.r; r < b.top_left.r + b.rows; ++r)
            for (int c = b.top_left.c; c < b.top_left.c + b.cols; ++c) region.insert_or_assign({r, c}, b.region);
}

inline void flag(MapState& s, std::initializer_list<Cell> cells, std::uint32_t bits) {
    for (const Cell& c : cells) s.occ().add_flag(c, bits);
}

// The cells of the skeleton view, ascending.
inline std::vector<Cell> skeleton(const MapState& s) {
    const CellSet cells = s.free_paths()._as_set();
    return {cells.begin(), cells.end()};
}

// A library object whose record is a plain record head followed by its name.
inline Obj with_record(Obj o) {
    o.blob = std::string(12, '\0') + o.core;
    return o;
}

// A one-cell pickup that is walked onto.
inline Obj pickup(const std::string& type, const std::string& subtype, Json extra = Json::object()) {
    Json rec{{"kind", "pickup"},
             {"footprint_offsets", offsets({{1, 1}})},
             {"visit_offset", {1, 1}},
             {"visit_offsets", offsets({{1, 1}})}};
    for (auto& [k, v] : extra.items()) rec[k] = v;
    return with_record({type + "_" + subtype, subtype, "", rec, type});
}

// A campfire and a chest, worth 2500 together when `valued`, else of the value tables' worth.
inline std::vector<Obj> two_kinds(bool valued = false) {
    if (!valued) return {pickup("campfire", ""), pickup("treasure", "chest")};
    return {pickup("campfire", "", {{"value", 1000}}), pickup("treasure", "chest", {{"value", 1500}})};
}

// The random monsters of every level, for the guards of clusters.
inline std::vector<Obj> monsters() {
    std::vector<Obj> out;
    for (int level = 1; level <= 7; ++level) {
        const std::string sub = "level_" + std::to_string(level);
        Obj monster = with_record(
            {"monster_" + sub, sub, "", Json{{"kind", "guard"}, {"footprint_offsets", offsets({{1, 1}})}}, "random_monster"});
        monster.size = 250;  // the library's size bound of monsters
        out.push_back(monster);
    }
    return out;
}

}  // namespace loot_test

namespace brimsolt::stages::treasure::loot {
inline void PrintTo(const Mate& m, std::ostream* os) {
    *os << "mate (" << m.cell.r << ", " << m.cell.c << ") wall";
    for (const Cell& c : m.wall) *os << " (" << c.r << ", " << c.c << ")";
}
}  // namespace brimsolt::stages::treasure::loot
