/*
 * Checks which creatures a guard is made of, how many of each, and how many random draws the
 * choice takes. A test runs on the shipped roster or puts a small one in place with RosterScope,
 * which has to be alive while pick_guard runs. Draws are checked with stored numbers or with a
 * twin generator of the same seed: the test makes the expected draws on the twin, then compares
 * the next number of both. That comparison spends a draw itself, so it comes after the picks it
 * covers.
 */
#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "placement/creature_data.hpp"
#include "placement/roster_fixture.hpp"

namespace placement_guard_pick_test {

using namespace brimsolt;
using namespace brimsolt::placement::creature_data;
namespace detail = brimsolt::placement::creature_data::detail;
using brimsolt::testing::roster_of;
using brimsolt::testing::RosterScope;

namespace {

#include "placement/pick_guard_vectors.inc"

// The stacks expected by guard_cases() hold for this roster only, so a change to its entries calls
// for new vectors.
Roster fixture_roster() {
    Roster roster;
    for (const auto& r : FIXTURE_ROSTER) {
        CreatureRecord rec;
        rec.value = r.value;
        rec.tier = r.tier;
        // An entry without a faction leaves the record's default in place.
        if (r.faction) rec.faction = r.faction;
        rec.growth = r.growth;
        roster.insert_or_assign(r.key, rec);
    }
    return roster;
}

// Keeps the order of the stacks, so the right creatures in the wrong order also fail the
// comparison.
std::vector<std::pair<std::string, long long>> pairs_of(const GuardPick& pick) {
    std::vector<std::pair<std::string, long long>> out;
    for (const auto& s : pick.stacks) out.emplace_back(s.creature, s.count);
    return out;
}

}  // namespace

// Guards of a reference implementation over a fixture roster; the generator's next draw
// after each pick shows that the pick drew exactly what the rule draws.
TEST(GuardPicking, MatchesTheReferenceGuardsAndDraws) {
    RosterScope scope(fixture_roster());
    for (const auto& c : guard_cases()) {
        SCOPED_TRACE("seed " + std::to_string(c.seed) + " required " + std::to_string(c.required));
        GuardOptions opt;
        if (c.faction) opt.faction = c.faction;
        opt.water = c.water;
        // A negative nominal in the vectors means that none was given, and the option keeps its
        // default.
        if (c.nominal >= 0) opt.nominal_value = c.nominal;
        opt.max_count = c.max_count;
        opt.two_type_prob = c.two_type_prob;
        opt.three_type_prob = c.three_type_prob;
        core::Random rng(c.seed);
        const GuardPick pick = pick_guard(c.required, rng, opt);
        EXPECT_EQ(pairs_of(pick), c.stacks);
        EXPECT_EQ(pick.value, c.value);
        EXPECT_EQ(pick.count, c.count);
        // target reports the value asked for; the worth actually reached is in value.
        EXPECT_EQ(pick.target, c.required);
        EXPECT_EQ(rng.random(), c.next_random);
    }
}

TEST(GuardPicking, SingleCandidatesOfTheWorkedExample) {
    // Required 6000: floor 85.7, stack limit 7200, at most 120 units.
    const Roster roster = roster_of({{"cheap", 60, 1, "a", 1},
                                     {"tracker", 100, 2, "b", 8},
                                     {"big", 900, 4, "c", 1},
                                     {"raised", 1000, 3, "d", 2},
                                     {"over", 2500, 4, "e", 1}});
    // The pool holds pointers to the keys and records of roster, so roster must outlive it and
    // stay unchanged.
    detail::Pool pool;
    for (const auto& [key, rec] : roster) {
        if (key != "cheap") pool.push_back({&key, &rec});
    }
    // Counts round up: 6000 / 900 = 6.67 gives 7 units worth 6300. "raised" needs 6 units but is
    // lifted to 7, worth 7000 and still within 7200. "over" would need 3 units worth 7500 and
    // drops out.
    EXPECT_EQ(detail::_single_candidates(6000, pool, MAX_GUARD_COUNT, 1.2),
              (std::vector<detail::SingleCandidate>{{"tracker", 60, 6000}, {"big", 7, 6300}, {"raised", 7, 7000}}));

    // "raised" is a candidate but does not track (its plain count 6 is under 7), and "cheap"
    // lies under the floor: a single-stack guard picks among the two trackers.
    RosterScope scope(roster);
    GuardOptions single;
    single.two_type_prob = 0;
    single.three_type_prob = 0;
    for (std::int64_t seed = 1; seed <= 12; ++seed) {
        core::Random rng(seed), twin(seed);
        const GuardPick pick = pick_guard(6000, rng, single);
        // The roll for the number of creature types is drawn even with both probabilities at 0, so
        // the twin has to spend it before randbelow(2) chooses between the trackers.
        twin.random();
        const std::vector<GuardStack> expected = twin.randbelow(2) == 0 ? std::vector<GuardStack>{{"tracker", 60}}
                                                                       : std::vector<GuardStack>{{"big", 7}};
        EXPECT_EQ(pick.stacks, expected);
        EXPECT_EQ(rng.random(), twin.random());
    }
}

TEST(GuardPicking, SingleCandidateLimitsAreInclusive) {
    struct Case {
        double required;
        std::int64_t value;
        double overshoot;
        std::int64_t max_count;
        bool candidate;
    };
    // Each rejected row breaks one limit. 121 units of 10 are worth 1210, well within 1201 x 1.2,
    // so only the unit count rules them out. A creature worth 0 is no candidate, since no number
    // of them reaches the required value.
    const Case cases[] = {
        {1200, 10, 1.2, 150, true},   // 120 units: the stack limit itself
        {1201, 10, 1.2, 150, false},  // 121 units
        {1200, 10, 1.2, 100, false},  // max_count below the stack limit
        {1000, 1200, 1.2, 150, true}, // exactly required x overshoot
        {1000, 1201, 1.2, 150, false},
        {1000, 0, 1.2, 150, false},
    };
    for (const auto& c : cases) {
        // Tier 9 is not among the tier minimums: it asks for one unit.
        const Roster roster = roster_of({{"x", c.value, 9, nullptr, 1}});
        detail::Pool pool{{&roster.begin()->first, &roster.begin()->second}};
        EXPECT_EQ(detail::_single_candidates(c.required, pool, c.max_count, c.overshoot).size(), c.candidate ? 1u : 0u)
            << c.required << " " << c.value;
    }
}

TEST(GuardPicking, ShippedRosterGuardsKeepTheirLimits) {
    for (std::int64_t seed = 1; seed <= 40; ++seed) {
        for (double required : {600.0, 2500.0, 7000.0, 18000.0, 45000.0, 90000.0}) {
            core::Random rng(seed * 7919);
            const GuardPick pick = pick_guard(required, rng);
            SCOPED_TRACE("seed " + std::to_string(seed) + " required " + std::to_string(required));
            ASSERT_GE(pick.stacks.size(), 1u);
            ASSERT_LE(pick.stacks.size(), 3u);
            // The totals are added up again from the roster, so the reported value and count have
            // to agree with the stacks.
            std::int64_t value = 0, count = 0;
            for (const auto& s : pick.stacks) {
                const CreatureRecord& rec = CREATURE_DB().at(s.creature);
                ASSERT_GE(s.count, 1);
                value += s.count * rec.value;
                count += s.count;
            }
            EXPECT_EQ(pick.value, value);
            EXPECT_EQ(pick.count, count);
            // The overshoot limit holds for single and mixed guards alike, here with default
            // options.
            EXPECT_LE(pick.value, required * 1.2);
            // A single stack must reach the required value. For a mixed guard no lower limit is
            // checked, only the limits that follow.
            if (pick.stacks.size() == 1) {
                EXPECT_GE(pick.value, required);
                EXPECT_LE(pick.count, MAX_STACK_COUNT);
                continue;
            }
            EXPECT_LE(pick.count, MAX_GUARD_COUNT);
            // Starting at opposite ends lets the first stack set both, provided tiers lie between
            // 0 and 9.
            std::int64_t lo = 9, hi = 0;
            for (std::size_t i = 0; i < pick.stacks.size(); ++i) {
                const CreatureRecord& rec = CREATURE_DB().at(pick.stacks[i].creature);
                EXPECT_EQ(rec.faction, CREATURE_DB().at(pick.stacks[0].creature).faction);
                lo = std::min(lo, rec.tier);
                hi = std::max(hi, rec.tier);
                if (i > 0) {
                    const CreatureRecord& prev = CREATURE_DB().at(pick.stacks[i - 1].creature);
                    // Stacks are ordered by falling tier and, within a tier, by falling worth of
                    // the creature; equal worth is allowed.
                    EXPECT_TRUE(prev.tier > rec.tier || (prev.tier == rec.tier && prev.value >= rec.value));
                }
            }
            EXPECT_LE(hi - lo, 2);
        }
    }
}

TEST(GuardPicking, WaterGuardsComeFromTheSeaCreatures) {
    for (std::int64_t seed = 1; seed <= 30; ++seed) {
        core::Random rng(seed);
        GuardOptions water;
        water.water = true;
        // Water takes precedence over the faction: with both set, each stack must still be a sea
        // creature.
        water.faction = "life";
        for (const auto& s : pick_guard(1000.0 + 300.0 * static_cast<double>(seed), rng, water).stacks) {
            EXPECT_TRUE(SEA_CREATURES.count(s.creature)) << s.creature;
        }
    }
    // The loop above ran on the shipped roster. This one has land creatures only, and the pick
    // throws instead of falling back to them.
    RosterScope scope(roster_of({{"orc", 13, 1, "chaos", 14}, {"troll", 132, 2, "chaos", 7}}));
    core::Random rng(1);
    GuardOptions water;
    water.water = true;
    EXPECT_THROW(pick_guard(2000, rng, water), core::ValueError);
}

TEST(GuardPicking, AnEmptyRosterCannotGuard) {
    // An empty pool is an error, not a guard without stacks.
    RosterScope scope(Roster{});
    core::Random rng(1);
    EXPECT_THROW(pick_guard(2000, rng), core::ValueError);
}

TEST(GuardPicking, OneCreaturePoolsDrawNoRoll) {
    RosterScope scope(roster_of({{"troll", 132, 2, "chaos", 7}}));
    for (std::int64_t seed : {1, 2, 3}) {
        core::Random rng(seed), twin(seed);
        const GuardPick pick = pick_guard(3000, rng);
        // 3000 / 132 = 22.7 gives 23 trolls worth 3036, within 3000 x 1.2 = 3600.
        EXPECT_EQ(pick.stacks, (std::vector<GuardStack>{{"troll", 23}}));
        // With one creature there is nothing to mix, so the roll for the number of types is
        // skipped. The choice among one candidate is mirrored by the same call, which holds
        // whether or not randbelow(1) moves the generator.
        twin.randbelow(1);
        EXPECT_EQ(rng.random(), twin.random());
    }
    // No single candidate: the stack of least worth, without a draw.
    core::Random rng(4), twin(4);
    // 100000 would take 758 trolls, so the count is cut to 150. At 50 even one troll, worth 132,
    // exceeds 50 x 1.2 = 60, and one unit is the least possible.
    EXPECT_EQ(pick_guard(100000, rng).stacks, (std::vector<GuardStack>{{"troll", 150}}));
    EXPECT_EQ(pick_guard(50, rng).stacks, (std::vector<GuardStack>{{"troll", 1}}));
    // Both picks used rng while the twin stayed untouched, so equal numbers mean that neither pick
    // drew.
    EXPECT_EQ(rng.random(), twin.random());
}

TEST(GuardPicking, AnUnknownFactionPicksLikeNoFactionAndStackFormIsSingle) {
    for (std::int64_t seed = 1; seed <= 10; ++seed) {
        core::Random a(seed), b(seed);
        GuardOptions nobody;
        nobody.faction = "nobody";
        // Both generators start from the same seed, so an unknown name may neither change the
        // choice nor cost a draw.
        EXPECT_EQ(pick_guard(8000, a).stacks, pick_guard(8000, b, nobody).stacks);
        EXPECT_EQ(a.random(), b.random());

        core::Random c(seed);
        // A known faction does bind the choice, and like a single-stack guard the result must
        // reach the required value.
        const GuardStackPick one = pick_guard_stack(8000, std::string("chaos"), c);
        const CreatureRecord& rec = CREATURE_DB().at(one.creature);
        EXPECT_EQ(rec.faction, "chaos");
        EXPECT_EQ(one.value, one.count * rec.value);
        EXPECT_GE(one.value, 8000);
    }
}

}  // namespace placement_guard_pick_test
