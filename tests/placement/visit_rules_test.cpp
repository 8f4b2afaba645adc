/*
 * Puts map states in front of the rules that decide whether an object may stand on a spot: where
 * its doors are, whether a guard has a seat beside them, whether spare doors can be closed off,
 * and which spot a guarded search returns. Table rows get a fresh map, are changed by a small mark
 * function, then go through one call whose answer is compared with the row's. The map's occupancy
 * flags, region map, net of free paths and gate sets are the shared input, so a mark has to run
 * before the call. Most coordinates hang on the spot (20, 30) and its door at (21, 30).
 */
#include "placement/visit_rules.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "placement/placement_fixture.hpp"
#include "placement/placers.hpp"
#include "placement/spot_rules_fixture.hpp"

using namespace brimsolt;
using namespace brimsolt::placement;
using namespace brimsolt::placement::testing;

namespace {

using domain::ZoneId;
using Mark = std::function<void(MapState&)>;

// The environment outlives a test, so the switch is cleared after each one; a value left behind
// would lift the barrier rule for the tests that run next.
struct VisitRules : WithSpotCatalogue {
    void TearDown() override { unsetenv("RMG_NO_BARRIER_DOOR_RULE"); }
};

void flag(MapState& s, Cell c, std::uint32_t bits) { s.occ().add_flag(c, bits); }
// The barrier value replaces the zone the cell had, so the cell no longer belongs to that zone.
void barrier(MapState& s, Cell c) { s.region().insert_or_assign(c, domain::BarrierRegion{}); }

// Every flag bit of every cell, and the region map, for "nothing changed".
std::vector<CellSet> snapshot(const MapState& s) {
    // One set per occupancy bit in the order of OCC_BITS, then the barrier cells, so two snapshots
    // can be compared position by position.
    std::vector<CellSet> out;
    for (Occ bit : grid::tile_map::OCC_BITS) out.push_back(s.occ().members(bit));
    CellSet barriers;
    for (const auto& [c, v] : s.region())
        if (v.is_barrier()) barriers.insert(c);
    out.push_back(barriers);
    return out;
}

// Marks every cell of zone 1 PLACED except a 4 x 4 square from one cell above and left of
// each island: a pad-1 search for the sword (whose spacing square is measured from the
// stored footprint offset (1, 1)) passes exactly at the island cells.
void only_islands(MapState& s, const std::vector<Cell>& islands) {
    for (const Cell& c : _zone_cell_list(s, ZoneId(1))) {
        // For an island at (20, 36) the kept square is rows 19 to 22 and columns 35 to 38. A cell
        // stays free if it falls in the square of at least one island, so squares of close islands
        // may overlap.
        const bool kept = std::any_of(islands.begin(), islands.end(), [&](Cell i) {
            return c.r - i.r >= -1 && c.r - i.r <= 2 && c.c - i.c >= -1 && c.c - i.c <= 2;
        });
        if (!kept) flag(s, c, Occ::PLACED);
    }
}

}  // namespace

