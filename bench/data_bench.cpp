#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/json.hpp"
#include "core/paths.hpp"
#include "data/catalog.hpp"
#include "data/rmg_data.hpp"
#include "stages/terrain/terrain_edges.hpp"

namespace rd = brimsolt::data::rmg_data;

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

// ---- the tables a command-line run reads at start-up and on first use

namespace {

std::string program_file(const char* rel) { return rd::read_bytes(brimsolt::core::program_dir() / rel); }

}  // namespace

// The catalogue document parsed by the program's reader (0) and by the library's alone (1).
static void BM_ParseCatalogueDocument(benchmark::State& state) {
    const std::string text = program_file("catalog_db.json");
    for (auto _ : state) {
        if (state.range(0) == 0) {
            benchmark::DoNotOptimize(brimsolt::core::parse_json(text));
        } else {
            brimsolt::core::Json value;
            brimsolt::core::DepthLimitedBuilder builder(value);
            brimsolt::core::Json::sax_parse(text, &builder);
            benchmark::DoNotOptimize(value);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseCatalogueDocument)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The catalogue's tables built from its parsed document.
static void BM_CatalogueTables(benchmark::State& state) {
    const auto doc = std::make_shared<const brimsolt::core::Json>(brimsolt::core::parse_json(program_file("catalog_db.json")));
    for (auto _ : state) benchmark::DoNotOptimize(brimsolt::data::catalog::Store(doc));
}
BENCHMARK(BM_CatalogueTables)->Unit(benchmark::kMillisecond);

// The edge sprite table read from the build's file: straight from the text (0), through JSON
// values (1).
static void BM_EdgeTableRead(benchmark::State& state) {
    const auto path = *brimsolt::stages::terrain::terrain_edges::_TABLE_PATH();
    for (auto _ : state) {
        if (state.range(0) == 0)
            benchmark::DoNotOptimize(brimsolt::stages::terrain::terrain_edges::EdgeTable(path));
        else
            benchmark::DoNotOptimize(brimsolt::stages::terrain::terrain_edges::EdgeTable::_read_general(path));
    }
}
BENCHMARK(BM_EdgeTableRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
