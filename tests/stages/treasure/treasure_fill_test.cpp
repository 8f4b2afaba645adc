// The tier filling of one zone on the placement fixture's map (zone 1 above the barrier row),
// with the stage's services replaced by recording doubles and the run's generator replayed.
#include <gtest/gtest.h>

#include <deque>
#include <sstream>

#include "core/console.hpp"
#include "core/random.hpp"
#include "grid/map_cells.hpp"
#include "mapfile/h4c_map.hpp"
#include "placement/creature_data.hpp"
#include "placement/free_space.hpp"
#include "placement/placement_fixture.hpp"
#include "placement/placers.hpp"
#include "stages/treasure/treasure.hpp"

namespace brimsolt::stages::treasure {
namespace {

using placement::testing::make_context;
using placement::testing::same_state;

// Hands out its cells front first, ignoring spacing, and counts what it is asked.
struct FakeSupply : SpotSupply {
    std::deque<Cell> queue;
    // Counts requests, including those made when the queue is already empty.
    int takes = 0;
    std::vector<Cell> requeued;
    std::vector<Cell> marked;
    std::optional<Cell> take_free(MapState&, const placement::FreeGeometry&, const ZoneId&, bool, double) override {
        ++takes;
        if (queue.empty()) return std::nullopt;
        const Cell c = queue.front();
        queue.pop_front();
        return c;
    }
    // A returned cell goes to the back, so it comes up again only after the cells still waiting.
    // The separate list keeps the order of the returns even when the cell is handed out again.
    void requeue(Cell c) override {
        requeued.push_back(c);
        queue.push_back(c);
    }
    void mark_placed(Cell c) override { marked.push_back(c); }
};

// What one accepted placement was asked for. The army field is the number of stacks, not of
// creatures.
struct Placed {
    std::string type;
    Cell at;
    std::string subtype;
    bool no_graft;
    std::size_t army;
};

class Fill : public TreasureStage {
public:
    using TreasureStage::_fill_zone_tiers;
    std::vector<Placed> placed;
    // Decides by type whether a placement succeeds. A refused one is neither recorded nor flagged
    // on the map.
    std::function<bool(const std::string&)> place_ok = [](const std::string&) { return true; };
    int visit_refusals = 0;  // the visit rules refuse this many spots first
    int visit_calls = 0;
    std::vector<std::pair<Cell, double>> registered;
    std::map<Cell, std::vector<Cell>> spurs;  // candidate -> the corridor it carves
    std::vector<Cell> carved_for;

protected:
    bool visit_rules_ok(MapState&, Cell, const std::string&, const std::string&) override {
        // The counter goes up before the comparison, so with two refusals calls 1 and 2 fail and
        // call 3 passes.
        return ++visit_calls > visit_refusals;
    }
    bool place(MapState& ctx, const std::string& type, int r, int c, const placement::PlaceOptions& o) override {
        if (!place_ok(type)) return false;
        placed.push_back({type, {r, c}, o.filter.subtype.value_or(""), o.no_graft, o.army.size()});
        // The cell has to become occupied as it would after a real placement, since the filling
        // reads the map's flags. No map object is added, which lets a test count guard records by
        // the growth of the object list.
        ctx.occ().add_flag({r, c}, grid::tile_map::Occ::PLACED);
        return true;
    }
    std::vector<Cell> carve_straight_spur(MapState& ctx, Cell at, std::optional<Cell>) override {
        // The request is recorded even when no corridor is known for the cell, so a test can see
        // which candidates were tried and which were skipped.
        carved_for.push_back(at);
        auto it = spurs.find(at);
        if (it == spurs.end()) return {};
        // The corridor really joins the skeleton, so a test can check afterwards whether a refused
        // one was taken out again.
        for (const Cell& c : it->second) ctx.add_free_path(c);
        return it->second;
    }
    std::pair<std::optional<Cell>, std::vector<Cell>> wallable_mate(MapState&, const std::vector<Cell>&,
                                                                    const ZoneId&, const CellSet&) override {
        return {std::nullopt, {}};
    }
    bool wall_cells(MapState&, const std::vector<Cell>&, const ZoneId&) override { return true; }
    // The same figure as the gmin that Zone sets, so both sources put the limit for a guard at
    // 1000.
    std::int64_t zone_min_guarded(MapState&, const ZoneId&) override { return 1000; }
    void register_guard(MapState&, Cell anchor, double value, const ZoneId&) override {
        registered.emplace_back(anchor, value);
    }
    std::vector<placement::creature_data::GuardStack> guard_stacks(MapState&, double, const ZoneId&,
                                                                   int* level) override {
        // The level becomes the monster's subtype, "level_2" in the gap guard test. The pointer
        // may be null when the caller doesn't need it.
        if (level) *level = 2;
        return {{"Peasant", 12}};
    }
    std::vector<Cell> footprint(const std::string& t, const std::string&) override {
        // The windmill is the one type here that covers two cells, side by side; everything else
        // covers its own cell.
        if (t == "windmill") return {{0, 0}, {0, 1}};
        return {{0, 0}};
    }
};

// A zone record around one tier and one reward pool.
struct Zone {
    // Members are built in the order of declaration, and the later ones are given earlier ones:
    // the spacing gets the supply, the caps get the tallies and the picker gets the context.
    // Reordering them would hand over objects not yet constructed.
    placement::testing::Context ctx = make_context();
    FakeSupply supply;
    PileSpacing spacing{{2.0}, supply};
    UsedTally used;
    CapTable zone_cap, map_cap;
    OnMapTally on_map;
    Caps caps{used, zone_cap, map_cap, on_map};
    std::set<std::string> unique{"artifact"};
    ZonePicker picker{ctx->rng, ctx->placed_unique, unique, 2.0, used, std::nullopt};
    ZoneFillCtx zc;
    ZoneFill fill;

