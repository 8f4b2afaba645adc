// The record pack and hero template the build places beside the program: they agree with the
// object catalogue both ways and hold every record the generation stages draw.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/random.hpp"
#include "data/footprint_data.hpp"
#include "data/rmg_data.hpp"
#include "mapfile/blob_format_re.hpp"
#include "mapfile/object_scanner.hpp"
#include "mapfile/template_lib.hpp"

namespace tl = brimsolt::mapfile::template_lib;
namespace fd = brimsolt::data::footprint_data;
using brimsolt::core::Json;
using brimsolt::core::Random;

namespace {

// Loaded once, on first use, and shared by the tests as const, so that the whole pack isn't read
// again for each of them.
const tl::TemplateLib& shipped() {
    static const tl::TemplateLib lib;
    return lib;
}

const Json& catalogue() {
    static const Json doc = brimsolt::data::rmg_data::read_json(brimsolt::core::program_dir() / "catalog_db.json");
    return doc;
}

std::set<std::string> subtypes_of(const std::string& type) {
    std::set<std::string> out;
    // The library gives pairs of subtype and biome; the set drops the biome, so a subtype with
    // records in several biomes appears once.
    for (const auto& [subtype, biome] : shipped().subtypes(type)) out.insert(subtype);
    return out;
}

}  // namespace

// The first loop goes from each pack entry to its catalogue record, the second from each catalogue
// record back to the pack by its path. The first lookup uses the core that blob_core computes from
// the entry's own data, so an entry that has drifted away from its catalogue key is caught.
TEST(ShippedRecords, PackAndCatalogueAgreeBothWays) {
    const tl::TemplateLib& lib = shipped();
    EXPECT_EQ(lib.dropped, 0);
    EXPECT_EQ(lib.synthesized, 0);
    const Json& objects = catalogue()["objects"];
    const Json& by_core = catalogue()["by_core"];
    std::set<std::string> pack_paths;
    for (const auto& [type, list] : lib.by_type) {
        for (const auto& e : list) {
            SCOPED_TRACE(e->path);
            pack_paths.insert(e->path);
            const std::string core = fd::blob_core(e->json());
            // by_core gives the index of the record in objects, so a missing core has to stop the
            // test before that index is read.
            ASSERT_TRUE(by_core.contains(core)) << core;
            const Json& rec = objects.at(by_core[core].get<std::size_t>());
            EXPECT_EQ(rec["type"], e->type);
            EXPECT_EQ(rec.value("subtype", ""), e->subtype);
            EXPECT_EQ(rec["blob_source"], e->path);
            // The bytes are a record of the plain layout with the entry's names and size.
            const auto blob = brimsolt::mapfile::blob_format_re::parse_blob(e->blob);
            ASSERT_TRUE(blob);
            EXPECT_EQ(blob->type, e->type);
            EXPECT_EQ(blob->biome, e->biome);
            EXPECT_EQ(blob->name, e->name);
            // Scrolls and parchments are left out because for them the parsed subtype need not
            // equal the one the library gives the entry.
            if (e->type != "scroll" && e->type != "parchment") EXPECT_EQ(blob->subtype, e->subtype);
            EXPECT_EQ(e->size, static_cast<std::int64_t>(e->blob.size()));
        }
    }
    for (const auto& rec : objects) EXPECT_TRUE(pack_paths.count(rec["blob_source"].get<std::string>())) << rec["key"];
    // By now both sides hold the same set of paths, so equal sizes mean that no two catalogue
    // objects share a blob_source.
    EXPECT_EQ(pack_paths.size(), objects.size());
}

TEST(ShippedRecords, TownsOfEveryFactionInBothFacings) {
    const tl::TemplateLib& lib = shipped();
    for (const char* faction : {"life", "order", "death", "chaos", "nature", "might"}) {
        for (const char* facing : {"_left_", "_right_"}) {
            int usable = 0;
            for (const auto& e : lib.by_type.at("town")) {
                if (e->subtype != faction || e->path.find(facing) == std::string::npos) continue;
                EXPECT_EQ(tl::get_town_owner(e->blob), tl::NEUTRAL);
                EXPECT_FALSE(tl::town_has_events(e->blob));
                // The result is optional, so comparing with false also fails for a town in which
                // no owner block was found.
                EXPECT_EQ(tl::town_has_garrison(e->blob), false);
                Random rng(1);
                const std::string built = tl::set_town_preset(tl::set_town_owner(e->blob, 0), "big_city", faction, &rng);
                // The shipped towns have no building mask: the flag 0 and one byte, 2 in all, give
                // way to the flag 1 and a 12-byte mask, 13 in all, which adds 11.
                EXPECT_EQ(built.size(), e->blob.size() + 11);
                EXPECT_EQ(tl::get_town_owner(built), 0);
                ++usable;
            }
            // Exactly one, so a duplicate record for a faction and facing fails as well as a
            // missing one.
            EXPECT_EQ(usable, 1) << faction << facing;
        }
    }
    EXPECT_EQ(lib.count("random_town"), 2);
    const std::string rt = tl::set_random_town_owner(lib.by_type.at("random_town").front()->blob, 2);
    EXPECT_NE(rt, lib.by_type.at("random_town").front()->blob);
    Random rng(4);
    const auto hero = tl::make_starting_hero(1, "chaos", rng, 3, 4);
    ASSERT_TRUE(hero);
    // The hero is the template with bytes overwritten in place, so its length can't change.
    EXPECT_EQ(hero->size(), tl::_hero_template().size());
    // The map reader knows the hero's layout and length.
    const auto known = brimsolt::mapfile::object_scanner::known_record(*hero, 0);
    ASSERT_TRUE(known);
    EXPECT_EQ(known->layout, brimsolt::mapfile::object_scanner::Layout::hero);
    EXPECT_EQ(known->size, hero->size());
}

