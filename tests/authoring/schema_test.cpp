/*
 * Exercises folder validation on small folders that each test writes into its own TempDir, so
 * cases share no state. The folder tests that expect a refusal go through refusal(), which turns
 * the outcome of validate_folder into one string to compare or search. The others call
 * validate_folder for its notes, or the helpers in detail for file listing and for finding
 * authored fields that earn a note. Most texts and lists are compared whole, so rewording or
 * reordering a message in the validator shows up here.
 */
#include "authoring/schema.hpp"

#include <gtest/gtest.h>

#include "authoring/folder_fixture.hpp"
#include "authoring/serializer.hpp"
#include "core/json.hpp"
#include "data/rmg_data.hpp"
#include "domain/domain.hpp"

namespace brimsolt::authoring::schema {
namespace {

using core::Json;
using testing::TempDir;

// Only a ValidationError becomes text; any other exception passes through and fails the calling
// test. The notes of a successful validation are dropped, and the fixed text in parentheses makes
// an unexpected acceptance visible in the comparison.
std::string refusal(const std::string& folder) {
    try {
        validate_folder(folder);
    } catch (const ValidationError& e) {
        return e.what();
    }
    return "(accepted)";
}

TEST(JsonPaths, PlainAndScrambledListedOnceInCodePointOrder) {
    TempDir dir;
    dir.write("zones/north.json", "{}");
    // The third argument stores the text scrambled, so north.json now exists in both forms and
    // must still be listed once. 2.json below exists only scrambled, yet is listed under its plain
    // name.
    dir.write("zones/north.json", "{}", true);
    dir.write("zones/2.json", "{}", true);
    dir.write("zones/10.json", "{}");
    dir.write("zones/Upper.JSON", "{}");
    // A leading dot, another extension or a further suffix after .json keeps a file out of the
    // list, while the case of the extension itself does not matter.
    dir.write("zones/.hidden.json", "{}");
    dir.write("zones/notes.txt", "x");
    dir.write("zones/x.json.bak", "x");
    dir.write("zones/Mixed.Json", "{}", true);
    dir.write("zones/Cap.JSON.ENC", "x");  // the data store would look for "Cap.JSON.enc"
    const std::string z = (dir.path() / "zones").string();
    // Names are ordered character by character and not as numbers: "10" precedes "2" because '1'
    // is less than '2', and the capitals M and U come before the small n.
    EXPECT_EQ(detail::_json_paths(z), (std::vector<std::string>{z + "/10.json", z + "/2.json", z + "/Mixed.Json",
                                                                z + "/Upper.JSON", z + "/north.json"}));
    // The list gives plain names even for files stored scrambled, so this holds only if the data
    // store finds 2.json through its scrambled form.
    for (const auto& path : detail::_json_paths(z)) EXPECT_TRUE(data::rmg_data::exists(path)) << path;
    EXPECT_EQ(detail::_unlisted_twins(z), (std::vector<std::string>{"Cap.JSON.ENC"}));
    EXPECT_TRUE(detail::_json_paths((dir.path() / "missing").string()).empty());
}

// Equality is by value and not by JSON kind: 1 equals 1.0 and false equals 0, but the text "1"
// differs from the number and null differs from false.
TEST(JsonEqual, ComparesAsValues) {
    EXPECT_TRUE(json_equal(Json(1), Json(1.0)));
    EXPECT_TRUE(json_equal(Json(false), Json(0)));
    EXPECT_FALSE(json_equal(Json(1), Json("1")));
    EXPECT_FALSE(json_equal(Json(nullptr), Json(false)));
    // Member order in an object does not count, and the loose number rule reaches into nested
    // lists. The order of list elements does count.
    EXPECT_TRUE(json_equal(Json::parse(R"({"a": 1, "b": [2]})"), Json::parse(R"({"b": [2.0], "a": 1})")));
    EXPECT_FALSE(json_equal(Json::parse("[1, 2]"), Json::parse("[2, 1]")));
}

// One folder and the exact refusal it must give. Paths in files are relative to the folder. One
// case leaves connections.json out, and that alone adds no line to the message.
struct RefusalCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> lines;  // after the head line
};

// Problems are collected and reported together. A zone without an id takes its file stem:
// north.json becomes zone north, and 1.json becomes the number 1, so a connection end of 1 is
// known while the text "1" is not.
TEST(ValidateFolder, RefusalTexts) {
    const std::string types = "(expected one of [\"junction\", \"neutral\", \"player\", \"treasure\", \"water\"])";
    // The last case fixes the order within a connection: type, recommended_placement, road_mode,
    // then the ends. A key that is present with null is refused, while connection #1 leaves
    // recommended_placement out and gets no line for it.
    const RefusalCase cases[] = {
        {"no zones folder",
         {{"template.json", "{}"}, {"connections.json", R"([{"zone_a": 1, "zone_b": 2, "type": "guarded"}])"}},
         {"no zones/*.json (a template needs at least one zone)", "connection #0: unknown zone_a=1",
          "connection #0: unknown zone_b=2"}},
        {"zone without id or type",
         {{"template.json", "{}"}, {"zones/north.json", "{}"}},
         {"zone north: invalid type null " + types}},
        {"type matched exactly; bad-typed zone is still a known end",
         {{"template.json", "{}"}, {"zones/a.json", R"({"id": 1, "type": "Player"})"},
          {"connections.json", R"([{"zone_a": 1, "zone_b": 1.0, "type": "wide"}])"}},
         {"zone 1: invalid type \"Player\" " + types}},
        {"a stem of digits is a whole-number id",
         {{"template.json", "{}"}, {"zones/1.json", R"({"type": "player"})"},
          {"connections.json", R"([{"zone_a": 1, "zone_b": "1", "type": "guarded"}])"}},
         {"connection #0: unknown zone_b=\"1\""}},
        {"connection checks in order",
         {{"template.json", "{}"}, {"zones/1.json", R"({"id": 1, "type": "treasure"})"},
          {"connections.json",
           R"([{"zone_a": 1, "zone_b": 9, "recommended_placement": null, "road_mode": "sometimes"},
               {"zone_a": 1, "zone_b": 1, "type": "guarded", "road_mode": null}])"}},
         {"connection #0: invalid type null", "connection #0: invalid recommended_placement null",
          "connection #0: invalid road_mode \"sometimes\"", "connection #0: unknown zone_b=9",
          "connection #1: invalid road_mode null"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (const auto& [rel, text] : c.files) dir.write(rel, text);
        // The whole text is built and compared, so an additional problem fails a case just as a
        // missing one does.
        std::string expected = "template '" + dir.str() + "' is invalid:";
        for (const auto& line : c.lines) expected += "\n  " + line;
        EXPECT_EQ(refusal(dir.str()), expected) << c.name;
    }
}

// Data of a kind that makes a check impossible stops validation with an error of its own.
TEST(ValidateFolder, StructuredIdsStopValidation) {
    struct Case {
        const char* name;
        const char* zone;
        const char* connections;
        const char* needle;
    };
    // A list or an object cannot serve as an id, neither for a connection end nor for a zone. The
    // zone in the first two cases is valid, so the end alone causes the refusal.
    const Case cases[] = {
        {"list end", R"({"id": 1, "type": "player"})", R"([{"zone_a": [1], "zone_b": 1, "type": "guarded"}])",
         "connection #0: zone_a [1] is no zone id"},
        {"object end", R"({"id": 1, "type": "player"})", R"([{"zone_a": 1, "zone_b": {"id": 1}, "type": "guarded"}])",
         "connection #0: zone_b {\"id\": 1} is no zone id"},
        {"list id", R"({"id": [1], "type": "player"})", "[]", "id [1] is no zone id"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("template.json", "{}");
        dir.write("zones/1.json", c.zone);
        dir.write("connections.json", c.connections);
        const std::string message = refusal(dir.str());
        EXPECT_NE(message.find(c.needle), std::string::npos) << c.name << ": " << message;
        // The head line of a collected refusal must be absent, which tells this early stop from an
        // ordinary list of problems.
        EXPECT_EQ(message.find("is invalid:"), std::string::npos) << c.name;
    }
}

// The zone type is invalid as well, but the message names only the missing template.json, so zone
// problems are not added to it.
TEST(ValidateFolder, MissingTemplateJsonIsRaisedAtOnce) {
    TempDir dir;
    dir.write("zones/1.json", R"({"type": "bogus"})");
    EXPECT_EQ(refusal(dir.str()), "template folder invalid: missing template.json in " + dir.str());
}

TEST(ValidateFolder, ScrambledOnlyFolderPassesWithNotesInOrder) {
    TempDir dir;
    dir.write("template.json", R"({"min_size": 76, "max_size": null, "object_rules": [{"obj": "mine", "factions": ["x"]}]})", true);
    // A value equal to its default earns no note: empty requirements, zero zone_repulsion, null
    // monster_mood. An empty factions list is noted because it differs from null, and a null
    // join_for_money_only is noted because null is not its default.
    dir.write("zones/north.json",
              R"({"type": "player", "requirements": {}, "zone_repulsion": 0, "monster_mood": null,
                  "join_for_money_only": null, "mine_frequency": {"gold": 1},
                  "object_rules": [{"factions": []}, {"obj": "chest", "factions": null}]})",
              true);
    dir.write("connections.json", R"([{"zone_a": "north", "zone_b": "north", "type": "portal", "road_mode": "random"},
                                      {"zone_a": "north", "zone_b": "north", "type": "portal", "road_mode": "mandatory"}])",
              true);
    // Notes run from the zone's object rules to its own fields, then connections, then the
    // template in the same way. Fields follow the checker's order and not the file's:
    // mine_frequency comes first here although the file has join_for_money_only before it.
    EXPECT_EQ(validate_folder(dir.str()),
              (std::vector<std::string>{"zone north object_rule null: factions", "zone north: mine_frequency",
                                        "zone north: join_for_money_only", "connection #0: road_mode",
                                        "template object_rule mine: factions", "template: min_size"}));
}