// One row per rule: the spot (20, 30) with its door below at (21, 30), a net cell below the
// door, and one change to the map; the answer, with nothing drawn and nothing changed.
TEST_F(VisitRules, OneRowPerRule) {
    struct Case {
        const char* what;
        std::string type;
        std::string subtype;
        bool with_entry;
        // Offset from the spot to the door: {1, 0} gives (21, 30), {-40, 0} gives (-20, 30). The
        // row with {-40, 0} also has an entry whose own door passes in the first row, so its
        // refusal shows that a given offset counts even beside an entry.
        std::optional<Cell> voff;
        Mark mark;
        bool ok;
    };
    const Mark none = [](MapState&) {};
    // Three rows share this mark and differ in the type alone: the hut is refused, while the mine
    // and the shipyard may have their door on the net.
    const Mark door_on_net = [](MapState& s) { s.add_free_path(Cell{21, 30}); };
    const std::vector<Case> cases = {
        {"open ground beside the net", "hut", "bare", true, {}, none, true},
        {"door outside the diamond", "hut", "bare", true, Cell{-40, 0}, none, false},
        {"door on an object", "hut", "bare", true, {}, [](MapState& s) { flag(s, Cell{21, 30}, Occ::PLACED); }, false},
        {"door on a road", "hut", "bare", true, {}, [](MapState& s) { flag(s, Cell{21, 30}, Occ::ROAD); }, false},
        {"door on the net", "hut", "bare", true, {}, door_on_net, false},
        {"a mine's door on the net", "mine", "", false, Cell{1, 0}, door_on_net, true},
        {"a shipyard's door on the net", "shipyard", "", false, Cell{1, 0}, door_on_net, true},
        {"a pickup on the net", "artifact", "sword", true, {}, [](MapState& s) { s.add_free_path(Cell{20, 30}); },
         true},
        {"a boat on the net", "boat", "", false, Cell{0, 0}, [](MapState& s) { s.add_free_path(Cell{20, 30}); }, true},
        {"net only diagonal to the door",
         "hut", "bare", true, {},
         [](MapState& s) {
             // This replaces the net cell (22, 30) that the loop added. What is left, (22, 31),
             // touches the door (21, 30) only at a corner, and that does not count as reaching it.
             s.set_free_paths(std::vector<Cell>{{22, 31}});
         },
         false},
        {"no net at all", "hut", "bare", true, {}, [](MapState& s) { s.set_free_paths(std::vector<Cell>{}); }, true},
        {"door walled on four sides",
         "hut", "bare", true, {},
         [](MapState& s) {
             // With an empty net the rule about reaching the net does not apply, as the row before
             // shows, so the refusal has to come from the four solid neighbours. One of them is
             // the spot itself.
             s.set_free_paths(std::vector<Cell>{});
             for (const Cell& c : {Cell{20, 30}, Cell{22, 30}, Cell{21, 29}, Cell{21, 31}}) flag(s, c, Occ::SOLID);
         },
         false},
        {"second door beside the barrier", "hut", "pair", true, {}, [](MapState& s) { barrier(s, Cell{21, 33}); },
         false},
        {"second door beside the barrier, by the type's offsets", "hut", "pair", false, Cell{1, 0},
         [](MapState& s) { barrier(s, Cell{22, 32}); }, false},
        {"barrier only diagonal to the doors", "hut", "pair", true, {}, [](MapState& s) { barrier(s, Cell{22, 33}); },
         true},
        {"a gate line does not excuse the barrier", "hut", "bare", true, {},
         [](MapState& s) {
             // The barrier cell lies right of the door (21, 30), and the same cell is then named a
             // gate line; the answer stays a refusal.
             barrier(s, Cell{21, 31});
             s._gate_lines = CellSet{Cell{21, 31}};
         },
         false},
        {"no seat for the guard", "mine", "gold", true, {},
         [](MapState& s) {
             // These two cells are the guard places of the gold mine. One is lost to a road and
             // the other to an object, so neither can seat the guard.
             flag(s, Cell{22, 30}, Occ::ROAD);
             flag(s, Cell{22, 31}, Occ::PLACED);
         },
         false},
        {"a spare door next to a road", "hut", "twin", true, {}, [](MapState& s) { flag(s, Cell{20, 33}, Occ::ROAD); },
         false},
    };
    for (const Case& k : cases) {
        auto ctx = make_context();
        MapState& s = *ctx;
        // The net cell comes before the mark because some marks replace the whole net. Added
        // afterwards, it would put (22, 30) back beside the door and spoil the rows about a
        // diagonal or an empty net.
        s.add_free_path(Cell{22, 30});
        k.mark(s);
        // Taken after the mark, so that a difference found later can only come from the call under
        // test.
        const auto before = snapshot(s);
        // A copy of the generator; comparing it after the call shows that the rules drew no random
        // number.
        const core::Random rng = s.rng;
        // A null entry makes the rules use what is stored for the type and subtype.
        const EntryPtr e = k.with_entry ? entry(k.type, k.subtype) : nullptr;
        EXPECT_EQ(visit_rules_ok(s, Cell{20, 30}, k.type, k.subtype, e, k.voff), k.ok) << k.what;
        EXPECT_TRUE(snapshot(s) == before) << k.what;
        EXPECT_TRUE(same_state(rng, s.rng)) << k.what;
    }
}

