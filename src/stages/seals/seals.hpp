// The sealing passes that run after the obstacle fill: walls round the ways that bypass a
// zone gate ("Sealing gate bypass"), one filler in every 2x2 square split on a diagonal
// ("Sealing diagonal gaps"), and blockers in the holes of the map rim and of the barrier
// ("Sealing map frame"). Every blocker they write joins the seal stones of the cell store,
// which the repair stage reads. Also the toolkit they share: the gameplay test, the filler
// writer, the eight-neighbour walk with its diagonal pinch rule and the walker's stop test.
//
// The passes reach the object selection, the doorstep index, the guard stacks and the guard
// writer through the virtual steps of SealSteps, by default the real calls, so a test
// subclass puts its doubles in by overriding them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/cell.hpp"
#include "generator/map_state.hpp"
#include "generator/stage.hpp"
#include "grid/write_log.hpp"
#include "placement/creature_data.hpp"

namespace brimsolt::stages::seals {

using core::Cell;
using domain::ZoneId;
using generator::Bytes;
using grid::cell_set::CellSet;
using generator::MapState;

// A guard's creature stacks and its level (1 to 4).
using GuardStacks = std::pair<std::vector<placement::creature_data::GuardStack>, int>;

// What the sealing code uses of its neighbours: the sealing passes, the visit sealing stage
// and the repair stage derive from it.
class SealSteps {
public:
    virtual ~SealSteps() = default;

protected:
    // One single-cell walk blocker record of the soil (one weighted draw), or none.
    virtual std::optional<Bytes> pick_walk_blocker(MapState& ctx, int soil);
    // One 1x1 mountain record of the soil (one weighted draw), or none.
    virtual std::optional<Bytes> pick_1x1_mountain(MapState& ctx, int soil);
    // Whether closing the cell leaves some object (other than the one at skip_anchor) with
    // no open doorstep.
    virtual bool is_last_doorstep(MapState& ctx, Cell cell, std::optional<Cell> skip_anchor);
    // The stacks and level of a guard for an object of this value in this zone.
    virtual GuardStacks guard_stacks(MapState& ctx, double value, const ZoneId& zone);
    // Writes a wandering monster of subtype "level_<n>" with this army on the cell and seats
    // it as a guard; `gate_guard` lets it stand on a cell kept free of guards.
    virtual bool place_guard(MapState& ctx, Cell cell, const std::string& subtype, const GuardStacks& guard,
                             bool gate_guard);

    // A walk blocker of the soil, else a grass 1x1 mountain (the draw order of the passes that
    // wall with walk blockers first).
    std::optional<Bytes> blocker_or_grass_mountain(MapState& ctx, int soil);
    // The guard of an object of this value in this zone (its stacks, then the monster of
    // their level) seated on the cell.
    bool guard_cell(MapState& ctx, Cell cell, double value, const ZoneId& zone, bool gate_guard);
};

inline constexpr int _APPROACH_SCAN = 12;  // cells walked back from a gate for its approach
inline constexpr int MAX_ITER = 80;        // sealing iterations of one gate

namespace detail {

// Steps from the open cells to the nearest goal (8 neighbours; with `pinch`, no diagonal
// step between two walls), kept while walls are added, so that the walls of one gate do not
// each cost a search of the whole map. The breadth-first walk from a start returns the first
// goal it dequeues: of the shortest ways to a goal, the one whose steps come first in the
// walk's neighbour order, step by step. path() reads that way off the step counts greedily,
// so only the cells nearer the goals than the start count: the steps are measured outward
// level by level only as far as a start asked about lies. A new wall re-measures only the
// measured cells whose every shortest way ran through it or through a diagonal step it
// closes; a cell that opens again measures afresh.
class GoalSteps {
public:
    using WriteLog = grid::tile_map::WriteLog;
    // Walls are the cells carrying any of `wall_flags`, and water. With `log` (the log of a
    // watch on the flag store open for as long as this object lives), update() re-reads only
    // the cells written since the last update; without it, the whole grid.
    GoalSteps(const MapState& ctx, const CellSet& goals, std::uint32_t wall_flags, bool pinch,
              const WriteLog* log = nullptr);
    // Reads the walls from the grid as it stands.
    void update();
    // The walk's answer from `start` over the walls of the last update().
    std::optional<std::vector<Cell>> path(Cell start);
    // Forgets the steps of the cells farther from the goals than `start` when it is measured
    // nearer than the last level (as after another start's walk): later walls then re-measure
    // only the cells a walk from `start` needs. The answers stay the same.
    void narrow_to(Cell start);

private:
    // Outside the diamond or a wall; every diamond cell lies inside the cell square.
    bool open(Cell c) const;
    bool steps_to(Cell c, Cell d) const;  // a walker steps from c by d (d one of the 8)
    void shut(Cell c, bool wall);
    // Visits the square index of each neighbour a walker steps to from the diamond cell at
    // square index `i`.
    template <class Visit>
    void for_open_neighbours(std::uint32_t i, Visit&& visit) const;
    // Whether `test` holds for one of those neighbours.
    template <class Test>
    bool any_open_neighbour(std::uint32_t i, Test&& test) const;
    void measure_all();
    void measure_out_to(Cell start);
    void remeasure(const std::vector<Cell>& added);

