#include "stages/fill/fill.hpp"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <limits>
#include <ostream>
#include <set>
#include <string>

#include "core/cell_text.hpp"
#include "core/console.hpp"
#include "core/errors.hpp"
#include "core/ordered_map.hpp"
#include "data/rmg_dirs.hpp"
#include "grid/cell_set.hpp"
#include "grid/map_geometry.hpp"
#include "grid/render_occupancy.hpp"
#include "layout/occupancy_export.hpp"
#include "placement/placement.hpp"
#include "placement/guard_calc.hpp"
#include "placement/reachability.hpp"
#include "stages/fill/repair_stage.hpp"
#include "stages/seals/seals.hpp"
#include "stages/water/water.hpp"

namespace brimsolt::stages::fill {

using grid::map_geometry::MapGeometry;
using Walk = MapGeometry::Walk;
using grid::tile_map::Occ;

// ---------------------------------------------------------------- predecessor map

Prev::Prev() : rows_(static_cast<std::size_t>(grid::cell_set::DOMAIN_ROWS)) {}

std::int32_t Prev::slot(Cell c) const {
    const auto& row = rows_[static_cast<std::size_t>(c.r)];
    return row.empty() ? UNSEEN : row[static_cast<std::size_t>(c.c)];
}

std::optional<Cell> Prev::of(Cell c) const {
    const std::int32_t i = slot(c);
    if (i < 0) return std::nullopt;
    return Cell{i / grid::cell_set::DOMAIN_COLS, i % grid::cell_set::DOMAIN_COLS};
}

void Prev::set(Cell c, std::optional<Cell> from) {
    auto& row = rows_[static_cast<std::size_t>(c.r)];
    if (row.empty()) row.assign(static_cast<std::size_t>(grid::cell_set::DOMAIN_COLS), UNSEEN);
    row[static_cast<std::size_t>(c.c)] = from ? static_cast<std::int32_t>(CellSet::square_index(*from)) : NONE;
}

void Prev::reset(Cell c) {
    auto& row = rows_[static_cast<std::size_t>(c.r)];
    if (!row.empty()) row[static_cast<std::size_t>(c.c)] = UNSEEN;
}

namespace {

// The kinds a bridge may displace: blockers and decoration, never an object of value.
const std::set<std::string, std::less<>>& BRIDGEABLE() {
    static const std::set<std::string, std::less<>> kinds = {"filler_obstacle", "landmark",    "landscape",
                                                             "decorative",      "filler_decor", "system_object"};
    return kinds;
}

bool bridgeable(const MapState& ctx, Cell c) {
    const auto kind = ctx.cell_type().find(c);
    return kind == ctx.cell_type().end() || BRIDGEABLE().count(kind->second) != 0;
}

// "type[/subtype]@(r, c)" of at most four entries, then " ..." when there are more.
template <class Item, class Describe>
std::string list_of(const std::vector<Item>& items, Describe&& describe) {
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < 4; ++i) {
        if (i) out += ", ";
        out += describe(items[i]);
    }
    if (items.size() > 4) out += " ...";
    return out;
}

// One 0-1 search from `comp` to `main` over `passable`: entering a body cell costs 1. Body
// cells that `may_cross` refuses are never entered, nor cells of `avoid`. `walked`, when
// given, receives every cell the search reached. A free step goes to the front of the queue,
// which the first-in first-out walk cannot do, so the search keeps its own deque.
template <class MayCross>
Bridge search(const CellSet& comp, const CellSet& main, const CellSet& passable, const CellSet& body,
              const CellSet& avoid, MayCross&& may_cross, CellSet* walked = nullptr) {
    Bridge out;
    constexpr int INF = std::numeric_limits<int>::max();
    // Steps by row of the square, a row made when the search first reaches it.
    std::vector<std::vector<int>> dist_rows(static_cast<std::size_t>(grid::cell_set::DOMAIN_ROWS));
    const auto dist_at = [&](Cell c) -> int& {
        auto& row = dist_rows[static_cast<std::size_t>(c.r)];
        if (row.empty()) row.assign(static_cast<std::size_t>(grid::cell_set::DOMAIN_COLS), INF);
        return row[static_cast<std::size_t>(c.c)];
    };
    std::deque<Cell> dq;
    for (const Cell& c : comp) {
        dist_at(c) = 0;
        out.prev.set(c, std::nullopt);
        dq.push_back(c);
        if (walked) walked->insert(c);
    }
    while (!dq.empty()) {
        const Cell cur = dq.front();
        dq.pop_front();
        if (main.contains(cur)) {
            out.hit = cur;
            break;
        }
        const int d = dist_at(cur);
        for (const Cell& o : data::rmg_dirs::_4NB) {
            const Cell nb = cur + o;
            if (!passable.contains(nb) || avoid.contains(nb)) continue;
            const bool in_body = body.contains(nb);
            if (in_body && !may_cross(nb)) continue;
            const int nd = in_body ? d + 1 : d;
            int& slot = dist_at(nb);
            if (nd >= slot) continue;
            slot = nd;
            out.prev.set(nb, cur);
            if (walked) walked->insert(nb);
            if (nd == d)
                dq.push_front(nb);
            else
                dq.push_back(nb);
        }
    }
    return out;
}

// The body cells of the way from `hit` back into `comp`.
std::vector<Cell> crossed_of(const Bridge& b, const CellSet& comp, const CellSet& body) {
    std::vector<Cell> crossed;
    std::optional<Cell> node = b.hit;
    while (node && !comp.contains(*node)) {
        if (body.contains(*node)) crossed.push_back(*node);
        node = b.prev.of(*node);
    }
    return crossed;
}

// The 3 x 3 block round the cell holds the nearest member (Chebyshev rings up to `rad`,
// rows then columns ascending within a ring).
std::optional<Cell> near_in(Cell cell, const CellSet& members, int rad = 3) {
    for (int d = 0; d <= rad; ++d)
        for (int dr = -d; dr <= d; ++dr)
            for (int dc = -d; dc <= d; ++dc)
                if (members.contains(Cell{cell.r + dr, cell.c + dc})) return Cell{cell.r + dr, cell.c + dc};
    return std::nullopt;
}


// The water no boat sails: the ponds, and the water a road parts from the sea, as the boats
// find them (empty on a map without sea).
CellSet unsailed_water(MapState& ctx) {
    CellSet out = ctx.water_cells();
    if (out.empty()) return out;
    for (const CellSet& basin : water::_sailed_basins(ctx)) out -= basin;
    return out;
}

// The guard of a way the fill opens between zones, seated as the sealing seats its guards.
struct StrayGuard : seals::SealSteps {
    bool seat(MapState& ctx, Cell cell, double value, const domain::ZoneId& zone) {
        return guard_cell(ctx, cell, value, zone, false);
    }
};

}  // namespace

