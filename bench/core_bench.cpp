/*
 * Times the random generator in bulk floating-point draws and in single bounded integer draws.
 * Each benchmark seeds once before its loop, so iterations continue one sequence.
 */
#include <benchmark/benchmark.h>

#include "core/random.hpp"

using brimsolt::core::Random;

static void BM_RandomMillionDraws(benchmark::State& state) {
    Random r(12345);
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < 1000000; ++i) sum += r.random();
        // Using the sum stops the compiler from discarding the draws.
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_RandomMillionDraws)->Unit(benchmark::kMillisecond);

static void BM_RandbelowSmallRanges(benchmark::State& state) {
    Random r(12345);
    const std::uint64_t n = static_cast<std::uint64_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(r.randbelow(n));
}
BENCHMARK(BM_RandbelowSmallRanges)->Arg(3)->Arg(10)->Arg(100);
