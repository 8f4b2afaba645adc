// The connection guards of the step "Connecting zones": one guard army on the crossing of
// every gate whose template connection asks for a guard, seated where the crossing is one
// cell wide between solid walls when it can be, and counted in the near zone's tally.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "stages/links/placing_stage.hpp"

namespace brimsolt::stages::links {

class ConnectionsStage : public PlacingStage {
public:
    static constexpr std::string_view STEP = "Connecting zones";
    static constexpr std::optional<std::string_view> GATE = "connections";
    std::string_view name() const override { return "connections"; }
    void run(MapState& ctx) override;

    // The seat of the guard on the gate's crossing; leaves the candidate seats in `_window`.
    // Draws one randint unless the crossing gives no window.
    Cell _guard_seat(MapState& ctx, const generator::GateRecord& rec);

    // The candidate seats of the crossing last examined.
    std::vector<Cell> _window;
};

// The step's entry point: runs a new ConnectionsStage on the context.
void stage_connections(generator::MapState& ctx);

}  // namespace brimsolt::stages::links
