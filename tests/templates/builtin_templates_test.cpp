// The template folders that ship with the program: each loads, validates and lints cleanly,
// and the program's registry registers them under their names and aliases.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "authoring/lint/lint.hpp"
#include "authoring/lint/vocabulary.hpp"
#include "authoring/loader.hpp"
#include "authoring/schema.hpp"
#include "core/paths.hpp"
#include "domain/domain.hpp"
#include "templates/templates.hpp"

namespace brimsolt::templates {
namespace {

const std::vector<std::string> SHIPPED = {"apocalypse", "clash", "islands", "mt_nexus", "mt_nexus_m", "nexus_arena",
                                          "nexus_cross", "nexus_m", "nexus_m_water", "nexus_water", "skirmish_m"};

std::string folder(const std::string& name) { return (core::program_dir() / "templates" / name).string(); }

TEST(BuiltinTemplates, EachLoadsValidatesAndLintsCleanly) {
    for (const auto& name : SHIPPED) {
        EXPECT_TRUE(authoring::schema::validate_folder(folder(name)).empty()) << name;
        const auto t = authoring::loader::load(folder(name));
        EXPECT_EQ(t.id, name);
        const auto lint = authoring::lint::lint_folder(folder(name));
        EXPECT_TRUE(lint.errors.empty()) << name << ": " << (lint.errors.empty() ? "" : lint.errors.front());
        EXPECT_TRUE(lint.warnings.empty()) << name << ": " << (lint.warnings.empty() ? "" : lint.warnings.front());
    }
}

TEST(BuiltinTemplates, UseTheFeaturesTheirNamesPromise) {
    const auto t = [](const std::string& name) { return authoring::loader::load(folder(name)); };
    EXPECT_EQ(t("mt_nexus").kind, "mirror");
    EXPECT_EQ(t("mt_nexus").map_size, 76);
    EXPECT_EQ(t("mt_nexus_m").kind, "mirror");
    EXPECT_EQ(t("islands").water_content, "islands");
    for (const char* wet : {"nexus_water", "nexus_m_water", "islands"}) {
        const auto w = t(wet);
        EXPECT_TRUE(w.has_water) << wet;
        EXPECT_FALSE(w.player_zones().empty()) << wet;
        bool sea = false;
        for (const auto& [id, z] : w.zones) sea = sea || z.type == domain::rules::ZoneType::WATER;
        EXPECT_TRUE(sea) << wet;
    }
    const auto cross = t("nexus_cross");
    ASSERT_TRUE(cross.center_id().has_value());
    EXPECT_EQ(cross.map_size, 228);
    const auto apocalypse = t("apocalypse");
    EXPECT_TRUE(apocalypse.has_underground);
    EXPECT_EQ(apocalypse.players.size(), 6u);
    for (const auto& id : apocalypse.player_zones()) EXPECT_EQ(apocalypse.zone(id).placement, "underground");
}

// What generation asks of a zone graph: on each level at most one treasure zone (the centre;
// a second one would be neither centre nor outer zone), every other zone placed by a slot of
// the layout (the slot "center" places nothing), and a mirror template's surface holding the
// first player's zone alone, since the copied underground goes to the second player.
TEST(BuiltinTemplates, EveryZoneHasItsPlaceOnItsLevel) {
    const std::vector<std::string> compass = {"north", "south", "east", "west"};
    for (const auto& name : SHIPPED) {
        const auto t = authoring::loader::load(folder(name));
        bool underground = false;
        for (const auto& [id, z] : t.zones) underground = underground || z.placement == "underground";
        const bool two_level = t.kind != "mirror" && t.has_underground && underground;
        std::vector<std::string> slots;
        for (const auto& [slot, step] : t.layout) slots.push_back(slot);
        if (slots.empty()) slots = compass;
        for (const bool below : two_level ? std::vector<bool>{false, true} : std::vector<bool>{false}) {
            int treasure = 0;
            for (const auto& [id, z] : t.zones) {
                if (two_level && (z.placement == "underground") != below) continue;
                if (z.type == domain::rules::ZoneType::TREASURE && ++treasure == 1) continue;
                EXPECT_NE(z.type, domain::rules::ZoneType::TREASURE) << name << ": second treasure zone " << id.str();
                if (two_level) continue;  // the two-level layout places every zone itself
                const bool placed = std::find(slots.begin(), slots.end(), z.slot) != slots.end() && z.slot != "center";
                EXPECT_TRUE(placed) << name << ": zone " << id.str() << " has no slot of the layout";
                EXPECT_EQ(t.zone_by_slot(z.slot), id) << name << ": slot " << z.slot << " is taken";
            }
        }
        if (t.kind == "mirror") {
            if (t.player_zones().size() != 1u) {
                ADD_FAILURE() << name << ": " << t.player_zones().size() << " player zones on the mirrored surface";
                continue;
            }
            EXPECT_EQ(t.zone(t.player_zones().front()).owner, t.players.front()) << name;
            EXPECT_EQ(t.zone(t.player_zones().front()).slot, "north") << name;
        }
    }
}

TEST(BuiltinTemplates, ProgramRegistryNamesThemInOrder) {
    std::vector<std::string> expected = {"apocalypse", "clash", "islands", "mt_nexus", "mt-nexus", "mt_nexus_m",
                                         "mt-nexus-M", "nexus_arena", "nexus-arena", "nexus_cross", "nexus_m", "nexus-M",
                                         "nexus_m_water", "nexus-M-water", "nexus_water", "skirmish_m"};
    std::vector<std::string> builtin;
    for (const auto& [name, t] : BUILTIN()) builtin.push_back(name);
    EXPECT_EQ(builtin, expected);
    EXPECT_EQ(get("nexus-M-water"), get("nexus_m_water"));
    EXPECT_EQ(get("nexus_cross")->name, "Nexus Cross");
}

// What ships in "Custom Templates": the example loads as a custom template without a single
// lint line, and both guides document the same keys, each one a key the lint knows.
TEST(ShippedCustomTemplates, TheExampleLoadsCleanAndTheGuidesNameRealKeys) {
    const std::filesystem::path shipped = core::program_dir() / custom::CUSTOM_DIR_NAME;
    const auto lint = authoring::lint::lint_folder((shipped / "Example").string());
    EXPECT_EQ(lint.errors, std::vector<std::string>{});
    EXPECT_EQ(lint.warnings, std::vector<std::string>{});
    const auto report = custom_report();
    const auto entry = std::find_if(report.begin(), report.end(), [](const auto& e) { return e.name == "Example"; });
    ASSERT_NE(entry, report.end());
    EXPECT_TRUE(entry->ok()) << entry->summary();
    EXPECT_EQ(get("Example")->name, "Example (S)");

    namespace lint_v = authoring::lint;
    std::set<std::string> known;
    for (const auto* keys : {&lint_v::TEMPLATE_KEYS(), &lint_v::ZONE_KEYS(), &lint_v::CONNECTION_KEYS(),
                             &lint_v::RULE_KEYS(), &lint_v::BAND_KEYS()})
        known.insert(keys->begin(), keys->end());
    std::map<std::string, std::set<std::string>> documented;
    for (const char* guide : {"GUIDE_EN.md", "GUIDE_RU.md"}) {
        std::ifstream in(shipped / guide);
        ASSERT_TRUE(in) << guide;
        // The first column of every table row: one key or two, each in backquotes.
        const std::regex row("^\\| (`[a-z_]+`(, `[a-z_]+`)*) \\|"), key("`([a-z_]+)`");
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (!std::regex_search(line, m, row)) continue;
            const std::string cell = m[1];
            for (std::sregex_iterator k(cell.begin(), cell.end(), key), end; k != end; ++k) {
                EXPECT_TRUE(known.contains((*k)[1])) << guide << ": " << (*k)[1];
                documented[guide].insert((*k)[1]);
            }
        }
    }
    EXPECT_GT(documented["GUIDE_EN.md"].size(), 30u);
    EXPECT_EQ(documented["GUIDE_EN.md"], documented["GUIDE_RU.md"]);
}

}  // namespace
}  // namespace brimsolt::templates
