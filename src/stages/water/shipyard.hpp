// The shipyard stage of the step "Placing shipyards": one shipyard on the main-sea shore of
// every zone that holds a town, nearest its main town first within a ladder of ever weaker
// tests, and the dock cell beside it that the road network must reach. A shipyard outside a
// player zone waits for its guard. Also the land-reach searches and dock tests behind it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "stages/water/water.hpp"

namespace brimsolt::mapfile::template_lib {
struct LibEntry;
}

namespace brimsolt::stages::water {

using ShipyardEntry = std::shared_ptr<const mapfile::template_lib::LibEntry>;

// Whether a chain of road-paintable steps in the eight directions leads from `start` to a
// cell at most one step from `target` before `limit` cells are discovered.
bool _reaches_by_land(const MapState& ctx, Cell start, Cell target, int limit = 4000);
// The same search, never stepping onto a cell of `avoid`.
bool _reaches_by_land_avoiding(const MapState& ctx, Cell start, Cell target, const CellSet& avoid,
                               int limit = 4000);
// The land cells (zone cells off the water, in the diamond) reached from `start` by
// orthogonal steps over land; empty when `start` is not land.
CellSet _orth_land_component(const MapState& ctx, Cell start);
// Whether a shipyard of `entry` anchored at `spot` would leave an orthogonal neighbour free as
// a dock from which the door of the object at `near` (the cell itself when it has none) is
// reached by land around it, and also without stepping on a cell of `keep_off`. A town's
// door, not its anchor: the anchor is a body cell that a pocket between the body and the shore
// can touch while no road gets from there to the door.
bool _would_have_a_dock(const MapState& ctx, Cell spot, const ShipyardEntry& entry, Cell near,
                        const CellSet* keep_off = nullptr);
// The dock of the shipyard standing at `spot`: the nearest orthogonal neighbour to `near`
// that is free and reaches the door of the object at `near`, also off the cells of
// `keep_off`; absent when none does.
std::optional<Cell> _dock_cell(const MapState& ctx, Cell spot, Cell near, const CellSet* keep_off = nullptr);

// How a placed shipyard finds its dock: the walk from a dock to the town keeps off the cells
// of `keep_off` (those of other zones, where the zone's roads never run).
struct Docking {
    const CellSet* keep_off = nullptr;
};

class ShipyardStage : public generator::Stage {
public:
    static constexpr std::string_view STEP = "Placing shipyards";
    static constexpr std::optional<std::string_view> GATE = std::nullopt;
    // A test on a candidate anchor and a library entry.
    using Filter = std::function<bool(Cell, const ShipyardEntry&)>;

    static constexpr int OPEN_SEA = 55;  // water cells an open-sea shore has in its 11 x 11 window
    static constexpr int LADDER_RUNGS = 9;

    std::string_view name() const override { return "shipyards"; }
    // The stage through the common stage interface (its count is dropped).
    void run(MapState& ctx) override;
    // The stage: the number of shipyards placed.
    std::int64_t place(MapState& ctx);

    // The nine rungs from the four tests, strictest first: every rung but the last demands a
    // good shore, then the other three count down as a preference in which a dock weighs
    // most, reachability next and open sea least; the last rung accepts anything.
    static std::vector<Filter> _ladder(const Filter& good, const Filter& opensea, const Filter& reach,
                                       const Filter& dockable);

    // Places the zone's shipyard under the first filter, coast cell and entry that allow it
    // and the writer accepts, and records its dock (its own door when no free cell beside its
    // anchor walks to the town and the door does); the rung used (1 for the first filter),
    // absent when none.
    std::optional<int> _place_one(MapState& ctx, const ZoneId& z, const std::vector<Cell>& coast, Cell main,
                                  const std::vector<ShipyardEntry>& entries, const std::vector<Filter>& filters,
                                  const Docking& docking = {});
    // Registers the shipyard at `spot` for a guard unless `z` is a player zone.
    void _guard_if_neutral(MapState& ctx, const ZoneId& z, Cell spot);

    virtual ~ShipyardStage() = default;

protected:
    // The object writer and the guard registration of the placement and guard services.
    virtual bool _place_blob(MapState& ctx, const ShipyardEntry& entry, Cell spot);
    virtual void _register_guard(MapState& ctx, Cell spot, double value, const ZoneId& z);
};

}  // namespace brimsolt::stages::water
