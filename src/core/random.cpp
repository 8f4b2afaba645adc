/*
 * Produces MT19937 outputs from one state array and derives floats, bounded integers, weighted
 * picks and samples from them. Seeding reduces its input to 32-bit key words, which seed_words
 * mixes into the state. Each draw ends in next_u32, directly or through random or getrandbits, and
 * reload regenerates the array once its words are used up. The derived draws share that one
 * stream, so changing how many outputs one of them takes, or in what order, changes what a given
 * seed yields afterwards.
 */
#include "core/random.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <unordered_set>

#include "core/numbers.hpp"

namespace brimsolt::core {

Random::Random() {
    std::random_device entropy;
    std::vector<std::uint32_t> key(N);
    for (auto& word : key) word = entropy();
    seed_words(key);
}

Random::Random(std::int64_t seed_value) { seed(seed_value); }

void Random::seed(std::int64_t seed_value) { seed_wide(seed_value); }

void Random::seed_wide(__int128 seed_value) {
    // |n| without overflow for the most negative value.
    unsigned __int128 magnitude = seed_value < 0 ? static_cast<unsigned __int128>(-(seed_value + 1)) + 1
                                                 : static_cast<unsigned __int128>(seed_value);
    // The sign is gone by here, so 5 and -5 seed alike. 2^32 + 2 gives the words {2, 1}; 0 leaves
    // the key empty, which seed_words turns into {0}.
    std::vector<std::uint32_t> key;
    while (magnitude) {
        key.push_back(static_cast<std::uint32_t>(magnitude & 0xffffffffu));
        magnitude >>= 32;
    }
    seed_words(key);
}

Random Random::of(__int128 seed_value) {
    Random r(0);  // seeded anew at once
    r.seed_wide(seed_value);
    return r;
}

void Random::init_genrand(std::uint32_t s) {
    mt_[0] = s;
    for (int i = 1; i < N; ++i)
        mt_[i] = 1812433253u * (mt_[i - 1] ^ (mt_[i - 1] >> 30)) + static_cast<std::uint32_t>(i);
    // Marks the array as used up, so the next draw reloads before it reads a word.
    mti_ = N;
}

void Random::seed_words(const std::vector<std::uint32_t>& key_in) {
    std::vector<std::uint32_t> key = key_in.empty() ? std::vector<std::uint32_t>{0} : key_in;
    const int length = static_cast<int>(key.size());
    init_genrand(19650218u);
    int i = 1;
    int j = 0;
    // Runs at least N rounds, and more for a longer key, so each state word is mixed and each key
    // word is used; a shorter key repeats through j.
    for (int k = std::max(N, length); k; --k) {
        mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1664525u)) + key[j] +
                 static_cast<std::uint32_t>(j);
        ++i;
        ++j;
        if (i >= N) {
            // Each step reads mt_[i - 1], so the last word is carried to the front before i
            // restarts at 1.
            mt_[0] = mt_[N - 1];
            i = 1;
        }
        if (j >= length) j = 0;
    }
    // Goes on from the i the first pass left; resetting it would give a different state for the
    // same key.
    for (int k = N - 1; k; --k) {
        mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1566083941u)) -
                 static_cast<std::uint32_t>(i);
        ++i;
        if (i >= N) {
            mt_[0] = mt_[N - 1];
            i = 1;
        }
    }
    // A set bit here keeps the state from being all zero, which the recurrence could never leave.
    mt_[0] = 0x80000000u;
    mti_ = N;
}

void Random::reload() {
    constexpr int M = 397;
    constexpr std::uint32_t upper = 0x80000000u;
    constexpr std::uint32_t lower = 0x7fffffffu;
    constexpr std::uint32_t matrix = 0x9908b0dfu;
    int kk = 0;
    for (; kk < N - M; ++kk) {
        std::uint32_t y = (mt_[kk] & upper) | (mt_[kk + 1] & lower);
        mt_[kk] = mt_[kk + M] ^ (y >> 1) ^ ((y & 1u) ? matrix : 0u);
    }
    // From kk = 227 on, kk + M would pass the end, so the index wraps back to words already
    // renewed in this pass. The array must therefore be updated in ascending order.
    for (; kk < N - 1; ++kk) {
        std::uint32_t y = (mt_[kk] & upper) | (mt_[kk + 1] & lower);
        mt_[kk] = mt_[kk + (M - N)] ^ (y >> 1) ^ ((y & 1u) ? matrix : 0u);
    }
    std::uint32_t y = (mt_[N - 1] & upper) | (mt_[0] & lower);
    mt_[N - 1] = mt_[M - 1] ^ (y >> 1) ^ ((y & 1u) ? matrix : 0u);
    mti_ = 0;
}

std::uint32_t Random::next_u32() {
    if (mti_ >= N) reload();
    // The shifts below work on a copy; the stored word stays untouched for the next reload.
    std::uint32_t y = mt_[mti_++];
    y ^= (y >> 11);
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= (y >> 18);
    return y;
}

double Random::random() {
    // Keeps 27 bits of the first output and 26 of the second, 53 in all. The largest result is
    // (2^53 - 1) / 2^53, so 1.0 is never returned.
    std::uint32_t a = next_u32() >> 5;
    std::uint32_t b = next_u32() >> 6;
    return (a * 67108864.0 + b) * (1.0 / 9007199254740992.0);
}

