// The lint's bounds of what generation can do on the template's map: the lines for numbers
// outside them, and the folder-wide counts (zones, towns, links, centres) and layout places.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "authoring/folder_fixture.hpp"
#include "authoring/lint/checks.hpp"
#include "authoring/lint/lint.hpp"
#include "domain/limits.hpp"

namespace brimsolt::authoring::lint {
namespace {

using core::Json;
using testing::TempDir;

// A small clean folder: two player zones in the default slot layout, joined by an open link.
std::map<std::string, Json> base_folder() {
    // The order of the keys counts, not just their values. The loader cases expect positions in
    // the dumped text: {"id":2,"type": takes 15 characters, so the type of zones/2.json starts at
    // column 16, and the type of the link starts at column 32. A key put in front of these, or a
    // longer template name, shifts the columns those cases expect. No layout is given here, so
    // "west" and "east" come from the default one, north, south, east and west.
    return {
        {"template.json", Json{{"name", "Duel"}, {"map_size", 76}, {"players", {0, 1}}}},
        {"zones/1.json", Json{{"id", 1}, {"type", "player"}, {"owned_towns", 1}, {"owner", 0}, {"slot", "west"}, {"value_budget", 9000}}},
        {"zones/2.json", Json{{"id", 2}, {"type", "player"}, {"owned_towns", 1}, {"owner", 1}, {"slot", "east"}, {"value_budget", 9000}}},
        {"connections.json", Json::array({Json{{"zone_a", 1}, {"zone_b", 2}, {"type", "wide"}}})},
    };
}

// Gives back the errors alone. Warnings are dropped here, so a LimitCase with an empty list says
// that nothing is refused, not that the lint is silent. Each call has a folder of its own, so no
// file of one case reaches another.
std::vector<std::string> lint_errors(const std::map<std::string, Json>& files) {
    TempDir dir;
    for (const auto& [rel, doc] : files) dir.write(rel, doc.dump());
    return lint_folder(dir.str()).errors;
}

// Adds neutral zones 3.. up to `count` zones in all, each in a slot of its own and linked to
// zone 1, so that nothing but their number can be wrong: small, so that the players' zones
// keep the room of their towns.
void add_zones(std::map<std::string, Json>& f, int count) {
    // A layout in template.json replaces the default slots rather than adding to them, so the
    // players' two slots have to be given again. Without them zones 1 and 2 would each be refused
    // for a slot the layout lacks.
    Json layout = Json{{"west", {0.0, -1.0}}, {"east", {0.0, 1.0}}};
    // Ids 1 and 2 are the base folder's players, so `count` is the total and count - 2 zones are
    // added: 16 gives fourteen neutral zones with ids 3 to 16.
    for (int id = 3; id <= count; ++id) {
        const std::string slot = "s" + std::to_string(id);
        // The new slots stand in one line between west and east, a tenth apart: id 3 is at -0.7,
        // id 17 at 0.7 and id 19 at 0.9. All are well within the -3.0..3.0 that a layout step may
        // have.
        layout[slot] = Json::array({0.1 * id - 1.0, 0.0});
        f["zones/" + std::to_string(id) + ".json"] =
            Json{{"id", id}, {"type", "neutral"}, {"slot", slot}, {"base_size", 2}, {"value_budget", 9000}};
        // One link a zone keeps the folder connected and the number of links low: 17 zones have 16
        // links, under the 32 a 76-tile map takes, so the count of zones is the only one passed.
        f["connections.json"].push_back(Json{{"zone_a", 1}, {"zone_b", id}, {"type", "wide"}});
    }
    // Stored once the loop has filled it, replacing any layout the template had before.
    f["template.json"]["layout"] = layout;
}

// One row of a table: `change` edits a fresh base folder, and `errors` is the whole list the lint
// must then give, in its order. `name` becomes part of the test's name with each character other
// than a letter or digit turned into an underscore, so two names in one table must differ in more
// than punctuation.
struct LimitCase {
    const char* name;
    std::function<void(std::map<std::string, Json>&)> change;
    std::vector<std::string> errors;
};

// Has no state of its own. Two tables run through it, LIMIT_CASES and LOADER_CASES, each under its
// own instantiation prefix.
class LintLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LintLimits, GivesExactlyTheseErrors) {
    auto f = base_folder();
    GetParam().change(f);
    // The lists are compared whole, so a second line about the same mistake fails a case just as a
    // missing line does. Many rows rely on this to show that one check keeps quiet where another
    // has already spoken.
    EXPECT_EQ(lint_errors(f), GetParam().errors);
}

// Makes the change for a row that sets a single key. The value replaces what the key held, blocks
// and lists included, and a key that is not there yet is added. The value is captured by copy,
// while `rel` and `key` are kept as pointers, so they must outlive the table, as string literals
// do.
const auto assign = [](const char* rel, const char* key, Json v) {
    return [=](std::map<std::string, Json>& f) { f[rel][key] = v; };
};

// The first row is the control: if the unchanged folder gave an error, each other row would carry
// it too. Pairs of rows then stand on both sides of a bound, such as fp_span 38 and 39 on a
// 76-tile map. A number can be given flat or in its block, and the expected line names it the way
// it was written, fp_span or passability.fp_span.
const LimitCase LIMIT_CASES[] = {
    {"the base folder", [](auto&) {}, {}},

    // ---- Numbers of template.json, flat and in their blocks ----
    {"a span just inside", assign("template.json", "passability", Json{{"fp_span", 38}}), {}},
    {"a span just outside", assign("template.json", "passability", Json{{"fp_span", 39}}),
     {"template.json: passability.fp_span=39 is out of range (0..38) on a 76-tile map"}},
    {"the same bound on a larger map",
     [](auto& f) {
         // Doubling the map doubles the bound of fp_span from 38 to 76. The value 77 would be
         // refused under either bound, so it is the range in the expected text that shows which
         // one was used.
         f["template.json"]["map_size"] = 152;
         f["template.json"]["fp_span"] = 77;
     },
     {"template.json: fp_span=77 is out of range (0..76) on a 152-tile map"}},
    {"an unknown map size takes the largest map's bounds",
     [](auto& f) {
         // 100 is not one of the four map sizes. The lint reports that and still checks the other
         // numbers, with the bounds of the 304-tile map. The margin of 77 is one past that map's
         // 76, so both lines are expected, the map size first.
         f["template.json"]["map_size"] = 100;
         f["template.json"]["edge_margin"] = 77;
     },
     {"template.json: map_size=100 - must be one of [76, 152, 228, 304] (S/M/L/XL)",
      "template.json: edge_margin=77 is out of range (0..76) on a 304-tile map"}},
    {"a scale at its open lower bound", assign("template.json", "outer_distance_scale", 0),
     {"template.json: outer_distance_scale=0 is out of range (above 0.0, up to 3.0)"}},
    {"a layout step", assign("template.json", "layout", Json{{"west", {0.0, -3.5}}, {"east", {0.0, 1.0}}}),
     {"template.json: layout.west=[0.0, -3.5] is out of range (-3.0..3.0)"}},
    {"a corner offset", assign("template.json", "center", Json{{"corner", true}, {"corner_offset", {1.5, 0}}}),
     {"template.json: center.corner_offset=[1.5, 0] is out of range (-1.0..1.0)"}},
    {"the flat grail threshold while the grail is on", assign("template.json", "grail_threshold", 256),
     {"template.json: grail_threshold=256 is out of range (1..255)"}},
    {"the grail threshold while the grail is off",
     [](auto& f) {
         // Both spellings of the threshold are set to 300, past the 255 that holds while the grail
         // is on. With `enabled` false neither gives a line.
         f["template.json"]["grail"] = Json{{"enabled", false}, {"threshold", 300}};
         f["template.json"]["grail_threshold"] = 300;
     },
     {}},
    {"the block's threshold below 1 keeps its own line only",
     assign("template.json", "grail", Json{{"enabled", true}, {"threshold", 0}}),
     {"template.json: threshold=0 is out of range (1 or more)"}},
    {"a mirror without portal pairs",
     [](auto& f) {
         // The map is given its second level as well, so the missing portal pairs are all that is
         // left to report. The row after this one sets the same number to 0 without the mirror
         // kind and expects nothing.
         f["template.json"]["kind"] = "mirror";
         f["template.json"]["has_underground"] = true;
         f["template.json"]["mirror"] = Json{{"portal_pairs", 0}};
     },
     {"template.json: mirror.portal_pairs=0 - a mirror map needs at least one portal pair between its levels"}},
    {"no portal pairs outside the mirror kind", assign("template.json", "mirror_portal_pairs", 0), {}},
    {"a name longer than the map file holds", assign("template.json", "name", std::string(65536, 'n')),
     {"template.json: name is 65536 characters long - the map file holds at most 65535"}},
    {"a name counted in characters, not bytes", assign("template.json", "name", [] {
         // The letter takes two bytes in UTF-8, so the name is 131070 bytes long but exactly 65535
         // characters, the most that is allowed. A check that counted bytes would refuse it. The
         // lambda runs once, while the table is being built.
         std::string s;
         for (int i = 0; i < 65535; ++i) s += "\u0436";
         return s;
     }()),
     {}},

    // ---- Numbers of a zone, a band, a rule, a link ----
    {"a count below its bound keeps the zone check's own line", assign("zones/1.json", "owned_towns", -1),
     {"zones/1.json: owned_towns=-1 is out of range (0 or more)"}},
    {"a count above its bound", assign("zones/1.json", "owned_towns", 5),
     {"zones/1.json: owned_towns=5 is out of range (0..4) on a 76-tile map"}},
    {"towns of a zone together",
     [](auto& f) {
         // Each number is within its own 0..4, so only the check of their sum, 3 + 2 = 5, can
         // speak.
         f["zones/1.json"]["owned_towns"] = 3;
         f["zones/1.json"]["neutral_towns"] = 2;
     },
     {"zones/1.json: owned_towns + neutral_towns = 5 - a zone of a 76-tile map holds at most 4 towns"}},
    {"mines", assign("zones/2.json", "mines", Json{{"gold_mine", 5}, {"ore_mine", 4}}),
     {"zones/2.json: mines.gold_mine=5 is out of range (0..4) on a 76-tile map"}},
    {"a weight and a guarded minimum",
     [](auto& f) {
         // The two lower bounds differ in kind: a weight must be above 0, so 0 itself is refused,
         // while a guarded minimum may be 0, so -1 is the first value outside. Both lines are
         // expected, which shows that the first does not stop the second check.
         f["zones/1.json"]["weight"] = 0;
         f["zones/1.json"]["min_guarded_value"] = -1;
     },
     {"zones/1.json: weight=0 is out of range (above 0.0, up to 100.0)",
      "zones/1.json: min_guarded_value=-1 is out of range (0..1000000000)"}},
    {"a band", assign("zones/1.json", "treasure_bands", Json::array({Json{{"min_value", 1}, {"max_value", 1000000001}, {"density", 1001}}})),
     {"zones/1.json treasure_band #0: max_value=1000000001 is out of range (0..1000000000)",
      "zones/1.json treasure_band #0: density=1001 is out of range (1..1000)"}},
    {"a rule", assign("template.json", "object_rules", Json::array({Json{{"obj", "treasure"}, {"value", 1000000001}}})),
     {"template.json object_rule #0: value=1000000001 is out of range (0..1000000000)"}},
    {"a link's guard value",
     [](auto& f) { f["connections.json"][0]["guard_value"] = 1000000001; },
     {"connections.json #0: guard_value=1000000001 is out of range (0..1000000000)"}},

    // ---- The folder as a whole ----
    {"as many zones as the map takes", [](auto& f) { add_zones(f, 16); }, {}},
    {"one zone more", [](auto& f) { add_zones(f, 17); },
     {"zones/: 17 zones - the template takes at most 16 on a 76-tile map"}},
    {"towns over the zones",
     [](auto& f) {
         // Five zones are the fewest that can pass the total of 16 towns while each stays within
         // its own bound of 4.
         add_zones(f, 5);
         // The players' zones each hold their own town and three neutral ones.
         for (int id = 1; id <= 4; ++id) f["zones/" + std::to_string(id) + ".json"]["neutral_towns"] = id <= 2 ? 3 : 4;
         // Zones 1 and 2 have 1 + 3 towns and zones 3 and 4 have 4 each, 16 in all. This one town
         // makes it 17.
         f["zones/5.json"]["neutral_towns"] = 1;
     },
     {"zones/: the zones ask for 17 towns - the template holds at most 16 on a 76-tile map"}},
    {"links",
     [](auto& f) {
         // Nine zones, every pair of them linked once: 36 links.
         add_zones(f, 9);
         // The links add_zones made are dropped first. Kept, they would join zone 1 to the same
         // zones a second time and give the lines for pairs linked twice.
         f["connections.json"] = Json::array();
         // Taking b above a gives each pair once. The size test stops the list at 33 links, one
         // past the bound, with the pair 6 and 9 as the last. The first eight links join zone 1 to
         // all the others, so no zone is left unconnected.
         for (int a = 1; a <= 9; ++a)
             for (int b = a + 1; b <= 9; ++b)
                 if (f["connections.json"].size() < 33)
                     f["connections.json"].push_back(Json{{"zone_a", a}, {"zone_b", b}, {"type", "wide"}});
     },
     {"connections.json: 33 connections - the template takes at most 32 on a 76-tile map"}},
    {"a centre with two towns",
     [](auto& f) {
         // Two towns are within the 0..4 of an ordinary zone, so the line comes from the centre's
         // own rule. The zone needs no slot because a treasure zone is the centre, which the slot
         // layout does not ask for one.
         f["zones/3.json"] = Json{{"id", 3}, {"type", "treasure"}, {"neutral_towns", 2}, {"value_budget", 9000}};
         f["connections.json"].push_back(Json{{"zone_a", 1}, {"zone_b", 3}, {"type", "wide"}});
     },
     {"zones/3.json: owned_towns + neutral_towns = 2 - the centre (treasure) zone holds one town at most"}},
    {"two centres on one level",
     [](auto& f) {
         // Neither zone has a placement, so both are on the surface. The lower id is taken as the
         // centre and only the later zone is refused, with the first one named in its line.
         for (int id : {3, 4}) {
             f["zones/" + std::to_string(id) + ".json"] = Json{{"id", id}, {"type", "treasure"}, {"value_budget", 9000}};
             f["connections.json"].push_back(Json{{"zone_a", 1}, {"zone_b", id}, {"type", "wide"}});
         }
     },
     {"zones/4.json: a second treasure zone on its level (zones/3.json is the centre) - a level has one centre zone; "
      "make this one a junction or neutral zone"}},
    {"a centre on each of two levels",
     [](auto& f) {
         // Zones 1, 2 and 3 go underground and zone 4, without a placement, stays on the surface.
         // Each level then has one treasure zone, which the rule of one centre to a level allows.
         f["template.json"]["has_underground"] = true;
         for (int id : {1, 2}) f["zones/" + std::to_string(id) + ".json"]["placement"] = "underground";
         f["zones/3.json"] = Json{{"id", 3}, {"type", "treasure"}, {"value_budget", 9000}, {"placement", "underground"}};
         f["zones/4.json"] = Json{{"id", 4}, {"type", "treasure"}, {"value_budget", 9000}};
         for (int id : {3, 4}) f["connections.json"].push_back(Json{{"zone_a", 1}, {"zone_b", id}, {"type", "wide"}});
         // The second link between the levels. With the link from zone 1 alone, zone 4 would be
         // the surface part with a single way across that the next row expects to be refused.
         f["connections.json"].push_back(Json{{"zone_a", 2}, {"zone_b", 4}, {"type", "wide"}});
     },
     {}},
    // A level's part without a player zone is reached from the other level only: one gate
    // between them would be its only way in and out.
    {"a level's part without a player zone and one link to the other level",
     [](auto& f) {
         // Both players are underground, so zone 4 is alone on the surface, and the link from zone
         // 1 is its only one. The error is put on template.json, since it concerns the level and
         // not one zone's numbers.
         f["template.json"]["has_underground"] = true;
         for (int id : {1, 2}) f["zones/" + std::to_string(id) + ".json"]["placement"] = "underground";
         f["zones/4.json"] = Json{{"id", 4}, {"type", "treasure"}, {"value_budget", 9000}};
         f["connections.json"].push_back(Json{{"zone_a", 1}, {"zone_b", 4}, {"type", "wide"}});
     },
     {"template.json: zone(s) [4] on the surface hold no player zone and have one link to the other level - a gate "
      "between the levels would lead nowhere; link them to the other level twice or more, or to a player zone on their "
      "own level"}},

    // ---- A place in the layout for every zone ----
    {"no slot", [](auto& f) { f["zones/2.json"].erase("slot"); },
     {"zones/2.json: no `slot` - in the slot layout every zone but the centre needs one of template.json's layout "
      "[\"north\", \"south\", \"east\", \"west\"]"}},
    {"a slot the layout lacks", assign("zones/2.json", "slot", "up"),
     {"zones/2.json: slot=\"up\" is not a slot of template.json's layout [\"north\", \"south\", \"east\", \"west\"]"}},
    {"the centre's slot", assign("zones/2.json", "slot", "center"),
     {"zones/2.json: slot=\"center\" is not a slot of template.json's layout [\"north\", \"south\", \"east\", \"west\"]"}},
    {"a slot taken", assign("zones/2.json", "slot", "west"),
     {"zones/2.json: slot=\"west\" is already zones/1.json's - each zone needs a slot of its own"}},
    {"the template's own layout", assign("template.json", "layout", Json{{"left", {0, -1}}, {"right", {0, 1}}}),
     {"zones/1.json: slot=\"west\" is not a slot of template.json's layout [\"left\", \"right\"]",
      "zones/2.json: slot=\"east\" is not a slot of template.json's layout [\"left\", \"right\"]"}},
    {"a force layout needs no slots",
     [](auto& f) {
         // With the region mode left alone, the slots erased below would each give the "no slot"
         // line. The graph mode is what makes their absence acceptable.
         f["template.json"]["region_mode"] = "graph";
         f["connections.json"][0]["position"] = Json{{"a", {{"side", "east"}, {"pos", 1}}}, {"b", {{"side", "west"}, {"pos", 1}}}};
         for (int id : {1, 2}) f["zones/" + std::to_string(id) + ".json"].erase("slot");
     },
     {}},
    {"boxes",
     [](auto& f) {
         // The four numbers of a box are the rows from and to and then the columns from and to, as
         // fractions of the map. Zone 1 takes the first half of the rows. Zone 2 starts where it
         // ends but runs to 1.5, past the map's 1.0, and its box is printed whole in the error.
         f["template.json"]["region_mode"] = "boxes";
         f["zones/1.json"]["box"] = Json::array({0.0, 0.5, 0.0, 1.0});
         f["zones/2.json"]["box"] = Json::array({0.5, 1.5, 0.0, 1.0});
     },
     {"zones/2.json: box=[0.5, 1.5, 0.0, 1.0] is out of range (0.0..1.0)"}},
    // Boxes give the map's cells to the boxes only: a zone without one gets none.
    {"a zone without a box",
     [](auto& f) {
         // Zone 2 still has its slot from the base folder, and is refused all the same: in this
         // mode a slot does not stand in for a box.
         f["template.json"]["region_mode"] = "boxes";
         f["zones/1.json"]["box"] = Json::array({0.0, 0.5, 0.0, 1.0});
     },
     {"zones/2.json: no `box` - region_mode \"boxes\" gives the map's cells to the zones' boxes only, so every zone "
      "needs one [row_from, row_to, col_from, col_to]"}},
    {"boxes, and no zone gives one", assign("template.json", "region_mode", "boxes"),
     {"zones/1.json: no `box` - region_mode \"boxes\" gives the map's cells to the zones' boxes only, so every zone "
      "needs one [row_from, row_to, col_from, col_to]",
      "zones/2.json: no `box` - region_mode \"boxes\" gives the map's cells to the zones' boxes only, so every zone "
      "needs one [row_from, row_to, col_from, col_to]"}},
    {"a box of another shape, and no slot needed",
     [](auto& f) {
         // A box that is not a list of four numbers gets the line about its shape and not also the
         // one for a missing box. Both slots are erased, and the single expected line shows that
         // the boxes mode does not ask for them.
         f["template.json"]["region_mode"] = "boxes";
         f["zones/1.json"]["box"] = 3;
         f["zones/1.json"].erase("slot");
         f["zones/2.json"]["box"] = Json::array({0.5, 1.0, 0.0, 1.0});
         f["zones/2.json"].erase("slot");
     },
     {"zones/1.json: box=3 - a box is four fractions 0..1 [row_from, row_to, col_from, col_to]"}},
};

// The shipped example's shape: two player zones and a treasure centre with a neutral town,
// side by side on a small map in the Voronoi slot layout; `centre` is the centre's base size.
std::map<std::string, Json> centre_town_folder(int centre) {
    // Built on the base folder, so each zone keeps the keys that are not set again here. The rooms
    // that both room tables expect are worked out from these sizes, slots and towns, so a change
    // to any of them moves the numbers in the expected texts.
    auto f = base_folder();
    // The centre's slot has to be in the layout too, since zone 3 names "middle" and a centre may
    // take only "center" or a slot of the layout.
    f["template.json"]["layout"] = Json{{"west", {0.0, -1.0}}, {"middle", {0.0, 0.0}}, {"east", {0.0, 1.0}}};
    f["template.json"]["region_mode"] = "voronoi";
    // The base size is written out so that the expected numbers do not hang on the default size.
    // The row named "the default size" erases it again for zone 1.
    for (const char* rel : {"zones/1.json", "zones/2.json"}) {
        f[rel]["base_size"] = 25;
        f[rel]["owned_towns"] = 1;
    }
    f["zones/3.json"] = Json{{"id", 3}, {"type", "treasure"}, {"slot", "middle"}, {"base_size", centre},
                             {"neutral_towns", 1}, {"value_budget", 9000}};
    // Replaces the base folder's direct link, so the two home zones are joined only through the
    // centre.
    f["connections.json"] = Json::array({Json{{"zone_a", 1}, {"zone_b", 3}, {"type", "guarded"}, {"guard_value", 2500}},
                                         Json{{"zone_a", 2}, {"zone_b", 3}, {"type", "guarded"}, {"guard_value", 2500}}});
    return f;
}

// Whether the centre has room for its town, as the Voronoi slot layout gives it: refused where
// it fails on most seeds, a warning where it fails on some, silent where it holds on all.
struct CentreRoomCase {
    // Rows of both room tables. The two tests read `warnings` differently: LintCentreRoom compares
    // only those that speak of the centre town, LintTownRoom compares all of them.
    const char* name;
    std::function<void(std::map<std::string, Json>&)> change;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

class LintCentreRoom : public ::testing::TestWithParam<CentreRoomCase> {};

TEST_P(LintCentreRoom, PredictsTheCentreTown) {
    // 22 is itself too small on some seeds, which the first row, with no change, expects as a
    // warning. Rows that expect silence therefore have to give the room themselves or take the
    // town away.
    auto f = centre_town_folder(22);
    GetParam().change(f);
    TempDir dir;
    for (const auto& [rel, doc] : f) dir.write(rel, doc.dump());
    const LintResult r = lint_folder(dir.str());
    EXPECT_EQ(r.errors, GetParam().errors);
    // Warnings on other matters are left out of the comparison, so an empty list in a row means no
    // warning about the centre town, not none at all. The filter goes by the words "centre town":
    // if the lint's text lost them, the rows that expect a warning would fail and the silent ones
    // would go on passing.
    std::vector<std::string> room;
    for (const std::string& w : r.warnings)
        if (w.find("centre town") != std::string::npos) room.push_back(w);
    EXPECT_EQ(room, GetParam().warnings);
}

const CentreRoomCase CENTRE_ROOM_CASES[] = {
    {"the example's first centre, short of room on some seeds", [](auto&) {}, {},
     {"zones/3.json: base_size=22: the centre zone reaches only 8.7 tiles from its middle toward slot \"west\" "
      "(zones/1.json) on some maps, and its town needs 6 round its spot and 3.7 more for the zone's border - the centre "
      "town may not be placed on some seeds; give it base_size 28 or more, or put the outer slots further out"}},
    {"the outer slots drawn in", assign("template.json", "outer_distance_scale", 0.7),
     {"zones/3.json: base_size=22: the centre zone reaches only 6.0 tiles from its middle toward slot \"west\" "
      "(zones/1.json) on some maps, and its town needs 6 round its spot and 3.7 more for the zone's border - the centre "
      "town cannot be placed on most seeds; give it base_size 58 or more, or put the outer slots further out"},
     {}},
    {"a centre that misses on some seeds", assign("zones/3.json", "base_size", 26), {},
     {"zones/3.json: base_size=26: the centre zone reaches only 9.5 tiles from its middle toward slot \"west\" "
      "(zones/1.json) on some maps, and its town needs 6 round its spot and 3.7 more for the zone's border - the centre "
      "town may not be placed on some seeds; give it base_size 28 or more, or put the outer slots further out"}},
    {"a centre with room on every seed", assign("zones/3.json", "base_size", 30), {}, {}},
    {"the outer slots further out", assign("template.json", "outer_distance_scale", 1.5), {}, {}},
    {"a centre without a town", assign("zones/3.json", "neutral_towns", 0), {}, {}},
    {"a round centre takes its share of the map", assign("template.json", "center_round", true), {}, {}},
};

// GoogleTest takes only letters, digits and underscores in these names and refuses duplicates.
// "the outer slots drawn in" becomes "the_outer_slots_drawn_in". The cast is needed because
// std::isalnum is undefined for a negative char.
INSTANTIATE_TEST_SUITE_P(Cases, LintCentreRoom, ::testing::ValuesIn(CENTRE_ROOM_CASES), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

// The room of each zone's towns, by the depth of an outer zone between the centre and the
// map's edge and by the zone's share of the map for more towns: refused where most seeds
// fail, a warning where some do, silent where every seed has room; the advice names the base
// size that gives room, and the edge margin where a wider one takes it.
class LintTownRoom : public ::testing::TestWithParam<CentreRoomCase> {};

TEST_P(LintTownRoom, PredictsEveryTown) {
    // A centre of 30 has room for its own town, as the other table shows, so the unchanged folder
    // is silent and each row's lines come from its own change.
    auto f = centre_town_folder(30);
    GetParam().change(f);
    TempDir dir;
    for (const auto& [rel, doc] : f) dir.write(rel, doc.dump());
    const LintResult r = lint_folder(dir.str());
    EXPECT_EQ(r.errors, GetParam().errors);
    // Unlike the centre test, this one filters nothing, so any new warning the lint gives on these
    // folders fails the row.
    EXPECT_EQ(r.warnings, GetParam().warnings);
}

// Two measures decide here. By depth, a town needs about 20.0 tiles between the centre's border
// and the map's edge: 18.9 and 16.1 give warnings, 13.6 and 12.5 give errors. By share, a zone
// takes its part of the 2964 cells: 684 where 780 are needed is a warning, 926 where 1430 are
// needed is an error. Where a size would help, the advice names it for the zone that has to
// change, often the centre and not the zone reported.
const CentreRoomCase TOWN_ROOM_CASES[] = {
    {"the example", [](auto&) {}, {}, {}},
    // A larger centre pushes its border with the home zones toward the map's edge.
    {"the example's centre grown to 40", assign("zones/3.json", "base_size", 40), {},
     {"zones/1.json: base_size=25: the zone reaches only 18.9 tiles from its border with zones/3.json to the edge of a "
      "76-tile map on some maps, and a town needs about 20.0 - a town of it may not be placed on some seeds; give zones/3.json base_size 35 or less, or lower outer_distance_scale",
      "zones/2.json: base_size=25: the zone reaches only 18.9 tiles from its border with zones/3.json to the edge of a "
      "76-tile map on some maps, and a town needs about 20.0 - a town of it may not be placed on some seeds; give zones/3.json base_size 35 or less, or lower outer_distance_scale"}},
    {"two towns in each home zone",
     [](auto& f) {
         // Of the sizes 25, 25 and 30, a home zone has 25 / 80, so 926 of the 2964 cells. The
         // towns need 1430 + 1430 + 780 = 3640 cells together, more than there are, so the advice
         // names no base size and asks for fewer towns or a larger map.
         for (const char* rel : {"zones/1.json", "zones/2.json"}) f[rel]["owned_towns"] = 2;
     },
     {"zones/1.json: base_size=25: by its size and weight the zone takes about 926 of the 2964 cells of a 76-tile "
      "map, and its 2 towns need about 1430 - its towns cannot all be placed on most seeds; the towns of all the zones need "
      "about 3640 cells together, more than the map has: ask for fewer towns in it or in the other zones, or take a "
      "larger map_size",
      "zones/2.json: base_size=25: by its size and weight the zone takes about 926 of the 2964 cells of a 76-tile "
      "map, and its 2 towns need about 1430 - its towns cannot all be placed on most seeds; the towns of all the zones need "
      "about 3640 cells together, more than the map has: ask for fewer towns in it or in the other zones, or take a "
      "larger map_size"},
     {}},
    // The centre short of its share, where growing it would take the home zones' depth.
    {"the home zones grown to 50",
     [](auto& f) {
         // The centre's share falls to 30 / 130, or 684 cells. A size of 35 would give 768 and 36
         // gives 785, the first to reach 780, hence the 36 in the text. The home zones allow the
         // centre no more than 33, so the advice is to shrink them instead.
         for (const char* rel : {"zones/1.json", "zones/2.json"}) f[rel]["base_size"] = 50;
     },
     {},
     {"zones/3.json: base_size=30: by its size and weight the zone takes about 684 of the 2964 cells of a 76-tile map, "
      "and its town needs about 780 - its town may not be placed on some seeds; it would need base_size 36, but the "
      "zones round it keep room for their towns only while it has 33 or less: give them less base_size"}},
    {"two towns in each home zone of a map twice as wide",
     [](auto& f) {
         // Twice the width is four times the area, and the same six towns' worth of demand that
         // fails on 76 tiles gives neither an error nor a warning.
         f["template.json"]["map_size"] = 152;
         for (const char* rel : {"zones/1.json", "zones/2.json"}) f[rel]["owned_towns"] = 2;
     },
     {}, {}},
    {"a wider edge margin", assign("template.json", "passability", Json{{"edge_margin", 5}}), {},
     {"zones/1.json: base_size=25: the zone reaches only 16.1 tiles from its border with zones/3.json to the edge of a "
      "76-tile map on some maps, and a town needs about 20.0 - a town of it may not be placed on some seeds; a smaller edge_margin, or give zones/3.json base_size 14 or less",
      "zones/2.json: base_size=25: the zone reaches only 16.1 tiles from its border with zones/3.json to the edge of a "
      "76-tile map on some maps, and a town needs about 20.0 - a town of it may not be placed on some seeds; a smaller edge_margin, or give zones/3.json base_size 14 or less"}},
    {"a wider edge margin still", assign("template.json", "passability", Json{{"edge_margin", 6}}),
     {"zones/1.json: base_size=25: the zone reaches only 13.6 tiles from its border with zones/3.json to the edge of a "
      "76-tile map on some maps, and a town needs about 20.0 - a town of it cannot be placed on most seeds; a smaller edge_margin, or give zones/3.json base_size 7 or less",
      "zones/2.json: base_size=25: the zone reaches only 13.6 tiles from its border with zones/3.json to the edge of a "
      "76-tile map on some maps, and a town needs about 20.0 - a town of it cannot be placed on most seeds; a smaller edge_margin, or give zones/3.json base_size 7 or less"},
     {}},
    // A light zone's border with the centre comes out toward the edge.
    {"a home zone of a tenth of the weight", assign("zones/1.json", "weight", 0.1),
     {"zones/1.json: base_size=25: the zone reaches only 12.5 tiles from its border with zones/3.json to the edge of a "
      "76-tile map on some maps, and a town needs about 20.0 - a town of it cannot be placed on most seeds; give zones/3.json base_size 6 or less, or lower outer_distance_scale"},
     {}},
    {"the default size", [](auto& f) { f["zones/1.json"].erase("base_size"); }, {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, LintTownRoom, ::testing::ValuesIn(TOWN_ROOM_CASES), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

// What the loader refuses and generation cannot make, refused by the lint first: the loader's
// own lists of enumerated values, its reading of every field, its ids, and the bounds of
// every list and of each level.
const LimitCase LOADER_CASES[] = {
    {"a zone type the loader does not know", assign("zones/2.json", "type", "castle"),
     {"zones/2.json: type=\"castle\" - one of [\"junction\", \"neutral\", \"player\", \"treasure\", \"water\"] "
      "(line 1, column 16)",
      "zones/: player colour 1 has no `player` zone - give one zone \"type\": \"player\", \"owner\": 1"}},
    {"a link type the loader does not know", [](auto& f) { f["connections.json"][0]["type"] = "tunnel"; },
     {"connections.json #0: type=\"tunnel\" - one of [\"border_guard\", \"fictive\", \"guarded\", \"portal\", \"standard\", "
      "\"wide\"] (line 1, column 32)"}},
    {"a link's road mode", [](auto& f) { f["connections.json"][0]["road_mode"] = "sometimes"; },
     {"connections.json #0: road_mode=\"sometimes\" is not one of [\"forbidden\", \"mandatory\", \"random\"]"}},
    {"a flag that is no flag", assign("template.json", "grail", Json{{"enabled", "yes"}}),
     {"template.json: grail.enabled=\"yes\": expected true or false, got \"yes\""}},
    {"a flag given flat", assign("template.json", "has_water", "no"),
     {"template.json: has_water: expected true or false, got \"no\""}},
    {"a zone id of 0, which the loader takes for no id",
     [](auto& f) {
         // The link is changed along with the zone, so it still names a zone of the folder and the
         // id itself is the one thing reported.
         f["zones/2.json"]["id"] = 0;
         f["connections.json"][0]["zone_b"] = 0;
     },
     {"zones/2.json: id=0 - a zone id is a whole number other than 0 (0 stands for no id)"}},
    {"the centre's slot outside the layout",
     [](auto& f) {
         // The list in this error starts with "center", which the lists for the players' zones
         // leave out: only the centre may take that slot.
         f["zones/3.json"] = Json{{"id", 3}, {"type", "treasure"}, {"slot", "nowhere"}, {"value_budget", 9000}};
         f["connections.json"].push_back(Json{{"zone_a", 1}, {"zone_b", 3}, {"type", "wide"}});
     },
     {"zones/3.json: slot=\"nowhere\" is not a slot of template.json's layout [\"center\", \"north\", \"south\", \"east\", "
      "\"west\"] - the centre takes \"center\" or a slot of the layout"}},
    {"whole numbers by value: 1.0 towns and a 76.0 map",
     [](auto& f) {
         // These are written to the files as 1.0 and 76.0, with the decimal point, and are
         // accepted because their value is whole. The row with 1.5 towns shows the other side.
         f["zones/1.json"]["owned_towns"] = 1.0;
         f["template.json"]["map_size"] = 76.0;
     },
     {}},
    {"a huge whole number gets its range only", assign("zones/1.json", "value_budget", 1e23),
     {"zones/1.json: value_budget=1e+23 is out of range (0..1000000000)"}},
    {"a fraction is no whole number", assign("zones/1.json", "owned_towns", 1.5),
     {"zones/1.json: owned_towns=1.5 must be a whole number"}},
    {"treasure bands past the bound",
     [](auto& f) {
         // Each of the 17 bands is valid by itself, so the length of the list, one past 16, is the
         // only error.
         f["zones/1.json"]["treasure_bands"] = Json::array();
         for (int i = 0; i < 17; ++i)
             f["zones/1.json"]["treasure_bands"].push_back(Json{{"min_value", 100}, {"max_value", 500}, {"density", 1}});
     },
     {"zones/1.json: treasure_bands holds 17 entries - a zone takes at most 16"}},
    {"object rules past the bound",
     [](auto& f) {
         // 257 rules, one past the bound, all naming a known object type so that none of them
         // gives a line of its own.
         f["template.json"]["object_rules"] = Json::array();
         for (int i = 0; i < 257; ++i) f["template.json"]["object_rules"].push_back(Json{{"obj", "shrine"}, {"rule_type", "block"}});
     },
     {"template.json: object_rules holds 257 entries - a template takes at most 256"}},
    {"a level past its zone bound",
     [](auto& f) {
         // 19 zones less the two players sent underground leave 17 on the surface. The total is
         // also above 16, but with two levels the bound holds for each level, so one line is
         // expected and it names the surface.
         add_zones(f, 19);
         f["template.json"]["has_underground"] = true;
         for (const char* rel : {"zones/1.json", "zones/2.json"}) f[rel]["placement"] = "underground";
     },
     {"zones/: 17 zones on the surface - a level of a 76-tile map takes at most 16"}},
    {"an unknown object type with its nearest names",
     assign("template.json", "object_rules", Json::array({Json{{"obj", "shrin"}, {"rule_type", "block"}}})),
     {"template.json object_rule #0: obj=\"shrin\": \"shrin\" is not an object type - the rule would match nothing; the "
      "nearest type names are \"shrine\", \"chain\" (line 1, column 69)"}},
    {"mines past what a zone holds, each kind within its own bound",
     assign("zones/1.json", "mines", Json{{"wood_mine", 4}, {"ore_mine", 4}, {"gold_mine", 1}}),
     {"zones/1.json: the mines number 9 in all - a zone of a 76-tile map holds at most 8"}},
    {"every link fictive joins nothing", [](auto& f) { f["connections.json"][0]["type"] = "fictive"; },
     {"connections.json: zone(s) [2] are not connected to the rest of the map - every zone needs a link (directly or "
      "through another zone)"}},
    {"a pair of zones linked twice",
     [](auto& f) { f["connections.json"].push_back(Json{{"zone_a", 2}, {"zone_b", 1}, {"type", "guarded"}, {"guard_value", 100}}); },
     {"connections.json #1: zones 2 and 1 are already linked by connections.json #0 - a pair of zones takes one link"}},
    {"300,000 ignored keys",
     [](auto& f) {
         // Built as text and read at once: member by member, the object itself would take
         // time quadratic in its size.
         std::string text = f["template.json"].dump();
         // Removes the closing brace so that members can be added at the end. Each addition begins
         // with a comma, which is valid only because the template already has members.
         text.pop_back();
         // The number in each key makes it different from the rest, so all 300,000 stay separate
         // members.
         for (int i = 0; i < 300000; ++i) text += ", \"_k" + std::to_string(i) + "\": " + std::to_string(i);
         // Puts the brace back and reads the text, so the row holds an ordinary document that
         // lint_errors dumps like any other.
         f["template.json"] = core::parse_json(text + "}");
     },
     {}},
};

// The prefix has to differ from the "Cases" used for LIMIT_CASES below, because both tables
// instantiate the same test.
INSTANTIATE_TEST_SUITE_P(Loader, LintLimits, ::testing::ValuesIn(LOADER_CASES), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

// A file of the folder that is no regular file, or larger than the cap, is refused by name
// and never read (a pipe would stall the read, a device or a huge file fill the memory).
TEST(LintFiles, FilesThatAreNotReadAreRefusedByName) {
    // `make` puts the unreadable thing at the path it is given, which must be free by then.
    // `error` is the first line the lint must give.
    struct Case {
        const char* name;
        const char* rel;
        std::function<void(const std::filesystem::path&)> make;
        std::string error;
    };
    // The same ending serves the pipes and the link to a device; each row puts its file's name in
    // front.
    const std::string not_regular = "cannot be read - it is not a regular file (a pipe, a device or a folder)";
    const Case cases[] = {
        {"a pipe as connections.json", "connections.json",
         [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "connections.json: " + not_regular},
        {"a zone file linked to a device", "zones/2.json",
         [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); }, "zones/2.json: " + not_regular},
        {"a zone file over the cap", "zones/2.json",
         [](const auto& p) {
             // The stream is a temporary that closes at the end of this statement, so the text is
             // written out before the size is changed.
             std::ofstream(p) << "{}";
             // Extends the file to one byte past the cap without writing megabytes by hand. The
             // expected text spells out 8388609 and 8388608, so a change to the constant has to be
             // made there as well.
             std::filesystem::resize_file(p, domain::limits::MAX_TEMPLATE_FILE_BYTES + 1);
         },
         "zones/2.json: cannot be read - it is 8388609 bytes long, more than the 8388608 a template file may hold"},
        {"a pipe as template.json", "template.json",
         [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "template.json: " + not_regular},
    };
    // The rows are not separate tests, so the trace is what names the failing one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const auto& [rel, doc] : base_folder()) dir.write(rel, doc.dump());
        // The clean file must go first: mkfifo and create_symlink both fail on a path that exists.
        // The rest of the folder stays as it was.
        std::filesystem::remove(dir.path() / c.rel);
        // An ASSERT that fails inside `make` leaves only that lambda, and the loop goes on to the
        // lint.
        c.make(dir.path() / c.rel);
        const auto errors = lint_folder(dir.str()).errors;
        // Guards front(), which is undefined on an empty list. A failure here ends the whole test,
        // so the later rows do not run.
        ASSERT_FALSE(errors.empty());
        // Only the first line is compared, since a folder with one file unread may give further
        // lines that follow from it.
        EXPECT_EQ(errors.front(), c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LintLimits, ::testing::ValuesIn(LIMIT_CASES), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

}  // namespace
}  // namespace brimsolt::authoring::lint
