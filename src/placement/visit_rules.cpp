/*
 * Judges an anchor cell by the object's doors and guard, and searches a zone for the first anchor
 * that passes. _spot_guarded orders the zone's placeable cells, thins them with the free-space,
 * footprint and gate tests, and hands survivors to visit_rules_ok, which turns the anchor into a
 * door cell and runs the door, seat and sealing rules. Two offset bases meet here: an entry's
 * visit offsets are added to the anchor itself, while stored type offsets and guard cells count
 * from the cell one row up and one column left. Mixing them shifts every door or seat by (1, 1).
 */
#include "placement/visit_rules.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/cell_distance.hpp"
#include "core/errors.hpp"
#include "data/catalog.hpp"
#include "data/rmg_dirs.hpp"
#include "domain/objects.hpp"
#include "layout/region_grid.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/placement.hpp"
#include "placement/placers.hpp"

namespace brimsolt::placement {

using data::catalog::CatalogObject;
using layout::geometry_regions::detail::on_barrier;

// Matched by exact type name. Only the free-path test is waived: a mine's door on a road or an
// occupied cell is still refused.
const std::vector<std::string> DOOR_ON_NET_OK_ = {"town", "random_town", "mine", "shipyard", "lighthouse", "port"};

namespace {

// The empty set is static so that the returned reference outlives the call. With a set present,
// the reference points into the caller's optional.
const CellSet& or_empty(const std::optional<CellSet>& set) {
    static const CellSet none;
    return set ? *set : none;
}

// The visit offset of the object: the entry's, else the context's measured one, else (0, 0).
Cell visit_offset_of(const MapState& ctx, const std::string& type_name, const std::string& subtype,
                     const EntryPtr& entry) {
    std::optional<Cell> voff;
    if (entry) voff = CatalogObject(entry->json()).visit_offset();
    // An entry that has no visit offset falls through to the measured one, just as a missing entry
    // does.
    if (!voff) voff = ctx._visit_offset(type_name, subtype);
    return voff.value_or(Cell{0, 0});
}

bool barrier_door_rule_off() {
    const char* v = std::getenv("RMG_NO_BARRIER_DOOR_RULE");
    // Only the exact text "1" switches the rule off; unset, "0" or "true" leave it on.
    return v && std::strcmp(v, "1") == 0;
}

bool covers(Cell g, Cell v) { return core::chebyshev(g, v) <= 1; }

// Whether the square of radius `fp` round `anchor` holds a gate-clear cell.
bool touches_gate_square(const MapState& ctx, Cell anchor, int fp) {
    // Spares the scan when there is nothing to find: the square holds (2 * fp + 1) squared cells,
    // so fp 2 means 25 lookups.
    if (!ctx._gate_clear || ctx._gate_clear->empty()) return false;
    for (int dr = -fp; dr <= fp; ++dr)
        for (int dc = -fp; dc <= fp; ++dc)
            if (ctx._gate_clear->contains(Cell{anchor.r + dr, anchor.c + dc})) return true;
    return false;
}

}  // namespace

bool visit_rules_ok(const MapState& ctx, Cell spot, const std::string& type_name, const std::string& subtype,
                    const EntryPtr& entry, std::optional<Cell> voff_in) {
    const Cell voff = voff_in ? *voff_in : visit_offset_of(ctx, type_name, subtype, entry);
    const Cell v = spot + voff;
    const auto& cells = *ctx.cells;
    // The diamond test comes first, so the cell lookups on v run only for a cell inside the map.
    if (!ctx.geo().in_diamond(v.r, v.c)) return false;
    if (cells.is_occupied(v) || cells.is_road(v)) return false;
    const bool on_net_ok = domain::objects::is_walk_onto(type_name) ||
                           std::find(DOOR_ON_NET_OK_.begin(), DOOR_ON_NET_OK_.end(), type_name) != DOOR_ON_NET_OK_.end();
    if (!on_net_ok && ctx.free_paths().contains(v)) return false;
    if (!_near_net(ctx, v)) return false;
    if (!render_occupancy::visit_has_render_approach(ctx, v)) return false;
    if (!barrier_door_rule_off()) {
        // Each door counts here, not just the main one. The barrier is looked up at a door's _4NB
        // neighbours, not on the door's own cell.
        for (const Cell& d : _all_doors(ctx, spot, type_name, subtype, entry, voff))
            for (const Cell& n : data::rmg_dirs::_4NB)
                if (on_barrier(ctx, d + n)) return false;
    }
    if (!_guard_has_a_seat(ctx, v, spot, type_name, subtype, entry)) return false;
    return _visits_sealable(ctx, spot, entry, type_name, subtype);
}

std::vector<Cell> _all_doors(const MapState&, Cell spot, const std::string& type_name, const std::string& subtype,
                             const EntryPtr& entry, Cell voff) {
    std::vector<Cell> doors;
    if (entry)
        for (const Cell& o : CatalogObject(entry->json()).visit_offsets()) doors.push_back(spot + o);
    if (doors.empty()) {
        try {
            // Stored offset (1, 1) is the anchor itself: for spot (10, 10) it gives (10 - 1 + 1,
            // 10 - 1 + 1) = (10, 10).
            for (const Cell& o : data::catalog::visit_offsets_for(type_name, subtype))
                doors.push_back(Cell{spot.r - 1 + o.r, spot.c - 1 + o.c});
        } catch (const core::Error&) {
            doors.clear();
        }
    }
    // The list is never empty on return, so the barrier rule has at least one door to test.
    if (doors.empty()) doors.push_back(spot + voff);
    return doors;
}

bool _guard_has_a_seat(const MapState& ctx, Cell v, Cell spot, const std::string& type_name,
                       const std::string& subtype, const EntryPtr& entry) {
    const CellSet& no_guard = or_empty(ctx.no_guard_cells);
    const CellSet& water = ctx.water_cells();
    // The guard must share the door's ground: a door on water needs a water seat, a door on land a
    // land seat.
    const bool wet = water.contains(v);
    const auto& cells = *ctx.cells;
    const auto& geo = ctx.geo();
    // Diamond, free, off the roads and the no-guard cells, on the object's own ground.
    const auto seat_ok = [&](Cell c) {
        return geo.in_diamond(c.r, c.c) && !cells.is_occupied(c) && !cells.is_road(c) && !no_guard.contains(c) &&
               water.contains(c) == wet;
    };
    const Cell origin{spot.r - 1, spot.c - 1};
    std::vector<Cell> offs;
    if (entry) {
        // An error while reading the entry's guard cells counts as having none, so the type's
        // stored offsets are tried next.
        try {
            offs = _approach_guard_cells(CatalogObject(entry->json()).guard_cells().value_or(std::vector<Cell>{}), v,
                                         origin);
        } catch (const core::Error&) {
            offs.clear();
        }
    }
    if (offs.empty()) {
        try {
            offs = data::catalog::guard_offsets_for(type_name, subtype);
        } catch (const core::Error&) {
            offs.clear();
        }
    }
    // Once guard places are known, one of them must pass; there is no falling back to the cells
    // round the door. For spot (10, 10) the origin is (9, 9), so offset (3, 1) means the seat (12,
    // 10).
    if (!offs.empty())
        return std::any_of(offs.begin(), offs.end(), [&](Cell o) {
            const Cell c = origin + o;
            return seat_ok(c) && !on_barrier(ctx, c);
        });
    // Without guard places the guard stands beside the door; the barrier may serve here.
    return std::any_of(data::rmg_dirs::_8NB.begin(), data::rmg_dirs::_8NB.end(), [&](Cell d) { return seat_ok(v + d); });
}

bool _visits_sealable(const MapState& ctx, Cell spot, const EntryPtr& entry, const std::string& type_name,
                      const std::string& subtype) {
    std::vector<Cell> offs, gcells;
    if (entry) {
        const CatalogObject cat(entry->json());
        offs = cat.visit_offsets();
        gcells = cat.guard_cells().value_or(std::vector<Cell>{});
    } else {
        if (type_name.empty()) return true;
        // Subtracting one brings stored offsets to the anchor base of the entry's offsets, so both
        // branches can be added to spot below: (2, 1) becomes (1, 0).
        for (const Cell& o : data::catalog::visit_offsets_for(type_name, subtype)) offs.push_back(Cell{o.r - 1, o.c - 1});
        gcells = data::catalog::guard_offsets_for(type_name, subtype);
    }
    // A single door leaves no spare approach to close, and without guard cells there is no seat to
    // measure from.
    if (offs.size() < 2 || gcells.empty()) return true;
    std::vector<Cell> visits;
    for (const Cell& o : offs) visits.push_back(spot + o);
    const Cell origin{spot.r - 1, spot.c - 1};
    std::vector<Cell> seats;
    // The first visit cell is passed as the door, so the order of offs matters. The results are
    // relative to origin and become map cells here.
    for (const Cell& o : _approach_guard_cells(gcells, visits[0], origin)) seats.push_back(origin + o);
    const CellSet& gate_clear = or_empty(ctx._gate_clear);
    const auto& cells = *ctx.cells;
    // An open approach that no wall may close.
    const auto unwallable = [&](Cell c) {
        // Such a cell is closed already and needs no wall.
        if (!ctx.geo().in_diamond(c.r, c.c) || cells.blocks_foot(c)) return false;
        if (cells.is_road(c) || on_barrier(ctx, c) || cells.is_visit(c)) return true;
        // A gate-clear cell also protects its surroundings: one at (5, 5) makes open cells from
        // (4, 4) to (6, 6) unwallable.
        if (!gate_clear.empty())
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc)
                    if (gate_clear.contains(Cell{c.r + dr, c.c + dc})) return true;
        return false;
    };
    // The seat is not chosen yet, so each one must work. With seat (12, 10) and doors (11, 10) and
    // (11, 13), the first door is one step away and covered; the second is three away, so a single
    // unwallable neighbour of it refuses the spot.
    for (const Cell& g : seats)
        for (const Cell& v : visits) {
            if (covers(g, v)) continue;
            for (const Cell& d : data::rmg_dirs::_8NB)
                if (unwallable(v + d)) return false;
        }
    return true;
}

