/*
 * Exercises the template model through plain values: each test builds its own Template, Zone,
 * Connection or ZoneId objects, so the tests share no state and may run in any order. Four of the
 * tests start from table_template(), whose insertion order decides the expected query results and
 * the exact JSON text. The rest check defaults, copies, equality and the fallback of empty
 * optional fields. Expected dumps are compared as whole strings, so a change in key order, number
 * format or a default value shows up as a failure.
 */
#include "domain/template.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

#include "core/errors.hpp"
#include "domain/domain.hpp"

using namespace brimsolt::domain;
using brimsolt::core::Json;

namespace {

// Zones in a mixed order of types, connections of several kinds, numeric and text ids.
Template table_template() {
    Template t;
    t.name = "Table";
    t.players = {0, 1};
    t.teams = {{0}, {1}};
    struct Row {
        ZoneId id;
        ZoneType type;
        const char* slot;
    };
    // The row order is part of the test data. "c" precedes "c2", so it is the centre, and "pa"
    // precedes "wa", so it answers for the slot "north" that both of them hold. Moving a row
    // changes the query results and the golden text.
    const std::vector<Row> rows = {
        {"c", ZoneType::TREASURE, "center"}, {"pa", ZoneType::PLAYER, "north"},
        {"ne", ZoneType::NEUTRAL, "east"},   {"ju", ZoneType::JUNCTION, ""},
        {"wa", ZoneType::WATER, "north"},    {"pb", ZoneType::PLAYER, "south"},
        {"c2", ZoneType::TREASURE, "west"},
    };
    for (const auto& r : rows) t.zones.insert_or_assign(r.id, Zone{.id = r.id, .type = r.type, .slot = r.slot});
    // zone() gives access to the stored record, so these edits land in t.zones. Only "pa" gets an
    // owner, a mine and a rule, which lets the golden text show filled and default values side by
    // side.
    t.zone("pa").owner = 0;
    t.zone("pa").mines.insert_or_assign("wood_mine", 1);
    t.zone("pa").object_rules.push_back(ObjectRule{.obj = "mine|gold", .rule_type = "block"});
    // Positions matter here, because connection_of() is expected to return the first connection
    // touching a zone: index 0 for "c", 1 for "ne" and 3 for the loop on "ju". "wa" is left
    // unconnected for the null case.
    t.connections = {
        Connection{.zone_a = "pa", .zone_b = "c", .guard_value = 6000},
        Connection{.zone_a = "ne", .zone_b = "pa", .type = ConnectionType::WIDE, .road = false},
        Connection{.zone_a = "pb", .zone_b = "c", .type = ConnectionType::PORTAL, .guard = 2},
        Connection{.zone_a = "ju", .zone_b = "ju", .type = ConnectionType::FICTIVE},
    };
    t.layout.insert_or_assign("center", {0.0, 0.0});
    t.layout.insert_or_assign("north", {-1.0, 0.5});
    return t;
}

// Builds text ids only, because each name goes through the const char* constructor. Expected lists
// with numeric ids have to be written out with ZoneId(n).
std::vector<ZoneId> ids(std::initializer_list<const char*> names) {
    std::vector<ZoneId> out;
    for (auto n : names) out.emplace_back(n);
    return out;
}

}  // namespace

