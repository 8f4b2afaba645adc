// The centre town on a hand-drawn centre zone with the shipped records: the deepest block
// of the zone as the search's start, ties to the larger cell, the neutral owner, the preset,
// the clear disc, and the faction drawn when the zone has none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generator/context_fixture.hpp"
#include "layout/passages_fixture.hpp"
#include "mapfile/h4c_map.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/context_services.hpp"
#include "placement/selection.hpp"
#include "stages/towns/towns.hpp"
#include "stages/towns_fixture.hpp"

namespace {

using brimsolt::core::Cell;
using brimsolt::core::Random;
using brimsolt::domain::ZoneId;
using brimsolt::layout::testing::Drawn;
using brimsolt::layout::testing::ORIGIN;
using brimsolt::stages::towns::TownsStage;
namespace tl = brimsolt::mapfile::template_lib;

// A context whose centre zone 0 is a block of `rows` x `cols` cells drawn at ORIGIN.
struct Centre {
    Drawn d;
    Centre(int rows, int cols, int owned = 0, int neutral = 1, std::optional<std::string> preset = std::nullopt)
        : d(brimsolt::generator::testing::cross(76, true),
            std::vector<std::string>(static_cast<std::size_t>(rows), std::string(static_cast<std::size_t>(cols), '0'))) {
        auto& zone = d.tmpl.zones.at(ZoneId(0));
        zone.owned_towns = owned;
        zone.neutral_towns = neutral;
        zone.town_preset = std::move(preset);
        brimsolt::placement::install_cell_services(*d.ctx);
        d->lib = &brimsolt::stages::towns::testing::shipped_library();
        d->occ().sync_aux(*d);
    }
    std::vector<Cell> towns() { return d->town_pos.at(ZoneId(0)); }
};

TEST(CentreTown, StandsAtTheDeepestBlockNeutralWithItsClearDisc) {
    // 20 x 21 cells: the blocks at drawing (7, 7) and (7, 8) are equally deep; the larger wins.
    Centre w(20, 21);
    const std::string faction = w.d->zone_faction.at(ZoneId(0));
    TownsStage().run(*w.d);
    ASSERT_EQ(w.towns().size(), 1u);
    const Cell spot = w.towns()[0];
    EXPECT_EQ(spot - ORIGIN, (Cell{7, 8}));
    const std::string& record = w.d->map->objects.back();
    EXPECT_EQ(tl::get_town_owner(record), tl::NEUTRAL);
    const std::string& facing = w.d->cell_facing().at(spot);
    EXPECT_TRUE(facing == "left" || facing == "right");
    EXPECT_EQ(w.d->objects.back().faction, faction);
    for (const Cell off : {Cell{6, 0}, Cell{0, -6}, Cell{4, 4}, Cell{-4, -4}})
        EXPECT_TRUE(w.d->cells->is_reserved(spot + off));
    EXPECT_FALSE(w.d->no_guard_cells);
    EXPECT_EQ(w.d->map->objects.size(), 1u);  // no starting hero
}

TEST(CentreTown, OwnedCountsStillGiveOneNeutralTownAndAPresetIsApplied) {
    Centre w(20, 20, 2, 0, "city");
    TownsStage().run(*w.d);
    ASSERT_EQ(w.towns().size(), 1u);
    const std::string& record = w.d->map->objects.back();
    EXPECT_EQ(tl::get_town_owner(record), tl::NEUTRAL);
    // The garrison-free record of the faction and facing, made neutral, with the preset.
    Drawn probe(brimsolt::generator::testing::cross(76, true), {"0"});
    probe->lib = w.d->lib;
    const std::string faction = w.d->zone_faction.at(ZoneId(0));
    const auto picked = brimsolt::placement::selection::_pick_town(*probe, faction,
                                                                  w.d->cell_facing().at(w.towns()[0]), true);
    ASSERT_TRUE(picked.first);
    const std::string want = tl::set_town_preset(tl::set_town_owner(*picked.first, tl::NEUTRAL), "city", faction);
    EXPECT_EQ(record.substr(12), want.substr(12));
}

TEST(CentreTown, DrawsItsFactionWhenTheZoneHasNoneAndNothingWithoutTowns) {
    Centre w(20, 20);
    w.d->zone_faction.erase(ZoneId(0));
    // Only the centre zone has cells: the outer zones draw their angle and nothing else.
    Random replay = w.d->rng;
    for (int i = 0; i < 4; ++i) replay.uniform(0, 1);
    const std::vector<std::string> facings = {"left", "right"};
    const std::string faction = replay.choice(brimsolt::generator::FACTIONS());
    const std::string facing = replay.choice(facings);
    TownsStage().run(*w.d);
    ASSERT_EQ(w.towns().size(), 1u);
    EXPECT_EQ(w.d->objects.back().faction, faction);
    EXPECT_EQ(w.d->cell_facing().at(w.towns()[0]), facing);
    EXPECT_EQ(w.d->rng.next_u32(), replay.next_u32());

    Centre none(20, 20, 0, 0);
    Random before = none.d->rng;
    TownsStage()._place_centre_town(*none.d);
    EXPECT_TRUE(none.towns().empty());
    EXPECT_EQ(none.d->rng.next_u32(), before.next_u32());
}

}  // namespace
