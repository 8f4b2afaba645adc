// The road network's steps of the generation as stages: the gate corridors, the network's
// reservation, the routing step and the painting.
#pragma once

#include <optional>
#include <string_view>

#include "generator/stage.hpp"

namespace brimsolt::stages::roads {

// reserve_road_corridors, then the gate-clear cells mirrored into the native grid.
class CorridorStage : public generator::Stage {
public:
    static constexpr std::string_view STEP = "Reserving corridors";
    static constexpr std::optional<std::string_view> GATE = std::nullopt;
    std::string_view name() const override { return "corridors"; }
    void run(generator::MapState& ctx) override;
};

// reserve_critical_roads.
class RoadReserveStage : public generator::Stage {
public:
    static constexpr std::string_view STEP = "Reserving roads";
    static constexpr std::optional<std::string_view> GATE = "features";
    std::string_view name() const override { return "reserve_roads"; }
    void run(generator::MapState& ctx) override;
};

// Does nothing: the network is reserved and painted by the stages of their own, but the
// step stays in the table, announced and counted under the "roads" gate, and the fill
// follows it.
class RoadRoutingStage : public generator::Stage {
public:
    static constexpr std::string_view STEP = "Routing roads";
    static constexpr std::optional<std::string_view> GATE = "roads";
    std::string_view name() const override { return "roads"; }
    void run(generator::MapState&) override {}
};

// paint_roads.
class RoadPaintStage : public generator::Stage {
public:
    static constexpr std::string_view STEP = "Painting roads";
    static constexpr std::optional<std::string_view> GATE = std::nullopt;
    std::string_view name() const override { return "paint_roads"; }
    void run(generator::MapState& ctx) override;
};

}  // namespace brimsolt::stages::roads
