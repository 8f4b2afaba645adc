// The stage interface and the small stage runner that every stage of a generation shares,
// with the two questions of a template's kind that stages and the driver both ask.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "generator/map_state.hpp"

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
