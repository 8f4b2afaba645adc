// The loose loot of the zones: the free-loot kinds, free pickups scattered over the skeleton
// and guarded clusters, with a small library of pickups placed through the real writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "data/catalog.hpp"
#include "data/rmg_dirs.hpp"
#include "stages/loot_fixture.hpp"
#include "mapfile/h4c_map.hpp"
#include "stages/treasure/loot.hpp"

namespace stages_loot_test {

using namespace loot_test;
namespace loot = brimsolt::stages::treasure::loot;

namespace {

const ZoneId Z1{1};
const ZoneId Z2{2};

// Where each pickup stands: cell to its record's name.
std::map<Cell, std::string> pickups(const MapState& s) {
    // The result is ordered by cell, and each name is type, bar, subtype. A record without a
    // subtype keeps the bar, so a plain campfire reads "campfire|". Whatever else has a cell type
    // is listed too, which is how guard monsters show up in the cluster tests.
    std::map<Cell, std::string> out;
    for (const auto& [cell, type] : s.cell_type())
        out[cell] = type + "|" + (s.cell_subtype().contains(cell) ? s.cell_subtype().at(cell) : "");
    return out;
}

// A square skeleton of zone 1 cells, the region a larger square around it.
void square_skeleton(MapState& s, Cell top_left, int side) {
    // The region reaches three cells beyond the skeleton on each side, hence side + 6. A skeleton
    // of side 3 at (38, 38) gets a 9 by 9 region from (35, 35), so its edge cells still have
    // neighbours inside zone 1.
    set_region(s, {{Z1, top_left - Cell{3, 3}, side + 6, side + 6}});
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) s.add_free_path(top_left + Cell{r, c});
}

}  // namespace

TEST(FreeLootKinds, CatalogueOrderOfLibraryKindsOfTheLootTypes) {
    World w({
        pickup("campfire", "", {{"frequency", 0}}),
        pickup("treasure", "chest", {{"frequency", 30}}),
        pickup("treasure", "sea_chest"),                       // a sea object
        pickup("corpse", "", {{"enabled", false}}),
        pickup("medicine_wagon", "", {{"enabled", nullptr}}),  // null keeps it
        pickup("scroll", ""),                                  // not a loot type
        [] {
            Obj o = pickup("material_pile", "gold_pile");
            o.in_lib = false;  // the catalogue only
            return o;
        }(),
    });
    // The third field is the weight. A frequency of 0 and an absent one both come out as 100,
    // while the chest keeps its 30.
    EXPECT_EQ(loot::free_loot_kinds(*w.ctx), (std::vector<loot::LootKind>{
                                                 {"campfire", "", 100},
                                                 {"treasure", "chest", 30},
                                                 {"medicine_wagon", "", 100},
                                             }));
    // The template's set replaces the default loot types instead of adding to them: the campfire
    // and the wagon drop out and the scroll comes in. The sea chest stays out although its type is
    // named, and the order is still that of the catalogue.
    w.tmpl().free_loot_types = std::set<std::string>{"treasure", "scroll"};
    EXPECT_EQ(loot::free_loot_kinds(*w.ctx),
              (std::vector<loot::LootKind>{{"treasure", "chest", 30}, {"scroll", "", 100}}));
}

TEST(Scatter, NoKindsNoDrawsAndCountZeroStillShuffles) {
    World w(two_kinds());
    MapState& s = *w.ctx;
    square_skeleton(s, {38, 38}, 3);
    w.tmpl().free_loot_types = std::set<std::string>{};
    // This copy is the reference generator. It stays in step with the state's own through the
    // first call, which must draw nothing, and can therefore be reused for the second.
    Random before = s.rng;
    EXPECT_EQ(loot::scatter_resources(s, Z1, 10), 0);
    EXPECT_TRUE(same_state(s.rng, before));

    w.tmpl().free_loot_types.reset();
    // The skeleton has 3 * 3 = 9 cells. The draws of a shuffle depend on the length alone, so nine
    // dummy values advance the generator exactly as the real cells do.
    std::vector<int> nine(9);
    before.shuffle(nine);
    EXPECT_EQ(loot::scatter_resources(s, Z1, 0), 0);
    EXPECT_TRUE(same_state(s.rng, before));
    EXPECT_TRUE(pickups(s).empty());
}

