#include "stages/links/portals.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "core/console.hpp"
#include "domain/template.hpp"
#include "generator/pipeline.hpp"
#include "mapfile/h4c_map.hpp"
#include "placement/catalog_fixture.hpp"
#include "placement/placement.hpp"
#include "placement/placement_fixture.hpp"

namespace stages_portals_test {

namespace {

using namespace brimsolt;
using namespace brimsolt::stages::links;
using placement::testing::same_state;
using grid::tile_map::Occ;

struct Placed {
    std::string type;
    Cell cell;
    std::string subtype;
};

// A writer double: accepts every object but those on refused cells, and records take-backs.
template <class Stage>
struct Recording : Stage {
    std::vector<Placed> placed;
    std::vector<Cell> taken_back;
    CellSet refuse;
    bool place(MapState&, const std::string& type, Cell cell, const placement::PlaceOptions& o) override {
        if (refuse.contains(cell)) return false;
        if (type == "random_monster") EXPECT_FALSE(o.army.empty());
        placed.push_back({type, cell, *o.filter.subtype});
        return true;
    }
    void take_back(MapState&, Cell anchor) override { taken_back.push_back(anchor); }
    std::vector<Placed> of_type(const std::string& type) const {
        std::vector<Placed> out;
        for (const Placed& p : placed)
            if (p.type == type) out.push_back(p);
        return out;
    }
};

// Seven zones 0 to 6; only zones 1, 2 and 3 hold cells (zone 1 above the middle row, zone 2
// below it, zone 3 in the right quarter).
struct Portals : ::testing::Test {
    placement::testing::Context ctx = placement::testing::make_context();
    MapState& s = *ctx;
    std::ostringstream out;
    core::ConsoleRedirect redirect{out};

