/*
 * Puts the towns on the map: first those of each outer zone, then the single neutral town of the
 * centre zone. For an outer zone it spreads one ideal cell per town, searches for a spot near each
 * with one facing and then the other, falls back to a scan of the whole zone, and may nudge the
 * result so that it walls off less land. Only then is the town written, its surroundings reserved,
 * and the starting hero set at the gate of a main town. The towns share ctx.town_pos, the
 * occupancy and ctx.rng, so each town depends on those placed before it and a changed order of
 * steps or draws gives another map. A town that finds no spot ends the generation with a
 * core::ValueError.
 */
#include "stages/towns/towns.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <ostream>
#include <string>
#include <tuple>

#include "core/cell_distance.hpp"
#include "core/console.hpp"
#include "core/errors.hpp"
#include "core/text.hpp"
#include "data/catalog.hpp"
#include "data/rmg_dirs.hpp"
#include "data/visit_cells.hpp"
#include "domain/limits.hpp"
#include "domain/shape.hpp"
#include "domain/template.hpp"
#include "domain/zone.hpp"
#include "layout/skeleton.hpp"
#include "mapfile/h4c_map.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/forced_spots.hpp"
#include "placement/placement.hpp"
#include "placement/selection.hpp"
#include "placement/spots.hpp"
#include "stages/mirror/mirror.hpp"
#include "stages/underground/portals.hpp"

namespace brimsolt::stages::towns {

void stage_towns(generator::MapState& ctx) { generator::run_fresh<TownsStage>(ctx); }

}  // namespace brimsolt::stages::towns

namespace brimsolt::stages::towns {

namespace tl = mapfile::template_lib;
namespace sel = placement::selection;
using placement::_free;
using grid::cell_context::FreeOptions;
using tl::NEUTRAL;

// The context is const here, yet the state is created on the first call, so no caller has to set
// it up. The reference stays good as long as ctx._towns keeps the same object.
TownState& state(const MapState& ctx) {
    if (!ctx._towns) ctx._towns = std::make_shared<TownState>();
    return *ctx._towns;
}

// ------------------------------------------------------------------ switches

namespace detail {

namespace {

// Quotes the text as it was given, before stripping, and always throws, so callers can go on as if
// the value had been read.
[[noreturn]] void refuse(const char* name, const std::string& text, const char* kind) {
    throw core::ValueError(std::string(name) + ": cannot convert '" + text + "' to " + kind);
}

// Gives the fallback only when the variable is unset; a variable that is set but blank is refused
// like any other bad text. Spaces around the number are stripped, and the whole rest must be read:
// " 12 " gives 12, while "12x" stops at the x and is refused.
std::int64_t whole(const EnvReader& env, const char* name, std::int64_t fallback) {
    const std::optional<std::string> text = env(name);
    if (!text) return fallback;
    const std::string s = core::strip(*text);
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an ERANGE left by an earlier call
    // would otherwise refuse a good number.
    errno = 0;
    const long long v = s.empty() ? 0 : std::strtoll(s.c_str(), &end, 10);
    if (s.empty() || end != s.c_str() + s.size() || errno == ERANGE) refuse(name, *text, "a whole number");
    return v;
}

// Follows the same rules as whole(): unset gives the fallback, and blank or partly read text is
// refused. A value such as 1e999 is read to its end but comes out infinite, which the finiteness
// test catches.
double real(const EnvReader& env, const char* name, double fallback) {
    const std::optional<std::string> text = env(name);
    if (!text) return fallback;
    const std::string s = core::strip(*text);
    char* end = nullptr;
    // strtod also reads hexadecimal forms, which are not decimal numbers.
    const bool hex = s.find_first_of("xX") != std::string::npos;
    const double v = s.empty() || hex ? 0.0 : std::strtod(s.c_str(), &end);
    // nan, inf and values too large for a double are no tuning either.
    if (s.empty() || hex || end != s.c_str() + s.size() || !std::isfinite(v)) refuse(name, *text, "a real number");
    return v;
}

std::optional<std::string> process_env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    // Copied at once, since the text that getenv points to may be overwritten by a later change of
    // the environment.
    return std::string(v);
}

}  // namespace

// Each default is the value TownSwitches starts with, so a variable that is not set leaves its
// switch as declared. The reader is a parameter, so any source of names and texts can stand in for
// the process environment.
TownSwitches read_switches(const EnvReader& env) {
    TownSwitches s;
    s.TOWN_LAYOUT_TRIES = whole(env, "RMG_TOWN_TRIES", s.TOWN_LAYOUT_TRIES);
    const std::optional<std::string> farthest = env("RMG_TOWN_FARTHEST");
    // Set to anything but exactly "0" turns this on, the empty text included; the text is not
    // stripped, so " 0" turns it on too.
    s.TOWN_FARTHEST_FIRST = farthest && *farthest != "0";
    s.TOWN_GAP_MARGIN = real(env, "RMG_TOWN_GAP_MARGIN", s.TOWN_GAP_MARGIN);
    s.TOWN_GAP_RELAX = real(env, "RMG_TOWN_GAP_RELAX", s.TOWN_GAP_RELAX);
    s.TOWN_GAP_RELAX_STEPS = whole(env, "RMG_TOWN_GAP_RELAX_STEPS", s.TOWN_GAP_RELAX_STEPS);
    return s;
}

// Lists the least distances to try between a zone's towns, strictest first, each the one before
// times TOWN_GAP_RELAX. With a pool of 400 cells, 4 towns and a combined factor of 0.5, the first
// floor is 0.5 * sqrt(100) = 5; a relax factor of 0.8 over three steps gives 5, 4 and 3.2. Zero
// steps give an empty list, and n must be above zero because it divides.
std::vector<double> spacing_floors(std::size_t pool_size, int n, const TownSwitches& sw) {
    std::vector<double> floors;
    double floor =
        (TOWN_MIN_GAP_K * sw.TOWN_GAP_MARGIN) * std::sqrt(static_cast<double>(pool_size) / static_cast<double>(n));
    for (std::int64_t step = 0; step < sw.TOWN_GAP_RELAX_STEPS; ++step) {
        floors.push_back(floor);
        floor *= sw.TOWN_GAP_RELAX;
    }
    return floors;
}

}  // namespace detail

// Read once per process: after a successful read, later changes of the environment have no effect
// on these values.
const TownSwitches& switches() {
    // A throwing initialiser leaves the static unset, so a failed read is tried again.
    static const TownSwitches s = detail::read_switches(detail::process_env);
    return s;
}

const grid::cell_set::CellMap<int>& _geo_depth(MapState& ctx) { return layout::geometry_regions::zone_depth(ctx); }

// ------------------------------------------------------------------ helpers