TEST(Scatter, OnlyOpenSkeletonCellsWithAWayInTakePickups) {
    World w(two_kinds());
    MapState& s = *w.ctx;
    set_region(s, {{Z1, {30, 30}, 20, 20}, {Z2, {30, 50}, 20, 3}});
    // Single skeleton cells far apart: each needs a walkable side of its own.
    const Cell lone{35, 35}, by_road{35, 40}, by_door{35, 45}, taken{40, 35}, by_barrier{40, 40},
        other_zone{40, 51}, guard{45, 35}, reserved{45, 40}, road{45, 45};
    // None of these cells touches another of the list, so the flags set for one case can't decide
    // a different one. The lone cell gets no neighbour at all and must fail for want of a way in.
    for (const Cell& c : {lone, by_road, by_door, taken, by_barrier, other_zone, guard, reserved, road})
        s.add_free_path(c);
    flag(s, {by_road + Cell{0, 1}}, Occ::ROAD);
    flag(s, {by_door + Cell{1, 0}}, Occ::VISIT_CELLS);
    // Each of the others is next to a second skeleton cell that is itself unusable.
    for (const Cell& c : {taken, by_barrier, other_zone, guard, reserved, road}) {
        // The companion to the left rules out a missing neighbour as the reason for a refusal. Its
        // CLEAR flag keeps the companion itself from taking a pickup, which would spoil the count.
        s.add_free_path(c + Cell{0, -1});
        flag(s, {c + Cell{0, -1}}, Occ::CLEAR);
    }
    flag(s, {taken}, Occ::PLACED);
    // The barrier replaces the zone 1 entry at (41, 41), diagonal to the cell at (40, 40). A
    // barrier touching only at the corner is thus enough to refuse a cell.
    s.region().insert_or_assign(by_barrier + Cell{1, 1}, RegionValue(BarrierRegion{}));
    flag(s, {guard}, Occ::GUARD);
    flag(s, {reserved}, Occ::CLEAR);
    flag(s, {road}, Occ::ROAD);

    // The count of 50 is far above the number of candidates, so the result of 2 measures which
    // cells qualify and not where the count stops.
    EXPECT_EQ(loot::scatter_resources(s, Z1, 50), 2);
    std::set<Cell> cells;
    for (const auto& [cell, name] : pickups(s)) cells.insert(cell);
    EXPECT_EQ(cells, (std::set<Cell>{by_road, by_door}));
}

TEST(Scatter, OneKindNeverStandsNextToItself) {
    World w({pickup("campfire", "")});
    MapState& s = *w.ctx;
    square_skeleton(s, {35, 35}, 6);
    const int n = loot::scatter_resources(s, Z1, 100);
    const auto placed = pickups(s);
    EXPECT_EQ(n, static_cast<int>(placed.size()));
    // A pickup rules out at most the 3 by 3 block around it for its own kind. Filling the 36 cells
    // until nothing more fits therefore takes at least 36 / 9 = 4 pickups, whatever the shuffle
    // gives.
    EXPECT_GE(n, 4);
    // The distance is the larger of the row and column differences, so diagonal neighbours count
    // as touching. A result of 1 fails and 2 passes.
    for (const auto& [a, name] : placed)
        for (const auto& [b, other] : placed)
            if (a != b) EXPECT_GT(std::max(std::abs(a.r - b.r), std::abs(a.c - b.c)), 1);
    // The count caps what is placed.
    World w2({pickup("campfire", "")});
    // The same skeleton holds at least four pickups, as shown above, so stopping at 2 can only
    // come from the count.
    square_skeleton(*w2.ctx, {35, 35}, 6);
    EXPECT_EQ(loot::scatter_resources(*w2.ctx, Z1, 2), 2);
    EXPECT_EQ(pickups(*w2.ctx).size(), 2u);
}

TEST(Scatter, TwoKindsMayTouchButNeverTwinsAndTheDrawsFollowTheCells) {
    World w(two_kinds());
    MapState& s = *w.ctx;
    square_skeleton(s, {35, 35}, 4);
    const int n = loot::scatter_resources(s, Z1, 100);
    const auto placed = pickups(s);
    EXPECT_EQ(n, static_cast<int>(placed.size()));
    bool touching = false;
    for (const auto& [a, name] : placed)
        for (const auto& [b, other] : placed) {
            // Skips a cell paired with itself and pairs more than one step apart, leaving the
            // touching pairs, diagonal ones included.
            if (a == b || std::max(std::abs(a.r - b.r), std::abs(a.c - b.c)) > 1) continue;
            touching = true;
            EXPECT_NE(name, other);
        }
    // Without this the loop could pass with no touching pair at all, for example if the spacing
    // rule were applied across kinds.
    EXPECT_TRUE(touching);
}