    const MapState& ctx_;
    const CellSet& goals_;
    std::uint32_t wall_flags_;
    bool pinch_;
    const WriteLog* log_;
    const grid::tile_map::detail::TileMapBase_* store_;  // the store the log watches
    std::size_t logged_ = 0;  // log entries read
    CellSet water_;           // the water of the last update, with a log
    // By square index: cells up to `reach_` steps from a goal carry their steps, all others
    // FAR; `edge_` holds every cell at `reach_` steps (and maybe cells that left it).
    std::vector<int> steps_;
    int reach_ = 0;
    std::vector<std::uint32_t> edge_;
    std::vector<std::uint32_t> next_;                            // measure_out_to()'s other level
    std::vector<std::vector<std::uint32_t>> level_, by_steps_;  // remeasure()'s lists by steps
    std::vector<std::uint32_t> touched_, lost_;                  // and its cells
    std::vector<std::uint8_t> mark_;
    std::vector<std::uint8_t> shut_;
    CellSet walls_;
    bool ready_ = false;
};

// What the gates of one bypass pass share: the log of a watch open on the flag store for the
// whole pass and, for each set of goals met, the kept steps of both walks (from the approach:
// guards are walls, no pinch rule; from the gate: obstacles only, under the pinch rule). Steps
// depend on the goals and the walls alone, so a later gate with the same goals goes on from
// the steps an earlier gate measured instead of measuring the map again.
// The gates also share the scratch of their walks and wall tests, clean between gates.
struct GateScratch;
struct GateSteps {
    struct Kept {
        explicit Kept(const CellSet& g) : goals(g) {}
        CellSet goals;
        std::optional<GoalSteps> approach;
        std::optional<GoalSteps> gate;
    };
    grid::tile_map::WriteLog log;
    std::vector<std::unique_ptr<Kept>> kept;
    std::shared_ptr<GateScratch> scratch;  // made by the first gate
    // The kept steps to these goals, empty at first.
    Kept& of(const CellSet& goals);
};

}  // namespace detail

// ---- toolkit
// A filler on the cell would bury an object body, a visit cell or a guard.
bool _buries_gameplay(const MapState& ctx, Cell cell);
// The fewest-steps eight-neighbour walk from `start` to a goal that enters no wall and
// stays in the diamond, `start` first; with `pinch`, no diagonal step between two walls.
std::optional<std::vector<Cell>> _walk_path(const MapState& ctx, Cell start, const CellSet& goals,
                                            const CellSet& walls, bool pinch = true);
std::optional<std::vector<Cell>> _walk_path(const MapState& ctx, Cell start, Cell goal,
                                            const CellSet& walls, bool pinch = true);
// The cell stops a walker: it blocks foot or carries a guard.
bool _blocks_bypass(const MapState& ctx, Cell cell);
// The cell is the last open shoulder of a diagonal step between two road cells: a wall on it
// would cut the road, since a walker never steps between two closed shoulders.
bool _holds_road_step(const MapState& ctx, Cell cell);

// ---- the walks and tests of the gate bypass pass
// The first cell walking back from the gate into the near zone that does not block foot.
std::optional<Cell> _outer_approach(const MapState& ctx, Cell g, Cell gd, const ZoneId& near_region);
// With `extra` walled, the gate is still reached from `pre` and the goals from the gate.
bool _keeps_gate_open(const MapState& ctx, Cell g, Cell extra, const CellSet& goals, Cell pre);
// Whether walling `cell` would part two of the `starts` (town doors) that walk to each
// other now, on cells that do not block foot and are not water, barrier cells only where
// the map frame pass leaves them open, diagonal steps under the pinch rule. Cheap when the
// cell's open neighbours stay joined close by.
// What _splits_towns learns of the grid between two walls: the barrier cells of the region
// map, the open test of the cells asked about and the answers given, and the scratch of its
// walks. The caller calls forget() or refresh() whenever a cell changes. With it, a question
// walks the pieces round the wall until all but one are walked out instead of flooding from
// the towns, and once such walks grow long, one depth-first pass over the ground finds every
// cell whose wall parts towns; without it every question floods from the towns afresh.
// From the first such pass on, the open test of every cell (`ground`) is kept; with `log`
// (the log of a watch on the flag store), refresh() re-reads only the cells written since it
// last looked and their neighbours, and keeps what those writes cannot have changed: every
// answer when no cell opened or closed, and the walls that part towns (answered so, or cut
// cells of the last pass) when the one cell that closed was answered as parting none (closing
// cells never joins anything, and towns still walk to each other as before, so a wall that
// parted them still does).
struct TownReach {
    std::optional<CellSet> barrier;
    CellSet known;   // cells whose open test (without the wall) is kept
    CellSet open;    // those of them that are open
    CellSet asked;   // cells answered since the last forget()
    CellSet splits;  // those of them whose wall parts towns
    std::vector<std::uint8_t> piece;  // the walk's piece marks over the cell square, all 0 between walks
    std::vector<std::uint8_t> cuts;   // by square index: the cells whose wall parts towns; empty until found
    bool cuts_stale = false;          // a wall parting none went up since: only the cells marked still answer
    std::size_t walk_budget = 8192;   // cells the walks round a wall may take before the cut cells answer
    std::size_t walk_total = 65536;   // cells the walks of all questions may take before the cut cells answer
    std::size_t walked = 0;           // cells the walks have taken (forget() keeps it)
    const grid::tile_map::WriteLog* log = nullptr;  // the writes refresh() reads, when watched
    std::vector<std::uint8_t> ground;  // by square index: 1 = open without the wall; empty until kept
    std::vector<Cell> ground_towns;    // the towns of the questions since the ground was kept
    const void* ground_store = nullptr;  // the flag store the ground was read from
    std::size_t logged = 0;              // log entries read into the ground
    CellSet ground_water;                // the water the ground was read with
    void forget() {
        cuts.clear();
        cuts_stale = false;
        known.clear();
        open.clear();
        asked.clear();
        splits.clear();
        ground.clear();
    }
    // After cells changed: forget() unless the ground is kept and `log` names the changes.
    void refresh(const MapState& ctx);
};
bool _splits_towns(const MapState& ctx, Cell cell, const std::vector<Cell>& starts, TownReach* reach = nullptr);
// The cell of the walk nearest the gate whose wall keeps the gate open (by `keeps` when
// given, else by _keeps_gate_open), or none.
std::optional<Cell> _corridor_shoulder(const MapState& ctx, const std::vector<Cell>& path, Cell g,
                                       const CellSet& goals, Cell pre,
                                       const std::function<bool(Cell)>& keeps = {});

// ---- the passes and their writers of walls and guards
class Sealing : public SealSteps {
public:
    // The map frame: returns the number of blockers written.
    std::int64_t _seal_solid_game_frame(MapState& ctx);
    // The sea crossings between players: where a walk from one player's town reaches
    // another's past no guard over a water zone's land, the lines of the links by which that
    // zone joins the players' zones are walled (they cross it by boat). Returns the blockers
    // written.
    std::int64_t _wall_sea_crossings(MapState& ctx);
    // Diagonal gaps: returns the number of fillers written.
    std::int64_t _seal_diagonal_gaps(MapState& ctx);
    // Gate bypasses: returns the number of iterations that sealed something.
    std::int64_t _seal_gate_bypass(MapState& ctx, int max_iter = MAX_ITER);
    // `shared`: the pass's log (its watch open) and kept steps; without it the gate keeps its own.
    std::int64_t _seal_one_gate(MapState& ctx, Cell g, Cell gd, const CellSet& goals, const ZoneId& spare_region,
                                int max_iter, detail::GateSteps* shared = nullptr);
    // Writes one filler (a seal) unless the cell is the last open doorstep of an object or the
    // blocker writer refuses it; a written filler becomes a seal stone.
    bool _add_filler_obj(MapState& ctx, const Bytes& blob, int row, int col);
    // Seats a guard of the gate link's strength on the walk's cell nearest the gate.
    bool _guard_the_leak(MapState& ctx, const std::vector<Cell>& path, Cell gate, const ZoneId& zone);
};

// The three sealing steps, one stage each, every one running its pass of a new Sealing.
class SealGateBypassStage : public generator::Stage {
public:
    static constexpr std::string_view STEP = "Sealing gate bypass";
    static constexpr std::optional<std::string_view> GATE = std::nullopt;
    std::string_view name() const override { return "seal_gate_bypass"; }
    void run(MapState& ctx) override;
};

class SealDiagonalGapsStage : public generator::Stage {
public:
    static constexpr std::string_view STEP = "Sealing diagonal gaps";
    static constexpr std::optional<std::string_view> GATE = std::nullopt;
    std::string_view name() const override { return "seal_diagonal_gaps"; }
    void run(MapState& ctx) override;
};

class SealFrameStage : public generator::Stage {
public:
    static constexpr std::string_view STEP = "Sealing map frame";
    static constexpr std::optional<std::string_view> GATE = std::nullopt;
    std::string_view name() const override { return "seal_frame"; }
    void run(MapState& ctx) override;
};

}  // namespace brimsolt::stages::seals
