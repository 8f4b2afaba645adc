// The map settings: the middle-section fitting (player-info block, head, underground level),
// the restrictions over a small ban-table folder of the tests' own, and whole runs from the
// scaffold through the settings to a saved map that is loaded back and compared.
#include "mapfile/map_settings.hpp"

#include <gtest/gtest.h>
#include <sstream>

#include <fstream>

#include "core/console.hpp"
#include "core/errors.hpp"
#include "domain/rules.hpp"
#include "domain/template.hpp"
#include "mapfile/h4c_test_util.hpp"
#include "mapfile/map_restrictions.hpp"
#include "mapfile/scaffold.hpp"
#include "reference/reference.hpp"

namespace brimsolt::mapfile {
namespace {

using domain::rules::AvailabilityPolicy;
using domain::rules::ZoneType;
using domain::template_::Template;
using domain::zone::Zone;
using h4c_map::H4CMap;
using h4c_scenario::PlayerSlot;
using h4c_stream::Bytes;
using map_settings::SettingsOptions;
using testutil::bytes;
using testutil::error_of;
using testutil::TempDir;
namespace md = map_settings::detail;
namespace mr = map_restrictions;

// Builds a run of n oracle units by plain concatenation, so oracle(0) is an empty run. The offsets
// in the tests below follow from its length: two units take bytes 4 to 13 of MID, which makes one
// unit five bytes long.
Bytes oracle(int n) {
    Bytes out;
    for (int i = 0; i < n; ++i) out += map_settings::ORACLE_UNIT;
    return out;
}

// A middle section: head, oracle run, entries of colours 0..3 (colour 1 with the two
// optional bytes 07 08), closing byte, an opaque rest and the object count.
const Bytes HEAD = bytes({0xAA, 0xBB, 0xCC, 0xDD});
// Read as colour, has_max, two further bytes only when has_max is 1, then the AI byte. The
// fourteen bytes therefore split into 0 0 1, then 1 1 7 8 1, then 2 0 1, then 3 0 0. Only colour 1
// has the long form, so a walk that assumed three bytes per colour would go astray after colour 0.
const Bytes ENTRIES = bytes({0, 0, 1, 1, 1, 7, 8, 1, 2, 0, 1, 3, 0, 0});
// The leading 1 is the closing byte. The finder accepts only 0 or 1 directly behind the last
// entry, so a different first byte here would hide the block.
const Bytes REST = bytes({1, 0x55, 0x66}) + testutil::le32(0);
// Layout by offset: head 0 to 3, oracle run 4 to 13, entries 14 to 27, closing byte at 28.
const Bytes MID = HEAD + oracle(2) + ENTRIES + REST;

// Fills in only the scenario name and the middle section, which is enough for the strip and fit
// helpers. The name matters because the fitting step quotes it in its error text.
H4CMap doc_with_middle(const Bytes& mid, const std::string& name = "Base") {
    H4CMap m;
    m.scenario.emplace();
    m.scenario->name = name;
    m.middle = mid;
    return m;
}

TEST(PlayerInfoBlock, FoundOnlyWhereExactlyOneBlockHasTheColours) {
    // The colours must be given in the order the block stores them. The result has a start, an
    // exclusive end and the entries cut apart, which is what lets the fitting step reuse single
    // entries.
    const auto b = md::_find_player_info_block(MID, {0, 1, 2, 3});
    ASSERT_TRUE(b.has_value());
    // Four head bytes plus two units of five give 14, and fourteen entry bytes bring the end to
    // 28. The closing byte at 28 is checked but is not part of the block.
    EXPECT_EQ(b->start, 14u);
    EXPECT_EQ(b->end, 28u);
    ASSERT_EQ(b->entries.size(), 4u);
    EXPECT_EQ(b->entries[1].color, 1);
    // The entry keeps its raw bytes, the optional 7 and 8 included, so they can be written back
    // unchanged when the colour stays in the map.
    EXPECT_EQ(b->entries[1].bytes, bytes({1, 1, 7, 8, 1}));

    struct Case {
        const char* what;
        Bytes mid;
        std::vector<int> colors;
        std::optional<std::size_t> start;
    };
    // Near misses, most of them one byte away from a valid block. The pair with 7 and 0 as last
    // byte shows the closing byte deciding alone: 9 is skipped, 0 0 1 and 1 0 1 are read from
    // offset 1, and the byte after them must be 0 or 1. Without colours a block is nothing but
    // that closing byte, so 0 followed by 1 offers two places and is refused as ambiguous.
    const Case cases[] = {
        {"wrong order", MID, {1, 0, 2, 3}, std::nullopt},
        {"two places", MID + MID, {0, 1, 2, 3}, std::nullopt},
        {"AI byte out of range", HEAD + bytes({0, 0, 3, 1, 0, 1, 1}), {0, 1}, std::nullopt},
        {"has_max neither 0 nor 1", HEAD + bytes({0, 2, 1, 1, 0, 1, 1}), {0, 1}, std::nullopt},
        {"no closing byte", bytes({9, 0, 0, 1, 1, 0, 1, 7}), {0, 1}, std::nullopt},
        {"closing byte found", bytes({9, 0, 0, 1, 1, 0, 1, 0}), {0, 1}, 1},
        {"at most three bytes a colour", bytes({0, 0, 1, 1, 0, 1}), {0, 1}, std::nullopt},
        {"no colours, one 0 or 1 byte", bytes({0xFF, 0, 0xFF, 0xFF}), {}, 1},
        {"no colours, two such bytes", bytes({0, 1}), {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = md::_find_player_info_block(c.mid, c.colors);
        // An assertion and not an expectation, because the next line reads both optionals and must
        // not run when only one of them is filled.
        ASSERT_EQ(got.has_value(), c.start.has_value());
        if (got) EXPECT_EQ(got->start, *c.start);
    }
}

TEST(StripMiddleEvents, ReplacesTheHeadBeforeTheOracleRun) {
    H4CMap m = doc_with_middle(MID);
    // The player-info block is located first, and the oracle run is then sought backwards from its
    // start. The four head bytes give way to eight zero bytes, so the middle grows by four and the
    // offsets behind the head shift. Positions found before this call must not be reused after it.
    md::_strip_middle_events(m, {0, 1, 2, 3});
    EXPECT_EQ(m.middle, Bytes(8, '\0') + oracle(2) + ENTRIES + REST);
    md::_strip_middle_events(m, {0, 1, 2, 3});  // the zero bytes end the walk: no change
    EXPECT_EQ(m.middle, Bytes(8, '\0') + oracle(2) + ENTRIES + REST);

    // Here the run starts at offset 0, so there is no head to replace. The middle must stay as it
    // is and must not gain eight zero bytes in front.
    H4CMap at_zero = doc_with_middle(oracle(1) + ENTRIES + REST);
    md::_strip_middle_events(at_zero, {0, 1, 2, 3});
    EXPECT_EQ(at_zero.middle, oracle(1) + ENTRIES + REST);

    struct Case {
        const char* what;
        Bytes mid;
        const char* message;
    };
    // Each row stops the walk at a different point. Two blocks leave no unique anchor. A block at
    // offset 2 has less room before it than one five-byte unit. With two heads there are eight
    // bytes before the block, enough room, but they do not hold a unit.
    const Case cases[] = {
        {"two blocks", MID + MID, "events strip: player_info block not found"},
        {"block start below 5", HEAD.substr(0, 2) + ENTRIES + REST, "events strip: oracle run not found"},
        {"no oracle unit before the block", HEAD + HEAD + ENTRIES + REST,
         "events strip: oracle run not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        H4CMap bad = doc_with_middle(c.mid);
        EXPECT_EQ(error_of([&] { md::_strip_middle_events(bad, {0, 1, 2, 3}); }), c.message);
        // The failure has to come before the first write, so a caller that catches the error still
        // holds the unchanged middle section.
        EXPECT_EQ(bad.middle, c.mid);
    }
}

TEST(FitMiddlePlayerInfo, OneEntryPerWantedColourWithStrongestAi) {
    struct Case {
        std::vector<int> want;
        Bytes entries;
    };
    // Output follows the wanted order, not the stored one. Colour 1 keeps its bytes 7 and 8 and
    // only its last byte goes from 1 to 2. Colour 3 goes from 0 to 2 in the same way. Colour 5 has
    // no old entry and gets the short form 5 0 2. With no wanted colours the entries vanish, and
    // the closing byte follows the oracle run directly.
    const Case cases[] = {
        {{0, 1}, bytes({0, 0, 2, 1, 1, 7, 8, 2})},
        {{3, 5, 1}, bytes({3, 0, 2, 5, 0, 2, 1, 1, 7, 8, 2})},
        {{}, Bytes()},
    };
    for (const auto& c : cases) {
        H4CMap m = doc_with_middle(MID);
        md::_fit_middle_player_info(m, {0, 1, 2, 3}, c.want);
        EXPECT_EQ(m.middle, HEAD + oracle(2) + c.entries + REST);
    }
    // The second argument must name the colours the middle holds now. With 0 and 1 alone the walk
    // reads 0 0 1 and 1 1 7 8 1 and then meets colour 2 where a closing 0 or 1 is due, so no block
    // is found.
    H4CMap bad = doc_with_middle(MID, "Old map");
    EXPECT_EQ(error_of([&] { md::_fit_middle_player_info(bad, {0, 1}, {0}); }),
              "additional_player_info block not found (template 'Old map' layout changed?)");
    EXPECT_EQ(bad.middle, MID);
}

TEST(DropUnderground, KeepsTheSurfaceLevelOnly) {
    H4CMap m = scaffold::build(76, 2);
    const Bytes body = testutil::lp("Thing") + Bytes(20, '\xEE');
    // Three objects that differ in level: the second lies on level 1 and must go, the other two
    // lie on level 0 and must stay in their order. The last one has a different flag byte, so the
    // level alone has to decide.
    m.objects = {testutil::header(3, 4, 0, 0) + body, testutil::header(5, 6, 1, 0) + body,
                 testutil::header(7, 8, 0, 1) + body};
    m.num_objects = 3;
    // Cleared by hand so that the check further down proves the call itself sets the flag.
    m._objects_dirty = false;
    // Taken before the call because the middle section does not depend on the number of levels and
    // has to come through untouched.
    const Bytes middle = m.middle;
    md::_drop_underground(m);
    // An independent one-level geometry of the same size supplies the expected tile counts, so the
    // test does not compare the document with itself.
    const grid::map_geometry::MapGeometry one(76, 1);
    EXPECT_EQ(static_cast<std::int64_t>(m.tiles.size()), one.tiles_per_level);
    EXPECT_EQ(m.elevation.size(), 3117u);
    ASSERT_EQ(m.objects.size(), 2u);
    // Row 7 at index 1 shows that the level 1 object was removed from between the two others, not
    // cut from the end.
    EXPECT_EQ(H4CMap::object_xy(m.objects[1]).row, 7u);
    EXPECT_EQ(m.num_objects, 2);
    EXPECT_TRUE(m._objects_dirty);
    // The number of levels is held twice, in the scenario and in the geometry. Both have to change
    // together with the tiles, or a saved map would contradict itself.
    EXPECT_EQ(m.scenario->num_levels, 1);
    EXPECT_EQ(m.geo->num_levels, 1);
    EXPECT_EQ(m.geo->total_tiles, one.total_tiles);
    EXPECT_EQ(m.middle, middle);
}

TEST(SeedSwitch, FollowsTheFileAtEveryCall) {
    TempDir dir;
    // Points the lookup at an empty folder first, so a switch file elsewhere on the machine cannot
    // affect the result.
    md::set_seed_switch_folder_for_tests(dir / "");
    EXPECT_TRUE(md::_stamp_seed_enabled());
    testutil::write_file(dir / "seed_stamp_off", "");
    // The answer flips with the file in both directions within one process, which rules out
    // caching the first result. The long run test below relies on this when it turns the seed line
    // off for a single run.
    EXPECT_FALSE(md::_stamp_seed_enabled());
    std::filesystem::remove(dir / "seed_stamp_off");
    EXPECT_TRUE(md::_stamp_seed_enabled());
    // The setting is global, so it is reset here to keep later tests from looking into this test's
    // folder.
    md::set_seed_switch_folder_for_tests({});
}

// ---- Restrictions and whole runs, over ban tables of the tests' own ----

// Artifacts 0..4 and 9 (3 has no keyword, 4 is not placeable); the reference bans ban
// artifacts 1 and 3 and spell 1.
void write_tables(const TempDir& dir) {
    // Artifact 3 has a bit but no keyword. Its ban can therefore show in the mask but never in the
    // set of banned names, which is why the cases below expect only a1 for the reference bans.
    auto put = [&](const char* name, const char* text) { testutil::write_file(dir / name, text); };
    put("artifact_mask_bits.json",
        R"([{"keyword": "a0", "bit": 0, "placeable": true}, {"keyword": "a1", "bit": 1, "placeable": true},
            {"keyword": "a2", "bit": 2, "placeable": true}, {"bit": 3, "placeable": true},
            {"keyword": "a4", "bit": 4, "placeable": false}, {"keyword": "a9", "bit": 9, "placeable": true}])");
    put("skill_mask_bits.json", R"([{"name": "S0", "bit": 0}, {"name": "S1", "bit": 1}, {"name": "Sea", "bit": 2}])");
    put("spell_mask_bits.json", R"([{"keyword": "p0", "bit": 0}, {"keyword": "p1", "bit": 1}, {"keyword": "tide", "bit": 7}])");
    put("map_restrictions_etalon.json",
        R"({"artifacts": [{"bit": 0}, {"bit": 1, "allowed": false}, {"bit": 3, "allowed": false}],
            "skills": [{"bit": 0, "allowed": true}], "spells": [{"bit": 1, "allowed": false}]})");
    put("map_restrictions_presets.json",
        R"({"no_water": {"skills": ["Sea"], "spells": ["tide"]},
            "arena": {"artifacts": ["a2"], "spells": ["p0"]},
            "hard": {"artifacts": ["A9"]}})");
}

// Availability resolution over one name table for every tab: base plus forbidden less
// allowed. It records the catalogues in call order.
struct FakeResolver {
    std::vector<const reference::base::ReferenceCatalog*> seen;
    map_settings::AvailabilityResolver fn() {
        // The returned function holds a pointer to this object, so the fake must outlive every
        // call made through it.
        return [this](const reference::base::ReferenceCatalog& cat,
                      const std::optional<AvailabilityPolicy>& policy,
                      const std::vector<std::int64_t>& base) {
            seen.push_back(&cat);
            // One table can serve the three tabs because each call works on the base list of its
            // own tab, so a1, S1 and p1 may share bit 1. A name that is not listed makes at()
            // throw and the test fail.
            const std::map<std::string, std::int64_t> bit = {{"a0", 0}, {"a1", 1}, {"S1", 1}, {"p1", 1}, {"p0", 0}};
            std::set<std::int64_t> out(base.begin(), base.end());
            if (policy) {
                for (const auto& n : policy->forbid) out.insert(bit.at(n));
                // Allowing comes after forbidding, so a name in both lists ends up available.
                for (const auto& n : policy->allow) out.erase(bit.at(n));
            }
            return std::vector<std::int64_t>(out.begin(), out.end());
        };
    }
};

Zone player_zone(int id, int owner) {
    Zone z;
    z.id = id;
    z.type = ZoneType::PLAYER;
    z.owner = owner;
    return z;
}

Template base_template() {
    Template t;
    t.name = "Cross";
    t.description = "Two players.";
    t.has_water = true;
    t.players = {0, 3};
    // Colours 0 and 3 leave a gap on purpose: a team mask built from list positions differs from
    // one built from colour numbers.
    t.teams = {{0}, {3}};
    t.zones.insert_or_assign(1, player_zone(1, 0));
    Zone neutral;
    neutral.id = 5;
    neutral.type = ZoneType::NEUTRAL;
    // The neutral zone has neither an owner nor a faction in the options below, so the settings
    // have to pass over it when they look for a player's alignment.
    t.zones.insert_or_assign(5, neutral);
    t.zones.insert_or_assign(2, player_zone(2, 3));
    return t;
}

SettingsOptions base_options() {
    SettingsOptions o;
    o.seed = 42;
    // Keyed by zone id, not by colour. Zone 2 belongs to colour 3, so a colour's faction is
    // reached through the zone owners.
    o.zone_faction.insert_or_assign(1, "chaos");
    o.zone_faction.insert_or_assign(2, "life");
    o.zone_owner.insert_or_assign(1, 0);
    o.zone_owner.insert_or_assign(2, 3);
    return o;
}

// The artifact, heroes, skill and spell parts the splice writes: the first two artifact
// mask bytes (the rest allow nothing), the skill mask's first byte or none, and the spell
// mask's first byte or none (the other mask bytes allow everything).
Bytes restriction_parts(int art0, int art1, std::optional<int> skill0, std::optional<int> spell0) {
    // A set bit means allowed. Bits 0, 2 and 9 remain after the reference bans, which gives 0x05
    // in the first byte and 0x02 in the second. Bit 4 stays clear because that artifact is not
    // placeable. The last zero byte is the heroes part, left without content.
    Bytes out = bytes({1}) + mr::ART_TAG + bytes({art0, art1}) + Bytes(29, '\0') + bytes({0});
    // A part without bans shrinks to a single zero byte instead of a full mask. With bans, the
    // banned bits are cleared from a full mask: bit 2 alone turns 0xFF into 0xFB.
    out += skill0 ? bytes({1, 0, *skill0, 0xFF, 0xFF, 0xFF, 0x0F}) : bytes({0});
    out += spell0 ? bytes({1}) + mr::SPELL_TAG + bytes({*spell0}) + Bytes(22, '\xFF') + bytes({0x0F}) : bytes({0});
    return out;
}

class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        // The tables are written before the folder is made known, so no lookup can meet a
        // half-filled folder.
        write_tables(db_);
        mr::set_db_folder_for_tests(db_ / "");
        md::set_seed_switch_folder_for_tests(switch_ / "");
    }
    void TearDown() override {
        // Both folder settings are global and outlive the fixture, while the two directories are
        // its members. They are reset here, before those members are destroyed.
        mr::set_db_folder_for_tests({});
        md::set_seed_switch_folder_for_tests({});
    }
    TempDir db_;
    TempDir switch_;
};

