// The selection table's soil test, weight and value; the cached pools and weighted picks;
// mountains, mines, towns, walk blockers and cosmetics picked from a small world.
#include <gtest/gtest.h>

#include <sstream>

#include "core/console.hpp"
#include "core/random.hpp"
#include "data/rmg_values.hpp"
#include "generator/map_state.hpp"
#include "placement/selection.hpp"
#include "placement/selection_fixture.hpp"
#include "placement/state.hpp"

namespace sel = brimsolt::placement::selection;
namespace tl = brimsolt::mapfile::template_lib;
using brimsolt::core::Random;
using sel::Pool;
using brimsolt::placement::testing::Json;
using brimsolt::placement::testing::names;
using brimsolt::placement::testing::Obj;
using brimsolt::placement::testing::offsets;
using brimsolt::placement::testing::same_state;
using brimsolt::placement::testing::World;

namespace {

// Seeds whose first uniform fraction lies just below and just above 0.25.
constexpr std::int64_t SEED_U_0_2496 = 403;
constexpr std::int64_t SEED_U_0_2505 = 3887;
// A seed whose first choice between two items takes the first.
constexpr std::int64_t SEED_FIRST_OF_TWO = 1;

// The names of a mountain list, with the size of each multi-cell one.
std::vector<std::string> mountain_names(const std::vector<sel::MountainItem>& list) {
    // The size is not the cell count: m_snow_big below has four cells over three rows and two
    // columns and is listed as "m_snow_big:3". A size of 1 is left out of the name.
    std::vector<std::string> out;
    for (const auto& m : list) out.push_back(m.entry->name + (m.size > 1 ? ":" + std::to_string(m.size) : ""));
    return out;
}

// A town record: a plain head, then (optionally) an owner block with its garrison flag and
// event scripts.
std::string town_record(const std::string& name, bool owner, bool garrison = false, bool events = false) {
    // A two-byte length, low byte first, then the characters. The high byte is fixed at zero, so a
    // text must stay below 256 characters.
    auto text = [](const std::string& t) {
        return std::string{static_cast<char>(t.size()), '\0'} + t;
    };
    std::string r(12, '\0');
    r += '\0';
    r += text(name);
    r += std::string(2, '\0');
    // The count of 2 keeps the zero byte, at which a plain literal would end.
    for (const char* part : {"town", "life", "grass"}) r += std::string("\x01\x00", 2) + text(part);
    r += std::string("\x02\x00", 2);
    // The garrison flag is the fourth byte behind the signature. Without an owner there is no
    // block at all, so the garrison argument then has no effect.
    if (owner) r += std::string(tl::OWNER_SIG) + '\x06' + std::string(2, '\0') + (garrison ? '\x01' : '\x00');
    if (events) r += "give_creature";
    return r;
}

// The facing is carried by the path alone, while the faction is also the subtype. The name in the
// record is the core, which lets a test tell which town it got back.
Obj town(const std::string& core, const std::string& faction, const std::string& facing, bool owner = true,
         bool garrison = false, bool events = false) {
    Obj o{core, faction, ""};
    o.type = "town";
    o.path = "towns/" + faction + "_" + facing + "_" + core + ".bin";
    o.blob = town_record(core, owner, garrison, events);
    o.size = 300;
    return o;
}

// There is no catalogue record, only a library entry, so these mines are found by type and
// subtype.
Obj mine(const std::string& core, const std::string& subtype) {
    Obj o{core, subtype, ""};
    o.type = "mine";
    o.size = 250;
    return o;
}

}  // namespace

