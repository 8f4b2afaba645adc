/*
 * Checks the writer of template folders: the exact bytes it produces, that the loader turns them
 * back into an equal template, and what becomes of files already in the target folder. The
 * template built by sample() feeds every test but the empty one, so changing it also calls for new
 * golden files. Writing over an existing folder must either replace the template's files as a
 * whole or, on failure, leave the old ones as they were.
 */
#include "authoring/serializer.hpp"

#include <gtest/gtest.h>

#include "authoring/folder_fixture.hpp"
#include "authoring/loader.hpp"
#include "domain/domain.hpp"

namespace brimsolt::authoring::serializer {
namespace {

using core::Json;
using domain::ZoneId;
using domain::template_::Template;
using testing::TempDir;

// BRIMSOLT_FIXTURES is a string macro that the build has to define. The folder below it holds the
// bytes expected from dumping sample().
const std::string GOLDEN = std::string(BRIMSOLT_FIXTURES) + "/authoring/writer_golden";

// A small template whose files exercise every text form of the writer.
Template sample() {
    Template t;
    // Letters outside ASCII, quotes and a tab bring the writer's escaping into the golden
    // comparison.
    t.name = "Ödland \"Süd\"\t→";
    t.map_size = 76;
    t.water_min_land_frac = 0.55;
    // Printers differ on values like 1e-05 and 1e16, in when they use an exponent and how they pad
    // it, so the golden file pins one form.
    t.pile_prob = 1e-05;
    t.outer_distance_scale = 1e16;
    t.players = {0, 1};
    t.teams = {{0}, {1}};
    t.victory = Json::parse(R"({"standard": true, "victory_text": "Sieg"})");
    t.layout.insert_or_assign("north", {-1.0, 0.0});
    t.free_loot_types = std::set<std::string>{"corpse", "campfire"};
    t.availability.insert_or_assign("spells", domain::rules::AvailabilityPolicy::of({"b", "a"}, {}));
    domain::Zone a;
    a.id = 3;
    a.type = domain::rules::ZoneType::PLAYER;
    a.owner = 0;
    a.mines.insert_or_assign("wood_mine", 1);
    a.treasure_bands.push_back({500, 3000, 4});
    a.object_rules.push_back({.obj = "mine|2", .value = 800});
    domain::Zone b;
    b.id = 1;
    b.type = domain::rules::ZoneType::TREASURE;
    b.portal_pair = {true, false};
    // Zone 3 goes in before zone 1. The tests expect that order back, which a container sorted by
    // id would turn into 1, 3.
    t.zones.insert_or_assign(3, a);
    t.zones.insert_or_assign(1, b);
    domain::connection::Connection c;
    c.zone_a = 3;
    c.zone_b = 1;
    c.guard_value = 1500;
    c.pos_a = 0.25;
    t.connections.push_back(c);
    return t;
}

TEST(Serializer, WritesTheGoldenFiles) {
    TempDir dir;
    EXPECT_EQ(dump(sample(), dir.str()), dir.str());
    for (const char* rel : {"template.json", "zones/3.json", "zones/1.json", "connections.json"}) {
        std::ifstream in(GOLDEN + "/" + rel, std::ios::binary);
        const std::string golden{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // A golden file that cannot be opened reads as empty text, so this check points at the
        // fixture instead of leaving only a mismatch.
        EXPECT_FALSE(golden.empty()) << rel;
        EXPECT_EQ(dir.read(rel), golden) << rel;
    }
}

TEST(Serializer, RoundTripsAndWritesTheSameBytesTwice) {
    TempDir dir;
    const Template t = sample();
    dump(t, dir.str());
    const std::string first = dir.read("template.json") + dir.read("zones/3.json") + dir.read("connections.json");
    const Template back = loader::load(dir.str());
    EXPECT_EQ(back, t);
    std::vector<ZoneId> order;
    for (const auto& [id, z] : back.zones) order.push_back(id);
    EXPECT_EQ(order, (std::vector<ZoneId>{3, 1}));
    // The second dump goes over the first folder, so equal bytes show that loading kept what these
    // three files hold and that the files already there do not influence the result.
    dump(back, dir.str());
    EXPECT_EQ(dir.read("template.json") + dir.read("zones/3.json") + dir.read("connections.json"), first);
}

TEST(Serializer, TemplateObjectHasFlatFieldsThenBlocksThenZoneOrder) {
    const Json obj = template_to_dicts(sample()).template_object;
    std::vector<std::string> keys;
    for (auto it = obj.begin(); it != obj.end(); ++it) keys.push_back(it.key());
    // The 37 keys are 30 flat fields at 0 to 29, six blocks at 30 to 35 and _zone_order at 36.
    // This stops the test before the fixed indices below could run out of range; adding a field
    // means moving them.
    ASSERT_EQ(keys.size(), 37u);
    EXPECT_EQ(keys[0], "id");
    EXPECT_EQ(keys[29], "availability");
    EXPECT_EQ(std::vector<std::string>(keys.begin() + 30, keys.end()),
              (std::vector<std::string>{"mirror", "center", "passability", "loot", "water", "grail", "_zone_order"}));
    EXPECT_EQ(obj["center"]["corner_offset"], Json::parse("[-1.0, 0.0]"));
    EXPECT_EQ(obj["_zone_order"], Json::parse("[3, 1]"));
}

TEST(Serializer, EmptyTemplate) {
    TempDir dir;
    // Neither new nor t exists yet, so dump has to create the parent folder as well.
    dump(Template{}, (dir.path() / "new" / "t").string());
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "new/t/zones"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "new/t/zones"));
    EXPECT_EQ(dir.read("new/t/connections.json"), "[]");
    // The closing brace is part of the match, so _zone_order must be the last key, indented by one
    // space.
    EXPECT_NE(dir.read("new/t/template.json").find("\n \"_zone_order\": []\n}"), std::string::npos);
}

TEST(Serializer, ReplacesOldZoneFilesAndScrambledTwinsButKeepsOtherFiles) {
    TempDir dir;
    Template old = sample();
    old.name = "old";
    dump(old, dir.str());
    // Zone 7 exists only as a scrambled leftover, and the next three writes put scrambled twins
    // with other content beside files that dump wrote. Any of them surviving could bring stale
    // data into the load below.
    dir.write("zones/7.json", R"({"id": 7, "type": "player"})", true);
    dir.write("zones/3.json", R"({"id": 3, "type": "water"})", true);
    dir.write("template.json", R"({"name": "stale"})", true);
    dir.write("connections.json", "[]", true);
    dir.write("zones/notes.txt", "mine");
    dir.write("README", "keep");
    Template t = sample();
    // Zone 1 was written by the first dump, so its file has to disappear with it. The connection
    // goes too, because it joins zones 3 and 1.
    t.zones.erase(1);
    t.connections.clear();
    dump(t, dir.str());
    EXPECT_EQ(loader::load(dir.str()), t);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "zones/1.json"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "zones/7.json.enc"));
    EXPECT_EQ(dir.read("zones/notes.txt"), "mine");
    EXPECT_EQ(dir.read("README"), "keep");
    // No staging or backup folder is left beside it.
    int entries = 0;
    // Counts the names in the parent folder that contain this folder's name; the folder itself is
    // the one allowed match.
    for (const auto& e : std::filesystem::directory_iterator(dir.path().parent_path()))
        entries += e.path().filename().string().find(dir.path().filename().string()) != std::string::npos;
    EXPECT_EQ(entries, 1);
}

