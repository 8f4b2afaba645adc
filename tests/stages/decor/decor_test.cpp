// The decor stage: the lattice's draws and exclusions, the split test of a cell's ring, and
// the land animals' quotas and cell tests, with a double of the object writer that books the
// cell as an occupied object.
#include <gtest/gtest.h>

#include <set>

#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/random.hpp"
#include "generator/map_state.hpp"
#include "grid/map_geometry.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/selection_fixture.hpp"
#include "stages/decor/decor.hpp"

namespace {

using brimsolt::core::Cell;
using brimsolt::core::Random;
using brimsolt::domain::BarrierRegion;
using brimsolt::domain::RegionValue;
using brimsolt::domain::ZoneId;
using brimsolt::grid::cell_set::CellSet;
using brimsolt::generator::MapState;
using brimsolt::placement::testing::Json;
using brimsolt::placement::testing::Obj;
using brimsolt::placement::testing::offsets;
using brimsolt::placement::testing::same_state;
using brimsolt::placement::testing::World;
using brimsolt::stages::decor::DecorStage;
using brimsolt::grid::tile_map::Occ;

// The object writer's double: books every call and, unless told otherwise, marks the cell as
// an occupied solid object as the writer would.
class Recorder : public DecorStage {
public:
    struct Call {
        Cell cell;
        std::string animal;  // empty for a cosmetic
        bool severed;        // whether the cell's ring was split when it was placed
    };
    std::vector<Call> calls;
    bool mark = true;

    std::vector<Cell> cosmetics() const {
        std::vector<Cell> out;
        for (const Call& c : calls)
            if (c.animal.empty()) out.push_back(c.cell);
        return out;
    }
    std::map<std::string, int> animals() const {
        std::map<std::string, int> out;
        for (const Call& c : calls)
            if (!c.animal.empty()) ++out[c.animal];
        return out;
    }

protected:
    bool _place_blob(MapState& ctx, const std::string&, int r, int c,
                     const brimsolt::stages::decor::EntryPtr& entry) override {
        calls.push_back({{r, c}, entry ? entry->subtype : "", _severs(ctx, r, c)});
        if (mark) ctx.occupy_body({r, c});
        return true;
    }
};

// Zones 1 to 4 of the test template stand on these soils.
void set_soils(World& w, std::map<int, int> soil_of_zone) {
    for (auto [zone, soil] : soil_of_zone) w.tmpl().zones[ZoneId(zone)].terrain = soil;
}

// The region map becomes the given blocks of cells, each of one zone, in the order given.
struct Block {
    int zone;
    Cell top_left;
    int rows;
    int cols;
};
void set_region(World& w, const std::vector<Block>& blocks) {
    auto& region = w.ctx->region();
    region = {};
    for (const Block& b : blocks)
        for (int r = b.top_left.r; r < b.top_left.r + b.rows; ++r)
            for (int c = b.top_left.c; c < b.top_left.c + b.cols; ++c)
                region.insert_or_assign({r, c}, RegionValue(ZoneId(b.zone)));
}

std::vector<Obj> daisies() { return {{"daisy", "flower", "grass"}}; }

}  // namespace

TEST(DecorStage, AStrideOfZeroOrLessDoesNothing) {
    for (int stride : {0, -3}) {
        SCOPED_TRACE(stride);
        World w(daisies());
        set_soils(w, {{1, 1}});
        set_region(w, {{1, {30, 30}, 6, 6}});
        w.tmpl().cosmetic_stride = stride;
        const Random before = w.ctx->rng;
        Recorder stage;
        EXPECT_EQ(stage.scatter(*w.ctx), 0);
        EXPECT_TRUE(same_state(w.ctx->rng, before));
        EXPECT_TRUE(stage.calls.empty());
    }
}

