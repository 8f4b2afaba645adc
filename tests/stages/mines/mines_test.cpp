// The mines stage: the zone order, the near-town and scatter steps, the spot ladder with its
// clear discs, values, guard registration and piles, and the report of mines placed nowhere.
// The spot searches, the registration and the piles are doubles that book their calls; the
// mine itself goes through the real object writer.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "core/console.hpp"
#include "data/catalog.hpp"
#include "data/rmg_dirs.hpp"
#include "domain/template.hpp"
#include "stages/loot_fixture.hpp"
#include "mapfile/h4c_map.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/placement.hpp"
#include "stages/mines/mines.hpp"

namespace stages_mines_test {

using namespace loot_test;
using brimsolt::domain::rules::ZoneType;
using brimsolt::stages::mines::EntryPtr;
using brimsolt::stages::mines::MinesStage;

namespace {

const ZoneId Z1{1};

// A one-cell mine with its door below it.
Obj mine(const std::string& subtype, Json extra = Json::object()) {
    Json rec{{"kind", "visitable"},
             {"footprint_offsets", offsets({{1, 1}})},
             {"visit_offset", {2, 1}},
             {"visit_offsets", offsets({{2, 1}})}};
    for (auto& [k, v] : extra.items()) rec[k] = v;
    Obj o = with_record({"mine_" + subtype, subtype, "", rec, "mine"});
    o.size = 250;
    return o;
}

// A sawmill valued 0 stands for the wood mine, whose record is in the catalogue only.
std::vector<Obj> all_mines() {
    Obj wood = mine("wood_mine", {{"value", 1500}});
    wood.in_lib = false;
    return {mine("sawmill", {{"value", 0}}), wood, mine("ore_mine"), mine("gold_mine", {{"value", 3333}})};
}

// The stage with its services replaced: each search answers from its function (none when
// unset) and books its call.
class Ladder : public MinesStage {
public:
    using Search = std::function<std::optional<Cell>(MapState&)>;
    Search guarded, forced, any;
    std::vector<std::string> calls;
    std::vector<std::pair<Cell, double>> registered;
    std::vector<std::pair<Cell, std::string>> piled;

protected:
    std::optional<Cell> _spot_guarded(MapState& ctx, const ZoneId& z, int pad, std::optional<Cell> near,
                                      const std::string& subtype, const EntryPtr& entry) override {
        std::ostringstream out;
        out << "guarded " << z.str() << " " << entry->type << "|" << subtype << " pad " << pad;
        if (near) out << " near (" << near->r << ", " << near->c << ")";
        calls.push_back(out.str());
        return guarded ? guarded(ctx) : std::nullopt;
    }
    std::optional<Cell> _force_mine_spot(MapState& ctx, const ZoneId& z, const EntryPtr&, Cell voff) override {
        calls.push_back("forced " + z.str() + " voff " + std::to_string(voff.r) + "," + std::to_string(voff.c));
        return forced ? forced(ctx) : std::nullopt;
    }
    std::optional<Cell> _any_footprint_spot(MapState& ctx, const ZoneId& z, const EntryPtr&, Cell) override {
        calls.push_back("any " + z.str());
        return any ? any(ctx) : std::nullopt;
    }
    void _register(MapState&, Cell spot, double value, const ZoneId&) override { registered.push_back({spot, value}); }
    void _resources_near_mine(MapState&, const ZoneId&, Cell spot, const std::string& res) override {
        piled.push_back({spot, res});
    }
};

// Runs the stage and gives back what it wrote on the console.
std::string run(Ladder& stage, MapState& s) {
    std::ostringstream out;
    brimsolt::core::ConsoleRedirect to(out);
    stage.run(s);
    return out.str();
}

void promise(World& w, const ZoneId& z, std::vector<std::pair<std::string, int>> mines) {
    auto& spec = w.tmpl().zones.at(z).mines;
    spec = {};
    for (const auto& [res, n] : mines) spec.insert_or_assign(res, n);
}

std::size_t count_flag(const MapState& s, std::uint32_t bit) { return s.occ().members(bit).size(); }

// The cells the writer itself reserves clear for a gold mine at `spot`, on a fresh world
// with the regions of `like`.
CellSet writer_clear(const MapState& like, Cell spot) {
    World w(all_mines());
    MapState& s = *w.ctx;
    set_region(s, {});
    s.region() = like.region();
    const auto entry = w.lib->by_type["mine"].back();
    EXPECT_TRUE(brimsolt::placement::_place_blob(s, entry->blob, spot.r, spot.c,
                                                 {.fp = brimsolt::data::catalog::footprint_radius_for_type("mine"),
                                                  .kind = "mine",
                                                  .subtype = entry->subtype}));
    return s.occ().members(Occ::CLEAR);
}

}  // namespace

TEST(MinesStage, ZoneOrderTownsFirstThenScatterAndTheReport) {
    World w(all_mines());
    MapState& s = *w.ctx;
    w.tmpl().zones.insert_or_assign(ZoneId(5), brimsolt::generator::testing::zone(5, ZoneType::TREASURE, "", 30));
    // Zone 0 is the centre; zone 5, a second treasure zone, is never handled.
    promise(w, 0, {{"gold_mine", 1}});
    promise(w, 1, {{"wood_mine", 1}, {"gold_mine", 3}, {"ore_mine", 1}});
    promise(w, 2, {});
    promise(w, 3, {{"crystal_mine", 0}});
    promise(w, 4, {{"ore_mine", 2}});
    promise(w, 5, {{"gold_mine", 1}});
    s.town_pos[ZoneId(0)] = {{40, 40}};
    s.town_pos[Z1] = {{10, 20}, {12, 22}};
    s.town_pos[ZoneId(4)] = {{30, 30}};
    Ladder stage;
    const std::string line = run(stage, s);
    EXPECT_EQ(stage.calls, (std::vector<std::string>{
                               // zone 1: both towns ask for the one wood mine; one ore mine for the first
                               "guarded 1 mine|sawmill pad 1 near (10, 20)", "forced 1 voff 1,0", "any 1",
                               "guarded 1 mine|ore_mine pad 1 near (10, 20)", "forced 1 voff 1,0", "any 1",
                               "guarded 1 mine|sawmill pad 1 near (12, 22)", "forced 1 voff 1,0", "any 1",
                               "guarded 1 mine|ore_mine pad 1 near (12, 22)", "forced 1 voff 1,0", "any 1",
                               // then the scatter, which gives up on a resource after its first miss
                               "guarded 1 mine|sawmill pad 1", "forced 1 voff 1,0", "any 1",
                               "guarded 1 mine|gold_mine pad 1", "forced 1 voff 1,0", "any 1",
                               "guarded 1 mine|ore_mine pad 1", "forced 1 voff 1,0", "any 1",
                               // zone 4: its town asks once for ore, the scatter for both
                               "guarded 4 mine|ore_mine pad 1 near (30, 30)", "forced 4 voff 1,0", "any 4",
                               "guarded 4 mine|ore_mine pad 1", "forced 4 voff 1,0", "any 4",
                               // the centre: no near-town step
                               "guarded 0 mine|gold_mine pad 1", "forced 0 voff 1,0", "any 0"}));
    EXPECT_EQ(line,
              "    !! 8 promised mine(s) NOT placed \u2014 no spot survived the full ladder: zone 0 gold_mine x1, "
              "zone 1 gold_mine x3, zone 1 ore_mine x1, zone 1 wood_mine x1, zone 4 ore_mine x2\n");
    EXPECT_TRUE(stage.registered.empty());
    EXPECT_TRUE(stage.piled.empty());
}

TEST(MinesStage, ReportOrderIsThatOfTheTextFormOfZoneAndResource) {
    World w(all_mines());
    MapState& s = *w.ctx;
    auto& zones = w.tmpl().zones;
    zones = {};
    for (int id : {4, 30, 3}) zones.insert_or_assign(ZoneId(id), brimsolt::generator::testing::zone(id, ZoneType::NEUTRAL));
    promise(w, 4, {{"gold_mine", 1}});
    promise(w, 30, {{"gold_mine", 1}});
    promise(w, 3, {{"ore_mine", 1}, {"gold_mine", 2}});
    s.center.reset();
    Ladder stage;
    EXPECT_EQ(run(stage, s),
              "    !! 5 promised mine(s) NOT placed \u2014 no spot survived the full ladder: zone 3 gold_mine x2, "
              "zone 3 ore_mine x1, zone 30 gold_mine x1, zone 4 gold_mine x1\n");
    // A fault for each zone and kind, in the same order, fails the generation.
    EXPECT_EQ(s.faults, (std::vector<std::string>{"zone 3: 2 promised mine(s) of kind gold_mine not placed",
                                                  "zone 3: 1 promised mine(s) of kind ore_mine not placed",
                                                  "zone 30: 1 promised mine(s) of kind gold_mine not placed",
                                                  "zone 4: 1 promised mine(s) of kind gold_mine not placed"}));
}

TEST(MinesStage, EachRungPlacesTheMineWithItsDiscValueGuardAndPiles) {
    struct Case {
        const char* what;
        int rung;            // the rung that answers
        std::string res;
        int radius;          // of the disc kept clear
        double value;
    };
    const std::vector<Case> cases = {
        {"first rung", 1, "gold_mine", 2, 3333},
        {"second rung", 2, "gold_mine", 0, 3333},
        {"third rung", 3, "wood_mine", 0, 1500},   // the sawmill's 0 asks the wood mine's record
        {"no value of its own", 1, "ore_mine", 2, 1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w(all_mines());
        MapState& s = *w.ctx;
        set_region(s, {{Z1, {30, 30}, 20, 20}});
        const Cell spot{40, 40};
        Ladder stage;
        const auto here = [spot](MapState&) { return std::optional<Cell>(spot); };
        (c.rung == 1 ? stage.guarded : c.rung == 2 ? stage.forced : stage.any) = here;
        ASSERT_TRUE(stage._place_mine(s, Z1, c.res, 1));
        EXPECT_EQ(stage.calls.size(), static_cast<std::size_t>(c.rung));
        EXPECT_EQ(s.cell_type().at(spot), "mine");
        // The writer's own reservations, and the disc.
        CellSet clear = writer_clear(s, spot);
        for (int dr = -2; dr <= 2; ++dr)
            for (int dc = -2; dc <= 2; ++dc)
                if (dr * dr + dc * dc <= c.radius * c.radius) clear.insert(spot + Cell{dr, dc});
        EXPECT_EQ(s.occ().members(Occ::CLEAR), clear);
        EXPECT_EQ(stage.registered, (std::vector<std::pair<Cell, double>>{{spot, c.value}}));
        EXPECT_EQ(stage.piled, (std::vector<std::pair<Cell, std::string>>{{spot, c.res}}));
    }
}

TEST(MinesStage, ARefusedForcedSpotTakesItsGraftBack) {
    World w(all_mines());
    MapState& s = *w.ctx;
    set_region(s, {{Z1, {30, 30}, 20, 20}});
    s.add_free_path({35, 35});
    const Cell taken{40, 40};
    flag(s, {taken}, Occ::PLACED | Occ::SOLID);
    Ladder stage;
    stage.forced = [taken](MapState& ctx) {
        ctx.add_free_path({41, 40});
        ctx.add_free_path({42, 40});
        return std::optional<Cell>(taken);  // the writer refuses it
    };
    stage.any = [](MapState&) { return std::optional<Cell>(Cell{44, 44}); };
    ASSERT_TRUE(stage._place_mine(s, Z1, "gold_mine", 1));
    EXPECT_EQ(s.cell_type().at({44, 44}), "mine");
    EXPECT_FALSE(s.cells->is_skeleton({41, 40}));
    EXPECT_FALSE(s.cells->is_skeleton({42, 40}));
    EXPECT_TRUE(s.cells->is_skeleton({35, 35}));
}

TEST(MinesStage, ASpotOfTheLastSearchThatTheWriterRefusesIsDrawnAgain) {
    struct Case {
        const char* what;
        int refused;  // draws that fall on a taken cell before a free one
        bool placed;
    };
    const std::vector<Case> cases = {
        {"second draw", 1, true},
        {"last draw", brimsolt::stages::mines::ANY_SPOT_TRIES - 1, true},
        {"every draw refused", brimsolt::stages::mines::ANY_SPOT_TRIES, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w(all_mines());
        MapState& s = *w.ctx;
        set_region(s, {{Z1, {30, 30}, 20, 20}});
        const Cell taken{40, 40}, free{44, 44};
        flag(s, {taken}, Occ::PLACED | Occ::SOLID);
        Ladder stage;
        int draws = 0;
        stage.any = [&](MapState&) { return std::optional<Cell>(draws++ < c.refused ? taken : free); };
        EXPECT_EQ(stage._place_mine(s, Z1, "gold_mine", 1), c.placed);
        EXPECT_EQ(draws, std::min(c.refused + 1, brimsolt::stages::mines::ANY_SPOT_TRIES));
        EXPECT_EQ(s.cell_type().contains(free), c.placed);
        EXPECT_EQ(stage.registered.size(), c.placed ? 1u : 0u);
    }
}

TEST(MinesStage, ASpotWhoseBodyShutsAWalkerInAlongTheSeaIsPassedOver) {
    // The first rung's spot (40, 40) stands between its own door below it at (41, 40) and the
    // cell above it, (39, 40), the door of a shipyard where the case has one; the town's gate
    // is (32, 32).
    // - The sea at its corner (41, 41): its body would leave (40, 41) and (41, 40) touching
    //   only across a corner between the mine and the sea.
    // - The sea rings a three-cell strip round one door on every side but the mine's (no
    //   corner of the body is sea): the body would shut that door in, away from the town.
    const Cell first{40, 40}, second{44, 44}, gate{32, 32};
    const std::vector<Cell> round_own = {{40, 39}, {40, 41}, {40, 38}, {41, 38}, {42, 38}, {42, 39},
                                         {42, 40}, {42, 41}, {42, 42}, {41, 42}, {40, 42}};
    const std::vector<Cell> round_shipyard = {{40, 39}, {40, 41}, {40, 38}, {39, 38}, {38, 38}, {38, 39},
                                              {38, 40}, {38, 41}, {38, 42}, {39, 42}, {40, 42}};
    std::vector<Cell> open_below = round_own;
    std::erase(open_below, Cell{42, 40});
    struct Case {
        const char* what;
        std::vector<Cell> sea;
        bool shipyard, town, first_taken;
    };
    const std::vector<Case> cases = {
        {"sea at the corner", {{41, 41}}, false, false, false},
        {"the flank is sea too", {{41, 41}, {40, 41}}, false, false, true},
        {"no sea", {}, true, true, true},
        {"its own door shut in", round_own, false, true, false},
        {"the shipyard's door shut in", round_shipyard, true, true, false},
        {"the sea leaves a way round", open_below, false, true, true},
        {"no shipyard behind the mine", round_shipyard, false, true, true},
        {"no town to walk to", round_own, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w(all_mines());
        MapState& s = *w.ctx;
        set_region(s, {{Z1, {30, 30}, 20, 20}});
        for (const Cell& x : c.sea) s.water_cells().insert(x);
        if (c.town) s.town_pos.insert_or_assign(Z1, std::vector<Cell>{gate});
        if (c.shipyard) s.objects.emplace_back("shipyard", Cell{39, 40});
        Ladder stage;
        stage.guarded = [first](MapState&) { return std::optional<Cell>(first); };
        stage.forced = [second](MapState&) { return std::optional<Cell>(second); };
        ASSERT_TRUE(stage._place_mine(s, Z1, "gold_mine", 1));
        EXPECT_EQ(s.cell_type().contains(first), c.first_taken);
        EXPECT_EQ(s.cell_type().contains(second), !c.first_taken);
    }
}

TEST(MinesStage, NoRecordOrNoSpotPlacesNothing) {
    World w({});
    MapState& s = *w.ctx;
    set_region(s, {{Z1, {30, 30}, 20, 20}});
    Ladder stage;
    const Random before = s.rng;
    EXPECT_FALSE(stage._place_mine(s, Z1, "gold_mine", 1));
    EXPECT_TRUE(stage.calls.empty());
    EXPECT_TRUE(same_state(s.rng, before));

    World w2(all_mines());
    set_region(*w2.ctx, {{Z1, {30, 30}, 20, 20}});
    Ladder stage2;
    EXPECT_FALSE(stage2._place_mine(*w2.ctx, Z1, "gold_mine", 1));
    EXPECT_EQ(stage2.calls.size(), 3u);
    EXPECT_EQ(count_flag(*w2.ctx, Occ::CLEAR), 0u);
    EXPECT_TRUE(w2.ctx->map->objects.empty());
}

namespace {

// The stage with only the guarded search replaced (it finds nothing): the forced spot, the
// footprint scan, the registration and the piles are the real ones.
class PastTheFirstRung : public MinesStage {
protected:
    std::optional<Cell> _spot_guarded(MapState&, const ZoneId&, int, std::optional<Cell>, const std::string&,
                                      const EntryPtr&) override {
        return std::nullopt;
    }
};

// The anchors of the mines on the map.
std::vector<Cell> mines_on(const MapState& s) {
    std::vector<Cell> out;
    for (const auto& [cell, type] : s.cell_type())
        if (type == "mine" && s.cells->owner_of(cell) == cell) out.push_back(cell);
    return out;
}

}  // namespace

TEST(MinesStage, PastTheFirstRungTheMineStandsWithItsDoorJoinedToTheSkeleton) {
    World w(all_mines());
    MapState& s = *w.ctx;
    set_region(s, {{Z1, {30, 30}, 20, 20}});
    for (int c = 31; c < 49; ++c) s.add_free_path({46, c});
    PastTheFirstRung stage;
    ASSERT_TRUE(stage._place_mine(s, Z1, "gold_mine", 1));
    const std::vector<Cell> placed = mines_on(s);
    ASSERT_EQ(placed.size(), 1u);
    const Cell door = placed[0] + Cell{1, 0};
    bool joined = s.cells->is_skeleton(door);
    for (const Cell& d : brimsolt::data::rmg_dirs::_4NB) joined = joined || s.cells->is_skeleton(door + d);
    EXPECT_TRUE(joined);
    ASSERT_EQ(s.guard_targets.size(), 1u);  // worth more than the zone's threshold
    EXPECT_EQ(s.guard_targets[0].anchor, placed[0]);
    EXPECT_EQ(s.guard_targets[0].value, 3333);
}

TEST(MinesStage, WithoutASkeletonTheFootprintScanFindsTheSpot) {
    World w(all_mines());
    MapState& s = *w.ctx;
    set_region(s, {{Z1, {30, 30}, 12, 12}});
    PastTheFirstRung stage;
    ASSERT_TRUE(stage._place_mine(s, Z1, "ore_mine", 1));
    ASSERT_EQ(mines_on(s).size(), 1u);
    EXPECT_TRUE(s.free_paths().empty());
    EXPECT_TRUE(s.guard_targets.empty());  // 1200 is no more than the threshold
}

TEST(MinesStage, TheFirstRungPlacesTheTownsMineCloseByInsideItsClearDisc) {
    World w(all_mines());
    MapState& s = *w.ctx;
    set_region(s, {{Z1, {30, 30}, 20, 20}});
    for (int c = 31; c < 49; ++c) s.add_free_path({46, c});
    promise(w, Z1, {{"wood_mine", 1}});
    const Cell town{40, 40};
    s.town_pos[Z1] = {town};
    MinesStage stage;
    std::ostringstream out;
    {
        brimsolt::core::ConsoleRedirect to(out);
        stage.run(s);
    }
    EXPECT_EQ(out.str(), "");
    const std::vector<Cell> placed = mines_on(s);
    ASSERT_EQ(placed.size(), 1u);
    const Cell mine = placed[0];
    EXPECT_LE(std::abs(mine.r - town.r) + std::abs(mine.c - town.c), 4);
    for (int dr = -2; dr <= 2; ++dr)
        for (int dc = -2; dc <= 2; ++dc)
            if (dr * dr + dc * dc <= 4) EXPECT_TRUE(s.cells->is_reserved(mine + Cell{dr, dc}));
    EXPECT_TRUE(s.guard_targets.empty());  // 1500 is the zone's threshold itself
}

namespace {

// The real stage, booking the spot each first-rung search answers.
class BookedSearch : public MinesStage {
public:
    std::vector<std::optional<Cell>> found;

protected:
    std::optional<Cell> _spot_guarded(MapState& ctx, const ZoneId& z, int pad, std::optional<Cell> near,
                                      const std::string& subtype, const EntryPtr& entry) override {
        found.push_back(MinesStage::_spot_guarded(ctx, z, pad, near, subtype, entry));
        return found.back();
    }
};

}  // namespace

// The object writer keeps the square of the mine's footprint radius round its anchor off the
// gate-clear cells; the first rung's search passes over a spot whose square holds one, rather
// than handing the writer a spot it refuses (the mine then fell to the later rungs, or stood
// nowhere).
TEST(MinesStage, TheFirstRungPassesOverASpotWhoseSquareTouchesTheGateClearCells) {
    // A mine three wide and two high with its door below the middle, as the catalogue's.
    const Json wide{{"footprint_offsets", offsets({{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}})},
                    {"visit_offset", {3, 2}},
                    {"visit_offsets", offsets({{3, 2}})}};
    // Places it beside the town; the first rung's spot, or absent when the mine did not stand
    // there. `fp` is the writer's square radius under the fixture's catalogue.
    int fp = -1;
    const auto place = [&](const std::optional<CellSet>& gate_clear) -> std::optional<Cell> {
        World w({mine("ore_mine", wide)});
        MapState& s = *w.ctx;
        fp = brimsolt::data::catalog::footprint_radius_for_type("mine");
        set_region(s, {{Z1, {30, 30}, 20, 20}});
        for (int c = 31; c < 49; ++c) s.add_free_path({46, c});
        s.town_pos[Z1] = {Cell{40, 40}};
        s._gate_clear = gate_clear;
        BookedSearch stage;
        const bool ok = stage._place_mine(s, Z1, "ore_mine", 1, Cell{40, 40});
        if (!ok || stage.found.size() != 1 || !stage.found[0] || mines_on(s).size() != 1) return std::nullopt;
        return stage.found[0];
    };
    const std::optional<Cell> first = place(std::nullopt);
    ASSERT_TRUE(first);
    ASSERT_GE(fp, 2);  // beyond the margin the free-space test looks at
    for (const Cell corner : {*first + Cell{-fp, -fp}, *first + Cell{fp, -fp}}) {
        CellSet gate_clear;
        gate_clear.insert(corner);
        const std::optional<Cell> spot = place(gate_clear);
        ASSERT_TRUE(spot) << "gate-clear cell " << corner.r << "," << corner.c;
        EXPECT_GT(std::max(std::abs(spot->r - corner.r), std::abs(spot->c - corner.c)), fp);
    }
}

}  // namespace stages_mines_test
