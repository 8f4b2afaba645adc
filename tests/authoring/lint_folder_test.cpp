/*
 * Builds small template folders on disk, runs lint_folder on them and compares its error and
 * warning lines, mostly word for word and in order. The table-driven part starts from one duel
 * folder that gives no lines, applies a few file changes per row and runs as one parameterised
 * test per row. The name checks first swap the ban tables and name catalogues for small ones and
 * reset them afterwards. The remaining tests build their folders by hand for things a row cannot
 * express, such as odd file names or a comparison of the folder before and after.
 */
#include "authoring/lint/lint.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "authoring/folder_fixture.hpp"
#include "authoring/lint/checks.hpp"
#include "core/text.hpp"
#include "data/rmg_data.hpp"
#include "mapfile/map_restrictions.hpp"

namespace brimsolt::authoring::lint {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// A folder that lints clean: two player zones joined by an open link.
const std::map<std::string, std::string> BASE = {
    {"template.json", R"({"name": "Duel", "map_size": 76, "players": [0, 1]})"},
    {"zones/1.json", R"({"id": 1, "slot": "west", "type": "player", "owned_towns": 1, "owner": 0, "value_budget": 20000})"},
    {"zones/2.json", R"({"id": 2, "slot": "east", "type": "player", "owned_towns": 1, "owner": 1, "value_budget": 20000})"},
    {"connections.json", R"([{"zone_a": 1, "zone_b": 2, "type": "wide"}])"},
};

// How a change reaches the disk. Plain writes or replaces the plain file; Scrambled leaves the
// scrambled twin as the one version of the file; Remove leaves nothing; Directory puts a folder
// where a file is expected, which gives a path that exists but is no regular file.
enum class Edit { Plain, Scrambled, Remove, Directory };

// One edit of the base folder. Remove and Directory do not use the text, so their rows pass an
// empty one.
struct Change {
    // Path below the folder, with forward slashes. It is also the key of the file map in build, so
    // a base file is replaced just when the spelling is the same, as in "zones/2.json"; another
    // name adds a file.
    std::string rel;
    std::string text;
    Edit edit = Edit::Plain;
};

struct FolderCase {
    // Also the source of the test's name, in which characters other than letters and digits become
    // underscores. Two names that differ in punctuation alone would end up equal, and GoogleTest
    // refuses duplicate names in a suite.
    const char* name;
    // Applied in order, so of two plain edits of one path the later one counts; an empty list
    // leaves the base folder as it is.
    std::vector<Change> changes;
    // Whole lines in the order the lint gives them, positions included. Columns count characters:
    // in {"name": "Düel" x} the x is character 17, although it is byte 18 because ü takes two
    // bytes in UTF-8.
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

// Writes the base folder with `changes` applied (a scrambled change replaces the plain file).
void build(const TempDir& dir, const std::vector<Change>& changes) {
    // An empty optional marks a path for which no plain file is written. Working on a copy keeps
    // BASE the same for the next test.
    std::map<std::string, std::optional<std::string>> files(BASE.begin(), BASE.end());
    for (const auto& c : changes) {
        // Drops the plain version, if the base has one. For Scrambled this means the lint can get
        // the content from the twin alone; for Directory it keeps the path free for the folder
        // made below.
        if (c.edit != Edit::Plain) files[c.rel] = std::nullopt;
        if (c.edit == Edit::Plain) files[c.rel] = c.text;
    }
    for (const auto& [rel, text] : files) {
        if (text) dir.write(rel, *text);
    }
    // Twins and folders are not in the map as content, so they need a pass of their own after the
    // plain files.
    for (const auto& c : changes) {
        if (c.edit == Edit::Scrambled) dir.write(c.rel, c.text, true);
        // Works because the plain file of that name was left out above; create_directories cannot
        // replace a file.
        if (c.edit == Edit::Directory) fs::create_directories(dir.path() / c.rel);
    }
}

// Tail of the line on zones that the walk over the links does not reach; the row puts the ids
// before it. CASES is built from BASE and these strings during static initialisation, which
// follows the order of definition within one source file, so they have to stay above it.
const std::string NOT_LINKED =
    " are not connected to the rest of the map - every zone needs a link (directly or through another zone)";
// Tail for a bad terrain, used for 9 and for the list [3]. The rows also hold 3.0, "match_town"
// and, on a water zone, true, and these draw no such line.
const std::string SOILS =
    " - a soil id 1..8 (1 grass, 2 rough, 3 swamp, 4 volcanic, 5 snow, 6 sand, 7 dirt, 8 subterranean) or "
    "\"match_town\"";
// Tail of the warning for a link that is not wide and has no guard_value, or 0 as one. A value of
// -1 gives an error on its range instead, and the wide links in the rows give neither.
const std::string UNGUARDED =
    ": a guarded link with no `guard_value` - NO border guard is placed at all (there is no default any more); "
    "give it a value, or use \"type\": \"wide\" for an open crossing";

// The line for a colour in players that no player zone serves. Colours are matched by value: for
// players [0, 1, 1.0, 6, true] with owners 0 and 1 just colour 6 is missing, as 1.0 and true both
// count as 1.
std::string colour_missing(const std::string& c) {
    return "zones/: player colour " + c + " has no `player` zone - give one zone \"type\": \"player\", \"owner\": " + c;
}

// A row lists what differs from BASE, and its lines also fix the order in which the checks report.
// Two rows need their numbers worked out. Ids 2, 10 and 11 sort as texts to 10, 11, 2, so the walk
// over the links starts at 10; zone 10 has no link, and [11, 2] are reported although those two
// are joined. With id 1 in two files the declared ids are [1, 1], so the link to 2 fails, but no
// zone is reported as unconnected.
const FolderCase CASES[] = {
    {"clean folder", {}, {}, {}},

    // ---- Early exits of the walk ----
    {"template.json holds a list", {{"template.json", "[]"}}, {"template.json: must be a JSON object {…}"}, {}},
    {"template.json with a syntax error",
     {{"template.json", "{\"name\": \"Duel\",\n \"map_size\": 76,,\n}"}},
     {"template.json: not valid JSON - syntax error while parsing object key - unexpected ','; expected string "
      "literal at line 2, column 17"},
     {}},
    {"syntax error column counts characters, not bytes",
     {{"template.json", "{\"name\": \"Düel\" x}"}},
     {"template.json: not valid JSON - syntax error while parsing object - invalid literal; last read: '\"Düel\" x'; "
      "expected '}' at line 1, column 17"},
     {}},
    {"a number too large for a double",
     {{"template.json", "{\"name\": \"Duel\",\n  \"map_size\": 1e400}"}},
     {"template.json: not valid JSON - number overflow parsing '1e400' at line 2, column 19"},
     {}},
    {"byte-order mark is a syntax error at line 1, column 1",
     {{"template.json", "\xEF\xBB\xBF{\"name\": \"Duel\", \"map_size\": 76, \"players\": [0, 1]}"}},
     {"template.json: not valid JSON - syntax error while parsing value - unexpected byte-order mark (U+FEFF) at "
      "line 1, column 1"},
     {}},
    {"unreadable template.json", {{"template.json", "", Edit::Directory}},
     {"template.json: cannot be read - it is not a regular file (a pipe, a device or a folder)"}, {}},
    {"scrambled-only files read like plain ones",
     {{"template.json", BASE.at("template.json"), Edit::Scrambled}, {"zones/2.json", BASE.at("zones/2.json"), Edit::Scrambled}},
     {},
     {}},
    {"a scrambled zone file is named without its suffix",
     {{"zones/2.json", "[2]", Edit::Scrambled}},
     {"zones/2.json: must be a JSON object {…}"},
     {}},

    // ---- Zone files as a whole ----
    {"zone file holding a list in an otherwise clean folder",
     {{"zones/2.json", "[2]"}},
     {"zones/2.json: must be a JSON object {…}"},
     {}},
    {"a back slash belongs to the zone file's name",
     {{"zones/a\\b.json", "[]"}},
     {"zones/a\\b.json: must be a JSON object {…}"},
     {}},
    {"zone file holding a list after an earlier error",
     {{"template.json", R"({"name": "Duel", "players": [0, 1]})"}, {"zones/2.json", "[2]"}},
     {"template.json: map_size=null - must be one of [76, 152, 228, 304] (S/M/L/XL)",
      "zones/2.json: must be a JSON object {…}"},
     {}},
    {"zone file that is not UTF-8",
     {{"zones/2.json", "{\"id\": 2, \"type\": \"pl\xFF\"}"}},
     {"zones/2.json: cannot be read - the file is not UTF-8 text"},
     {}},
    // A file that cannot be read is reported once, with a word on the likely cause where it is
    // plain; the checks of the folder as a whole wait for it.
    {"a comment in a zone file",
     {{"zones/2.json", "{\"id\": 2, // the east\n \"type\": \"player\"}"}},
     {"zones/2.json: not valid JSON - syntax error while parsing object key - invalid literal; last read: '2, /'; "
      "expected string literal at line 1, column 11 - a comment: JSON has none (a note may go in a key beginning "
      "with \"_\")"},
     {}},
    {"a comma after the last entry",
     {{"zones/2.json", "{\"id\": 2, \"type\": \"player\",\n}"}},
     {"zones/2.json: not valid JSON - syntax error while parsing object key - unexpected '}'; expected string "
      "literal at line 2, column 1 - a comma after the last entry: JSON allows none before \"}\""},
     {}},
    {"a text in single quotes",
     {{"connections.json", "[{\"zone_a\": 1, \"zone_b\": 2, \"type\": 'wide'}]"}},
     {"connections.json: not valid JSON - syntax error while parsing value - invalid literal; last read: "
      "'\"type\": '' at line 1, column 37 - a text in single quotes: JSON takes double quotes"},
     {}},
    {"no zones folder",
     {{"zones/1.json", "", Edit::Remove}, {"zones/2.json", "", Edit::Remove}},
     {"zones/: no zones/<id>.json - a template needs at least one zone", colour_missing("0"), colour_missing("1"),
      "connections.json #0: zone_a=1 is not a zone id (declared: [])",
      "connections.json #0: zone_b=2 is not a zone id (declared: [])"},
     {}},
    {"two zone files with one id",
     {{"zones/2.json", R"({"id": 1, "slot": "east", "type": "player", "owned_towns": 1, "owner": 1, "value_budget": 5})"}},
     {"zones/2.json: id=1 is already used by another zone file",
      "connections.json #0: zone_b=2 is not a zone id (declared: [1, 1])"},
     {}},
    {"zone ids are whole numbers by value; declared ids sorted by text",
     {{"zones/2.json", R"({"id": 2.0, "slot": "east", "type": "player", "owned_towns": 1, "owner": 1, "value_budget": 1})"},
      {"zones/3.json", R"({"id": "3", "slot": "north", "type": "neutral", "value_budget": 1})"},
      {"zones/10.json", R"({"id": 10, "slot": "south", "type": "neutral", "value_budget": 1})"},
      {"connections.json", R"([{"zone_a": 1, "zone_b": 2, "type": "wide"}, {"zone_a": 10, "zone_b": 1, "type": "wide"}])"}},
     {"zones/3.json: id=\"3\" - every zone file needs a whole-number `id` (connections reference it)"},
     {}},

    // ---- Player colours ----
    {"a colour without its player zone",
     {{"zones/2.json", R"({"id": 2, "slot": "east", "type": "player", "owned_towns": 1, "owner": 0, "value_budget": 5})"}},
     {colour_missing("1")},
     {}},
    {"a player zone without a town of its own leaves its player nothing to start from",
     {{"zones/1.json", R"({"id": 1, "slot": "west", "type": "player", "owner": 0, "value_budget": 5})"},
      {"zones/2.json", R"({"id": 2, "slot": "east", "type": "player", "owned_towns": 0, "owner": 1, "value_budget": 5})"}},
     {"zones/1.json: owned_towns=0 (the default) - a `player` zone needs 1 or more: its first town is the main town "
      "of player 0, whose hero starts at its gate",
      "zones/2.json: owned_towns=0 - a `player` zone needs 1 or more: its first town is the main town of player 1, "
      "whose hero starts at its gate"},
     {}},
    {"an owner of 1.0 serves colour 1",
     {{"zones/2.json", R"({"id": 2, "slot": "east", "type": "player", "owned_towns": 1, "owner": 1.0, "value_budget": 5})"}},
     {},
     {}},
    {"a mirror template owes only its first colour",
     {{"template.json", R"({"name": "M", "map_size": 76, "players": [0, 1], "kind": "mirror", "has_underground": true})"},
      {"zones/2.json", R"({"id": 2, "slot": "east", "type": "neutral", "value_budget": 5})"}},
     {},
     {}},

    // ---- Levels ----
    {"two levels with a player zone on the surface",
     {{"template.json", R"({"name": "U", "map_size": 76, "players": [0, 1], "has_underground": true})"},
      {"zones/1.json", R"({"id": 1, "slot": "west", "type": "player", "owned_towns": 1, "owner": 0, "value_budget": 1, "placement": "underground"})"}},
     {"zones/: two-level template: player zone(s) [2] are not on the underground level - every `player` zone needs "
      "\"placement\": \"underground\" (the surface pass carries no players)"},
     {}},
    {"two levels and no underground zone",
     {{"template.json", R"({"name": "U", "map_size": 76, "players": [0, 1], "has_underground": 1})"}},
     {"template.json: has_underground=true but no zone has `placement: \"underground\"` - the second level stays EMPTY"},
     {}},
    {"every zone underground",
     {{"template.json", R"({"name": "U", "map_size": 76, "players": [0, 1], "has_underground": 1})"},
      {"zones/1.json", R"({"id": 1, "slot": "west", "type": "player", "owned_towns": 1, "owner": 0, "value_budget": 1, "placement": "underground"})"},
      {"zones/2.json", R"({"id": 2, "slot": "east", "type": "player", "owned_towns": 1, "owner": 1, "value_budget": 1, "placement": "underground"})"}},
     {},
     {"zones/: every zone is underground - the surface level stays empty"}},
    {"an underground zone without the second level",
     {{"zones/1.json", R"({"id": 1, "slot": "west", "type": "player", "owned_towns": 1, "owner": 0, "value_budget": 1, "placement": "underground"})"}},
     {"template.json: zones ask for `placement: \"underground\"` but has_underground is false - the 2nd level does "
      "not exist"},
     {}},

    // ---- Connections file and zone graph ----
    {"no connections.json", {{"connections.json", "", Edit::Remove}}, {"connections.json: zone(s) [2]" + NOT_LINKED}, {}},
    {"connections.json holding an object",
     {{"connections.json", R"({"zone_a": 1, "zone_b": 2})"}},
     {"connections.json: must be a JSON list [ … ]"},
     {}},
    {"the walk starts at the id that sorts first by text",
     {{"zones/1.json", R"({"id": 2, "slot": "west", "type": "player", "owned_towns": 1, "owner": 0, "value_budget": 1})"},
      {"zones/2.json", R"({"id": 10, "slot": "east", "type": "player", "owned_towns": 1, "owner": 1, "value_budget": 1})"},
      {"zones/3.json", R"({"id": 11, "slot": "north", "type": "neutral", "value_budget": 1})"},
      {"connections.json", R"([{"zone_a": 2, "zone_b": 11, "type": "wide"}])"}},
     {"connections.json: zone(s) [11, 2]" + NOT_LINKED},
     {}},

    // ---- template.json ----
    {"template-level findings",
     {{"template.json", R"({"name": "  ", "map_size": "76", "players": [0, 1, 1.0, 6, true], "teams": [[0], [1]],
        "kind": "odd→", "region_mode": "grid", "road_type": 7, "monster_strength": 2.0, "tier": 1, "_note": "x",
        "zones": [], "water": {"depth": 1, "content": "lava", "min_land_frac": 0}, "has_water": true,
        "grail": {"enabled": true, "threshold": 0}, "center": 5, "object_rules": {}})"}},
     {"template.json: center must be an object {…}",
      "template.json: map_size=\"76\" - must be one of [76, 152, 228, 304] (S/M/L/XL)",
      "template.json: kind=\"odd->\" is not one of [\"mirror\", \"outcast\", \"standard\"]",
      "template.json: region_mode=\"grid\" is not one of [\"arrangement\", \"boxes\", \"graph\", \"voronoi\"]",
      "template.json: road_type=7 is not one of 1=stone 2=dirt 3=gravel",
      "template.json: object_rules must be a list",
      "template.json: content=\"lava\" is not one of [\"islands\", \"water\"]",
      "template.json: water.min_land_frac=0 must be > 0 and <= 1",
      "template.json: threshold=0 is out of range (1 or more)",
      "template.json: player colour 6 - must be 0..5",
      "template.json: player colour true - must be 0..5",
      "template.json: players [0, 1, 1.0, 6, true] lists a colour twice",
      "template.json: teams [[0], [1]] must contain every player colour [0, 1, 1.0, true, 6] exactly once",
      colour_missing("6")},
     {"template.json: unknown field \"tier\" - it is IGNORED (typo?)",
      "template.json: unknown field \"zones\" - it is IGNORED (typo?)",
      "template.json [water]: unknown setting \"depth\" - it is IGNORED (typo?)",
      "template.json: no `name` - the app will show the folder name instead"}},
    {"mirror without underground, players not a list",
     {{"template.json", R"({"name": "W", "map_size": 152.0, "kind": "mirror", "has_water": 1, "water": {},
        "grail": true, "players": 3, "teams": "x"})"}},
     {"template.json: grail must be an object {…}",
      "template.json: kind=\"mirror\" needs has_underground=true (the mirror family copies the surface to the 2nd level)",
      "template.json: players must be a non-empty list of colours, e.g. [0, 1]"},
     {"template.json: has_water=true but no `water` block - defaults (content=water, min_land_frac=0.55) are used"}},
    {"a name of Unicode white space only is no name",
     {{"template.json", R"({"name": "\u00a0\u2003\u3000", "map_size": 76, "players": [0, 1]})"}},
     {},
     {"template.json: no `name` - the app will show the folder name instead"}},
    {"teams covering every colour once",
     {{"template.json", R"({"name": "T", "map_size": 76, "players": [0, 1], "teams": [[1], [0]]})"}},
     {},
     {}},

    // ---- Object rules ----
    {"object rule targets",
     {{"template.json", R"({"name": "R", "map_size": 76, "players": [0, 1], "object_rules": [
        {"obj": "town|castle", "rule_type": "allow"}, {"category": "x"}, {"obj": "Town|castle"}, {"obj": "|town"},
        {"obj": 5}, {"obj": "", "value": 1}]})"}},
     {"template.json object_rule #2: obj=\"Town|castle\": \"Town\" is not an object type - the rule would match nothing; "
      "the nearest type names are \"town\", \"tower\" (line 2, column 82)",
      "template.json object_rule #3: obj=\"|town\": \"\" is not an object type - the rule would match nothing; no type "
      "name is near it (line 2, column 106)",
      "template.json object_rule #4: obj=5: \"5\" is not an object type - the rule would match nothing; no type name is "
      "near it (line 3, column 17)",
      "template.json object_rule #5: needs an `obj` (object type name, or \"type|subtype\" for one single object)"},
     {}},