TEST(DecorStage, EveryLatticePointTakesTwoJitterDrawsWhateverItsTarget) {
    for (int stride : {1, 3}) {
        SCOPED_TRACE(stride);
        World w(daisies());
        set_soils(w, {{1, 1}});
        set_region(w, {{1, {30, 30}, 7, 7}});
        auto& region = w.ctx->region();
        for (int c = 30; c < 37; ++c) region.insert_or_assign({33, c}, RegionValue(BarrierRegion{}));
        for (int r = 30; r < 37; ++r) w.ctx->water_cells().insert({r, 35});
        // Every cell is reserved to stay clear: no cosmetic, and no animal candidate.
        for (const auto& [cell, reg] : region) w.ctx->occ().add_flag(cell, Occ::CLEAR);
        w.tmpl().cosmetic_stride = stride;

        Random expected = w.ctx->rng;
        const auto pr = expected.randrange(stride);
        const auto pc = expected.randrange(stride);
        int points = 0;
        for (const auto& [cell, reg] : region) {
            if (reg.is_barrier() || cell.c == 35) continue;
            if (brimsolt::core::floormod(std::int64_t{cell.r}, stride) != pr ||
                brimsolt::core::floormod(std::int64_t{cell.c}, stride) != pc)
                continue;
            expected.randint(-1, 1);
            expected.randint(-1, 1);
            ++points;
        }
        EXPECT_GT(points, 0);
        Recorder stage;
        EXPECT_EQ(stage.scatter(*w.ctx), 0);
        EXPECT_TRUE(same_state(w.ctx->rng, expected));
        EXPECT_TRUE(stage.calls.empty());
    }
}

TEST(DecorStage, TwoPointsJitteredOntoOneCellPlaceOneCosmetic) {
    World w(daisies());
    set_soils(w, {{1, 1}});
    set_region(w, {{1, {30, 30}, 5, 5}});
    w.tmpl().cosmetic_stride = 1;
    Recorder stage;
    stage.mark = false;  // only the stage's own record of used cells keeps a cell single
    const auto placed = stage.scatter(*w.ctx);
    const std::vector<Cell> cells = stage.cosmetics();
    EXPECT_EQ(placed, static_cast<std::int64_t>(cells.size()));
    EXPECT_EQ(std::set<Cell>(cells.begin(), cells.end()).size(), cells.size());
    EXPECT_FALSE(cells.empty());
}

namespace {

// One lattice point P (stride 2) whose jitter is not (0, 0), its target T, and the world.
struct OnePoint {
    Cell p;
    Cell t;
    std::int64_t seed;
};

OnePoint one_point(const World& w, bool target_off_diamond = false) {
    for (std::int64_t seed = 1;; ++seed) {
        Random r(seed);
        const int pr = static_cast<int>(r.randrange(2));
        const int pc = static_cast<int>(r.randrange(2));
        const Cell jitter{static_cast<int>(r.randint(-1, 1)), static_cast<int>(r.randint(-1, 1))};
        if (jitter == Cell{0, 0}) continue;
        const auto& geo = w.ctx->geo();
        if (!target_off_diamond) {
            const Cell p{w.ctx->cr + static_cast<int>(brimsolt::core::floormod(std::int64_t{pr - w.ctx->cr}, 2)),
                         w.ctx->cc + static_cast<int>(brimsolt::core::floormod(std::int64_t{pc - w.ctx->cc}, 2))};
            return {p, p + jitter, seed};
        }
        for (int row = 2; row < w.ctx->s - 2; ++row) {
            for (int col = 2; col < w.ctx->s - 2; ++col) {
                const Cell p{row, col};
                const Cell t = p + jitter;
                if ((row - pr) % 2 == 0 && (col - pc) % 2 == 0 && geo.in_diamond(p.r, p.c) &&
                    !geo.in_diamond(t.r, t.c))
                    return {p, t, seed};
            }
        }
    }
}

}  // namespace