TEST(ZoneId, EqualityOrderingAndText) {
    EXPECT_EQ(ZoneId(3), ZoneId(std::int64_t{3}));
    EXPECT_NE(ZoneId(3), ZoneId("3"));
    // Numbers compare by value, so 2 < 10, while text compares character by character, so "10" <
    // "2".
    EXPECT_LT(ZoneId(2), ZoneId(10));
    EXPECT_LT(ZoneId("10"), ZoneId("2"));
    // A number and a text have no order between them and the comparison throws, so ids of both
    // kinds cannot be sorted together. Equality and hashing do accept the mix, as the set below
    // shows.
    EXPECT_THROW((void)(ZoneId(1) < ZoneId("a")), brimsolt::core::ValueError);
    EXPECT_EQ(ZoneId(7).str(), "7");
    EXPECT_EQ(ZoneId("north").str(), "north");
    EXPECT_EQ(ZoneId("north").repr(), "'north'");
    std::unordered_set<ZoneId> set = {ZoneId(1), ZoneId("1")};
    EXPECT_EQ(set.size(), 2u);
    // A JSON floating number is accepted when it is whole: 4.0 becomes the numeric id 4, while 4.5
    // and null throw instead of being rounded or replaced.
    EXPECT_EQ(ZoneId::from_json(Json(4.0)), ZoneId(4));
    EXPECT_EQ(ZoneId::from_json(Json("x")), ZoneId("x"));
    EXPECT_THROW(ZoneId::from_json(Json(4.5)), brimsolt::core::ValueError);
    EXPECT_THROW(ZoneId::from_json(Json(nullptr)), brimsolt::core::ValueError);
    EXPECT_EQ(ZoneId(5).to_json().dump(), "5");
}

TEST(Template, QueriesFollowZoneOrder) {
    Template t = table_template();
    // Treasure zones are left out, so both "c" and "c2" are missing. Junction and water zones
    // count as outer zones, and the rest keep their insertion order.
    EXPECT_EQ(t.outer_zones(), ids({"pa", "ne", "ju", "wa", "pb"}));
    EXPECT_EQ(t.player_zones(), ids({"pa", "pb"}));
    EXPECT_EQ(t.neutral_zones(), ids({"ne"}));
    EXPECT_EQ(t.center_id(), ZoneId("c"));
    EXPECT_EQ(t.zone_by_slot("north"), ZoneId("pa"));
    EXPECT_EQ(t.zone_by_slot(""), ZoneId("ju"));
    EXPECT_EQ(t.zone_by_slot("nowhere"), std::nullopt);
    ASSERT_NE(t.connection_of("c"), nullptr);
    // Compares addresses: the result is the element inside t.connections, so it stays valid no
    // longer than that element does. Either end can match, since "c" is zone_b here and "ne" is
    // zone_a in the next check.
    EXPECT_EQ(t.connection_of("c"), &t.connections[0]);
    EXPECT_EQ(t.connection_of("ne"), &t.connections[1]);
    EXPECT_EQ(t.connection_of("ju"), &t.connections[3]);
    EXPECT_EQ(t.connection_of("wa"), nullptr);
    // The zone record itself, not a copy.
    t.zone("ne").base_size = 50;
    EXPECT_EQ(t.zones.at("ne").base_size, 50);
    // An unknown id throws and does not create a zone. The message is the id in its repr() form,
    // so text keeps its quotes. FAIL() catches the case where nothing is thrown.
    try {
        t.zone("missing");
        FAIL();
    } catch (const brimsolt::core::LookupError& e) {
        EXPECT_STREQ(e.what(), "'missing'");
    }
    EXPECT_THROW(t.zone(ZoneId(3)), brimsolt::core::LookupError);
}

TEST(Template, NumericIdsDoNotMatchTheirText) {
    Template t;
    t.zones.insert_or_assign(ZoneId(1), Zone{.id = 1, .type = ZoneType::TREASURE});
    t.zones.insert_or_assign(ZoneId(2), Zone{.id = 2, .type = ZoneType::PLAYER});
    t.connections.push_back(Connection{.zone_a = 2, .zone_b = 1});
    EXPECT_EQ(t.center_id(), ZoneId(1));
    EXPECT_EQ(t.outer_zones(), std::vector<ZoneId>{ZoneId(2)});
    // The connection ends at the number 1, so the text "1" finds nothing. Code that reads ids from
    // text must restore their kind before it looks them up.
    EXPECT_EQ(t.connection_of(ZoneId("1")), nullptr);
    EXPECT_EQ(t.connections[0].other(1), ZoneId(2));
    // JSON object keys are strings, so the numeric id 1 becomes the key "1" under "zones".
    // Connection ends are values and stay numbers, hence Json(2) rather than "2".
    EXPECT_EQ(t.to_legacy_dict()["zones"].begin().key(), "1");
    EXPECT_EQ(t.to_legacy_dict()["connections"][0]["a"], Json(2));
}

