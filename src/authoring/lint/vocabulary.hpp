// The fixed vocabularies the lint checks a template folder against: allowed keys of each
// kind of JSON object, allowed values of the enumerated fields and the player colour bound.
// The key sets of template.json, a zone, a connection and an object rule follow the fields
// of the template records, so a field added to a record is an allowed key at once.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace brimsolt::authoring::lint {

// Allowed values, in listing order (sets are listed sorted by text).
using ValueTable = std::vector<core::Json>;
using KeySet = std::set<std::string, std::less<>>;

const ValueTable& MAP_SIZES();      // 76, 152, 228, 304
const ValueTable& SOIL_IDS();       // 1..8
const ValueTable& KINDS();          // "mirror", "outcast", "standard"
const ValueTable& REGION_MODES();   // "arrangement", "boxes", "graph", "voronoi"
const ValueTable& SIDES();          // "east", "north", "south", "west"
const ValueTable& TIERS();          // 1, 2, 3
const ValueTable& ROAD_TYPES();     // the same table as TIERS
const ValueTable& TOWN_PRESETS();   // "big_city", "city", "village_t1"
const ValueTable& WATER_CONTENT();  // "islands", "water"
const ValueTable& RULE_TYPES();     // "allow", "block", "override"
const ValueTable& MINES();          // the seven mine names
const ValueTable& ZONE_SHAPES();    // "circle", "random", "rectangle", "square"
// The loader's own lists (authoring/schema), so the two never disagree.
const ValueTable& ZONE_TYPES();       // "junction", "neutral", "player", "treasure", "water"
const ValueTable& CONNECTION_TYPES(); // "border_guard", "fictive", "guarded", "portal", "standard", "wide"
const ValueTable& PLACEMENT_MODES();  // a connection's recommended_placement
const ValueTable& ROAD_MODES();       // a connection's road_mode
inline constexpr int MAX_PLAYER_COLOUR = 5;

const KeySet& TEMPLATE_KEYS();    // Template fields less zones/connections, plus the block names
const KeySet& ZONE_KEYS();        // Zone fields
const KeySet& CONNECTION_KEYS();  // Connection fields, plus "position" and "value"
const KeySet& RULE_KEYS();        // ObjectRule fields
const KeySet& BAND_KEYS();        // "density", "max_value", "min_value"
const KeySet& PORTAL_PAIR_KEYS(); // "enabled", "roads"
const std::vector<std::string>& AVAILABILITY_TABS();  // "artifacts", "combo_artifacts", "spells", "skills"

}  // namespace brimsolt::authoring::lint
