// The town stage on real contexts (partition, passages, skeleton and the shipped records):
// what each zone gets, where the towns and heroes stand and what they reserve, the same
// result for the same seed, the failures of a player's main town, and the ring fallback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/errors.hpp"
#include "data/catalog.hpp"
#include "data/visit_cells.hpp"
#include "mapfile/h4c_map.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/forced_spots.hpp"
#include "placement/selection.hpp"
#include "placement/spots.hpp"
#include "stages/mirror/mirror.hpp"
#include "stages/towns/towns.hpp"
#include "stages/towns_fixture.hpp"

namespace stages_towns_stage_test {

namespace {

using brimsolt::core::Cell;
using brimsolt::core::Random;
using brimsolt::domain::ZoneId;
using brimsolt::generator::MapState;
using brimsolt::stages::towns::TownsStage;
using brimsolt::stages::towns::testing::TownCounts;
using brimsolt::stages::towns::testing::World;
using brimsolt::stages::towns::testing::WorldOptions;
namespace tl = brimsolt::mapfile::template_lib;
using H4CMap = brimsolt::mapfile::h4c_map::H4CMap;

int cheb(Cell a, Cell b) { return std::max(std::abs(a.r - b.r), std::abs(a.c - b.c)); }

bool same_state(Random a, Random b) {
    for (int i = 0; i < 4; ++i)
        if (a.next_u32() != b.next_u32()) return false;
    return true;
}

// The placed towns of the context in placing order: (zone, anchor, record).
struct Town {
    ZoneId zone;
    Cell anchor;
    std::string blob;
};
std::vector<Town> towns_of(MapState& s) {
    std::vector<Town> out;
    for (const auto& o : s.objects) {
        if (o.kind != "town") continue;
        const auto region = s.region().at(o.anchor);
        out.push_back({region.zone_id(), o.anchor, *o.blob});
    }
    return out;
}

// The map records that are no town: the starting heroes, with their cells.
std::vector<Cell> hero_cells(MapState& s) {
    std::set<std::string> towns;
    for (const Town& t : towns_of(s)) towns.insert(t.blob);
    std::vector<Cell> out;
    for (const std::string& rec : s.map->objects) {
        if (towns.count(rec)) continue;
        const auto [r, c, level, flag] = H4CMap::object_xy(rec);
        out.push_back({static_cast<int>(r), static_cast<int>(c)});
    }
    return out;
}

WorldOptions busy(bool water) {
    return {.water = water,
            .player = TownCounts{.owned = 2, .neutral = 1},
            .neutral = TownCounts{.neutral = 1},
            .centre = TownCounts{.owned = 2},
            .map_size = 152,
            .seed = 24};
}

TEST(TownsStage, EveryZoneGetsItsTownsOwnersHeroesAndReservations) {
    for (bool water : {false, true}) {
        SCOPED_TRACE(water ? "with water" : "without water");
        World w(busy(water));
        MapState& s = *w;
        TownsStage().run(s);

        // Counts and owners per zone, in placing order; the centre's one town is neutral.
        std::map<std::string, std::vector<int>> owners;
        for (const Town& t : towns_of(s)) owners[t.zone.str()].push_back(*tl::get_town_owner(t.blob));
        EXPECT_EQ(owners["1"], (std::vector<int>{0, 0, tl::NEUTRAL}));
        EXPECT_EQ(owners["2"], (std::vector<int>{1, 1, tl::NEUTRAL}));
        EXPECT_EQ(owners["3"], (std::vector<int>{tl::NEUTRAL}));
        EXPECT_EQ(owners["0"], (std::vector<int>{tl::NEUTRAL}));
        if (water) EXPECT_TRUE(s.town_pos.at(ZoneId(4)).empty());

        for (const Town& t : towns_of(s)) {
            SCOPED_TRACE("town at (" + std::to_string(t.anchor.r) + ", " + std::to_string(t.anchor.c) + ")");
            const auto& listed = s.town_pos.at(t.zone);
            EXPECT_NE(std::find(listed.begin(), listed.end(), t.anchor), listed.end());
            const std::string facing = s.cell_facing().at(t.anchor);
            EXPECT_TRUE(facing == "left" || facing == "right");
            for (int i = 0; i < 6; ++i)
                for (int j = 0; j < 6; ++j) EXPECT_EQ(s.region().at(t.anchor + Cell{i, j}), t.zone);
            if (t.zone == ZoneId(0)) {
                EXPECT_TRUE(s.cells->is_reserved(t.anchor + Cell{6, 0}));
                continue;
            }
            // The 11 x 11 square around the town square, past the zone too.
            for (int r = -2; r <= 8; ++r)
                for (int c = -2; c <= 8; ++c) EXPECT_TRUE(s.cells->is_reserved(t.anchor + Cell{r, c}));
            const Cell gate = t.anchor + brimsolt::data::visit_cells::get_visit_offsets("town", "", facing,
                                                                                 s.zone_faction.at(t.zone))[0];
            const bool owned = *tl::get_town_owner(t.blob) != tl::NEUTRAL;
            EXPECT_EQ(s.no_guard_cells->contains(gate + Cell{4, -4}), owned);
            EXPECT_EQ(s.no_guard_cells->contains(gate + Cell{-4, 4}), owned);
        }
        // Without water the primary search seats every town, keeping the towns of a zone apart
        // (the ring fallback, which the cramped zones of the wet map need, does not).
        for (const char* z : {"1", "2"}) {
            if (water) break;
            const auto& anchors = s.town_pos.at(ZoneId(std::stoi(z)));
            const double cells = static_cast<double>(brimsolt::placement::_zone_cell_list(s, ZoneId(std::stoi(z))).size());
            const int min_gap = static_cast<int>(0.85 * std::sqrt(cells / 3));
            for (std::size_t i = 0; i < anchors.size(); ++i)
                for (std::size_t j = i + 1; j < anchors.size(); ++j) EXPECT_GE(cheb(anchors[i], anchors[j]), min_gap);
        }
        // One starting hero a player, in front of its main town's gate, dry and in its zone.
        const std::vector<Cell> heroes = hero_cells(s);
        ASSERT_EQ(heroes.size(), 2u);
        for (std::size_t k = 0; k < 2; ++k) {
            const ZoneId zone(static_cast<int>(k) + 1);
            const Cell main = s.town_pos.at(zone).front();
            const Cell hero = heroes[k];
            EXPECT_EQ(s.region().at(hero), zone);
            EXPECT_FALSE(s.water_cells().contains(hero));
            EXPECT_TRUE(s.cells->is_reserved(hero));
            EXPECT_LE(cheb(hero, main + Cell{3, 3}), 5);
            EXPECT_TRUE(s.no_guard_cells->contains(hero + Cell{4, 4}));
        }
    }
}

TEST(TownsStage, TheSameSeedGivesTheSameRecordsAndDraws) {
    World a(busy(true));
    World b(busy(true));
    TownsStage().run(*a);
    TownsStage().run(*b);
    EXPECT_EQ(a->map->objects, b->map->objects);
    EXPECT_EQ(a->town_pos.at(ZoneId(1)), b->town_pos.at(ZoneId(1)));
    EXPECT_EQ(*a->no_guard_cells, *b->no_guard_cells);
    EXPECT_TRUE(same_state(a->rng, b->rng));
    WorldOptions other = busy(true);
    other.seed = 12;
    World c(other);
    TownsStage().run(*c);
    EXPECT_NE(a->map->objects, c->map->objects);
}

TEST(TownsStage, ZonesWithoutTownsDrawOnlyWhatTheyMust) {
    WorldOptions o{.player = TownCounts{}, .neutral = TownCounts{}, .centre = TownCounts{}};
    World w(o);
    MapState& s = *w;
    Random replay = s.rng;
    TownsStage().run(s);
    // Each outer zone: the unused angle, then one ideal cell; the centre draws nothing.
    for (const ZoneId& z : s.template_.outer_zones()) {
        replay.uniform(0, 1);
        replay.randbelow(brimsolt::placement::_zone_cell_list(s, z).size());
    }
    EXPECT_TRUE(same_state(replay, s.rng));
    EXPECT_TRUE(s.map->objects.empty());
    EXPECT_FALSE(s.no_guard_cells);
}

TEST(TownsStage, ATownThatCannotBePlacedFailsTheGenerationNamingItsZone) {
    {
        // One town a player zone, so that every town before zone 3's finds its place.
        World w(WorldOptions{.player = {.owned = 1, .neutral = 0}});
        w->zone_faction[ZoneId(3)] = "nowhere";
        try {
            TownsStage().run(*w);
            ADD_FAILURE() << "no error";
        } catch (const brimsolt::core::ValueError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "town (zone 3): town 0 of the 1 the zone asks for (owned_towns + neutral_towns) could not be "
                      "placed: no town record for faction 'nowhere'");
        }
    }
    // One town a player zone here too, so that zone 1's town finds its place before zone 2's
    // (this small world has no room for a second town of zone 1 three cells off its gates).
    World w(WorldOptions{.player = {.owned = 1, .neutral = 0}});
    w->zone_faction[ZoneId(2)] = "nowhere";
    try {
        TownsStage().run(*w);
        ADD_FAILURE() << "no error";
    } catch (const brimsolt::core::ValueError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "town (zone 2): the main town of player 1 could not be placed: no town record for faction 'nowhere'");
    }
}

