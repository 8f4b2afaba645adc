/*
 * Finds the path of one road leg by pricing steps across the map. price_cell reads what the world
 * says of a cell into a CellTerms, and best_first_path adds the step and turn costs to it while it
 * searches over cells and headings. _route_dispatch chooses between this search and the native
 * grid's, or runs both on the same call and passes the two paths to _shadow_compare. Whole paths
 * are compared there, so a changed price, or a changed order of sums, can make the two searches
 * part.
 */
#include "stages/roads/route.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "core/cell_text.hpp"
#include "core/console.hpp"
#include "core/errors.hpp"
#include "data/rmg_dirs.hpp"
#include "grid/tile_map.hpp"
#include "stages/roads/search.hpp"

namespace brimsolt::stages::roads::detail {

namespace {

using grid::tile_map::Occ;

// Multiplies the step and its turn but not the noise or the added terms: a straight step without a
// turn costs 8.0 instead of 1.0 before those.
constexpr double DOOR_FACTOR = 8.0;
constexpr double HALO_COST = 6.0;
constexpr double EDGE_COST = 8.0;
constexpr std::int64_t SHADOW_LINES = 12;

bool within_one(Cell p, Cell q) { return chebyshev(p, q) <= 1; }

// Keeps an absent path ("None") apart from one that exists but holds no cells ("[]").
std::string length_text(const std::optional<Path>& p) {
    if (!p) return "None";
    if (p->empty()) return "[]";
    return std::to_string(p->size());
}

}  // namespace

// Takes the shorter way round the ring of eight: places 1 and 7 lie 6 apart one way and 8 - 6 = 2
// the other, so the result is 2.
int _turn_steps(Cell a, Cell b) {
    const int i = DIR_IDX_(a), j = DIR_IDX_(b);
    if (i < 0 || j < 0) throw core::ValueError("roads: " + cell_text(i < 0 ? a : b) + " is no heading");
    const int d = std::abs(i - j);
    return std::min(d, 8 - d);
}

double _road_noise(Cell cell, Phase phase, const RoadTuning& t) {
    const double r = static_cast<double>(cell.r), c = static_cast<double>(cell.c);
    const double f1 = t.ROAD_FREQ1_, f2 = t.ROAD_FREQ2_;
    const double s1 = std::sin((r * f1 + c * f2) + phase.first);
    const double s2 = std::sin((c * (f1 * 0.8) - r * (f2 * 0.9)) + phase.second);
    const double v = s1 + s2;
    return (0.5 * (1.0 + v * 0.5)) * t.ROAD_NOISE_AMP_;
}

namespace {

// What a step onto np costs apart from its direction and turn.
template <class Noise>
CellTerms price_cell(const RouteWorld& world, const RouteCall& call, const RoadTuning& t, Cell np,
                     Noise&& noise) {
    CellTerms out;
    // Passability.
    if (!world.in_diamond(np)) return out;
    const RouteRegion reg = world.region(np);
    // A gate-clear cell overrides water, foreign zones and barrier alike, but only when the call
    // allows barriers. Being an endpoint excuses a foreign zone alone.
    const bool in_corridor = call.allow_barrier && world.is_gate_clear(np);
    if (world.is_water(np) && !in_corridor) return out;
    const bool is_ep = np == call.p0 || np == call.p1;
    if (reg == RouteRegion::FOREIGN && !in_corridor && !is_ep) return out;
    if (reg == RouteRegion::BARRIER && !in_corridor) return out;
    const std::uint32_t bits = world.flags(np);
    // Endpoints skip the occupancy checks here and the added terms below, so they pay only the
    // step, the turn and the noise.
    if (!is_ep) {
        const bool near = within_one(np, call.p0) || within_one(np, call.p1);
        if (world.is_town_body(np) && !near) return out;
        if ((bits & Occ::PLACED) && !(bits & Occ::GUARD)) return out;
        // Visit cells close the way when the call blocks and otherwise cost the door factor;
        // within one cell of either endpoint they do neither, so a leg can reach its target.
        if ((bits & Occ::VISIT_CELLS) && !near) {
            if (call.block) return out;
            out.factor = DOOR_FACTOR;
        }
    }
    out.enterable = true;
    out.noise = noise(np);
    if (!is_ep) {
        // At most six terms are added, which fills CellTerms::terms exactly; a seventh needs a
        // larger array, as add does not check.
        const auto add = [&](double term) { out.add(term); };
        if (call.curve_dist) add(t.ROAD_BEZIER_W_ * static_cast<double>(call.curve_dist->get(np, CURVE_DEFAULT)));
        // Fades with distance from the wall: the full weight at distance 0, a quarter of it at 3.
        if (!in_corridor) add(t.ROAD_BORDER_REPEL_ / (1.0 + static_cast<double>(world.wall_dist(np))));
        if (!(bits & Occ::ROAD) && world.any_flag_8nb(np, Occ::ROAD)) add(t.ROAD_BESIDE_);
        if (!in_corridor && !world.on_skeleton(np)) add(t.ROAD_OFF_SKELETON_);
        if (world.is_town_halo(np)) add(HALO_COST);
        if (!world.edge_ok(np)) add(EDGE_COST);
    }
    return out;
}

// Whether the cell may be entered by the step d from a state whose heading is last_dir, and
// what the step costs: the ten terms summed in their fixed order.
std::optional<double> price_step(const CellTerms& cell, const RoadTuning& t, std::optional<Cell> last_dir,
                                 Cell d) {
    if (!cell.enterable) return std::nullopt;
    int turn = 0;
    if (last_dir) {
        turn = _turn_steps(*last_dir, d);
        if (turn > t.ROAD_MAX_TURN_) return std::nullopt;
    }
    double step = (d.r != 0 && d.c != 0) ? t.ROAD_DIAG_COST_ : 1.0;
    // The turn joins the base before total applies the cell's factor, so a door cell multiplies
    // the turn's cost too.
    if (last_dir) step = step + t.ROAD_TURN_BY_ANGLE_[turn];
    return cell.total(step);
}

}  // namespace

// Prices a single step from scratch. The search keeps the cell's part and uses step_price instead,
// so both must build the base the same way.
std::optional<double> _step_cost(const RouteWorld& world, const RouteCall& call,
                                 const RoadTuning& t, Cell np, std::optional<Cell> last_dir,
                                 Cell d) {
    return price_step(price_cell(world, call, t, np, [&](Cell p) { return _road_noise(p, call.phase, t); }), t,
                      last_dir, d);
}

std::optional<Path> _route_portable(const RouteWorld& world, const RouteCall& call,
                                    const RoadTuning& t) {
    const Cell p0 = call.p0, p1 = call.p1;
    if (p0 == p1) return Path{p0};
    const auto h = [&](Cell p) { return static_cast<double>(chebyshev(p, p1)); };
    // Each cell's part of a step's price, worked out once a search: the search steps onto a
    // cell once for every state it expands beside it.
    const auto noise = [&](Cell p) { return _road_noise(p, call.phase, t); };
    const auto terms = [&](Cell np) { return price_cell(world, call, t, np, noise); };
    const StepCosts costs{1.0, t.ROAD_DIAG_COST_, t.ROAD_TURN_BY_ANGLE_};
    // A start heading that is no step of the ring is kept as given; the first priced turn
    // against it raises.
    const int start_h = call.start_dir ? DIR_IDX_(*call.start_dir) : NO_HEADING;
    const bool bad_start = call.start_dir && start_h < 0;
    // -2 keeps a start heading off the ring distinct from -1, no heading at all, which pays no
    // turn.
    const SearchState start{p0, bad_start ? -2 : start_h};
    // Called for its exception only: _turn_steps throws because the start heading has no ring
    // place.
    const auto bad_turn = [&](Cell d) { _turn_steps(*call.start_dir, d); };
    return best_first_path(start, [&](Cell c) { return c == p1; }, terms, costs, t.ROAD_MAX_TURN_, bad_turn, h,
                           ROAD_H_WEIGHT_);
}

// Only the presence of a curve is passed on, not its distances, so the grid's last corridor build
// has to belong to this leg.
std::optional<Path> _route_native(const grid::tile_map::detail::NativeTileMap_& occ,
                                  const std::vector<int>& zones, const RouteCall& call) {
    return occ.route(call.p0, call.p1, zones, call.allow_barrier, call.block, call.phase,
                     call.curve_dist != nullptr, call.start_dir);
}

std::optional<Path> _route_dispatch(const RouteWorld& world,
                                    const grid::tile_map::detail::NativeTileMap_* native,
                                    const std::vector<int>& zones, const RouteCall& call,
                                    bool shadow) {
    std::optional<Path> nat;
    if (native) {
        nat = _route_native(*native, zones, call);
        if (!shadow) return nat;
    }
    std::optional<Path> port = _route_portable(world, call);
    if (native)
        _shadow_compare(cell_text(call.p0) + "->" + cell_text(call.p1) + " block=" + (call.block ? "True" : "False"),
                        port, nat);
    return port;
}

void _shadow_compare(const std::string& what, const std::optional<Path>& port, const std::optional<Path>& nat) {
    RouteShadowStats& stats = _route_shadow_stats();
    ++stats.calls;
    // Two absent paths count as equal. Paths of the same length can still differ, so a printed
    // line may show equal lengths.
    if (port == nat) return;
    ++stats.mismatch;
    if (stats.mismatch <= SHADOW_LINES)
        core::console() << "[ROUTESHADOW] " << what << ": py_len=" << length_text(port)
                        << " nat_len=" << length_text(nat) << "\n";
}

}  // namespace brimsolt::stages::roads::detail