namespace {

constexpr int TOWN_SIDE = 6;  // the town square is TOWN_SIDE x TOWN_SIDE from its anchor


// The 36 cells of the town square at `anchor`, rows outer.
std::vector<Cell> town_square(Cell anchor) {
    std::vector<Cell> out;
    out.reserve(TOWN_SIDE * TOWN_SIDE);
    for (int i = 0; i < TOWN_SIDE; ++i)
        for (int j = 0; j < TOWN_SIDE; ++j) out.push_back({anchor.r + i, anchor.c + j});
    return out;
}

// Both ranges are half open: for an anchor at (10, 10) the square covers rows and columns 10 to
// 15, and 16 is outside.
bool in_town_square(Cell anchor, Cell x) {
    return x.r >= anchor.r && x.r < anchor.r + TOWN_SIDE && x.c >= anchor.c && x.c < anchor.c + TOWN_SIDE;
}

// A cell that the region map does not hold counts as outside the zone, so callers may ask about
// cells beyond the map's edge.
bool region_is(const MapState& ctx, Cell cell, const ZoneId& zone) {
    const auto it = ctx.region().find(cell);
    return it != ctx.region().end() && it->second == zone;
}

// The town gates of a faction and facing, the main gate first.
std::vector<Cell> town_gates(const std::string& faction, const std::string& facing) {
    return data::visit_cells::get_visit_offsets("town", "", facing, faction);
}

std::string other_facing(const std::string& facing) { return facing == "left" ? "right" : "left"; }

std::string zone_tag(const ZoneId& zone) { return "town (zone " + zone.str() + "): "; }

void record_owned(MapState& ctx, const std::string& kind, const Bytes& blob) {
    mirror::_record_owned(ctx, kind, blob);
}

bool is_mirror(const MapState& ctx) { return ctx.template_.kind == "mirror"; }

// The barrier cells of the map, kept in the town state from the first town on.
const CellSet& barrier_cells(MapState& ctx) {
    // Scanned once and then kept, so a barrier added to or taken from the region map after the
    // first call does not show in this set.
    if (!towns::state(ctx)._barrier_cells) {
        CellSet cells;
        for (const auto& [cell, value] : ctx.region())
            if (value.is_barrier()) cells.insert(cell);
        towns::state(ctx)._barrier_cells = std::move(cells);
    }
    return *towns::state(ctx)._barrier_cells;
}

}  // namespace

// ------------------------------------------------------------------ spot rules

struct TownsStage::SpotRules_::Ground_ {
    stages::underground::portals::detail::OpenCells cells;
};

// Built on first use and kept for the life of this rules object. A new rules object is made for
// each town, so the ground is read afresh after every placement; it must not be asked across a
// change of the map.
TownsStage::SpotRules_::Ground_& TownsStage::SpotRules_::ground() const {
    namespace up = stages::underground::portals::detail;
    if (!ground_) ground_ = std::make_shared<Ground_>(Ground_{up::OpenCells(up::dry_ground(ctx, zone))});
    return *ground_;
}

// The cells from which a walker can enter the gate: its direct neighbours that are not under the
// town. For an anchor at (10, 10) and a gate at (15, 13), the neighbours (14, 13), (15, 12) and
// (15, 14) lie in the square and only (16, 13) is left. A gate in a corner of the square has two
// steps.
std::vector<Cell> TownsStage::SpotRules_::gate_steps(int r, int c) const {
    const Cell anchor{r, c};
    const Cell g = _gate(r, c);
    std::vector<Cell> steps;
    for (const Cell& d : domain::shape::_4NB)
        if (!in_town_square(anchor, g + d)) steps.push_back(g + d);
    return steps;
}

// Compares the dry ground reached from the gate's steps with the town in place to that reached
// without it, and asks for at least half. If 100 cells were joined before, 50 are enough (2 * 50
// >= 100) and 49 are not. The test is done in whole numbers, so nothing is lost to rounding.
bool TownsStage::SpotRules_::gate_opens_onto_ground(int r, int c) const {
    const auto [closed, open] = ground().cells.parted_reach(town_square(Cell{r, c}), gate_steps(r, c));
    return 2 * closed >= open;
}

// Refuses a spot whose square would cut the door of a link of this zone off from the town's gate.
// Both ends of a link are looked at, as either may lie in the zone; ends without a door are passed
// over.
bool TownsStage::SpotRules_::keeps_link_doors(int r, int c) const {
    const Cell anchor{r, c};
    const std::vector<Cell> steps = gate_steps(r, c);
    const std::vector<Cell> square = town_square(anchor);
    Ground_& dry = ground();
    for (const auto& rec : ctx.gate_list) {
        const std::pair<bool, std::optional<Cell>> ends[] = {{rec.near == zone, rec.near_door},
                                                             {rec.far == zone, rec.far_door}};
        for (const auto& [side, door] : ends) {
            if (!side || !door || in_town_square(anchor, *door)) continue;
            // The second test asks whether door and gate are joined with no town there at all. A
            // door that was out of reach beforehand is thus not held against the spot, and the
            // extra walk is paid for only when the first test fails.
            if (!dry.cells.joins(square, *door, steps) && dry.cells.joins({}, *door, steps)) return false;
        }
    }
    return true;
}

// True when a cell of the free path network touches the gate from outside the square. Without a
// network no spot passes, so the primary search finds nothing and the town is left to the ring
// fallback, which on a map with water asks for a zone approach instead.
bool TownsStage::SpotRules_::gate_connects(int r, int c) const {
    if (!fpnet) return false;
    const Cell anchor{r, c};
    const Cell g = _gate(r, c);
    for (const Cell& d : domain::shape::_4NB) {
        const Cell n = g + d;
        if (fpnet->contains(n) && !in_town_square(anchor, n)) return true;
    }
    return false;
}

// Looks at the 5 x 5 block round the gate, so the nearest barrier must be at least three cells
// away, counted with diagonals.
bool TownsStage::SpotRules_::gate_off_barrier(int r, int c) const {
    const Cell g = _gate(r, c);
    for (int dr = -2; dr <= 2; ++dr)
        for (int dc = -2; dc <= 2; ++dc)
            if (barrier.contains({g.r + dr, g.c + dc})) return false;
    return true;
}

// Keeps water out of the 7 x 7 block round the gate. A map without water passes at once, which
// spares the 49 lookups for each candidate.
bool TownsStage::SpotRules_::gate_faces_land(int r, int c) const {
    const CellSet& water = ctx.water_cells();
    if (water.empty()) return true;
    const Cell g = _gate(r, c);
    for (int x = -3; x <= 3; ++x)
        for (int y = -3; y <= 3; ++y)
            if (water.contains({g.r + x, g.c + y})) return false;
    return true;
}

