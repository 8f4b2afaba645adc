// Fixed tables that rate every type of map object: value (points on one scale with gold),
// selection frequency, category (the tab that groups related types), placement (land, water
// or both) and the guard level a value calls for. Each lookup has a fixed default for a type
// its table does not name; object_value asks the object catalogue first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/ordered_map.hpp"

namespace brimsolt::data::rmg_values {

// Category names, in the order they are defined.
inline constexpr std::string_view TAB_TOWNS = "towns";
inline constexpr std::string_view TAB_MINES = "mines";
inline constexpr std::string_view TAB_DWELLINGS = "dwellings";
inline constexpr std::string_view TAB_POWER_UPS = "power_ups";
inline constexpr std::string_view TAB_MOVEMENT = "movement";
inline constexpr std::string_view TAB_SHRINES = "shrines";
inline constexpr std::string_view TAB_TREASURES = "treasures";
inline constexpr std::string_view TAB_QUESTS = "quests";
inline constexpr std::string_view TAB_WATER = "water";
inline constexpr std::string_view TAB_MISC = "misc";
inline constexpr std::string_view TAB_LANDSCAPE = "landscape";

using TextTable = core::OrderedMap<std::string, std::string>;
using IntTable = core::OrderedMap<std::string, int>;

extern const TextTable OBJECT_CATEGORY;   // 98 types to their category, in listing order
extern const TextTable OBJECT_PLACEMENT;  // the same types to "land", "water" or "both"
extern const IntTable OBJECT_VALUE;       // 92 types; default 100
extern const IntTable OBJECT_FREQ;        // 86 types; default 10
extern const IntTable MINE_VALUE_BY_SUBTYPE;
extern const core::OrderedMap<int, int> GUARD_LEVEL_VALUE;    // guard level 1-4 to value
extern const core::OrderedMap<int, double> STRENGTH_MULT;     // guard strength 1-3 to multiplier
extern const core::OrderedMap<int, int> ZONE_MIN_GUARDED;     // zone guard strength 1-3 to value
inline constexpr int MAIN_GUARD_LEVEL = 4;
extern const IntTable RESOURCE_GOLD_VALUE;  // points of one unit of a resource
extern const IntTable ZONE_MINE_SPEC;
extern const IntTable CENTER_MINE_SPEC;

inline constexpr int DEFAULT_VALUE = 100;
inline constexpr int DEFAULT_FREQ = 10;

// An object's value as its source holds it: a whole number stays whole (exact over 64 bits),
// a real number stays real. Reads as a double wherever a number is computed with.
class Value {
public:
    constexpr Value(int whole = 0) : whole_(whole), real_(static_cast<double>(whole)), is_whole_(true) {}
    constexpr Value(std::int64_t whole) : whole_(whole), real_(static_cast<double>(whole)), is_whole_(true) {}
    constexpr Value(double real) : real_(real), is_whole_(false) {}

    constexpr bool is_whole() const { return is_whole_; }
    // The whole number itself; a real one rounded toward zero (ValueError when it has no
    // 64-bit whole counterpart).
    std::int64_t whole() const;
    constexpr operator double() const { return real_; }

private:
    std::int64_t whole_ = 0;
    double real_ = 0;
    bool is_whole_ = true;
};

// The value of one object: the catalogue's value for "type|subtype" when it has one (0
// included, kept as the catalogue holds it), then random monsters by level, mines by
// subtype, OBJECT_VALUE, and 100.
Value object_value(std::string_view type_name, std::string_view subtype = "");
int object_freq(std::string_view type_name);
std::string object_category(std::string_view type_name);
std::string object_placement(std::string_view type_name);

// The first guard level 1 to 4 whose GUARD_LEVEL_VALUE is at least value × the zone
// strength's multiplier (1.0 for a strength other than 1, 2 or 3); 4 above them all.
int guard_level_for_value(double value, int zone_strength = 1);

using Reward = core::OrderedMap<std::string, std::int64_t>;

// The reward fields of the game's object record for one object, or none for a type whose
// record layout has none of the reward fields.
std::optional<Reward> binary_reward(std::string_view type_name, std::string_view subtype);

namespace detail {

// The type under which the record layout is looked up: a treasure's own subtype when it has
// a layout, "treasure_chest" for another non-empty treasure subtype, else the type itself.
std::string binary_type_key(std::string_view type_name, std::string_view subtype);

// (resource, amount) for a value in points: gold when the subtype holds "gold" (case as
// written), else the first of wood, ore, crystal, gem, sulfur, mercury in the lower-cased
// subtype with max(1, value / unit cost rounded down), else gold.
std::pair<std::string, std::int64_t> split_value_to_resource(std::string_view type_name, std::string_view subtype,
                                                             Value value_points);

}  // namespace detail

}  // namespace brimsolt::data::rmg_values