// ---------------------------------------------------------------- the guarded-object search

namespace {

// The cells by ascending Manhattan distance from `near`, ties in their given order (the order
// of a stable sort), counted into place in one pass when the distances span no more than a
// few times the cells.
std::vector<Cell> nearest_first(const std::vector<Cell>& cells, Cell near) {
    const auto dist = [near](Cell a) {
        // Widened to 64 bits before subtracting, so that distant coordinates cannot overflow.
        return std::abs(std::int64_t{a.r} - near.r) + std::abs(std::int64_t{a.c} - near.c);
    };
    std::int64_t top = 0;
    for (const Cell& c : cells) top = std::max(top, dist(c));
    // The counting table grows with the largest distance, not with the number of cells. For 100
    // cells the limit is 4 * 100 + 4096 = 4496; beyond it a stable sort gives the same order
    // without the large table.
    if (top > 4 * static_cast<std::int64_t>(cells.size()) + 4096) {
        std::vector<Cell> out = cells;
        std::stable_sort(out.begin(), out.end(), [&](Cell a, Cell b) { return dist(a) < dist(b); });
        return out;
    }
    // After the running sum, start[d] is the number of cells nearer than d, hence the first slot
    // for distance d. Distances 2, 0, 2 give start = 0, 1, 1, 3 and land in slots 1, 0, 2.
    std::vector<std::size_t> start(static_cast<std::size_t>(top) + 2, 0);
    for (const Cell& c : cells) ++start[static_cast<std::size_t>(dist(c)) + 1];
    for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    std::vector<Cell> out(cells.size());
    for (const Cell& c : cells) out[start[static_cast<std::size_t>(dist(c))]++] = c;
    return out;
}

}  // namespace