// The barrier cell (21, 29) touches the door (21, 30), so the hut is refused unless the switch is
// on. Of the values tried, exactly "1" turns the rule off; "0", "true" and a "1" with a trailing
// space leave it working.
TEST_F(VisitRules, BarrierDoorRuleSwitch) {
    auto ctx = make_context();
    MapState& s = *ctx;
    s.add_free_path(Cell{22, 30});
    barrier(s, Cell{21, 29});
    const EntryPtr hut = entry("hut", "bare");
    for (const char* value : {"0", "true", "1 ", ""}) {
        // The last argument makes setenv overwrite; with 0 the first value would stay for the
        // whole loop.
        setenv("RMG_NO_BARRIER_DOOR_RULE", value, 1);
        EXPECT_FALSE(visit_rules_ok(s, Cell{20, 30}, "hut", "bare", hut)) << '"' << value << '"';
    }
    setenv("RMG_NO_BARRIER_DOOR_RULE", "1", 1);
    EXPECT_TRUE(visit_rules_ok(s, Cell{20, 30}, "hut", "bare", hut));
    unsetenv("RMG_NO_BARRIER_DOOR_RULE");
    // The refusal returns within the same process, so the variable is read again for later calls
    // and not remembered from the first.
    EXPECT_FALSE(visit_rules_ok(s, Cell{20, 30}, "hut", "bare", hut));
}

// Doors come from the entry's visit offsets, then from those stored for the type, and last from
// the offset passed in. That offset is {5, 5} throughout, so (25, 35) in an answer would mean that
// both other sources were empty.
TEST_F(VisitRules, DoorListSources) {
    auto ctx = make_context();
    MapState& s = *ctx;
    const Cell spot{20, 30};
    const std::vector<Cell> pair{{21, 30}, {21, 32}};
    EXPECT_EQ(_all_doors(s, spot, "hut", "pair", entry("hut", "pair"), Cell{5, 5}), pair);
    // The stored offsets count from (19, 29), one cell above and left of the spot: (2, 1) gives
    // (21, 30) and (2, 3) gives (21, 32).
    EXPECT_EQ(_all_doors(s, spot, "hut", "pair", nullptr, Cell{5, 5}), pair);  // stored, from (19, 29)
    EXPECT_EQ(_all_doors(s, spot, "nothing", "", nullptr, Cell{5, 5}), (std::vector<Cell>{Cell{25, 35}}));
    // The sword is entered on its own cell, so its only door is the spot.
    EXPECT_EQ(_all_doors(s, spot, "artifact", "sword", entry("artifact", "sword"), Cell{5, 5}),
              (std::vector<Cell>{spot}));
    // An entry without visit offsets falls through to the type's.
    EXPECT_EQ(_all_doors(s, spot, "hut", "pair", entry("rock"), Cell{5, 5}), pair);
}

