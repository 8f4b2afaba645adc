/*
 * Assigns map objects a category, a land or water placement, a frequency and a value, and turns
 * values into guard levels and reward fields. The lookups read constant tables filled at program
 * start and fall back to a default for names the tables lack. object_value asks the catalogue
 * before it turns to the tables, so a catalogue entry overrides them. binary_reward builds on it:
 * it picks the field record for the object, prices the object and converts that price into gold, a
 * resource amount or a fixed field. Tables are initialised from top to bottom, so one derived from
 * another has to stand below it.
 */
#include "data/rmg_values.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "data/binary_object_data.hpp"
#include "data/catalog.hpp"

namespace brimsolt::data::rmg_values {

namespace {

// Builds a table from groups of keys that share one value, group by group, in order.
template <class V>
core::OrderedMap<std::string, V> grouped(
    std::initializer_list<std::pair<V, std::initializer_list<const char*>>> groups) {
    core::OrderedMap<std::string, V> table;
    for (const auto& [value, keys] : groups) {
        // A key listed in two groups ends with the value of the later group, so moving a type
        // means deleting its old entry, not just adding a new one.
        for (const char* key : keys) table.insert_or_assign(key, value);
    }
    return table;
}

// The string constructor from a string_view is explicit, so the braces of the table below could
// not convert the tab names by themselves.
std::string text(std::string_view s) { return std::string(s); }

}  // namespace

// The placement table below is derived from this one, so a type moved into or out of TAB_WATER
// changes its placement as well. A type left out counts as TAB_MISC and is placed on land.
const TextTable OBJECT_CATEGORY = grouped<std::string>({
    {text(TAB_TOWNS), {"town", "random_town"}},
    {text(TAB_MINES), {"mine", "abandoned_mine", "vein", "windmill", "weekly_material_generator",
                       "random_weekly_material_generator"}},
    {text(TAB_DWELLINGS), {"creature_dwelling", "random_creature_dwelling", "creature_box", "creature_bank"}},
    {text(TAB_POWER_UPS), {"tree_of_knowledge", "arena", "training_grounds", "sanctuary", "idol_of_fortune",
                           "mercenary_camp", "coliseum", "academy", "fountain", "sphinx", "magic_gem",
                           "sacred_grove", "faerie_ring", "clover_field", "rainbow", "temple", "random_temple",
                           "blattner_stone"}},
    {text(TAB_MOVEMENT), {"movement_booster", "pathfinder", "gateway", "teleporter_entrance", "teleporter_exit",
                          "subterranean_gate"}},
    {text(TAB_SHRINES), {"shrine", "random_shrine", "school", "conservatory", "mana_recharger", "teacher",
                         "random_teacher"}},
    {text(TAB_TREASURES), {"treasure", "material_pile", "random_material_pile", "campfire", "corpse",
                           "medicine_wagon", "artifact", "random_artifact", "random_staff", "random_tome",
                           "random_potion", "pandoras_box", "scroll", "parchment", "prison"}},
    {text(TAB_QUESTS), {"seers_hut", "garrison", "quest_gate", "quest_guard", "keymaster_tent", "border_gate",
                        "border_guard"}},
    {text(TAB_WATER), {"shipyard", "lighthouse", "buoy", "oyster", "flotsam", "ferry", "whirlpool", "ocean_bottle",
                       "port", "dolphin_school", "sea_monster", "shipwreck_survivor", "chain", "sea_chest", "boat"}},
    {text(TAB_MISC), {"trading_post", "blacksmith", "tavern", "cartographer", "eye_of_the_magi", "hut_of_the_magi",
                      "tower", "obelisk", "obelisk_marker", "sign"}},
    {text(TAB_LANDSCAPE), {"decorative", "system_object", "nothing", "deletion_marker", "event_trigger", "bridge"}},
    {text(TAB_QUESTS), {"random_monster", "<army>"}},
});

// Derived rather than listed, so that category and placement cannot drift apart: "shipyard" and
// "lighthouse" become water because their tab is TAB_WATER. The initialiser runs once and needs
// OBJECT_CATEGORY already filled, which the order of definitions in this file guarantees.
const TextTable OBJECT_PLACEMENT = [] {
    TextTable placement;
    for (const auto& [type, category] : OBJECT_CATEGORY) {
        placement.insert_or_assign(type, category == TAB_WATER ? "water" : "land");
    }
    // Has to follow the loop, which has just set "bridge" to "land" from its landscape category.
    placement.insert_or_assign("bridge", "both");
    return placement;
}();

// Fallback prices, used when the catalogue gives no value. A zero here is a real price, unlike a
// missing key, which yields DEFAULT_VALUE: "sign" is worth 0, while "shipyard" is not listed and
// takes the default.
const IntTable OBJECT_VALUE = grouped<int>({
    {0, {"gateway", "teleporter_entrance", "teleporter_exit", "subterranean_gate", "whirlpool", "bridge",
         "border_gate", "border_guard", "keymaster_tent", "obelisk", "obelisk_marker", "sign", "eye_of_the_magi",
         "hut_of_the_magi", "quest_gate", "quest_guard", "chain", "buoy", "port", "ferry", "decorative",
         "system_object", "nothing", "deletion_marker", "event_trigger"}},
    {200, {"flotsam", "ocean_bottle"}},
    {300, {"corpse", "shipwreck_survivor", "sanctuary", "oyster"}},
    {400, {"campfire"}},
    {500, {"material_pile", "random_material_pile", "sea_chest", "lighthouse", "tavern", "idol_of_fortune",
           "dolphin_school"}},
    {800, {"windmill", "pathfinder", "rainbow", "vein"}},
    {1000, {"mana_recharger", "blacksmith", "faerie_ring", "clover_field", "random_potion"}},
    {1200, {"abandoned_mine"}},
    {1500, {"mine", "weekly_material_generator", "random_weekly_material_generator", "garrison", "treasure",
            "creature_dwelling", "random_creature_dwelling", "shrine", "random_shrine", "temple", "random_temple",
            "cartographer", "movement_booster", "trading_post", "tower", "blattner_stone", "sacred_grove",
            "creature_box"}},
    {2000, {"town", "random_town", "magic_gem", "fountain", "tree_of_knowledge", "teacher", "random_teacher",
            "conservatory", "training_grounds", "seers_hut"}},
    {2500, {"random_staff", "random_tome", "school", "mercenary_camp"}},
    {3000, {"artifact", "random_artifact", "academy", "coliseum", "prison"}},
    {4000, {"scroll"}},
    {5000, {"pandoras_box", "arena", "sphinx"}},
    {6000, {"parchment", "creature_bank"}},
});

// A type absent from this table gets DEFAULT_FREQ from object_freq, so setting a type to zero
// requires an explicit entry such as the one for "event_trigger".
const IntTable OBJECT_FREQ = grouped<int>({
    {0, {"deletion_marker", "event_trigger"}},
    {5, {"town", "garrison", "sign", "shipyard"}},
    {6, {"pandoras_box"}},
    {8, {"random_staff", "random_tome", "teleporter_entrance", "teleporter_exit", "blattner_stone", "lighthouse",
         "tavern", "rainbow", "hut_of_the_magi", "dolphin_school"}},
    {10, {"random_town", "creature_box", "coliseum", "whirlpool", "faerie_ring", "clover_field", "cartographer",
          "obelisk", "obelisk_marker", "eye_of_the_magi", "shipwreck_survivor", "oyster"}},
    {12, {"random_temple", "conservatory", "sanctuary", "training_grounds", "mercenary_camp", "arena",
          "subterranean_gate", "sacred_grove", "idol_of_fortune", "blacksmith", "trading_post", "buoy"}},
    {15, {"ocean_bottle", "abandoned_mine", "vein", "artifact", "temple", "random_teacher", "prison"}},
    {18, {"random_creature_dwelling", "random_shrine", "teacher", "sphinx", "medicine_wagon", "gateway", "tower",
          "pathfinder"}},
    {20, {"corpse", "sea_chest", "weekly_material_generator", "random_weekly_material_generator",
          "tree_of_knowledge", "academy", "seers_hut"}},
    {22, {"shrine"}},
    {25, {"flotsam", "random_potion", "windmill", "creature_bank", "creature_dwelling", "random_artifact",
          "school"}},
    {28, {"mana_recharger"}},
    {30, {"fountain", "bridge"}},
    {35, {"movement_booster"}},
    {40, {"nothing", "magic_gem", "mine"}},
    {50, {"<army>"}},
    {60, {"campfire"}},
    {80, {"random_material_pile"}},
    {100, {"material_pile", "random_monster"}},
    {120, {"treasure"}},
    {200, {"system_object"}},
    {1000, {"decorative"}},
});

// Consulted for the type "mine" only. A subtype not listed here is priced by the "mine" entry of
// OBJECT_VALUE, which is 1500.
const IntTable MINE_VALUE_BY_SUBTYPE = grouped<int>({
    {3000, {"gold_mine"}},
    {2500, {"crystal_mine", "gem_mine", "sulfur_mine", "alchemists_lab", "mercury_lab"}},
    {1200, {"ore_mine", "sawmill", "wood_mine", "ore_pit"}},
});

// Serves two purposes: the inclusive upper bound of each guard level in guard_level_for_value, and
// the worth of a random monster of that level. A change moves both. The values must rise with the
// level, because the search stops at the first bound that is large enough.
const core::OrderedMap<int, int> GUARD_LEVEL_VALUE = {{1, 300}, {2, 700}, {3, 1500}, {4, 3500}};
const core::OrderedMap<int, double> STRENGTH_MULT = {{1, 1.0}, {2, 1.25}, {3, 1.5}};
const core::OrderedMap<int, int> ZONE_MIN_GUARDED = {{1, 2000}, {2, 1500}, {3, 1000}};

// Gold per unit, used as a divisor when a value is turned into an amount, so no entry may be zero.
// Every resource name searched for in split_value_to_resource needs an entry here.
const IntTable RESOURCE_GOLD_VALUE = {
    {"gold", 1}, {"wood", 100}, {"ore", 100}, {"mercury", 500}, {"sulfur", 500}, {"crystal", 500}, {"gem", 500},
};

// The keys are mine subtypes, and all of them have a price in MINE_VALUE_BY_SUBTYPE. One added
// only here would be worth the general mine price unless the catalogue holds a value for it.
const IntTable ZONE_MINE_SPEC = {
    {"ore_mine", 4}, {"wood_mine", 4}, {"crystal_mine", 1}, {"sulfur_mine", 1},
    {"gem_mine", 1}, {"alchemists_lab", 1}, {"gold_mine", 2},
};
const IntTable CENTER_MINE_SPEC = {{"gold_mine", 4}};

namespace {

// The catalogue's value for "type|subtype", none when it holds no record or no value.
// The catalogue is read at each call: it may be loaded after these tables are made.
std::optional<Value> catalogue_value(std::string_view type_name, std::string_view subtype) {
    const data::catalog::SelectionEntry* entry = data::catalog::selection(type_name, subtype);
    if (!entry || entry->value.is_null()) return std::nullopt;
    const core::Json& v = entry->value;
    if (!v.is_number()) {
        // A value of the wrong kind stops the lookup with an error naming the record, instead of
        // silently falling back to the built-in tables.
        throw core::ValueError("catalog value of " + core::quote(data::catalog::catalog_key(type_name, subtype)) +
                               " is not a number: " + v.dump());
    }
    // Integers that fit in 64 signed bits stay exact. An unsigned number above INT64_MAX, such as
    // 9223372036854775808, would wrap to a negative one, so it goes on as a double below.
    if (v.is_number_integer() && (!v.is_number_unsigned() || v.get<std::uint64_t>() <= INT64_MAX)) {
        return Value(v.get<std::int64_t>());
    }
    return Value(v.get<double>());
}

// A decimal integer with optional white space around it and an optional sign, or none.
std::optional<long long> parse_decimal(std::string_view text) {
    std::string t = core::strip(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    // Rejects an empty text or a lone sign. The limit of 18 digits, leading zeros included, keeps
    // n below 10^18, so the loop cannot overflow and needs no check of its own.
    if (i == t.size() || t.size() - i > 18) return std::nullopt;
    long long n = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return std::nullopt;
        n = n * 10 + (t[i] - '0');
    }
    return negative ? -n : n;
}

// Random monsters are worth the value of their level ("level_3"); none for other subtypes.
std::optional<Value> random_monster_value(std::string_view subtype) {
    if (subtype.rfind("level_", 0) != 0) return std::nullopt;
    std::string_view digits = subtype.substr(subtype.rfind('_') + 1);
    std::optional<long long> level = parse_decimal(digits);
    // The range is tested before the narrowing to int and the table lookup, so "level_9" gives
    // none and the caller moves on to the general table. "level_3" gives 1500.
    if (!level || *level < 1 || *level > 4) return std::nullopt;
    return GUARD_LEVEL_VALUE.at(static_cast<int>(*level));
}

}  // namespace

std::int64_t Value::whole() const {
    if (is_whole_) return whole_;
    // Doubles from -2^63 up to below 2^63 have a 64-bit whole counterpart.
    if (!(real_ >= -9223372036854775808.0 && real_ < 9223372036854775808.0)) {
        // The range test is written as a negation so that NaN, which fails every comparison, ends
        // up here too. Converting such a number to an integer would be undefined behaviour.
        throw core::ValueError("value " + core::format_double(real_) + " is out of range of a whole number");
    }
    // The fraction is cut off towards zero: 1500.9 gives 1500 and -2.7 gives -2.
    return static_cast<std::int64_t>(real_);
}

// Goes from the most specific source to the least: catalogue value, monster level, mine subtype,
// then the type's own entry or DEFAULT_VALUE. A random monster without a usable level also reaches
// that last step. Throws core::ValueError when the catalogue value is not a number.
Value object_value(std::string_view type_name, std::string_view subtype) {
    if (auto value = catalogue_value(type_name, subtype)) return *value;
    if (type_name == "random_monster") {
        if (auto value = random_monster_value(subtype)) return *value;
    }
    if (type_name == "mine") {
        auto it = MINE_VALUE_BY_SUBTYPE.find(std::string(subtype));
        if (it != MINE_VALUE_BY_SUBTYPE.end()) return it->second;
        // The 1200 would apply only if the "mine" entry were removed from OBJECT_VALUE; with the
        // table as it stands the result is 1500.
        return OBJECT_VALUE.get("mine", 1200);
    }
    return OBJECT_VALUE.get(std::string(type_name), DEFAULT_VALUE);
}

int object_freq(std::string_view type_name) { return OBJECT_FREQ.get(std::string(type_name), DEFAULT_FREQ); }

std::string object_category(std::string_view type_name) {
    return OBJECT_CATEGORY.get(std::string(type_name), std::string(TAB_MISC));
}

std::string object_placement(std::string_view type_name) {
    return OBJECT_PLACEMENT.get(std::string(type_name), "land");
}

// Finds the lowest level whose bound covers the value scaled by the zone strength. A value of 1300
// at strength 1 stays 1300 and gives level 3; at strength 2 it becomes 1625, exceeds 1500 and
// gives level 4. An unknown strength leaves the value unscaled, and anything above 3500 is capped
// at level 4.
int guard_level_for_value(double value, int zone_strength) {
    double effective = value * STRENGTH_MULT.get(zone_strength, 1.0);
    for (int level = 1; level <= 4; ++level) {
        if (GUARD_LEVEL_VALUE.at(level) >= effective) return level;
    }
    return 4;
}

namespace detail {

std::string binary_type_key(std::string_view type_name, std::string_view subtype) {
    if (type_name == "treasure" && !subtype.empty()) {
        // A treasure subtype with a field record of its own is used as the key, and any other
        // non-empty one shares the "treasure_chest" record. Without a subtype the key remains
        // "treasure".
        return data::binary_object_data::BINARY_FIELDS().contains(std::string(subtype)) ? std::string(subtype)
                                                                                  : "treasure_chest";
    }
    return std::string(type_name);
}

std::pair<std::string, std::int64_t> split_value_to_resource(std::string_view type_name, std::string_view subtype,
                                                             Value value_points) {
    (void)type_name;
    // Gold is worth 1 per unit, so the value is the amount and no division is needed.
    if (subtype.find("gold") != std::string_view::npos) return {"gold", value_points.whole()};
    const std::string lowered = core::to_lower(subtype);
    // Matches by substring, so the order decides when a subtype contains two of the names: the
    // earlier one wins.
    for (const char* resource : {"wood", "ore", "crystal", "gem", "sulfur", "mercury"}) {
        if (lowered.find(resource) == std::string::npos) continue;
        const std::int64_t unit = RESOURCE_GOLD_VALUE.at(resource);
        // Whole values are divided as integers, which keeps large ones exact; real ones are
        // divided as doubles and rounded down. Both agree on ordinary numbers: 1250 of sulfur at
        // 500 per unit gives 2.
        const std::int64_t units = value_points.is_whole()
                                       ? core::floordiv(value_points.whole(), unit)
                                       : Value(std::floor(value_points / static_cast<double>(unit))).whole();
        // At least one unit is handed out, even if the value is below the unit price: 300 of
        // crystal divides to 0 and becomes 1.
        return {resource, std::max<std::int64_t>(1, units)};
    }
    return {"gold", value_points.whole()};
}

}  // namespace detail

std::optional<Reward> binary_reward(std::string_view type_name, std::string_view subtype) {
    const auto& fields = data::binary_object_data::get_binary_fields(detail::binary_type_key(type_name, subtype));
    if (fields.empty()) return std::nullopt;
    // Priced before the fields are examined, so a non-numeric catalogue value throws even for an
    // object whose reward would not depend on its value.
    const Value v = object_value(type_name, subtype);
    // Takes precedence over the resource pair: a record having both kinds of field is rewarded in
    // gold alone.
    if (fields.contains("gold")) return Reward{{"gold", v.whole()}};
    if (fields.contains("resource") && fields.contains("amount")) {
        auto [resource, amount] = detail::split_value_to_resource(type_name, subtype, v);
        // The resource is stored as its index, so every name split_value_to_resource can return,
        // "gold" included, has to be a key of RESOURCE_IDX. A value of 500 with the subtype "wood"
        // gives an amount of 5.
        return Reward{{"resource", data::binary_object_data::RESOURCE_IDX().at(resource)}, {"amount", amount}};
    }
    static const std::pair<const char*, std::int64_t> SINGLE_FIELDS[] = {
        {"spell_id", -1}, {"art_id", -1}, {"alignment_class", -1}, {"hero_ptr", 0}, {"index", 0},
    };
    // The first listed field present in the record is the only one returned, with its fixed value
    // and without regard to the price, so the order of the list is a priority.
    for (const auto& [field, value] : SINGLE_FIELDS) {
        if (fields.contains(field)) return Reward{{field, value}};
    }
    // Reached when the record has fields but none that is handled above; the caller gets the same
    // empty result as for an object without a record.
    return std::nullopt;
}

}  // namespace brimsolt::data::rmg_values
