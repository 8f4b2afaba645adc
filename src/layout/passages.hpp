// Passages through the barrier: which template links become passages (nudging and dropping
// links of arrangement templates until their zones share a seam), the seating of one gate
// per passage link with its direction, half-lengths and 3-wide corridor, and the one-cell
// punch lines that the gates open through the barrier.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cell.hpp"
#include "domain/connection.hpp"
#include "domain/zone_id.hpp"
#include "generator/map_state.hpp"
#include "grid/cell_set.hpp"
#include "layout/geometry_regions.hpp"

namespace brimsolt::layout::geometry_regions {

using core::Cell;
using domain::ZoneId;
using domain::connection::Connection;
using generator::GateRecord;
using generator::MapState;
using generator::ZonePair;

// ------------------------------------------------------------------ link realisation
inline constexpr int MAX_NUDGES = 6;
// A pair of a level of a two-level map that the nudges could not join: one of its zones grows
// its weight by this factor a step, for at most this many steps.
inline constexpr double GROWTH_STEP = 1.04;
inline constexpr int MAX_GROWTH_STEPS = 25;
inline constexpr int GATE_SEAM_SPACING = 12;
// The work link realisation may spend on partitions of the map, counted as map cells times
// zones a partition, and the partitions it may always take: a template whose links have no
// seam when that is spent fails naming them, rather than partitioning for minutes.
inline constexpr std::int64_t REPARTITION_WORK = 6'000'000;
inline constexpr std::int64_t MIN_REPARTITIONS = 4;

// "(1, 2)", "('a', 'b')": the text by which zone pair keys are ordered.
std::string _key_text(const ZonePair& key);

// Moves the centres of both zones of `conn` the fraction `frac` of the way toward each other.
void _pull_together(MapState& ctx, const Connection& conn, double frac = 0.12);

// For arrangement templates: nudges the zones of links without a seam of `min_seam` cells
// toward each other and re-partitions, dropping the least straining link when nudging no
// longer helps; reports the dropped links on the console. ValueError naming the links still
// without a seam when the partitions allowed (REPARTITION_WORK) are spent.
void resolve_unrealizable_links(MapState& ctx, int min_seam = 10);

namespace detail {
// The steps link realisation takes on the context; each left empty takes the program's own
// (the region partition, its seam count, the zone arrangement and its strain). Tests put
// doubles here.
struct RealisationSteps {
    std::function<void(MapState&)> partition;
    std::function<SeamCounts(const MapState&)> seams;
    std::function<void(MapState&)> arrange;
    std::function<double(const std::vector<Connection>&)> strain;
};
void resolve_unrealizable_links(MapState& ctx, int min_seam, const RealisationSteps& steps);
void join_level_links(MapState& ctx, int min_seam, const RealisationSteps& steps);
}  // namespace detail

// For a level of a two-level map, whose zone centres come from one layout of both levels: a
// link of this level whose two zones share no seam of `min_seam` cells (a third zone lies
// between them) has its zones pulled toward each other (both, else one alone) and the level
// partitioned again, nudge by nudge, as long as every border the level's links hold keeps its
// seam and no zone is squeezed below a third of its share; a pair still apart then has one of
// its zones grow its weight under the same rules until they meet. Leaves the partition of the
// final centres and weights in the context.
void join_level_links(MapState& ctx, int min_seam = 10);

// One link for which a gate is sought.
struct PassageTarget {
    ZoneId z;                     // the near zone, where the search starts
    std::pair<double, double> aim;  // (cen_r, cen_c)
    ZoneId far_region;
    Connection conn;
    std::pair<double, double> near_anchor;  // the start point
};

// The passage targets in template link order; appends to ctx.portal_connections the links
// left to teleporters.
std::vector<PassageTarget> _passage_targets(MapState& ctx);

// ------------------------------------------------------------------ punch lines
inline constexpr int _PUNCH_CAP = 24;
// The most cells of its zone a lone cell's barrier-ringed part holds (itself among them).
inline constexpr std::size_t _LONE_CELLS = 3;

// A punch line: its cells in ascending (row, col) order.
using Line = std::vector<Cell>;

struct StrictPunch {
    Line line;
    Cell near_land;
    Cell far_land;
};
// The strict punch from `cell` both ways along `d`: absent unless the two sides land in
// `near` and `far`.
std::optional<StrictPunch> _punch_line(const MapState& ctx, Cell cell, Cell d, const ZoneId& near,
                                       const ZoneId& far);

struct GatePunch {
    Line line;
    std::optional<Cell> near_door;
    std::optional<Cell> far_door;
};
// The tolerant punch of a seated gate: its line and the doors it reached.
GatePunch punch_line(const MapState& ctx, const GateRecord& rec);

// The cells of the punch lines of every gate of the context.
grid::cell_set::CellSet gate_lines_of(const MapState& ctx);

// ------------------------------------------------------------------ gate seating
inline constexpr int GATE_PASSAGE_WIDTH = 3;
inline constexpr int GATE_PASSAGE_HALFLEN = 7;
inline constexpr int _SEAT_SEARCH = 20;
inline constexpr Cell _CARD[4] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

// The direction rule of gates on a seam: RMG_GATE_DIR, "thin" when unset; read once.
const std::string& _DIR_RULE();

// Barrier cells passed stepping from `cell` along `d` until the first other cell, when that
// cell is in zone `want`; absent otherwise or when `horizon` steps stay in the barrier.
std::optional<int> _wall_depth(const MapState& ctx, Cell cell, Cell d, const ZoneId& want,
                               int horizon = 48);
// The direction of the thinnest crossing from `near` to `far` through `cell`.
std::optional<Cell> _seam_cross_dir(const MapState& ctx, Cell cell, const ZoneId& near,
                                    const ZoneId& far);
// Whether a crossing along `line` touches a zone other than `near` and `far`.
bool _crossing_touches_third(const MapState& ctx, const Line& line, const ZoneId& near,
                             const ZoneId& far);

struct Seat {
    Cell cell;
    Cell dir;
};
// The gate itself when its punch is clean, else the nearest clean seat of `hits` and the
// barrier around it, else the gate unchanged. A clean punch keeps its barrier cells off
// `taken` (the lines of the gates seated before it and the cells beside them).
Seat _seat_clean(const MapState& ctx, Cell gate, Cell gdir, const std::vector<Cell>& hits,
                 const ZoneId& near, const ZoneId& far, const grid::cell_set::CellSet& taken = {});

// Seats one gate per passage target: gate_list and the per-zone tables. `dir_rule` is the
// rule for gates on a seam (the process's RMG_GATE_DIR unless a caller fixes one).
void _build_passages(MapState& ctx, std::string_view dir_rule = _DIR_RULE());

}  // namespace brimsolt::layout::geometry_regions