TEST(Template, LegacyDictGolden) {
    // Adjacent raw literals join into one string without any whitespace between them. "guard" is
    // written even when null, while "guard_value" appears only for the connection that sets it.
    const char* golden =
        R"({"name":"Table","map_size":304,"has_water":false,"has_underground":false,)"
        R"("players":[0,1],"teams":[[0],[1]],"multiplayer":false,"description":"","victory":{},)"
        R"("road_type":1,"zones":{)"
        R"("c":{"ztype":"treasure","slot":"center","base_size":30,"owner":null,"terrain":"match_town","owned_towns":0,"neutral_towns":0,"mines":{},"guard_strength":2,"min_guarded_value":null,"faction_lock":false,"dwelling_factions":null,"neutral_zone":false,"town_preset":null,"neutral_town_preset":null,"starting_hero":false,"object_rules":[]},)"
        R"("pa":{"ztype":"player","slot":"north","base_size":30,"owner":0,"terrain":"match_town","owned_towns":0,"neutral_towns":0,"mines":{"wood_mine":1},"guard_strength":2,"min_guarded_value":null,"faction_lock":false,"dwelling_factions":null,"neutral_zone":false,"town_preset":null,"neutral_town_preset":null,"starting_hero":false,"object_rules":[{"type":"block","obj":"mine|gold"}]},)"
        R"("ne":{"ztype":"neutral","slot":"east","base_size":30,"owner":null,"terrain":"match_town","owned_towns":0,"neutral_towns":0,"mines":{},"guard_strength":2,"min_guarded_value":null,"faction_lock":false,"dwelling_factions":null,"neutral_zone":false,"town_preset":null,"neutral_town_preset":null,"starting_hero":false,"object_rules":[]},)"
        R"("ju":{"ztype":"junction","slot":"","base_size":30,"owner":null,"terrain":"match_town","owned_towns":0,"neutral_towns":0,"mines":{},"guard_strength":2,"min_guarded_value":null,"faction_lock":false,"dwelling_factions":null,"neutral_zone":false,"town_preset":null,"neutral_town_preset":null,"starting_hero":false,"object_rules":[]},)"
        R"("wa":{"ztype":"water","slot":"north","base_size":30,"owner":null,"terrain":"match_town","owned_towns":0,"neutral_towns":0,"mines":{},"guard_strength":2,"min_guarded_value":null,"faction_lock":false,"dwelling_factions":null,"neutral_zone":false,"town_preset":null,"neutral_town_preset":null,"starting_hero":false,"object_rules":[]},)"
        R"("pb":{"ztype":"player","slot":"south","base_size":30,"owner":null,"terrain":"match_town","owned_towns":0,"neutral_towns":0,"mines":{},"guard_strength":2,"min_guarded_value":null,"faction_lock":false,"dwelling_factions":null,"neutral_zone":false,"town_preset":null,"neutral_town_preset":null,"starting_hero":false,"object_rules":[]},)"
        R"("c2":{"ztype":"treasure","slot":"west","base_size":30,"owner":null,"terrain":"match_town","owned_towns":0,"neutral_towns":0,"mines":{},"guard_strength":2,"min_guarded_value":null,"faction_lock":false,"dwelling_factions":null,"neutral_zone":false,"town_preset":null,"neutral_town_preset":null,"starting_hero":false,"object_rules":[]}},)"
        R"("layout":{"center":[0.0,0.0],"north":[-1.0,0.5]},)"
        R"("connections":[)"
        R"({"a":"pa","b":"c","type":"guarded","guard":null,"road":true,"wide":false,"guard_value":6000},)"
        R"({"a":"ne","b":"pa","type":"wide","guard":null,"road":false,"wide":true},)"
        R"({"a":"pb","b":"c","type":"portal","guard":2,"road":true,"wide":false},)"
        R"({"a":"ju","b":"ju","type":"fictive","guard":null,"road":true,"wide":false}]})";
    // Compares text rather than parsed JSON, so key order counts, and so does 0.0 being written
    // with its decimal part.
    EXPECT_EQ(table_template().to_legacy_dict().dump(), golden);
}