    Portals() {
        for (int z = 5; z <= 6; ++z) ctx.tmpl->zones[ZoneId(z)] = generator::testing::zone(z, domain::rules::ZoneType::NEUTRAL);
    }
    void opt_in(int z, bool roads = false) { ctx.tmpl->zones[ZoneId(z)].portal_pair = {true, roads}; }
};

TEST_F(Portals, SevenOptedInZonesGetChannelsInTemplateOrder) {
    for (int z = 0; z <= 6; ++z) opt_in(z, z == 1);
    Recording<PortalStage> stage;
    EXPECT_EQ(stage.place_all(s), 3);
    EXPECT_EQ(out.str(),
              "    portals: no room for full portal set in zone 0\n"
              "    portals: no room for full portal set in zone 4\n"
              "    portals: no room for full portal set in zone 5\n"
              "    portals: out of channels, skipped zone 6\n"
              "    portals: +3 zones got a 2-way + 1-way portal (7 opted in, 1 on the road net)\n");
    ASSERT_EQ(stage.placed.size(), 12u);
    const std::vector<std::string> types{"gateway", "gateway", "teleporter_entrance", "teleporter_exit"};
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(stage.placed[i].type, types[i % 4]);
        EXPECT_EQ(stage.placed[i].subtype, std::to_string(i / 4 + 2)) << "zone " << i / 4 + 1 << " is the second opted in";
    }
    // Zone 1 asked for roads: its four portals in placing order; each is a key point of its
    // zone and stands in a clear disc.
    ASSERT_EQ(s.zone_portal_links.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(s.zone_portal_links[i].zone, ZoneId(1));
        EXPECT_EQ(s.zone_portal_links[i].cell, stage.placed[i].cell);
    }
    for (int z = 1; z <= 3; ++z) {
        const auto& points = s.key_points.at(ZoneId(z));
        ASSERT_EQ(points.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            const Cell c = stage.placed[static_cast<std::size_t>(z - 1) * 4 + i].cell;
            EXPECT_EQ(points[i], c);
            EXPECT_EQ(s.region().at(c), ZoneId(z));
            for (const Cell& d : std::vector<Cell>{{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}})
                EXPECT_TRUE(s.occ().has_flag(c + d, Occ::CLEAR));
            for (std::size_t j = 0; j < i; ++j)
                EXPECT_GE(PortalStage::_manh(c, points[j]), 3);
        }
    }
}

TEST_F(Portals, NoOptedZoneAndNoRoomDrawNothing) {
    Recording<PortalStage> stage;
    s.zone_portal_links.push_back({ZoneId(1), {1, 1}});
    EXPECT_EQ(stage.place_all(s), 0);
    EXPECT_TRUE(s.zone_portal_links.empty());
    EXPECT_EQ(out.str(), "");
    opt_in(5);
    const core::Random before = s.rng;
    EXPECT_EQ(stage.place_all(s), 0);
    EXPECT_TRUE(same_state(before, s.rng));
    EXPECT_EQ(out.str(),
              "    portals: no room for full portal set in zone 5\n"
              "    portals: +0 zones got a 2-way + 1-way portal (1 opted in, 0 on the road net)\n");
}

TEST_F(Portals, SpotsRelaxTheirFloorsAndKeepThreeApart) {
    // A narrow zone 7: rows 19 to 21, columns 30 to 45; its spots lie on row 20.
    for (int r = 19; r <= 21; ++r)
        for (int c = 30; c <= 45; ++c) s.region().insert_or_assign(Cell{r, c}, ZoneId(7));
    Recording<PortalStage> stage;
    std::vector<Cell> used;
    const auto g1 = stage._free_spot(s, ZoneId(7), used);
    ASSERT_TRUE(g1);
    // No cell keeps 40, nor 20 from its partner: the floor falls to 0 and the cross floor to 3.
    const auto g2 = stage._free_spot(s, ZoneId(7), used, g1, PortalStage::MIN_SEP);
    const auto t1 = stage._free_spot(s, ZoneId(7), used);
    ASSERT_TRUE(g2 && t1);
    EXPECT_EQ(used, (std::vector<Cell>{*g1, *g2, *t1}));
    for (std::size_t i = 0; i < used.size(); ++i) {
        EXPECT_EQ(used[i].r, 20);
        for (std::size_t j = 0; j < i; ++j) EXPECT_GE(PortalStage::_manh(used[i], used[j]), 3);
    }
    // A zone without a free cell: nothing found, nothing drawn, `used` unchanged.
    const core::Random before = s.rng;
    EXPECT_EQ(stage._free_spot(s, ZoneId(8), used), std::nullopt);
    EXPECT_EQ(used.size(), 3u);
    EXPECT_TRUE(same_state(before, s.rng));
}

TEST_F(Portals, BestOfDrawsPrefersInteriorThenSpread) {
    Recording<PortalStage> stage;
    // (20, 30) hugs no wall; with nothing to keep away from, the first interior draw wins.
    const std::vector<Cell> cells{{20, 30}, {37, 30}};  // (37, 30) touches the barrier row
    core::Random replay = s.rng;
    std::vector<Cell> draws;
    for (int i = 0; i < PORTAL_TRIES; ++i) draws.push_back(replay.choice(cells));
    const bool interior = std::find(draws.begin(), draws.end(), Cell{20, 30}) != draws.end();
    EXPECT_EQ(stage._best_of_draws(s, ZoneId(1), cells, {}), (interior ? Cell{20, 30} : Cell{37, 30}));
    EXPECT_TRUE(same_state(replay, s.rng));
    // Two interior cells: the one farther from the points to avoid.
    EXPECT_EQ(stage._best_of_draws(s, ZoneId(1), {{20, 30}, {20, 31}}, {{20, 20}}), (Cell{20, 31}));
}

TEST_F(Portals, ARefusedSecondEndTakesTheFirstBack) {
    opt_in(1);
    Recording<PortalStage> probe;
    core::Random start = s.rng;
    probe.place_all(s);
    const Cell t1 = probe.placed[2].cell, t2 = probe.placed[3].cell;
    // The same run again with the teleporter exit refused.
    auto again = placement::testing::make_context();
    again.tmpl->zones[ZoneId(1)].portal_pair = {true, true};
    again->rng = start;
    Recording<PortalStage> stage;
    stage.refuse = CellSet{t2};
    EXPECT_EQ(stage.place_all(*again), 0);
    EXPECT_EQ(stage.taken_back, (std::vector<Cell>{t1}));
    EXPECT_TRUE(again->zone_portal_links.empty());
    const auto points = again->key_points.find(ZoneId(1));
    EXPECT_TRUE(points == again->key_points.end() || points->second.empty());
}

// The take-back itself removes the first end through the object removal by anchor, also a
// gateway, which displacing never takes: nothing is left of it, and nothing is kept for it.
struct PairTakeBack : placement::testing::WithCatalogue {};

TEST_F(PairTakeBack, TheFirstEndLeavesNothingBehind) {
    auto ctx = placement::testing::make_context();
    MapState& s = *ctx;
    auto lib = library({entry("hut", "a")});
    s.lib = lib.get();
    // Writes a hut's record as an object of the asked type; the second end's cell is refused.
    struct Writing : PortalStage {
        placement::EntryPtr hut;
        bool place(MapState& ctx, const std::string& type, Cell cell, const placement::PlaceOptions&) override {
            if (cell == Cell{40, 30}) return false;
            return placement::_place_blob(ctx, hut->blob, cell.r, cell.c, {.kind = type, .subtype = "a", .entry = hut});
        }
        using PortalStage::place_pair;
    } stage;
    stage.hut = lib->by_type["hut"].front();
    ASSERT_TRUE(stage.place_pair(s, {"gateway", {20, 50}}, {"gateway", {20, 30}}, "2"));
    ASSERT_EQ(s.objects.size(), 2u);
    EXPECT_FALSE(stage.place_pair(s, {"gateway", {20, 40}}, {"gateway", {40, 30}}, "3"));
    EXPECT_EQ(s.objects.size(), 2u);
    EXPECT_EQ(s.map->objects.size(), 2u);
    EXPECT_FALSE(s.occ().has_flag(Cell{20, 40}, Occ::PLACED));
    EXPECT_FALSE(s.occ().has_flag(Cell{21, 40}, Occ::VISIT_CELLS));
    EXPECT_FALSE(s.cell_type().contains(Cell{20, 40}));
    EXPECT_EQ(generator::pipeline::_kept_objects_are_on_the_map(s), std::nullopt);
}

// ---------------------------------------------------------------- far-zone links

domain::connection::Connection link(int a, int b, std::optional<std::int64_t> value = std::nullopt) {
    domain::connection::Connection c;
    c.zone_a = ZoneId(a);
    c.zone_b = ZoneId(b);
    c.type = domain::rules::ConnectionType::PORTAL;
    c.guard_value = value;
    return c;
}

TEST_F(Portals, EightFarConnectionsLinkSixAndReportTheRest) {
    for (int i = 0; i < 8; ++i) s.portal_connections.push_back(link(1 + i % 3, 1 + (i + 1) % 3, i == 1 ? 0 : std::optional<std::int64_t>{}));
    Recording<GraphPortalStage> stage;
    core::Random replay = s.rng;
    EXPECT_EQ(stage.link_all(s), 6);
    EXPECT_EQ(out.str(),
              "    graph portals: out of link channels, 2 skipped\n"
              "    graph portals: +6 monolith links (8 far connections)\n");
    const auto gateways = stage.of_type("gateway");
    ASSERT_EQ(gateways.size(), 12u);
    ASSERT_EQ(s.monolith_links.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(gateways[i].subtype, std::to_string(i / 2 + 1));
        EXPECT_EQ(s.monolith_links[i].cell, gateways[i].cell);
        const auto& conn = s.portal_connections[i / 2];
        EXPECT_EQ(s.monolith_links[i].zone, i % 2 == 0 ? conn.zone_a : conn.zone_b);
        EXPECT_EQ(s.region().at(gateways[i].cell), s.monolith_links[i].zone);
    }
    // Two gateways in one zone keep apart: every later one is a key point away from the first.
    const auto& points = s.key_points.at(ZoneId(1));
    EXPECT_EQ(points.size(), 4u);
    EXPECT_NE(points[0], points[1]);
    // Every guard is level 4 and stands on the first fallback cell (no guard cells here).
    const auto guards = stage.of_type("random_monster");
    ASSERT_EQ(guards.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(guards[i].subtype, "level_4");
        EXPECT_EQ(guards[i].cell, (gateways[i].cell + Cell{1, 1}));
    }
    // Draws: the jitter and the army of each gateway in turn, 45000 unless the link says (0).
    for (int i = 0; i < 12; ++i) {
        const double gv = i / 2 == 1 ? 0.0 : 45000.0;
        const auto required = std::trunc(gv * replay.uniform(0.8, 1.2));
        placement::creature_data::GuardOptions options;
        options.nominal_value = gv;
        placement::creature_data::pick_guard(required, replay, options);
    }
    EXPECT_TRUE(same_state(replay, s.rng));
}

// A gateway's guard stands a step from its door, where the heroes come; the catalogue lists
// a seat beside the body first, only a corner from the door.
TEST_F(Portals, TheGuardSeatsAStepFromTheDoorComeFirst) {
    const Cell gate{20, 20}, door{22, 21};
    // The gateway's guard cells in catalogue order: beside the body, then round the door.
    const std::vector<Cell> seats{{21, 22}, {22, 20}, {22, 22}, {23, 20}, {23, 21}, {23, 22}};
    EXPECT_EQ(_door_first(s, gate, seats), seats);  // no door on record: the anchor is none of them
    s.anchor_visit().insert_or_assign(gate, door);
    EXPECT_EQ(_door_first(s, gate, seats),
              (std::vector<Cell>{{22, 20}, {22, 22}, {23, 21}, {21, 22}, {23, 20}, {23, 22}}));
}

TEST_F(Portals, AFarLinkWithoutRoomIsSkippedAndARefusedSpotGivesWayToTheNext) {
    s.portal_connections = {link(1, 5), link(1, 2), link(2, 3)};
    Recording<GraphPortalStage> stage;
    const std::optional<Cell> second = [&] {
        auto probe = placement::testing::make_context();
        probe->portal_connections = s.portal_connections;
        Recording<GraphPortalStage> p;
        p.link_all(*probe);
        return std::optional<Cell>(p.of_type("gateway")[1].cell);  // zone 2's end of link 2
    }();
    out.str("");
    stage.refuse = CellSet{*second};
    EXPECT_EQ(stage.link_all(s), 2);
    // Zone 5 has no room: the gateway placed in zone 1 for that link is taken back (its spot
    // stays a key point); the refused spot of zone 2 gives way to the zone's next one.
    ASSERT_EQ(stage.taken_back.size(), 1u);
    const auto gateways = stage.of_type("gateway");
    ASSERT_EQ(gateways.size(), 5u);  // the taken-back one included
    EXPECT_EQ(stage.taken_back[0], gateways[0].cell);
    EXPECT_EQ(s.key_points.at(ZoneId(1)).size(), 2u);
    ASSERT_EQ(s.monolith_links.size(), 4u);
    EXPECT_NE(s.monolith_links[1].cell, *second);
    EXPECT_EQ(s.monolith_links[1].zone, ZoneId(2));
    EXPECT_EQ(out.str(), "    graph portals: +2 monolith links (3 far connections)\n");
    s.portal_connections.clear();
    EXPECT_EQ(stage.link_all(s), 0);
    EXPECT_TRUE(s.monolith_links.empty());
}

}  // namespace

}  // namespace stages_portals_test