// ---------------------------------------------------------------- services

std::vector<Cell> FillStage::flood_starts(const MapState& ctx) { return placement::reachability::flood_starts(ctx); }

std::int64_t FillStage::fill_area(MapState& ctx, const CellSet& cells, int soil, const CellSet& fringe,
                                  const CellSet& protect) {
    return blocker_fill_.fill_area(ctx, cells, soil, fringe, protect);
}

void FillStage::build_occupancy(MapState& ctx) { layout::geometry_regions::build_occupancy(ctx); }

bool FillStage::_barrier_adjacent(const MapState& ctx, Cell cell) {
    for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
            const auto it = ctx.region().find(Cell{cell.r + dr, cell.c + dc});
            if (it != ctx.region().end() && it->second.is_barrier()) return true;
        }
    return false;
}

// ---------------------------------------------------------------- bridging

Bridge FillStage::_bridge_through_bodies(MapState& ctx, const CellSet& comp, const CellSet& main,
                                         const CellSet& universe, const CellSet& body,
                                         const CellSet& barrier_block, CellSet* no_way) {
    // The sea a boat sails is crossed as the free way crosses it; a pond is not.
    const CellSet passable = universe - barrier_block - unsailed_water(ctx);
    CellSet seals = ctx.cells->seal_stones;
    seals &= passable;
    const auto scenery = [&](Cell c) { return bridgeable(ctx, c); };
    // Each search makes its own predecessor map; none is made for nothing.
    Bridge b = seals.empty() ? search(comp, main, passable, body, {}, scenery)
                             : search(comp, main, passable, body, seals, scenery);
    if (!b.hit && !seals.empty()) b = search(comp, main, passable, body, {}, scenery);
    if (!b.hit) {
        // Name the objects of value that a bridge would have had to take away.
        CellSet walked;
        const Bridge any = search(comp, main, passable, body, {}, [](Cell) { return true; }, no_way ? &walked : nullptr);
        if (!any.hit && no_way) *no_way = std::move(walked);
        if (any.hit) {
            std::vector<Cell> spared;
            for (const Cell& c : crossed_of(any, comp, body)) {
                if (bridgeable(ctx, c)) continue;
                const Cell anchor = ctx.cells->owner_of(c).value_or(c);
                if (std::find(spared.begin(), spared.end(), anchor) == spared.end()) spared.push_back(anchor);
            }
            core::console() << "    fill: no bridge for a " << comp.size()
                            << "-cell component without displacing objects of value; spared " << spared.size()
                            << " object(s): " << list_of(spared, [&](Cell a) {
                                   const auto kind = ctx.cell_type().find(a);
                                   const auto sub = ctx.cell_subtype().find(a);
                                   std::string t = kind == ctx.cell_type().end() ? "?" : kind->second;
                                   if (sub != ctx.cell_subtype().end() && !sub->second.empty()) t += "/" + sub->second;
                                   return t + "@" + cell_text(a);
                               })
                            << "\n";
        }
        return b;
    }
    const std::vector<Cell> crossed = crossed_of(b, comp, body);
    const std::vector<placement::Displaced> gone =
        crossed.empty() ? std::vector<placement::Displaced>{} : placement::displace_objects(ctx, crossed);
    auto& out = core::console();
    out << "    fill: bridged a " << comp.size() << "-cell component through " << crossed.size()
        << " body cell(s); displaced " << gone.size() << " object(s)";
    if (!gone.empty())
        out << ": " << list_of(gone, [](const placement::Displaced& d) {
            return d.kind + (d.subtype.empty() ? "" : "/" + d.subtype) + "@" + cell_text(d.anchor);
        });
    out << "\n";
    return b;
}