// Covers the gate and its eight neighbours, so a town does not open onto cells that something else
// needs kept open.
bool TownsStage::SpotRules_::gate_not_kept(int r, int c) const {
    const Cell g = _gate(r, c);
    for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc)
            if (ctx.cells->is_kept_open({g.r + dr, g.c + dc})) return false;
    return true;
}

// Barrier cells, cells of other zones and cells missing from the region map all fail here, so no
// part of the square can hang over the zone's border or the map's edge.
bool TownsStage::SpotRules_::body_in_zone(int r, int c) const {
    for (int i = 0; i < TOWN_SIDE; ++i)
        for (int j = 0; j < TOWN_SIDE; ++j)
            if (!region_is(ctx, {r + i, c + j}, zone)) return false;
    return true;
}

// Measures anchor to anchor and only against towns of the same zone. A distance equal to min_gap
// is enough: with min_gap 8, anchors at (10, 10) and (18, 13) are 8 apart and pass.
bool TownsStage::SpotRules_::far_from_towns(int r, int c) const {
    const auto it = ctx.town_pos.find(zone);
    if (it == ctx.town_pos.end()) return true;
    for (const Cell& t : it->second)
        if (core::chebyshev({r, c}, t) < min_gap) return false;
    return true;
}

// ------------------------------------------------------------------ driver

void TownsStage::run(MapState& ctx) {
    // The outer zones come first and in the template's order; both calls draw from ctx.rng, so
    // another order would change what each zone gets.
    for (const ZoneId& z : ctx.template_.outer_zones()) _place_outer_zone_towns(ctx, z);
    if (ctx.center) _place_centre_town(ctx);
}

void TownsStage::_settle_main_town(MapState& ctx, Cell spot, Cell town_visit, Cell gate_abs, int owner,
                                   const std::string& town_faction, const ZoneId& zone_name, bool is_main) const {
    // A main town gets a second no-guard area, round the hero's cell, besides the one an owned
    // town has round its gate. When no hero record can be made, nothing is marked here.
    if (!is_main) return;
    if (const auto hero = _place_starting_hero(ctx, spot, town_visit, gate_abs, owner, town_faction, zone_name))
        _mark_no_guard_ring(ctx, *hero);
}

// ------------------------------------------------------------------ starting heroes

std::optional<Cell> TownsStage::_place_starting_hero(MapState& ctx, Cell spot, Cell town_visit, Cell gate_abs,
                                                     int owner, const std::string& faction,
                                                     const ZoneId& zone_name) const {
    // Tries the gate and the two cells straight out from it, first for dry land of the zone, then
    // for any cell of the zone, and at last takes the gate itself. On a map with water the ground
    // in front is then turned to land, and the final check throws if the chosen cell is still
    // unfit.
    std::optional<Bytes> record = tl::make_starting_hero(owner, faction, ctx.rng);
    if (!record) return std::nullopt;
    // Works on the gate's offset from the anchor, which tells the side it is on: 5 or more points
    // away from the anchor, 0 or less points back, and anything between adds nothing. An offset of
    // (5, 3) gives dr = 1 and dc = 0, so the candidates run down from the gate.
    auto outward = [](int o) { return o >= 5 ? 1 : o <= 0 ? -1 : 0; };
    const int dr = outward(town_visit.r);
    const int dc = outward(town_visit.c);
    CellSet& water = ctx.water_cells();
    const Cell g = gate_abs;
    const std::array<Cell, 3> candidates{g, Cell{g.r + dr, g.c + dc}, Cell{g.r + 2 * dr, g.c + 2 * dc}};
    // The gate lies in the town square itself, so it has to be let through by name; the other
    // candidates must be outside the square.
    auto off_town = [&](Cell x) { return x == g || !in_town_square(spot, x); };
    std::optional<Cell> hero;
    for (const Cell& x : candidates) {
        if (off_town(x) && region_is(ctx, x, zone_name) && !water.contains(x)) {
            hero = x;
            break;
        }
    }
    // The second pass lets water through, because the apron below can still turn the hero's cell
    // into land.
    if (!hero) {
        for (const Cell& x : candidates) {
            if (off_town(x) && region_is(ctx, x, zone_name)) {
                hero = x;
                break;
            }
        }
    }
    if (!hero) hero = g;
    if (!water.empty()) {
        // The apron: three cells deep and three wide in front of the gate becomes land.
        const int pr = -dc;
        // (pr, pc) is the outward direction turned by a right angle, so j runs across the gate
        // while i runs away from it. For dr = 1 and dc = 0 it is (0, 1), and the apron covers rows
        // g.r to g.r + 2 and columns g.c - 1 to g.c + 1.
        const int pc = dr;
        std::vector<Cell> apron{*hero};
        for (int i = 0; i <= 2; ++i)
            for (int j = -1; j <= 1; ++j) apron.push_back({g.r + i * dr + j * pr, g.c + i * dc + j * pc});
        for (const Cell& x : apron) {
            if (!water.contains(x)) continue;
            const auto it = ctx.region().find(x);
            // Barrier cells and cells without a region stay water; cells of a neighbouring zone
            // are turned to land like those of this one.
            if (it == ctx.region().end() || it->second.is_barrier()) continue;
            // Water is kept in the water set and in the occupancy, and both must drop the cell
            // together or the two would disagree. The cell then joins the free paths, so that it
            // counts as walkable.
            water.erase(x);
            ctx.occ().discard_water_cell(x);
            ctx.add_free_path(x);
        }
    }
    // Reached with a bad cell when the fallback took a gate outside the zone, or when the apron
    // had to leave the hero's cell as water. Throwing here comes before the hero is added to the
    // map.
    if (water.contains(*hero) || !region_is(ctx, *hero, zone_name))
        throw core::ValueError(zone_tag(zone_name) + "the starting hero of the town at (" + std::to_string(spot.r) +
                               ", " + std::to_string(spot.c) + ") has no dry cell of its zone at the gate (" +
                               std::to_string(g.r) + ", " + std::to_string(g.c) + ")");
    ctx.map->add_object(tl::patch_xy(*record, hero->r, hero->c, 0));
    ctx.reserve_clear(*hero);
    // Kept open as well: no blocker of the sealing passes or fillers, and no later body or
    // door, takes the hero's cell (the hero is written outside the object writer).
    ctx.cells->kept_open.insert(*hero);
    // objects.back() is the hero only because nothing has been added since add_object above; an
    // object written in between would be recorded in its place.
    if (is_mirror(ctx)) record_owned(ctx, "hero", ctx.map->objects.back());
    return hero;
}