TEST(TownsStage, OnAMirrorTemplateRecordsTheMainTownsAndHeroesAsOwned) {
    WorldOptions o;
    o.kind = "mirror";
    o.player = {.owned = 1, .neutral = 0};  // the small map's player zones hold one town
    World w(o);
    TownsStage().run(*w);
    int towns = 0, heroes = 0;
    for (const auto& [kind, ref] : brimsolt::stages::mirror::records(*w.ctx).owned) {
        (kind == "town" ? towns : heroes) += 1;
        EXPECT_TRUE(ref.find_in(w->map->objects)) << kind;
    }
    EXPECT_GT(towns, 0);
    EXPECT_EQ(towns, heroes);
}

// ---------------------------------------------------------------- ring fallback

struct FallbackWorld {
    World w{WorldOptions{.map_size = 152}};
    TownsStage stage;
    const ZoneId zone{3};
    std::string faction = w->zone_faction.at(ZoneId(3));
    std::vector<Cell> body = brimsolt::data::catalog::footprint_cells_rel_for_type("town");
    Cell left = brimsolt::data::visit_cells::get_visit_offsets("town", "", "left", faction)[0];
    Cell right = brimsolt::data::visit_cells::get_visit_offsets("town", "", "right", faction)[0];
    std::string blob = *brimsolt::placement::selection::_pick_town(*w, faction, std::string("left")).first;

