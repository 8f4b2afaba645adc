// Templates at the bounds of what generation can do on their map: just outside its bound, the
// lint refuses a number on its field's line, and generation, handed the folder without the
// lint, refuses it before its first step naming the field; inside, a value the lint passes
// generates or fails with a clear error. (On a small map the room of the towns and the place
// of the zones keep many numbers well inside their bounds: the inside value is then the
// largest the lint passes.) Small maps only.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "app/cli_generate.hpp"
#include "authoring/folder_fixture.hpp"
#include "authoring/lint/lint.hpp"
#include "authoring/loader.hpp"
#include "core/console.hpp"
#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "domain/template.hpp"
#include "driver/map_generator.hpp"
#include "mapfile/h4c_map.hpp"

namespace brimsolt::app {
namespace {

namespace fs = std::filesystem;
using core::Json;

// A copy of a built-in template folder whose JSON files a case edits.
class Folder {
public:
    explicit Folder(const std::string& base) {
        const fs::path from = base == "Example" ? core::program_dir() / "Custom Templates" / "Example"
                                                : core::program_dir() / "templates" / base;
        fs::copy(from, dir_.path() / "t", fs::copy_options::recursive);
    }
    std::string path() const { return (dir_.path() / "t").string(); }
    Json read(const std::string& rel) const {
        std::ifstream in(dir_.path() / "t" / rel);
        return Json::parse(in);
    }
    void write(const std::string& rel, const Json& doc) const { std::ofstream(dir_.path() / "t" / rel) << doc.dump(2); }
    void edit(const std::string& rel, const std::function<void(Json&)>& change) const {
        Json doc = read(rel);
        change(doc);
        write(rel, doc);
    }

private:
    brimsolt::testing::TempDir dir_;
};

// Sets the member at `path` (object keys, or list indices in decimal) to the value.
std::function<void(Json&, const Json&)> member_at(std::vector<std::string> path) {
    return [path](Json& doc, const Json& v) {
        Json* at = &doc;
        for (std::size_t i = 0; i + 1 < path.size(); ++i)
            at = at->is_array() ? &(*at)[std::stoul(path[i])] : &(*at)[path[i]];
        (at->is_array() ? (*at)[std::stoul(path.back())] : (*at)[path.back()]) = v;
    };
}

struct BoundCase {
    std::string lint_field;  // how the lint line names the field
    std::string gen_field;   // how generation's message names it
    std::string base;        // the built-in template copied
    std::string file;        // the file edited
    std::function<void(Json&, const Json&)> set;
    Json inside;
    Json outside;
};

struct QuietRun {
    std::ostringstream sink;
    core::ConsoleRedirect redirect{sink};
};

bool has_line(const std::vector<std::string>& lines, const std::string& part) {
    for (const auto& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += "\n  " + l;
    return out;
}

// Generates the folder; a failure must be a refusal with a message, not a lookup, an
// internal check or an exception of another kind.
void generates_or_fails_clearly(const std::string& folder) {
    domain::template_::Template t = authoring::loader::load(folder);
    try {
        generator::MapStateOptions o;
        o.seed = 1;
        const auto map = driver::generate_map(t, o);
        EXPECT_GT(map.objects.size(), 0u);
    } catch (const core::LookupError& e) {
        ADD_FAILURE() << "a bare lookup error: " << e.what();
    } catch (const core::InternalError& e) {
        ADD_FAILURE() << "an internal check: " << e.what();
    } catch (const core::Error& e) {
        EXPECT_FALSE(std::string(e.what()).empty());
    } catch (const std::exception& e) {
        ADD_FAILURE() << error_kind(e) << ": " << e.what();
    }
}

// Generation of the folder, loaded without the lint, fails with a ValueError whose message
// holds `part`.
void refused_naming(const std::string& folder, const std::string& part) {
    domain::template_::Template t = authoring::loader::load(folder);
    try {
        generator::MapStateOptions o;
        o.seed = 1;
        driver::generate_map(t, o);
        ADD_FAILURE() << "generated";
    } catch (const core::ValueError& e) {
        EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
}

// Every case is linted and refused everywhere. The folder just inside its bound is generated
// by every case where this file is part of the finished-map check (the release step) or of an
// unsanitized build; under the sanitizers, where a generation takes seconds, only by the first
// case of each template copied.
void run_cases(const std::vector<BoundCase>& cases) {
    QuietRun quiet;
    std::set<std::string> generated;
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.base + " " + c.lint_field + " inside " + c.inside.dump() + ", outside " + c.outside.dump());
        {
            Folder f(c.base);
            f.edit(c.file, [&](Json& doc) { c.set(doc, c.inside); });
            const auto lint = authoring::lint::lint_folder(f.path());
            EXPECT_TRUE(lint.errors.empty()) << joined(lint.errors);
            const bool generate = !BRIMSOLT_SANITIZED || generated.insert(c.base).second;
            if (lint.errors.empty() && generate) generates_or_fails_clearly(f.path());
        }
        Folder f(c.base);
        f.edit(c.file, [&](Json& doc) { c.set(doc, c.outside); });
        const auto lint = authoring::lint::lint_folder(f.path());
        EXPECT_TRUE(has_line(lint.errors, c.lint_field)) << joined(lint.errors);
        refused_naming(f.path(), c.gen_field);
    }
}

const Json BILLION = 1000000000;
const Json BILLION_1 = 1000000001;

TEST(TemplateBounds, ZoneCountsAndValues) {
    const auto towns = [](Json& z, const Json& v) {
        z["owned_towns"] = 1;
        z["neutral_towns"] = v;
    };
    run_cases({
        {"owned_towns=5", "owned_towns=5", "clash", "zones/1.json", member_at({"owned_towns"}), 1, 5},
        {"neutral_towns=5", "neutral_towns=5", "clash", "zones/3.json", member_at({"neutral_towns"}), 1, 5},
        {"owned_towns + neutral_towns = 5", "owned_towns + neutral_towns = 5", "clash", "zones/1.json", towns, 0, 4},
        {"mines.gold_mine=5", "mines.gold_mine=5", "clash", "zones/1.json", member_at({"mines", "gold_mine"}), 4, 5},
        {"loose_resources=17", "loose_resources=17", "clash", "zones/1.json", member_at({"loose_resources"}), 16, 17},
        {"value_budget=1000000001", "value_budget=1000000001", "clash", "zones/2.json", member_at({"value_budget"}), BILLION,
         BILLION_1},
        {"min_guarded_value=1000000001", "min_guarded_value=1000000001", "clash", "zones/3.json",
         member_at({"min_guarded_value"}), BILLION, BILLION_1},
        {"base_size=1001", "base_size=1001", "clash", "zones/3.json", member_at({"base_size"}), 60, 1001},
        {"weight=100.5", "weight=100.5", "clash", "zones/1.json", member_at({"weight"}), 1.6, 100.5},
        {"weight=0", "weight=0", "clash", "zones/1.json", member_at({"weight"}), 0.75, 0},
        {"density=1001", "density=1001", "clash", "zones/1.json", member_at({"treasure_bands", "0", "density"}), 1000, 1001},
        {"max_value=1000000001", "max_value=1000000001", "clash", "zones/2.json",
         member_at({"treasure_bands", "1", "max_value"}), BILLION, BILLION_1},
        // The centre grown to hold a town at all (the lint refuses a centre with no room for one).
        {"neutral_towns = 2 - the centre", "the centre zone holds one town", "mt_nexus", "zones/1.json",
         [](Json& doc, const Json& v) {
             doc["neutral_towns"] = v;
             doc["base_size"] = 31;
         },
         1, 2},
    });
}

TEST(TemplateBounds, TemplateSettings) {
    const auto corner = [](const char* key) {
        return [key](Json& t, const Json& v) {
            t["center"] = Json::object();
            t["center"]["corner"] = true;
            t["center"][key] = v;
        };
    };
    const auto west = [](Json& t, const Json& v) { t["layout"]["west"] = Json::array({0.0, v}); };
    run_cases({
        {"outer_distance_scale=3.5", "outer_distance_scale=3.5", "clash", "template.json", member_at({"outer_distance_scale"}),
         1.3, 3.5},
        {"outer_distance_scale=0", "outer_distance_scale=0", "clash", "template.json", member_at({"outer_distance_scale"}),
         0.05, 0},
        {"layout.west=[0.0, -3.5]", "layout.west=[0.0, -3.5]", "clash", "template.json", west, -1.4, -3.5},
        {"center.corner_offset=[-1.5, 0]", "center_corner_offset=[-1.5, 0.0]", "mt_nexus", "template.json",
         [&](Json& t, const Json& v) { corner("corner_offset")(t, Json::array({v, 0})); }, -1.0, -1.5},
        {"center.corner_reach=1.5", "center_corner_reach=1.5", "mt_nexus", "template.json", corner("corner_reach"), 1.0,
         1.5},
        {"map_rotation=361.0", "map_rotation=361.0", "clash", "template.json", member_at({"map_rotation"}), 360.0, 361.0},
        {"passability.fp_span=39", "fp_span=39", "clash", "template.json", member_at({"passability", "fp_span"}), 38, 39},
        {"passability.fp_dilate=20", "fp_dilate=20", "clash", "template.json", member_at({"passability", "fp_dilate"}), 19, 20},
        {"passability.edge_margin=20", "edge_margin=20", "clash", "template.json", member_at({"passability", "edge_margin"}),
         5, 20},
        {"passability.edge_margin=-1", "edge_margin=-1", "clash", "template.json", member_at({"passability", "edge_margin"}),
         0, -1},
        {"cosmetic_stride=77", "cosmetic_stride=77", "clash", "template.json", member_at({"cosmetic_stride"}), 76, 77},
        {"loot.pile_prob=1.5", "pile_prob=1.5", "clash", "template.json", member_at({"loot", "pile_prob"}), 1.0, 1.5},
        {"loot.diversity_penalty=101.0", "diversity_penalty=101.0", "clash", "template.json",
         member_at({"loot", "diversity_penalty"}), 100.0, 101.0},
        {"grail.threshold=256", "grail_threshold=256", "mt_nexus", "template.json", member_at({"grail", "threshold"}), 255,
         256},
        {"mirror.portal_pairs=5", "mirror_portal_pairs=5", "mt_nexus", "template.json", member_at({"mirror", "portal_pairs"}),
         4, 5},
        {"mirror.portal_pairs=0", "mirror_portal_pairs=0", "mt_nexus", "template.json", member_at({"mirror", "portal_pairs"}),
         1, 0},
    });
}

TEST(TemplateBounds, LinksRulesAndTexts) {
    const auto rule = [](Json& t, const Json& v) {
        t["object_rules"] = Json::array({Json{{"obj", "treasure"}, {"rule_type", "override"}, {"freq", v}}});
    };
    const auto text = [](const char* key) {
        return [key](Json& t, const Json& n) { t[key] = std::string(n.get<std::size_t>(), 'x'); };
    };
    run_cases({
        {"guard_value=1000000001", "guard_value=1000000001", "clash", "connections.json", member_at({"0", "guard_value"}),
         BILLION, BILLION_1},
        {"freq=1000000001", "freq=1000000001", "clash", "template.json", rule, BILLION, BILLION_1},
        {"name is 65536 characters long", "name is 65536 characters long", "clash", "template.json", text("name"), 65535,
         65536},
        {"description is 65504 characters long", "description is 65504 characters long", "clash", "template.json",
         text("description"), 65503, 65504},
    });
}

// What generation refuses about the layout of the zones, whatever its numbers: the lint
// refuses it too, and generation names the zone.
TEST(TemplateBounds, ZonesWithoutAPlaceOnTheMap) {
    QuietRun quiet;
    struct Case {
        std::string name, lint_part, gen_part;
        std::function<void(const Folder&)> change;
        std::string base = "clash";
    };
    const auto slot = [](const Json& v) {
        return [v](const Folder& f) { f.edit("zones/3.json", [&](Json& z) { z["slot"] = v; }); };
    };
    const std::vector<Case> cases{
        {"no slot", "zones/3.json: no `slot`", "zone 3 has no slot", slot("")},
        {"a slot the layout lacks", "zones/3.json: slot=\"nowhere\" is not a slot", "slot 'nowhere' is not in", slot("nowhere")},
        {"a slot taken", "zones/3.json: slot=\"west\" is already zones/1.json's", "slot 'west' is already 1's", slot("west")},
        {"a slot the centre takes", "zones/5.json: slot=\"south\" is already zones/1.json's", "slot 'south' is already 1's",
         [](const Folder& f) { f.edit("zones/1.json", [](Json& z) { z["slot"] = "south"; }); }, "skirmish_m"},
        {"a second centre", "zones/3.json: a second treasure zone", "zone 3: a second treasure zone",
         [](const Folder& f) { f.edit("zones/3.json", [](Json& d) { d["type"] = "treasure"; }); }, "mt_nexus"},
        {"a layout step off the map", "zones/1.json: its centre lies up to", "zone 1: its centre", [](const Folder& f) {
             f.edit("template.json", [](Json& t) { t["layout"]["west"] = Json::array({0.0, -2.5}); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder f(c.base);
        c.change(f);
        const auto lint = authoring::lint::lint_folder(f.path());
        if (c.lint_part.empty()) {
            EXPECT_TRUE(lint.errors.empty()) << joined(lint.errors);
        } else {
            EXPECT_TRUE(has_line(lint.errors, c.lint_part)) << joined(lint.errors);
        }
        refused_naming(f.path(), c.gen_part);
    }
}

// Templates a user plausibly writes from the example and the built-ins: the lint refuses what
// fails on most seeds or what generation refuses, warns where some seeds fail, and passes
// what generates. (The seeds each case fails on are measured by the finished-map sweep.)
TEST(TemplateBounds, WhatALintedTemplateGenerates) {
    QuietRun quiet;
    enum class Ends { REFUSED, WARNED, CLEAN };
    struct Case {
        std::string name, base;
        std::function<void(const Folder&)> change;
        Ends ends;
        std::string part;      // of the error or warning line
        std::string gen = {};  // of generation's refusal of the folder loaded without the lint
    };
    const auto zone = [](const char* file, Json values) {
        return [file, values](const Folder& f) { f.edit(file, [&](Json& z) { z.update(values); }); };
    };
    const auto both = [](std::function<void(const Folder&)> a, std::function<void(const Folder&)> b) {
        return [a, b](const Folder& f) { a(f), b(f); };
    };
    const auto tpl = [](Json values) {
        return [values](const Folder& f) { f.edit("template.json", [&](Json& t) { t.update(values); }); };
    };
    const auto mirror = tpl({{"kind", "mirror"}, {"has_underground", true}});
    const std::vector<Case> cases{
        {"the example", "Example", [](const Folder&) {}, Ends::CLEAN, ""},
        {"the centre grown to 40", "Example", zone("zones/3.json", {{"base_size", 40}}), Ends::WARNED,
         "zones/2.json: base_size=25: the zone reaches only 18.9 tiles from its border with zones/3.json"},
        {"the centre at 35, as the warning on 40 advises", "Example", zone("zones/3.json", {{"base_size", 35}}),
         Ends::CLEAN, ""},
        {"the home zones grown to 50", "Example",
         both(zone("zones/1.json", {{"base_size", 50}}), zone("zones/2.json", {{"base_size", 50}})), Ends::WARNED,
         "zones/3.json: base_size=30: by its size and weight the zone takes about 684 of the 2964 cells of a 76-tile map, "
         "and its town needs about 780 - its town may not be placed on some seeds; it would need base_size 36, but the "
         "zones round it keep room for their towns only while it has 33 or less: give them less base_size"},
        {"the home zones at 40, as the warning on 50 advises", "Example",
         both(zone("zones/1.json", {{"base_size", 40}}), zone("zones/2.json", {{"base_size", 40}})), Ends::CLEAN, ""},
        {"two towns in each home zone", "Example",
         both(zone("zones/1.json", {{"owned_towns", 2}}), zone("zones/2.json", {{"owned_towns", 2}})), Ends::REFUSED,
         "zones/1.json: base_size=25: by its size and weight the zone takes about 926 of the 2964 cells of a 76-tile "
         "map, and its 2 towns need about 1430"},
        // No base size gives both home zones room for two towns beside the centre's (14 of 40
        // seeds failed at 52, 13 at 77): the advice is fewer towns or a larger map.
        {"two towns in each home zone grown to 52", "Example",
         both(zone("zones/1.json", {{"owned_towns", 2}, {"base_size", 52}}),
              zone("zones/2.json", {{"owned_towns", 2}, {"base_size", 52}})),
         Ends::WARNED,
         "zones/1.json: base_size=52: by its size and weight the zone takes about 1150 of the 2964 cells of a 76-tile "
         "map, and its 2 towns need about 1430 - a town of it may not be placed on some seeds; the towns of all the zones "
         "need about 3640 cells together, more than the map has"},
        {"one zone boxed in boxes mode", "Example",
         both(tpl({{"region_mode", "boxes"}}), zone("zones/1.json", {{"box", Json::array({0.0, 1.0, 0.0, 0.4})}})),
         Ends::REFUSED, "zones/2.json: no `box`", "zone 2: no `box`"},
        {"a round centre without a centre zone", "clash", tpl({{"center", {{"round", true}}}}), Ends::REFUSED,
         "center_round=true needs a centre zone", "center_round=true needs a centre zone"},
        {"a mirror of three players", "mt_nexus", tpl({{"players", {0, 1, 4}}, {"teams", {{0}, {1}, {4}}}}),
         Ends::REFUSED, "players must be [0, 1]", "players must be [0, 1]"},
        {"nexus_m made a mirror", "nexus_m", mirror, Ends::REFUSED, "zones/3.json: a mirror template has one `player` zone",
         "zone 3: a mirror template has one `player` zone"},
        {"nexus_cross made a mirror", "nexus_cross", mirror, Ends::REFUSED,
         "zones/3.json: a mirror template has one `player` zone", "zone 3: a mirror template has one `player` zone"},
        {"skirmish_m made a mirror", "skirmish_m", mirror, Ends::REFUSED,
         "zones/3.json: a mirror template has one `player` zone", "zone 3: a mirror template has one `player` zone"},
        {"nexus_water made a mirror", "nexus_water", mirror, Ends::REFUSED,
         "zones/3.json: a mirror template has one `player` zone", "zone 3: a mirror template has one `player` zone"},
        {"the example made a mirror", "Example", mirror, Ends::REFUSED, "zones/2.json: a mirror template has one",
         "zone 2: a mirror template has one `player` zone"},
        {"a mirror with a zone underground", "mt_nexus_m", zone("zones/3.json", {{"placement", "underground"}}),
         Ends::REFUSED, "zones/3.json: placement \"underground\" in a mirror template",
         "zone 3: placement \"underground\" in a mirror template"},
        {"two levels joined by one link", "nexus_m",
         both(tpl({{"has_underground", true}}),
              both(both(zone("zones/2.json", {{"placement", "underground"}}),
                        zone("zones/3.json", {{"placement", "underground"}})),
                   [](const Folder& f) {
                       // The second home zone reached through the first, underground.
                       f.edit("connections.json", [](Json& links) {
                           for (Json& l : links)
                               if (l["zone_b"] == 3) l["zone_a"] = 2;
                       });
                   })),
         Ends::REFUSED, "on the surface hold no player zone and have one link to the other level",
         "on the surface hold no player zone and have one link to the other level"},
        // Each part of the surface joined to the level below by two links: allowed, and generated.
        {"two levels joined by two links", "nexus_m",
         both(tpl({{"has_underground", true}}),
              both(zone("zones/2.json", {{"placement", "underground"}}), zone("zones/3.json", {{"placement", "underground"}}))),
         Ends::CLEAN, ""},
        // Two zones on one place of the slot layout: the built-in clash with east on west's step
        // failed 36 seeds of 40, nexus_water with north at [0, 0], on the centre, all 40.
        {"two slots of one step", "clash",
         [](const Folder& f) { f.edit("template.json", [](Json& t) { t["layout"]["east"] = Json::array({0.0, -1.0}); }); },
         Ends::REFUSED, "zones/2.json: slot \"east\" [0.0, -1.0] puts its centre on that of zones/1.json (slot \"west\")"},
        {"an outer slot on the centre", "nexus_water",
         [](const Folder& f) { f.edit("template.json", [](Json& t) { t["layout"]["north"] = Json::array({0, 0.0}); }); },
         Ends::REFUSED, "zones/2.json: slot \"north\" [0, 0.0] puts its centre on that of the centre zone, zones/1.json"},
        // A zone of sound depth squeezed by its neighbours: mt_nexus_m's player zone at base_size 1
        // failed all 40 seeds.
        {"a home zone of base_size 1 between neutral zones", "mt_nexus_m", zone("zones/2.json", {{"base_size", 1}}),
         Ends::REFUSED,
         "zones/2.json: base_size=1: by its size and weight the zone takes about 128 of the 11704 cells of a 152-tile map, "
         "and its town needs about 780 - its town cannot be placed on most seeds"},
        {"every layout step x3", "Example",
         tpl({{"layout", {{"west", {0.0, -3.0}}, {"middle", {0.0, 0.0}}, {"east", {0.0, 3.0}}}}}), Ends::REFUSED,
         "zones/1.json: its centre lies up to"},
        {"outer_distance_scale 3", "Example", tpl({{"outer_distance_scale", 3.0}}), Ends::REFUSED,
         "zones/1.json: its centre lies up to"},
        {"edge_margin a quarter of the map", "Example", tpl({{"passability", {{"edge_margin", 19}}}}), Ends::REFUSED,
         "a smaller edge_margin"},
        {"base_size 1000 on a home zone", "Example", zone("zones/1.json", {{"base_size", 1000}}), Ends::REFUSED,
         "zones/1.json: its centre lies up to"},
        {"base_size 1 on the centre", "Example", zone("zones/3.json", {{"base_size", 1}}), Ends::REFUSED,
         "zones/3.json: base_size=1: the centre zone reaches only 1.6 tiles"},
        {"a corner centre off the diamond", "mt_nexus",
         tpl({{"center", {{"corner", true}, {"corner_offset", {1, -1}}}}}), Ends::REFUSED,
         "off the diamond of a 76-tile map"},
        {"arrangement without link positions", "nexus_m", tpl({{"region_mode", "arrangement"}}), Ends::CLEAN, ""},
        {"base_size 0 is the default size", "Example", zone("zones/3.json", {{"base_size", 0}}), Ends::CLEAN, ""},
        {"outer_distance_scale 0.8", "Example", tpl({{"outer_distance_scale", 0.8}}), Ends::WARNED,
         "the centre town may not be placed on some seeds"},
        {"a zone file without an id", "Example",
         [](const Folder& f) { f.edit("zones/1.json", [](Json& z) { z.erase("id"); }); }, Ends::CLEAN, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder f(c.base);
        c.change(f);
        const auto lint = authoring::lint::lint_folder(f.path());
        if (c.ends == Ends::REFUSED) {
            EXPECT_TRUE(has_line(lint.errors, c.part)) << joined(lint.errors);
            if (!c.gen.empty()) refused_naming(f.path(), c.gen);
            continue;
        }
        EXPECT_TRUE(lint.errors.empty()) << joined(lint.errors);
        if (c.ends == Ends::WARNED)
            EXPECT_TRUE(has_line(lint.warnings, c.part)) << joined(lint.warnings);
        else
            EXPECT_TRUE(lint.warnings.empty()) << joined(lint.warnings);
        if (lint.errors.empty() && c.ends == Ends::CLEAN && !BRIMSOLT_SANITIZED) generates_or_fails_clearly(f.path());
    }
}

}  // namespace
}  // namespace brimsolt::app