    // ---- Zone files ----
    {"zone findings",
     {{"zones/2.json", R"({"id": 2, "slot": "east", "type": "player", "tier": 3, "base_size": -1, "guard_strength": 4,
        "town_preset": "town", "shape": "hex", "owned_towns": -1, "neutral_towns": 1.5, "value_budget": false,
        "object_rules": [{"rule_type": "replace", "value": -5, "freq": 1.5, "colour": 1}, 3],
        "treasure_bands": [{"min_value": 500, "max_value": 100, "density": 0}, {}],
        "portal_pair": {"roads": true, "via": 1}, "terrain": 9,
        "mines": {"gold_mine": 1.5, "iron_mine": -1}, "starting_hero": false})"}},
     {"zones/2.json: base_size=-1 is out of range (0 or more)",
      "zones/2.json: guard_strength=4 is not one of 1=weak 2=normal 3=strong",
      "zones/2.json: town_preset=\"town\" is not one of [\"big_city\", \"city\", \"village_t1\"]",
      "zones/2.json: shape=\"hex\" is not one of [\"circle\", \"random\", \"rectangle\", \"square\"]",
      "zones/2.json: owned_towns=-1 is out of range (0 or more)",
      "zones/2.json: neutral_towns=1.5 must be a whole number",
      "zones/2.json: value_budget=false must be a whole number",
      "zones/2.json object_rule #0: needs an `obj` (object type name, or \"type|subtype\" for one single object)",
      "zones/2.json object_rule #0: rule_type=\"replace\" is not one of [\"allow\", \"block\", \"override\"]",
      "zones/2.json object_rule #0: value=-5 is out of range (0 or more)",
      "zones/2.json object_rule #0: freq=1.5 must be a whole number",
      "zones/2.json object_rule #1: each rule must be an object {obj, rule_type, …}",
      "zones/2.json treasure_band #0: density=0 is out of range (1 or more)",
      "zones/2.json treasure_band #0: min_value 500 > max_value 100",
      "zones/2.json treasure_band #1: missing min_value",
      "zones/2.json treasure_band #1: missing max_value",
      "zones/2.json treasure_band #1: missing density",
      "zones/2.json: terrain=9" + SOILS,
      "zones/2.json: mines.gold_mine=1.5 must be a count >= 0",
      "zones/2.json: unknown mine \"iron_mine\" - one of [\"alchemists_lab\", \"crystal_mine\", \"gem_mine\", \"gold_mine\", "
      "\"ore_mine\", \"sulfur_mine\", \"wood_mine\"]",
      "zones/2.json: mines.iron_mine=-1 must be a count >= 0",
      "zones/2.json: a `player` zone needs an `owner` colour (0 = Red, 1 = Blue …)",
      colour_missing("1")},
     {"zones/2.json: unknown field \"tier\" - it is IGNORED (typo?)",
      "zones/2.json object_rule #0: unknown field \"colour\" - it is IGNORED (typo?)",
      "zones/2.json portal_pair: unknown field \"via\" - it is IGNORED (typo?)",
      "zones/2.json: portal_pair.roads is IGNORED while enabled is false - the zone has no portals for a road to reach",
      "zones/2.json: value_budget is 0/absent - this zone gets NO guarded loot",
      "zones/2.json: starting_hero: false is IGNORED - a player's main town always gets a hero at its gate"}},
    {"owners, budgets and loose value kinds",
     {{"zones/1.json", R"({"id": 1, "slot": "west", "type": "player", "owned_towns": 1, "owner": 2, "value_budget": 1, "terrain": 3.0})"},
      {"zones/3.json", R"({"id": 3, "slot": "north", "type": "neutral", "owner": 1, "terrain": "match_town", "mines": [],
        "portal_pair": "yes", "value_budget": 0})"},
      {"zones/4.json", R"({"id": 4, "slot": "south", "type": "water", "owner": 0, "terrain": true})"},
      {"zones/5.json", R"({"id": 5, "owner": 0, "value_budget": 10, "mines": "gold", "terrain": [3]})"},
      {"connections.json", R"([{"zone_a": 1, "zone_b": 2, "type": "wide"}, {"zone_a": 2, "zone_b": 3, "type": "wide"},
        {"zone_a": 3, "zone_b": 4, "type": "wide"}, {"zone_a": 4, "zone_b": 5, "type": "wide"}])"}},
     {"zones/1.json: owner=2 is not in the template's players [0, 1]",
      "zones/3.json: portal_pair must be an object {enabled, roads} (or the old plain true/false)",
      "zones/5.json: no `type` - one of [\"junction\", \"neutral\", \"player\", \"treasure\", \"water\"]",
      "zones/5.json: terrain=[3]" + SOILS,
      "zones/5.json: mines must be an object {resource: count}",
      colour_missing("0"),
      "zones/5.json: no `slot` - in the slot layout every zone but the centre needs one of template.json's layout "
      "[\"north\", \"south\", \"east\", \"west\"]"},
     {"zones/3.json: owner=1 on a \"neutral\" zone - only `player` zones are owned; it is ignored",
      "zones/3.json: value_budget is 0/absent - this zone gets NO guarded loot",
      "zones/4.json: owner=0 on a \"water\" zone - only `player` zones are owned; it is ignored"}},