// The candidate seats are the entry's guard places, else the type's, else the eight cells around
// the door. If some of the listed places touch the door, only those are considered, otherwise all
// of them are; one usable seat is enough.
TEST_F(VisitRules, GuardSeatSources) {
    // Spot (20, 30), door (21, 30). Guard places from (19, 29): the mine's (3, 1) and (3, 2) are
    // (22, 30) and (22, 31), both beside the door; "far" has (19, 29) and (24, 34), neither
    // beside it; "mixed" has (22, 30) beside it and (19, 29) away.
    struct Case {
        const char* what;
        std::string type;
        std::string subtype;
        bool with_entry;
        Mark mark;
        bool ok;
    };
    const auto take = [](std::vector<Cell> cells) {
        // The list is captured by value because the returned mark runs later, when the argument
        // passed to take is gone.
        return [cells](MapState& s) {
            for (const Cell& c : cells) flag(s, c, Occ::PLACED);
        };
    };
    // The eight cells around the door (21, 30). The order matters: (22, 31) is last, so rows that
    // take the range up to end() - 1 leave exactly that cell free and then decide its fate.
    const std::vector<Cell> ring{{20, 30}, {22, 30}, {21, 29}, {21, 31}, {20, 29}, {20, 31}, {22, 29}, {22, 31}};
    const Mark none = [](MapState&) {};
    const std::vector<Case> cases = {
        {"the record's places", "mine", "gold", true, none, true},
        {"one record place left", "mine", "gold", true, take({{22, 30}}), true},
        {"record places taken, the door's ring free", "mine", "gold", true, take({{22, 30}, {22, 31}}), false},
        {"record places on a road or a no-guard cell", "mine", "gold", true,
         [](MapState& s) {
             // Each place falls to a different cause, the road flag for one and the no-guard set
             // for the other, so both causes are needed for the refusal.
             flag(s, Cell{22, 30}, Occ::ROAD);
             s.no_guard_cells = CellSet{Cell{22, 31}};
         },
         false},
        {"record places in the barrier", "mine", "gold", true,
         [](MapState& s) {
             // A listed place inside the barrier is no seat, whereas a barrier cell of the door's
             // ring is accepted further down.
             barrier(s, Cell{22, 30});
             barrier(s, Cell{22, 31});
         },
         false},
        {"record places in the water, door on land", "mine", "gold", true,
         [](MapState& s) {
             // The places carry no flag, but they are water while the door is on land, and a seat
             // has to be on the same side as the door.
             s.water_cells().insert(Cell{22, 30});
             s.water_cells().insert(Cell{22, 31});
         },
         false},
        {"only the places beside the door count", "hut", "mixed", true, take({{22, 30}}), false},
        {"none beside the door: all count", "hut", "far", true, take({{19, 29}}), true},
        {"none beside the door, all taken", "hut", "far", true, take({{19, 29}, {24, 34}}), false},
        {"no entry: the type's places", "mine", "gold", false, take({{22, 30}, {22, 31}}), false},
        {"no places anywhere: the door's ring", "hut", "bare", true, take({ring.begin(), ring.end() - 1}), true},
        {"the whole ring taken", "hut", "bare", true, take(ring), false},
        {"a barrier cell in the ring serves",
         "hut", "bare", true,
         [&](MapState& s) {
             take({ring.begin(), ring.end() - 1})(s);
             // The one cell left of the ring becomes barrier and still seats the guard, unlike a
             // barrier cell among listed places.
             barrier(s, ring.back());
         },
         true},
        {"the ring's last cell is water", "hut", "bare", true,
         [&](MapState& s) {
             take({ring.begin(), ring.end() - 1})(s);
             s.water_cells().insert(ring.back());
         },
         false},
        {"door and ring cell both water", "hut", "bare", true,
         [&](MapState& s) {
             take({ring.begin(), ring.end() - 1})(s);
             s.water_cells().insert(ring.back());
             // The same water cell that failed in the row before now serves, because the door is
             // water as well.
             s.water_cells().insert(Cell{21, 30});
         },
         true},
    };
    for (const Case& k : cases) {
        auto ctx = make_context();
        MapState& s = *ctx;
        k.mark(s);
        const EntryPtr e = k.with_entry ? entry(k.type, k.subtype) : nullptr;
        EXPECT_EQ(_guard_has_a_seat(s, Cell{21, 30}, Cell{20, 30}, k.type, k.subtype, e), k.ok) << k.what;
    }
    auto ctx = make_context();
    MapState& s = *ctx;
    // An entry without guard places hands over to the type's.
    take({{22, 30}, {22, 31}})(s);
    // Both places of the gold mine are taken. The hut's entry lists none, so the answer falls to
    // the mine's and not to the ring around the door, which still has room.
    EXPECT_FALSE(_guard_has_a_seat(s, Cell{21, 30}, Cell{20, 30}, "mine", "gold", entry("hut", "bare")));
    // With the hut as the type there are no listed places at all, so the ring decides, and just
    // two of its eight cells are taken.
    EXPECT_TRUE(_guard_has_a_seat(s, Cell{21, 30}, Cell{20, 30}, "hut", "bare", entry("hut", "bare")));
    // Off the diamond nothing is a seat.
    EXPECT_FALSE(_guard_has_a_seat(s, Cell{-5, -5}, Cell{-6, -5}, "hut", "bare", nullptr));
}

