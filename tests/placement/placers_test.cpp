/*
 * Exercises _place on a small fixture state, checking its return value, how far it moves the
 * state's random stream, and what it leaves in the map records, the object list and placed_unique.
 * Random use is measured by copying s.rng before a call and comparing the copy with it afterwards.
 * Refusals are checked too: the refused monsters leave no map record and the refused box leaves no
 * event.
 */
#include "placement/placers.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "core/console.hpp"
#include "core/errors.hpp"
#include "mapfile/h4c_map.hpp"
#include "placement/catalog_fixture.hpp"
#include "placement/pandora.hpp"
#include "placement/placement_fixture.hpp"
#include "placement/state.hpp"

using namespace brimsolt;
using namespace brimsolt::placement;
using namespace brimsolt::placement::testing;

struct Placers : WithCatalogue {};

TEST_F(Placers, ArtifactPickDrawsOnceAndIsRememberedAsUnique) {
    auto ctx = make_context();
    MapState& s = *ctx;
    auto lib = library({entry("artifact", "sword"), entry("artifact", "shield")});
    s.lib = lib.get();
    // The copy replays the pick: one randbelow(2) over two entries in library order, so 0 means
    // the sword and 1 the shield. An extra draw inside _place would make the two states differ.
    core::Random replay = s.rng;
    const std::string want = replay.randbelow(2) == 0 ? "sword" : "shield";
    ASSERT_TRUE(_place(s, "artifact", 20, 30));
    EXPECT_TRUE(same_state(replay, s.rng));
    EXPECT_TRUE(s.placed_unique.count({"artifact", want}));
    EXPECT_EQ(s.objects.back().subtype, want);
    // A given entry makes no pick and ignores the filters.
    const core::Random before = s.rng;
    // The last artifact is the shield, which the sword filter would reject if it were applied.
    PlaceOptions given{.entry = s.lib->by_type["artifact"].back()};
    given.filter.subtype = "sword";
    ASSERT_TRUE(_place(s, "artifact", 20, 40, given));
    EXPECT_TRUE(same_state(before, s.rng));
    EXPECT_TRUE(s.placed_unique.count({"artifact", "shield"}));
    // Nothing passes the filter: refused without a draw.
    PlaceOptions none;
    none.filter.subtype = "axe";
    EXPECT_FALSE(_place(s, "artifact", 20, 50, none));
    EXPECT_TRUE(same_state(before, s.rng));
}

TEST_F(Placers, GuardCellsWaterAndTheArmyFallback) {
    auto ctx = make_context();
    MapState& s = *ctx;
    const auto monster = entry("random_monster", "", "monster-record");
    s.no_guard_cells = CellSet{{20, 30}};
    s.water_cells().insert(Cell{20, 34});
    EXPECT_FALSE(_place(s, "random_monster", 20, 30, {.entry = monster}));
    EXPECT_FALSE(_place(s, "random_monster", 20, 34, {.entry = monster}));
    EXPECT_TRUE(s.map->objects.empty());
    // The cell that refused this monster above accepts it once gate_guard is set.
    EXPECT_TRUE(_place(s, "random_monster", 20, 30, {.gate_guard = true, .entry = monster}));

    std::ostringstream out;
    core::ConsoleRedirect redirect(out);
    // Eight stacks are one over the limit of seven, so the army fails while the placement itself
    // still succeeds.
    std::vector<monster_army::ArmyStack> eight(8, monster_army::ArmyStack{std::int64_t{1}, 5});
    ASSERT_TRUE(_place(s, "random_monster", 20, 40, {.army = eight, .entry = monster}));
    EXPECT_EQ(out.str(),
              "    !! guard at (19, 39): specific army failed (ValueError: army needs 1..7 stacks, got 8) \u2014 "
              "placing a level-rolled monster\n");
    // The record sits at (19, 39), one less on both axes than the requested cell (20, 40). Apart
    // from its position it is the entry's own blob, so nothing of the rejected army reaches the
    // map.
    const std::string expected = mapfile::template_lib::patch_xy(monster->blob, 19, 39);
    EXPECT_EQ(s.map->objects.back(), expected);
    EXPECT_EQ(s.objects.back().blob, expected);
    EXPECT_TRUE(s.occ().has_flag(Cell{20, 40}, Occ::GUARD));
    EXPECT_TRUE(s.placed_unique.empty());
}

TEST_F(Placers, PandoraEventRolledBackOnRefusal) {
    auto ctx = make_context();
    MapState& s = *ctx;
    // The manager holds a pointer to the state's own stream, so comparing s.rng also catches draws
    // made through it.
    s.pandora = std::make_shared<pandora::PandoraManager>(&s.rng, std::string("en"));
    const auto box = entry("pandoras_box", "gold");
    // No reward: refused before any draw.
    const core::Random before = s.rng;
    EXPECT_FALSE(_place(s, "pandoras_box", 20, 30, {.entry = entry("pandoras_box", "empty")}));
    EXPECT_TRUE(same_state(before, s.rng));
    // The writer refuses (a gate-clear cell): the event goes again.
    s._gate_clear = CellSet{{20, 30}};
    EXPECT_FALSE(_place(s, "pandoras_box", 20, 30, {.entry = box}));
    EXPECT_TRUE(s.pandora->events.empty());
    ASSERT_TRUE(_place(s, "pandoras_box", 20, 36, {.entry = box}));
    ASSERT_EQ(s.pandora->events.size(), 1u);
    // The name is p1 although an earlier box was refused, so the rollback leaves no gap in the
    // numbering.
    EXPECT_EQ(s.pandora->events[0].first, "p1");
    EXPECT_EQ(s.objects.back().kind, "pandoras_box");
    EXPECT_TRUE(s._mirror_pandora.empty());
    EXPECT_TRUE(s.placed_unique.empty());
}

TEST_F(Placers, BankReachesItsManagerAndQuestTheUnbuiltPoolPlainly) {
    auto ctx = make_context();
    MapState& s = *ctx;
    const auto hut = entry("seers_hut", "sub_bone");
    s.zone_faction.erase(domain::ZoneId(1));
    EXPECT_FALSE(_place(s, "seers_hut", 20, 30, {.entry = hut}));
    EXPECT_FALSE(brimsolt::placement::caches(s).bank_mgr);
    s.zone_faction[domain::ZoneId(1)] = "life";
    // The hut's spot search finds a spot, so the bank manager is made and asked for the bank
    // (whose record files need not lie beside the tests).
    ASSERT_TRUE(_spot_guarded(s, domain::ZoneId(1), "seers_hut",
                              {.pad = 1, .near = Cell{20, 30}, .subtype = "sub_bone", .entry = hut}));
    // Success and a core::Error are both accepted here; what counts is that the manager exists
    // afterwards.
    try {
        _place(s, "seers_hut", 20, 30, {.entry = hut});
    } catch (const core::Error&) {
    }
    EXPECT_TRUE(brimsolt::placement::caches(s).bank_mgr);
    // This test sets up no artifact pool, so a quest hut must raise an error naming artifact_pool
    // instead of returning false.
    try {
        _place(s, "seers_hut", 20, 30, {.entry = entry("seers_hut", "quest_5000")});
        ADD_FAILURE() << "no error";
    } catch (const core::InternalError& e) {
        EXPECT_NE(std::string(e.what()).find("artifact_pool"), std::string::npos);
    }
}
