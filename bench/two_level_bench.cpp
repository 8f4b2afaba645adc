// Whole generations of the six-player two-level built-in template "apocalypse": on its own
// map size and on an extra-large copy of it. Each generation step's share of the time is a
// counter ("% <step>"), summed over the underground and the surface run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>

#include "app/startup.hpp"
#include "core/console.hpp"
#include "domain/template.hpp"
#include "driver/map_generator.hpp"
#include "mapfile/h4c_map.hpp"
#include "templates/registry.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Adds the time since the last report to the step that was running, then starts `next`.
class StepClock {
public:
    void start(std::string next) {
        const auto now = Clock::now();
        seconds_[current_] += std::chrono::duration<double>(now - since_).count();
        current_ = std::move(next);
        since_ = now;
    }
    const std::map<std::string, double>& seconds() const { return seconds_; }

private:
    // Before a run's first step and after its last report come its zone partition and
    // passages (the first run's, then the second run's) and, at the end, the level merge.
    std::string current_ = "Partition, passages and merge";
    Clock::time_point since_ = Clock::now();
    std::map<std::string, double> seconds_;
};

void BM_TwoLevelGeneration(benchmark::State& state) {
    static const bool loaded = (brimsolt::app::load_tables(), true);
    benchmark::DoNotOptimize(loaded);
    brimsolt::domain::template_::Template base = *brimsolt::templates::registry::get("apocalypse");
    base.map_size = static_cast<int>(state.range(0));
    std::ostringstream sink;
    brimsolt::core::ConsoleRedirect quiet(sink);
    StepClock clock;
    for (auto _ : state) {
        brimsolt::domain::template_::Template t = base;
        brimsolt::generator::GenerateOptions options;
        options.seed = 5;
        options.progress = [&](std::int64_t, std::int64_t, const std::string& text) {
            clock.start(text == "Done" ? "Partition, passages and merge" : text);
        };
        clock.start("Partition, passages and merge");
        const auto map = brimsolt::generator::generate_map(t, options);
        benchmark::DoNotOptimize(map.objects.size());
        clock.start("Partition, passages and merge");
        sink.str("");
    }
    double total = 0;
    for (const auto& [step, s] : clock.seconds()) total += s;
    for (const auto& [step, s] : clock.seconds())
        if (total > 0) state.counters["% " + step] = 100.0 * s / total;
}
BENCHMARK(BM_TwoLevelGeneration)->Arg(152)->Arg(304)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
