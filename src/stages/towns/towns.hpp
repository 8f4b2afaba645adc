// The town stage of the step "Placing towns": every outer zone, in the template's zone order,
// gets its owned and neutral towns at ideal spots spread over the zone, searched under the
// spot rules (the gate reaches the skeleton and keeps clear of the barrier and of water, the
// body stays in the zone and away from the zone's other towns), with a ring search and a
// forced spot as fallbacks and a last nudge off spots that wall off part of the zone. The
// main town of a zone gets its starting hero; owned town gates and starting heroes get a
// square in which no guard may stand. Then the centre zone gets its one neutral town.
//
// Everything the stage leaves passes through the context: `town_pos`, `cell_facing`, the
// clear reservations, `no_guard_cells`, the map's town and hero records. Every draw comes
// from the run's generator, zone by zone, so the zone order fixes the draw order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cell.hpp"
#include "domain/zone_id.hpp"
#include "generator/stage.hpp"
#include "generator/map_state.hpp"

namespace brimsolt::stages::towns {

// What the towns keep between their calls during one generation: the map's barrier cells,
// taken at the first town. The context holds it through an opaque pointer.
struct TownState {
    std::optional<grid::cell_set::CellSet> _barrier_cells;
};

// The context's town state, made at the first call.
TownState& state(const generator::MapState& ctx);

using core::Cell;
using domain::ZoneId;
using grid::cell_set::CellSet;
using generator::MapState;
using Bytes = std::string;

// The edge pad of every free-space test and spot search of a town.
inline constexpr int TOWN_EDGE_PAD = 0;
// Added to the town footprint radius for the clear disc around a placed town.
inline constexpr int TOWN_CLEAR_PAD = 2;
// Factor of the minimum town gap and of the wanted spread of ideal spots.
inline constexpr double TOWN_MIN_GAP_K = 0.85;
// Radius of the clear disc around a placed town's gate.
inline constexpr int GATE_APPROACH_CLEAR = 3;
// Radius of the clear disc around the centre town.
inline constexpr int CENTRE_CLEAR_RADIUS = 6;

// The tuning the environment may change, read once per process at the first use.
struct TownSwitches {
    std::int64_t TOWN_LAYOUT_TRIES = 12;       // RMG_TOWN_TRIES: layouts drawn per spacing step
    bool TOWN_FARTHEST_FIRST = false;          // RMG_TOWN_FARTHEST: anything but "0" turns it on
    double TOWN_GAP_MARGIN = 1.15;             // RMG_TOWN_GAP_MARGIN
    double TOWN_GAP_RELAX = 0.85;              // RMG_TOWN_GAP_RELAX
    std::int64_t TOWN_GAP_RELAX_STEPS = 8;     // RMG_TOWN_GAP_RELAX_STEPS
};
// The process's switches. A variable that does not parse is a ValueError naming its text;
// nothing is kept then, so the next call reads the environment again.
const TownSwitches& switches();

namespace detail {
using EnvReader = std::function<std::optional<std::string>(const char*)>;
// The switches as `env` gives the variables (absent: unset).
TownSwitches read_switches(const EnvReader& env);
// The spacing floors of the ideal-spot layouts of n towns over a pool of cells, one a step:
// the wanted gap, then loosened by TOWN_GAP_RELAX step by step.
std::vector<double> spacing_floors(std::size_t pool_size, int n, const TownSwitches& sw);
}  // namespace detail

// The context's zone depth map (computed once per generation by the skeleton code).
const grid::cell_set::CellMap<int>& _geo_depth(MapState& ctx);

class TownsStage : public generator::Stage {
public:
    static constexpr std::string_view STEP = "Placing towns";
    static constexpr std::optional<std::string_view> GATE = "towns";
    static constexpr int SEVER_MIN_CELLS = 20;    // a nudge cost below this keeps or wins
    static constexpr int SEVER_NUDGE_RADIUS = 6;  // the largest ring the nudge searches
    static constexpr int NO_GUARD_RADIUS = 4;     // half side of a no-guard square

    // The tests of one candidate anchor for a town of an outer zone. The barrier set is the
    // context's; the net is the context's live skeleton, or none when it was empty.
    struct SpotRules_ {
        MapState& ctx;
        ZoneId zone;
        Cell town_visit;                                   // the gate offset being tested
        const CellSet& barrier;
        const grid::map_cells::detail::Skeleton_* fpnet;         // null: an empty net
        int min_gap;                                       // least Chebyshev gap to the zone's towns