// Marks a full square of side 2 * NO_GUARD_RADIUS + 1, centre included. The set is created on
// first use and cells are not checked against the map, so it may hold some beyond the edge.
void TownsStage::_mark_no_guard_ring(MapState& ctx, Cell centre) {
    if (!ctx.no_guard_cells) ctx.no_guard_cells = CellSet{};
    for (int dr = -NO_GUARD_RADIUS; dr <= NO_GUARD_RADIUS; ++dr)
        for (int dc = -NO_GUARD_RADIUS; dc <= NO_GUARD_RADIUS; ++dc)
            ctx.no_guard_cells->insert({centre.r + dr, centre.c + dc});
}

// ------------------------------------------------------------------ unsevered preference

Cell TownsStage::_prefer_unsevered(MapState& ctx, const ZoneId& zone_name, Cell spot, const Valid& valid,
                                   std::optional<Cell> town_visit) const {
    namespace up = stages::underground::portals::detail;
    // Weighs how much of the zone the town's square would wall off at the given spot, and looks
    // for a better spot nearby when that reaches SEVER_MIN_CELLS. The first valid spot below that
    // limit wins; failing one, the cheapest spot seen is taken, which may be the one passed in.
    up::OpenCells walkable(up::walkable_cells(ctx, zone_name));
    // The zone's dry ground: a walker does not cross its sea, so a square that parts the
    // zone's land walls what lies past it from the town's gate even where the sea joins the two.
    std::optional<up::OpenCells> dry;
    // Made only when the gate is known and the map has water; otherwise the cost rests on the
    // walkable cells alone.
    if (town_visit && !ctx.water_cells().empty()) dry.emplace(stages::underground::portals::detail::dry_ground(ctx, zone_name));
    // Counts the dry cells that the gate's steps reach without the town but not with it: if 100
    // are reached without it and 70 with it, 30 are parted.
    const auto parted_from_gate = [&](Cell anchor) -> std::int64_t {
        if (!dry) return 0;
        const Cell gate = anchor + *town_visit;
        std::vector<Cell> steps;
        for (const Cell& o : data::rmg_dirs::_4NB)
            if (!in_town_square(anchor, gate + o)) steps.push_back(gate + o);
        const auto [side, whole] = dry->parted_reach(town_square(anchor), steps);
        return whole - side;
    };
    // The doors of the zone's up gates, which must stay joined to the town's gate.
    std::vector<Cell> doors;
    // Doors are gathered only when town_visit is given, so a filled list also proves to cuts_door
    // that town_visit can be dereferenced.
    if (town_visit)
        for (const Cell& d : stages::underground::portals::_up_gate_doors(ctx))
            if (region_is(ctx, d, zone_name)) doors.push_back(d);
    // A surcharge of 2^40, far above the cell count of any real map, so a spot that cuts a door
    // costs more than any spot that cuts none. The cell count survives in the rest and can be had
    // back by subtraction: 12 cells and a door cost 1099511627788.
    constexpr std::int64_t CUT_DOOR = std::int64_t{1} << 40;
    const auto cuts_door = [&](Cell anchor) {
        if (doors.empty()) return false;
        const std::vector<Cell> square = town_square(anchor);
        const Cell gate = anchor + *town_visit;
        std::vector<Cell> steps;
        for (const Cell& o : data::rmg_dirs::_4NB)
            if (!in_town_square(anchor, gate + o)) steps.push_back(gate + o);
        return std::any_of(doors.begin(), doors.end(), [&](Cell d) { return !walkable.joins(square, d, steps); });
    };
    // What is stranded with no town at all. Subtracting it charges a spot only for what its own
    // square adds: a base of 5 and a count of 47 give 42.
    const std::optional<std::int64_t> base = walkable.stranded({});
    // A spot's cost: the cells it strands, or the dry land it parts from its gate if more.
    const auto cost_at = [&](Cell anchor) -> std::optional<std::int64_t> {
        const std::optional<std::int64_t> count = walkable.stranded(town_square(anchor));
        if (!count) return count;
        // The larger of the two losses is taken, not their sum, as the same cells may be in both:
        // 4 more cells stranded and 30 parted cost 30.
        const std::int64_t cells = dry ? std::max(*count - *base, parted_from_gate(anchor)) : *count - *base;
        return cuts_door(anchor) ? cells + CUT_DOOR : cells;
    };
    // cost_at dereferences base, so this test has to stand before its first call. Where either
    // count cannot be had, the spot is kept as it is.
    if (!base) return spot;
    const std::optional<std::int64_t> here = cost_at(spot);
    if (!here) return spot;
    const std::int64_t start_cost = *here;
    if (start_cost < SEVER_MIN_CELLS) return spot;
    const auto walled = [&](std::int64_t cost) {
        return cost >= CUT_DOOR ? std::to_string(cost - CUT_DOOR) + " cells and the door of an up gate"
                                : std::to_string(cost) + " cells";
    };
    Cell best = spot;
    std::int64_t best_cost = start_cost;
    // Walks outward ring by ring, so the first spot that is good enough is also one of the
    // nearest.
    for (int rad = 1; rad <= SEVER_NUDGE_RADIUS; ++rad) {
        for (int dy = -rad; dy <= rad; ++dy) {
            for (int dx = -rad; dx <= rad; ++dx) {
                // Skips the inside of the block, whose cells were tried at smaller radii; only the
                // rim of the current ring is left.
                if (std::max(std::abs(dy), std::abs(dx)) != rad) continue;
                const Cell cand{spot.r + dy, spot.c + dx};
                // The placement rules come before the cost, so a move never trades a lawful spot
                // for one that merely walls off less.
                if (!valid(cand.r, cand.c)) continue;
                const std::optional<std::int64_t> count = cost_at(cand);
                if (!count) continue;
                const std::int64_t cost = *count;
                // Only a strictly cheaper spot replaces the best, so among equals the nearer one,
                // found first, stays.
                if (cost >= best_cost) continue;
                best = cand;
                best_cost = cost;
                if (cost < SEVER_MIN_CELLS) {
                    core::console() << "    " << zone_tag(zone_name) << "moved " << rad
                                    << " cell(s) off a spot that walled " << walled(start_cost) << " of its own zone\n";
                    return cand;
                }
            }
        }
    }
    if (best == spot) return spot;
    core::console() << "    " << zone_tag(zone_name) << "best nearby spot still walls " << walled(best_cost) << " (was "
                    << (start_cost >= CUT_DOOR ? walled(start_cost) : std::to_string(start_cost)) << ")\n";
    return best;
}

// ------------------------------------------------------------------ ring fallback

