/*
 * Checks which terrain a faction gets on native and on plain soils, and how a terrain chosen by
 * hand is adjusted.
 */
#include "reference/factions.hpp"

#include <gtest/gtest.h>

namespace rf = brimsolt::reference::factions;

TEST(Factions, TerrainOnNativeAndPlainSoils) {
    struct Case {
        const char* faction;
        int native;
        int plain;
    };
    // On plain soils order, might and chaos change to 7, while the other three keep their native
    // terrain.
    const Case cases[] = {
        {"life", 1, 1}, {"nature", 1, 1}, {"order", 5, 7}, {"death", 4, 4}, {"might", 2, 7}, {"chaos", 3, 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rf::faction_terrain(c.faction), c.native) << c.faction;
        EXPECT_EQ(rf::faction_terrain(c.faction, true), c.native) << c.faction;
        EXPECT_EQ(rf::faction_terrain(c.faction, false), c.plain) << c.faction;
    }
    // Names are matched exactly, so a capital or a leading space makes them unknown. The fallback
    // is then returned as given, even sand on plain soils.
    for (const char* unknown : {"Order", "", "elves", " life"}) {
        EXPECT_EQ(rf::faction_terrain(unknown), rf::T_GRASS) << unknown;
        EXPECT_EQ(rf::faction_terrain(unknown, false, rf::T_SAND), rf::T_SAND) << unknown;
        EXPECT_EQ(rf::faction_terrain(unknown, true, std::nullopt), std::nullopt) << unknown;
    }
    // A known faction ignores the fallback, here an empty one.
    EXPECT_EQ(rf::faction_terrain("order", false, std::nullopt), rf::T_DIRT);
    EXPECT_EQ(rf::FACTIONS, (std::vector<std::string>{"life", "nature", "order", "death", "might", "chaos"}));
}

TEST(Factions, AuthoredTerrainTurnsOnlySandToDirtOnPlainSoils) {
    for (int terrain = 0; terrain <= 8; ++terrain) {
        EXPECT_EQ(rf::authored_terrain(terrain), terrain);
        EXPECT_EQ(rf::authored_terrain(terrain, false), terrain == rf::T_SAND ? rf::T_DIRT : terrain) << terrain;
    }
}
