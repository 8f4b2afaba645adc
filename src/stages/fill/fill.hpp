// The stage of the step "Filling obstacles": joins the walkable cells of the level into one
// main network (by free ways, else by a bridge through blocking scenery), keeps the town
// corridors of the game's own view of the map open, and fills every other cell of the zones
// and the barrier with obstacles, soil by soil, without pinching a diagonal link of the
// network shut.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "generator/stage.hpp"
#include "stages/fill/blocker_fill.hpp"

namespace brimsolt::stages::fill {

// A walkable component the fill could not join to the main network, with its visit cells.
struct FillOrphan {
    grid::cell_set::CellSet cells;
    grid::cell_set::CellSet visits;
};

// What the fill leaves for the checks after it: the components it could not join, the
// size of the walkable network it kept and the number of cells it filled. The context holds
// it through an opaque pointer.
struct FillState {
    std::optional<std::vector<FillOrphan>> _fill_orphans;
    std::optional<std::int64_t> _walkable_count;
    std::optional<std::int64_t> _fill_count;
};

// The context's fill state, made at the first call.
FillState& state(const generator::MapState& ctx);

using core::Cell;
using grid::cell_set::CellSet;
using generator::MapState;

// Predecessors of a search over the cell square: absent for a start cell and for a cell the
// search never reached. A row of the square gets its slots when the search first reaches it,
// so a search that stays near its start costs what it touches, not the whole square.
class Prev {
public:
    Prev();
    bool has(Cell c) const { return slot(c) != UNSEEN; }
    std::optional<Cell> of(Cell c) const;
    void set(Cell c, std::optional<Cell> from);
    void reset(Cell c);  // unseen again

private:
    static constexpr std::int32_t UNSEEN = -2;
    static constexpr std::int32_t NONE = -1;
    std::int32_t slot(Cell c) const;
    std::vector<std::vector<std::int32_t>> rows_;  // empty rows hold no slot yet
};

struct Bridge {
    std::optional<Cell> hit;  // the cell of the main network the bridge lands on
    Prev prev;
};

// What the render-space phase hands to the final fill.
struct Reconnection {
    CellSet render_protect;
    CellSet road_halo;
};

class FillStage : public generator::Stage {
public:
    static constexpr std::string_view STEP = "Filling obstacles";
    static constexpr std::optional<std::string_view> GATE = std::nullopt;
    virtual ~FillStage() = default;

    std::string_view name() const override { return "fill"; }
    void run(MapState& ctx) override;

    // The way from `comp` to `main` that enters the fewest body cells, seal stones avoided
    // when possible. Only blockers and decoration may be crossed (and are displaced); when
    // only objects of value stand in the way, there is no bridge and they are named. When no
    // way reaches the main network even through objects of value, `no_way` (when given)
    // receives every cell that widest search walked: no part inside it reaches the network.
    static Bridge _bridge_through_bodies(MapState& ctx, const CellSet& comp, const CellSet& main,
                                         const CellSet& universe, const CellSet& body,
                                         const CellSet& barrier_block, CellSet* no_way = nullptr);
    // The way from `comp` to `main` through the fewest barrier cells (and blockers and
    // decoration, displaced) whose 3 x 3 blocks hold ground of one zone of the component and
    // of no other, seal stones avoided: a part that only the barrier parts from the network.
    // Failing that, a stray piece (its zone's ground joined to it holds nothing the network
    // reaches, while the network reaches other ground of the zone) is joined to one
    // neighbouring zone through barrier cells beside the piece and that zone only, with a
    // guard of the piece's zone on the way. The barrier cells it opens join the context's
    // gate lines, which every later stage keeps open; no hit when there is no such way.
    static Bridge _bridge_through_barrier(MapState& ctx, const CellSet& comp, const CellSet& main,
                                          const CellSet& universe, const CellSet& body,
                                          const CellSet& barrier_block);
    // Protects what the main network reaches in the role model and opens a corridor from
    // every walled-off town to the centre's protected area (corridor cells join `reach`).
    static Reconnection _reconnect_town_corridors(MapState& ctx, CellSet& reach);
    // Some cell of the 3 x 3 block round the cell is barrier.
    static bool _barrier_adjacent(const MapState& ctx, Cell cell);

protected:
    // The start cells of every reachability test.
    virtual std::vector<Cell> flood_starts(const MapState& ctx);
    // Fills one soil's cells (the leftover blocker fill).
    virtual std::int64_t fill_area(MapState& ctx, const CellSet& cells, int soil, const CellSet& fringe,
                                   const CellSet& protect);
    // Rebuilds the role map from the occupancy.
    virtual void build_occupancy(MapState& ctx);

private:
    BlockerFill blocker_fill_;
};

// The step's entry point: runs a new FillStage on the context.
void stage_fill(generator::MapState& ctx);

}  // namespace brimsolt::stages::fill