TEST(Template, DefaultsAreFreshAndComplete) {
    Template a, b;
    EXPECT_EQ(a.kind, TemplateKind::STANDARD);
    EXPECT_EQ(a.map_size, 304);
    EXPECT_EQ(a.monster_strength, HEAVY);
    EXPECT_EQ(a.center_corner_offset, (std::pair<double, double>{-1.0, 0.0}));
    // The size is asserted, not just expected, because the checks below read front(), [1] and
    // back(). The order of the list is pinned along with its length.
    ASSERT_EQ(a.safe_variety_types.size(), 43u);
    EXPECT_EQ(a.safe_variety_types.front(), "school");
    EXPECT_EQ(a.safe_variety_types[1], "shrine");
    EXPECT_EQ(a.safe_variety_types.back(), "windmill");
    EXPECT_EQ(a.free_loot_types->size(), 6u);
    EXPECT_EQ(a.fill_exclude->size(), 15u);
    EXPECT_TRUE(a.outer_zones().empty());
    EXPECT_TRUE(a.player_zones().empty());
    EXPECT_EQ(a.center_id(), std::nullopt);
    EXPECT_FALSE(a.level.ug_role);
    EXPECT_FALSE(a.level.fixed_zc);
    EXPECT_FALSE(a.level.barrier_max_halfwidth);
    // Changes a after both objects exist: b must keep its 43 entries and its empty player list,
    // which shows that default containers are not shared between templates.
    a.safe_variety_types.push_back("extra");
    a.players.push_back(3);
    EXPECT_EQ(b.safe_variety_types.size(), 43u);
    EXPECT_TRUE(b.players.empty());
    EXPECT_NE(a, b);
    EXPECT_EQ(Template{}.to_legacy_dict().dump(),
              R"({"name":"","map_size":304,"has_water":false,"has_underground":false,)"
              R"("players":[],"teams":[],"multiplayer":false,"description":"","victory":{},)"
              R"("road_type":1,"zones":{},"layout":{},"connections":[]})");
    auto names = Template::field_names();
    // Both the count and the positions are pinned, so adding, removing or moving a field has to be
    // matched here. For example, a field inserted before "zones" shifts it from 17 to 18.
    ASSERT_EQ(names.size(), 52u);
    EXPECT_EQ(names.front(), "id");
    EXPECT_EQ(names[17], "zones");
    EXPECT_EQ(names.back(), "availability");
}

TEST(Template, DeepCopyLeavesTheOriginalAlone) {
    Template original = table_template();
    Template copy = original;
    EXPECT_EQ(copy, original);
    // Each edit reaches a different depth: a map inside a zone, a JSON object inside a connection,
    // the zone map itself and the level members. Copying must duplicate all of them for the
    // original to stay unchanged.
    copy.zone("pa").mines.insert_or_assign("ore_mine", 2);
    copy.connections[0].requirements["x"] = 1;
    copy.zones.insert_or_assign("new", Zone{.id = "new", .type = ZoneType::JUNCTION});
    copy.level.ug_role = "under";
    copy.level.barrier_max_halfwidth = 1.0;
    EXPECT_EQ(original.zone("pa").mines.size(), 1u);
    EXPECT_TRUE(original.connections[0].requirements.empty());
    EXPECT_FALSE(original.zones.contains("new"));
    EXPECT_FALSE(original.level.ug_role);
    // Per-level members are not fields: they take no part in equality.
    Template with_level = original;
    with_level.level.ug_role = "surface";
    EXPECT_EQ(with_level, original);
}

