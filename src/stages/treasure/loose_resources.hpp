// The loose resources stage of the step "Scattering resources": each zone's loose resource
// pickups, one guarded cluster for every RES_PER_CLUSTER of them, the rest (and whatever the
// clusters did not place) spread over the zone's walkable paths. One console line a zone.
#pragma once

#include <optional>
#include <string_view>

#include "generator/stage.hpp"

namespace brimsolt::stages::treasure::loose_resources {

using generator::MapState;

class LooseResourcesStage : public generator::Stage {
public:
    // The loose resources that justify one guarded cluster.
    static constexpr int RES_PER_CLUSTER = 12;

    std::string_view name() const override { return "loose_resources"; }
    void run(MapState& ctx) override;
};

// The step's entry point: runs a new LooseResourcesStage when a zone asks for loose resources.
void stage_loose_resources(generator::MapState& ctx);

// The step "Scattering resources" as a stage: stage_loose_resources.
class LooseResourcesWhenAskedStage : public generator::Stage {
public:
    static constexpr std::string_view STEP = "Scattering resources";
    static constexpr std::optional<std::string_view> GATE = "treasure";
    std::string_view name() const override { return "loose_resources"; }
    void run(MapState& ctx) override { stage_loose_resources(ctx); }
};

}  // namespace brimsolt::stages::treasure::loose_resources