TownsStage::Fallback TownsStage::_ring_fallback(SpotRules_& rules, Cell ideal, const Bytes& blob,
                                                const std::string& facing, Cell town_visit,
                                                const std::vector<Cell>& town_body, int town_footprint,
                                                const std::string& town_faction,
                                                const std::optional<std::string>& preset, bool water) const {
    // Scans every cell of the zone, nearest to the ideal first, for the given facing and then for
    // the other. If both fail, the spot comes from force_town_spot with the first facing, and it
    // may be empty, which the caller has to handle. The distance to the zone's other towns is not
    // asked for here, unlike in the primary search.
    MapState& ctx = rules.ctx;
    const ZoneId& zone = rules.zone;
    // The zone's cells nearest the ideal cell first; equal distances keep the list's order.
    std::vector<Cell> order = placement::_zone_cell_list(ctx, zone);
    auto dist2 = [&](Cell p) {
        const std::int64_t dr = p.r - ideal.r;
        const std::int64_t dc = p.c - ideal.c;
        return dr * dr + dc * dc;
    };
    std::stable_sort(order.begin(), order.end(), [&](Cell a, Cell b) { return dist2(a) < dist2(b); });
    const domain::RegionValue region(zone);
    // Answers the first cell in order that passes every rule, which is therefore the nearest one.
    // The visit tested must match rules.town_visit, or the free-space test and the gate rules
    // would look at different gates.
    auto ring_search = [&](Cell tv) -> std::optional<Cell> {
        for (const Cell& p : order) {
            const Cell g = p + tv;
            if (!_free(ctx, p.r, p.c,
                       FreeOptions{.region = region, .pad = TOWN_EDGE_PAD, .avoid_clear = true, .visit = tv,
                                   .allow_free_paths = true, .body_cells = town_body}))
                continue;
            if (placement::town_body_blocked(ctx, p.r, p.c)) continue;
            // On a map with water the gate may lie near a barrier, and below it needs only an
            // approach within its zone; on a dry map it must keep off barriers and touch the free
            // path network.
            if (!water && !rules.gate_off_barrier(p.r, p.c)) continue;
            if (!rules.gate_faces_land(p.r, p.c) || !rules.gate_not_kept(p.r, p.c)) continue;
            if (!rules.body_in_zone(p.r, p.c)) continue;
            if (water ? !placement::gate_has_zone_approach(ctx, p, town_square(p), g, region)
                      : !rules.gate_connects(p.r, p.c))
                continue;
            if (!rules.gate_opens_onto_ground(p.r, p.c) || !rules.keeps_link_doors(p.r, p.c)) continue;
            return p;
        }
        return std::nullopt;
    };
    Fallback out{ring_search(town_visit), blob, facing, town_visit};
    if (out.spot) return out;
    const std::string other = other_facing(facing);
    const bool garrison_free = preset && !preset->empty();
    const auto [other_blob, got_facing] = sel::_pick_town(ctx, town_faction, other, garrison_free);
    // The pick can answer with another facing than the one asked for, so its record is used only
    // when the facing really matches.
    if (other_blob && got_facing == other) {
        const Cell other_visit = town_gates(town_faction, other).front();
        // The rules must carry the other gate before the search starts. On success it stays, in
        // step with the visit returned; on failure the first one is put back, so rules and result
        // agree on every way out.
        rules.town_visit = other_visit;
        if (const auto spot = ring_search(other_visit)) return {spot, *other_blob, other, other_visit};
        rules.town_visit = town_visit;
    }
    // A dry map that gets this far is noted in ctx.faults, yet the town is still forced in below
    // rather than given up at this point.
    if (!water) {
        core::console() << "    !! " << zone_tag(zone)
                        << "no net-connected gate spot in the whole zone \u2014 BUGGED map (zone too constrained)\n";
        ctx.faults.push_back("zone " + zone.str() + ": no spot for a town whose gate joins the walkable network");
    }
    out.spot = placement::force_town_spot(ctx, zone, town_footprint, out.town_visit, TOWN_EDGE_PAD);
    return out;
}

// ------------------------------------------------------------------ ideal spots

std::vector<Cell> TownsStage::_spread_town_ideals(MapState& ctx, const ZoneId& zone_name, int n) const {
    // Draws several layouts of n cells with a least distance between them and keeps the one whose
    // farthest zone cell is nearest to a town. The cell closest to the layout's middle is put
    // first, and the caller treats that one as the zone's first town.
    std::vector<Cell> pool = placement::_zone_cell_list(ctx, zone_name);
    // The region map lists a zone's cells row by row, mostly: a sorted list needs no sort.
    if (!std::is_sorted(pool.begin(), pool.end())) std::sort(pool.begin(), pool.end());
    // A zone without cells still gets n answers, all at the zone's centre or, if it has none, at
    // (ctx.cr, ctx.cc), so the caller need not treat an empty zone apart.
    if (pool.empty()) {
        const auto it = ctx.zc.find(zone_name);
        const Cell centre = it != ctx.zc.end() ? it->second : Cell{ctx.cr, ctx.cc};
        return std::vector<Cell>(static_cast<std::size_t>(std::max(n, 0)), centre);
    }
    // One town needs no spacing: a single draw from the whole pool decides.
    if (n <= 1) return {ctx.rng.choice(pool)};
    const TownSwitches& sw = switches();
    const std::size_t want = static_cast<std::size_t>(n);

    std::vector<Cell> ok, next;
    // Adds one random point at a time from the cells still far enough from all points so far. When
    // none is left before n points are drawn, the try is given up; its draws from ctx.rng are
    // spent all the same.
    auto draw = [&](double floor) -> std::optional<std::vector<Cell>> {
        std::vector<Cell> layout{ctx.rng.choice(pool)};
        // The cells spaced from every point drawn so far, in pool order: those spaced from the
        // earlier points less those too near the newest one.
        const std::vector<Cell>* spaced = &pool;
        while (layout.size() < want) {
            const Cell q = layout.back();
            // The filtered cells go to a second list because spaced may point at ok, which cannot
            // be refilled while it is being read; the swap then makes the new list the current
            // one.
            next.clear();
            for (const Cell& p : *spaced)
                if (!(static_cast<double>(core::chebyshev(p, q)) < floor)) next.push_back(p);
            std::swap(ok, next);
            spaced = &ok;
            if (ok.empty()) return std::nullopt;
            layout.push_back(ctx.rng.choice(ok));
        }
        return layout;
    };
    // The pool's rows and columns apart, and each cell's distance to its nearest point, so
    // that the walk over the pool runs point by point without a branch.
    std::vector<int> rows, cols, nearest(pool.size());
    for (const Cell& p : pool) rows.push_back(p.r), cols.push_back(p.c);
    // The longest way, counted with diagonals, from any pool cell to its nearest point; smaller is
    // better. In a row of columns 0 to 9, points at 2 and 7 give 2, while points at 0 and 9 give
    // 4.
    auto worst_walk = [&](const std::vector<Cell>& pts) {
        std::fill(nearest.begin(), nearest.end(), std::numeric_limits<int>::max());
        const std::size_t m = pool.size();
        for (const Cell& q : pts) {
            for (std::size_t i = 0; i < m; ++i) {
                const int dr = std::abs(rows[i] - q.r);
                const int dc = std::abs(cols[i] - q.c);
                nearest[i] = std::min(nearest[i], std::max(dr, dc));
            }
        }
        int worst = 0;
        for (std::size_t i = 0; i < m; ++i) worst = std::max(worst, nearest[i]);
        return worst;
    };

    std::optional<std::vector<Cell>> layout;
    // Goes from the strictest spacing to the loosest and stops at the first floor that yields any
    // layout, so spacing counts for more than a short worst walk.
    for (const double floor : detail::spacing_floors(pool.size(), n, sw)) {
        // Read from the environment at each floor, not kept with the switches. With "first", the
        // first layout that succeeds is taken and the remaining tries are not drawn.
        const std::optional<std::string> pick = detail::process_env("RMG_TOWN_PICK");
        const bool first_fit = pick && *pick == "first";
        std::optional<std::pair<int, std::vector<Cell>>> best_key;
        for (std::int64_t t = 0; t < sw.TOWN_LAYOUT_TRIES; ++t) {
            std::optional<std::vector<Cell>> cand = draw(floor);
            if (!cand) continue;
            std::vector<Cell> sorted = *cand;
            std::sort(sorted.begin(), sorted.end());
            // The sorted points break ties between equal walks, so the choice does not hang on the
            // order in which points were drawn. The layout itself keeps its drawn order.
            std::pair<int, std::vector<Cell>> key{worst_walk(*cand), std::move(sorted)};
            if (!best_key || key < *best_key) {
                best_key = std::move(key);
                layout = std::move(cand);
            }
            if (first_fit) break;
        }
        if (layout) break;
    }
    // Reached when no floor gave a layout, or when the switches allow no steps or no tries. The
    // cells are then drawn independently, with no spacing asked of them.
    if (!layout) {
        layout.emplace();
        for (std::size_t i = 0; i < want; ++i) layout->push_back(ctx.rng.choice(pool));
    }
    double mr = 0.0;
    double mc = 0.0;
    for (const Cell& p : *layout) mr += p.r, mc += p.c;
    mr /= static_cast<double>(layout->size());
    mc /= static_cast<double>(layout->size());
    // Squared distance to the layout's mean, with the smaller cell winning ties. For (0, 0), (0,
    // 10) and (10, 4) the mean is about (3.3, 4.7) and the squares are about 32.9, 39.6 and 44.9,
    // so (0, 0) comes first.
    auto key = [&](Cell p) {
        const double dr = p.r - mr;
        const double dc = p.c - mc;
        return std::pair(dr * dr + dc * dc, p);
    };
    Cell main = layout->front();
    for (const Cell& p : *layout)
        if (key(p) < key(main)) main = p;
    std::vector<Cell> out{main};
    for (const Cell& p : *layout)
        if (p != main) out.push_back(p);
    return out;
}