TEST(ShippedRecords, EveryKindTheStagesDraw) {
    using S = std::set<std::string>;
    // Each list is a lower bound: the pack may hold further subtypes, but these keys must be there
    // letter for letter.
    const std::map<std::string, S> wanted = {
        {"mine", {"gold_mine", "crystal_mine", "gem_mine", "sulfur_mine", "alchemists_lab", "mercury_lab", "ore_mine",
                  "ore_pit", "sawmill", "wood_mine"}},
        {"material_pile", {"wood_pile", "ore_pile", "crystal_pile", "sulfur_pile", "gem_pile", "pot_of_mecury", "gold_pile"}},
        {"random_monster", {"level_1", "level_2", "level_3", "level_4"}},
        {"gateway", {"1", "2", "3", "4", "5", "6"}},
        {"teleporter_entrance", {"1", "2", "3", "4", "5", "6"}},
        {"teleporter_exit", {"1", "2", "3", "4", "5", "6"}},
        {"subterranean_gate", {"up", "down"}},
        {"boat", {"0", "1", "2", "3", "4", "5"}},
        {"obelisk", {"gold"}},
        {"creature_bank", {"shipwreck", "derelict_ship", "pirate_islands"}},
        {"treasure", {"sea_chest", "treasure_chest"}},
        {"seers_hut", {"sub_bone", "sun_temple"}},
        {"decorative", {"mountain", "frog", "crocodile", "crow", "deer", "chicken", "rooster", "songbird", "kelp",
                        "lillypad", "ice_flow", "iceberg", "whale", "shark", "duck", "fish"}},
    };
    for (const auto& [type, subs] : wanted)
        for (const auto& sub : subs) EXPECT_TRUE(subtypes_of(type).count(sub)) << type << "|" << sub;
    for (const char* type : {"shipyard", "lighthouse", "buoy", "dolphin_school", "flotsam", "ocean_bottle", "shipwreck_survivor",
                             "cartographer", "whirlpool", "oyster", "port", "pandoras_box", "scroll", "prison", "artifact"})
        EXPECT_GT(shipped().count(type), 0) << type;
    int dwellings = 0;
    // The comparison adds 0 or 1, so the sum equals the library's count only if every dwelling's
    // subtype has that ending.
    for (const auto& e : shipped().by_type.at("creature_dwelling")) dwellings += e->subtype.ends_with("_dwelling");
    EXPECT_EQ(dwellings, shipped().count("creature_dwelling"));
    EXPECT_GE(dwellings, 13);
}

TEST(ShippedRecords, EveryLandSoilHasItsRecords) {
    const tl::TemplateLib& lib = shipped();
    auto own = [](const tl::EntryPtr& e) { return fd::own_footprint(e->json()); };
    for (int soil = 1; soil <= 8; ++soil) {
        SCOPED_TRACE(soil);
        // Every type that has a land record can be drawn on every land soil; the tavern stands
        // on swamp only, whatever its record says.
        for (const auto& [type, list] : lib.by_type) {
            if (type == "tavern") continue;
            bool land = false;
            // One record that isn't a sea record is enough to make this a land type; types with
            // sea records alone are not drawn here.
            for (const auto& e : list) land = land || !tl::is_sea(*e);
            Random rng(soil);
            if (land) EXPECT_NE(lib.get(type, rng, {.soil = soil}), nullptr) << type;
        }
        int walk_blockers = 0, multi = 0, cosmetic = 0;
        for (const auto& e : lib.by_type.at("decorative")) {
            // Entries with an empty biome are passed over, and mountains have their own check
            // below.
            if (tl::is_sea(*e) || e->subtype == "mountain" || !e->biome.size() || !tl::soil_ok(*e, soil)) continue;
            const auto fp = own(e);
            if (!fp) {
                // Without a footprint of its own an entry counts as cosmetic unless it is known to
                // block walking; one that blocks goes into none of the three counts.
                cosmetic += fd::blocks_walk(e->json()) != true;
            } else if (fp->w == 1 && fp->h == 1 && fp->offsets == std::vector<brimsolt::core::Cell>{{1, 1}}) {
                ++walk_blockers;
            } else {
                // Everything else with a footprint lands here, a single cell at an offset other
                // than 1, 1 included.
                ++multi;
            }
        }
        EXPECT_GT(walk_blockers, 0);
        EXPECT_GT(multi, 0);
        EXPECT_GT(cosmetic, 0);
    }
    // The mountains of every mountain biome, in one cell and over several.
    for (const char* biome : {"grass", "rough", "lava", "snow", "desert", "subterranean"}) {
        int single = 0, several = 0;
        for (const auto& e : lib.by_type.at("decorative")) {
            if (e->subtype != "mountain" || e->biome != biome) continue;
            const auto fp = own(e);
            // Each mountain must have a footprint, because the next line sorts by its number of
            // cells: one offset counts as single, any other number as several.
            ASSERT_TRUE(fp) << e->path;
            (fp->offsets.size() == 1 ? single : several) += 1;
        }
        EXPECT_GT(single, 0) << biome;
        EXPECT_GT(several, 0) << biome;
    }
}