std::optional<Cell> _spot_guarded(MapState& ctx, const ZoneId& z, const std::string& type_name,
                                  const SpotGuardedOptions& o) {
    const Cell voff = visit_offset_of(ctx, type_name, o.subtype, o.entry);
    std::optional<std::vector<Cell>> body_cells;
    try {
        body_cells = data::catalog::footprint_cells_rel(type_name, o.subtype);
    } catch (const core::LookupError&) {
        body_cells.reset();  // no catalogue body: the free-space test's default body
    }
    std::vector<Cell> sorted;
    if (o.near) sorted = nearest_first(_zone_placeable(ctx, z), *o.near);
    // The first anchor to pass wins, so this order decides the result. sorted lives in the
    // function's scope to keep the reference valid through the loop.
    const std::vector<Cell>& order = o.near ? sorted : _zone_placeable(ctx, z);
    // The free test of every candidate, its geometry and edge set prepared once.
    const FreeGeometry& geom = prepared_free_geom(ctx, o.pad, 0, std::nullopt, body_cells);
    const PreparedOptions free{.region = z, .avoid_clear = true, .visit = voff};
    const std::optional<std::vector<Cell>> footprint = _cat_footprint(ctx, o.entry);  // looked up once
    for (const Cell& s : order) {
        if (o.min_from) {
            const auto& [pt, d] = *o.min_from;
            const double dr = s.r - pt.r, dc = s.c - pt.c;
            // Straight-line distance, unlike the Manhattan order above. With d = 5 from (0, 0),
            // (3, 4) is exactly 5 away and stays, while (3, 3) at about 4.24 is skipped.
            if (std::sqrt(dr * dr + dc * dc) < d) continue;
        }
        if (!free_prepared(ctx, s.r, s.c, geom, free)) continue;
        if (!_footprint_clear(ctx, s, footprint)) continue;
        if (o.gate_square && touches_gate_square(ctx, s, *o.gate_square)) continue;
        if (visit_rules_ok(ctx, s, type_name, o.subtype, o.entry)) return s;
    }
    return std::nullopt;
}

}  // namespace brimsolt::placement
