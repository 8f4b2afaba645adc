// The run's random generator: MT19937 with the seeding and derived draws that the map
// of a seed depends on (the same conventions as the reference generator the tests use for
// their vectors). Every derived draw consumes the generator exactly as documented below.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/errors.hpp"

namespace brimsolt::core {

class Random {
public:
    // Seeded from the operating system's entropy: the run does not repeat.
    Random();
    // init_by_array over the 32-bit words of |seed|, least significant first (0 gives [0]).
    explicit Random(std::int64_t seed);

    void seed(std::int64_t seed);
    // The same for a wider whole number: the words of |seed| (a 64-bit seed gives the words
    // seed(seed) gives).
    void seed_wide(__int128 seed);
    static Random of(__int128 seed);
    // init_by_array over the given key words (least significant first); an empty key is [0].
    void seed_words(const std::vector<std::uint32_t>& key);

    // One raw 32-bit output.
    std::uint32_t next_u32();

    // ((a >> 5) * 67108864 + (b >> 6)) / 2^53 from two outputs: a double in [0, 1).
    double random();
    // x + (y - x) * random().
    double uniform(double x, double y);
    // The top k bits of one output for k <= 32; wider k takes 32-bit words, least
    // significant first, the last one shifted to its width. 0 <= k <= 64.
    std::uint64_t getrandbits(int k);
    // getrandbits(bit_length(n)) repeated until below n. n = 0 gives 0 without a draw.
    std::uint64_t randbelow(std::uint64_t n);
    // x + randbelow(y - x + 1); ValueError when y < x.
    std::int64_t randint(std::int64_t x, std::int64_t y);
    // randbelow(n); ValueError when n <= 0.
    std::int64_t randrange(std::int64_t n);
    // x + randbelow(y - x); ValueError when y <= x.
    std::int64_t randrange(std::int64_t x, std::int64_t y);

    // The element at randbelow(size); LookupError on an empty sequence.
    template <class Seq>
    auto& choice(Seq& seq) {
        if (seq.empty()) throw LookupError("Cannot choose from an empty sequence");
        return seq[static_cast<std::size_t>(randbelow(seq.size()))];
    }

    // For i from size-1 down to 1: swap seq[i] with seq[randbelow(i + 1)].
    template <class Seq>
    void shuffle(Seq& seq) {
        using std::swap;
        for (std::size_t i = seq.size(); i-- > 1;) {
            std::size_t j = static_cast<std::size_t>(randbelow(i + 1));
            swap(seq[i], seq[j]);
        }
    }

    // Indices picked by weight: k times, the first running sum greater than random() * total,
    // searched among the first size-1 sums so the last index is the fallback.
    // ValueError when the sizes differ or the total is not positive and finite.
    std::vector<std::size_t> choices_index(const std::vector<double>& weights, std::size_t k);
    // Indices picked uniformly: k times floor(random() * n).
    std::vector<std::size_t> choices_index(std::size_t n, std::size_t k);

    template <class T>
    std::vector<T> choices(const std::vector<T>& population, const std::vector<double>& weights,
                           std::size_t k = 1) {
        if (weights.size() != population.size())
            throw ValueError("The number of weights does not match the population");
        std::vector<T> out;
        out.reserve(k);
        for (std::size_t i : choices_index(weights, k)) out.push_back(population[i]);
        return out;
    }
    template <class T>
    std::vector<T> choices(const std::vector<T>& population, std::size_t k = 1) {
        std::vector<T> out;
        out.reserve(k);
        for (std::size_t i : choices_index(population.size(), k)) out.push_back(population[i]);
        return out;
    }

    // k distinct positions of a population of n, in draw order (both branches of the
    // reference sampler: a shrinking pool for small n, rejection of repeats otherwise).
    // ValueError when k > n.
    std::vector<std::size_t> sample_index(std::size_t n, std::size_t k);

    template <class T>
    std::vector<T> sample(const std::vector<T>& population, std::size_t k) {
        std::vector<T> out;
        out.reserve(k);
        for (std::size_t i : sample_index(population.size(), k)) out.push_back(population[i]);
        return out;
    }

private:
    static constexpr int N = 624;
    std::array<std::uint32_t, N> mt_{};
    int mti_ = N + 1;

    void init_genrand(std::uint32_t s);
    void reload();
};

}  // namespace brimsolt::core
