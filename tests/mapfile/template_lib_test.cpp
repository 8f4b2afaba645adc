// The record patchers, town buildings, starting heroes and the soil and sea fitness of
// library entries.
#include "mapfile/template_lib.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.hpp"
#include "core/random.hpp"
#include "data/scratch_dir.hpp"
#include "mapfile/record_builder.hpp"

namespace mapfile_template_lib_test {

namespace tl = brimsolt::mapfile::template_lib;
using brimsolt::core::Random;
using brimsolt::mapfile::testutil::le16;
using brimsolt::mapfile::testutil::lp_text;
using brimsolt::mapfile::testutil::plain_record;

namespace {

// Bytes are taken as unsigned char: a signed 0xFF would shift to a negative index into digits. Two
// bytes give five characters, as in "FF FF".
std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string raw(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

// A town: head, two body bytes, the owner block (owner 3, text "ab", garrison flag), then
// either the buildings flag 1 with a 12-byte mask or the flag 0 and one byte, then a tail.
std::string town(bool with_mask, int gflag = 0, const std::string& name = "Town") {
    // The signature takes 3 bytes and the text 4, a two-byte length and two letters, so the
    // offsets in the tests below add up as 3 + 1 + 4 + 1 from the block's start to the buildings
    // flag.
    std::string block = std::string(tl::OWNER_SIG) + raw({3}) + lp_text("ab") + raw({gflag});
    block += with_mask ? raw({1}) + std::string(12, '\x11') : raw({0, 0x55});
    return plain_record(name, "town", "life", "", 3, raw({0x7E, 0x7E}) + block + "TAIL");
}

// A record of `size` bytes, zero-filled after a 31-byte head, with `field` at `offset`.
std::string with_field(std::size_t size, std::size_t offset, const std::string& field) {
    std::string r = plain_record();
    r.resize(size, '\0');
    // As many bytes are replaced as the field has, so the record keeps its size as long as the
    // field ends within it; a field running past the end would lengthen it.
    r.replace(offset, field.size(), field);
    return r;
}

// A generator whose three choices between two bits pick the first (`first` true) or the
// second of every pair.
Random scripted(bool first) {
    // Seeds are tried in turn until the first three draws all fall on the wanted side: 0 for the
    // first of a pair, 1 for the second.
    for (std::int64_t seed = 0;; ++seed) {
        Random probe(seed);
        bool all = true;
        for (int i = 0; i < 3; ++i) all = all && ((probe.randbelow(2) == 0) == first);
        // The probe has spent its draws, so a new generator with the same seed is handed out, with
        // the three still to come.
        if (all) return Random(seed);
    }
}

// Both generators come in by value, so the draws made for the comparison leave the caller's
// untouched. Two equal outputs in a row stand for an equal state.
bool same_state(Random a, Random b) { return a.next_u32() == b.next_u32() && a.next_u32() == b.next_u32(); }

}  // namespace

// The three values are stored as 32-bit little-endian numbers at offsets 0, 4 and 8, so 0 to
// 4294967295 is accepted and anything outside is refused, not wrapped.
TEST(RecordPatchers, PatchXy) {
    const std::string r = std::string(40, '\x33');
    const std::string moved = tl::patch_xy(r, 5, 7, 1);
    EXPECT_EQ(hex(moved.substr(0, 12)), "05 00 00 00 07 00 00 00 01 00 00 00");
    EXPECT_EQ(moved.substr(12), r.substr(12));
    EXPECT_EQ(hex(tl::patch_xy(r, 4294967295LL, 0).substr(0, 4)), "FF FF FF FF");
    EXPECT_THROW(tl::patch_xy(r, -1, 0), brimsolt::core::ValueError);
    EXPECT_THROW(tl::patch_xy(r, 4294967296LL, 0), brimsolt::core::ValueError);
    EXPECT_THROW(tl::patch_xy(r, 0, 0, -1), brimsolt::core::ValueError);
}

TEST(RecordPatchers, ForceNeutralOwner) {
    // In the flagged form a 1 and one extra byte follow the owner. Making the owner 6 also turns
    // the field into the unflagged form, so 02 00 03 01 00 00 becomes 02 00 06 00 00 and the
    // record loses one byte.
    const std::string flagged = raw({2, 0, 3, 1, 0, 0});
    const std::string plain = raw({2, 0, 3, 0, 0});
    {
        const std::string r = with_field(80, 20, flagged);
        const std::string out = tl::force_neutral_owner(r);
        ASSERT_EQ(out.size(), r.size() - 1);
        EXPECT_EQ(hex(out.substr(20, 5)), "02 00 06 00 00");
        EXPECT_EQ(out.substr(25), r.substr(26));
    }
    {
        std::string r = with_field(80, 20, plain);
        const std::string out = tl::force_neutral_owner(r);
        r[22] = 6;
        EXPECT_EQ(out, r);
    }
    {
        // Only the flagged field changes when an unflagged one lies before it.
        std::string r = with_field(100, 20, plain);
        r.replace(60, 6, flagged);
        const std::string out = tl::force_neutral_owner(r);
        EXPECT_EQ(out.size(), r.size() - 1);
        EXPECT_EQ(out.substr(20, 5), plain);
        EXPECT_EQ(hex(out.substr(60, 5)), "02 00 06 00 00");
    }
    struct Case {
        const char* what;
        std::string record;
        bool changes;
    };
    // The limit applies to the last byte of the field, which may not pass offset 299: six bytes
    // from 295 end at 300 and stay, five from 295 end at 299 and change. A shorter record is
    // searched up to its end, and owners 6 and 7 are left as they are.
    const Case cases[] = {
        {"below offset 12", with_field(80, 8, plain), false},
        {"flagged ending at 300", with_field(320, 295, flagged), false},
        {"unflagged ending at 299", with_field(320, 295, plain), true},
        {"searched to the end of a short record", with_field(250, 245, plain), true},
        {"owner 6", with_field(80, 20, raw({2, 0, 6, 1, 0, 0})), false},
        {"owner 7", with_field(80, 20, raw({2, 0, 7, 0, 0})), false},
    };
    for (const auto& c : cases) EXPECT_EQ(tl::force_neutral_owner(c.record) != c.record, c.changes) << c.what;
}

TEST(RecordPatchers, StripPlayerLink) {
    const std::string link = std::string("\x06\x00player", 8);
    // Each link with its player byte takes 9 bytes and the none form 6, so the two replaced links
    // shorten the record by 6. The last link carries 6 and is kept.
    const std::string r = plain_record("n") + link + raw({2}) + "xx" + link + raw({5}) + link + raw({6});
    const std::string out = tl::strip_player_link(r);
    EXPECT_EQ(out.size(), r.size() - 6);
    EXPECT_EQ(out, plain_record("n") + std::string("\x04\x00none", 6) + "xx" + std::string("\x04\x00none", 6) + link + raw({6}));
    EXPECT_EQ(tl::strip_player_link(plain_record("n")), plain_record("n"));
}

TEST(RecordPatchers, TownOwnerBlock) {
    // With empty names the head is 31 bytes, and names add their lengths to it; 20 bytes can't
    // hold a head.
    EXPECT_EQ(tl::_town_body_start(plain_record()), 31u);
    EXPECT_THROW(tl::_town_body_start(plain_record().substr(0, 20)), brimsolt::core::FormatError);
    for (bool mask : {false, true}) {
        const std::string t = town(mask);
        EXPECT_EQ(tl::get_town_owner(t), 3);
        EXPECT_EQ(tl::town_has_garrison(t), false);
        const std::string owned = tl::set_town_owner(t, 1);
        EXPECT_EQ(owned.size(), t.size());
        EXPECT_EQ(tl::get_town_owner(owned), 1);
        EXPECT_EQ(tl::set_town_owner(t, tl::NEUTRAL)[tl::_town_body_start(t) + 2 + 3], tl::NEUTRAL);
    }
    // The owner is stored in one byte, so 256 is refused.
    EXPECT_THROW(tl::set_town_owner(town(false), 256), brimsolt::core::ValueError);
    EXPECT_EQ(tl::town_has_garrison(town(false, 1)), true);
    EXPECT_EQ(tl::town_has_garrison(town(false, 2)), false);
    // A signature inside the name (in the head) is no owner block.
    const std::string sig_in_name = plain_record(std::string(tl::OWNER_SIG) + "\x04", "town");
    EXPECT_EQ(tl::get_town_owner(sig_in_name), std::nullopt);
    EXPECT_EQ(tl::town_has_garrison(sig_in_name), std::nullopt);
    EXPECT_EQ(tl::set_town_owner(sig_in_name, 2), sig_in_name);
    // A record that ends inside the owner block is an error.
    const std::string cut = plain_record("", "town") + std::string(tl::OWNER_SIG) + "\x03\x05";
    // After the owner 3 only the first byte of the two-byte text length is left, so the garrison
    // flag can't be reached.
    EXPECT_THROW(tl::town_has_garrison(cut), brimsolt::core::FormatError);
}

TEST(RecordPatchers, RandomTownOwnerAndEvents) {
    const std::string none_form = std::string("\x04\x00none\x08\x00", 8) + raw({9, 9});
    const std::string player_form = std::string("\x06\x00player", 8) + raw({4});
    const std::string r = plain_record("rt") + player_form + none_form;
    // The none form is taken even though a player form comes before it, and the player form stays
    // as it was. The owner is cut to its low byte, 262 - 256 = 6, followed by a zero byte.
    const std::string out = tl::set_random_town_owner(r, 262);
    EXPECT_EQ(out.substr(0, r.size() - 2), r.substr(0, r.size() - 2));
    EXPECT_EQ(hex(out.substr(r.size() - 2)), "06 00");
    const std::string only_player = plain_record("rt") + player_form;
    EXPECT_EQ(hex(tl::set_random_town_owner(only_player, 2).substr(only_player.size() - 1)), "02");
    EXPECT_EQ(tl::set_random_town_owner(plain_record("rt"), 2), plain_record("rt"));

    EXPECT_TRUE(tl::town_has_events(town(false) + "give_creature"));
    EXPECT_TRUE(tl::town_has_events(town(false) + "Comp bonus"));
    EXPECT_TRUE(tl::town_has_events(town(false) + "Comp Bonus"));
    EXPECT_FALSE(tl::town_has_events(town(false) + "COMP BONUS GIVE_CREATURE"));
}

TEST(TownBuildings, SetTownBuildings) {
    const std::string mask = "ABCDEFGHIJKL";
    {
        const std::string t = town(true);
        const std::string out = tl::set_town_buildings(t, mask);
        ASSERT_EQ(out.size(), t.size());
        const std::size_t p = tl::_town_body_start(t) + 2 + 3 + 1 + 4 + 1;  // bflag
        EXPECT_EQ(out.substr(0, p + 1), t.substr(0, p + 1));
        EXPECT_EQ(out.substr(p + 1, 12), mask);
        EXPECT_EQ(out.substr(p + 13), "TAIL");
    }
    {
        const std::string t = town(false);
        const std::string out = tl::set_town_buildings(t, mask);
        ASSERT_EQ(out.size(), t.size() + 11);
        const std::size_t p = t.size() - 4 - 2;  // bflag, then the byte 55
        EXPECT_EQ(out.substr(0, p), t.substr(0, p));
        EXPECT_EQ(out.substr(p), "\x01" + mask + "TAIL");
    }
    EXPECT_EQ(tl::set_town_buildings(town(false, 1), mask), town(false, 1));
    EXPECT_EQ(tl::set_town_buildings(plain_record(), mask), plain_record());
    {
        // A record that ends inside its mask is refused, never lengthened.
        const std::string t = town(true);
        const std::size_t p = tl::_town_body_start(t) + 2 + 3 + 1 + 4 + 1;  // bflag
        // The first cut leaves the flag with no mask byte behind it, the second leaves 11 of the
        // 12. With p + 13 bytes the mask is whole, and the lack of a tail doesn't matter.
        for (std::size_t keep : {p + 1, p + 12}) {
            SCOPED_TRACE(keep);
            EXPECT_THROW(tl::set_town_buildings(t.substr(0, keep), mask), brimsolt::core::FormatError);
        }
        EXPECT_EQ(tl::set_town_buildings(t.substr(0, p + 13), mask), t.substr(0, p + 1) + mask);
    }
    for (const std::string& bad : {std::string(11, 'x'), std::string(13, 'x')}) {
        // The length of the mask is checked before the record is searched, so a record with no
        // owner block gives the same error.
        for (const std::string& r : {town(true), plain_record()}) {
            try {
                tl::set_town_buildings(r, bad);
                ADD_FAILURE() << "no error";
            } catch (const brimsolt::core::ValueError& e) {
                EXPECT_STREQ(e.what(), "building mask must be 12 bytes");
            }
        }
    }
}

TEST(TownBuildings, Presets) {
    auto mask_of = [](const std::string& t) { return hex(t.substr(t.size() - 4 - 12, 12)); };
    Random rng(1);
    const Random before = rng;
    EXPECT_EQ(mask_of(tl::set_town_preset(town(true), "village_t1")), "00 31 00 00 00 00 FF FF FF FF FF 07");
    EXPECT_EQ(mask_of(tl::set_town_preset(town(true), "city", "life", &rng)), "08 33 00 00 00 00 FF FF FF FF FF 07");
    EXPECT_TRUE(same_state(rng, before));
    // An unknown preset name and no preset at all both leave the town alone, while big_city
    // without a generator is an error.
    EXPECT_EQ(tl::set_town_preset(town(true), "castle"), town(true));
    EXPECT_EQ(tl::set_town_preset(town(true), std::nullopt), town(true));
    EXPECT_THROW(tl::set_town_preset(town(true), "big_city", "life"), brimsolt::core::ValueError);

    struct Case {
        const char* faction;
        bool first;
        const char* mask;
    };
    // Each draw picks one bit of a pair, in hex 40 or 80 in the second byte, then 01 or 02 and 04
    // or 08 in the third. First picks give 33 + 40 = 73 and 30 + 05 = 35; second picks give 33 +
    // 80 = B3 and 30 + 0A = 3A. For might the third byte lacks the 30. An unknown faction gets the
    // same mask as life.
    const Case cases[] = {
        {"life", true, "08 73 35 00 00 00 FF FF FF FF FF 07"},
        {"life", false, "08 B3 3A 00 00 00 FF FF FF FF FF 07"},
        {"might", true, "08 73 05 00 00 02 FF FF FF FF FF 07"},
        {"might", false, "08 B3 0A 00 00 02 FF FF FF FF FF 07"},
        {"nowhere", true, "08 73 35 00 00 00 FF FF FF FF FF 07"},
    };
    for (const auto& c : cases) {
        Random r = scripted(c.first);
        Random expect_after = r;
        for (int i = 0; i < 3; ++i) expect_after.randbelow(2);
        const tl::Mask m = tl::big_city_mask(c.faction, r);
        EXPECT_EQ(hex(std::string(m.begin(), m.end())), c.mask) << c.faction;
        EXPECT_TRUE(same_state(r, expect_after)) << "three draws";
        Random again = scripted(c.first);
        EXPECT_EQ(mask_of(tl::set_town_preset(town(true), "big_city", c.faction, &again)), c.mask);
    }
}

TEST(StartingHero, MadeFromTheTemplate) {
    brimsolt::testing::ScratchDir dir;
    // The 42 filler makes the bytes that the hero code writes stand out from those it copies.
    const std::string tmpl(40, '\x42');
    tl::detail::use_hero_template(dir.write("hero.bin", tmpl));
    Random rng(5);
    const auto hero = tl::make_starting_hero(3, "order", rng, 10, 20, 1);
    ASSERT_TRUE(hero);
    ASSERT_EQ(hero->size(), tmpl.size());
    EXPECT_EQ(hex(hero->substr(0, 12)), "0A 00 00 00 14 00 00 00 00 00 00 00");
    EXPECT_EQ((*hero)[15], 3);
    EXPECT_EQ(hex(hero->substr(21, 5)).substr(0, 5), "FF FF");
    EXPECT_TRUE((*hero)[23] == 2 || (*hero)[23] == 3);
    EXPECT_EQ(static_cast<unsigned char>((*hero)[24]), 255);
    EXPECT_EQ((*hero)[25], 1);
    EXPECT_EQ(hero->substr(26), tmpl.substr(26));
    EXPECT_EQ(hero->substr(12, 3), tmpl.substr(12, 3));

    Random might(7);
    Random after = might;
    // randbelow(1) can only give 0 but may still use up generator output; the copy makes the same
    // call so that both end in the same state.
    after.randbelow(1);
    EXPECT_EQ((*tl::make_starting_hero(0, "might", might))[23], 10);
    EXPECT_TRUE(same_state(might, after));  // one draw, also for a single class

    Random untouched(9);
    const Random copy = untouched;
    EXPECT_EQ(tl::make_starting_hero(0, "elves", untouched), std::nullopt);
    EXPECT_EQ(tl::make_starting_hero(0, "", untouched), std::nullopt);
    // An unknown or empty faction returns before the draw, so the generator isn't moved.
    EXPECT_TRUE(same_state(untouched, copy));
    EXPECT_THROW(tl::make_starting_hero(0, "life", untouched, -1), brimsolt::core::ValueError);

    // The hero code writes up to byte 25, so a template needs at least 26 bytes; this one is one
    // short.
    tl::detail::use_hero_template(dir.write("short.bin", std::string(25, '\0')));
    EXPECT_THROW(tl::make_starting_hero(0, "life", untouched), brimsolt::core::FormatError);
    tl::detail::use_hero_template(dir.path() / "missing.bin");
    EXPECT_THROW(tl::make_starting_hero(0, "life", untouched), brimsolt::core::FileNotFoundError);
    // The override outlives the test, so it is cleared here; otherwise later code that makes a
    // hero would still look for missing.bin.
    tl::detail::use_hero_template({});
}

TEST(SoilFitness, InferBlobSoils) {
    struct Case {
        const char* type;
        const char* subtype;
        const char* biome;
        const char* path;
        std::optional<tl::SoilSet> soils;
    };
    using S = tl::SoilSet;
    // The rows show what wins: tavern and winter_lodge over biome and path, a decorative entry's
    // biome over its path (snow with a Lava path gives 5, no biome gives 4), and iceberg over
    // redwood when the path has both. No match means no soil set.
    const Case cases[] = {
        {"tavern", "", "snow", "Objects/Snow/Tavern.bin", S{3}},
        {"pathfinder", "winter_lodge", "grass", "", S{5}},
        {"decorative", "tree", "Autumn", "", S{1, 7}},
        {"decorative", "tree", "dead", "", S{1, 3, 4, 7}},
        {"decorative", "tree", "pine", "", S{1, 7}},
        {"decorative", "geyser", "", "", S{4}},
        {"decorative", "statue", "snow", "Objects/Lava/x.bin", S{5}},
        {"decorative", "statue", "", "Objects/Lava/x.bin", S{4}},
        {"hut", "", "", "Objects\\Snow\\Hut.bin", S{5}},
        {"hut", "", "", "objects/Lava Flows-Mud/hut.bin", S{4}},
        {"hut", "", "", "objects/Spires of Ice/hut.bin", S{5}},
        {"hut", "", "", "objects/big_iceberg_hut.bin", S{5}},
        {"hut", "", "", "objects/redwood_and_iceberg.bin", S{5}},
        {"hut", "", "", "objects/old_redwood.bin", S{1}},
        {"hut", "", "", "objects/misc/hut.bin", std::nullopt},
    };
    for (const auto& c : cases) {
        tl::LibEntry e;
        e.type = c.type;
        e.subtype = c.subtype;
        e.biome = c.biome;
        e.path = c.path;
        EXPECT_EQ(tl::infer_blob_soils(e), c.soils) << c.type << " " << c.subtype << " " << c.biome << " " << c.path;
        // Without a soil set the entry fits every soil from 0 to 8; with one, just the soils in
        // the set.
        for (int soil = 0; soil <= 8; ++soil)
            EXPECT_EQ(tl::soil_ok(e, soil), !c.soils || c.soils->count(soil)) << c.path << " " << soil;
    }
    // Slash, backslash and dot all split, and the parts are lower-cased; an empty part between two
    // slashes is kept.
    EXPECT_EQ(tl::_path_components("A\\B.c/D"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(tl::_path_components("x//y"), (std::vector<std::string>{"x", "", "y"}));
}

TEST(SoilFitness, IsSea) {
    auto entry = [](const char* type, const char* subtype) {
        tl::LibEntry e;
        e.type = type;
        e.subtype = subtype;
        return e;
    };
    EXPECT_EQ(tl::SEA_TYPES().size(), 15u);
    EXPECT_TRUE(tl::is_sea(entry("cartographer", "")));
    EXPECT_TRUE(tl::is_sea(entry("whirlpool", "")));
    EXPECT_TRUE(tl::is_sea(entry("treasure", "sea_chest")));
    EXPECT_TRUE(tl::is_sea(entry("decorative", "kelp")));
    EXPECT_FALSE(tl::is_sea(entry("treasure", "treasure_chest")));
    EXPECT_FALSE(tl::is_sea(entry("town", "sea_chest")));
    EXPECT_FALSE(tl::is_sea(entry("decorative", "whale")));
}

TEST(RecordPatchers, EveryPatcherOnTheHandBuiltRecords) {
    struct Case {
        const char* what;
        std::string record;
        std::size_t neutral_len, stripped_len, buildings_len;
        std::optional<int> owner;
        std::optional<bool> garrison;
    };
    // This field is the kind force_neutral_owner looks for, not a town owner block, so that
    // patcher takes one byte away while get_town_owner finds nothing.
    const std::string flagged_owner = with_field(80, 40, raw({2, 0, 4, 1, 0, 0}));
    const std::string linked = plain_record("n") + std::string("\x06\x00player", 8) + raw({1});
    // For the signature in the name, 39 is the 31-byte head plus 3 for the signature, 1 for the x
    // and 4 for the word town.
    const Case cases[] = {
        {"31-byte minimum", plain_record(), 31, 31, 31, std::nullopt, std::nullopt},
        {"town without a mask", town(false), town(false).size(), town(false).size(), town(false).size() + 11, 3, false},
        {"town with a mask", town(true), town(true).size(), town(true).size(), town(true).size(), 3, false},
        {"town with a garrison", town(false, 1), town(false).size(), town(false).size(), town(false).size(), 3, true},
        {"signature in the name", plain_record(std::string(tl::OWNER_SIG) + "x", "town"), 39, 39, 39, std::nullopt, std::nullopt},
        {"flagged owner field in the body", flagged_owner, 79, 80, 80, std::nullopt, std::nullopt},
        {"player link", linked, linked.size(), linked.size() - 3, linked.size(), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tl::patch_xy(c.record, 1, 2, 3).size(), c.record.size());
        EXPECT_EQ(tl::force_neutral_owner(c.record).size(), c.neutral_len);
        EXPECT_EQ(tl::strip_player_link(c.record).size(), c.stripped_len);
        EXPECT_EQ(tl::set_town_buildings(c.record, std::string(12, '\x01')).size(), c.buildings_len);
        EXPECT_EQ(tl::get_town_owner(c.record), c.owner);
        EXPECT_EQ(tl::town_has_garrison(c.record), c.garrison);
        EXPECT_EQ(tl::set_town_owner(c.record, 5).size(), c.record.size());
        EXPECT_EQ(tl::get_town_owner(tl::set_town_owner(c.record, 5)), c.owner ? std::optional<int>(5) : std::nullopt);
    }
}

}  // namespace mapfile_template_lib_test