TEST(SelectionTable, GroundsAndWeightsOfLibraryEntries) {
    // The entries cover each way a field can be without effect: no record, a frequency of zero or
    // null, and grounds that are null or an empty list. All of them end at weight 100 and at every
    // soil allowed, so a frequency of 0 does not switch an object off.
    World w({{"plain", "plain", ""},
             {"zero", "zero", "", Json{{"frequency", 0}}},
             {"seven", "seven", "", Json{{"frequency", 7}}},
             {"nulled", "nulled", "", Json{{"frequency", nullptr}, {"grounds", nullptr}}},
             {"picky", "picky", "", Json{{"grounds", {1, 7}}}},
             {"open", "open", "", Json{{"grounds", Json::array()}}}});
    struct Case {
        std::string name;
        double weight;
        std::vector<int> allowed;  // of the soils 0 to 8
    };
    const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<Case> cases = {
        {"plain", 100, all}, {"zero", 100, all}, {"seven", 7, all},
        {"nulled", 100, all}, {"picky", 100, {1, 7}}, {"open", 100, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& e = *w.entry(c.name);
        EXPECT_EQ(sel::_freq_of(*w.ctx, e), c.weight);
        std::vector<int> allowed;
        for (int soil : all)
            if (sel::_grounds_ok(*w.ctx, e, soil)) allowed.push_back(soil);
        EXPECT_EQ(allowed, c.allowed);
    }
}

TEST(SelectionTable, ValuesComeFromTheTableThenTheValueTables) {
    // "free" has a real value of 0, which must not be taken for a missing one. "dwelling" exists
    // in the catalogue only, so its value has to come from the table and not from a library entry.
    // The null value of "nulled" counts as missing and falls through to the value tables.
    World w({{"free", "free", "", Json{{"value", 0}}},
             {"dwelling", "", "", Json{{"value", 777}}, "creature_dwelling", false},
             {"nulled", "nulled", "", Json{{"value", nullptr}}}});
    EXPECT_EQ(sel::_sel_value(*w.ctx, "decorative", "free"), 0);
    EXPECT_EQ(sel::_sel_value(*w.ctx, "creature_dwelling"), 777);
    // An omitted subtype and an empty one name the same table entry.
    EXPECT_EQ(sel::_sel_value(*w.ctx, "creature_dwelling", ""), 777);
    EXPECT_EQ(sel::_sel_value(*w.ctx, "decorative", "nulled"),
              brimsolt::data::rmg_values::object_value("decorative", "nulled"));
    EXPECT_EQ(sel::_sel_value(*w.ctx, "mine", "no_such_mine"), brimsolt::data::rmg_values::object_value("mine", "no_such_mine"));
}

TEST(SelectionPools, APoolIsTheLandEntriesOfOneSubtypeAndBiomeCachedByKey) {
    // The kelp has no catalogue record here, so it is kept out of the land pool by its subtype and
    // not by a water flag.
    World w({{"kelp_a", "kelp", "grass"},
             {"bush_a", "bush", "grass"},
             {"bush_b", "bush", "snow"},
             {"bush_c", "bush", "grass"}});
    const Pool& bushes = sel::_pick_pool(*w.ctx, "decorative", "bush", "grass");
    EXPECT_EQ(names(bushes), (std::vector<std::string>{"bush_a", "bush_c"}));
    // Comparing addresses shows that the second call returns the stored pool and does not build an
    // equal one.
    EXPECT_EQ(&sel::_pick_pool(*w.ctx, "decorative", "bush", "grass"), &bushes);
    EXPECT_TRUE(sel::_pick_pool(*w.ctx, "decorative", "kelp", "grass").empty());  // a sea subtype
    EXPECT_TRUE(sel::_pick_pool(*w.ctx, "no_such_type", "bush", "grass").empty());
}

TEST(WeightedPick, OneUniformAgainstTheRunningWeights) {
    // Without a record "a" weighs 100, and "b" weighs 300, so "a" owns the first 100 / 400 = 0.25
    // of the range. A fraction of 0.2496 gives 99.84 and falls to "a"; 0.2505 gives 100.2 and
    // falls to "b".
    World w({{"a", "alpha", ""}, {"b", "beta", "", Json{{"frequency", 300}}}});
    const Pool pool = {w.entry("a"), w.entry("b")};
    struct Case {
        std::int64_t seed;
        std::string picked;
    };
    for (const Case& c : {Case{SEED_U_0_2496, "a"}, Case{SEED_U_0_2505, "b"}}) {
        SCOPED_TRACE(c.seed);
        w.ctx->rng.seed(c.seed);
        Random after(c.seed);
        after.random();
        // The seed is part of the key, so the second case does not reuse the candidates cached by
        // the first.
        EXPECT_EQ(sel::_weighted_pick(*w.ctx, pool, 1, {"k", static_cast<int>(c.seed)})->name, c.picked);
        EXPECT_TRUE(same_state(w.ctx->rng, after));
    }
}

TEST(WeightedPick, CandidatesAreCachedByKeyAlone) {
    World w({{"a", "alpha", "", Json{{"grounds", {2}}}}, {"b", "beta", "", Json{{"grounds", {3}}}}});
    const Pool a_only = {w.entry("a")};
    const Pool both = {w.entry("a"), w.entry("b")};
    // No entry may stand on soil 5: the whole pool is drawn from.
    EXPECT_EQ(sel::_weighted_pick(*w.ctx, a_only, 5, {"x", 5})->name, "a");
    // Pool and soil now both point to "b", yet the key was seen before, so its stored candidates
    // win. A caller must therefore put into the key whatever its pool and soil depend on.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(sel::_weighted_pick(*w.ctx, both, 3, {"x", 5})->name, "a");
    // The soil limits the candidates on the first call of a key.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(sel::_weighted_pick(*w.ctx, both, 3, {"y", 3})->name, "b");
}

TEST(WeightedPick, AnEmptyPoolDrawsNothingAndStaysEmpty) {
    World w({{"a", "alpha", ""}});
    const Random before = w.ctx->rng;
    EXPECT_EQ(sel::_weighted_pick(*w.ctx, {}, 1, {"e", 1}), nullptr);
    EXPECT_TRUE(same_state(w.ctx->rng, before));
    // The empty result is cached like any other: the same key stays without an entry even when a
    // filled pool is passed later.
    EXPECT_EQ(sel::_weighted_pick(*w.ctx, {w.entry("a")}, 1, {"e", 1}), nullptr);
    EXPECT_TRUE(same_state(w.ctx->rng, before));
}

namespace {

// Without a footprint the object gets no catalogue record at all, not a record with an empty
// footprint.
Obj mountain(const std::string& core, const std::string& biome, std::optional<Json> fp) {
    return {core, "mountain", biome, fp ? std::optional<Json>(Json{{"footprint_offsets", *fp}}) : std::nullopt};
}

}  // namespace

TEST(Mountains, EachSoilTakesTheFirstBiomeWithMountainsOfTheForm) {
    World w({mountain("m_grass_row", "grass", offsets({{1, 1}, {1, 2}, {1, 3}})),
             mountain("m_grass_off", "grass", offsets({{2, 1}})),  // one cell, not at (1, 1)
             mountain("m_rough", "rough", offsets({{1, 1}})),
             mountain("m_rough2", "rough", offsets({{1, 1}})),
             mountain("m_snow", "snow", offsets({{1, 1}})),
             mountain("m_snow_big", "snow", offsets({{1, 1}, {2, 1}, {2, 2}, {3, 1}})),
             mountain("m_desert", "desert", offsets({{1, 1}})),
             mountain("m_under", "subterranean", std::nullopt)});  // no footprint
    struct Case {
        int soil;
        std::vector<std::string> single;
        std::vector<std::string> multi;
    };
    const std::vector<std::string> rough = {"m_rough", "m_rough2"};
    const std::vector<std::string> grass_multi = {"m_grass_row:3"};
    // The two forms fall back separately. Soil 6 has its own single mountain, m_desert, but no
    // multi-cell one, so that list comes from the grass. The rough mountains are all single, so
    // the other soils take singles from rough and go on to grass for the row. m_grass_off and
    // m_under turn up in no list, as neither has a usable footprint for either form.
    const std::vector<Case> cases = {
        {1, rough, grass_multi},   {2, rough, grass_multi},         {3, rough, grass_multi},
        {4, rough, grass_multi},   {5, {"m_snow"}, {"m_snow_big:3"}}, {6, {"m_desert"}, grass_multi},
        {7, rough, grass_multi},   {8, rough, grass_multi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soil);
        EXPECT_EQ(mountain_names(sel::_mountains_by_block(*w.ctx, c.soil, true)), c.single);
        EXPECT_EQ(mountain_names(sel::_mountains_by_block(*w.ctx, c.soil, false)), c.multi);
    }
    // The cache tells the two forms of one soil apart; sharing an entry would hand multi-cell
    // mountains to a caller that has room for one cell.
    EXPECT_EQ(&sel::_mountains_by_block(*w.ctx, 6, true), &sel::_mountains_by_block(*w.ctx, 6, true));
    EXPECT_NE(&sel::_mountains_by_block(*w.ctx, 6, true), &sel::_mountains_by_block(*w.ctx, 6, false));
}

TEST(Mountains, TheFallbacksRunRoughGrassSnowLava) {
    World w({mountain("m_lava", "lava", offsets({{1, 1}})), mountain("m_snow", "snow", offsets({{1, 1}}))});
    // Soil 1 finds neither rough nor grass mountains and stops at snow, before lava. Soil 4 gets
    // lava although snow precedes it in the fallbacks, because its own biome is tried first.
    EXPECT_EQ(mountain_names(sel::_mountains_by_block(*w.ctx, 1, true)), (std::vector<std::string>{"m_snow"}));
    EXPECT_EQ(mountain_names(sel::_mountains_by_block(*w.ctx, 4, true)), (std::vector<std::string>{"m_lava"}));
    EXPECT_TRUE(sel::_mountains_by_block(*w.ctx, 1, false).empty());
}

TEST(Mountains, ASingleCellPickDrawsOnceWhenThereIsAMountain) {
    World w({mountain("m_snow", "snow", offsets({{1, 1}}))});
    Random after = w.ctx->rng;
    after.random();
    // The pick returns the record's bytes, which the world sets to "rec:" and the core unless told
    // otherwise.
    EXPECT_EQ(sel::_pick_1x1_mountain(*w.ctx, 5), "rec:m_snow");
    EXPECT_TRUE(same_state(w.ctx->rng, after));

    // A second world replaces the process-wide catalogue while the first is still alive, so the
    // first is not used from here on.
    World none({mountain("m_big", "snow", offsets({{1, 1}, {1, 2}}))});
    const Random before = none.ctx->rng;
    EXPECT_EQ(sel::_pick_1x1_mountain(*none.ctx, 5), std::nullopt);
    EXPECT_TRUE(same_state(none.ctx->rng, before));
}

TEST(MinePick, SubtypesOfAKindAreTriedInOrder) {
    struct Case {
        std::vector<Obj> mines;
        std::string kind;
        std::string subtype;  // of the entry returned; empty for none
    };
    // The library order of the mines does not decide, the kind's own list does: sawmill goes
    // before wood_mine and ore_pit before ore_mine, although both are added second. A name that is
    // not a kind is looked up as a subtype itself, so "ore_pit" does not reach the ore_mine
    // record. With no mines at all the result is null.
    const std::vector<Case> cases = {
        {{mine("wm", "wood_mine"), mine("lm", "lumber_mill")}, "wood_mine", "wood_mine"},
        {{mine("wm", "wood_mine"), mine("sm", "sawmill")}, "wood_mine", "sawmill"},
        {{mine("om", "ore_mine"), mine("op", "ore_pit")}, "ore_mine", "ore_pit"},
        {{mine("ml", "mercury_lab")}, "alchemists_lab", "mercury_lab"},
        {{mine("om", "ore_mine"), mine("op", "ore_pit")}, "ore_pit", "ore_pit"},  // not a kind: itself
        {{mine("am", "adamant_mine")}, "adamant_mine", "adamant_mine"},
        {{}, "gold_mine", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        World w(c.mines);
        auto e = sel::_mine_blob(*w.ctx, c.kind);
        EXPECT_EQ(e ? e->subtype : "", c.subtype);
    }
}

TEST(MinePick, AKindWithoutRecordsTakesAnyLandMineAndSaysSo) {
    World w({mine("gm", "gold_mine")});
    std::ostringstream out;
    brimsolt::core::ConsoleRedirect to(out);
    auto e = sel::_mine_blob(*w.ctx, "wood_mine");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->subtype, "gold_mine");
    // The text is compared whole, including the indent and the line end, so a change of wording
    // has to be made here too.
    EXPECT_EQ(out.str(), "    !! mine: no record of 'wood_mine', placing 'gold_mine' instead\n");
    // The buffer is emptied so that the next check sees the output of the second call alone, which
    // finds its own kind and must print nothing.
    out.str("");
    sel::_mine_blob(*w.ctx, "gold_mine");
    EXPECT_EQ(out.str(), "");
}

TEST(TownPick, TheFirstUsableTownOfTheFactionAndFacing) {
    // The order matters: the two unusable left towns of "life" come first, one with event scripts
    // and one without an owner block, so taking simply the first town would fail. The garrisoned
    // town precedes the plain one, so it is the answer until a garrison-free town is asked for.
    World w({town("events", "life", "left", true, false, true), town("ownerless", "life", "left", false),
             town("garrisoned", "life", "left", true, true), town("plain", "life", "left"),
             town("plain_r", "life", "right"), town("order_r", "order", "right")});
    struct Case {
        std::string faction;
        std::optional<std::string> facing;
        bool garrison_free;
        std::optional<std::string> record;  // the core of the town returned
        std::string facing_out;
    };
    const std::vector<Case> cases = {
        {"life", "left", false, "garrisoned", "left"},
        {"life", "left", true, "plain", "left"},
        {"life", "right", true, "plain_r", "right"},
        {"order", "right", false, "order_r", "right"},
        {"order", "left", false, std::nullopt, "left"},  // right towns are not looked at
        {"might", "left", false, std::nullopt, "left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faction + " " + c.facing.value_or("-"));
        const Random before = w.ctx->rng;
        auto [record, facing] = sel::_pick_town(*w.ctx, c.faction, c.facing, c.garrison_free);
        // The expected record is rebuilt from the name, so the comparison covers all its bytes and
        // shows that the pick returns them unchanged.
        EXPECT_EQ(record, c.record ? std::optional(town_record(*c.record, true, *c.record == "garrisoned")) : std::nullopt);
        EXPECT_EQ(facing, c.facing_out);
        EXPECT_TRUE(same_state(w.ctx->rng, before));  // a forced facing draws nothing
    }
}

TEST(TownPick, AnUnforcedFacingIsDrawnAndTheOtherTriedNext) {
    World w({town("order_r", "order", "right")});
    // A missing facing and an empty one both mean that the facing is free.
    for (const std::optional<std::string>& facing : {std::optional<std::string>(), std::optional<std::string>("")}) {
        w.ctx->rng.seed(SEED_FIRST_OF_TWO);  // draws "left"
        Random after(SEED_FIRST_OF_TWO);
        after.randbelow(2);
        auto [record, got] = sel::_pick_town(*w.ctx, "order", facing);
        EXPECT_EQ(record, town_record("order_r", true));
        EXPECT_EQ(got, "right");
        EXPECT_TRUE(same_state(w.ctx->rng, after));
        w.ctx->rng.seed(SEED_FIRST_OF_TWO);
        // With no town on either side the facing that was drawn is returned, not the one tried
        // last.
        EXPECT_EQ(sel::_pick_town(*w.ctx, "life", facing), std::make_pair(std::optional<std::string>(), std::string("left")));
    }
}

namespace {

Obj blocker(const std::string& core, const std::string& biome, std::optional<Json> rec = std::nullopt) {
    // The footprint is set last, so it replaces one given in the record: a blocker from here
    // always covers the single cell (1, 1).
    Json r = rec.value_or(Json::object());
    r["footprint_offsets"] = offsets({{1, 1}});
    return {core, core, biome, r};
}

}  // namespace

TEST(WalkBlockers, ASoilWithoutBlockersDrawsFromGrass) {
    // The wall covers two cells, so it belongs to the multi-cell blockers and must not show up
    // among the walk blockers.
    World w({blocker("bush", "grass"), blocker("cactus", "sand", Json{{"frequency", 300}}),
             {"wall", "wall", "grass", Json{{"footprint_offsets", offsets({{1, 1}, {1, 2}})}}}});
    for (int soil : {0, 2, 9}) {
        SCOPED_TRACE(soil);
        EXPECT_EQ(names(sel::_walk_blockers_for_soil(*w.ctx, soil)), (std::vector<std::string>{"bush"}));
        // The fallback hands out the very list stored for soil 1, not a copy, which is why
        // addresses are compared.
        EXPECT_EQ(&sel::_multicell_blockers_for_soil(*w.ctx, soil), &sel::_decor_pools(*w.ctx).blockers_multi.at(1));
        EXPECT_EQ(sel::_pick_walk_blocker(*w.ctx, soil), "rec:bush");
    }
    EXPECT_EQ(names(sel::_walk_blockers_for_soil(*w.ctx, 6)), (std::vector<std::string>{"cactus"}));
    // Weights are cached per soil as asked, one list per soil.
    sel::_pick_walk_blocker(*w.ctx, 6);
    // Soils 0, 2 and 9 share the grass blockers but each has a weight list under its own number.
    // Soil 1 has none, since no pick asked for it.
    EXPECT_EQ(brimsolt::placement::caches(*w.ctx).wbw_cache->weights,
              (std::map<int, std::vector<double>>{{0, {100}}, {2, {100}}, {6, {300}}, {9, {100}}}));
}

TEST(WalkBlockers, EveryPickDrawsOnceAndNoneWithoutBlockers) {
    World w({blocker("bush", "grass"), blocker("stone", "grass", Json{{"frequency", 300}})});
    Random after = w.ctx->rng;
    after.random();
    after.random();
    sel::_pick_walk_blocker(*w.ctx, 1);
    sel::_pick_walk_blocker(*w.ctx, 1);
    EXPECT_TRUE(same_state(w.ctx->rng, after));
    // The weights stand in the order of the blockers, 100 for the bush without a frequency and 300
    // for the stone; a different order would pair them with the wrong entries.
    EXPECT_EQ(brimsolt::placement::caches(*w.ctx).wbw_cache->weights.at(1), (std::vector<double>{100, 300}));

    World bare({blocker("cactus", "sand")});
    const Random before = bare.ctx->rng;
    EXPECT_EQ(sel::_pick_walk_blocker(*bare.ctx, 1), std::nullopt);
    EXPECT_TRUE(sel::_multicell_blockers_for_soil(*bare.ctx, 1).empty());
    EXPECT_TRUE(same_state(bare.ctx->rng, before));
}

TEST(Cosmetics, ThePoolHoldsTheBodilessEntriesOfTheSoilsGroupsHeavierFirst) {
    // The sea objects are there to be left out on a land soil. The nulls in bigbloom's record
    // count as set, so the world does not fill in its type and subtype, and its footprint stays
    // its own.
    World w({{"daisy", "flower", "grass", Json{{"frequency", 40}}},
             // A body of its own; its record names no type, so the other flowers keep none.
             {"bigbloom", "flower", "grass",
              Json{{"type", nullptr}, {"subtype", nullptr}, {"footprint_offsets", offsets({{1, 1}, {1, 2}})}}},
             {"tulip", "flower", "grass", Json{{"frequency", 40}}},
             {"fern", "fern", "grass", Json{{"frequency", 100}}},
             {"kelp", "kelp", "", Json{{"water", true}}},
             {"reef", "coral", "", Json{{"water", true}}}});
    // The palette groups by entry: daisy and tulip sum to 80 and come after the fern.
    std::vector<std::string> pool;
    for (const auto& [e, factor] : sel::_cosmetic_pool(*w.ctx, 1)) {
        pool.push_back(e->name);
        EXPECT_EQ(factor, 1);
    }
    EXPECT_EQ(pool, (std::vector<std::string>{"fern", "daisy", "tulip"}));
    EXPECT_EQ(&sel::_cosmetic_pool(*w.ctx, 1), &sel::_cosmetic_pool(*w.ctx, 1));
    // One draw over the selection frequencies (the flowers' table entry is daisy's: 40).
    Random ref = w.ctx->rng;
    // The order of the pool decides the result, since the draw yields an index: with weights 100,
    // 40 and 40 the fern takes the first 100 of 180.
    const std::vector<std::string> order = {"fern", "daisy", "tulip"};
    const std::string expected = "rec:" + order[ref.choices_index({100, 40, 40}, 1).front()];
    EXPECT_EQ(sel::_cosmetic_blob(*w.ctx, 1), expected);
    EXPECT_TRUE(same_state(w.ctx->rng, ref));
}

TEST(Cosmetics, SeaDecorationsAndMissingSoilsGiveNothing) {
    World w({{"kelp", "kelp", "", Json{{"water", true}}}, {"reef", "coral", "", Json{{"water", true}}}});
    // The context refers to this template, so the change reaches it after the world is built. It
    // is made before the first pool is asked for, because pools are cached.
    w.tmpl().has_water = true;
    std::vector<std::string> water;
    for (const auto& [e, factor] : sel::_cosmetic_pool(*w.ctx, 0)) water.push_back(e->name);
    EXPECT_EQ(water, (std::vector<std::string>{"reef"}));
    const Random before = w.ctx->rng;
    EXPECT_EQ(sel::_cosmetic_blob(*w.ctx, 4), std::nullopt);
    EXPECT_TRUE(same_state(w.ctx->rng, before));
    // The empty pool is cached as well, so a soil without decorations is not searched again.
    EXPECT_TRUE(brimsolt::placement::caches(*w.ctx).cos_cache->pools.contains(4));
}
