/*
 * Checks the parts of the treasure stage one at a time, with small hand-written tables in place of
 * a real map. The parts follow the path of a fill: a catalogue table is sorted into pools, a
 * zone's overrides adjust them, a picker draws a kind by weight, caps and spacing decide whether
 * it may stand, and a plan shares out the budget that the report line sums up. Tallies, the random
 * generator and the spot supply are handed in from outside and shared, so several tests use two
 * callers on one tally, or a second generator with the same seed that must stay in step.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "authoring/resolve.hpp"
#include "core/errors.hpp"
#include "core/random.hpp"
#include "data/catalog.hpp"
#include "stages/treasure/treasure.hpp"

namespace brimsolt::stages::treasure {
namespace {

namespace fs = std::filesystem;
using data::catalog::SelectionEntry;

// Only the value must be given. A null frequency ends up as a weight of 100 in the pool, as the
// shrine and corpse rows of the first test rely on.
SelectionEntry sel(core::Json value, core::Json freq = nullptr, core::Json enabled = true) {
    SelectionEntry e;
    e.value = std::move(value);
    e.frequency = std::move(freq);
    e.enabled = std::move(enabled);
    return e;
}

// Each list here rules out a different row of the table in the first test: tavern is missing from
// the safe types, artifact c from the library, artifact b is banned, shrine is kept from filling
// and boat belongs to the sea. Changing one entry changes which rule that test covers.
PoolInputs inputs() {
    PoolInputs in;
    in.safe = {"treasure", "artifact", "campfire", "shrine", "corpse", "magic_gem", "boat"};
    in.fill_exclude = {"shrine"};
    in.lib_ts = {{"treasure", ""}, {"artifact", "a"}, {"artifact", "b"}, {"campfire", ""}, {"corpse", ""},
                 {"magic_gem", ""}, {"shrine", "x"}, {"boat", ""}, {"treasure", "chest"}, {"treasure", "gold"}};
    in.banned_arts = {"b"};
    in.is_sea = [](const std::string& t, const std::string&) { return t == "boat"; };
    in.bodiless_pickup = [](const std::string& t, const std::string&) { return t != "artifact"; };
    return in;
}

TEST(TreasurePools, KeepPlaceableSafeKindsInCatalogueOrder) {
    core::OrderedMap<std::string, SelectionEntry> table;
    table.insert_or_assign("campfire|", sel(500, 0));          // frequency 0 weighs 100
    table.insert_or_assign("artifact|a", sel(3000, 20));
    table.insert_or_assign("artifact|b", sel(3000, 20));       // banned
    table.insert_or_assign("artifact|c", sel(3000, 20));       // not in the library
    table.insert_or_assign("shrine|x", sel(800));              // never used to fill
    table.insert_or_assign("boat|", sel(100));                 // a sea object
    table.insert_or_assign("tavern|", sel(100));               // not a pool type
    table.insert_or_assign("treasure", sel(nullptr, 40));      // no bar, no value: a filler
    table.insert_or_assign("treasure|chest", sel(900, 10, false));  // disabled
    table.insert_or_assign("corpse|", sel(-5));                // negative: in no pool
    table.insert_or_assign("magic_gem|", sel(700, 30));
    table.insert_or_assign("treasure|gold", sel(250, 60));
    const Pools p = build_pools(table, inputs());
    // The order is that of insertion into the table, not of value or weight. The corpse worth -5
    // is still listed here; it is the reward, filler and mate lists below that leave it out.
    const std::vector<PoolEntry> pool{{"campfire", "", 100, 500}, {"artifact", "a", 20, 3000},
                                      {"treasure", "", 40, 0},    {"corpse", "", 100, -5},
                                      {"magic_gem", "", 30, 700}, {"treasure", "gold", 60, 250}};
    EXPECT_EQ(p.pool, pool);
    // The sign of the value splits the pool: above 0 is a reward, exactly 0 a filler. So pool[2]
    // goes to the fillers and pool[3], at -5, to neither.
    EXPECT_EQ(p.reward_all, (std::vector<PoolEntry>{pool[0], pool[1], pool[4], pool[5]}));
    EXPECT_EQ(p.filler_all, (std::vector<PoolEntry>{pool[2]}));
    // Mates: small bodiless pickups, without gems, corpses and campfires.
    EXPECT_EQ(p.mate_all, (std::vector<PoolEntry>{pool[5]}));
}

TEST(TreasurePools, ZoneOverridesBlockAndReweight) {
    // The pools are written by hand, so the test does not depend on build_pools and can use types
    // such as prison and windmill that the inputs above do not admit.
    Pools p;
    p.reward_all = {{"artifact", "a", 20, 3000}, {"artifact", "b", 20, 2500}, {"treasure", "", 50, 600},
                    {"prison", "", 10, 1200},     {"windmill", "", 10, 900}};
    p.filler_all = {{"flowers", "", 100, 0}};
    p.mate_all = {{"treasure", "", 50, 600}};
    struct Case {
        const char* name;
        std::function<void(authoring::resolve::OverrideTables&)> edit;
        std::vector<std::string> reward_types;  // type|subtype|frequency|value
    };
    // Turns entries into text so that a failed comparison is readable. The frequency is cast to
    // int because std::to_string of a double would print 20.000000; a fraction would be cut off,
    // so the cases keep to whole weights.
    auto listing = [](const std::vector<PoolEntry>& v) {
        std::vector<std::string> out;
        for (const auto& e : v)
            out.push_back(e.type + "|" + e.subtype + "|" + std::to_string(static_cast<int>(e.frequency)) + "|" +
                          std::to_string(e.value));
        return out;
    };
    // The edits use two forms of key: "type|*" covers every subtype, while "type|subtype" names
    // one pair, with nothing after the bar for an empty subtype.
    const std::vector<Case> cases{
        {"no overrides", [](auto&) {},
         {"artifact|a|20|3000", "artifact|b|20|2500", "treasure||50|600", "prison||10|1200", "windmill||10|900"}},
        {"whole type blocked", [](auto& o) { o.blocked.insert("artifact|*"); },
         {"treasure||50|600", "prison||10|1200", "windmill||10|900"}},
        {"one kind blocked", [](auto& o) { o.blocked.insert("artifact|b"); },
         {"artifact|a|20|3000", "treasure||50|600", "prison||10|1200", "windmill||10|900"}},
        {"pair beats type", [](auto& o) {
             // The wildcard sets both artifacts to 100, then the pair key lifts artifact a to 4000
             // and leaves b at 100. The frequency of 0 for treasure stays 0 in the zone's list,
             // whereas build_pools turns a 0 from the catalogue into 100.
             o.value.insert_or_assign("artifact|*", 100);
             o.value.insert_or_assign("artifact|a", 4000);
             o.freq.insert_or_assign("treasure|", 0);
         },
         {"artifact|a|20|4000", "artifact|b|20|100", "treasure||0|600", "prison||10|1200", "windmill||10|900"}},
    };
    for (const Case& k : cases) {
        // Fresh tables for each case, so that no edit carries over. The shared pools p are reused,
        // which also shows that zone_pools leaves its input as it was.
        authoring::resolve::OverrideTables ov;
        k.edit(ov);
        const ZonePools z = zone_pools(p, ov, 1000);
        EXPECT_EQ(listing(z.reward), k.reward_types) << k.name;
    }
    authoring::resolve::OverrideTables ov;
    // Whether a kind is a reward or a filler was settled when the pools were built. Sorting again
    // after the overrides would move both of these kinds to the other list.
    ov.value.insert_or_assign("windmill|*", 0);       // a reward set to 0 stays a reward
    ov.value.insert_or_assign("flowers|*", 50);       // a filler raised stays a filler
    const ZonePools z = zone_pools(p, ov, 1000);
    EXPECT_EQ(z.reward.back().value, 0);
    EXPECT_EQ(z.filler.front().value, 50);
    EXPECT_EQ(z.cheapest_reward, 0);
    // Cheap visitables: worth at most gmin, no pickup, no prison.
    EXPECT_EQ(listing(z.cheap_vis), std::vector<std::string>{"windmill||10|0"});
    // With no reward at all the cheapest value falls back to 1, which differs from the 0 that a
    // real reward set to 0 gives above.
    EXPECT_EQ(zone_pools(Pools{}, ov, 1000).cheapest_reward, 1);
}

TEST(TreasureCaps, CountZoneAndMapLimits) {
    // A limit of 0 forbids the kind outright, so prison is refused before anything has been
    // counted.
    CapTable zone_cap{{"artifact|a", 2}, {"scroll|*", 3}, {"prison|", 0}};
    CapTable map_cap{{"pandoras_box|*", 1}, {"treasure|chest", 1}};
    OnMapTally on_map;
    UsedTally used_a;
    // The caps work on the caller's tallies: used_a belongs to this zone alone, while on_map is
    // passed to the caps of the other zones too.
    Caps a(used_a, zone_cap, map_cap, on_map);
    EXPECT_TRUE(a.ok("artifact", "a"));
    // Asking with ok counts nothing; only took does. That is why the second question still passes
    // with one artifact counted, and the third fails once the count reaches 2.
    a.took("artifact", "a");
    EXPECT_TRUE(a.ok("artifact", "a"));
    a.took("artifact", "a");
    EXPECT_FALSE(a.ok("artifact", "a"));
    EXPECT_TRUE(a.ok("artifact", "b"));
    EXPECT_FALSE(a.ok("prison", ""));
    a.took("scroll", "x");
    a.took("scroll", "x");
    a.took("scroll", "y");
    // The type limit of 3 adds up all subtypes: two of x and one of y use it up, so even z, which
    // was never taken, is refused.
    for (const char* s : {"x", "y", "z"}) EXPECT_FALSE(a.ok("scroll", s)) << s;
    a.took("pandoras_box", "gold");
    a.took("treasure", "chest");
    EXPECT_EQ(on_map.by_type.at("scroll"), 3);
    EXPECT_EQ((on_map.by_pair.at({"scroll", "x"})), 2);

    UsedTally used_b;
    Caps b(used_b, zone_cap, map_cap, on_map);
    EXPECT_FALSE(b.ok("pandoras_box", "other"));  // the map tally is shared
    EXPECT_FALSE(b.ok("treasure", "chest"));
    // The map limit on the chest is for that pair only, so a treasure of another subtype passes.
    // Likewise the three scrolls taken in the first zone do not weigh on this one, since their
    // limit is per zone.
    EXPECT_TRUE(b.ok("treasure", ""));
    EXPECT_TRUE(b.ok("scroll", "x"));
    // A question must not leave an entry with a zero count in the tally.
    EXPECT_TRUE(used_b.empty());

    // Without a zone limit a kind may appear 9999 times.
    UsedTally used_c{{{"gem", ""}, 9998}};
    // The tally starts one short of the default limit: 9998 is accepted, took makes it 9999, and
    // the next question is refused.
    Caps c(used_c, zone_cap, map_cap, on_map);
    EXPECT_TRUE(c.ok("gem", ""));
    c.took("gem", "");
    EXPECT_FALSE(c.ok("gem", ""));
}

// An answer given once must follow every later count: one of another subtype under a type
// limit, and one counted by the caps of another zone under a map-wide limit.
TEST(TreasureCaps, AnswersFollowLaterCounts) {
    CapTable zone_cap{{"scroll|*", 2}, {"artifact|a", 1}};
    CapTable map_cap{{"pandoras_box|*", 1}, {"treasure|chest", 1}};
    OnMapTally on_map;
    UsedTally used_a, used_b;
    Caps a(used_a, zone_cap, map_cap, on_map);
    Caps b(used_b, zone_cap, map_cap, on_map);
    // One step: asker is questioned about a kind, taker counts another, and asker is questioned
    // again. before and after are the two expected answers.
    struct Case {
        const char* what;
        Caps* taker;
        const char* t;
        const char* sub;
        Caps* asker;
        const char* at;
        const char* asub;
        bool before, after;
    };
    // The rows run in order on the same two caps and build on each other. The scroll limit of 2 is
    // reached by y in the first row and z in the second, so reordering or removing a row changes
    // the answers expected later.
    const Case cases[] = {
        {"first scroll", &a, "scroll", "y", &a, "scroll", "x", true, true},
        {"second scroll fills the type", &a, "scroll", "z", &a, "scroll", "x", true, false},
        {"another type leaves it", &a, "gem", "", &a, "artifact", "a", true, true},
        {"the pair fills", &a, "artifact", "a", &a, "artifact", "a", true, false},
        {"other zone's box, map type", &a, "pandoras_box", "gold", &b, "pandoras_box", "exp", true, false},
        {"other zone's chest, map pair", &a, "treasure", "chest", &b, "treasure", "chest", true, false},
        {"the zone tally stays apart", &a, "scroll", "w", &b, "scroll", "x", true, true},
    };
    for (const Case& c : cases) {
        // A kind's record held across the count, as the tier filling holds it, answers alike.
        Caps::Kind& kind = c.asker->kind(c.at, c.asub);
        EXPECT_EQ(c.asker->ok(c.at, c.asub), c.before) << c.what;
        EXPECT_EQ(c.asker->ok(kind), c.before) << c.what;
        // The count goes through took by name, not through the held record. The record must
        // therefore see changes made elsewhere, even by the caps of another zone.
        c.taker->took(c.t, c.sub);
        EXPECT_EQ(c.asker->ok(kind), c.after) << c.what;
        EXPECT_EQ(c.asker->ok(c.at, c.asub), c.after) << c.what;
    }
}

// A supply that offers no cells and only notes what it is told was placed, so the spacing can be
// tested without a map.
struct Recorder : SpotSupply {
    std::vector<Cell> placed;
    std::optional<Cell> take_free(MapState&, const placement::FreeGeometry&, const ZoneId&, bool, double) override {
        return std::nullopt;
    }
    void requeue(Cell) override {}
    void mark_placed(Cell c) override { placed.push_back(c); }
};

TEST(TreasureSpacing, IsSquareStrictAndTellsTheSupply) {
    Recorder supply;
    PileSpacing s({4.0, 2.5}, supply);
    // The bucket width is never below 8 in these cases, and a larger distance is rounded up: 4.0
    // gives 8, and 12.5 gives 13 further down.
    EXPECT_EQ(s.bucket(), 8);
    s.add({10, 10});
    struct Case {
        int r, c;
        bool free;
    };
    // The distance is the larger of the row and column offsets, and only a smaller one than asked
    // blocks. From (10, 10), cell (14, 10) is 4 away and free, while (13, 13) is 3 away and
    // blocked, though its straight-line distance of about 4.24 would pass. The last cell checks
    // that negative coordinates work.
    for (const Case& k : {Case{14, 10, true}, Case{10, 14, true}, Case{13, 13, false}, Case{6, 13, true},
                          Case{7, 7, false}, Case{10, 10, false}, Case{-5, -5, true}}) {
        EXPECT_EQ(s.free(k.r, k.c, 4.0), k.free) << k.r << "," << k.c;
    }
    PileSpacing t({4.0}, supply);
    // With buckets of 8, cell (7, 7) falls in bucket (0, 0) and (8, 8) in bucket (1, 1). They are
    // only 1 apart, so looking in one bucket alone would miss the conflict.
    t.add({7, 7});  // a diagonal neighbour bucket still blocks
    EXPECT_FALSE(t.free(8, 8, 4.0));
    // Adding a cell twice is accepted, and the supply hears of it both times.
    t.add({7, 7});
    EXPECT_EQ(supply.placed, (std::vector<Cell>{{10, 10}, {7, 7}, {7, 7}}));
    EXPECT_EQ(PileSpacing({12.5, 3.0}, supply).bucket(), 13);
    EXPECT_EQ(PileSpacing({6.9}, supply).bucket(), 8);
    // Without any distance there is no bucket width to derive, so an empty list is an error rather
    // than a default.
    EXPECT_THROW(PileSpacing({}, supply), core::InternalError);
}

TEST(TreasurePicker, DrawsAGroupThenAMember) {
    const std::set<TypeSub> none;
    const std::set<std::string> unique{"artifact"};
    UsedTally used;
    // Three groups: treasure (treasure and campfire together), artifact, windmill.
    const std::vector<PoolEntry> cands{{"treasure", "", 30, 500}, {"artifact", "a", 10, 3000},
                                       {"campfire", "", 90, 400}, {"windmill", "", 0, 900}};
    core::Random rng(7);
    const ZonePicker picker(rng, none, unique, 2.0, used, std::nullopt);
    // A second generator with the same seed repeats by hand the draws that the picker should make.
    // The number and order of draws are thus part of what is tested, because one draw more or less
    // would shift everything generated afterwards.
    core::Random replay(7);
    for (int i = 0; i < 20; ++i) {
        const auto pk = picker.pick_in(cands);
        // Group weights: means 60, 10 and 1 (a frequency of 0 weighs 1).
        const std::size_t g = replay.choices_index(std::vector<double>{60.0, 10.0, 1.0}, 1).front();
        std::size_t m = 0;
        // Treasure and campfire share a group whose weight is the mean (30 + 90) / 2 = 60, and are
        // then weighed 30 to 90 against each other. A group with one member still uses up a draw,
        // which the else branch mirrors.
        if (g == 0) m = replay.choices_index(std::vector<double>{30.0, 90.0}, 1).front();
        else replay.random();
        const std::vector<std::vector<std::string>> names{{"treasure", "campfire"}, {"artifact"}, {"windmill"}};
        ASSERT_TRUE(pk);
        EXPECT_EQ(pk->type, names[g][m]);
    }
    EXPECT_EQ(rng.next_u32(), replay.next_u32());
    EXPECT_FALSE(picker.pick_in({}));
}

TEST(TreasurePicker, PenaltyFreshnessAndOncePerMap) {
    std::set<TypeSub> placed{{"artifact", "a"}};
    const std::set<std::string> unique{"artifact"};
    UsedTally used{{{"treasure", ""}, 2}};
    core::Random rng(3);
    const ZonePicker pen(rng, placed, unique, 2.0, used, std::nullopt);
    // Two treasures are already taken in the zone, so with a penalty of 2 the weight falls to a
    // quarter, from 40 to 10. A frequency of 0 first counts as 1 and then gives 0.25; campfire has
    // not been taken and keeps its 40.
    EXPECT_DOUBLE_EQ(pen.entry_weight({"treasure", "", 40, 1}), 10.0);
    EXPECT_DOUBLE_EQ(pen.entry_weight({"treasure", "", 0, 1}), 0.25);
    EXPECT_DOUBLE_EQ(pen.entry_weight({"campfire", "", 40, 1}), 40.0);
    // An artifact already on the map is passed over while its group has another.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(pen.pick_in({{"artifact", "a", 90, 1}, {"artifact", "b", 1, 1}})->subtype, "b");
    // When the group has nothing but kinds already on the map, one of them is picked again instead
    // of returning no pick.
    EXPECT_EQ(pen.pick_in({{"artifact", "a", 90, 1}})->subtype, "a");
    // With a penalty of 1 or less, a kind not yet taken in the zone wins.
    const ZonePicker fresh(rng, placed, unique, 1.0, used, std::nullopt);
    EXPECT_DOUBLE_EQ(fresh.entry_weight({"treasure", "", 40, 1}), 40.0);
    // The weights of 1000 to 1 show that this is a filter and not a matter of odds: treasure,
    // already taken, is left out as long as campfire is fresh.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(fresh.pick_in({{"treasure", "", 1000, 1}, {"campfire", "", 1, 1}})->type, "campfire");
    // A single candidate still costs two draws.
    core::Random a(11), b(11);
    const ZonePicker one(a, placed, unique, 2.0, used, std::nullopt);
    one.pick_in({{"windmill", "", 5, 1}});
    // One draw for the group and one for the member, although neither leaves a choice.
    b.random();
    b.random();
    EXPECT_EQ(a.next_u32(), b.next_u32());
}

TEST(TreasurePicker, DwellingsOfTheZonesFaction) {
    core::Random rng(1);
    const std::set<TypeSub> none;
    const std::set<std::string> unique;
    UsedTally used;
    const ZonePicker open(rng, none, unique, 2.0, used, std::nullopt);
    // The set limits creature dwellings only; a windmill passes whatever its subtype. Without a
    // set, as in the picker above, every dwelling asked about here is accepted.
    const ZonePicker faction(rng, none, unique, 2.0, used, std::set<std::string>{"imp_den"});
    EXPECT_TRUE(open.dw_ok("creature_dwelling", "troll_cave"));
    EXPECT_TRUE(faction.dw_ok("creature_dwelling", "imp_den"));
    EXPECT_FALSE(faction.dw_ok("creature_dwelling", "troll_cave"));
    EXPECT_TRUE(faction.dw_ok("windmill", "troll_cave"));
}

TEST(TreasureTables, GroupsAndKinds) {
    // A type without an alias forms a group under its own name.
    EXPECT_EQ(group_of("artifact"), "artifact");
    for (const char* t : {"medicine_wagon", "campfire", "corpse", "treasure"}) EXPECT_EQ(group_of(t), "treasure");
    // The sizes are fixed on purpose: adding or removing an entry in these tables must be matched
    // here.
    EXPECT_EQ(TYPE_GROUP_ALIAS().size(), 21u);
    EXPECT_EQ(_PICKUP_TYPES().size(), 14u);
    EXPECT_TRUE(_PICKUP_TYPES().contains("prison"));
    EXPECT_FALSE(_PICKUP_TYPES().contains("seers_hut"));
    EXPECT_FALSE(_SEAL_ON_CELL_EXTRA().contains("seers_hut"));
}

struct LimitFiles : ::testing::Test {
    // The process id keeps test processes that run at the same time out of each other's folder.
    fs::path dir = fs::temp_directory_path() / ("brimsolt_limits_" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    // The stream is a temporary, so the file is closed by the end of the statement and can be read
    // at once. Writing a name again replaces the old text.
    void write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
};

TEST_F(LimitFiles, TheFirstFileThatExistsDecides) {
    EXPECT_TRUE(detail::read_limits(dir).empty());
    // A number written as 1.0 counts as a whole limit and is read as 1.
    write("nexus_max_per_zone.json", R"({"max_per_zone": {"artifact|*": 2, "scroll|x": 1.0}})");
    EXPECT_EQ(detail::read_limits(dir), (CapTable{{"artifact|*", 2}, {"scroll|x", 1}}));
    // object_limits.json comes first and decides by merely existing: without a max_per_zone entry
    // the result is empty, and the limits in the other file are not used.
    write("object_limits.json", R"({"other": 1})");
    EXPECT_TRUE(detail::read_limits(dir).empty());
    write("object_limits.json", R"({"max_per_zone": {"prison|": 0}, "about": "x"})");
    EXPECT_EQ(detail::read_limits(dir), (CapTable{{"prison|", 0}}));
}

TEST_F(LimitFiles, AnUnreadableFileIsAnErrorNamingIt) {
    // A valid second file lies beside the broken one, so quietly falling back to it would return
    // limits and fail the test.
    write("nexus_max_per_zone.json", R"({"max_per_zone": {"artifact|*": 2}})");
    for (const char* text : {"{not json", "[1, 2]", R"({"max_per_zone": [1]})", R"({"max_per_zone": {"a|*": 1.5}})",
                             R"({"max_per_zone": {"a|*": "2"}})"}) {
        write("object_limits.json", text);
        // Caught by hand rather than with EXPECT_THROW, because the message must also name the
        // file.
        try {
            detail::read_limits(dir);
            ADD_FAILURE() << text;
        } catch (const core::Error& e) {
            EXPECT_NE(std::string(e.what()).find("object_limits.json"), std::string::npos) << e.what();
        }
    }
}

TEST(TreasureLimits, TheShippedFileHoldsWholeLimits) {
    detail::reset_limits();
    const CapTable& limits = max_per_zone();
    EXPECT_FALSE(limits.empty());
    // Comparing addresses checks that a second call returns the same table, not a new one.
    EXPECT_EQ(&limits, &max_per_zone());
    for (const auto& [key, n] : limits) {
        EXPECT_NE(key.find('|'), std::string::npos) << key;
        EXPECT_GE(n, 0) << key;
    }
}

TEST(TreasurePlan, SharesTheBudgetByAsk) {
    const Band low{10, 30, 2}, high{30, 90, 1};
    // The ask of a band is its mean value times its number: 60 times 1 for high and 20 times 2 for
    // low, 100 in total. The budget of 300 is split in that ratio, 180 to 120. Tiers are ordered
    // by their maximum, highest first.
    const TierPlan p = tier_plan({low, high}, 400, 300);
    EXPECT_EQ(p.tiers, (std::vector<Band>{high, low}));
    EXPECT_EQ(p.counts.at(high), 1);
    EXPECT_EQ(p.counts.at(low), 2);
    EXPECT_DOUBLE_EQ(p.asks.at(high), 60.0);
    EXPECT_DOUBLE_EQ(p.asks.at(low), 40.0);
    EXPECT_DOUBLE_EQ(p.ask_total, 100.0);
    EXPECT_DOUBLE_EQ(p.tier_budget.at(high), 180.0);
    EXPECT_DOUBLE_EQ(p.tier_budget.at(low), 120.0);
    // A thin band still plans one object; equal max values keep template order; twins share.
    const Band a{5, 90, 1}, b{50, 90, 1};
    const TierPlan q = tier_plan({low, a, b, a}, 200, 0);
    EXPECT_EQ(q.tiers, (std::vector<Band>{a, b, a, low}));
    EXPECT_EQ(q.counts.at(a), 1);
    // The maps are keyed by the band itself, so the two equal bands a have one entry between them,
    // although tiers lists both.
    EXPECT_EQ(q.counts.size(), 3u);
    EXPECT_DOUBLE_EQ(q.tier_budget.at(a), 0.0);
    const TierPlan zero = tier_plan({{0, 0, 1}}, 400, 500);
    // A band worth nothing asks for 0, but the total is held at 1, so that sharing the budget does
    // not divide by zero; the band's share is then 0.
    EXPECT_DOUBLE_EQ(zero.ask_total, 1.0);
    EXPECT_DOUBLE_EQ(zero.tier_budget.at({0, 0, 1}), 0.0);
}

TEST(TreasureReport, NamesTheZoneInSixColumnsAndFlagsAShortFill) {
    ZoneFill f;
    f.added = 900;
    f.npiles = 3;
    f.placed = 5;
    f.mates = 2;
    f.n_double = 1;
    f.n_triple = 0;
    f.n_big = 0;
    EXPECT_EQ(report_line(ZoneId(3), f, 4, 6, 1000),
              "    fill[     3]: +900 value (3 piles, +5 reward obj, +2 fill.mates [1x2 0x3 0x4+], +0 loose-res, "
              "+4 filler, 6 types, budget 1000)");
    // Text names are padded on the right and numbers on the left. A name longer than six
    // characters is printed whole.
    EXPECT_EQ(report_line(ZoneId("ab"), f, 0, 1, 1001).substr(0, 30), "    fill[ab    ]: +900 value (");
    EXPECT_NE(report_line(ZoneId("north_west"), f, 0, 1, 1001).find("fill[north_west]"), std::string::npos);
    // 900 of 1000 passes without the mark above, and 900 of 1001 gets it, which puts the border at
    // nine tenths of the budget.
    EXPECT_NE(report_line(ZoneId(3), f, 0, 1, 1001).find("budget 1001, SHORT)"), std::string::npos);
    // A budget of 0 is met by adding nothing, so it is not reported as short.
    f.added = 0;
    EXPECT_EQ(report_line(ZoneId(3), f, 0, 0, 0).find("SHORT"), std::string::npos);
}

}  // namespace
}  // namespace brimsolt::stages::treasure
