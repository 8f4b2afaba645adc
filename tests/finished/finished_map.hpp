// A finished map judged as a player would judge it, from the map file alone (read back with
// the program's own reader) and the template it was made from: which objects stand where,
// what their bodies block, where a hero can walk, sail and pass between the levels, and
// whether each player can reach the other players and everything placed on the map.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/cell.hpp"
#include "domain/template.hpp"
#include "grid/cell_set.hpp"
#include "mapfile/h4c_map.hpp"

namespace brimsolt::finished {

using core::Cell;

// One object of the map as its record and the catalogue describe it. Cells are in the
// frame of the map geometry (the record's position plus the work shift).
struct Thing {
    std::size_t index = 0;  // position in the object list
    std::string type;       // "town", "mine", ...; "hero" and "army" for the records without a base
    std::string subtype;
    std::string name;
    std::string kind;  // the catalogue kind: visitable, pickup, guard, obstacle, decoration
    int level = 0;
    Cell anchor{};
    std::optional<int> owner;  // towns and heroes
    std::vector<Cell> body;    // cells that block walking (the own visit cells left out)
    std::vector<Cell> visits;  // where a hero stands to visit it
    bool water = false;        // stands on water (boats, buoys, ...)
};

// The objects of a map document, each resolved through the object catalogue.
std::vector<Thing> things_of(const mapfile::h4c_map::H4CMap& map);

struct Problem {
    std::string check;  // players, towns, roads, objects, covered, gates, mines, boats, grail
    std::string text;
};

struct Verdict {
    std::vector<Problem> problems;
    std::size_t targets = 0;  // visitable objects judged
    // The names of the checks that failed, each once, in check order.
    std::vector<std::string> failed_checks() const;
    // Every problem on a line of its own, at most `most` lines per check.
    std::string describe(std::size_t most = 6) const;
};

// The land cells of `level` that the first town of `player` reaches on foot (through the
// ways between places, without boats); empty when the player has no town.
cell_set::CellSet reach_on_foot(const mapfile::h4c_map::H4CMap& map, int player, int level = 0);

// Judges the map. The template gives the players, the zones joined without water, the
// promised mines and whether the grail is on.
Verdict judge(const mapfile::h4c_map::H4CMap& map, const domain::template_::Template& t);

}  // namespace brimsolt::finished
