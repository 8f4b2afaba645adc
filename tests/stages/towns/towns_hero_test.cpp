// Starting heroes and the no-guard ring of the town stage, on hand-drawn zones: where the hero
// stands for each kind of gate, the dry-cell passes and the apron on maps with water, the
// failure of a hero that the steps leave outside its zone, and the 81-cell squares.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.hpp"
#include "layout/passages_fixture.hpp"
#include "mapfile/h4c_map.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/placement.hpp"
#include "stages/mirror/mirror.hpp"
#include "stages/towns/towns.hpp"

namespace {

using brimsolt::core::Cell;
using brimsolt::core::Random;
using brimsolt::domain::ZoneId;
using brimsolt::grid::cell_set::CellSet;
using brimsolt::layout::testing::Drawn;
using brimsolt::layout::testing::four_zones;
using brimsolt::stages::towns::TownsStage;
namespace tl = brimsolt::mapfile::template_lib;

// A 16 x 16 block of zone 1 with a barrier cell at drawing (11, 8); the town stands at (4, 4).
std::vector<std::string> block_rows() {
    std::vector<std::string> rows(16, std::string(16, '1'));
    rows[11][8] = '#';
    return rows;
}
constexpr Cell TOWN{4, 4};

struct Block {
    Drawn d{four_zones({}), block_rows()};
    TownsStage stage;

    Cell at(Cell drawing) const { return Drawn::at(drawing.r, drawing.c); }
    void wet(std::initializer_list<Cell> drawing) {
        for (const Cell& c : drawing) d->water_cells().insert(at(c));
    }
    std::optional<Cell> place(Cell town_visit, const std::string& faction = "life") {
        const Cell spot = at(TOWN);
        return stage._place_starting_hero(*d, spot, town_visit, spot + town_visit, 0, faction, ZoneId(1));
    }
};

TEST(Hero, StandsOnTheFirstDryCandidateStraightOutFromTheGate) {
    struct Case {
        Cell town_visit;
        std::vector<Cell> wet;  // drawing cells made water beforehand
        Cell hero;              // drawing cell
    };
    // Outward steps: (5, 2) down, (2, 0) left, (0, 3) up, (3, 3) none.
    const std::vector<Case> cases = {
        {{5, 2}, {}, {9, 6}},
        {{5, 2}, {{9, 6}}, {10, 6}},
        {{5, 2}, {{9, 6}, {10, 6}}, {11, 6}},
        {{2, 0}, {{6, 4}}, {6, 3}},
        {{0, 3}, {{4, 7}}, {3, 7}},
        {{3, 3}, {}, {7, 7}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "gate offset (" << k.town_visit.r << ", " << k.town_visit.c << ")");
        Block fresh;
        for (const Cell& c : k.wet) fresh.wet({c});
        // A water cell of another corner keeps the map wet without touching the apron.
        fresh.wet({{15, 15}});
        Random replay = fresh.d->rng;
        const std::optional<Cell> hero = fresh.place(k.town_visit);
        ASSERT_TRUE(hero);
        EXPECT_EQ(*hero, fresh.at(k.hero));
        const std::string want = tl::patch_xy(*tl::make_starting_hero(0, "life", replay), hero->r, hero->c, 0);
        ASSERT_EQ(fresh.d->map->objects.size(), 1u);
        EXPECT_EQ(fresh.d->map->objects.back(), want);
        EXPECT_TRUE(fresh.d->cells->is_reserved(*hero));
        EXPECT_FALSE(fresh.d->water_cells().contains(*hero));
        EXPECT_TRUE(fresh.d->objects.empty());
    }
}

// The hero is written outside the object writer; its cell is kept open, so no sealing
// blocker or filler is put on it (they are refused as on a visit cell's way in).
TEST(Hero, NoBlockerTakesTheHerosCell) {
    Block fresh;
    const std::optional<Cell> hero = fresh.place({5, 2});
    ASSERT_TRUE(hero);
    EXPECT_TRUE(fresh.d->cells->is_kept_open(*hero));
    const std::string blob = fresh.d->map->objects.back();
    for (const char* intent : {"seal", "fill"}) {
        SCOPED_TRACE(intent);
        EXPECT_FALSE(brimsolt::placement::place_blocker(*fresh.d, blob, hero->r, hero->c, {.intent = intent}));
        EXPECT_EQ(fresh.d->map->objects.size(), 1u);
    }
    // The cell beside it takes one.
    EXPECT_TRUE(brimsolt::placement::place_blocker(*fresh.d, blob, hero->r, hero->c + 2, {.intent = "seal"}));
}

TEST(Hero, AllWetCandidatesTakeTheGateAndTheApronTurnsLand) {
    Block b;
    auto& d = b.d;
    // Gate offset (5, 2): gate at drawing (9, 6), outward (1, 0), side step (0, 1): the apron
    // is rows 9 to 11, columns 5 to 7. Its barrier cell (11, 8) lies outside; put one inside.
    d->region().insert_or_assign(b.at({11, 7}), brimsolt::domain::BarrierRegion{});
    for (int r = 8; r <= 13; ++r)
        for (int c = 3; c <= 9; ++c) b.wet({{r, c}});
    const std::optional<Cell> hero = b.place({5, 2});
    ASSERT_TRUE(hero);
    EXPECT_EQ(*hero, b.at({9, 6}));
    for (int r = 8; r <= 13; ++r) {
        for (int c = 3; c <= 9; ++c) {
            const bool apron = r >= 9 && r <= 11 && c >= 5 && c <= 7 && !(r == 11 && c == 7);
            SCOPED_TRACE(::testing::Message() << "drawing (" << r << ", " << c << ")");
            EXPECT_EQ(d->water_cells().contains(b.at({r, c})), !apron);
            if (apron) EXPECT_TRUE(d->free_paths().contains(b.at({r, c})));
        }
    }
}

TEST(Hero, WithoutWaterTheFirstCandidateInTheZoneWins) {
    Block b;
    auto& d = b.d;
    // The gate cell lies outside the zone: the next cell out stands in it.
    d->region().erase(b.at({9, 6}));
    const std::optional<Cell> hero = b.place({5, 2});
    ASSERT_TRUE(hero);
    EXPECT_EQ(*hero, b.at({10, 6}));
    EXPECT_TRUE(d->water_cells().empty());
}

TEST(Hero, LeftOutsideItsZoneFailsNamingTheZone) {
    Block b;
    auto& d = b.d;
    for (int r = 9; r <= 11; ++r) d->region().erase(b.at({r, 6}));
    const std::size_t before = d->map->objects.size();
    try {
        b.place({5, 2});
        ADD_FAILURE() << "no error";
    } catch (const brimsolt::core::ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("town (zone 1): the starting hero"), std::string::npos) << e.what();
    }
    EXPECT_EQ(d->map->objects.size(), before);
}

