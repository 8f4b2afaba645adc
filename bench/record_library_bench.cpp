#include <benchmark/benchmark.h>

#include "core/random.hpp"
#include "mapfile/template_lib.hpp"

namespace tl = brimsolt::mapfile::template_lib;

// Reading and decoding the shipped record pack: once per process in the program.
static void BM_RecordLibraryBuild(benchmark::State& state) {
    for (auto _ : state) {
        tl::TemplateLib lib;
        benchmark::DoNotOptimize(lib.by_type.size());
    }
}
BENCHMARK(BM_RecordLibraryBuild)->Unit(benchmark::kMillisecond);

// One draw with the filters the placers pass: a pass over the type's list and one choice.
static void BM_RecordLibraryGetWithSoil(benchmark::State& state) {
    static const tl::TemplateLib lib;
    brimsolt::core::Random rng(7);
    int soil = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lib.get("decorative", rng, {.subtype = "rock", .soil = soil}));
        soil = soil % 8 + 1;
    }
}
BENCHMARK(BM_RecordLibraryGetWithSoil);