        Cell _gate(int r, int c) const { return {r + town_visit.r, c + town_visit.c}; }
        // A side neighbour of the gate outside the town square lies on the net.
        bool gate_connects(int r, int c) const;
        // No barrier cell within two cells of the gate.
        bool gate_off_barrier(int r, int c) const;
        // No water cell within three cells of the gate (always true without water).
        bool gate_faces_land(int r, int c) const;
        // No cell kept open (the up gates' bodies and doors of a two-level map) on the gate or
        // beside it, where a walker steps in.
        bool gate_not_kept(int r, int c) const;
        // Every cell of the 6 x 6 town square belongs to the zone.
        bool body_in_zone(int r, int c) const;
        // The anchor keeps min_gap from every town anchor of the zone.
        bool far_from_towns(int r, int c) const;
        // The gate opens onto the larger side of the zone's dry ground that the square parts:
        // a walk from the gate's side neighbours outside the square, with the square closed,
        // reaches at least half of what it reaches with the square open (the square's cells
        // left out). A gate in a pocket the square closes has no road and no walk to it.
        bool gate_opens_onto_ground(int r, int c) const;
        // The zone's doors of its links still walk to the gate over the zone's dry ground with
        // the square closed (a door that did not before is not asked): a square flush against
        // the sea can pinch the strip a link lands on shut at both of its corners.
        bool keeps_link_doors(int r, int c) const;

        struct Ground_;
        mutable std::shared_ptr<Ground_> ground_;  // the zone's dry ground, made at first use
        Ground_& ground() const;
        // The gate's side neighbours outside the square of the spot at (r, c).
        std::vector<Cell> gate_steps(int r, int c) const;
    };

    // What the ring fallback decides: the anchor (none when every search failed) and the
    // record, facing and gate offset that go with it.
    struct Fallback {
        std::optional<Cell> spot;
        Bytes blob;
        std::string facing;
        Cell town_visit;
    };

    using Valid = std::function<bool(int, int)>;

    std::string_view name() const override { return "towns"; }
    // The towns of every outer zone in template order, then the centre town.
    void run(MapState& ctx) override;

    // The spot itself, or a spot of rings 1 to SEVER_NUDGE_RADIUS that `valid` accepts and
    // that cuts fewer cells of the zone off; prints a line when it moves the town. With the
    // town's gate offset given, a spot whose square parts the door of an up gate of the zone
    // from the town's gate costs more than any spot that cuts nothing but cells (the gate
    // would stand where no road and no walk reaches its door).
    Cell _prefer_unsevered(MapState& ctx, const ZoneId& zone_name, Cell spot, const Valid& valid,
                           std::optional<Cell> town_visit = std::nullopt) const;
    // The towns of one outer zone. A main town of an owned zone that cannot be placed is a
    // ValueError naming the zone; any other town left out gets a console line.
    void _place_outer_zone_towns(MapState& ctx, const ZoneId& zone_name);
    // The search when the primary search found no anchor: the zone's cells nearest the ideal
    // cell first, with this facing and then the other, then the forced town spot.
    Fallback _ring_fallback(SpotRules_& rules, Cell ideal, const Bytes& blob, const std::string& facing,
                            Cell town_visit, const std::vector<Cell>& town_body, int town_footprint,
                            const std::string& town_faction, const std::optional<std::string>& preset,
                            bool water) const;
    // The starting hero of a zone's main town and the no-guard square around it.
    void _settle_main_town(MapState& ctx, Cell spot, Cell town_visit, Cell gate_abs, int owner,
                           const std::string& town_faction, const ZoneId& zone_name, bool is_main) const;
    // Writes the starting hero in front of the gate and returns its cell; none when the
    // faction has no hero classes. A hero left on water or outside its zone is a ValueError.
    std::optional<Cell> _place_starting_hero(MapState& ctx, Cell spot, Cell town_visit, Cell gate_abs, int owner,
                                             const std::string& faction, const ZoneId& zone_name) const;
    // Adds the square of radius NO_GUARD_RADIUS around `centre` to no_guard_cells.
    static void _mark_no_guard_ring(MapState& ctx, Cell centre);
    // n spread-out ideal cells of the zone, the one nearest their centroid first.
    std::vector<Cell> _spread_town_ideals(MapState& ctx, const ZoneId& zone_name, int n) const;
    // The one neutral town of the centre zone, near the deepest cell of the zone.
    void _place_centre_town(MapState& ctx) const;
};

// The step's entry point: runs a new TownsStage on the context.
void stage_towns(generator::MapState& ctx);

}  // namespace brimsolt::stages::towns
