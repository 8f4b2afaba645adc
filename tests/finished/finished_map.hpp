// A finished map judged as a player would judge it, from the map file (read back with the
// program's own reader), the template it was made from and the zones the generation cut the
// map into: which objects stand where, what their bodies block, where a hero can walk, sail
// and pass between the levels, whether each player can reach the other players and
// everything placed for him (on foot where the template joins the zones by land), whether
// every link of the template is built, whether open ground lies walled off where no player
// gets, and whether a player can slip past the guards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/cell.hpp"
#include "domain/template.hpp"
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
    std::int64_t value = 0;    // the catalogue's value
};

// The objects of a map document, each resolved through the object catalogue.
std::vector<Thing> things_of(const mapfile::h4c_map::H4CMap& map);

// The zone of every cell of each level, as the generation's region maps hold them (a
// mirror's underground is its surface copied). A cell of the barrier or of a passage, or
// one the maps do not name, has no zone.
class Zones {
public:
    Zones() = default;
    // The next level's cells with their zone ids (as text); cells left out have no zone.
    void add_level(std::vector<std::pair<Cell, std::string>> cells);
    std::optional<std::string> at(int level, Cell c) const;
    std::size_t levels() const { return of_level_.size(); }

private:
    std::vector<std::vector<std::pair<Cell, std::string>>> of_level_;  // sorted by cell
};

// A whole generation of `template_name` with `seed` in this process, as the command line
// runs it without options, with the zones of its levels.
struct Generated {
    mapfile::h4c_map::H4CMap map;
    Zones zones;
};
Generated generate(const std::string& template_name, std::int64_t seed);

// One player's home zone as a player weighs it against another's: its open land (the cells of
// the zone a hero can stand on) and the value of what stands there to visit or pick up, towns
// left out.
struct HomeShare {
    std::string zone;
    std::size_t land = 0;
    std::int64_t value = 0;
};

// The home zones of the two players, in the template's zone order, where the template has two
// player zones of the same figures (all but their id, slot, owner and box); else none.
std::vector<HomeShare> home_shares(const mapfile::h4c_map::H4CMap& map, const domain::template_::Template& t,
                                   const Zones& zones);

// The least share of the largest that the smallest home zone holds, of open land and of
// value, on a template whose player zones have the same figures: below it the map is unfair.
// Even maps spread widely (the zones' weights and distances are drawn per map): over some
// 2,000 maps of the two-player templates the smaller home zone held down to 0.44 of the
// larger's open land (on water maps; 0.53 on land) and 0.48 of its value, so the bound sits
// below that.
inline constexpr double FAIR_LAND = 0.40;
inline constexpr double FAIR_VALUE = 0.40;

struct Problem {
    std::string check;  // players, towns, links, peace, roads, objects, ground, covered, gates, mines, boats, grail, fair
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

// Judges the map. The template gives the players, the zones, the links with their guards and
// roads, the promised mines and whether the grail is on; `zones` where each zone lies.
Verdict judge(const mapfile::h4c_map::H4CMap& map, const domain::template_::Template& t, const Zones& zones);

// A picture of every level for a reader looking for a fault, one character a cell, rows and
// columns numbered: the ground and what stands on it, then the zones.
std::string picture(const mapfile::h4c_map::H4CMap& map, const Zones& zones);

}  // namespace brimsolt::finished
