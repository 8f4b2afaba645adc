#include "stages/links/entrances.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "core/console.hpp"
#include "mapfile/h4c_map.hpp"
#include "stages/catalogue_scope.hpp"
#include "placement/placement.hpp"
#include "placement/placement_fixture.hpp"

namespace {

using namespace brimsolt;
using namespace brimsolt::stages::links;
using domain::RegionValue;
using grid::tile_map::Occ;

// Zone 1 above the barrier row 38, zone 2 below it, one gate at (38, 30) from zone 1 down
// into zone 2; the barrier row is walled except at the gate. The town of zone 1 starts the
// walk. Row 39 of zone 2 is solid but for (39, 30), so what stands there decides whether
// zone 2 can be entered.
struct Entrances : stages::testing::WithSmallCatalogue {
    placement::testing::Context ctx = placement::testing::make_context();
    MapState& s = *ctx;
    std::unique_ptr<mapfile::template_lib::TemplateLib> lib = library({entry("decorative", "rock")});
    std::ostringstream out;
    core::ConsoleRedirect redirect{out};

    Entrances() {
        s.lib = lib.get();
        for (auto& [cell, value] : s.region()) {
            value = cell.r < 38 ? RegionValue(ZoneId(1)) : cell.r == 38 ? RegionValue(domain::BarrierRegion{})
                                                                        : RegionValue(ZoneId(2));
            if ((cell.r == 38 && cell.c != 30) || (cell.r == 39 && cell.c != 30)) s.occ().add_flag(cell, Occ::SOLID);
        }
        s.zone_order = {ZoneId(1), ZoneId(2)};
        s.town_pos[ZoneId(1)] = {{20, 30}};
        generator::GateRecord rec;
        rec.near = ZoneId(1);
        rec.far = ZoneId(2);
        rec.cell = {38, 30};
        rec.dir = {1, 0};
        s.gate_list = {rec};
    }
    // A two-cell filler rock on the cell and the one to its right.
    void filler(Cell c) {
        const auto rock = lib->by_type["decorative"].front();
        ASSERT_TRUE(placement::place_blocker(s, rock->blob, c.r, c.c, {.entry = rock}));
        ASSERT_TRUE(s.cells->is_obstacle(Cell{c.r, c.c + 1}));
    }
};

TEST_F(Entrances, ASealedZoneBehindFillerIsOpened) {
    filler({39, 30});
    EntranceStage stage;
    EXPECT_EQ(stage._sealed_zones(s, {{21, 30}}), (std::vector<ZoneId>{ZoneId(2)}));
    const std::size_t objects = s.map->objects.size();
    EXPECT_EQ(stage.open(s), 1);
    // The rock goes whole, also its cell beside the line.
    EXPECT_EQ(s.map->objects.size(), objects - 1);
    EXPECT_FALSE(s.cells->blocks_foot(Cell{39, 30}));
    EXPECT_FALSE(s.cells->blocks_foot(Cell{39, 31}));
    EXPECT_EQ(out.str(), "    entrance: opened 1 cell(s) of sanctioned crossing\n");
    EXPECT_TRUE(stage._sealed_zones(s, {{21, 30}}).empty());
}

TEST_F(Entrances, ABodyOnTheLineIsReported) {
    filler({39, 30});
    s.occ().add_flag(Cell{39, 30}, Occ::OBJ_BODY);
    EXPECT_EQ(EntranceStage().open(s), 0);
    EXPECT_EQ(out.str(),
              "    entrance: zone 2 has no way in on foot (its crossing could not be opened: bodies or no gate); the "
              "reachability repair still looks for a walk or a boat to it\n");
}

TEST_F(Entrances, AnObstacleCarvingCannotRemoveIsHandedOverEveryPass) {
    s.occ().add_flag(Cell{39, 30}, Occ::OBSTACLE);  // no object record behind it
    EXPECT_EQ(EntranceStage().open(s), static_cast<std::int64_t>(s.all_zones.size()) + 1);
    EXPECT_NE(out.str().find("entrance: zone 2 has no way in on foot"), std::string::npos);
}

TEST_F(Entrances, NoStartsNoWork) {
    filler({39, 30});
    s.town_pos.clear();
    EXPECT_EQ(EntranceStage().open(s), 0);
    EXPECT_EQ(out.str(), "");
}

TEST_F(Entrances, CrossingLines) {
    const generator::GateRecord& rec = s.gate_list.front();
    // Into zone 2: (39, 30) is blocked, (40, 30) open.
    s.occ().add_flag(Cell{39, 30}, Occ::OBSTACLE);
    EXPECT_EQ(_line_toward(s, rec, 1, ZoneId(2)), (std::vector<Cell>{{39, 30}}));
    // Into zone 1: the first cell is open ground, so the line is empty.
    EXPECT_EQ(_line_toward(s, rec, -1, ZoneId(1)), (std::vector<Cell>{}));
    // A third zone on the way, and a zone that is never reached within the cap.
    s.region().insert_or_assign(Cell{37, 30}, ZoneId(3));
    EXPECT_EQ(_line_toward(s, rec, -1, ZoneId(1)), std::nullopt);
    EXPECT_EQ(_line_toward(s, rec, 1, ZoneId(5)), std::nullopt);
    // The open cell exactly 40 beyond the gate ends a line; at 41 the gate offers none.
    generator::GateRecord across = rec;
    across.dir = {0, 1};
    across.cell = {30, 10};
    ASSERT_TRUE(s.geo().in_diamond(30, 11) && s.geo().in_diamond(30, 51));
    for (int c = 11; c <= 51; ++c) s.region().insert_or_assign(Cell{30, c}, domain::BarrierRegion{});
    s.region().insert_or_assign(Cell{30, 50}, ZoneId(4));
    EXPECT_EQ(_line_toward(s, across, 1, ZoneId(4)).value_or(std::vector<Cell>{}).size(), 39u);
    s.region().insert_or_assign(Cell{30, 50}, domain::BarrierRegion{});
    s.region().insert_or_assign(Cell{30, 51}, ZoneId(4));
    EXPECT_EQ(_line_toward(s, across, 1, ZoneId(4)), std::nullopt);
    // The gates of a zone with their sides; a record naming the zone on both sides is near.
    generator::GateRecord both = rec;
    both.far = ZoneId(1);
    s.gate_list.push_back(both);
    const auto gates = _gates_of(s, ZoneId(1));
    ASSERT_EQ(gates.size(), 2u);
    EXPECT_EQ(gates[0].second, -1);
    EXPECT_EQ(gates[1].second, -1);
    EXPECT_EQ(_gates_of(s, ZoneId(2)).size(), 1u);
    EXPECT_EQ(_gates_of(s, ZoneId(2))[0].second, 1);
}

TEST_F(Entrances, SealedZonesInTextOrderAndOnlyWithPassableCells) {
    s.town_pos.clear();
    s.occ().add_flag(Cell{39, 30}, Occ::SOLID);
    for (auto& [cell, value] : s.region())
        if (cell.r > 60) value = ZoneId(10);
    // Zone 3 of one blocked cell has no passable cell.
    s.region().insert_or_assign(Cell{50, 30}, ZoneId(3));
    s.occ().add_flag(Cell{50, 30}, Occ::SOLID);
    EXPECT_EQ(EntranceStage()._sealed_zones(s, {}), (std::vector<ZoneId>{ZoneId(1), ZoneId(10), ZoneId(2)}));
    // A start in zone 1 that blocks is ignored; a free one reaches zone 1 only.
    EXPECT_EQ(EntranceStage()._sealed_zones(s, {{21, 30}}), (std::vector<ZoneId>{ZoneId(10), ZoneId(2)}));
    s.occ().add_flag(Cell{21, 30}, Occ::SOLID);
    EXPECT_EQ(EntranceStage()._sealed_zones(s, {{21, 30}}).size(), 3u);
}

// A zone given by number and one given by the same text count as one zone, named by the one
// whose passable cells come first.
TEST_F(Entrances, ZonesOfOneTextCountTogetherNamedByTheFirstPassable) {
    s.occ().add_flag(Cell{39, 30}, Occ::SOLID);
    std::optional<Cell> text_cell;
    for (auto& [cell, value] : s.region())
        if (cell.r > 60) {
            value = ZoneId(std::string("2"));
            if (!text_cell) text_cell = cell;
        }
    ASSERT_TRUE(text_cell);
    EXPECT_EQ(EntranceStage()._sealed_zones(s, {{21, 30}}), (std::vector<ZoneId>{ZoneId(2)}));
    // A start in the part given by text reaches the zone: only zone 1 is sealed.
    EXPECT_EQ(EntranceStage()._sealed_zones(s, {*text_cell}), (std::vector<ZoneId>{ZoneId(1)}));
    // With every cell of the numbered part blocked, the text part comes first.
    for (const auto& [cell, value] : s.region())
        if (cell.r > 39 && cell.r <= 60) s.occ().add_flag(cell, Occ::SOLID);
    EXPECT_EQ(EntranceStage()._sealed_zones(s, {{21, 30}}), (std::vector<ZoneId>{ZoneId(std::string("2"))}));
}

}  // namespace