Bridge FillStage::_bridge_through_barrier(MapState& ctx, const CellSet& comp, const CellSet& main,
                                          const CellSet& universe, const CellSet& body,
                                          const CellSet& barrier_block) {
    // The zones of the component, in the order of its cells.
    std::vector<domain::ZoneId> zones;
    for (const Cell& c : comp) {
        const auto it = ctx.region().find(c);
        if (it == ctx.region().end() || !it->second.is_zone()) continue;
        if (std::find(zones.begin(), zones.end(), it->second.zone_id()) == zones.end())
            zones.push_back(it->second.zone_id());
    }
    // Whether some cell of the 3 x 3 block round `c` passes `test`.
    const auto around = [](Cell c, auto&& test) {
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc)
                if (test(Cell{c.r + dr, c.c + dc})) return true;
        return false;
    };
    const auto of_other_zone = [&](Cell n, const domain::ZoneId& zone) {
        const auto it = ctx.region().find(n);
        return it != ctx.region().end() && it->second.is_zone() && it->second.zone_id() != zone;
    };
    const auto of_zone = [&](Cell n, const domain::ZoneId& zone) {
        const auto it = ctx.region().find(n);
        return it != ctx.region().end() && it->second.is_zone() && it->second.zone_id() == zone;
    };
    // A barrier cell whose 3 x 3 block holds ground of `zone` and of no other zone, and of a
    // gate line only cells beside that zone's ground (a way joining a link's line midway would
    // pass its guard by): opened, it joins nothing but the zone's own ground.
    const CellSet no_lines;
    const CellSet& lines = ctx._gate_lines ? *ctx._gate_lines : no_lines;
    const auto of_zone_only = [&](Cell c, const domain::ZoneId& zone) {
        return !around(c, [&](Cell n) {
            if (of_other_zone(n, zone)) return true;
            return lines.contains(n) && !around(n, [&](Cell m) { return of_zone(m, zone); });
        });
    };
    const CellSet& water = ctx.water_cells();
    const CellSet seals = ctx.cells->seal_stones;
    // The way through the barrier cells of `crossable` (and blockers and decoration), opened,
    // with a guard of `guarded` on it when given; none when there is no such way.
    const auto bridge_over = [&](const CellSet& crossable, const std::string& through,
                                 const domain::ZoneId* guarded) -> std::optional<Bridge> {
        if (crossable.empty()) return std::nullopt;
        CellSet passable = universe - barrier_block;
        passable -= water;
        passable |= crossable;
        CellSet paid = body;
        paid |= crossable;
        const auto may_cross = [&](Cell c) { return crossable.contains(c) || bridgeable(ctx, c); };
        Bridge b = search(comp, main, passable, paid, seals, may_cross);
        if (!b.hit) return std::nullopt;
        std::vector<Cell> opened;
        std::vector<Cell> bodies;
        for (const Cell& c : crossed_of(b, comp, paid)) (crossable.contains(c) ? opened : bodies).push_back(c);
        const std::vector<placement::Displaced> gone =
            bodies.empty() ? std::vector<placement::Displaced>{} : placement::displace_objects(ctx, bodies);
        // The opened cells pass the barrier as a gate line does: the sealing keeps them open.
        if (!ctx._gate_lines) ctx._gate_lines.emplace();
        ctx._gate_lines->insert(opened.begin(), opened.end());
        ctx._fill_bridges.insert(opened.begin(), opened.end());
        // A way between zones holds a fight: its guard stands on the opened cell nearest the
        // piece that takes one (else where the way meets the piece), as strong as the zone's
        // least guard.
        bool seated = false;
        if (guarded) {
            std::vector<Cell> seats(opened.rbegin(), opened.rend());
            std::optional<Cell> node = b.hit;
            while (node && !comp.contains(*node)) node = b.prev.of(*node);
            if (node) seats.push_back(*node);
            const double value = static_cast<double>(placement::guard_calc::zone_min_guarded(ctx, *guarded) + 1);
            StrayGuard steps;
            for (const Cell& c : seats)
                if (!ctx.cells->is_visit(c) && !ctx.cells->is_body(c) && steps.seat(ctx, c, value, *guarded)) {
                    seated = true;
                    break;
                }
        }
        auto& out = core::console();
        out << "    fill: bridged a " << comp.size() << "-cell component through " << opened.size()
            << " barrier cell(s) " << through << (seated ? ", guarded" : "") << "; displaced " << gone.size()
            << " object(s)";
        if (!gone.empty())
            out << ": " << list_of(gone, [](const placement::Displaced& d) {
                return d.kind + (d.subtype.empty() ? "" : "/" + d.subtype) + "@" + cell_text(d.anchor);
            });
        out << "\n";
        return b;
    };
    for (const domain::ZoneId& zone : zones) {
        CellSet crossable;
        barrier_block.for_each([&](Cell c) {
            if (!water.contains(c) && of_zone_only(c, zone)) crossable.insert(c);
        });
        if (auto b = bridge_over(crossable, "of zone " + zone.str(), nullptr)) return std::move(*b);
    }
    // A piece of a zone whose other ground the net reaches, walled in by the barrier of
    // other zones (a zone's stray piece beyond a neighbour), leads nowhere but to itself: it
    // is joined to one neighbour through barrier cells whose 3 x 3 blocks hold ground of the
    // piece and of that neighbour only, and no gate line, so the way joins no other ground;
    // its guard keeps the player out of the zone but past a fight.
    std::vector<domain::ZoneId> reached_zones;
    main.for_each([&](Cell c) {
        const auto it = ctx.region().find(c);
        if (it == ctx.region().end() || !it->second.is_zone()) return;
        if (std::find(reached_zones.begin(), reached_zones.end(), it->second.zone_id()) == reached_zones.end())
            reached_zones.push_back(it->second.zone_id());
    });
    const bool stray = std::all_of(zones.begin(), zones.end(), [&](const domain::ZoneId& z) {
        return std::find(reached_zones.begin(), reached_zones.end(), z) != reached_zones.end();
    });
    if (!stray || zones.empty()) return {};
    // The piece: the ground of the component's zones 4-joined to it. Holding ground the net
    // reaches, it is no stray.
    const CellSet piece = MapGeometry::flood(
        comp.to_vector(),
        [&](Cell c) {
            const auto it = ctx.region().find(c);
            return it != ctx.region().end() && it->second.is_zone() &&
                   std::find(zones.begin(), zones.end(), it->second.zone_id()) != zones.end();
        },
        false);
    if (!piece.is_disjoint(main)) return {};
    // Of the 3 x 3 block round `c`: no gate line, no ground of the piece's zones off the
    // piece, and ground of at most one other zone (`other`, when there is one).
    const auto beside_one = [&](Cell c, std::optional<domain::ZoneId>& other) {
        other.reset();
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) {
                const Cell n{c.r + dr, c.c + dc};
                if (lines.contains(n)) return false;
                if (piece.contains(n)) continue;
                const auto it = ctx.region().find(n);
                if (it == ctx.region().end() || !it->second.is_zone()) continue;
                const domain::ZoneId z = it->second.zone_id();
                if (std::find(zones.begin(), zones.end(), z) != zones.end()) return false;
                if (other && *other != z) return false;
                other = z;
            }
        return true;
    };
    // The cells each neighbour's crossing may take, and those beside no other zone, which
    // every crossing may take.
    std::vector<std::pair<domain::ZoneId, CellSet>> by_neighbour;
    CellSet between;
    barrier_block.for_each([&](Cell c) {
        std::optional<domain::ZoneId> z;
        if (water.contains(c) || !beside_one(c, z)) return;
        if (!z) {
            between.insert(c);
            return;
        }
        auto it = std::find_if(by_neighbour.begin(), by_neighbour.end(), [&](const auto& e) { return e.first == *z; });
        if (it == by_neighbour.end()) {
            by_neighbour.emplace_back(*z, CellSet{});
            it = std::prev(by_neighbour.end());
        }
        it->second.insert(c);
    });
    for (auto& [neighbour, crossable] : by_neighbour) {
        crossable |= between;
        if (auto b = bridge_over(crossable, "into zone " + neighbour.str(), &zones.front())) return std::move(*b);
    }
    return {};
}

