// The treasure stage's run on a small world: one block-shaped zone with a budget, the zone
// order and report lines, the supply's cells and seeds, the filler walk, and the land the sea
// cuts off, which the supply never hands out.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "core/console.hpp"
#include "domain/template.hpp"
#include "domain/zone.hpp"
#include "placement/free_space.hpp"
#include "placement/placers.hpp"
#include "stages/loot_fixture.hpp"
#include "stages/treasure/treasure.hpp"

namespace brimsolt::stages::treasure {
namespace {

using loot_test::Block;
using loot_test::Obj;
using grid::tile_map::Occ;

struct NoSpots : SpotSupply {
    std::optional<Cell> take_free(MapState&, const placement::FreeGeometry&, const ZoneId&, bool, double) override {
        return std::nullopt;
    }
    void requeue(Cell) override {}
    void mark_placed(Cell) override {}
};

class Recorded : public TreasureStage {
public:
    std::vector<Cell> cells, seeds;
    CellSet no_go;
    std::vector<std::pair<std::string, Cell>> placed;

protected:
    std::unique_ptr<SpotSupply> make_supply(MapState&, const std::vector<Cell>& c, const std::vector<Cell>& s,
                                            const CellSet& n) override {
        cells = c;
        seeds = s;
        no_go = n;
        return std::make_unique<NoSpots>();
    }
    bool place(MapState& ctx, const std::string& type, int r, int c, const placement::PlaceOptions&) override {
        placed.emplace_back(type, Cell{r, c});
        ctx.occ().add_flag({r, c}, Occ::PLACED);
        return true;
    }
};

// A campfire worth nothing (a filler) in the library and the catalogue.
Obj campfire() {
    return Obj("campfire", "", "", loot_test::Json{{"value", 0}, {"frequency", 10}, {"kind", "pickup"}}, "campfire");
}

struct World {
    loot_test::World world{{campfire()}};
    World() {
        MapState& ctx = *world.ctx;
        loot_test::set_region(ctx, {{ZoneId(1), {26, 26}, 12, 24}, {ZoneId(2), {38, 26}, 4, 24}});
        ctx.occ().sync_aux(ctx);
        for (const ZoneId& z : ctx.template_.outer_zones()) {
            ctx.template_.zone(z).value_budget.reset();
            ctx.template_.zone(z).treasure_bands.clear();
        }
        domain::zone::Zone& one = ctx.template_.zone(1);
        one.value_budget = 1000;
        one.treasure_bands = {{100, 300, 10}};
        ctx.template_.zone(0).value_budget = 500;
    }
    MapState& ctx() { return *world.ctx; }
};

TEST(TreasureRun, FillsOuterZonesThenTheCentreAndReportsEach) {
    World w;
    MapState& ctx = w.ctx();
    ctx.occ().add_flag({30, 30}, Occ::PLACED);
    ctx.occ().add_flag({31, 31}, Occ::ROAD);
    Recorded run;
    std::ostringstream out;
    {
        core::ConsoleRedirect to(out);
        run.run(ctx);
    }
    std::istringstream lines(out.str());
    std::vector<std::string> got;
    for (std::string l; std::getline(lines, l);) got.push_back(l);
    ASSERT_EQ(got.size(), 5u) << out.str();
    // The two player zones come first, in the order drawn for the map.
    ASSERT_EQ(ctx.template_.zone(1).type, domain::rules::ZoneType::PLAYER);
    ASSERT_EQ(ctx.template_.zone(2).type, domain::rules::ZoneType::PLAYER);
    const std::size_t one = got[0].rfind("    fill[     1]", 0) == 0 ? 0 : 1;
    EXPECT_EQ(got[one].substr(0, 33), "    fill[     1]: +0 value (0 pil");
    EXPECT_NE(got[one].find("1 types, budget 1000, SHORT)"), std::string::npos) << got[one];
    EXPECT_EQ(got[1 - one], "    fill[2]: no treasure: the zone has no value budget");
    EXPECT_EQ(got[3], "    fill[4]: no treasure: the zone has no value budget");
    EXPECT_EQ(got[4], "    fill[0]: no treasure: the zone has no treasure bands");

    // The supply got the zone's free cells, shuffled, and its standing objects as seeds.
    EXPECT_EQ(run.seeds, (std::vector<Cell>{{30, 30}}));
    EXPECT_EQ(run.cells.size(), 12u * 24u - 2u);
    EXPECT_EQ(std::count(run.cells.begin(), run.cells.end(), (Cell{31, 31})), 0);

    // Fillers keep three cells apart, stay in the zone and count as one kind.
    ASSERT_FALSE(run.placed.empty());
    for (std::size_t i = 0; i < run.placed.size(); ++i) {
        EXPECT_EQ(run.placed[i].first, "campfire");
        EXPECT_TRUE(ctx.region().at(run.placed[i].second) == ZoneId(1));
        for (std::size_t j = 0; j < i; ++j) {
            const Cell a = run.placed[i].second, b = run.placed[j].second;
            EXPECT_GE(std::max(std::abs(a.r - b.r), std::abs(a.c - b.c)), 3);
        }
    }
    EXPECT_NE(got[one].find("+" + std::to_string(run.placed.size()) + " filler"), std::string::npos) << got[one];
    EXPECT_EQ(ctx.zone_value[ZoneId(1)], 0);
}

// Zones 1 (rows 26-37) and 2 (rows 38-41) over columns 26-49; a channel of sea down column
// 40 parts both into a west piece (14 columns) and an east piece (9 columns). A piece is the
// zone's land when it holds a skeleton cell or is a zone's largest piece; the rest is cut off.
TEST(TreasureRun, LandTheSeaCutsOffIsNoSpot) {
    struct Case {
        const char* name;
        bool channel;
        std::optional<Cell> skeleton;
        bool east_cut_off;
    };
    const Case cases[] = {
        {"no sea", false, Cell{30, 30}, false},
        {"the skeleton in the west", true, Cell{30, 30}, true},
        {"the skeleton in the east", true, Cell{30, 45}, false},
        {"no skeleton: the largest piece", true, std::nullopt, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        World w;
        MapState& ctx = w.ctx();
        if (k.channel)
            for (int r = 26; r <= 41; ++r) ctx.water_cells().insert({r, 40});
        if (k.skeleton) ctx.occ().add_flag(*k.skeleton, Occ::FREE_PATHS);
        Recorded run;
        const CellSet& cut = run.cut_off_land(ctx);
        CellSet east;
        for (int r = 26; r <= 41; ++r)
            for (int c = 41; c <= 49; ++c) east.insert({r, c});
        EXPECT_EQ(cut, k.east_cut_off ? east : CellSet{});
        std::ostringstream out;
        {
            core::ConsoleRedirect to(out);
            run.run(ctx);
        }
        // The filled zone's supply is told to leave the cut-off cells.
        for (const Cell& c : east) EXPECT_EQ(run.no_go.contains(c), k.east_cut_off);
    }
}

}  // namespace
}  // namespace brimsolt::stages::treasure