TEST(Scatter, TheShuffleWalksTheZonesSkeletonInAscendingOrderWhateverTheRegionMapOrder) {
    // The region map lists the zone bottom row first, right to left; the pickups still follow
    // one shuffle of the zone's skeleton cells in (row, col) order, and a shared scope gives
    // what a fresh one gives.
    for (const bool shared : {false, true}) {
        World w({pickup("campfire", "")});
        MapState& s = *w.ctx;
        std::vector<loot_test::Block> rows;
        // One block per cell, from (49, 49) back to (30, 30), makes the insertion order the exact
        // reverse of the ascending order that the shuffle must start from.
        for (int r = 49; r >= 30; --r)
            for (int c = 49; c >= 30; --c) rows.push_back({Z1, {r, c}, 1, 1});
        rows.push_back({Z2, {30, 50}, 20, 4});
        set_region(s, rows);
        // Lone skeleton cells two apart, each with a road beside it; one of zone 2 too.
        std::vector<Cell> lone;
        // Rows and columns 46, 39 and 32 give nine cells seven steps apart. No pickup can block
        // another of its kind at that distance, so the first four shuffled cells are the ones that
        // get filled.
        for (int r = 32; r <= 46; r += 7)
            for (int c = 46; c >= 32; c -= 7) lone.push_back({r, c});
        for (const Cell& c : lone) {
            s.add_free_path(c);
            flag(s, {c + Cell{1, 0}}, Occ::ROAD);
        }
        // This cell would qualify but for its zone. If it entered the shuffle, there would be ten
        // cells instead of nine and the draws would no longer match.
        s.add_free_path({40, 51});
        flag(s, {Cell{41, 51}}, Occ::ROAD);
        // A shuffle permutes whatever order it is given, so the expected list has to be sorted
        // before the replay. The generator is copied before the call under test for the same
        // reason: both must start from one state.
        std::sort(lone.begin(), lone.end());
        Random expect = s.rng;
        expect.shuffle(lone);

        // The scope is taken once the regions, skeleton and roads are in place, so it describes
        // the same state that the unshared call sees.
        const loot::LootScope scope = loot::loot_scope(s);
        const int n = shared ? loot::scatter_resources(s, Z1, 4, scope) : loot::scatter_resources(s, Z1, 4);
        EXPECT_EQ(n, 4);
        std::set<Cell> cells;
        for (const auto& [cell, name] : pickups(s)) cells.insert(cell);
        EXPECT_EQ(cells, std::set<Cell>(lone.begin(), lone.begin() + 4)) << "shared scope " << shared;
    }
}

TEST(Clusters, NoKindOrNoCentreReturnsNothing) {
    World w(two_kinds());
    MapState& s = *w.ctx;
    set_region(s, {{Z1, {30, 30}, 10, 10}});
    w.tmpl().free_loot_types = std::set<std::string>{};
    // One copy serves both checks because neither call may draw. Missing kinds and missing centres
    // both end the work before the first shuffle.
    const Random before = s.rng;
    // The pair holds the number of guarded clusters, then the number of pickups placed.
    EXPECT_EQ(loot::place_loose_clusters(s, Z1, 3, 0), (std::pair{0, 0}));
    EXPECT_TRUE(same_state(s.rng, before));
    w.tmpl().free_loot_types.reset();
    EXPECT_EQ(loot::place_loose_clusters(s, Z1, 3, 0), (std::pair{0, 0}));  // no skeleton
    EXPECT_TRUE(same_state(s.rng, before));
}