    // ---- Connections ----
    {"connection findings in an arranged region mode",
     {{"template.json", R"({"name": "G", "map_size": 76, "players": [0, 1], "region_mode": "graph"})"},
      {"connections.json", R"([5,
        {"zone_a": 1, "zone_b": 2, "type": "guarded", "guard": 0, "guard_value": -1, "tier": 1,
         "position": {"a": {"side": "up", "pos": 0}, "b": {"side": "west"}}},
        {"zone_a": 1, "zone_b": 1, "type": "standard", "position": 3},
        {"zone_a": 2, "zone_b": 1, "guard": 4, "guard_value": 0, "type": "standard",
         "position": {"a": {"side": "north", "pos": 1.5}}},
        {"zone_a": 2, "zone_b": 1, "type": "wide", "position": {"a": 7, "b": {"pos": 2, "side": "south"}}},
        {"type": "wide", "position": {"a": {"side": "east", "pos": 1}, "b": {"side": "east", "pos": 2}}}])"}},
     {"connections.json #5: zone_a=null is not a zone id (declared: [1, 2])",
      "connections.json #5: zone_b=null is not a zone id (declared: [1, 2])",
      "connections.json #0: each connection must be an object {zone_a, zone_b, …}",
      "connections.json #1: guard=0 is out of range (1..4)",
      "connections.json #1: guard_value=-1 is out of range (0 or more)",
      "connections.json #1: position.a.side=\"up\" - one of [\"east\", \"north\", \"south\", \"west\"]",
      "connections.json #1: position.a.pos=0 - a rank >= 1 (the order along that edge)",
      "connections.json #1: position.b.pos=null - a rank >= 1 (the order along that edge)",
      "connections.json #2: zone_a and zone_b are the same zone (1)",
      "connections.json #2: position must be {\"a\": {side, pos}, \"b\": {side, pos}}",
      "connections.json #4: position.a=7 - each end must be {\"side\": …, \"pos\": N}",
      "connections.json #5: zone_a and zone_b are the same zone (null)",
      "connections.json #3: zones 2 and 1 are already linked by connections.json #1 - a pair of zones takes one link",
      "connections.json #4: zones 2 and 1 are already linked by connections.json #1 - a pair of zones takes one link"},
     {"connections.json #1: unknown field \"tier\" - it is IGNORED (typo?)",
      "connections.json #2" + UNGUARDED,
      "connections.json #3" + UNGUARDED}},
    {"an arranged region mode places the ends of a link without a position itself",
     {{"template.json", R"({"name": "A", "map_size": 76, "players": [0, 1], "region_mode": "arrangement"})"}},
     {},
     {}},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FolderCase; it makes a failed row show its name where the library would otherwise print the raw
// bytes of the struct.
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

// Holds no state; it ties the test below to its parameter type.
class LintFolderCases : public ::testing::TestWithParam<FolderCase> {};

TEST_P(LintFolderCases, GivesExactlyTheseLines) {
    const FolderCase& c = GetParam();
    TempDir dir;
    build(dir, c.changes);
    const LintResult r = lint_folder(dir.str());
    // Comparing whole vectors fails on a missing, extra or reordered line as well as on a changed
    // one. EXPECT lets the warnings be compared even when the errors differ.
    EXPECT_EQ(r.errors, c.errors);
    EXPECT_EQ(r.warnings, c.warnings);
}

INSTANTIATE_TEST_SUITE_P(Folders, LintFolderCases, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<FolderCase>& info) {
                             std::string name;
                             for (const char ch : std::string(info.param.name)) {
                                 // GoogleTest takes letters, digits and underscores in a parameter
                                 // name: "no connections.json" becomes no_connections_json. The
                                 // cast is needed because isalnum is undefined for negative values
                                 // other than EOF, and char may be signed.
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

// Without template.json the lint gives one line and goes no further: the zone file written here
// draws none of its own.
TEST(LintFolder, MissingTemplateNamesTheFolderWithItsDashMadePlain) {
    TempDir dir;
    // The name holds a long dash, and the expected line has a plain hyphen in its place; the
    // folder on disk keeps the dash.
    const fs::path folder = dir.path() / "my—templates";
    fs::create_directories(folder / "zones");
    std::ofstream(folder / "zones" / "1.json") << BASE.at("zones/1.json");
    const LintResult r = lint_folder(folder.string());
    EXPECT_EQ(r.errors, (std::vector<std::string>{"my-templates: no template.json - a template folder must hold "
                                                  "template.json, zones/<id>.json and (usually) connections.json"}));
    EXPECT_TRUE(r.warnings.empty());
    // A trailing separator leaves no last component: the whole path names the folder.
    const auto lines = lint_folder(folder.string() + "/").errors;
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 tries a match at the very start alone, so this asks whether the line
    // begins with the text; the rest of the line is left open.
    EXPECT_EQ(lines[0].rfind(dir.str() + "/my-templates/: no template.json - ", 0), 0u) << lines[0];
}

// Small ban tables and name catalogues in place of the game's, for the name checks.
class LintNames : public ::testing::Test {
protected:
    void SetUp() override {
        // The Russian name is what lets the ban "КЛИНОК УГЛЕЙ" in the first test below be
        // recognised, although it is written in capitals.
        db_.write("artifact_mask_bits.json",
                  R"([{"keyword": "ember_blade", "name_ru": "Клинок углей", "bit": 0, "placeable": true}])");
        db_.write("skill_mask_bits.json", R"([{"name": "Trailcraft", "bit": 0}])");
        db_.write("spell_mask_bits.json", R"([{"keyword": "spark", "bit": 0}])");
        db_.write("map_restrictions_presets.json", R"({"classic": {"spells": ["spark"]}})");
        // The module is pointed at the folder after the four files are written, so it finds them
        // complete whenever it reads them.
        mapfile::map_restrictions::set_db_folder_for_tests(db_.path());
        // Makes a predicate for one name. The argument is lowered and the stored name is not, so
        // known has to be given lower case: "Ember_Blade" becomes "ember_blade" and matches. The
        // name is captured by value because the parameter is gone when the returned lambda is
        // called.
        const auto known = [](std::string name) {
            return [name](const std::string& n) { return core::to_lower(n) == name; };
        };
        // The order is artifact, spell, skill. The three predicates have the same type, so the
        // compiler would not notice a swap.
        detail::set_name_catalogues_for_tests(detail::NameCatalogues{known("ember_blade"), known("spark"), known("trailcraft")});
    }
    // Runs before db_ is destroyed and its folder removed. Without the reset, later tests in the
    // same process would go on with a path that is gone and with catalogues of one name each.
    void TearDown() override {
        mapfile::map_restrictions::set_db_folder_for_tests({});
        detail::set_name_catalogues_for_tests(std::nullopt);
    }

    // The lines of the base folder with `blocks` added to its template.json.
    LintResult lint_with(const std::string& blocks) {
        TempDir dir;
        // The text is put in after players as raw JSON members, so it must bring no comma at
        // either end; the other three files stay those of BASE.
        build(dir, {{"template.json", R"({"name": "Duel", "map_size": 76, "players": [0, 1], )" + blocks + "}"}});
        return lint_folder(dir.str());
    }

    TempDir db_;
};

// Sets the two blocks side by side. For restrictions one error is expected, on "Sword Of Foo";
// "bar" after it and the preset "missing" add none. For availability the unknown spells "a" and
// "b" get a line apiece.
TEST_F(LintNames, UnknownNamesOfRestrictionsAndAvailability) {
    // Names written in other letter case, "TRAILCRAFT", "Ember_Blade" and "Spark", count as known.
    // The 5 among the spells is reported as an unknown name, whereas a 5 in place of the list
    // under combo_artifacts and a false under skills add no line.
    const LintResult r = lint_with(R"(
        "restrictions": {"preset": "missing", "ban_skills": ["TRAILCRAFT"],
                         "ban_artifacts": ["КЛИНОК УГЛЕЙ", "Sword Of Foo", "bar"], "colour": 1},
        "availability": {"artifacts": {"forbid": ["Ember_Blade", "nope"], "allow": "x", "maybe": []},
                         "artifact": {"forbid": ["anything"]}, "combo_artifacts": {"forbid": ["zzz"], "allow": 5},
                         "spells": {"forbid": ["a", "b"], "allow": ["Spark", 5]}, "_note": "text",
                         "skills": {"allow": false}})");
    const std::string ignored = " - it would be SILENTLY IGNORED (a name must match the game's exactly)";
    // Within availability the lines follow the order of the tabs in the text. A key beginning with
    // an underscore is not passed over at this level, so _note is held to the shape of a tab.
    EXPECT_EQ(r.errors, (std::vector<std::string>{
                            "template.json: restrictions: unknown name \"Sword Of Foo\" - an artifact / skill / spell "
                            "name must match the game's exactly",
                            "template.json: availability.artifacts.forbid: unknown name \"nope\"" + ignored,
                            "template.json: availability.artifacts.allow must be a list of names",
                            "template.json: availability.spells.forbid: unknown name \"a\"" + ignored,
                            "template.json: availability.spells.forbid: unknown name \"b\"" + ignored,
                            "template.json: availability.spells.allow: unknown name 5" + ignored,
                            "template.json: availability._note must be {forbid: [], allow: []}",
                        }));
    // An unknown key is a warning at all three levels: setting, tab and list. The content of an
    // unknown tab is not checked, so "anything" under artifact adds no line.
    EXPECT_EQ(r.warnings, (std::vector<std::string>{
                              "template.json [restrictions]: unknown setting \"colour\" - it is IGNORED (typo?)",
                              "template.json [availability]: unknown tab \"artifact\" - it is IGNORED (typo?)",
                              "template.json [availability.artifacts]: unknown list \"maybe\" - it is IGNORED (typo?)",
                          }));
}

// What matters is the kind of the value, even when it is empty: {} and null pass for restrictions,
// [] does not. A preset may be one name or a list of names.
TEST_F(LintNames, BlockShapes) {
    // In the last row ban_spells is written before preset, but the line on preset is expected
    // first, so these lines follow a fixed order and not that of the file.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {R"("restrictions": {}, "availability": {})", {}},
        {R"("restrictions": null, "availability": null)", {}},
        {R"("restrictions": {"preset": "classic", "ban_skills": ["trailcraft"]})", {}},
        {R"("restrictions": {"preset": ["nothing"], "ban_spells": 3})", {}},
        {R"("restrictions": [], "availability": "all")",
         {"template.json: restrictions must be an object {preset, ban_artifacts, ban_skills, ban_spells}",
          "template.json: availability must be an object {artifacts: {forbid: [], allow: []}, …}"}},
        {R"("restrictions": {"ban_spells": "spark", "preset": {"a": 1}})",
         {"template.json: restrictions.preset must be a preset name or a list of preset names",
          "template.json: restrictions.ban_spells must be a list of names"}},
    };
    for (const auto& [blocks, errors] : cases) {
        const LintResult r = lint_with(blocks);
        EXPECT_EQ(r.errors, errors) << blocks;
        EXPECT_TRUE(r.warnings.empty()) << blocks;
    }
}

// The folder holds a valid plain template.json and a broken twin beside it. The error shows that
// the twin is the one read when both exist, and that a failure there does not fall back to the
// plain file.
TEST(LintFolder, BrokenScrambledTwinIsReportedAndStopsTheWalk) {
    TempDir dir;
    build(dir, {});
    // Written with the suffix spelled out and without the flag, so the bytes go to disk as they
    // are.
    dir.write("template.json.enc", "plain text, not scrambled");
    const LintResult r = lint_folder(dir.str());
    // One line in total shows that the walk stopped, and the check keeps errors[0] below within
    // the list.
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].rfind("template.json: cannot be read - Not a gzipped file", 0), 0u) << r.errors[0];
    EXPECT_TRUE(r.warnings.empty());
}

