// The stage of the step "Repairing reachability": makes every visit cell, guard cell and
// larger open pocket reachable on foot from the start cells. For each place the strict flood
// does not reach it marks the cheapest way in (fewest obstacle cells, avoiding seal stones
// where a way without them exists) and has the obstacles on it carved away, in up to four
// passes; carved seal stones get a guard instead, and pinched diagonal contacts are opened
// last. Places still unreached at the end are named in a warning and kept on the context.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "generator/stage.hpp"
#include "stages/seals/seals.hpp"

namespace brimsolt::placement {
struct CarveSites;
}

namespace brimsolt::stages::fill::repair {

using core::Cell;
using grid::cell_set::CellSet;
using generator::MapState;

inline constexpr int _MIN_POCKET = 12;  // cells an unreached pocket needs to get a corridor
// Visit cells that only a boat reaches in zones a player walks to, at most, that the repair
// takes off the map; more of them fail the run.
inline constexpr std::size_t _FEW_BOAT_ONLY = 4;

// The guards of carved seals go in through the sealing steps (seals::SealSteps).
class RepairStage : public generator::Stage, public seals::SealSteps {
public:
    static constexpr std::string_view STEP = "Repairing reachability";
    static constexpr std::optional<std::string_view> GATE = "repair";
    ~RepairStage() override = default;

    std::string_view name() const override { return "repair"; }
    // The stage through the common stage interface (its count is dropped).
    void run(MapState& ctx) override;
    // The stage: the obstacle cells opened by the passes plus the shoulders opened by
    // _open_pinched_contacts. RMG_NO_REPAIR set to anything non-empty, or no start cell,
    // gives 0 at once.
    std::int64_t repair(MapState& ctx, int max_iter = 4);
    // Opens one obstacle shoulder of every diagonal contact between an unreached open cell
    // and the reached network, in up to `max_iter` passes; returns the shoulders opened.
    // `sites`, when given, holds the records' positions from earlier carves (nothing else may
    // have edited the records since); `region_cells`, when given, the cells of the region map
    // as they are now.
    std::int64_t _open_pinched_contacts(MapState& ctx, const std::vector<Cell>& starts, int max_iter = 3,
                                        placement::CarveSites* sites = nullptr,
                                        const CellSet* region_cells = nullptr);

    // Grows `reached` by what a hero gets to from it without a walk: through the gates
    // between the levels (their arrival cells are one network through the other level) and by
    // boat over every basin of the sea with a boat landing at reached zone land or a reached
    // shipyard (when `boats`); the landings it counts on go to `landings` when given.
    void _widen_reach(MapState& ctx, CellSet& reached, const CellSet& passable, const std::vector<Cell>& arrivals,
                      std::vector<std::pair<Cell, Cell>>* landings = nullptr, bool boats = true);
    // Takes the objects of value whose every visit cell is in `unreached` off the map (never
    // towns, gates, monoliths, teleporters, shipyards or boats), gives their value back to their
    // zone and names them; returns how many went.
    std::int64_t _take_back_unreached(MapState& ctx, const std::vector<Cell>& unreached);
    // Seats a guard on every carved seal stone that is open again, off the roads and in a zone;
    // returns the number of guards seated.
    std::int64_t _refight_carved_seals(MapState& ctx, const CellSet& opened);

protected:
    // The start cells of every reachability test and the strict flood through `passable`.
    virtual std::vector<Cell> flood_starts(const MapState& ctx);
    virtual CellSet strict_reach(const MapState& ctx, const std::vector<Cell>& starts, const CellSet& passable);
};

}  // namespace brimsolt::stages::fill::repair