TEST_F(Settings, RestrictionsLayerReferencePresetsAndAvailability) {
    struct Case {
        const char* what;
        bool has_water;
        bool arena;
        core::Json restrictions;
        std::vector<std::pair<std::string, AvailabilityPolicy>> availability;
        std::set<int> spells;
        std::set<std::string> artifacts;
        Bytes parts;
    };
    // Sources add up: reference bans, then presets, then single bans, with availability last
    // because it can lift a ban as well as add one. For the third row, a1 and bit 3 come from the
    // reference, a9 from hard and a2 from arena. Only artifact 0 is left, hence 0x01 and 0x00.
    // Spells 0 and 1 turn 0xFF into 0xFC.
    const Case cases[] = {
        {"reference bans only", true, false, core::Json::object(), {}, {1}, {"a1"},
         restriction_parts(0x05, 0x02, std::nullopt, 0xFD)},
        {"no water adds its preset", false, false, core::Json::object(), {}, {1, 7}, {"a1"},
         restriction_parts(0x05, 0x02, 0xFB, 0x7D)},
        {"a preset as text, arena added, a ban name in other case", true, true,
         core::Json{{"preset", "hard"}, {"ban_skills", {"s1"}}}, {}, {0, 1}, {"a1", "a2", "a9"},
         restriction_parts(0x01, 0x00, 0xFD, 0xFC)},
        {"arena already listed", true, true, core::Json{{"preset", {"arena"}}}, {}, {0, 1},
         {"a1", "a2"}, restriction_parts(0x01, 0x02, std::nullopt, 0xFC)},
        {"availability lifts and adds", true, false, core::Json::object(),
         {{"artifacts", AvailabilityPolicy::of({"a0"}, {"a1"})}}, {1}, {"a0"},
         restriction_parts(0x06, 0x02, std::nullopt, 0xFD)},
        {"availability of every tab", true, false, core::Json::object(),
         {{"skills", AvailabilityPolicy::of({"S1"})}, {"spells", AvailabilityPolicy::of({}, {"p1"})}}, {},
         {"a1"}, restriction_parts(0x05, 0x02, 0xFD, std::nullopt)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Template t = base_template();
        t.has_water = c.has_water;
        t.restrictions = c.restrictions;
        for (const auto& [tab, p] : c.availability) t.availability.insert_or_assign(tab, p);
        // The water and arena presets are added on top of the template's own list. This copy
        // proves that they are not written back into the template, which would change a later run
        // with it.
        const core::Json before = t.restrictions;
        H4CMap m = scaffold::build(76, 1);
        const Bytes mid = m.middle;
        // Both positions are taken from the middle as it was before the call. The bytes from start
        // up to cin are the part that gets replaced, and the rest must survive unchanged.
        const std::size_t cin = *mr::detail::find_carryover_in(mid);
        const std::size_t start = *mr::detail::restriction_block_start(mid, cin);
        FakeResolver fake;
        const auto r = md::_apply_restrictions(m, t, c.arena, fake.fn());
        EXPECT_EQ(r.banned_spell_bits, c.spells);
        EXPECT_EQ(r.banned_artifact_subtypes, c.artifacts);
        EXPECT_EQ(m.middle, mid.substr(0, start) + c.parts + mid.substr(cin));
        EXPECT_EQ(t.restrictions, before);
        // Without availability the resolver must not be called at all, which is why other tests
        // may pass an empty one. As soon as a single tab has a policy, all three catalogues are
        // asked, in the order artifacts, skills, spells.
        if (c.availability.empty()) {
            EXPECT_TRUE(fake.seen.empty());
        } else {
            EXPECT_EQ(fake.seen, (std::vector<const reference::base::ReferenceCatalog*>{
                                     &reference::ARTIFACTS(), &reference::SKILLS(), &reference::SPELLS()}));
        }
    }
}

TEST_F(Settings, UnknownBanNameFailsAndKeepsTheMiddle) {
    Template t = base_template();
    t.restrictions = core::Json{{"ban_artifacts", {"nothing"}}};
    H4CMap m = scaffold::build(76, 1);
    const Bytes mid = m.middle;
    // Names are resolved before the splice, so the error leaves the middle section whole.
    EXPECT_THROW(md::_apply_restrictions(m, t, false, {}), core::LookupError);
    EXPECT_EQ(m.middle, mid);
}

TEST_F(Settings, MapWithoutRestrictionBlockKeepsItsMiddleAndSaysSo) {
    Template t = base_template();
    H4CMap m = scaffold::build(76, 1);
    const std::size_t cin = *mr::detail::find_carryover_in(m.middle);
    m.middle[cin + 35] = 'x';  // no carry-over tag pair is left
    const Bytes mid = m.middle;
    std::ostringstream console;
    {
        // The inner scope ends the redirection before the text is compared. The bans are still
        // returned although nothing was written to the map, so a caller can go on respecting them.
        core::ConsoleRedirect to(console);
        const auto r = md::_apply_restrictions(m, t, false, {});
        EXPECT_EQ(r.banned_spell_bits, (std::set<int>{1}));
    }
    EXPECT_EQ(m.middle, mid);
    EXPECT_EQ(console.str(), "restrictions not written: the map has no restriction block\n");
}

// One run: its template and options, a change to the document before the settings (a base
// map's own content), and what the saved map must hold.
struct SettingsRun {
    // Runs are written with designated initialisers, which C++ accepts only in the order of
    // declaration. A new field has to be placed with that in mind, and it needs a default that
    // suits the runs which leave it out.
    const char* what;
    std::function<void(Template&, SettingsOptions&)> setup;
    std::function<void(H4CMap&)> base = [](H4CMap&) {};
    int levels = 1;
    bool switch_off = false;
    std::vector<PlayerSlot> slots;
    // Bits stand for positions in the player list, not for colours. Players 0 and 3 in separate
    // teams give 1 and 2. Players 4 and 1 in one team give 1 + 2 = 3, where colour numbers would
    // have given 18.
    std::vector<std::int64_t> teams;
    Bytes entries;
    std::string name = "Cross";
    std::string description = "Two players.\n\n[seed: 42]";
    std::int64_t version = 29;
    std::int64_t multiplayer = 0;
    int levels_after = 1;
};

TEST_F(Settings, RunsFromScaffoldToSavedMap) {
    // The last value is the alignment mask from the faction of the zone the colour owns: chaos
    // gives 8 for colour 0 and life gives 1 for colour 3.
    const PlayerSlot red{0, true, true, 0, 8};
    const PlayerSlot orange{3, true, true, 0, 1};
    // Each run changes the base template and options only where its label says. Colour 4 owns no
    // zone and gets a fresh slot with mask 0, while colour 1 has its old mask 2 replaced by 8.
    // With two zones for colour 0 the later one wins, so nature gives 16 instead of 8. Faction
    // names are case-sensitive: Chaos gives no bit and the mask is 63. Seed 0 still produces a
    // seed line, because the presence of a seed counts and not its value.
    const std::vector<SettingsRun> runs = {
        {.what = "players [0, 3] with teams [[0], [3]]",
         .setup = [](Template&, SettingsOptions&) {},
         .slots = {red, orange}, .teams = {1, 2}, .entries = bytes({0, 0, 2, 3, 0, 2})},
        {.what = "a colour that needs a new slot, in the template's order",
         .setup = [](Template& t, SettingsOptions& o) {
             t.players = {4, 1};
             t.teams = {{1, 4}};
             o.zone_owner.insert_or_assign(1, 1);
         },
         .base = [](H4CMap& m) {  // a base map with slots for colours 0 and 1 only
             md::_fit_middle_player_info(m, {0, 1, 2, 3, 4, 5}, {0, 1});
             m.scenario->players.resize(2);
             m.scenario->players[1].alignments_mask = 2;
         },
         .slots = {{4, true, false, 0, 0}, {1, true, true, 0, 8}}, .teams = {3},
         .entries = bytes({4, 0, 2, 1, 0, 2})},
        {.what = "mirror: every slot takes the first player zone's alignment",
         .setup = [](Template& t, SettingsOptions& o) {
             t.kind = "mirror";
             t.players = {0, 2, 3};
             t.teams = {};
             o.zone_faction.insert_or_assign(1, "death");
         },
         .slots = {{0, true, true, 0, 4}, {2, true, true, 0, 4}, {3, true, true, 0, 4}},
         .entries = bytes({0, 0, 2, 2, 1, 8, 0, 2, 3, 0, 2})},
        {.what = "plain template, factions that give no bit, seed line off, name override",
         .setup = [](Template&, SettingsOptions& o) {
             o.zone_faction.insert_or_assign(1, "Chaos");
             o.zone_faction.insert_or_assign(2, "");
             o.name_override = "Mine";
         },
         .switch_off = true,
         .slots = {{0, true, false, 0, 63}, {3, true, false, 0, 63}}, .teams = {1, 2},
         .entries = bytes({0, 0, 2, 3, 0, 2}), .name = "Mine", .description = "Two players."},
        {.what = "no seed, empty name override, later zone of one owner decides",
         .setup = [](Template& t, SettingsOptions& o) {
             t.zones.insert_or_assign(7, player_zone(7, 0));
             o.zone_owner.insert_or_assign(7, 0);
             o.zone_faction.insert_or_assign(7, "nature");
             o.seed.reset();
             o.name_override = "";
         },
         .slots = {{0, true, true, 0, 16}, orange}, .teams = {1, 2},
         .entries = bytes({0, 0, 2, 3, 0, 2}), .description = "Two players."},
        {.what = "multiplayer raises an old version",
         .setup = [](Template& t, SettingsOptions& o) {
             t.multiplayer = true;
             t.description = "";
             o.seed = 0;
         },
         .base = [](H4CMap& m) { m.scenario->scenario_version = m.sub_version = 27; },
         .slots = {red, orange}, .teams = {1, 2}, .entries = bytes({0, 0, 2, 3, 0, 2}),
         .description = "\n\n[seed: 0]", .multiplayer = 1},
        {.what = "not multiplayer keeps an old version",
         .setup = [](Template&, SettingsOptions&) {},
         .base = [](H4CMap& m) { m.scenario->scenario_version = m.sub_version = 27; },
         .slots = {red, orange}, .teams = {1, 2}, .entries = bytes({0, 0, 2, 3, 0, 2}), .version = 27},
        {.what = "two levels cut down for a template without underground",
         .setup = [](Template&, SettingsOptions&) {}, .levels = 2,
         .slots = {red, orange}, .teams = {1, 2}, .entries = bytes({0, 0, 2, 3, 0, 2})},
        {.what = "two levels kept for a template with underground",
         .setup = [](Template& t, SettingsOptions&) { t.has_underground = true; }, .levels = 2,
         .slots = {red, orange}, .teams = {1, 2}, .entries = bytes({0, 0, 2, 3, 0, 2}),
         .levels_after = 2},
    };
    // A one-level scaffold serves as the baseline for the two-level runs too, since the middle
    // section is the same for both.
    const H4CMap scaffold_doc = scaffold::build(76, 1);
    const Bytes& smid = scaffold_doc.middle;
    const auto block = *md::_find_player_info_block(smid, {0, 1, 2, 3, 4, 5});
    const std::size_t cin = *mr::detail::find_carryover_in(smid);
    const std::size_t rstart = *mr::detail::restriction_block_start(smid, cin);
    TempDir out;
    for (const SettingsRun& run : runs) {
        SCOPED_TRACE(run.what);
        Template t = base_template();
        SettingsOptions o = base_options();
        run.setup(t, o);
        if (run.switch_off) testutil::write_file(switch_ / "seed_stamp_off", "");
        // A fresh document for each run, because the settings change it in place. The run's own
        // base change follows, so it acts on the map before any setting is applied.
        H4CMap m = scaffold::build(76, run.levels);
        run.base(m);
        FakeResolver fake;
        const auto r = map_settings::apply(m, t, o, fake.fn());
        // Removed after each run, so the switch affects only the run that asked for it. Removing a
        // file that does not exist is no error here.
        std::filesystem::remove(switch_ / "seed_stamp_off");
        EXPECT_EQ(r.banned_spell_bits, (std::set<int>{1}));

        m.save(out / "run.h4c");
        const H4CMap back(out / "run.h4c");
        ASSERT_TRUE(back.scenario.has_value());
        const auto& sm = *back.scenario;
        // Compares the loaded scenario with the one in memory to prove the round trip. The checks
        // after it compare the loaded one with fixed values, so an error made before saving is
        // caught as well.
        EXPECT_EQ(sm, *m.scenario);
        EXPECT_EQ(sm.players, run.slots);
        std::vector<std::int64_t> teams;
        for (const auto& team : sm.teams) teams.push_back(team.members_mask);
        EXPECT_EQ(teams, run.teams);
        EXPECT_EQ(sm.name, run.name);
        EXPECT_EQ(sm.description, run.description);
        EXPECT_EQ(sm.scenario_version, run.version);
        EXPECT_EQ(sm.intended_for_multiplayer, run.multiplayer);
        EXPECT_EQ(sm.standard_victory_enabled, 1);
        EXPECT_FALSE(sm.victory_condition || sm.loss_condition);
        EXPECT_EQ(sm.num_levels, run.levels_after);
        EXPECT_EQ(back.geo->num_levels, run.levels_after);
        EXPECT_EQ(back.tiles.size(), m.tiles.size());

        // The middle section byte by byte: the scaffold's, with the new player-info entries
        // and the restriction parts of the reference bans.
        const Bytes want = smid.substr(0, block.start) + run.entries +
                           smid.substr(block.end, rstart - block.end) +
                           restriction_parts(0x05, 0x02, std::nullopt, 0xFD) + smid.substr(cin);
        // The player-info entries lie before the restriction block, so the expected bytes are
        // pieced together from the untouched stretches around these two. This also covers runs
        // whose base map had other entries to begin with.
        EXPECT_EQ(back.middle, want);
        EXPECT_EQ(back.middle, m.middle);
    }
}

TEST_F(Settings, VictoryTextsAndFailures) {
    struct Case {
        core::Json victory;
        std::int64_t standard;
        std::optional<std::string> win, loss;
    };
    // A missing standard key means 1, and both a boolean and a number are accepted for it.
    const Case cases[] = {
        {core::Json::object(), 1, std::nullopt, std::nullopt},
        {core::Json{{"standard", false}, {"victory_text", "Hold the centre"}}, 0, "Hold the centre", std::nullopt},
        {core::Json{{"standard", 1}, {"victory_text", ""}, {"loss_text", "Lose all towns"}}, 1, std::nullopt,
         "Lose all towns"},
    };
    for (const auto& c : cases) {
        Template t = base_template();
        t.victory = c.victory;
        H4CMap m = scaffold::build(76, 1);
        // An old text is put in first, so the first row shows that a template without a victory
        // text clears what the base map had instead of keeping it.
        m.scenario->victory_condition = h4c_scenario::TextBlock{"old"};
        map_settings::apply(m, t, base_options(), {});
        EXPECT_EQ(m.scenario->standard_victory_enabled, c.standard);
        EXPECT_EQ(m.scenario->victory_condition ? std::optional(m.scenario->victory_condition->text) : std::nullopt,
                  c.win);
        EXPECT_EQ(m.scenario->loss_condition ? std::optional(m.scenario->loss_condition->text) : std::nullopt,
                  c.loss);
    }

    Template t = base_template();
    // A team mask is made from positions in the player list, and colour 4 has none there, so the
    // settings must fail with the colour named.
    t.teams = {{0}, {4}};
    H4CMap m = scaffold::build(76, 1);
    EXPECT_EQ(error_of([&] { map_settings::apply(m, t, base_options(), {}); }),
              "team colour 4 is not among the template's players");
}

}  // namespace
}  // namespace brimsolt::mapfile