// ---------------------------------------------------------------- render-space reconnection

Reconnection FillStage::_reconnect_town_corridors(MapState& ctx, CellSet& reach) {
    Reconnection out;
    if (ctx._road_halo) out.road_halo = *ctx._road_halo;
    const grid::render_occupancy::RenderOccupancy agg(ctx);
    // Nothing in this phase changes a cell's role: each cell's walkability is asked once.
    std::vector<std::int8_t> walk_memo(static_cast<std::size_t>(grid::cell_set::DOMAIN_ROWS) * grid::cell_set::DOMAIN_COLS, -1);
    const auto walkable = [&](Cell c) {
        if (!grid::cell_set::in_domain(c)) return agg.walkable(c.r, c.c);
        std::int8_t& known = walk_memo[CellSet::square_index(c)];
        if (known < 0) known = agg.walkable(c.r, c.c) ? 1 : 0;
        return known == 1;
    };
    CellSet approach = ctx.cells->cells_with(Occ::SAFE_ZONE);
    for (const Cell& v : ctx.cells->cells_with(Occ::VISIT_CELLS))
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) approach.insert(Cell{v.r + dr, v.c + dc});
    // The render net: walkable cells of the reach and of the approaches.
    CellSet net = reach;
    net |= approach;
    const CellSet render_net = grid::render_occupancy::walkable_among(ctx, net);
    std::vector<Cell> seeds;
    for (const Cell& c : reach)
        if (render_net.contains(c)) seeds.push_back(c);
    out.render_protect = placement::reachability::strict_reach(ctx, seeds, render_net);
    CellSet& protect = out.render_protect;

    const CellSet gate_set = ctx._gate_lines ? *ctx._gate_lines : CellSet{};
    const char* off_env = std::getenv("RMG_NO_RENDER_RECONNECT");
    const bool off = off_env && *off_env;
    // The visit cells are already work cells, which coincide with the game's frame; the
    // further shift by (1, 1) below is deliberate: the seeds are sought round the shifted
    // point, as the game's own corridor check does.
    const auto shifted_visit = [&](Cell pos) {
        const auto v = ctx.anchor_visit().find(pos);
        const Cell door = v == ctx.anchor_visit().end() ? pos : v->second;
        return door + MapGeometry::WORK_SHIFT;
    };
    Cell center_spot{ctx.cr, ctx.cc};
    if (ctx.center)
        if (const auto it = ctx.town_pos.find(*ctx.center); it != ctx.town_pos.end() && !it->second.empty())
            center_spot = it->second.front();
    const auto cseed = near_in(shifted_visit(center_spot), protect);
    CellSet carved;
    int corridors = 0;
    if (cseed && !off) {
        // The seeds are cells of `protect`, so each walk over its 4-connected part holds its seed.
        CellSet main_comp = placement::reachability::strict_reach(ctx, {*cseed}, protect);
        // Asked once a cell, as the walkability.
        std::vector<std::int8_t> ok_memo(walk_memo.size(), -1);
        const auto corridor_ok = [&](Cell c) {
            const auto ask = [&] {
                if (gate_set.contains(c)) return true;
                if (!walkable(c)) return false;
                return !_barrier_adjacent(ctx, c);
            };
            if (!grid::cell_set::in_domain(c)) return ask();
            std::int8_t& known = ok_memo[CellSet::square_index(c)];
            if (known < 0) known = ask() ? 1 : 0;
            return known == 1;
        };
        // One predecessor map for every walk, its marks taken back after each.
        Prev prev;
        std::vector<Cell> marked;
        for (const auto& [zone, positions] : ctx.town_pos) {
            for (const Cell& pos : positions) {
                const auto gseed = near_in(shifted_visit(pos), protect);
                if (!gseed || main_comp.contains(*gseed)) continue;
                prev.set(*gseed, std::nullopt);
                marked.assign(1, *gseed);
                std::optional<Cell> hit;
                MapGeometry::breadth_first(
                    {*gseed}, data::rmg_dirs::_4NB,
                    [&](Cell cur) {
                        if (!main_comp.contains(cur)) return Walk::enter;
                        hit = cur;
                        return Walk::stop;
                    },
                    [&](Cell cur, Cell n) {
                        if (!ctx.geo().in_diamond(n.r, n.c) || prev.has(n)) return Walk::skip;
                        if (!protect.contains(n) && !corridor_ok(n)) return Walk::skip;
                        prev.set(n, cur);
                        marked.push_back(n);
                        return Walk::enter;
                    });
                if (hit) {
                    ++corridors;
                    for (std::optional<Cell> c = hit; c; c = prev.of(*c)) {
                        if (!protect.contains(*c)) carved.insert(*c);
                        protect.insert(*c);
                        reach.insert(*c);
                    }
                    main_comp |= placement::reachability::strict_reach(ctx, {*gseed}, protect);
                }
                for (const Cell& c : marked) prev.reset(c);
            }
        }
    }
    if (!carved.empty())
        core::console() << "    render-reconnect: carved " << carved.size() << " cells to un-wall " << corridors
                        << " town corridor(s)\n";
    return out;
}

