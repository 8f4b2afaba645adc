// From which cell a hero visits an object: an offset (row, column) added to the object's
// anchor cell, (0, 0) being the anchor itself. The answers come from the visit cells that
// "catalog_db.json" records per object, then from three built-in rules (pickups, towns,
// random towns); any other kind without a record fails with a message naming the record
// to add.
//
// The table keeps each record's visit cells in file order, shifted so the anchor is (0, 0),
// under (type, key subtype), the first record of a key winning; right-facing towns and random
// towns get keys of their own, every other right-facing record shares its left twin's key.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cell.hpp"
#include "core/ordered_map.hpp"

namespace brimsolt::data::visit_cells {

using Offset = core::Cell;

// Visit offset of a left-facing town of each faction.
extern const core::OrderedMap<std::string, Offset> TOWN_GATES;
// Visit offset of a random town facing "left" or "right".
extern const core::OrderedMap<std::string, Offset> RANDOM_TOWN_GATES;

// The primary visit offset. `facing` is "left", "right" or empty (counts as left); `faction`
// is empty when there is none. Fails with core::LookupError when no rule answers.
Offset get_visit_offset(std::string_view type_name, std::string_view subtype = "", std::string_view facing = "",
                        std::string_view faction = "");

// All recorded visit offsets of the kind (a new list), or the single offset of the
// built-in rules; fails as get_visit_offset does.
std::vector<Offset> get_visit_offsets(std::string_view type_name, std::string_view subtype = "",
                                      std::string_view facing = "", std::string_view faction = "");

// Builds the table from the program's "catalog_db.json" now rather than at the first
// lookup; the program calls it at start-up so that a malformed catalogue stops the start.
void init();

namespace detail {

// (type name, key subtype) to the offsets of the first record of that key.
using Measured = std::map<std::pair<std::string, std::string>, std::vector<Offset>>;

// The table built from the catalogue file at `path` (plain or scrambled). A missing file, or
// content that is not UTF-8 or not JSON, gives an empty table; other failures pass on.
Measured load_measured(const std::filesystem::path& path);

// The table of the program's own "catalog_db.json", built on first use.
const Measured& measured();

Offset get_visit_offset_in(const Measured& table, std::string_view type_name, std::string_view subtype,
                           std::string_view facing, std::string_view faction);
std::vector<Offset> get_visit_offsets_in(const Measured& table, std::string_view type_name,
                                         std::string_view subtype, std::string_view facing,
                                         std::string_view faction);

}  // namespace detail

}  // namespace brimsolt::data::visit_cells
