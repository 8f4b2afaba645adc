// The rewards stage of the step "Placing dwellings": its run places nothing. The stage can
// place creature banks and creature dwellings (of the zone's faction where it has some) in a
// zone when asked, each kept clear, valued and registered for a guard.
#pragma once

#include <optional>
#include <string_view>

#include "generator/stage.hpp"

namespace brimsolt::stages::treasure::rewards {

using domain::ZoneId;
using generator::MapState;

// Radius of the disc kept clear around a placed bank or dwelling.
inline constexpr int REWARD_CLEAR_RADIUS = 2;
// Free margin asked of the spot search for a bank or dwelling.
inline constexpr int PLACE_PAD = 2;

class RewardsStage : public generator::Stage {
public:
    static constexpr std::string_view STEP = "Placing dwellings";
    static constexpr std::optional<std::string_view> GATE = "rewards";
    std::string_view name() const override { return "rewards"; }
    // Does nothing.
    void run(MapState& ctx) override;
    // Tries `bank_count` times to place one creature bank (a library entry drawn first) in the zone.
    void _place_banks(MapState& ctx, const ZoneId& zone_name, int bank_count);
    // Tries `dwell_count` times to place one creature dwelling in the zone.
    void _place_dwellings(MapState& ctx, const ZoneId& zone_name, int dwell_count);
};

// The step's entry point: runs a new RewardsStage on the context.
void stage_rewards(generator::MapState& ctx);

}  // namespace brimsolt::stages::treasure::rewards
