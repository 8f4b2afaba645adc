// The stage interface and the small stage runner that every stage of a generation shares,
// with the two questions of a template's kind that stages and the driver both ask.
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "generator/map_state.hpp"
#include "generator/pipeline.hpp"

namespace brimsolt::generator {

// The base of every generation stage. A stage is made new, without arguments, for every run
// and keeps nothing between runs; what it leaves for later steps lies in the context.
class Stage {
public:
    virtual ~Stage() = default;
    // The stage's short name ("towns", "guards", ...).
    virtual std::string_view name() const { return "stage"; }
    // The stage's whole work on the context. The base fails with an InternalError that
    // carries no message: every stage overrides it.
    virtual void run(MapState& ctx);
};

// Makes a new stage of type S and runs it on the context, passing back what its run returns.
template <class S>
auto run_fresh(MapState& ctx) {
    S stage;
    return stage.run(ctx);
}

// A stage that stands in the driver's step table: besides its run it names its step (also
// the progress text) and the gate that enables it (none: the step always runs):
//   static constexpr std::string_view STEP = "Placing towns";
//   static constexpr std::optional<std::string_view> GATE = "towns";
template <class S>
concept TableStage = std::derived_from<S, Stage> && std::default_initializable<S> && requires {
    { S::STEP } -> std::convertible_to<std::string_view>;
    { S::GATE } -> std::convertible_to<std::optional<std::string_view>>;
};

// The stages a step must follow, named by their types.
template <TableStage... S>
struct After {
    static std::vector<std::string> names() { return {std::string(S::STEP)...}; }
};

// The steps of a generation bound to one context: add<S, After<...>>() enters the stage S
// as a step that makes a new S and runs it on the context.
class StepTable {
public:
    explicit StepTable(MapState& ctx) : ctx_(ctx) {}

    template <TableStage S, class Deps = After<>>
    void add() {
        std::optional<std::string> gate;
        if (S::GATE) gate.emplace(*S::GATE);
        MapState& ctx = ctx_;
        steps.emplace_back(std::string(S::STEP), [&ctx] { run_fresh<S>(ctx); }, std::move(gate),
                           Deps::names());
    }

    std::vector<pipeline::Step> steps;

private:
    MapState& ctx_;
};

// An ordered runner of stages (the driver uses its step table instead).
class Pipeline {
public:
    explicit Pipeline(std::vector<std::shared_ptr<Stage>> stages) : stages(std::move(stages)) {}
    std::vector<std::shared_ptr<Stage>> stages;
    // Runs each stage whose name is in `enabled` (every stage when absent); returns ctx.
    MapState& run(MapState& ctx,
                  const std::optional<std::set<std::string>>& enabled = std::nullopt) const;
};

// Whether the two-level builder draws the template: not a mirror template, an underground
// level, and some zone placed underground.
bool is_two_level(const domain::template_::Template& t);
// Whether the template is a mirror template (its kind is "mirror").
bool is_mirror(const domain::template_::Template& t);

}  // namespace brimsolt::generator
