// The zone entrances of the step "Opening zone entrances": a zone that no start cell can reach
// on foot gets the straight crossing from each of its gate cells into it cleared of the
// obstacle objects standing on it. No new way is cut through the barrier, nothing is drawn,
// and a zone that stays closed is reported.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "generator/stage.hpp"

namespace brimsolt::stages::links {

using core::Cell;
using domain::ZoneId;
using grid::cell_set::CellSet;
using generator::GateRecord;
using generator::MapState;

// The most cells beyond the gate cell that a crossing line may run.
inline constexpr int _EXTEND_CAP = 40;

// The cells a walker may stand on: with a region, off the water, not blocking.
CellSet _passable(const MapState& ctx);
// Whether carving may free the cell: an obstacle under no object body and no guard.
bool _openable(const MapState& ctx, Cell cell);
// The gate records of the zone with the side it lies on (-1 near, +1 far).
std::vector<std::pair<const GateRecord*, int>> _gates_of(const MapState& ctx, const ZoneId& zone);
// The cells from the gate cell to the first open cell of the zone (both left out), or none
// when the line leaves the map, meets a third zone or runs past the cap.
std::optional<std::vector<Cell>> _line_toward(const MapState& ctx, const GateRecord& rec, int sign, const ZoneId& zone);

class EntranceStage : public generator::Stage {
public:
    static constexpr std::string_view STEP = "Opening zone entrances";
    static constexpr std::optional<std::string_view> GATE = "repair";
    std::string_view name() const override { return "entrance"; }
    void run(MapState& ctx) override;
    // The stage: the number of cells handed to carving over every pass.
    std::int64_t open(MapState& ctx);
    // The zones with passable cells none of which is reached, by the text of their ids.
    std::vector<ZoneId> _sealed_zones(const MapState& ctx, const std::vector<Cell>& starts) const;
    // Hands the openable cells of the zone's crossings to carving; their number.
    std::int64_t _open_crossing(MapState& ctx, const ZoneId& zone) const;
};

}  // namespace brimsolt::stages::links
