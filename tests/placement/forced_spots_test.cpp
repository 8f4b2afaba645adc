#include "placement/forced_spots.hpp"

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "data/rmg_data.hpp"
#include "placement/placement_fixture.hpp"
#include "placement/spot_rules_fixture.hpp"

using namespace brimsolt;
using namespace brimsolt::placement;
using namespace brimsolt::placement::testing;

namespace {

using domain::ZoneId;

struct ForcedSpots : WithSpotCatalogue {};

// The index of the first cell of `pool` for which `ok` holds, or the pool's size.
template <class Ok>
std::size_t first_passing(const ZoneCells& pool, Ok&& ok) {
    std::size_t i = 0;
    while (i < pool.size() && !ok(pool[i])) ++i;
    return i;
}

}  // namespace

TEST_F(ForcedSpots, TownBodyTestReadsGateLinesThenTheBodyAndTheBoxRoundIt) {
    // A town of footprint radius 6, its body from (20, 30) to (25, 35): the box of radius 6
    // round the body's middle (22.5, 32.5) runs from (17, 27) to (28, 38), three cells past
    // the body on every side.
    core::Json doc = data::rmg_data::read_json(SPOT_CATALOG);
    for (core::Json& rec : doc["objects"])
        if (rec["type"] == "town") rec["footprint_offsets"] = core::Json::parse("[[1, 1], [6, 6]]");
    data::catalog::detail::install(data::catalog::Store(doc));
    struct Case {
        const char* what;
        std::vector<Cell> gate_lines;
        std::vector<Cell> gate_clear;
        bool blocked;
    };
    const std::vector<Case> cases = {
        {"nothing near", {}, {}, false},
        {"a gate line under the body's far corner", {{25, 35}}, {}, true},
        {"a gate line beside the body", {{26, 35}, {20, 29}}, {}, false},
        {"gate-clear in the body", {}, {{23, 33}}, true},
        {"gate-clear three cells past each side", {}, {{17, 27}}, true},
        {"gate-clear three cells below and right", {}, {{28, 38}}, true},
        {"gate-clear just outside the box", {}, {{16, 30}, {20, 26}, {29, 30}, {22, 39}}, false},
        {"gate-clear six cells above the anchor, outside the box", {}, {{14, 30}}, false},
    };
    for (const Case& k : cases) {
        auto ctx = make_context();
        MapState& s = *ctx;
        s._gate_lines = CellSet(k.gate_lines.begin(), k.gate_lines.end());
        s._gate_clear = CellSet(k.gate_clear.begin(), k.gate_clear.end());
        EXPECT_EQ(town_body_blocked(s, 20, 30), k.blocked) << k.what;
    }
    // The catalogue is asked only when there are gate-clear cells, and its failure is not caught.
    data::catalog::detail::install(data::catalog::Store::load(CATALOG));  // a catalogue without towns
    auto ctx = make_context();
    MapState& s = *ctx;
    s._gate_lines = CellSet{Cell{22, 32}};
    EXPECT_TRUE(town_body_blocked(s, 20, 30));
    EXPECT_FALSE(town_body_blocked(s, 10, 30));
    s._gate_clear = CellSet{Cell{40, 40}};
    EXPECT_THROW(town_body_blocked(s, 10, 30), core::LookupError);
    data::catalog::detail::install(data::catalog::Store::load(SPOT_CATALOG));
}

TEST_F(ForcedSpots, ForcedTownSpotIsTheFirstPoolCellPassingBothTests) {
    auto ctx = make_context();
    MapState& s = *ctx;
    const ZoneId z(1);
    EXPECT_EQ(force_town_spot(s, ZoneId(9), 2, Cell{5, 2}, 0), std::nullopt);  // no pool
    const ZoneCells& pool = _zone_placeable(s, z);
    const FreeOptions free{.region = z, .pad = 0, .fp = 2, .visit = Cell{5, 2}, .allow_free_paths = true};
    const auto passes = [&](Cell c) { return _free(s, c.r, c.c, free) && !town_body_blocked(s, c.r, c.c); };
    const std::size_t i = first_passing(pool, passes);
    ASSERT_LT(i, pool.size());
    const core::Random before = s.rng;
    EXPECT_EQ(force_town_spot(s, z, 2, Cell{5, 2}, 0), pool[i]);
    EXPECT_EQ(force_town_spot(s, z, 2, Cell{5, 2}, 0), pool[i]);
    EXPECT_TRUE(same_state(before, s.rng));
    // Skeleton cells are allowed under the town; a gate line under its body is not.
    s.add_free_path(pool[i]);
    EXPECT_EQ(force_town_spot(s, z, 2, Cell{5, 2}, 0), pool[i]);
    s._gate_lines = CellSet{pool[i] + Cell{5, 5}};
    const auto moved = force_town_spot(s, z, 2, Cell{5, 2}, 0);
    ASSERT_TRUE(moved);
    EXPECT_NE(*moved, pool[i]);
    EXPECT_EQ(*moved, pool[first_passing(pool, passes)]);
}