TEST(LintFolder, ScrambledZoneFileWithACapitalSuffixIsSkippedWithANote) {
    TempDir dir;
    build(dir, {});
    const fs::path zones = dir.path() / "zones";
    // Written by hand because TempDir::write adds the suffix in lower case. The content is
    // properly scrambled, so the capital letters of the name are what leads to the skip.
    std::ofstream(zones / "3.JSON.ENC", std::ios::binary) << data::rmg_data::encrypt(R"({"id": 3, "type": "neutral"})");
    // Stored as zones/4.Json.enc: capitals before the suffix are accepted.
    dir.write("zones/4.Json", R"({"id": 4, "slot": "north", "type": "neutral", "value_budget": 1})", true);
    // Replaces the base's links so that zone 4 is joined to the map. The link also proves that the
    // file was read, as an unknown zone_b=4 would be an error.
    dir.write("connections.json", R"([{"zone_a": 1, "zone_b": 2, "type": "wide"}, {"zone_a": 1, "zone_b": 4, "type": "wide"}])");
    const LintResult r = lint_folder(dir.str());
    // GoogleTest evaluates the streamed part just on failure, when the list has a first line; on
    // an empty list front would be undefined.
    EXPECT_TRUE(r.errors.empty()) << r.errors.front();
    // Zone 3 has no slot, no value_budget and no link, and would add lines for these if it were
    // read.
    EXPECT_EQ(r.warnings, (std::vector<std::string>{
                              "zones/3.JSON.ENC: skipped - a scrambled zone file must end in \".enc\" in lower case"}));
}

