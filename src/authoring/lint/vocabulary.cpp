/*
 * Builds the tables of allowed values and keys that the checks compare JSON with. The entries come
 * from three sources: lists written out here, the lists of authoring/schema, and the field names
 * of the domain records. Tables are function-local statics, filled on the first call and handed
 * out by const reference, so callers may keep the reference and no order of calls is needed. Value
 * tables keep their listing order, which shows in messages that print them unsorted, while key
 * sets are ordered by text.
 */
#include "authoring/lint/vocabulary.hpp"

#include "authoring/field_groups.hpp"
#include "authoring/schema.hpp"
#include "domain/connection.hpp"
#include "domain/fields.hpp"
#include "domain/rules.hpp"
#include "domain/template.hpp"
#include "domain/zone.hpp"

namespace brimsolt::authoring::lint {
namespace {

ValueTable texts(std::initializer_list<const char*> names) {
    ValueTable out;
    for (const char* n : names) out.emplace_back(n);
    return out;
}

// Both ends are included: numbers(1, 3) gives 1, 2, 3.
ValueTable numbers(int first, int last) {
    ValueTable out;
    for (int i = first; i <= last; ++i) out.emplace_back(i);
    return out;
}

// The names of the fields that the record type declares.
template <class Record>
KeySet _fields() {
    // The names are copied into a set of its own, so the callers below can add and remove keys
    // without touching the record's list.
    const auto names = domain::fields::names<Record>();
    return KeySet(names.begin(), names.end());
}

ValueTable of_texts(const std::vector<std::string>& names) { return ValueTable(names.begin(), names.end()); }

}  // namespace

const ValueTable& ZONE_TYPES() {
    static const ValueTable t = of_texts(schema::zone_types());
    return t;
}
const ValueTable& CONNECTION_TYPES() {
    static const ValueTable t = of_texts(schema::connection_types());
    return t;
}
const ValueTable& PLACEMENT_MODES() {
    static const ValueTable t = of_texts(schema::placement_modes());
    return t;
}
const ValueTable& ROAD_MODES() {
    static const ValueTable t = of_texts(schema::road_modes());
    return t;
}

// Messages print this table in the order given here. Sorting it by text would put 76 last, behind
// 304.
const ValueTable& MAP_SIZES() {
    static const ValueTable t = {76, 152, 228, 304};
    return t;
}
const ValueTable& SOIL_IDS() {
    static const ValueTable t = numbers(1, 8);
    return t;
}
const ValueTable& KINDS() {
    static const ValueTable t = texts({"mirror", "outcast", "standard"});
    return t;
}
const ValueTable& REGION_MODES() {
    static const ValueTable t = texts({"arrangement", "boxes", "graph", "voronoi"});
    return t;
}
const ValueTable& SIDES() {
    static const ValueTable t = texts({"east", "north", "south", "west"});
    return t;
}
const ValueTable& TIERS() {
    static const ValueTable t = numbers(1, 3);
    return t;
}
// This is the same object as TIERS, so a change to that table changes the allowed road types too.
const ValueTable& ROAD_TYPES() { return TIERS(); }
const ValueTable& TOWN_PRESETS() {
    static const ValueTable t = texts({"big_city", "city", "village_t1"});
    return t;
}
const ValueTable& WATER_CONTENT() {
    static const ValueTable t = texts({"islands", "water"});
    return t;
}
const ValueTable& RULE_TYPES() {
    static const ValueTable t = texts({"allow", "block", "override"});
    return t;
}
const ValueTable& MINES() {
    static const ValueTable t = texts({"alchemists_lab", "crystal_mine", "gem_mine", "gold_mine", "ore_mine",
                                       "sulfur_mine", "wood_mine"});
    return t;
}
const ValueTable& ZONE_SHAPES() {
    static const ValueTable t = texts({"circle", "random", "rectangle", "square"});
    return t;
}

// Zones and connections are fields of the record, but the walk reads them from their own files, so
// they are taken out and not accepted in template.json. The block names are added because settings
// may also stand grouped in blocks; the keys inside a block are checked by check_blocks.
const KeySet& TEMPLATE_KEYS() {
    static const KeySet t = [] {
        KeySet keys = _fields<domain::template_::Template>();
        keys.erase("zones");
        keys.erase("connections");
        for (const auto& group : field_groups::FIELD_GROUPS) keys.emplace(group.block);
        return keys;
    }();
    return t;
}
const KeySet& ZONE_KEYS() {
    static const KeySet t = _fields<domain::zone::Zone>();
    return t;
}
// "position" and "value" are added by hand because they are accepted in the JSON in addition to
// the record's field names.
const KeySet& CONNECTION_KEYS() {
    static const KeySet t = [] {
        KeySet keys = _fields<domain::connection::Connection>();
        keys.emplace("position");
        keys.emplace("value");
        return keys;
    }();
    return t;
}
const KeySet& RULE_KEYS() {
    static const KeySet t = _fields<domain::rules::ObjectRule>();
    return t;
}
const KeySet& BAND_KEYS() {
    static const KeySet t = {"density", "max_value", "min_value"};
    return t;
}
const KeySet& PORTAL_PAIR_KEYS() {
    static const KeySet t = {"enabled", "roads"};
    return t;
}
// A vector rather than a KeySet, so the tabs keep this order; a set would put "skills" before
// "spells".
const std::vector<std::string>& AVAILABILITY_TABS() {
    static const std::vector<std::string> t = {"artifacts", "combo_artifacts", "spells", "skills"};
    return t;
}

}  // namespace brimsolt::authoring::lint