    brimsolt::grid::cell_set::CellSet barrier = [this] {
        brimsolt::grid::cell_set::CellSet cells;
        for (const auto& [cell, value] : w->region())
            if (value.is_barrier()) cells.insert(cell);
        return cells;
    }();

    TownsStage::SpotRules_ rules(const brimsolt::grid::map_cells::detail::Skeleton_* net) {
        return {*w, zone, left, barrier, net, 0, {}};
    }
    TownsStage::Fallback run(TownsStage::SpotRules_& r, Cell ideal, bool water, std::string* line = nullptr) {
        std::ostringstream out;
        brimsolt::core::ConsoleRedirect redirect(out);
        auto res = stage._ring_fallback(r, ideal, blob, "left", left, body, 6, faction, std::nullopt, water);
        if (line) *line = out.str();
        return res;
    }
};

TEST(RingFallback, RetriesWithTheOtherFacing) {
    FallbackWorld f;
    MapState& s = *f.w;
    // One net cell; only a right-facing town at `ideal` reaches it. The one left-facing
    // anchor that would reach it is made unfree by a clear cell in its square.
    const Cell x = s.zc.at(f.zone);
    s.set_free_paths(std::vector<Cell>{x});
    const Cell ideal = x - f.right - Cell{0, 1};
    const Cell left_anchor = x - f.left - Cell{1, 0};
    s.reserve_clear(left_anchor + Cell{0, 5});
    auto rules = f.rules(&s.free_paths());
    std::string line;
    const auto res = f.run(rules, ideal, false, &line);
    ASSERT_TRUE(res.spot);
    EXPECT_EQ(*res.spot, ideal);
    EXPECT_EQ(res.facing, "right");
    EXPECT_EQ(res.town_visit, f.right);
    EXPECT_EQ(rules.town_visit, f.right);
    EXPECT_NE(res.blob, f.blob);
    EXPECT_EQ(line, "");
}

TEST(RingFallback, WithoutANetReportsTheZoneAndForcesASpot) {
    FallbackWorld f;
    MapState& s = *f.w;
    auto rules = f.rules(nullptr);
    const Cell ideal = s.zc.at(f.zone);
    std::string line;
    const auto res = f.run(rules, ideal, false, &line);
    EXPECT_EQ(line,
              "    !! town (zone 3): no net-connected gate spot in the whole zone \u2014 BUGGED map (zone too "
              "constrained)\n");
    // The forced spot leaves the town off the network: the generation fails naming the zone.
    EXPECT_EQ(s.faults, (std::vector<std::string>{"zone 3: no spot for a town whose gate joins the walkable network"}));
    EXPECT_EQ(res.spot, brimsolt::placement::force_town_spot(s, f.zone, 6, f.left, 0));
    EXPECT_TRUE(res.spot);
    EXPECT_EQ(res.facing, "left");
    EXPECT_EQ(res.blob, f.blob);
    EXPECT_EQ(rules.town_visit, f.left);
}

TEST(RingFallback, OnAMapWithWaterTheGateNeedsOnlyAZoneApproach) {
    FallbackWorld f;
    MapState& s = *f.w;
    auto rules = f.rules(nullptr);
    const Cell ideal = s.zc.at(f.zone);
    std::string line;
    const auto res = f.run(rules, ideal, true, &line);
    EXPECT_EQ(line, "");
    ASSERT_TRUE(res.spot);
    EXPECT_EQ(res.facing, "left");
    EXPECT_LE(cheb(*res.spot, ideal), 3);
}

}  // namespace

}  // namespace stages_towns_stage_test
