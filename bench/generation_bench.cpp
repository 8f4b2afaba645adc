// Whole generations, seed 5 unless told otherwise, of a single-level template (nexus_cross), a two-level one
// (apocalypse), two mirror ones (mt_nexus_m, mt_nexus) and a sea one (nexus_water), each on
// its own map size and on an extra-large copy (map size 304), with the native library and
// with the portable routines side by side in one run. Counters: each step's share of the time
// ("% <step>", summed over both runs of a two-level map), the largest heap in use at a step
// boundary ("heap MB") and the page faults of one generation ("faults").
//
// The heap is set up as the program sets it up. Each configuration first makes one untimed
// map: the first generation of a process at a map size pays for its fresh memory and first-use
// tables, and without it that cost would fall on whichever back end is measured first.
//
// Run on one core for comparable figures, e.g.
//   taskset -c 3 bin/brimsolt_bench --benchmark_filter=Generation
// BRIMSOLT_BENCH_SEED runs another seed than 5. A configuration whose map cannot be built
// fails its untimed map and is skipped with the generation's message.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "app/startup.hpp"
#include "core/console.hpp"
#include "domain/template.hpp"
#include "driver/map_generator.hpp"
#include "grid/tile_map.hpp"
#include "mapfile/h4c_map.hpp"
#include "templates/registry.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Time before a run's first step and after its last one: the map reset, zone partition,
// passages and seas of each run and, on two-level maps, the merge of the levels.
constexpr const char* OUTSIDE_STEPS = "Partition, passages and merge";

// Adds the time since the last report to the step that was running, then starts `next`;
// notes the heap in use at each boundary, above what was in use when the clock was made.
class StepClock {
public:
    StepClock() : base_heap_(heap_in_use()) {}
    void start(std::string next) {
        const auto now = Clock::now();
        seconds_[current_] += std::chrono::duration<double>(now - since_).count();
        current_ = std::move(next);
        since_ = now;
        peak_heap_ = std::max(peak_heap_, heap_in_use());
    }
    const std::map<std::string, double>& seconds() const { return seconds_; }
    std::size_t peak_heap() const { return peak_heap_ > base_heap_ ? peak_heap_ - base_heap_ : 0; }

private:
    static std::size_t heap_in_use() {
        const struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
    }
    std::size_t base_heap_;
    std::string current_ = OUTSIDE_STEPS;
    Clock::time_point since_ = Clock::now();
    std::map<std::string, double> seconds_;
    std::size_t peak_heap_ = 0;
};

long minor_faults() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void BM_Generation(benchmark::State& state, const std::string& name, int map_size, bool native) {
    static const bool loaded = (brimsolt::app::prepare_heap(), brimsolt::app::load_tables(), true);
    benchmark::DoNotOptimize(loaded);
    if (native && !brimsolt::grid::tile_map::detail::_core()) {
        state.SkipWithError("the native library is not loaded");
        return;
    }
    brimsolt::grid::tile_map::detail::override_native(native);
    brimsolt::domain::template_::Template base = *brimsolt::templates::registry::get(name);
    if (map_size) base.map_size = map_size;
    std::ostringstream sink;
    brimsolt::core::ConsoleRedirect quiet(sink);
    const char* seed_text = std::getenv("BRIMSOLT_BENCH_SEED");
    const std::int64_t seed = seed_text && *seed_text ? std::strtoll(seed_text, nullptr, 10) : 5;
    const auto generate = [&](StepClock& steps) {
        brimsolt::domain::template_::Template t = base;
        brimsolt::generator::MapStateOptions options;
        options.seed = seed;
        options.progress = [&](std::int64_t, std::int64_t, const std::string& text) {
            steps.start(text == "Done" ? OUTSIDE_STEPS : text);
        };
        steps.start(OUTSIDE_STEPS);
        const auto map = brimsolt::driver::generate_map(t, options);
        benchmark::DoNotOptimize(map.objects.size());
        steps.start(OUTSIDE_STEPS);
        sink.str("");
    };
    static std::set<std::tuple<std::string, int, bool>> warmed;
    static std::map<std::tuple<std::string, int, bool>, std::string> failed;
    if (warmed.emplace(name, map_size, native).second) {
        StepClock untimed;
        try {
            generate(untimed);
        } catch (const std::exception& e) {
            failed[{name, map_size, native}] = e.what();
        }
    }
    if (const auto it = failed.find({name, map_size, native}); it != failed.end()) {
        brimsolt::grid::tile_map::detail::override_native(std::nullopt);
        state.SkipWithError(("generation failed: " + it->second).c_str());
        return;
    }
    StepClock clock;
    const long faults_before = minor_faults();
    for (auto _ : state) generate(clock);
    const long faults = minor_faults() - faults_before;
    brimsolt::grid::tile_map::detail::override_native(std::nullopt);
    double total = 0;
    for (const auto& [step, s] : clock.seconds()) total += s;
    for (const auto& [step, s] : clock.seconds())
        if (total > 0) state.counters["% " + step] = 100.0 * s / total;
    state.counters["heap MB"] = static_cast<double>(clock.peak_heap()) / (1024.0 * 1024.0);
    state.counters["faults"] = static_cast<double>(faults) / static_cast<double>(state.iterations());
}

// Own size (0) and extra-large, each native then portable.
const bool registered = [] {
    for (const char* name : {"nexus_cross", "apocalypse", "mt_nexus_m", "mt_nexus", "nexus_water"})
        for (int size : {0, 304})
            for (bool native : {true, false}) {
                const std::string label = std::string("BM_Generation/") + name + "/" +
                                          (size ? "xl" : "own") + "/" + (native ? "native" : "portable");
                benchmark::RegisterBenchmark(label.c_str(), BM_Generation, std::string(name), size, native)
                    ->Unit(benchmark::kSecond)
                    ->Iterations(1)
                    ->Repetitions(3);
            }
    return true;
}();

}  // namespace
