// The pickers over the shipped record library and catalogue: every land soil has cosmetics,
// walk blockers and mountains, every mine kind a record of its own, every faction a town of
// each facing, and every land animal a record.
#include <gtest/gtest.h>

#include <algorithm>

#include "generator/context_fixture.hpp"
#include "generator/map_state.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/selection.hpp"
#include "placement/services_fixture.hpp"
#include "stages/decor/decor.hpp"

namespace sel = brimsolt::placement::selection;
namespace tl = brimsolt::mapfile::template_lib;
using brimsolt::generator::testing::cross;
using brimsolt::generator::testing::make_state;

namespace {

// The library is built on the first call and then shared by both tests. Being static, it outlives
// the contexts that keep its address in lib.
tl::TemplateLib& shipped() {
    static tl::TemplateLib lib;
    return lib;
}

}  // namespace

TEST(ShippedSelection, EveryLandSoilHasDecorationsBlockersAndMountains) {
    auto t = cross();
    auto ctx = brimsolt::placement::testing::serviced(make_state(t));
    ctx->lib = &shipped();
    // The trace names the soil in a failure, and since the checks are EXPECTs, one soil without
    // records does not hide gaps in the later ones.
    for (int soil = 1; soil <= 8; ++soil) {
        SCOPED_TRACE(soil);
        EXPECT_FALSE(sel::_cosmetic_pool(*ctx, soil).empty());
        EXPECT_TRUE(sel::_cosmetic_blob(*ctx, soil).has_value());
        EXPECT_TRUE(sel::_pick_walk_blocker(*ctx, soil).has_value());
        EXPECT_TRUE(sel::_pick_1x1_mountain(*ctx, soil).has_value());
        // The false asks for mountains without the single-cell restriction; the single-cell one
        // has its own picker above.
        EXPECT_FALSE(sel::_mountains_by_block(*ctx, soil, false).empty());
    }
}

TEST(ShippedSelection, MineKindsTownsAndAnimalsHaveRecords) {
    auto t = cross();
    auto ctx = brimsolt::placement::testing::serviced(make_state(t));
    ctx->lib = &shipped();
    // Each kind is paired with the subtypes its picked record may carry: for ore_mine, either
    // ore_pit or ore_mine passes, but sawmill fails.
    const std::vector<std::pair<std::string, std::vector<std::string>>> kinds = {
        {"ore_mine", {"ore_pit", "ore_mine"}}, {"wood_mine", {"sawmill", "wood_mine", "lumber_mill"}},
        {"crystal_mine", {"crystal_mine"}},    {"sulfur_mine", {"sulfur_mine"}},
        {"gem_mine", {"gem_mine"}},            {"alchemists_lab", {"alchemists_lab", "mercury_lab"}},
        {"gold_mine", {"gold_mine"}},
    };
    for (const auto& [kind, subtypes] : kinds) {
        SCOPED_TRACE(kind);
        auto e = sel::_mine_blob(*ctx, kind);
        // The subtype is read through e next, so a null has to stop here. That ends the whole
        // test, leaving later kinds, the towns and the animals unchecked.
        ASSERT_NE(e, nullptr);
        EXPECT_NE(std::find(subtypes.begin(), subtypes.end(), e->subtype), subtypes.end());
    }
    for (const std::string& faction : brimsolt::generator::FACTIONS()) {
        for (const char* facing : {"left", "right"}) {
            SCOPED_TRACE(faction + " " + facing);
            EXPECT_TRUE(sel::_pick_town(*ctx, faction, std::string(facing)).first.has_value());
        }
    }
    for (const auto& animal : brimsolt::stages::decor::DecorStage::LAND_ANIMALS()) {
        tl::Filter f;
        f.subtype = std::string(animal.subtype);
        // With land_only off, an animal's record is looked up by subtype without that restriction.
        f.land_only = false;
        EXPECT_NE(shipped().get("decorative", ctx->rng, f), nullptr) << animal.subtype;
    }
}