// ---------------------------------------------------------------- the stage

void FillStage::run(MapState& ctx) {
    auto& cells = *ctx.cells;
    // Phase 1: joining.
    build_occupancy(ctx);
    CellSet universe;
    CellSet barrier;  // the barrier cells of the region map
    // Each universe cell's soil, worked out here while the region map is walked anyway: a
    // zone's soil is asked once a zone, a barrier cell's once a side.
    std::vector<std::pair<domain::ZoneId, int>> zone_soils;
    const auto soil_of_zone = [&](const domain::ZoneId& z) {
        for (const auto& [id, soil] : zone_soils)
            if (id == z) return soil;
        zone_soils.emplace_back(z, ctx._zone_soil(z));
        return zone_soils.back().second;
    };
    const auto soil_of = [&](Cell c, const domain::RegionValue& region) {
        if (region.is_zone()) return soil_of_zone(region.zone_id());
        if (ctx.barrier_side)
            if (const domain::ZoneId* side = ctx.barrier_side->find(c)) return soil_of_zone(*side);
        return 2;  // rough, for a barrier cell without a side
    };
    std::vector<int> square_soil(static_cast<std::size_t>(grid::cell_set::DOMAIN_ROWS) * grid::cell_set::DOMAIN_COLS, 0);
    core::OrderedMap<Cell, int> spilled_soil;  // universe cells outside the square (none on real maps)
    for (const auto& [c, region] : ctx.region()) {
        if (region.is_barrier()) barrier.insert(c);
        if (!region.is_zone() && !region.is_barrier()) continue;
        universe.insert(c);
        if (grid::cell_set::in_domain(c))
            square_soil[CellSet::square_index(c)] = soil_of(c, region);
        else
            spilled_soil.insert_or_assign(c, soil_of(c, region));
    }
    const auto universe_soil = [&](Cell c) {
        return grid::cell_set::in_domain(c) ? square_soil[CellSet::square_index(c)] : spilled_soil.find(c)->second;
    };
    // _barrier_adjacent over the set.
    const auto barrier_adjacent = [&](Cell cell) {
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc)
                if (barrier.contains(Cell{cell.r + dr, cell.c + dc})) return true;
        return false;
    };
    const CellSet visits = cells.cells_with(Occ::VISIT_CELLS);
    const CellSet roads = cells.cells_with(Occ::ROAD);
    const CellSet body = cells.cells_with(Occ::PLACED) - visits - roads;
    CellSet walk = cells.cells_with(Occ::FREE_PATHS | Occ::VISIT_CELLS | Occ::ROAD | Occ::GUARD) - body;
    walk &= universe;
    // The network is the walkers': skeleton cells that the sea took are no ground to join by.
    walk -= ctx.water_cells();
    CellSet barrier_block = barrier;
    if (ctx._gate_lines) barrier_block -= *ctx._gate_lines;
    // Nor are the barrier cells of the walk that the sealing of the map frame closes (all but
    // the gate lines, guards and visit cells): the network is joined without them, and those
    // beside it are kept open with it until that pass.
    CellSet sealed_later = walk;
    sealed_later &= barrier_block;
    sealed_later -= visits;
    sealed_later -= cells.cells_with(Occ::GUARD);
    const CellSet walk_till_sealed = walk;
    walk -= sealed_later;

    std::vector<Cell> seeds;
    for (const Cell& s : flood_starts(ctx)) {
        if (walk.contains(s)) {
            seeds.push_back(s);
            continue;
        }
        for (const Cell& o : data::rmg_dirs::_8NB)
            if (walk.contains(s + o)) {
                seeds.push_back(s + o);
                break;
            }
    }
    std::optional<Cell> fallback;
    if (seeds.empty()) {
        long long best = 0;
        for (const Cell& c : walk) {
            const long long d = std::abs(c.r - ctx.cr) + std::abs(c.c - ctx.cc);
            if (!fallback || d < best) fallback = c, best = d;
        }
    }

    CellSet reach;
    // The parts of the skeleton on the shore that no way joins to the net (the sea a boat
    // sails neither) and that hold nothing to visit: ground no player reaches, which the fill
    // closes like any other. A part inland waits for the repair's corridor.
    CellSet cut_off;
    const auto touches_water = [&](const CellSet& comp) {
        const CellSet& sea = ctx.water_cells();
        if (sea.empty()) return false;
        for (const Cell& c : comp)
            for (const Cell& d : data::rmg_dirs::_8NB)
                if (sea.contains(c + d)) return true;
        return false;
    };
    if (!walk.empty()) {
        // The parts of the walkable ground, in ascending order of their least cell.
        std::vector<CellSet> comps;
        const placement::reachability::Parts parts(walk);
        for (std::size_t k = 0; k < parts.size(); ++k) comps.push_back(parts.cells_of(k));
        // The main net is the part that holds the first start; a part that holds another
        // town is bridged to it like any other, so no town keeps a net of its own.
        CellSet main;
        std::optional<std::size_t> main_index;
        const Cell first = seeds.empty() ? *fallback : seeds.front();
        for (std::size_t i = 0; i < comps.size(); ++i) {
            if (!comps[i].contains(first)) continue;
            main = comps[i];
            main_index = i;
            break;
        }
        const CellSet open_ground = universe - body - barrier_block;
        const CellSet allowed = open_ground - ctx.water_cells();
        // Across the sea only where a boat sails: a pond (or water a road parts from the sea)
        // gets no boat, so ground that only a pond joins to the net is not joined by it.
        const CellSet allowed_wet = open_ground - unsailed_water(ctx);

        // A part that holds one end of a far link whose other end the main net reaches is
        // joined through the link, with no way over the ground.
        std::vector<bool> joined(comps.size(), false);
        if (main_index) joined[*main_index] = true;
        const auto far_links = placement::reachability::far_link_ends(ctx);
        for (bool grew = !far_links.empty(); grew;) {
            grew = false;
            for (std::size_t i = 0; i < comps.size(); ++i) {
                if (joined[i]) continue;
                for (const auto& [a, b] : far_links) {
                    const bool across = (placement::reachability::at_or_beside(main, a) && placement::reachability::at_or_beside(comps[i], b)) ||
                                        (placement::reachability::at_or_beside(main, b) && placement::reachability::at_or_beside(comps[i], a));
                    if (!across) continue;
                    main |= comps[i];
                    joined[i] = grew = true;
                    break;
                }
            }
        }
        // Cells from which no search reaches the main net, not even through objects of value.
        // Every step of every search is decided by the cell stepped on, and the widest search
        // steps on every cell the others may: a part lying wholly among them finds no way
        // either, until the net grows into them.
        CellSet no_way;
        // The free ways' predecessors, shared by the parts and put back after each walk.
        Bridge free_way;
        std::vector<Cell> queue;
        for (std::size_t i = 0; i < comps.size(); ++i) {
            if (joined[i]) continue;
            const CellSet& comp = comps[i];
            const bool walled_in = !no_way.empty() && comp.is_subset_of(no_way);
            std::optional<Bridge> found;
            const Bridge* way = &free_way;
            // A free way: breadth first from every cell of the component at once.
            const auto free_search = [&](const CellSet& open) {
                queue.clear();
                for (const Cell& c : comp) {
                    free_way.prev.set(c, std::nullopt);
                    queue.push_back(c);
                }
                free_way.hit.reset();
                MapGeometry::breadth_first_in(
                    queue, data::rmg_dirs::_4NB,
                    [&](Cell cur) {
                        if (!main.contains(cur)) return Walk::enter;
                        free_way.hit = cur;
                        return Walk::stop;
                    },
                    [&](Cell cur, Cell n) {
                        if (free_way.prev.has(n) || !open.contains(n)) return Walk::skip;
                        free_way.prev.set(n, cur);
                        return Walk::enter;
                    });
                if (!free_way.hit)
                    for (const Cell& c : queue) free_way.prev.reset(c);
            };
            if (!walled_in) {
                // Over land first; a part that only the sea joins to the net (an island) is
                // joined across it, as a boat does.
                free_search(allowed);
                if (!free_way.hit && !ctx.water_cells().empty()) free_search(allowed_wet);
                if (!free_way.hit) {
                    CellSet walled;
                    found = _bridge_through_bodies(ctx, comp, main, universe, body, barrier_block, &walled);
                    way = &*found;
                    no_way |= walled;
                }
            }
            bool apart = walled_in || !way->hit;
            CellSet comp_visits;
            if (apart) {
                for (const Cell& c : comp)
                    if (cells.is_visit(c)) comp_visits.insert(c);
                // Ground that the barrier alone parts from the net (a zone cut in two where its
                // neck met the barrier) is joined through the barrier of its own zone, when it
                // holds something to visit or is as large as a pocket the repair would open.
                if (!comp_visits.empty() || comp.size() >= static_cast<std::size_t>(repair::_MIN_POCKET)) {
                    found = _bridge_through_barrier(ctx, comp, main, universe, body, barrier_block);
                    way = &*found;
                    apart = !way->hit;
                }
            }
            if (apart) {
                if (comp_visits.empty()) {
                    if (touches_water(comp)) cut_off |= comp;
                    continue;
                }
                if (!fill::state(ctx)._fill_orphans) fill::state(ctx)._fill_orphans.emplace();
                fill::state(ctx)._fill_orphans->push_back({comp, comp_visits});
                core::console() << "    fill: " << comp.size() << "-cell component has no bridge to the main net ("
                                << comp_visits.size()
                                << " visit tile(s) inside) \u2014 RepairStage will be asked for it\n";
                continue;
            }
            CellSet grown = comp;
            for (std::optional<Cell> c = way->hit; c && !comp.contains(*c); c = way->prev.of(*c)) grown.insert(*c);
            if (way == &free_way)
                for (const Cell& c : queue) free_way.prev.reset(c);
            if (!no_way.empty() && !no_way.is_disjoint(grown)) no_way.clear();
            main |= grown;
        }
        // The barrier cells of the walk in the parts the net reaches stay open with it until
        // the sealing.
        if (!sealed_later.empty()) {
            const placement::reachability::Parts till_sealed(walk_till_sealed);
            CellSet kept;
            for (std::size_t k = 0; k < till_sealed.size(); ++k) {
                const Cell* from = till_sealed.cells_begin(k);
                const Cell* to = till_sealed.cells_end(k);
                if (std::none_of(from, to, [&](Cell c) { return main.contains(c); })) continue;
                for (const Cell* c = from; c != to; ++c)
                    if (sealed_later.contains(*c)) kept.insert(*c);
            }
            main |= kept;
        }
        reach = std::move(main);
    }

    // Phase 2: the town corridors of the game's own view.
    const Reconnection rc = _reconnect_town_corridors(ctx, reach);

    // Phase 3: the final fill.
    CellSet fill_cells;
    // One bucket a soil, in the order of each soil's first cell.
    std::vector<std::pair<int, CellSet>> buckets;
    // The flags this phase reads, in bulk: nothing is written before the fill itself.
    const CellSet taken = cells.cells_with(Occ::PLACED | Occ::ROAD | Occ::GUARD);
    const CellSet skeleton = cells.cells_with(Occ::FREE_PATHS);
    CellSet blocked = cells.cells_with(Occ::SOLID | Occ::OBJ_BODY | Occ::OBSTACLE);
    blocked -= cells.cells_with(Occ::WALK_ONTO);  // blocks_foot in bulk
    // Water, the network, taken cells and the road halo stay open; protected and skeleton
    // cells too, unless the barrier is beside them.
    CellSet candidates = universe;
    candidates -= ctx.water_cells();
    candidates -= reach;
    candidates -= taken;
    candidates -= rc.road_halo;
    std::size_t bucket = 0;  // the last cell's bucket
    candidates.for_each([&](Cell c) {
        const bool kept =
            rc.render_protect.contains(c) || (skeleton.contains(c) && !body.contains(c) && !cut_off.contains(c));
        if (kept && !barrier_adjacent(c)) return;
        const int soil = universe_soil(c);
        if (buckets.empty() || buckets[bucket].first != soil) {
            bucket = 0;
            while (bucket < buckets.size() && buckets[bucket].first != soil) ++bucket;
            if (bucket == buckets.size()) buckets.emplace_back(soil, CellSet{});
        }
        fill_cells.insert(c);
        buckets[bucket].second.insert(c);
    });
    // Keep one shoulder of every diagonal link of the network open.
    std::int64_t unpinched = 0;
    // A cell whose shoulders are open in a row or in a column pinches nothing. Cells only
    // open as this goes, so cells closed at the start are a safe first test.
    std::vector<std::uint8_t> closed(static_cast<std::size_t>(grid::cell_set::DOMAIN_ROWS) * grid::cell_set::DOMAIN_COLS, 0);
    fill_cells.for_each([&](Cell c) {
        if (grid::cell_set::in_domain(c)) closed[CellSet::square_index(c)] = 1;
    });
    blocked.for_each([&](Cell c) {
        if (grid::cell_set::in_domain(c)) closed[CellSet::square_index(c)] = 1;
    });
    // Water is no shoulder for a walker either: a diagonal step between a filler and the sea
    // is as shut as one between two fillers.
    const CellSet& water = ctx.water_cells();
    water.for_each([&](Cell c) {
        if (grid::cell_set::in_domain(c)) closed[CellSet::square_index(c)] = 1;
    });
    const auto pinches_nothing = [&](Cell c) {
        if (c.r < 1 || c.c < 1 || c.r + 1 >= grid::cell_set::DOMAIN_ROWS || c.c + 1 >= grid::cell_set::DOMAIN_COLS) return false;
        const std::size_t i = CellSet::square_index(c);
        const std::size_t row = grid::cell_set::DOMAIN_COLS;
        return !((closed[i - row] | closed[i + row]) & (closed[i - 1] | closed[i + 1]));
    };
    for (const Cell& c : reach) {
        if (pinches_nothing(c)) continue;
        for (const Cell d : {Cell{-1, -1}, Cell{-1, 1}, Cell{1, -1}, Cell{1, 1}}) {
            if (!reach.contains(c + d)) continue;
            const Cell sh1{c.r + d.r, c.c};
            const Cell sh2{c.r, c.c + d.c};
            const auto open = [&](Cell s) {
                return !fill_cells.contains(s) && !blocked.contains(s) && !water.contains(s);
            };
            if (open(sh1) || open(sh2)) continue;
            const Cell keep = fill_cells.contains(sh1) ? sh1 : sh2;
            if (!fill_cells.contains(keep)) continue;
            fill_cells.erase(keep);
            for (auto& [soil, set] : buckets) set.erase(keep);
            ++unpinched;
        }
    }
    if (unpinched > 0)
        core::console() << "    fill: kept " << unpinched
                        << " cell(s) open \u2014 filling them would have pinched a diagonal link shut\n";
    CellSet fringe;
    for (const Cell& c : fill_cells)
        for (const Cell& o : data::rmg_dirs::_4NB)
            if (reach.contains(c + o)) {
                fringe.insert(c);
                break;
            }
    std::int64_t total = 0;
    for (const auto& [soil, set] : buckets) {
        CellSet own_fringe = fringe;
        own_fringe &= set;
        total += fill_area(ctx, set, soil, own_fringe, reach);
    }
    fill::state(ctx)._fill_count = total;
    fill::state(ctx)._walkable_count = static_cast<std::int64_t>(reach.size());
}

FillState& state(const MapState& ctx) {
    if (!ctx._fill) ctx._fill = std::make_shared<FillState>();
    return *ctx._fill;
}

}  // namespace brimsolt::stages::fill

namespace brimsolt::stages::fill {

void stage_fill(generator::MapState& ctx) { generator::run_fresh<FillStage>(ctx); }

}  // namespace brimsolt::stages::fill