// ------------------------------------------------------------------ outer zones

void TownsStage::_place_outer_zone_towns(MapState& ctx, const ZoneId& zone_name) {
    // Places the zone's towns one after another, the first being the main town when the zone owns
    // any. Each round picks a faction and record, finds a spot, writes the town and reserves its
    // surroundings before the next round begins. A missing faction or centre for the zone makes
    // at() throw.
    const domain::zone::Zone& zone_def = ctx.template_.zone(zone_name);
    const std::string zone_faction = ctx.zone_faction.at(zone_name);
    const Cell zone_centre = ctx.zc.at(zone_name);
    ctx.rng.uniform(0.0, 2.0 * std::numbers::pi);  // part of the step's draws; its value is not used
    // The count as the template asks for it, summed without overflow and held to what a zone
    // of the map can take, before anything is sized by it.
    const std::int64_t asked = std::int64_t{zone_def.owned_towns} + zone_def.neutral_towns;
    if (asked > domain::limits::per_zone(ctx.s))
        throw core::ValueError(zone_tag(zone_name) + "owned_towns + neutral_towns = " + std::to_string(asked) +
                               "; a zone of a " + std::to_string(ctx.s) + "-tile map holds at most " +
                               std::to_string(domain::limits::per_zone(ctx.s)) + " towns");
    const int town_count = static_cast<int>(asked);
    // At least one ideal cell is drawn even for a zone without towns, so its draws are still made;
    // the loop below then places nothing, as it is bound by town_count too.
    const std::vector<Cell> ideal_spots = _spread_town_ideals(ctx, zone_name, std::max(1, town_count));
    const int town_footprint = data::catalog::footprint_radius_for_type("town");
    const std::vector<Cell> town_body = data::catalog::footprint_cells_rel_for_type("town");
    // A zone that has no owner entry, or an empty one, leaves its owned towns neutral.
    int owner_main = NEUTRAL;
    if (const auto it = ctx.zone_owner.find(zone_name); it != ctx.zone_owner.end() && it->second)
        owner_main = *it->second;
    std::vector<std::string> used_factions;
    const domain::RegionValue region(zone_name);

    for (int idx = 0; idx < static_cast<int>(ideal_spots.size()) && idx < town_count; ++idx) {
        const Cell ideal = ideal_spots[static_cast<std::size_t>(idx)];
        const bool is_apex = idx == 0;
        // With owned_towns 2 and neutral_towns 1, town 0 is main and owned, town 1 is owned but
        // not main, and town 2 is neutral. A main town can still end up neutral when the zone has
        // no owner.
        const bool is_main = is_apex && zone_def.owned_towns > 0;
        const bool is_owned = idx < zone_def.owned_towns && owner_main != NEUTRAL;
        const std::optional<std::string>& preset = is_apex ? zone_def.town_preset : zone_def.neutral_town_preset;
        const bool has_preset = preset && !preset->empty();
        // A town that cannot be placed fails the generation: the template asked for it.
        auto skip = [&](const std::string& why) {
            if (is_main && owner_main != NEUTRAL)
                throw core::ValueError(zone_tag(zone_name) + "the main town of player " + std::to_string(owner_main) +
                                       " could not be placed: " + why);
            throw core::ValueError(zone_tag(zone_name) + "town " + std::to_string(idx) + " of the " +
                                   std::to_string(town_count) +
                                   " the zone asks for (owned_towns + neutral_towns) could not be placed: " + why);
        };

        std::string town_faction = zone_faction;
        // The first town keeps the zone's faction; later ones draw from factions the zone has not
        // used yet, and once all are used, from all but the zone's own. With A as the zone's of
        // three factions A, B and C, the towns are A, then B and C in either order, then B or C
        // again.
        if (idx > 0) {
            std::vector<std::string> free_factions;
            for (const std::string& f : generator::FACTIONS())
                if (std::find(used_factions.begin(), used_factions.end(), f) == used_factions.end())
                    free_factions.push_back(f);
            if (free_factions.empty())
                for (const std::string& f : generator::FACTIONS())
                    if (f != zone_faction) free_factions.push_back(f);
            town_faction = ctx.rng.choice(free_factions);
        }
        used_factions.push_back(town_faction);

        auto [picked, facing] = sel::_pick_town(ctx, town_faction, std::nullopt, has_preset);
        // skip() always throws, so the dereference below is reached only with a record in hand.
        if (!picked) {
            skip("no town record for faction '" + town_faction + "'");
        }
        Bytes blob = std::move(*picked);
        const Cell first_visit = town_gates(town_faction, facing).front();
        Cell town_visit = first_visit;
        const grid::map_cells::detail::Skeleton_* fpnet = ctx.free_paths().empty() ? nullptr : &ctx.free_paths();
        const bool water = !ctx.water_cells().empty();
        // Shares the zone's cells among its towns to get the least distance: 400 cells and 4 towns
        // give 100 each, hence 10 * TOWN_MIN_GAP_K, cut down to a whole number. The margin and
        // relax switches play no part in it.
        const double per_town = static_cast<double>(placement::_zone_cell_list(ctx, zone_name).size()) /
                                static_cast<double>(std::max(town_count, 1));
        const int min_gap = static_cast<int>(TOWN_MIN_GAP_K * std::sqrt(per_town));
        SpotRules_ rules{ctx, zone_name, town_visit, barrier_cells(ctx), fpnet, min_gap, {}};
        const grid::map_cells::FindSpotOptions find{.region = region, .pad = TOWN_EDGE_PAD, .allow_free_paths = true};
        // The first ring round the ideal cell that holds a spot for the body alone, sought once
        // for both facings: a spot with a gate is a spot for the body first, so neither
        // facing's first search finds one inside it.
        std::optional<int> body_ring;

        // Takes the nearest spot where body and gate fit and then puts it to the full rules. If it
        // fails them, the start moves one step and the search runs again, six times at most. It
        // reads town_visit by reference, so the same function serves both facings.
        auto primary_search = [&]() -> std::optional<Cell> {
            const domain::shape::Shape shape{.body = town_body, .visits = {town_visit}};
            if (!body_ring) {
                const domain::shape::Shape bare{.body = town_body};
                const std::optional<Cell> b = ctx.cells->find_spot(&bare, ideal, find);
                body_ring = b ? core::chebyshev(*b, ideal) : find.max_r;
            }
            Cell cand = ideal;
            // Nothing changes between the attempts, and each one moves the candidate one
            // diagonal step: the rings inside the last spot's ring, less one, hold no spot
            // around the new candidate either (a cell k rings from it is at most k + 1 from
            // the last one), so its search starts there.
            int from = *body_ring;
            for (int attempt = 0; attempt < 6; ++attempt) {
                grid::map_cells::FindSpotOptions options = find;
                options.min_r = from;
                const std::optional<Cell> sp = ctx.cells->find_spot(&shape, cand, options);
                from = std::max(0, (sp ? core::chebyshev(*sp, cand) : find.max_r) - 1);
                if (sp) {
                    const Cell g = *sp + town_visit;
                    if (placement::gate_has_zone_approach(ctx, *sp, town_square(*sp), g, region) &&
                        rules.gate_off_barrier(sp->r, sp->c) && rules.gate_faces_land(sp->r, sp->c) &&
                        rules.gate_not_kept(sp->r, sp->c) &&
                        rules.gate_connects(sp->r, sp->c) && !placement::town_body_blocked(ctx, sp->r, sp->c) &&
                        rules.body_in_zone(sp->r, sp->c) && rules.far_from_towns(sp->r, sp->c) &&
                        rules.gate_opens_onto_ground(sp->r, sp->c) && rules.keeps_link_doors(sp->r, sp->c))
                        return sp;
                }
                // Moves one diagonal step towards the zone's centre: from (10, 20) with the centre
                // at (14, 15) to (11, 19). A coordinate already level with the centre steps by -1
                // and comes back next time, so the move is one cell each way in every round, as
                // the starting ring above relies on.
                cand.r += zone_centre.r > cand.r ? 1 : -1;
                cand.c += zone_centre.c > cand.c ? 1 : -1;
            }
            return std::nullopt;
        };

        std::optional<Cell> spot;
        if (!(switches().TOWN_FARTHEST_FIRST && !ctx.town_pos[zone_name].empty())) spot = primary_search();
        if (!spot) {
            const std::string other = other_facing(facing);
            auto [other_blob, got_facing] = sel::_pick_town(ctx, town_faction, other, has_preset);
            if (other_blob && got_facing == other) {
                // Both copies of the visit change together: the search shape uses the local one
                // and the gate rules the other. Record and facing follow only once a spot is
                // found, and a failed search puts the first visit back for the fallback.
                town_visit = rules.town_visit = town_gates(town_faction, other).front();
                spot = primary_search();
                if (spot) {
                    blob = std::move(*other_blob);
                    facing = other;
                } else {
                    town_visit = rules.town_visit = first_visit;
                }
            }
        }
        if (!spot) {
            Fallback fb = _ring_fallback(rules, ideal, blob, facing, town_visit, town_body, town_footprint,
                                         town_faction, preset, water);
            if (!fb.spot) {
                skip("no spot for it");
            }
            // Spot, record, facing and visit are taken over as a set, since the fallback may have
            // turned the town round and a mixed set would put the gate on the wrong side.
            spot = fb.spot;
            blob = std::move(fb.blob);
            facing = std::move(fb.facing);
            town_visit = fb.town_visit;
        }

        // The rules a nudged spot must meet. They ask for a touch with the free path network even
        // on a map with water, so a town that the fallback placed without one can move only to a
        // spot that has it.
        auto valid = [&](int row, int col) {
            return _free(ctx, row, col,
                         FreeOptions{.region = region, .pad = TOWN_EDGE_PAD, .visit = town_visit,
                                     .allow_free_paths = true, .body_cells = town_body}) &&
                   rules.body_in_zone(row, col) && rules.far_from_towns(row, col) && rules.gate_off_barrier(row, col) &&
                   rules.gate_faces_land(row, col) && rules.gate_not_kept(row, col) && rules.gate_connects(row, col) &&
                   !placement::town_body_blocked(ctx, row, col) && rules.gate_opens_onto_ground(row, col) &&
                   rules.keeps_link_doors(row, col);
        };
        const Cell at = _prefer_unsevered(ctx, zone_name, *spot, valid, town_visit);

        const int owner = is_owned ? owner_main : NEUTRAL;
        blob = tl::set_town_owner(blob, owner);
        if (has_preset) blob = tl::set_town_preset(blob, preset, town_faction, &ctx.rng);
        // The writer has the last word on the spot. A refusal ends the generation here; no other
        // spot is tried for an outer town.
        if (!placement::_place_blob(ctx, blob, at.r, at.c,
                                    {.fp = town_footprint,
                                     .kind = "town",
                                     .visit = town_visit,
                                     .faction = town_faction,
                                     .open_cells = town_gates(town_faction, facing)})) {
            skip("the object writer refused its spot (" + std::to_string(at.r) + ", " + std::to_string(at.c) + ")");
        }

        // From here on the town is on the map, so these steps record it for all that follows: the
        // gate's link to the paths, the cleared ground, the facing and the position.
        const Cell gate = at + town_visit;
        layout::geometry_regions::graft_visit(ctx, gate);
        placement::_mark_clear(ctx, at.r, at.c, town_footprint + TOWN_CLEAR_PAD);
        // Reserves 11 x 11 cells, rows and columns from 2 before the anchor to 8 past it, so the
        // square has a free margin on all sides.
        for (int r = at.r - 2; r <= at.r + TOWN_SIDE + 2; ++r)
            for (int c = at.c - 2; c <= at.c + TOWN_SIDE + 2; ++c) ctx.reserve_clear({r, c});
        placement::_mark_clear(ctx, gate.r, gate.c, GATE_APPROACH_CLEAR);
        ctx.cell_facing().insert_or_assign(at, facing);
        // far_from_towns reads this list, so the town must be in it before the zone's next one is
        // sought.
        ctx.town_pos[zone_name].push_back(at);
        // Has to come before _settle_main_town, which may add a hero; objects.back() would then no
        // longer be the town.
        if (is_main && is_mirror(ctx)) record_owned(ctx, "town", ctx.map->objects.back());
        if (owner != NEUTRAL) _mark_no_guard_ring(ctx, gate);
        _settle_main_town(ctx, at, town_visit, gate, owner, town_faction, zone_name, is_main);
    }
}