    Zone(std::vector<PoolEntry> rewards, Band tier, std::int64_t budget, std::int64_t count = 1) {
        zc._tiers = {tier};
        zc._counts = {{tier, count}};
        zc._tier_budget = {{tier, static_cast<double>(budget)}};
        zc.band_sp = {{tier, 2.0}};
        zc.budget = budget;
        zc.gmin = 1000;
        zc.pool_reward = std::move(rewards);
        // The lowest useful price, so a tier doesn't end early for lack of budget unless a test
        // raises it.
        zc.cheapest_reward = 1;
        // The fill context holds pointers into this object, and the lambdas below capture it. A
        // Zone must therefore stay where it was built; a copy would still work on the members of
        // the original.
        zc.supply = &supply;
        zc.spacing = &spacing;
        zc.caps = &caps;
        zc.dw_ok = [this](const std::string& t, const std::string& s) { return picker.dw_ok(t, s); };
        zc.pick_in = [this](const std::vector<const PoolEntry*>& c) { return picker.pick_among(c); };
        // Twelve cells in row 10, at columns 5, 8 and so on up to 38. The first, (10, 5), is where
        // an undisturbed placement lands.
        for (int c = 5; c < 40; c += 3) supply.queue.push_back({10, c});
    }
    MapState& state() { return *ctx; }
};

TEST(TierFill, AFruitlessTierStallsFourHundredTimesDrawingOnlyItsTarget) {
    const Band low{100, 200, 1}, lower{50, 90, 1};
    Zone z({{"treasure", "", 10, 150}}, low, 1000);
    z.zc._tiers = {low, lower};
    z.zc._counts[lower] = 1;
    z.zc._tier_budget[lower] = 500.0;
    z.zc.band_sp[lower] = 2.0;
    z.zone_cap.insert_or_assign("treasure|*", 0);  // nothing is eligible
    core::Random replay = z.state().rng;
    Fill fill;
    fill._fill_zone_tiers(z.state(), 1, z.zc, z.fill);
    // The tiers run in their listed order, each with its own 400 attempts. An attempt draws its
    // target value first and then finds no eligible reward, so nothing else is drawn.
    for (int i = 0; i < 400; ++i) replay.randint(100, 200);
    for (int i = 0; i < 400; ++i) replay.randint(50, 90);
    EXPECT_TRUE(same_state(z.state().rng, replay));
    EXPECT_TRUE(fill.placed.empty());

    // With the remaining budget below the cheapest reward the tier ends at its first attempt.
    Zone cheap({{"treasure", "", 10, 150}}, low, 1000);
    cheap.zone_cap.insert_or_assign("treasure|*", 0);
    // The budget of 1000 can't pay for a reward of 2000. The check comes after the target is
    // drawn, which is why the replay has exactly one draw.
    cheap.zc.cheapest_reward = 2000;
    core::Random once = cheap.state().rng;
    fill._fill_zone_tiers(cheap.state(), 1, cheap.zc, cheap.fill);
    once.randint(100, 200);
    EXPECT_TRUE(same_state(cheap.state().rng, once));

    // A spent budget makes no attempt at all.
    Zone spent({{"treasure", "", 10, 150}}, low, 0);
    core::Random still = spent.state().rng;
    fill._fill_zone_tiers(spent.state(), 1, spent.zc, spent.fill);
    EXPECT_TRUE(same_state(spent.state().rng, still));
}

TEST(TierFill, AnAttemptTakesAtMostTwentyFiveSpotsAndGivesBackAllItDidNotUse) {
    const Band tier{300, 600, 1};
    Zone z({{"shrine", "", 10, 500}}, tier, 10000);  // cheap: no guard, no pile
    Fill fill;
    // Far more refusals than the 9600 visit checks made here, so no spot is ever accepted.
    fill.visit_refusals = 1 << 30;
    // Together with the twelve cells of Zone this makes 32. That is more than the 25 an attempt
    // may take, so the limit ends the attempt and not an empty queue.
    for (int c = 0; c < 20; ++c) z.supply.queue.push_back({20, c + 5});
    core::Random replay = z.state().rng;
    fill._fill_zone_tiers(z.state(), 1, z.zc, z.fill);
    EXPECT_EQ(z.supply.takes, 400 * 25);
    // The 25th spot reaches the limit and is handed back without being checked, so each attempt
    // makes one check fewer than it takes spots.
    EXPECT_EQ(fill.visit_calls, 400 * 24);
    EXPECT_EQ(z.supply.requeued.size(), 400u * 25u);
    EXPECT_EQ(z.supply.queue.size(), 32u);
    // An attempt costs one target and two further draws however many spots it goes through; a
    // refused spot draws nothing.
    for (int i = 0; i < 400; ++i) {
        replay.randint(300, 600);
        replay.random();
        replay.random();
    }
    EXPECT_TRUE(same_state(z.state().rng, replay));

    // Refused spots go back, the accepted one is used.
    Zone y({{"shrine", "", 10, 500}}, tier, 10000);
    Fill two;
    two.visit_refusals = 2;
    two._fill_zone_tiers(y.state(), 1, y.zc, y.fill);
    ASSERT_EQ(two.placed.size(), 1u);
    // The supply offers (10, 5), (10, 8) and (10, 11) in turn, and the third is the first to pass.
    // Its value of 500 is below the guard limit, so it stands as a pile of its own.
    EXPECT_EQ(two.placed[0].at, (Cell{10, 11}));
    EXPECT_EQ(y.supply.requeued, (std::vector<Cell>{{10, 5}, {10, 8}}));
    EXPECT_EQ(y.supply.marked, (std::vector<Cell>{{10, 11}}));
    EXPECT_EQ(y.fill.npiles, 1);
    EXPECT_EQ(y.fill.added, 500);
    EXPECT_EQ(y.state().zone_value[ZoneId(1)], 500);

    // A spot whose placement is refused goes back as well.
    Zone x({{"shrine", "", 10, 500}}, tier, 10000);
    Fill refusing;
    refusing.place_ok = [](const std::string&) { return false; };
    refusing._fill_zone_tiers(x.state(), 1, x.zc, x.fill);
    // A refused placement ends the attempt after one spot, giving 400 takes for 400 attempts. A
    // refusal by the visit rules instead moves on to the next spot within the same attempt.
    EXPECT_EQ(x.supply.takes, 400);
    EXPECT_EQ(x.supply.requeued.size(), 400u);
    EXPECT_EQ(x.fill.added, 0);
}

TEST(TierFill, TheRewardsKindDecidesItsPlaceAndGuard) {
    struct Case {
        const char* name;
        PoolEntry reward;
        std::size_t objects_added;  // compact guard records
        std::size_t registered;
        // Whether the ground around the reward is reserved, checked at the cell two rows below it.
        bool clear_disc;
        bool placed;
    };
    const std::vector<Case> cases{
        {"a pickup worth a guard is guarded on its cell", {"artifact", "a", 10, 3000}, 1, 0, false, true},
        {"a scroll is guarded whatever its value", {"scroll", "", 10, 300}, 1, 0, false, true},
        {"a visitable worth a guard becomes a guard target", {"windmill", "", 10, 3000}, 0, 1, true, true},
        {"a cheap visitable stands alone", {"windmill", "", 10, 500}, 0, 0, true, true},
        {"a seer's hut needs no guard", {"seers_hut", "", 10, 5000}, 0, 0, true, true},
        {"a prison without a pocket is not placed", {"prison", "", 10, 2000}, 0, 0, false, false},
        {"a cheap pickup stands alone", {"treasure", "", 10, 200}, 0, 0, false, true},
    };
    for (const Case& k : cases) {
        // With both ends of the tier and the budget equal to the reward's value, the target is
        // fixed and the first placement uses up the money, so each case yields one reward at most.
        const Band tier{k.reward.value, k.reward.value, 1};
        Zone z({k.reward}, tier, k.reward.value);
        Fill fill;
        const std::size_t objects = z.state().map->objects.size();
        fill._fill_zone_tiers(z.state(), 1, z.zc, z.fill);
        EXPECT_EQ(!fill.placed.empty(), k.placed) << k.name;
        EXPECT_EQ(z.state().map->objects.size() - objects, k.objects_added) << k.name;
        EXPECT_EQ(fill.registered.size(), k.registered) << k.name;
        // A case without a placement has no position to look at, and front() on the empty list
        // would be undefined.
        if (!k.placed) continue;
        const Cell at = fill.placed.front().at;
        EXPECT_EQ(at, (Cell{10, 5})) << k.name;
        EXPECT_FALSE(fill.placed.front().no_graft) << k.name;
        EXPECT_EQ(z.state().cells->is_reserved({at.r + 2, at.c}), k.clear_disc) << k.name;
        EXPECT_EQ(z.state().cells->is_guard(at), k.objects_added == 1) << k.name;
        if (k.registered) {
            EXPECT_EQ(fill.registered.front(), (std::pair<Cell, double>{at, 3000.0})) << k.name;
            // The cell must also reach the shared list of guard points, not only the registration
            // call.
            EXPECT_EQ(z.zc.guard_pts, std::vector<Cell>{at}) << k.name;
        }
    }
}

TEST(TierFill, PocketsAreCutFromDeepCellsAndARefusedCorridorIsFilledIn) {
    const Band tier{3000, 3000, 1};
    Zone z({{"artifact", "a", 10, 3000}}, tier, 3000);
    // The four candidates are tried in order. The first is occupied and passed over before any
    // carving, the second is undone, the third succeeds and the last is never reached.
    Fill fill;
    // Beside the barrier row (38): carved, then refused and undone. Further up: the pocket.
    const Cell near{36, 20}, deep{20, 20};
    fill.spurs[near] = {{37, 20}};
    fill.spurs[deep] = {{21, 20}, {22, 20}};
    z.zc.deep_pool = {{10, 5}, near, deep, {25, 25}};
    z.state().occ().add_flag({10, 5}, grid::tile_map::Occ::PLACED);  // taken: skipped
    fill._fill_zone_tiers(z.state(), 1, z.zc, z.fill);
    EXPECT_EQ(fill.carved_for, (std::vector<Cell>{near, deep}));
    // The rejected corridor must leave the skeleton again, or a path beside the barrier would
    // remain that leads to no reward.
    EXPECT_FALSE(z.state().cells->is_skeleton({37, 20}));
    EXPECT_TRUE(z.state().cells->is_skeleton({21, 20}));
    // The index points at the next candidate to try: three of the four entries are used up, and a
    // later attempt would start at (25, 25).
    EXPECT_EQ(z.fill.di, 3u);
    ASSERT_EQ(fill.placed.size(), 1u);
    EXPECT_EQ(fill.placed[0].at, deep);
    EXPECT_TRUE(fill.placed[0].no_graft);
    EXPECT_TRUE(z.state().cells->is_guard(deep));
    // A reward that finds a pocket asks the ordinary supply for nothing, so those spots remain for
    // others.
    EXPECT_EQ(z.supply.takes, 0);
}

TEST(TierFill, APocketRewardThatIsNoPickupGetsAGuardOnItsGap) {
    const Band tier{3000, 3000, 1};
    struct Case {
        bool guard_placed;
        std::int64_t counted;
    };
    for (const Case& k : {Case{true, 3000}, Case{false, 0}}) {
        Zone z({{"prison", "", 10, 3000}}, tier, 3000);
        Fill fill;
        // Refuses the monster alone, so in the second case the prison stands but its guard does
        // not.
        fill.place_ok = [&](const std::string& t) { return t != "random_monster" || k.guard_placed; };
        const Cell deep{20, 20};
        fill.spurs[deep] = {{21, 20}, {22, 20}};
        z.zc.deep_pool = {deep};
        std::ostringstream out;
        {
            core::ConsoleRedirect to(out);
            fill._fill_zone_tiers(z.state(), 1, z.zc, z.fill);
        }
        ASSERT_FALSE(fill.placed.empty());
        EXPECT_EQ(fill.placed[0].type, "prison");
        // The value is counted only once the guard stands. Otherwise the prison stays on the map,
        // adds 0 instead of 3000 to both totals, and a warning names the gap.
        EXPECT_EQ(z.fill.added, k.counted);
        EXPECT_EQ(z.state().zone_value[ZoneId(1)], k.counted);
        if (k.guard_placed) {
            ASSERT_EQ(fill.placed.size(), 2u);
            EXPECT_EQ(fill.placed[1].type, "random_monster");
            // The gap is the first cell of the corridor, directly below the prison at (20, 20), so
            // the monster blocks the way in.
            EXPECT_EQ(fill.placed[1].at, (Cell{21, 20}));
            EXPECT_EQ(fill.placed[1].subtype, "level_2");
            EXPECT_EQ(fill.placed[1].army, 1u);
            EXPECT_EQ(out.str(), "");
        } else {
            EXPECT_NE(out.str().find("    !! gap guard at (21, 20) (zone 1)"), std::string::npos) << out.str();
        }
    }
}

TEST(TierFill, APrisonsCorridorMustLeaveStraightDown) {
    const Band tier{3000, 3000, 1};
    Zone z({{"prison", "", 10, 3000}}, tier, 3000);
    Fill fill;
    const Cell sideways{20, 20}, down{20, 30};
    // This corridor starts in the same row as the prison, to its right, and is refused. The other
    // one starts at (21, 30), one row below its prison, and is accepted.
    fill.spurs[sideways] = {{20, 21}, {20, 22}};
    fill.spurs[down] = {{21, 30}};
    z.zc.deep_pool = {sideways, down};
    fill._fill_zone_tiers(z.state(), 1, z.zc, z.fill);
    ASSERT_FALSE(fill.placed.empty());
    EXPECT_EQ(fill.placed[0].at, down);
    // The refused corridor is filled in again before the next candidate is tried, while the
    // accepted one stays carved.
    EXPECT_FALSE(z.state().cells->is_skeleton({20, 21}));
    EXPECT_TRUE(z.state().cells->is_skeleton({21, 30}));
}

}  // namespace
}  // namespace brimsolt::stages::treasure