// The rule concerns objects with several doors and known guard places; the last rows show that one
// door, or no guard places, passes whatever lies beside it. A door next to a seat is covered by
// the guard, and the cells around the others must be closable.
TEST_F(VisitRules, SpareApproachesMustBeClosable) {
    // "twin" at (20, 30): doors (21, 30) and (21, 32), one seat (22, 30) that covers only the
    // first; the second door's ring must hold no open cell that a wall may not close.
    struct Case {
        const char* what;
        std::string subtype;
        bool with_entry;
        Mark mark;
        bool ok;
    };
    const Mark none = [](MapState&) {};
    // This cell touches the second door (21, 32) and is three columns from the first at (21, 30),
    // so it affects the spare door alone.
    const Mark road = [](MapState& s) { flag(s, Cell{21, 33}, Occ::ROAD); };
    // The spare door's ring is rows 20 to 22 and columns 31 to 33. The gate-clear cell (21, 35) is
    // two columns from its nearest cell (21, 33) and does no harm; (21, 34) touches that cell and
    // (23, 34) touches (22, 33) at a corner, so both cause a refusal.
    const std::vector<Case> cases = {
        {"open ground", "twin", true, none, true},
        {"a road beside the spare door", "twin", true, road, false},
        {"the same by the type's offsets", "twin", false, road, false},
        {"a road that is also a wall", "twin", true,
         [](MapState& s) {
             // A solid cell is closed already, so its road flag no longer matters.
             flag(s, Cell{21, 33}, Occ::ROAD | Occ::SOLID);
         },
         true},
        {"a barrier cell diagonal to it", "twin", true, [](MapState& s) { barrier(s, Cell{22, 33}); }, false},
        {"another object's door beside it", "twin", true, [](MapState& s) { flag(s, Cell{20, 33}, Occ::VISIT_CELLS); },
         false},
        {"gate-clear two cells from every ring cell", "twin", true,
         [](MapState& s) { s._gate_clear = CellSet{Cell{21, 35}}; }, true},
        {"gate-clear next to a ring cell", "twin", true, [](MapState& s) { s._gate_clear = CellSet{Cell{21, 34}}; },
         false},
        {"gate-clear diagonal to a ring cell", "twin", true, [](MapState& s) { s._gate_clear = CellSet{Cell{23, 34}}; },
         false},
        {"a road beside the covered door only", "twin", true, [](MapState& s) { flag(s, Cell{21, 28}, Occ::ROAD); },
         true},
        {"one seat covers both, the other does not", "wide", true, road, false},
        {"two doors and no guard places", "pair", true, road, true},
        {"one door", "bare", true, road, true},
    };
    for (const Case& k : cases) {
        auto ctx = make_context();
        MapState& s = *ctx;
        k.mark(s);
        const EntryPtr e = k.with_entry ? entry("hut", k.subtype) : nullptr;
        EXPECT_EQ(_visits_sealable(s, Cell{20, 30}, e, "hut", k.subtype), k.ok) << k.what;
    }
    auto ctx = make_context();
    MapState& s = *ctx;
    road(s);
    // The road at (21, 33) touches the sword's door (20, 32) at a corner, yet an object with a
    // single door has no spare approach to close.
    EXPECT_TRUE(_visits_sealable(s, Cell{20, 32}, entry("artifact", "sword"), "artifact", "sword"));
    EXPECT_TRUE(_visits_sealable(s, Cell{20, 30}, nullptr, "", ""));
}