// ------------------------------------------------------------------ centre town

void TownsStage::_place_centre_town(MapState& ctx) const {
    // Places one neutral town at the deepest part of the centre zone. Unlike an outer town it is
    // not put to the gate and door rules or nudged: find_spot and the object writer decide, with a
    // forced spot as the last resort.
    const ZoneId centre = *ctx.center;
    const domain::zone::Zone& zone_def = ctx.template_.zone(centre);
    if (std::int64_t{zone_def.owned_towns} + zone_def.neutral_towns <= 0) return;
    // The centre holds one town (templates asking for more are refused before generation);
    // it is placed or the generation fails.
    const auto fail = [&](const std::string& why) {
        throw core::ValueError(zone_tag(centre) + "the centre town could not be placed: " + why);
    };
    const int search_fp = data::catalog::footprint_radius_for_type("random_town");
    const std::optional<std::string>& preset = zone_def.town_preset;
    const bool has_preset = preset && !preset->empty();
    std::string faction;
    if (const auto it = ctx.zone_faction.find(centre); it != ctx.zone_faction.end()) faction = it->second;
    // A random faction is drawn only when the zone has none or an empty one, so a set faction also
    // spares a draw from ctx.rng.
    if (faction.empty()) faction = ctx.rng.choice(generator::FACTIONS());
    auto [blob, facing] = sel::_pick_town(ctx, faction, std::nullopt, has_preset);
    if (blob) {
        blob = tl::set_town_owner(*blob, NEUTRAL);
        if (has_preset) blob = tl::set_town_preset(*blob, preset, faction, &ctx.rng);
    }
    const int town_fp = data::catalog::footprint_radius_for_type("town");
    const std::vector<Cell> gates = town_gates(faction, facing);
    const Cell gate = gates.front();

    if (!blob) fail("no town record for faction '" + faction + "'");
    const auto zc_it = ctx.zc.find(centre);
    Cell anchor = zc_it != ctx.zc.end() ? zc_it->second : ctx.center_pos;
    const grid::cell_set::CellMap<int>& depth = _geo_depth(ctx);
    const std::vector<Cell>& cells = placement::_zone_cell_list(ctx, centre);
    if (!cells.empty()) {
        // The cell whose 6 x 6 block lies deepest in the zone; equal depths go to the larger cell.
        auto block_depth = [&](Cell p) {
            // A block is as deep as its shallowest cell, and a cell without a depth counts as 0:
            // one such cell brings down a block whose other 35 are at depth 4. This favours blocks
            // that lie wholly inside the zone.
            int low = std::numeric_limits<int>::max();
            for (int dr = 0; dr < TOWN_SIDE; ++dr)
                for (int dc = 0; dc < TOWN_SIDE; ++dc) low = std::min(low, depth.get({p.r + dr, p.c + dc}, 0));
            return std::pair(low, p);
        };
        std::pair<int, Cell> best = block_depth(cells.front());
        for (const Cell& p : cells) best = std::max(best, block_depth(p));
        anchor = best.second;
    }

    // The search keeps free the box the object writer keeps off gate-clear cells: the box of
    // the footprint radius round the middle of the town's body.
    const auto [lo, hi] = placement::box_round(data::catalog::footprint_cells_rel_for_type("town"), search_fp);
    std::vector<Cell> body;
    for (int dr = lo.r; dr <= hi.r; ++dr)
        for (int dc = lo.c; dc <= hi.c; ++dc) body.push_back({dr, dc});
    const domain::shape::Shape shape{.body = body, .visits = {gate}};
    const domain::RegionValue region(centre);
    const placement::PlaceBlobOptions options{
        .fp = town_fp, .kind = "town", .visit = gate, .faction = faction, .open_cells = gates};
    std::optional<Cell> spot =
        ctx.cells->find_spot(&shape, anchor, {.region = region, .pad = TOWN_EDGE_PAD, .allow_free_paths = true});
    // A spot that was found but refused by the writer is treated like none found: the forced spot
    // is tried with the same record and options, and a second failure ends the generation.
    if (!spot || !placement::_place_blob(ctx, *blob, spot->r, spot->c, options)) {
        spot = placement::force_town_spot(ctx, centre, town_fp, gate, TOWN_EDGE_PAD);
        if (!spot || !placement::_place_blob(ctx, *blob, spot->r, spot->c, options)) fail("no spot for it");
    }
    // Done only after the writer has accepted the town, so a refused first spot leaves no cleared
    // ground from this call behind.
    placement::_mark_clear(ctx, spot->r, spot->c, CENTRE_CLEAR_RADIUS);
    ctx.cell_facing().insert_or_assign(*spot, facing);
    ctx.town_pos[centre].push_back(*spot);
}

}  // namespace brimsolt::stages::towns