double Random::uniform(double x, double y) { return x + (y - x) * random(); }

std::uint64_t Random::getrandbits(int k) {
    if (k < 0 || k > 64) throw ValueError("number of bits must be between 0 and 64");
    // Must return before the shift below, since shifting a 32-bit value by 32 is undefined.
    if (k == 0) return 0;
    if (k <= 32) return next_u32() >> (32 - k);
    // Separate statements fix which output becomes the low word. For k = 40 the second output is
    // shifted by 24, leaving 8 high bits.
    std::uint64_t low = next_u32();
    std::uint64_t high = next_u32() >> (64 - k);
    return low | (high << 32);
}

std::uint64_t Random::randbelow(std::uint64_t n) {
    if (n == 0) return 0;
    // For n = 6, k is 3 and the draws run from 0 to 7; 6 and 7 are drawn again, as a modulo would
    // favour low values. The number of outputs used thus varies.
    const int k = bit_length(n);
    std::uint64_t r = getrandbits(k);
    while (r >= n) r = getrandbits(k);
    return r;
}

std::int64_t Random::randint(std::int64_t x, std::int64_t y) {
    if (y < x) throw ValueError("empty range for randrange()");
    return randrange(x, y + 1);
}

std::int64_t Random::randrange(std::int64_t n) {
    if (n <= 0) throw ValueError("empty range for randrange()");
    return static_cast<std::int64_t>(randbelow(static_cast<std::uint64_t>(n)));
}

std::int64_t Random::randrange(std::int64_t x, std::int64_t y) {
    if (y <= x) throw ValueError("empty range for randrange()");
    // Unsigned arithmetic, because the width of a range such as the full int64 span does not fit a
    // signed type. With x = -3 and y = 4 the width is 7, and adding a draw of 1 wraps round to -2.
    const std::uint64_t width = static_cast<std::uint64_t>(y) - static_cast<std::uint64_t>(x);
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(x) + randbelow(width));
}

std::vector<std::size_t> Random::choices_index(const std::vector<double>& weights, std::size_t k) {
    const std::size_t n = weights.size();
    if (n == 0) throw LookupError("Cannot choose from an empty sequence");
    std::vector<double> cumulative(n);
    double running = 0.0;
    for (std::size_t i = 0; i < n; ++i) cumulative[i] = running += weights[i];
    const double total = cumulative.back();
    // Written as a negation so that a NaN total is refused too.
    if (!(total > 0.0)) throw ValueError("Total of weights must be greater than zero");
    if (!std::isfinite(total)) throw ValueError("Total of weights must be finite");
    std::vector<std::size_t> out;
    out.reserve(k);
    // The search stops before the last sum. Weights {1, 0, 3} give sums 1, 1, 4: a target of 0.5
    // picks index 0, and one of 1 or more finds nothing greater and falls to index 2.
    const auto last = cumulative.begin() + static_cast<std::ptrdiff_t>(n - 1);
    for (std::size_t i = 0; i < k; ++i) {
        const double target = random() * total;
        out.push_back(static_cast<std::size_t>(std::upper_bound(cumulative.begin(), last, target) -
                                               cumulative.begin()));
    }
    return out;
}

std::vector<std::size_t> Random::choices_index(std::size_t n, std::size_t k) {
    if (n == 0 && k > 0) throw LookupError("Cannot choose from an empty sequence");
    std::vector<std::size_t> out;
    out.reserve(k);
    const double size = static_cast<double>(n);
    for (std::size_t i = 0; i < k; ++i) out.push_back(static_cast<std::size_t>(std::floor(random() * size)));
    return out;
}

std::vector<std::size_t> Random::sample_index(std::size_t n, std::size_t k) {
    if (k > n) throw ValueError("Sample larger than population or is negative");
    std::vector<std::size_t> out(k);
    std::size_t setsize = 21;
    // For k = 10, 30 rounds up to the power 4^3 = 64, so setsize is 85: a population of 85 takes
    // the pool, one of 86 the set. The two branches draw differently, so moving the threshold
    // changes results.
    if (k > 5) setsize += static_cast<std::size_t>(std::pow(4.0, std::ceil(std::log(static_cast<double>(k * 3)) / std::log(4.0))));
    if (n <= setsize) {
        std::vector<std::size_t> pool(n);
        for (std::size_t i = 0; i < n; ++i) pool[i] = i;
        for (std::size_t i = 0; i < k; ++i) {
            const std::size_t j = static_cast<std::size_t>(randbelow(n - i));
            out[i] = pool[j];
            // Fills the gap with the last live entry, so the first n - i - 1 slots hold just the
            // positions not yet taken.
            pool[j] = pool[n - i - 1];
        }
    } else {
        std::unordered_set<std::size_t> selected;
        for (std::size_t i = 0; i < k; ++i) {
            std::size_t j = static_cast<std::size_t>(randbelow(n));
            while (selected.count(j)) j = static_cast<std::size_t>(randbelow(n));
            selected.insert(j);
            out[i] = j;
        }
    }
    return out;
}

}  // namespace brimsolt::core