TEST(Zone, DefaultsFreshContainersAndLegacyDict) {
    Zone a{.id = "a", .type = ZoneType::PLAYER};
    Zone b{.id = "b", .type = ZoneType::PLAYER};
    EXPECT_FALSE(a.portal_pair);
    EXPECT_EQ(a.terrain, Json("match_town"));
    EXPECT_EQ(a.guard_strength, NORMAL);
    EXPECT_FALSE(a.weight);
    EXPECT_FALSE(a.owner);
    EXPECT_FALSE(a.allowed_factions);
    // Fills four containers of a and then checks the same four in b, so a default shared between
    // zones would be noticed.
    a.mines.insert_or_assign("gold_mine", 1);
    a.treasure_bands.push_back({1, 2, 3});
    a.requirements["k"] = true;
    a.town_type_rules.push_back(1);
    EXPECT_TRUE(b.mines.empty());
    EXPECT_TRUE(b.treasure_bands.empty());
    EXPECT_TRUE(b.requirements.empty());
    EXPECT_TRUE(b.town_type_rules.empty());
    // The extra parentheses keep the commas inside the braces from being read as macro argument
    // separators. The dictionary holds 17 keys for a zone of 46 fields, and the id is not among
    // them, since the template writes it as the key of the entry.
    EXPECT_EQ((Zone{.id = "p", .type = ZoneType::PLAYER}.to_legacy_dict().dump()),
              R"({"ztype":"player","slot":"","base_size":30,"owner":null,"terrain":"match_town",)"
              R"("owned_towns":0,"neutral_towns":0,"mines":{},"guard_strength":2,)"
              R"("min_guarded_value":null,"faction_lock":false,"dwelling_factions":null,)"
              R"("neutral_zone":false,"town_preset":null,"neutral_town_preset":null,)"
              R"("starting_hero":false,"object_rules":[]})");
    auto names = Zone::field_names();
    ASSERT_EQ(names.size(), 46u);
    EXPECT_EQ(names[23], "portal_pair");
    EXPECT_EQ(names[26], "zone_repulsion");
    EXPECT_EQ(names.back(), "monster_factions");
    Zone c = b;
    EXPECT_EQ(c, b);
    // An empty array is a value of its own and differs from the untouched default, so setting it
    // makes the zones unequal.
    c.monster_factions = Json::array();
    EXPECT_NE(c, b);
}

TEST(Connection, DefaultsTouchesOtherAndLegacyDict) {
    Connection c{.zone_a = "z1", .zone_b = "z2"};
    Connection d{.zone_a = "z1", .zone_b = "z2"};
    EXPECT_EQ(c.type, ConnectionType::GUARDED);
    EXPECT_TRUE(c.road);
    EXPECT_EQ(c.recommended_placement, "default");
    EXPECT_EQ(c.road_mode, "mandatory");
    // Each operand asks whether an optional holds a value, not what the value is, so one that was
    // set to 0 would make this fail.
    EXPECT_FALSE(c.guard || c.guard_value || c.side_a || c.pos_a || c.side_b || c.pos_b);
    c.requirements["x"] = 1;
    EXPECT_TRUE(d.requirements.empty());
    EXPECT_TRUE(c.touches("z1"));
    EXPECT_TRUE(c.touches("z2"));
    EXPECT_FALSE(c.touches("z3"));
    EXPECT_EQ(c.other("z1"), ZoneId("z2"));
    EXPECT_EQ(c.other("z2"), ZoneId("z1"));
    // An id that is neither end gets zone_a back, with no error. Callers that are unsure of the id
    // should check touches() first.
    EXPECT_EQ(c.other("z3"), ZoneId("z1"));
    Connection loop{.zone_a = "z1", .zone_b = "z1"};
    EXPECT_TRUE(loop.touches("z1"));
    EXPECT_EQ(loop.other("z1"), ZoneId("z1"));
    EXPECT_EQ(d.to_legacy_dict().dump(),
              R"({"a":"z1","b":"z2","type":"guarded","guard":null,"road":true,"wide":false})");
    // A guard_value of 0 is still written, because the key depends on the value being set and not
    // on it being nonzero. The WIDE type also turns "wide" to true.
    Connection wide{.zone_a = "z1", .zone_b = "z2", .type = ConnectionType::WIDE, .guard_value = 0};
    EXPECT_EQ(wide.to_legacy_dict().dump(),
              R"({"a":"z1","b":"z2","type":"wide","guard":null,"road":true,"wide":true,"guard_value":0})");
    auto names = Connection::field_names();
    ASSERT_EQ(names.size(), 14u);
    EXPECT_EQ(names.back(), "pos_b");
}