TEST(Hero, AFactionWithoutHeroClassesMakesNoHeroAndNoDraw) {
    Block b;
    auto& d = b.d;
    b.wet({{9, 6}});
    const Random before = d->rng;
    EXPECT_FALSE(b.place({5, 2}, "neutral"));
    EXPECT_TRUE(d->map->objects.empty());
    EXPECT_TRUE(d->water_cells().contains(b.at({9, 6})));
    EXPECT_EQ(d->rng.next_u32(), Random(before).next_u32());
}

TEST(Hero, SettlingMarksTheRingAroundTheHeroOfTheMainTownOnly) {
    Block b;
    auto& d = b.d;
    const Cell spot = b.at(TOWN);
    const Cell gate = spot + Cell{5, 2};
    d->region().erase(gate);
    b.stage._settle_main_town(*d, spot, {5, 2}, gate, 0, "life", ZoneId(1), false);
    EXPECT_FALSE(d->no_guard_cells);
    EXPECT_TRUE(d->map->objects.empty());
    b.stage._settle_main_town(*d, spot, {5, 2}, gate, 0, "life", ZoneId(1), true);
    ASSERT_TRUE(d->no_guard_cells);
    const Cell hero = gate + Cell{1, 0};
    EXPECT_EQ(d->no_guard_cells->size(), 81u);
    EXPECT_TRUE(d->no_guard_cells->contains(hero + Cell{-4, -4}));
    EXPECT_TRUE(d->no_guard_cells->contains(hero + Cell{4, 4}));
    EXPECT_FALSE(d->no_guard_cells->contains(hero + Cell{5, 0}));
}

TEST(Hero, OnAMirrorTemplateIsRecordedAsOwned) {
    Block b;
    auto& d = b.d;
    d.tmpl.kind = "mirror";
    b.place({5, 2});
    const auto& owned = brimsolt::stages::mirror::records(*d.ctx).owned;
    ASSERT_EQ(owned.size(), 1u);
    EXPECT_EQ(owned[0].first, "hero");
    EXPECT_EQ(owned[0].second.blob, d->map->objects.back());
}

TEST(NoGuardRing, IsTheFullSquareOfRadiusFourUnclipped) {
    Drawn d{four_zones({}), {"1"}};
    EXPECT_FALSE(d->no_guard_cells);
    TownsStage::_mark_no_guard_ring(*d, {10, 10});
    CellSet want;
    for (int r = 6; r <= 14; ++r)
        for (int c = 6; c <= 14; ++c) want.insert({r, c});
    EXPECT_EQ(*d->no_guard_cells, want);
    // A second square overlapping the first, and one reaching off the map's square.
    TownsStage::_mark_no_guard_ring(*d, {12, 10});
    EXPECT_EQ(d->no_guard_cells->size(), 81u + 18u);
    TownsStage::_mark_no_guard_ring(*d, {0, 0});
    EXPECT_TRUE(d->no_guard_cells->contains({-4, -4}));
}

}  // namespace