TEST(Clusters, ACrossOfSkeletonCellsTakesPickupsOfDifferentKinds) {
    // A plus sign of five skeleton cells; every centre but the middle has one usable
    // neighbour, so only the middle makes a cluster.
    World w(two_kinds());
    MapState& s = *w.ctx;
    set_region(s, {{Z1, {30, 30}, 20, 20}});
    const Cell mid{40, 40};
    for (const Cell& d : {Cell{0, 0}, Cell{-1, 0}, Cell{1, 0}, Cell{0, -1}, Cell{0, 1}}) s.add_free_path(mid + d);

    Random expected = s.rng;
    // Five is the number of possible centres and four the number of neighbours of the middle cell.
    // An arm that comes up before the middle adds no draw to this replay, so the sequence is the
    // same wherever the middle lands in the shuffle.
    std::vector<int> five(5), four(4);
    expected.shuffle(five);
    expected.shuffle(four);
    // Either outcome leads to the same later draws, since only two kinds exist and a loot cell
    // beyond the second draws nothing.
    expected.randint(1, 2);
    // Two kinds: one draw of a kind and one of its record for each of two loot cells; a
    // third loot cell finds no kind left and draws nothing.
    for (int i = 0; i < 2; ++i) {
        expected.random();
        // The choice of a record is replayed although there is just one to choose from; leaving it
        // out could put the two generators out of step.
        expected.randbelow(1);
    }
    const auto [clusters, placed] = loot::place_loose_clusters(s, Z1, 1, 1e9);
    EXPECT_TRUE(same_state(s.rng, expected));
    EXPECT_EQ(clusters, 0);  // worth no more than the threshold: no guard
    EXPECT_EQ(placed, 2);
    const auto stand = pickups(s);
    ASSERT_EQ(stand.size(), 2u);
    EXPECT_TRUE(stand.contains(mid));
    std::set<std::string> names;
    for (const auto& [cell, name] : stand) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"campfire|", "treasure|chest"}));
}

TEST(Clusters, AClusterWorthMoreThanTheThresholdGetsItsGuardOnTheNextNeighbour) {
    // The two thresholds enclose the limit: the pair of pickups is guarded at 2499 and left alone
    // at 2500, so a value equal to the threshold earns no guard.
    for (double gmin : {2499.0, 2500.0}) {
        SCOPED_TRACE(gmin);
        std::vector<Obj> objects = two_kinds(true);
        // The guard is placed from the library like the pickups, so the monster records have to be
        // there too.
        for (Obj& m : monsters()) objects.push_back(m);
        World w(objects);
        MapState& s = *w.ctx;
        set_region(s, {{Z1, {30, 30}, 20, 20}});
        const Cell mid{40, 40};
        const std::vector<Cell> arms{{39, 40}, {41, 40}, {40, 39}, {40, 41}};
        s.add_free_path(mid);
        for (const Cell& c : arms) s.add_free_path(c);
        const bool guarded = gmin < 2500;
        // The guard is counted in the first number only; the pickups stay at 2 with or without it.
        EXPECT_EQ(loot::place_loose_clusters(s, Z1, 1, gmin), (std::pair{guarded ? 1 : 0, 2}));
        const auto stand = pickups(s);
        int monsters_on_arms = 0, pickups_on_arms = 0;
        for (const Cell& c : arms) {
            if (!stand.contains(c)) continue;
            // Guards and pickups share one map and are told apart by name. The middle takes one
            // pickup and an arm the other, which leaves three arms from which the guard may take
            // one.
            stand.at(c).starts_with("random_monster|level_") ? ++monsters_on_arms : ++pickups_on_arms;
        }
        EXPECT_TRUE(stand.contains(mid));
        EXPECT_EQ(pickups_on_arms, 1);
        EXPECT_EQ(monsters_on_arms, guarded ? 1 : 0);
    }
}

TEST(Clusters, OneKindMakesSinglePickupsThatStayUnguarded) {
    World w({pickup("campfire", "")});
    MapState& s = *w.ctx;
    square_skeleton(s, {38, 38}, 3);
    // Kinds may not repeat within a cluster, so a single kind yields one pickup per centre. Even
    // with a threshold of 0 such a single pickup gets no guard and is not counted as a cluster.
    const auto [clusters, placed] = loot::place_loose_clusters(s, Z1, 2, 0);
    EXPECT_EQ(clusters, 0);
    EXPECT_GE(placed, 1);
    EXPECT_EQ(static_cast<int>(pickups(s).size()), placed);
}

// ---------------------------------------------------------------- piles beside mines

