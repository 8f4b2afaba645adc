/*
 * Replays fixed call sequences on Random and compares each result with stored reference vectors,
 * then covers seeding, refused arguments and unseeded generators. Draws share one generator state,
 * so a call that consumes too many or too few outputs shifts what the later calls return. The
 * order of calls in the reference test is therefore part of the expected data and must stay in
 * step with it.
 */
#include "core/random.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "core/numbers.hpp"
#include "random_vectors.inc"

using brimsolt::core::Random;
using brimsolt::core::WideInt;

namespace {

// Holds 0 to n - 1, so a drawn element equals its index and the results can be stored as plain
// ints.
std::vector<int> iota_vec(int n) {
    std::vector<int> v(static_cast<std::size_t>(n));
    std::iota(v.begin(), v.end(), 0);
    return v;
}

template <class T>
std::vector<int> as_ints(const std::vector<T>& v) {
    return std::vector<int>(v.begin(), v.end());
}

}  // namespace

// One generator per seed runs the same sequence of calls as the reference script, so every
// draw also checks how many outputs the previous calls consumed.
TEST(Random, MatchesReferenceVectorsForEveryMethod) {
    for (const auto& v : seed_vectors()) {
        SCOPED_TRACE(v.seed);
        Random r(v.seed);
        for (unsigned expected : v.u32) EXPECT_EQ(r.getrandbits(32), expected);
        for (double expected : v.random) EXPECT_EQ(r.random(), expected);
        // The widths surround 32 bits on purpose: 33 and 64 need more than a single 32-bit output
        // can hold.
        const int widths[] = {1, 7, 31, 32, 33, 64};
        for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(r.getrandbits(widths[i]), v.bits[i]) << widths[i];
        // The bounds include 1, where 0 is the sole possible answer, and 2^32 + 1, which no longer
        // fits in 32 bits.
        const unsigned long long bounds[] = {1, 2, 3, 10, 1000, (1ull << 32) + 1, 1ull << 50};
        for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(r.randbelow(bounds[i]), v.below[i]) << bounds[i];
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(r.randint(-5, 5), v.randint[i]);
        EXPECT_EQ(r.randint(0, 2000000000), v.randint[4]);
        EXPECT_EQ(r.randrange(7), v.randrange[0]);
        EXPECT_EQ(r.randrange(-3, 9), v.randrange[1]);
        // The upper end is excluded, so 10 is the only possible result. The call still belongs
        // here, because removing it could shift the later draws.
        EXPECT_EQ(r.randrange(10, 11), v.randrange[2]);
        for (double expected : v.uniform) EXPECT_EQ(r.uniform(-2.5, 7.25), expected);
        auto pool = iota_vec(97);
        for (int expected : v.choice) EXPECT_EQ(r.choice(pool), expected);
        auto deck = iota_vec(20);
        r.shuffle(deck);
        EXPECT_EQ(deck, v.shuffled);
        // The weights need not sum to 1. Their running totals are 1, 1, 3.5, 6.5, 6.5 and 7, with
        // the two zero weights adding nothing.
        EXPECT_EQ(r.choices(iota_vec(6), {1, 0, 2.5, 3, 0, 0.5}, 8), v.choices_weighted);
        EXPECT_EQ(r.choices(iota_vec(13), 6), v.choices_plain);
        // The samples range from a small share of the population, 40 of 1000, to all of it, 8 of
        // 8, which is then a full reordering.
        EXPECT_EQ(r.sample(iota_vec(20), 7), v.sample_small);
        EXPECT_EQ(r.sample(iota_vec(30), 5), v.sample_tiny);
        EXPECT_EQ(r.sample(iota_vec(1000), 40), v.sample_large);
        EXPECT_EQ(r.sample(iota_vec(8), 8), v.sample_full);
    }
}

TEST(Random, SeedsByAbsoluteValueAndByWords) {
    Random negative(-42), positive(42);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(negative.next_u32(), positive.next_u32());

    Random wide(0);
    // Replaces the state that the constructor set up from seed 0.
    wide.seed_words(WIDE_SEED_WORDS);
    for (double expected : WIDE_SEED_RANDOM) EXPECT_EQ(wide.random(), expected);

    // Reseeding restarts the sequence.
    Random r(5);
    const double first = r.random();
    // Moves the generator further on, so the check passes only if seeding goes back to the very
    // start.
    r.random();
    r.seed(5);
    EXPECT_EQ(r.random(), first);
}

// Seeds wider than 64 bits, as derived seeds (seed x 7919 + 13) reach: the words of |n|.
TEST(Random, WideSeedsSeedByTheWordsOfTheirMagnitude) {
    const WideInt two63 = WideInt{1} << 63;
    // The magnitude of the second seed, 2^70 + 5, takes three 32-bit words: 5, 0 and 64 from the
    // lowest up. The third seed is widened before the multiplication because the product would
    // overflow int64.
    const struct {
        WideInt seed;
        std::uint32_t first[3];
    } cases[] = {
        {two63 + 100, {4100939488u, 336355428u, 2536703115u}},
        {-((WideInt{1} << 70) + 5), {2004888747u, 1674612923u, 2039552273u}},
        {WideInt{INT64_MAX} * 7919 + 13, {1171191496u, 3689524694u, 2620448224u}},
        {5, {2675342405u, 1097127993u, 3185950873u}},
    };
    for (const auto& c : cases) {
        Random r = Random::of(c.seed);
        for (std::uint32_t expected : c.first) EXPECT_EQ(r.next_u32(), expected);
    }
    // Within 64 bits the wide seeding is the ordinary one.
    for (std::int64_t n : {std::int64_t{0}, std::int64_t{-7}, INT64_MIN, INT64_MAX}) {
        Random a(n), b = Random::of(n);
        EXPECT_EQ(a.next_u32(), b.next_u32()) << n;
    }
}

TEST(Random, RefusesEmptyRangesAndBadWeights) {
    Random r(1);
    std::vector<int> empty;
    EXPECT_THROW(r.choice(empty), brimsolt::core::LookupError);
    EXPECT_THROW(r.randrange(0), brimsolt::core::ValueError);
    EXPECT_THROW(r.randrange(3, 3), brimsolt::core::ValueError);
    EXPECT_THROW(r.randint(2, 1), brimsolt::core::ValueError);
    EXPECT_THROW(r.sample(iota_vec(3), 4), brimsolt::core::ValueError);
    // With a total weight of zero there is nothing to draw in proportion to, and the next line
    // gives one weight for two items. Both are refused.
    EXPECT_THROW(r.choices(iota_vec(2), {0.0, 0.0}, 1), brimsolt::core::ValueError);
    EXPECT_THROW(r.choices(iota_vec(2), {1.0}, 1), brimsolt::core::ValueError);
    // randbelow(0) answers 0 without consuming the generator.
    Random a(9), b(9);
    // Both generators start from the same seed, so equal next outputs show that the call left the
    // state of the first one untouched.
    EXPECT_EQ(a.randbelow(0), 0u);
    EXPECT_EQ(a.next_u32(), b.next_u32());
}

TEST(Random, UnseededGeneratorsDiffer) {
    Random a, b;
    std::vector<std::uint32_t> xa, xb;
    // Four 32-bit outputs are compared because a single one could coincide by chance.
    for (int i = 0; i < 4; ++i) {
        xa.push_back(a.next_u32());
        xb.push_back(b.next_u32());
    }
    EXPECT_NE(xa, xb);
}