TEST(LintFolder, NestingTooDeepIsReportedNotFollowed) {
    TempDir dir;
    // Brackets inside a text do not count; the 513th open bracket is refused where it stands,
    // unless the text already went wrong before it.
    const std::string deep = std::string(511, '[') + std::string(511, ']');
    build(dir, {{"zones/2.json", "{\"note\": \"[[[\",\n \"id\": " + std::string(513, '[') + std::string(513, ']') + "}"},
                {"zones/3.json", R"({"id": 3, "slot": "north", "type": "neutral", "value_budget": 1, "_deep": )" + deep + "}"},
                {"zones/4.json", "{\"id\": 4,, \"x\": " + std::string(513, '[') + std::string(513, ']') + "}"},
                {"connections.json", R"([{"zone_a": 1, "zone_b": 3, "type": "wide"}])"}});
    const LintResult r = lint_folder(dir.str());
    // Zone 2 is the player zone of colour 1, yet no line on a missing colour is expected: that
    // check waits until the zone files can be read.
    EXPECT_EQ(r.errors, (std::vector<std::string>{
                            "zones/2.json: not valid JSON - nesting deeper than 512 levels at line 2, column 519",
                            "zones/4.json: not valid JSON - syntax error while parsing object key - unexpected ','; "
                            "expected string literal at line 1, column 10"}));
    EXPECT_TRUE(r.warnings.empty());
}

TEST(LintFolder, NeverWritesToTheFolder) {
    TempDir dir;
    build(dir, {{"zones/2.json", "[2]"}});
    std::vector<std::pair<std::string, fs::file_time_type>> before;
    // Takes the path and the time of last change of files and subfolders. A file added or removed
    // changes the number of entries, a rewritten one its time.
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) before.emplace_back(e.path().string(), e.last_write_time());
    lint_folder(dir.str());
    std::vector<std::pair<std::string, fs::file_time_type>> after;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) after.emplace_back(e.path().string(), e.last_write_time());
    EXPECT_EQ(before, after);
}

}  // namespace
}  // namespace brimsolt::authoring::lint