namespace {

std::vector<Obj> piles() {
    std::vector<Obj> out;
    // One record for each entry of the mine table, so every mine kind used below has exactly one
    // matching pile and the choice of its record is among one.
    for (const auto& [res, sub] : loot::MINE_PILE()) out.push_back(pickup("material_pile", sub));
    return out;
}

// The cells holding a pile, ascending.
std::set<Cell> pile_cells(const MapState& s) {
    std::set<Cell> out;
    for (const auto& [cell, type] : s.cell_type())
        if (type == "material_pile") out.insert(cell);
    return out;
}

const Cell MINE{40, 40};

}  // namespace

TEST(MinePiles, TheCountIsDrawnThirtyThirtyFortyAndTakesTheShuffledAdjacentRingFirst) {
    std::map<std::size_t, int> seen;
    for (std::int64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        World w(piles());
        MapState& s = *w.ctx;
        // The seed is set before the copy below is taken, so each pass replays its own sequence.
        s.rng = Random(seed);
        set_region(s, {{Z1, {30, 30}, 20, 20}});
        Random expected = s.rng;
        // The index drawn is itself the number of piles: 0, 1 or 2 with weights 30, 30 and 40.
        const std::size_t n = expected.choices_index({30, 30, 40}, 1).front();
        ++seen[n];
        // The outer ring has 25 - 9 = 16 cells. Its contents don't matter here because two piles
        // at most fit easily into the eight free adjacent cells, but its shuffle still uses up
        // draws.
        std::vector<Cell> adjacent, outer(16);
        for (const Cell& d : brimsolt::data::rmg_dirs::_8NB) adjacent.push_back(MINE + d);
        // With a count of zero the work stops after the count, and neither ring is shuffled.
        if (n > 0) {
            expected.shuffle(adjacent);
            expected.shuffle(outer);
            for (std::size_t i = 0; i < n; ++i) expected.randbelow(1);  // the pile record
        }
        loot::resources_near_mine(s, Z1, MINE, "gem_mine");
        EXPECT_TRUE(same_state(s.rng, expected));
        EXPECT_EQ(pile_cells(s), std::set<Cell>(adjacent.begin(), adjacent.begin() + static_cast<long>(n)));
        for (const Cell& c : pile_cells(s)) EXPECT_EQ(s.cell_subtype().at(c), "gem_pile");
    }
    EXPECT_EQ(seen.size(), 3u);  // the seeds reach every count
}

TEST(MinePiles, CandidatesPassTheCellTestAdjacentBeforeOuter) {
    World w(piles());
    MapState& s = *w.ctx;
    // The one-cell block of zone 2 is laid over the larger zone 1 block, so (41, 39) belongs to
    // zone 2 although it touches the mine.
    set_region(s, {{Z1, {30, 30}, 20, 20}, {Z2, {41, 39}, 1, 1}});
    // Recorded offsets count from 1 with (1, 1) as the mine's own cell. Offset (0, 2) is therefore
    // (40 + 0 - 1, 40 + 2 - 1) = (39, 41).
    s.cell_guardcells().insert_or_assign(MINE, std::vector<Cell>{{0, 2}, {2, 2}});  // (39, 41), (41, 41)
    flag(s, {MINE + Cell{-1, 0}}, Occ::PLACED);
    flag(s, {MINE + Cell{1, 0}}, Occ::VISIT_CELLS);
    flag(s, {MINE + Cell{0, -1}}, Occ::ROAD);
    flag(s, {MINE + Cell{-1, -1}}, Occ::SOLID);
    // Left: (40, 41); (41, 39) is of zone 2.
    flag(s, {MINE + Cell{-2, 0}, MINE + Cell{2, 2}}, Occ::SOLID);
    flag(s, {MINE + Cell{0, 2}}, Occ::CLEAR);  // reserved cells may take piles

    std::vector<Cell> outer;
    // The cells are collected by row, then column, without the two solid ones, which leaves 14.
    // Both the order and the length must match those of the code under test or the shuffles would
    // differ.
    for (int dr = -2; dr <= 2; ++dr)
        for (int dc = -2; dc <= 2; ++dc)
            if (std::max(std::abs(dr), std::abs(dc)) == 2 && !(dr == -2 && dc == 0) && !(dr == 2 && dc == 2))
                outer.push_back(MINE + Cell{dr, dc});
    Random expected = s.rng;
    // Only the outer ring is replayed: the adjacent ring is down to one cell, and shuffling a
    // single element needs no draw.
    expected.shuffle(outer);
    const std::vector<Cell> cells = loot::_mine_pile_cells(s, Z1, MINE);
    std::vector<Cell> want{MINE + Cell{0, 1}};
    want.insert(want.end(), outer.begin(), outer.end());
    EXPECT_EQ(cells, want);
    EXPECT_TRUE(same_state(s.rng, expected));
}

