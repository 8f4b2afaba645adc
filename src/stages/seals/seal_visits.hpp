// The stage of the step "Sealing open visits": keeps the guarded ways into every visited
// object open, then walls the spare approaches of each guarded object (the standable cells
// around its visit cells that no guard's zone of control covers), or seats a guard there
// where a wall may not stand, unless closing the cell would split the walkable cells around
// it. Walls and guards go in through the sealing steps (seals::SealSteps).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "generator/stage.hpp"
#include "stages/seals/seals.hpp"

namespace brimsolt::stages::seals::seal_visits {

using core::Cell;
using domain::ZoneId;
using grid::cell_set::CellSet;
using generator::MapState;

class SealVisitsStage : public generator::Stage, public seals::SealSteps {
public:
    static constexpr std::string_view STEP = "Sealing open visits";
    static constexpr std::optional<std::string_view> GATE = "guards";
    std::string_view name() const override { return "seal_visits"; }
    static constexpr int PROBE_RADIUS = 5;  // half-width of the net-cut probe's square

    // The anchors of the interactive objects (one per object), then the guard targets'
    // anchors not listed yet.
    static std::vector<Cell> _visited_anchors(const MapState& ctx);
    // The distinct four-neighbours of the visit cells that lie in the diamond and do not
    // block foot.
    static std::vector<Cell> _doorsteps(const MapState& ctx, const std::vector<Cell>& visits);
    // The four-neighbours of the visit cells inside the zone of control, off the barrier,
    // not blocking foot; repeats kept.
    static std::vector<Cell> _ways_in(const MapState& ctx, const std::vector<Cell>& visits, const CellSet& zoc);
    void run(MapState& ctx) override;

    // Every guard cell and its eight neighbours.
    static CellSet _zoc(const MapState& ctx);
    // The standable cells of the eight-neighbour rings of the open visit cells that are no
    // visit, road, occupied, guard, barrier or gate-line cell and lie outside the zone of
    // control.
    CellSet _approach_cells(const MapState& ctx, const std::vector<Cell>& open_visits,
                            const std::vector<Cell>& visits, const CellSet& zoc) const;
    // Seats a guard for the target's value on the cell; false with no value or no seat.
    bool _guard_instead(MapState& ctx, Cell cell, double value, const std::optional<ZoneId>& zone);
    // Walls (or guards) the approach cells of the object at `anchor` in ascending order and
    // returns the cells it closed.
    CellSet _block(MapState& ctx, Cell anchor, const CellSet& cells, double value = 0,
                   const std::optional<ZoneId>& zone = std::nullopt);
    // Whether closing `cell` (with `already` closed too) splits its open neighbours inside
    // the square of PROBE_RADIUS round it. A cell is open when it lies in the diamond, has a
    // region and does not block foot; a diagonal step between two closed cells is refused,
    // as the reachability flood refuses it.
    bool _cuts_net(const MapState& ctx, Cell cell, const CellSet& already) const;
};

}  // namespace brimsolt::stages::seals::seal_visits
