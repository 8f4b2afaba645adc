#include "authoring/loader.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "authoring/folder_fixture.hpp"
#include "authoring/schema.hpp"
#include "authoring/serializer.hpp"
#include "core/json.hpp"
#include "domain/domain.hpp"

namespace brimsolt::authoring::loader {
namespace {

using core::Json;
using domain::ZoneId;
using domain::template_::Template;
using testing::TempDir;
using Files = std::vector<std::pair<std::string, std::string>>;

const std::pair<std::string, std::string> ZONE1 = {"zones/1.json", R"({"id": 1, "type": "player"})"};

// Writes the files in the given order, then loads the folder. The caller owns dir, so it can still
// inspect the folder afterwards, as the scrambled test does.
Template load_files(const TempDir& dir, const Files& files, bool scrambled = false) {
    for (const auto& [rel, text] : files) dir.write(rel, text, scrambled);
    return load(dir.str());
}

// Returns the exception text of a load expected to fail, using a fresh folder per call. A load
// that succeeds yields "(loaded)", which matches none of the searched texts, so an unexpected
// success fails the test and shows up in its output.
std::string load_failure(const Files& files) {
    TempDir dir;
    try {
        load_files(dir, files);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(loaded)";
}

// Same contract as load_failure, but for a folder the test has already prepared, for instance one
// holding something other than regular files.
std::string load_failure_in(const TempDir& dir) {
    try {
        load(dir.str());
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(loaded)";
}

// Lists zone ids in the iteration order of t.zones, which is the order the loader settled on. It
// also checks that the map key and the zone's own id agree, so tests using it cover that invariant
// too.
std::vector<ZoneId> zone_order(const Template& t) {
    std::vector<ZoneId> out;
    for (const auto& [id, z] : t.zones) {
        EXPECT_EQ(z.id, id);
        out.push_back(id);
    }
    return out;
}

// The zones and connections members inside template.json are not read as content: the only zone
// comes from zones/1.json. Copying the loaded zones into a default Template lets a single equality
// check cover the remaining fields.
TEST(Loader, EmptyTemplateJsonGivesDefaults) {
    TempDir dir;
    const Template t = load_files(dir, {{"template.json", R"({"zones": {"x": 1}, "connections": {}})"}, ZONE1});
    Template expected;
    expected.zones = t.zones;
    EXPECT_EQ(t, expected);
    ASSERT_EQ(t.zones.size(), 1u);
    EXPECT_TRUE(t.connections.empty());
}

// Besides plain fields this feeds in members that have no matching check, such as base_sise, extra
// and other, and the load still has to succeed with them present.
TEST(Loader, TemplateFieldsBlocksAndSpecialKeys) {
    TempDir dir;
    const Template t = load_files(
        dir, {{"template.json", R"({
            "name": "Über", "map_size": 152, "map_rotation": 20, "base_sise": 5, "_zone_order": [],
            "water_content": "islands", "water": {"content": "water", "min_land_frac": 0.4},
            "center": {"corner_offset": [0.5, -0.5], "round": true}, "grail": {"enabled": false},
            "loot": {"free_loot_types": ["campfire", "campfire", "corpse"]}, "fill_exclude": ["town"],
            "human_positions": [[1, 2], 3], "rock_radius": {"any": "thing"},
            "object_rules": [{"obj": "mine|2", "rule_type": "block", "value": 5, "extra": 1}],
            "availability": {"spells": null, "skills": {"forbid": ["b", "a", "b"], "allow": ["c"], "other": 1}}
        })"},
              ZONE1});
    EXPECT_EQ(t.name, "Über");
    EXPECT_EQ(t.map_size, 152);
    EXPECT_EQ(t.map_rotation, 20.0);
    // Both spellings are given, water_content as "islands" and water.content as "water"; the
    // nested one wins.
    EXPECT_EQ(t.water_content, "water");
    EXPECT_EQ(t.water_min_land_frac, 0.4);
    EXPECT_EQ(t.center_corner_offset, std::make_pair(0.5, -0.5));
    EXPECT_TRUE(t.center_round);
    EXPECT_FALSE(t.grail);
    // The input lists campfire twice; the set keeps one.
    EXPECT_EQ(t.free_loot_types, (std::set<std::string>{"campfire", "corpse"}));
    EXPECT_EQ(t.fill_exclude, (std::set<std::string>{"town"}));
    // Positions and rock_radius are kept as raw JSON, so irregular shapes such as a pair next to a
    // bare number survive unchanged.
    EXPECT_EQ(t.human_positions, Json::parse("[[1, 2], 3]"));
    EXPECT_FALSE(t.all_positions.has_value());
    EXPECT_EQ(t.rock_radius, Json::parse(R"({"any": "thing"})"));
    ASSERT_EQ(t.object_rules.size(), 1u);
    EXPECT_EQ(t.object_rules[0].obj, "mine|2");
    EXPECT_EQ(t.object_rules[0].rule_type, "block");
    EXPECT_EQ(t.object_rules[0].value, 5);
    ASSERT_EQ(t.availability.size(), 2u);
    // A null policy still creates an entry, just an empty one, which is why the map holds two.
    EXPECT_TRUE(t.availability.at("spells").is_empty());
    EXPECT_EQ(t.availability.at("skills").forbid, (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(t.availability.at("skills").allow, (std::set<std::string>{"c"}));
    // The map keeps file order: sorted by name, "skills" would come before "spells".
    EXPECT_EQ(t.availability.begin()->first, "spells");
}

// None of these zones has a usable id: two omit it and west.json gives an empty string. All three
// take the file name without its extension as a text id.
TEST(Loader, ZoneFields) {
    TempDir dir;
    const Template t = load_files(
        dir, {{"template.json", "{}"},
              {"zones/north.json", R"({"type": "treasure", "base_size": 40, "terrain": 3, "mines": {"gold_mine": 2},
                  "treasure_bands": [{"min_value": 500, "max_value": 3000, "density": 4}],
                  "object_rules": [{"obj": "chest"}], "portal_pair": {"enabled": 1}, "zone_repulsion": 1,
                  "town_same_type": null})"},
              {"zones/south.json", R"({"type": "water", "portal_pair": {"roads": true}})"},
              {"zones/west.json", R"({"id": "", "type": "junction", "portal_pair": 1})"}});
    ASSERT_EQ(zone_order(t), (std::vector<ZoneId>{"north", "south", "west"}));
    const auto& north = t.zones.at("north");
    EXPECT_EQ(north.type, domain::rules::ZoneType::TREASURE);
    EXPECT_EQ(north.base_size, 40);
    EXPECT_EQ(north.terrain, Json(3));
    EXPECT_EQ(north.mines.at("gold_mine"), 2);
    ASSERT_EQ(north.treasure_bands.size(), 1u);
    EXPECT_EQ(north.treasure_bands[0].as_tuple(), std::make_tuple(500, 3000, 4));
    // A rule that states no rule_type becomes an override.
    EXPECT_EQ(north.object_rules.at(0).rule_type, "override");
    // portal_pair can be an object or a bare flag, and a missing half is false. {"enabled": 1}
    // gives {true, false}, {"roads": true} gives {false, true}, and a plain 1 gives {true, false}.
    EXPECT_EQ(north.portal_pair, (domain::rules::PortalPair{true, false}));
    EXPECT_TRUE(north.zone_repulsion);
    // Null for this flag reads as false, while the number 1 for zone_repulsion reads as true.
    EXPECT_FALSE(north.town_same_type);
    EXPECT_EQ(t.zones.at("south").portal_pair, (domain::rules::PortalPair{false, true}));
    EXPECT_EQ(t.zones.at("west").portal_pair, (domain::rules::PortalPair{true, false}));
    EXPECT_EQ(t.zones.at("west").id, ZoneId("west"));
}

struct OrderCase {
    const char* name;
    const char* zone_order;  // the template.json member, or "" for none
    std::vector<std::pair<std::string, std::string>> zone_files;
    std::vector<ZoneId> expected;
};

// Listed ids come first in list order, then the remaining zones ascending. With [3, 9, 3] and
// zones 1 and 3, the first 3 is placed, 9 has no zone, the second 3 is already placed, and 1
// follows, giving 3, 1.
TEST(Loader, ZoneOrderCases) {
    // Builds one neutral zone file per id, with the number in both the file name and the id
    // member. For 10, 2, 1 the names sort as 1, 10, 2, so an expected 1, 2, 10 proves that the ids
    // are compared as numbers.
    const auto numbered = [](std::vector<int> ids) {
        std::vector<std::pair<std::string, std::string>> out;
        for (int id : ids)
            out.emplace_back("zones/" + std::to_string(id) + ".json",
                             R"({"id": )" + std::to_string(id) + R"(, "type": "neutral"})");
        return out;
    };
    // Matching goes by kind and value: 3.0 finds zone 3, but the text "1" does not find the number
    // 1. Text ids sort by character, so "10" comes before "2".
    const OrderCase cases[] = {
        {"listed first, the rest ascending", R"([3, 1])", numbered({1, 2, 3, 4}), {3, 1, 2, 4}},
        {"unknown and repeated entries skipped", R"([3, 9, 3])", numbered({1, 3}), {3, 1}},
        {"numbers in numeric order, not file order", "", numbered({10, 2, 1}), {1, 2, 10}},
        {"empty order is absent", R"([])", numbered({2, 1}), {1, 2}},
        {"one listed", R"([2])", numbered({1, 2, 3}), {2, 1, 3}},
        {"same value as real", R"([3.0])", numbered({1, 3}), {3, 1}},
        {"text ids in code-point order",
         "",
         {{"zones/a.json", R"({"id": "10", "type": "neutral"})"},
          {"zones/b.json", R"({"id": "2", "type": "neutral"})"},
          {"zones/c.json", R"({"id": "1", "type": "neutral"})"}},
         {"1", "10", "2"}},
        {"a text id is not a number", R"(["1", 2])", numbered({1, 2}), {2, 1}},
        {"entries that can be no id are skipped", R"([2.5, true, [1], {"a": 1}, null, 3])", numbered({1, 3}), {3, 1}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // An empty zone_order text leaves the member out altogether, giving "{}", which is a
        // different input from an empty list.
        Files files = {{"template.json", std::string("{") + (*c.zone_order ? "\"_zone_order\": " + std::string(c.zone_order) : "") + "}"}};
        files.insert(files.end(), c.zone_files.begin(), c.zone_files.end());
        EXPECT_EQ(zone_order(load_files(dir, files)), c.expected) << c.name;
    }
}

// Two files claim id 2. The zone appears once, with base_size 7 from b.json rather than 1 from
// a.json, and the order stays ascending by id.
TEST(Loader, LaterFileWithTheSameIdWinsInTheFirstPlace) {
    TempDir dir;
    const Template t = load_files(dir, {{"template.json", "{}"},
                                        {"zones/a.json", R"({"id": 2, "type": "neutral", "base_size": 1})"},
                                        {"zones/b.json", R"({"id": 2, "type": "neutral", "base_size": 7})"},
                                        {"zones/c.json", R"({"id": 1, "type": "neutral"})"}});
    EXPECT_EQ(zone_order(t), (std::vector<ZoneId>{1, 2}));
    EXPECT_EQ(t.zones.at(2).base_size, 7);
}

// The entries are checked by index below, so a new one belongs at the end of the list.
TEST(Loader, ConnectionConversions) {
    TempDir dir;
    const Template t = load_files(dir, {{"template.json", "{}"}, ZONE1,
                                        {"zones/2.json", R"({"id": 2, "type": "player"})"},
                                        {"connections.json", R"([
        {"zone_a": 1, "zone_b": 2, "type": "guarded", "value": 1500},
        {"zone_a": 1, "zone_b": 2, "type": "guarded", "value": 1500, "guard_value": 900},
        {"zone_a": 1, "zone_b": 2, "type": "guarded", "value": " 1500 ", "guard_value": null},
        {"zone_a": 1, "zone_b": 2, "type": "wide", "guard_value": "  -2000\t"},
        {"zone_a": 1, "zone_b": 2, "type": "portal", "guard_value": "   "},
        {"zone_a": 1, "zone_b": 2.0, "type": "standard", "position": {"a": {"side": "north", "pos": 0.25}}},
        {"zone_a": 1, "zone_b": 2, "type": "fictive", "side_a": "west", "pos_b": null,
         "position": {"a": {"side": "north", "pos": 0.25}, "b": {"side": "east", "pos": 0.5}}},
        {"zone_a": 1, "zone_b": 2, "type": "border_guard", "side_a": "south", "position": [1, 2]}
    ])"}});
    ASSERT_EQ(t.connections.size(), 8u);
    const auto& c = t.connections;
    // guard_value falls back to value when it is absent or null, and an explicit 900 beats the
    // 1500. Text is accepted with surrounding whitespace, so " 1500 " becomes 1500.
    EXPECT_EQ(c[0].guard_value, 1500);
    EXPECT_EQ(c[1].guard_value, 900);
    EXPECT_EQ(c[2].guard_value, 1500);
    EXPECT_EQ(c[3].guard_value, -2000);
    EXPECT_EQ(c[3].type, domain::rules::ConnectionType::WIDE);
    // Blank text means no guard value at all, not zero.
    EXPECT_FALSE(c[4].guard_value.has_value());
    EXPECT_EQ(c[5].zone_b, ZoneId(2));
    // The position object fills in sides and offsets that the flat members leave out. Here it has
    // only an "a" half, so the b side stays unset.
    EXPECT_EQ(c[5].side_a, "north");
    EXPECT_EQ(c[5].pos_a, 0.25);
    EXPECT_FALSE(c[5].side_b.has_value());
    EXPECT_FALSE(c[5].pos_b.has_value());
    // Flat members win one by one: side_a stays "west" although position says "north", while pos_a
    // is still taken from position.
    EXPECT_EQ(c[6].side_a, "west");
    EXPECT_EQ(c[6].pos_a, 0.25);
    EXPECT_EQ(c[6].side_b, "east");
    // An explicit null counts as given, so pos_b stays unset instead of taking 0.5 from position.
    EXPECT_FALSE(c[6].pos_b.has_value());
    EXPECT_EQ(c[7].side_a, "south");
    // A position that is a list supplies nothing and causes no error.
    EXPECT_FALSE(c[7].pos_a.has_value());
}

// Null must stay distinct from an absent member, which would bring the defaults back. loot_types()
// still answers with the default set when the field is null, and dumping then reloading has to
// preserve the null itself for the final equality to hold.
TEST(Loader, NullPairAndNameSetsStayNullThroughTheWriter) {
    TempDir dir, copy;
    const Template t = load_files(
        dir, {{"template.json", R"({"center": {"corner_offset": null}, "loot": {"free_loot_types": null},
                                    "fill_exclude": null})"}, ZONE1});
    EXPECT_FALSE(t.center_corner_offset);
    EXPECT_FALSE(t.free_loot_types);
    EXPECT_FALSE(t.fill_exclude);
    EXPECT_EQ(t.loot_types(), domain::template_::default_free_loot_types());
    serializer::dump(t, copy.str());
    EXPECT_EQ(load(copy.str()), t);
}

TEST(Loader, ScrambledOnlyFolderReadsLikeThePlainOne) {
    const Files files = {{"template.json", R"({"name": "s", "_zone_order": [2]})"}, ZONE1,
                         {"zones/2.json", R"({"id": 2, "type": "treasure"})"},
                         {"connections.json", R"([{"zone_a": 1, "zone_b": 2, "type": "guarded"}])"}};
    TempDir plain, scrambled;
    const Template a = load_files(plain, files);
    const Template b = load_files(scrambled, files, true);
    // Proves the second load had no plain template.json to read, so the equality below really
    // exercises the scrambled form.
    EXPECT_FALSE(std::filesystem::exists(scrambled.path() / "template.json"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(zone_order(b), (std::vector<ZoneId>{2, 1}));
}

// Needles are short fragments, so the wording around them may change as long as the message still
// names the field, value or file. In the mixed id case, seven.json has no id and becomes the text
// "seven", which cannot be ordered against the number 1.
TEST(Loader, FailuresNameWhatIsWrong) {
    const auto tpl = std::make_pair(std::string("template.json"), std::string("{}"));
    struct Case {
        const char* name;
        Files files;
        const char* needle;
    };
    const Case cases[] = {
        {"rule without obj", {tpl, {"zones/1.json", R"({"id": 1, "type": "player", "object_rules": [{"value": 1}]})"}}, "\"obj\""},
        {"band without density",
         {tpl, {"zones/1.json", R"({"id": 1, "type": "player", "treasure_bands": [{"min_value": 1, "max_value": 2}]})"}},
         "\"density\""},
        {"null rules", {tpl, {"zones/1.json", R"({"id": 1, "type": "player", "object_rules": null})"}}, "object_rules"},
        {"guard text no number",
         {tpl, ZONE1, {"connections.json", R"([{"zone_a": 1, "zone_b": 1, "type": "guarded", "guard_value": "20k"}])"}},
         "\"20k\""},
        {"real guard value",
         {tpl, ZONE1, {"connections.json", R"([{"zone_a": 1, "zone_b": 1, "type": "guarded", "guard_value": 2000.5}])"}},
         "guard_value"},
        {"text where a number is", {{"template.json", R"({"map_size": "big"})"}, ZONE1}, "map_size"},
        {"text where a flag is", {{"template.json", R"({"has_water": "yes"})"}, ZONE1}, "has_water"},
        {"mixed id kinds", {tpl, ZONE1, {"zones/seven.json", R"({"type": "player"})"}}, "cannot be ordered"},
        {"connections not a list", {tpl, ZONE1, {"connections.json", R"({"zone_a": 1})"}}, "connections.json"},
        {"validation first", {tpl}, "no zones/*.json"},
        {"availability policy not an object", {{"template.json", R"({"availability": {"spells": 5}})"}, ZONE1}, "spells"},
        // Refused while reading: showing the wrong-kind value would recurse once per level.
        {"name nested too deep",
         {{"template.json", "{\"name\": " + std::string(30000, '[') + std::string(30000, ']') + "}"}, ZONE1},
         "nesting deeper than 512 levels"},
    };
    // The load runs a second time only when the check fails, to print the actual message.
    for (const auto& c : cases) EXPECT_NE(load_failure(c.files).find(c.needle), std::string::npos) << c.name << ": " << load_failure(c.files);
}

// A file of the folder that is no regular file is refused by its name before anything reads
// it: a pipe would stall the load.
TEST(Loader, APipeIsRefusedUnread) {
    for (const char* rel : {"template.json", "zones/1.json", "connections.json"}) {
        SCOPED_TRACE(rel);
        TempDir dir;
        // Starts from a complete, loadable folder, so the pipe swapped in below is the only
        // possible cause of the refusal.
        for (const auto& [r, text] : Files{{"template.json", "{}"}, ZONE1, {"connections.json", "[]"}}) dir.write(r, text);
        // mkfifo fails if the path already exists, so the regular file has to go first.
        std::filesystem::remove(dir.path() / rel);
        // Opening a pipe for reading normally blocks until a writer appears, and none ever does
        // here. A loader that opened it would hang the test rather than fail it.
        ASSERT_EQ(::mkfifo((dir.path() / rel).c_str(), 0600), 0);
        EXPECT_EQ(load_failure_in(dir), std::string(rel) + " cannot be read: it is not a regular file (a pipe, a device or a folder)");
    }
}

}  // namespace
}  // namespace brimsolt::authoring::loader

namespace brimsolt::authoring::loader {
namespace {

// An empty name means no base map. Two dots matter only as a whole path component, so "..x.h4c" is
// an ordinary file name, while "maps/../../base.h4c" goes down one level and up two, ending
// outside the folder. Absolute, drive-letter and backslash forms are refused as well.
TEST(Loader, BaseMapFileStaysInsideTheTemplateFolder) {
    EXPECT_EQ(resolve_base_h4c("/t/a", ""), std::nullopt);
    EXPECT_EQ(resolve_base_h4c("/t/a", "maps/base.h4c"), "/t/a/maps/base.h4c");
    EXPECT_EQ(resolve_base_h4c("/t/a", "..x.h4c"), "/t/a/..x.h4c");
    for (const char* bad : {"/etc/base.h4c", "../other/base.h4c", "maps/../../base.h4c", "C:\\base.h4c", "maps\\..\\x"})
        EXPECT_THROW(resolve_base_h4c("/t/a", bad), core::ValueError) << bad;
    // The same refusal has to surface through a full load, prefixed with the file and field it
    // came from.
    EXPECT_NE(load_failure({{"template.json", R"({"base_h4c": "../../secret.h4c"})"}, ZONE1}).find(
                  "template.json: base_h4c: \"../../secret.h4c\" must name a file inside the template folder"),
              std::string::npos);
}

}  // namespace
}  // namespace brimsolt::authoring::loader