TEST(Serializer, FailuresLeaveTheOldFolderAsItWas) {
    TempDir dir;
    dump(sample(), dir.str());
    const std::string before = dir.read("template.json") + dir.read("zones/3.json");

    Template bad = sample();
    // An id becomes a file name, so one with path parts would land outside zones, and the empty id
    // tried next would leave no name before the extension. Both must be refused with a ValueError.
    bad.zones.insert_or_assign(ZoneId("../escape"), bad.zones.at(1));
    EXPECT_THROW(dump(bad, dir.str()), core::ValueError);
    bad.zones.erase(ZoneId("../escape"));
    bad.zones.insert_or_assign(ZoneId(""), bad.zones.at(1));
    EXPECT_THROW(dump(bad, dir.str()), core::ValueError);

    // A folder in the way of the new zone files makes the write fail part-way.
    dir.write("zones/9.json/inside", "x");
    Template other = sample();
    // The new name differs from the old one, so a template.json replaced before the failure would
    // show in the comparison with before.
    other.name = "new";
    EXPECT_THROW(dump(other, dir.str()), core::IoError);
    EXPECT_EQ(dir.read("template.json") + dir.read("zones/3.json"), before);
    std::filesystem::remove_all(dir.path() / "zones/9.json");
    EXPECT_EQ(loader::load(dir.str()).name, sample().name);

    // A file where the folder would go is refused and kept.
    dir.write("plain_file", "user data");
    EXPECT_THROW(dump(sample(), (dir.path() / "plain_file").string()), core::IoError);
    EXPECT_EQ(dir.read("plain_file"), "user data");
}

}  // namespace
}  // namespace brimsolt::authoring::serializer
