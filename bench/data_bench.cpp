#include <benchmark/benchmark.h>

#include <string>

#include "data/rmg_data.hpp"

namespace rd = brimsolt::rmg_data;

namespace {

// JSON-like text of about `size` bytes, compressible like the catalogue.
std::string sample(std::size_t size) {
    std::string text;
    for (int i = 0; text.size() < size; ++i) {
        text += "{\"type\": \"mine\", \"subtype\": \"kind_" + std::to_string(i % 97) + "\", \"value\": " +
                std::to_string(i * 7 % 5000) + "},\n";
    }
    text.resize(size);
    return text;
}

}  // namespace

// Descrambling a data file: one SHA-256 per 32 bytes of the stream, then gunzip.
static void BM_DecryptDataFile(benchmark::State& state) {
    const std::string scrambled = rd::encrypt(sample(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(rd::decrypt(scrambled));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_DecryptDataFile)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

static void BM_Keystream(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(rd::detail::keystream(rd::detail::key(), n));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Keystream)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