TEST(MinePiles, RecordedOffsetsAreTheOnlyCandidates) {
    World w(piles());
    MapState& s = *w.ctx;
    set_region(s, {{Z1, {30, 30}, 20, 20}});
    // With offsets counted from 1, these are (41, 43), (42, 43) and (48, 48). The first two lie
    // outside both rings, so finding them shows that the record replaces the rings.
    s.cell_pilecells().insert_or_assign(MINE, std::vector<Cell>{{2, 4}, {3, 4}, {9, 9}});
    s.region().erase(MINE + Cell{8, 8});  // the third offset leaves the regions
    std::vector<Cell> recorded{MINE + Cell{1, 3}, MINE + Cell{2, 3}};
    Random expected = s.rng;
    expected.shuffle(recorded);
    EXPECT_EQ(loot::_mine_pile_cells(s, Z1, MINE), recorded);
    EXPECT_TRUE(same_state(s.rng, expected));

    // None of them passes: no pile, however free the ring.
    flag(s, {MINE + Cell{1, 3}, MINE + Cell{2, 3}}, Occ::ROAD);
    EXPECT_TRUE(loot::_mine_pile_cells(s, Z1, MINE).empty());
}

TEST(MinePiles, OddResourcesAndSoilsOfThePileRecords) {
    World w(piles());
    MapState& s = *w.ctx;
    set_region(s, {{Z1, {30, 30}, 20, 20}});
    const Random before = s.rng;
    // This mine has no entry in the pile table, so the call returns before even the count is
    // drawn.
    loot::resources_near_mine(s, Z1, MINE, "adamant_mine");
    EXPECT_TRUE(same_state(s.rng, before));
    EXPECT_TRUE(pile_cells(s).empty());

    // A pile record of another soil is still taken when none suits the cell.
    Obj snowy = pickup("material_pile", "pot_of_mecury", {{"grounds", {5}}});
    snowy.biome = "snow";
    World snow({snowy});
    snow.tmpl().zones[Z1].terrain = 1;
    MapState& t = *snow.ctx;
    set_region(t, {{Z1, {30, 30}, 20, 20}});
    // A seed may draw a count of zero, so seeds are tried until one places a pile. The limit keeps
    // a failure from looping forever.
    for (std::int64_t seed = 1; pile_cells(t).empty() && seed < 20; ++seed) {
        t.rng = Random(seed);
        loot::resources_near_mine(t, Z1, MINE, "alchemists_lab");
    }
    // This has to stop the test on failure, because the next line dereferences the first element
    // of the set.
    ASSERT_FALSE(pile_cells(t).empty());
    EXPECT_EQ(t.cell_subtype().at(*pile_cells(t).begin()), "pot_of_mecury");
}

TEST(MinePiles, EveryMineResourceFindsItsPileInTheShippedLibrary) {
    brimsolt::mapfile::template_lib::TemplateLib shipped;
    std::vector<std::string> keys;
    for (const auto& [res, sub] : loot::MINE_PILE()) {
        keys.push_back(res);
        std::set<std::string> subtypes;
        // The subtype must exist both in the shipped library and in the catalogue, which is
        // checked separately below; a name known to just one of them fails.
        for (const auto& e : shipped.by_type["material_pile"]) subtypes.insert(e->subtype);
        EXPECT_TRUE(subtypes.contains(sub)) << res << " -> " << sub;
        EXPECT_NE(brimsolt::data::catalog::selection("material_pile", sub), nullptr) << sub;
    }
    // The comparison also fixes the iteration order of the table, which is not alphabetical.
    EXPECT_EQ(keys, (std::vector<std::string>{"wood_mine", "ore_mine", "crystal_mine", "sulfur_mine", "gem_mine",
                                              "alchemists_lab", "gold_mine"}));
    // This spelling is the key that the library and the catalogue know, so the table has to use it
    // letter for letter.
    EXPECT_EQ(loot::MINE_PILE().at("alchemists_lab"), "pot_of_mecury");
}

}  // namespace stages_loot_test