// With a near cell the search takes the passing cell at the smallest Manhattan distance, and pool
// order settles ties; without one it takes the first passing cell of the pool. A distance floor
// removes cells before that choice.
TEST_F(VisitRules, GuardedSpotOrderAndDistanceFloor) {
    const ZoneId z(1);
    const EntryPtr sword = entry("artifact", "sword");
    {  // Islands at Manhattan distances 6, 6 and 8 from (20, 30).
        auto ctx = make_context();
        MapState& s = *ctx;
        const std::vector<Cell> islands{{20, 36}, {26, 30}, {24, 26}};
        only_islands(s, islands);
        // A copy, so that the comparison further down would notice if a search had reordered the
        // zone's own pool.
        const ZoneCells pool = _zone_placeable(s, z);
        const auto rank = [&](Cell c) { return std::find(pool.begin(), pool.end(), c) - pool.begin(); };
        // The two islands at distance 6 tie, and the one that stands earlier in the pool is
        // expected. The test works this out from the pool and does not rely on a fixed order.
        const Cell tie_winner = rank(islands[0]) < rank(islands[1]) ? islands[0] : islands[1];
        const SpotGuardedOptions near{.pad = 1, .near = Cell{20, 30}, .subtype = "sword", .entry = sword};
        EXPECT_EQ(_spot_guarded(s, z, "artifact", near), tie_winner);
        ASSERT_NE(std::find(pool.begin(), pool.end(), islands[2]), pool.end());
        // From (24, 25) the distances are 15, 7 and 1, so the third island wins, which was the
        // farthest one from (20, 30).
        EXPECT_EQ(_spot_guarded(s, z, "artifact", {.pad = 1, .near = Cell{24, 25}, .subtype = "sword", .entry = sword}),
                  islands[2]);
        const Cell first = *std::min_element(islands.begin(), islands.end(),
                                             [&](Cell a, Cell b) { return rank(a) < rank(b); });
        EXPECT_EQ(_spot_guarded(s, z, "artifact", {.pad = 1, .subtype = "sword", .entry = sword}), first);
        EXPECT_EQ(_zone_placeable(s, z), pool);  // the sorted searches left the pool's order alone
        // Once the winner is occupied, the same search must give another cell or none.
        flag(s, first, Occ::PLACED);
        EXPECT_NE(_spot_guarded(s, z, "artifact", {.pad = 1, .subtype = "sword", .entry = sword}), first);
    }
    {  // (27, 37) lies 9.9 from (20, 30), (26, 38) exactly 10.
        auto ctx = make_context();
        MapState& s = *ctx;
        only_islands(s, {{27, 37}, {26, 38}});
        // The floor is a straight-line distance: both cells are 14 steps away by Manhattan
        // distance, but 7 and 7 give about 9.9 and 6 and 8 give 10. A cell exactly on the floor is
        // accepted.
        const std::pair<Cell, double> floor{Cell{20, 30}, 10.0};
        // Asking twice gives the same cell, so a search does not reserve what it finds.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(_spot_guarded(s, z, "artifact", {.pad = 1, .subtype = "sword", .entry = sword, .min_from = floor}),
                      (Cell{26, 38}));
        // Both cells are nearer than 10.5, and the search returns nothing rather than relaxing the
        // floor.
        const std::pair<Cell, double> higher{Cell{20, 30}, 10.5};
        EXPECT_EQ(_spot_guarded(s, z, "artifact", {.pad = 1, .subtype = "sword", .entry = sword, .min_from = higher}),
                  std::nullopt);
        const ZoneCells& pool = _zone_placeable(s, z);
        const bool near_first = std::find(pool.begin(), pool.end(), Cell{27, 37}) <
                                std::find(pool.begin(), pool.end(), Cell{26, 38});
        // Without a floor both cells pass, and whichever comes first in the pool is returned.
        EXPECT_EQ(_spot_guarded(s, z, "artifact", {.pad = 1, .subtype = "sword", .entry = sword}),
                  (near_first ? Cell{27, 37} : Cell{26, 38}));
    }
    auto ctx = make_context();
    MapState& s = *ctx;
    EXPECT_EQ(_spot_guarded(s, ZoneId(9), "artifact", {.entry = sword}), std::nullopt);  // no pool
    // A subtype without a catalogue body is searched with the default body; the spot's door
    // stays inside the zone and clear of the net.
    s.add_free_path(Cell{22, 30});
    const auto spot = _spot_guarded(s, z, "mine", {.pad = 1, .near = Cell{20, 30}, .subtype = "silver",
                                                   .entry = entry("mine", "gold")});
    ASSERT_TRUE(spot);
    // The door of this mine is one cell below the spot, and it must still belong to the searched
    // zone and not to the barrier.
    EXPECT_TRUE(s.region().find(*spot + Cell{1, 0})->second == z);
    EXPECT_TRUE(visit_rules_ok(s, *spot, "mine", "silver", entry("mine", "gold")));
}