// The defaults the notes compare against are those of the records themselves.
TEST(AuthoredNyi, RecordDefaultsGiveNoNotesAndChangesDo) {
    using serializer::to_jsonable;
    EXPECT_TRUE(detail::_authored_nyi(to_jsonable(domain::template_::Template{}), "Template").empty());
    EXPECT_TRUE(detail::_authored_nyi(to_jsonable(domain::Zone{}), "Zone").empty());
    EXPECT_TRUE(detail::_authored_nyi(to_jsonable(domain::connection::Connection{}), "Connection").empty());
    EXPECT_TRUE(detail::_authored_nyi(to_jsonable(domain::rules::ObjectRule{}), "ObjectRule").empty());
    domain::Zone z;
    z.monster_by_town_type = true;
    z.requirements = Json::parse(R"({"x": 1})");
    // The notes again ignore the order of assignment: monster_by_town_type was set first but is
    // listed second.
    EXPECT_EQ(detail::_authored_nyi(to_jsonable(z), "Zone"), (std::vector<std::string>{"requirements", "monster_by_town_type"}));
    // Absent keys give no note. For zone_repulsion the default is 0, so 0 is silent and null
    // counts as a change.
    EXPECT_TRUE(detail::_authored_nyi(Json::parse(R"({"zone_repulsion": 0, "monster_mood": null})"), "Zone").empty());
    EXPECT_EQ(detail::_authored_nyi(Json::parse(R"({"zone_repulsion": null})"), "Zone"),
              (std::vector<std::string>{"zone_repulsion"}));
}

}  // namespace
}  // namespace brimsolt::authoring::schema