TEST_F(ForcedSpots, ForcedMineSpotTestsBodyVisitAndGraft) {
    const EntryPtr mine = entry("mine", "gold");  // body: anchor and its right neighbour; door below
    const Cell voff{1, 0};
    const ZoneId z(1);
    const auto first_spot = [&](MapState& s) {
        const CellSet before = s.occ().members(Occ::FREE_PATHS);
        const auto spot = force_mine_spot(s, z, mine, voff);
        if (!spot) {
            EXPECT_EQ(s.occ().members(Occ::FREE_PATHS), before) << "a failed search grafted";
        }
        return spot;
    };
    {  // Without a skeleton no visit cell can be grafted: nothing, and no free path is left.
        auto ctx = make_context();
        EXPECT_EQ(first_spot(*ctx), std::nullopt);
        EXPECT_EQ(force_mine_spot(*ctx, z, mine, Cell{0, 0}), std::nullopt);
    }
    auto ctx = make_context();
    MapState& s = *ctx;
    for (int c = 10; c <= 60; ++c) s.add_free_path(Cell{30, c});
    const auto spot = first_spot(s);
    ASSERT_TRUE(spot);
    const Cell v = *spot + voff;
    EXPECT_TRUE(s.cells->is_skeleton(v) || s.cells->is_skeleton(v + Cell{-1, 0}) ||
                s.cells->is_skeleton(v + Cell{1, 0}) || s.cells->is_skeleton(v + Cell{0, -1}) ||
                s.cells->is_skeleton(v + Cell{0, 1}));
    // Each of these marks on the body, the box or the visit cell moves the spot elsewhere.
    const std::vector<std::pair<const char*, std::function<void(MapState&, Cell)>>> refusals = {
        {"road under the body", [](MapState& m, Cell a) { m.occ().add_flag(a + Cell{0, 1}, Occ::ROAD); }},
        {"object under the body", [](MapState& m, Cell a) { m.occ().add_flag(a + Cell{0, 1}, Occ::PLACED); }},
        {"visit cell under the body", [](MapState& m, Cell a) { m.occ().add_flag(a + Cell{0, 1}, Occ::VISIT_CELLS); }},
        {"gate-clear two cells up-left", [](MapState& m, Cell a) { m._gate_clear = CellSet{a + Cell{-2, -2}}; }},
        {"visit cell already a door", [](MapState& m, Cell a) { m.occ().add_flag(a + Cell{1, 0}, Occ::VISIT_CELLS); }},
    };
    for (const auto& [what, mark] : refusals) {
        auto fresh = make_context();
        MapState& m = *fresh;
        for (int c = 10; c <= 60; ++c) m.add_free_path(Cell{30, c});
        mark(m, *spot);
        const auto other = first_spot(m);
        ASSERT_TRUE(other) << what;
        EXPECT_NE(*other, *spot) << what;
    }
    // A gate-clear cell three cells away is outside the mine's box (radius 2).
    auto fresh = make_context();
    MapState& m = *fresh;
    for (int c = 10; c <= 60; ++c) m.add_free_path(Cell{30, c});
    m._gate_clear = CellSet{*spot + Cell{-3, -3}};
    EXPECT_EQ(first_spot(m), spot);
}

TEST_F(ForcedSpots, FootprintScanPrefersTheNetAndDrawsOnce) {
    // A zone of three cells in one row; the region map gains it before its list is cached.
    const ZoneId z(7);
    const std::vector<Cell> cells{{28, 30}, {28, 36}, {28, 42}};
    const auto make = [&] {
        auto ctx = make_context();
        for (const Cell& c : cells) ctx->region().insert_or_assign(c, z);
        return ctx;
    };
    {  // No net: every passing cell is near; one draw picks among them.
        auto ctx = make();
        MapState& s = *ctx;
        core::Random replay = s.rng;
        EXPECT_EQ(_any_footprint_spot(s, z, nullptr), cells[static_cast<std::size_t>(replay.randrange(3))]);
        EXPECT_TRUE(same_state(replay, s.rng));
    }
    {  // A net beside one cell: only that one is drawn.
        auto ctx = make();
        MapState& s = *ctx;
        s.add_free_path(Cell{29, 36});
        for (int i = 0; i < 6; ++i) EXPECT_EQ(_any_footprint_spot(s, z, nullptr), cells[1]);
        // It left the zone after the zone's list was cached: the far cells remain.
        s.region().insert_or_assign(cells[1], ZoneId(1));
        const auto other = _any_footprint_spot(s, z, nullptr);
        ASSERT_TRUE(other);
        EXPECT_NE(*other, cells[1]);
    }
    {  // Flags, the footprint's spacing and the walled-in visit side drop cells.
        auto ctx = make();
        MapState& s = *ctx;
        s.occ().add_flag(cells[0], Occ::ROAD);
        s.occ().add_flag(cells[1] + Cell{1, 1}, Occ::PLACED);  // within the sword's spacing
        EXPECT_EQ(_any_footprint_spot(s, z, entry("artifact", "sword")), cells[2]);
        for (const Cell& d : {Cell{-1, 0}, Cell{1, 0}, Cell{0, -1}, Cell{0, 1}})
            s.occ().add_flag(cells[2] + d, Occ::SOLID);
        EXPECT_EQ(_any_footprint_spot(s, z, nullptr), cells[2]);  // no visit offset: not judged
        const core::Random before = s.rng;
        EXPECT_EQ(_any_footprint_spot(s, z, nullptr, Cell{0, 0}), cells[1]);
        s.occ().add_flag(cells[1], Occ::VISIT_CELLS);
        EXPECT_EQ(_any_footprint_spot(s, z, nullptr, Cell{0, 0}), std::nullopt);
        // A search that finds nothing leaves the generator as it was.
        core::Random replay = before;
        replay.randrange(1);
        EXPECT_TRUE(same_state(replay, s.rng));
    }
}