TEST(Template, EqualityIgnoresTheInsertionOrderOfMapFields) {
    const Template a = table_template();
    // The same zones, layout entries, settings and mines, inserted in reverse order.
    Template b = a;
    // Emptied first, so that the reverse insertion alone decides the order of the keys.
    b.zones.clear();
    std::vector<std::pair<ZoneId, Zone>> zones(a.zones.begin(), a.zones.end());
    for (auto it = zones.rbegin(); it != zones.rend(); ++it) b.zones.insert_or_assign(it->first, it->second);
    // Proves that the two orders really differ. Without it the next check could pass on two
    // identical maps.
    ASSERT_FALSE(b.zones == a.zones);  // the map itself still compares in order
    EXPECT_TRUE(b == a);

    Template c = a, d = a;
    c.layout.insert_or_assign("north", {0.0, 1.0});
    c.layout.insert_or_assign("south", {0.0, -1.0});
    d.layout.insert_or_assign("south", {0.0, -1.0});
    d.layout.insert_or_assign("north", {0.0, 1.0});
    // Key order differs at the top level, inside "x" and inside the object within the array "a",
    // so equality has to ignore order at every depth of the JSON.
    c.restrictions = Json::parse(R"({"preset": "arena", "ban_spells": ["fly"], "x": {"b": 1, "a": [{"q": 1, "p": 2}]}})");
    d.restrictions = Json::parse(R"({"x": {"a": [{"p": 2, "q": 1}], "b": 1}, "ban_spells": ["fly"], "preset": "arena"})");
    c.zones.begin()->second.mines = {{"gold_mine", 1}, {"ore_mine", 2}};
    d.zones.begin()->second.mines = {{"ore_mine", 2}, {"gold_mine", 1}};
    EXPECT_TRUE(c == d);

    // Lists keep their order, and values still count.
    d.restrictions["ban_spells"] = Json::parse(R"(["fly", "haste"])");
    EXPECT_FALSE(c == d);
    // Restores the restrictions, so that the layout entry changed next is the only difference
    // left.
    d.restrictions = c.restrictions;
    d.layout.insert_or_assign("north", {0.0, 2.0});
    EXPECT_FALSE(c == d);
    d = c;
    // The same connections in another order are unequal: for connections, unlike zones, position
    // is part of the value.
    std::swap(d.connections.front(), d.connections.back());
    EXPECT_FALSE(c == d);
}

TEST(Template, NullFieldsReadAsTheirDefaults) {
    Template t;
    EXPECT_EQ(t.corner_offset(), (std::pair<double, double>{-1.0, 0.0}));
    // Empties the three optionals. The accessors below then fall back to the shared defaults
    // without writing them back, which is why t still differs from a fresh Template.
    t.center_corner_offset.reset();
    t.free_loot_types.reset();
    t.fill_exclude.reset();
    EXPECT_EQ(t.corner_offset(), template_::DEFAULT_CORNER_OFFSET);
    EXPECT_EQ(t.loot_types(), template_::default_free_loot_types());
    EXPECT_EQ(t.fill_excluded(), template_::default_fill_exclude());
    EXPECT_FALSE(t == Template());  // null is not the default
    // A set that is present replaces the default entirely: the result is just "town", not the
    // default entries plus "town".
    t.fill_exclude = std::set<std::string>{"town"};
    EXPECT_EQ(t.fill_excluded(), (std::set<std::string>{"town"}));
}