TEST(DecorStage, ATargetCellThatIsTakenOrOffLimitsGetsNoCosmetic) {
    struct Case {
        std::string name;
        std::function<void(World&, const OnePoint&)> apply;
        bool placed;
    };
    auto flag = [](Occ f) {
        return [f](World& w, const OnePoint& pt) { w.ctx->occ().add_flag(pt.t, f); };
    };
    const std::vector<Case> cases = {
        {"free", [](World&, const OnePoint&) {}, true},
        {"no region", [](World& w, const OnePoint& pt) { w.ctx->region().erase(pt.t); }, false},
        {"empty region", [](World& w, const OnePoint& pt) { w.ctx->region().insert_or_assign(pt.t, ZoneId("")); }, false},
        {"barrier", [](World& w, const OnePoint& pt) { w.ctx->region().insert_or_assign(pt.t, BarrierRegion{}); }, false},
        {"water", [](World& w, const OnePoint& pt) { w.ctx->water_cells().insert(pt.t); }, false},
        {"reserved", flag(Occ::CLEAR), false},
        {"obstacle", flag(Occ::OBSTACLE), false},
        {"occupied", flag(Occ::PLACED), false},
        {"road", flag(Occ::ROAD), false},
        {"road halo", [](World& w, const OnePoint& pt) { w.ctx->_road_halo = CellSet{pt.t}; }, false},
        {"visit cell", flag(Occ::VISIT_CELLS), false},
        {"guard cell", flag(Occ::GUARD), false},
        // Without a halo only the road cells themselves are avoided.
        {"beside a road", [](World& w, const OnePoint& pt) { w.ctx->occ().add_flag(pt.t + Cell{0, 1}, Occ::ROAD); }, true},
        {"beside a road with a halo",
         [](World& w, const OnePoint& pt) {
             w.ctx->occ().add_flag(pt.t + Cell{0, 1}, Occ::ROAD);
             w.ctx->_road_halo = CellSet{pt.t + Cell{0, 1}};
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w(daisies());
        set_soils(w, {{1, 1}});
        w.tmpl().cosmetic_stride = 2;
        const OnePoint pt = one_point(w);
        set_region(w, {{1, pt.p - Cell{1, 1}, 3, 3}});
        c.apply(w, pt);
        w.ctx->rng.seed(pt.seed);
        Recorder stage;
        stage.scatter(*w.ctx);
        EXPECT_EQ(stage.cosmetics(), c.placed ? std::vector<Cell>{pt.t} : std::vector<Cell>{});
    }
}

TEST(DecorStage, ATargetOffTheDiamondGetsNoCosmetic) {
    World w(daisies());
    set_soils(w, {{1, 1}});
    w.tmpl().cosmetic_stride = 2;
    const OnePoint pt = one_point(w, true);
    set_region(w, {{1, pt.p - Cell{1, 1}, 3, 3}});
    w.ctx->rng.seed(pt.seed);
    Recorder stage;
    stage.scatter(*w.ctx);
    EXPECT_TRUE(stage.cosmetics().empty());
}

TEST(DecorSevers, TheWalkableRingCellsFormOneRunOrSeveral) {
    World w({});
    const Cell p{w.ctx->cr, w.ctx->cc};
    // Ring order NW N NE E SE S SW W: '1' open, '0' solid, 'w' water, 'o' solid but walked onto.
    struct Case {
        std::string ring;
        bool severs;
    };
    const std::vector<Case> cases = {
        {"11111111", false}, {"00000000", false}, {"01000000", false}, {"01000100", true},
        {"01110000", false}, {"10000001", false}, {"01010000", true},  {"01000w00", false},
        {"01000o00", true},  {"10101010", true},  {"11000011", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ring);
        w.ctx->occ().clear_flag_everywhere(Occ::SOLID | Occ::WALK_ONTO);
        w.ctx->water_cells() = CellSet{};
        for (std::size_t i = 0; i < 8; ++i) {
            const Cell cell = p + DecorStage::_RING[i];
            if (c.ring[i] == '0') w.ctx->occ().add_flag(cell, Occ::SOLID);
            if (c.ring[i] == 'o') w.ctx->occ().add_flag(cell, Occ::SOLID | Occ::WALK_ONTO);
            if (c.ring[i] == 'w') w.ctx->water_cells().insert(cell);
        }
        EXPECT_EQ(DecorStage::_severs(*w.ctx, p.r, p.c), c.severs);
    }
}

TEST(DecorSevers, CellsOffTheDiamondCountAsBlocked) {
    World w({});
    const auto& geo = w.ctx->geo();
    int top = 0;
    while (!geo.in_diamond(top, w.ctx->cc)) ++top;
    // Open north and south, all else solid: the north cell of the top row lies off the diamond.
    for (int row : {top, top + 1}) {
        SCOPED_TRACE(row);
        w.ctx->occ().clear_flag_everywhere(Occ::SOLID);
        const Cell p{row, w.ctx->cc};
        for (std::size_t i : {0, 2, 3, 4, 6, 7}) w.ctx->occ().add_flag(p + DecorStage::_RING[i], Occ::SOLID);
        EXPECT_EQ(DecorStage::_severs(*w.ctx, p.r, p.c), row != top);
    }
}

namespace {

std::vector<Obj> animals() {
    std::vector<Obj> out;
    for (const auto& a : DecorStage::LAND_ANIMALS()) out.emplace_back(std::string(a.subtype) + "1", std::string(a.subtype), "");
    return out;
}

}  // namespace

TEST(LandAnimals, TheQuotaIsTheCountPerZoneTimesTheZones) {
    struct Case {
        int zones;
        std::map<std::string, int> placed;
    };
    const std::vector<Case> cases = {
        {0, {{"frog", 3}, {"crocodile", 2}, {"crow", 2}, {"deer", 3}, {"chicken", 3}, {"rooster", 2}, {"songbird", 4}}},
        {8, {{"frog", 24}, {"crocodile", 16}, {"crow", 16}, {"deer", 24}, {"chicken", 24}, {"rooster", 16}, {"songbird", 32}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zones);
        World w(animals());
        set_soils(w, {{1, 3}, {2, 6}, {3, 1}});
        const int r0 = w.ctx->cr - 18;
        const int c0 = w.ctx->cc - 18;
        set_region(w, {{1, {r0, c0}, 18, 18}, {2, {r0, c0 + 18}, 18, 18}, {3, {r0 + 18, c0}, 18, 36}});
        w.ctx->zc.clear();
        for (int z = 0; z < c.zones; ++z) w.ctx->zc.insert_or_assign(ZoneId(z), Cell{z, z});
        Recorder stage;
        const auto placed = stage._place_land_animals(*w.ctx);
        EXPECT_EQ(stage.animals(), c.placed);
        EXPECT_EQ(placed, static_cast<std::int64_t>(stage.calls.size()));
        for (const auto& call : stage.calls) EXPECT_FALSE(call.severed) << call.animal;
    }
}

TEST(LandAnimals, AnimalsKeepToTheirSoilsAndToFreeCells) {
    World w(animals());
    set_soils(w, {{1, 4}, {2, 1}});  // volcanic suits no animal
    const Cell p{w.ctx->cr, w.ctx->cc};
    set_region(w, {{1, p, 4, 4}, {2, p + Cell{0, 6}, 1, 4}});
    // Of the grass cells, one is taken by an object and one is a road; a third holds a
    // cosmetic of the lattice pass.
    w.ctx->occupy_body(p + Cell{0, 6});
    w.ctx->occ().add_flag(p + Cell{0, 7}, Occ::ROAD);
    CellSet used{p + Cell{0, 8}};
    Recorder stage;
    stage._place_land_animals(*w.ctx, used);
    std::set<Cell> cells;
    for (const auto& call : stage.calls) cells.insert(call.cell);
    EXPECT_EQ(cells, (std::set<Cell>{p + Cell{0, 9}}));
    EXPECT_TRUE(used.contains(p + Cell{0, 9}));
}

TEST(LandAnimals, ACellBetweenTwoWalkableRunsGetsNoAnimal) {
    // The only swamp cell is open to its north and south; with its south closed as well it
    // takes a frog.
    for (bool south_open : {true, false}) {
        SCOPED_TRACE(south_open);
        World w({{"frog1", "frog", ""}});
        set_soils(w, {{1, 3}});
        const Cell p{w.ctx->cr, w.ctx->cc};
        set_region(w, {{1, p, 1, 1}});
        for (std::size_t i : {0, 2, 3, 4, 6, 7}) w.ctx->occ().add_flag(p + DecorStage::_RING[i], Occ::SOLID);
        if (!south_open) w.ctx->occ().add_flag(p + DecorStage::_RING[5], Occ::SOLID);
        Recorder stage;
        EXPECT_EQ(stage._place_land_animals(*w.ctx), south_open ? 0 : 1);
    }
}

TEST(LandAnimals, EveryCellOfAnAnimalsBodyIsTestedForASplit) {
    // The candidate's own ring is one run (north-east, east, south-east); the east cell, which
    // a two-cell deer also covers, is open only to its north and south.
    for (bool two_cells : {false, true}) {
        SCOPED_TRACE(two_cells);
        World w({{"deer1", "deer", "", Json{{"footprint_offsets", two_cells ? offsets({{1, 1}, {1, 2}}) : offsets({{1, 1}})}}}});
        set_soils(w, {{1, 1}});
        const Cell p{w.ctx->cr, w.ctx->cc};
        set_region(w, {{1, p, 1, 1}});
        for (Cell d : {Cell{-1, -1}, Cell{-1, 0}, Cell{1, 0}, Cell{1, -1}, Cell{0, -1}, Cell{-1, 2}, Cell{0, 2}, Cell{1, 2}})
            w.ctx->occ().add_flag(p + d, Occ::SOLID);
        ASSERT_FALSE(DecorStage::_severs(*w.ctx, p.r, p.c));
        Recorder stage;
        EXPECT_EQ(stage._place_land_animals(*w.ctx), two_cells ? 0 : 1);
    }
}
