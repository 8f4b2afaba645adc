#include "stages/water/shipyard.hpp"

#include <algorithm>
#include <array>

#include "core/cell_distance.hpp"
#include "core/console.hpp"
#include "data/catalog.hpp"
#include "data/rmg_values.hpp"
#include "domain/shape.hpp"
#include "domain/template.hpp"
#include "grid/map_cells.hpp"
#include "grid/map_geometry.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/placement.hpp"
#include "placement/placers.hpp"
#include "placement/reachability.hpp"

namespace brimsolt::stages::water {

namespace {

// The eight neighbours row by row; with a cap on the cells seen, the order decides which.
constexpr std::array<Cell, 8> ROW_BY_ROW{{{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}}};

// The breadth-first land search of both reach tests: whether a cell next to `target`, one
// step from it as a walker steps, is taken before `limit` cells are seen.
bool reach_search(const MapState& ctx, Cell start, Cell target, const CellSet* avoid, int limit) {
    using Walk = grid::map_geometry::MapGeometry::Walk;
    const auto land = [&](Cell p) {
        return ctx.geo().in_diamond(p.r, p.c) && ctx.can_paint_road(p) && !(avoid && avoid->contains(p));
    };
    // A diagonal step needs one of its two flanks on land, as a walker's does: two cells that
    // touch at a corner between two pieces of sea are not joined.
    const auto shut_corner = [&](Cell cur, Cell p) {
        if (cur.r == p.r || cur.c == p.c) return false;
        return !land(Cell{p.r, cur.c}) && !land(Cell{cur.r, p.c});
    };
    // Beside the target: a side step from it, or a diagonal one a walker may take (a door
    // whose only diagonal step runs between two bodies is shut).
    const auto next_to = [&](Cell x) { return core::chebyshev(x, target) <= 1 && !shut_corner(x, target); };
    if (!grid::cell_set::in_domain(start)) {
        // Never asked in a generation (every start lies on the map); walked without the marks.
        CellSet seen{start};
        bool reached = false;
        grid::map_geometry::MapGeometry::breadth_first(
            {start}, ROW_BY_ROW,
            [&](Cell x) {
                if (seen.size() >= static_cast<std::size_t>(std::max(limit, 0))) return Walk::stop;
                reached = next_to(x);
                return reached ? Walk::stop : Walk::enter;
            },
            [&](Cell cur, Cell p) {
                if (seen.contains(p) || (avoid && avoid->contains(p))) return Walk::skip;
                if (!land(p) || shut_corner(cur, p)) return Walk::skip;
                seen.insert(p);
                return Walk::enter;
            });
        return reached;
    }
    // The cells seen, stamped in a flat array over the dense square kept per thread; a cell
    // outside the square lies off the diamond and is passed over.
    thread_local std::vector<std::uint32_t> marks;
    thread_local std::uint32_t stamp = 0;
    if (marks.empty()) marks.assign(grid::cell_set::DOMAIN_WORDS * 64, 0);
    if (++stamp == 0) {
        std::fill(marks.begin(), marks.end(), 0);
        stamp = 1;
    }
    marks[CellSet::square_index(start)] = stamp;
    std::size_t seen = 1;
    bool reached = false;
    grid::map_geometry::MapGeometry::breadth_first(
        {start}, ROW_BY_ROW,
        [&](Cell x) {
            if (seen >= static_cast<std::size_t>(std::max(limit, 0))) return Walk::stop;
            reached = next_to(x);
            return reached ? Walk::stop : Walk::enter;
        },
        [&](Cell cur, Cell p) {
            if (!grid::cell_set::in_domain(p) || marks[CellSet::square_index(p)] == stamp || (avoid && avoid->contains(p)))
                return Walk::skip;
            if (!land(p) || shut_corner(cur, p)) return Walk::skip;
            marks[CellSet::square_index(p)] = stamp;
            ++seen;
            return Walk::enter;
        });
    return reached;
}

// A free land cell beside a shipyard: on the region map off the barrier, dry, unoccupied and
// in the diamond.
bool dock_candidate(const MapState& ctx, Cell c) {
    const auto it = ctx.region().find(c);
    if (it == ctx.region().end() || it->second.is_barrier()) return false;
    return !ctx.water_cells().contains(c) && !ctx.cells->is_occupied(c) && ctx.geo().in_diamond(c.r, c.c);
}

// The body of a shipyard of the entry, as offsets from its anchor (placed at `at` to build
// it); the anchor alone when its geometry cannot be built.
std::vector<Cell> body_offsets(const ShipyardEntry& entry, Cell at) {
    std::vector<Cell> body;
    try {
        const data::catalog::CatalogObject cat(entry->json());
        for (const Cell& c : domain::shape::Shape::of("shipyard", &entry->json(), &cat).blocking_at(at))
            body.push_back(c - at);
    } catch (const std::exception&) {
        body.clear();
    }
    if (std::find(body.begin(), body.end(), Cell{0, 0}) == body.end()) body.push_back(Cell{0, 0});
    return body;
}

std::int64_t squared_distance(Cell a, Cell b) {
    const std::int64_t dr = a.r - b.r;
    const std::int64_t dc = a.c - b.c;
    return dr * dr + dc * dc;
}

}  // namespace

bool _reaches_by_land(const MapState& ctx, Cell start, Cell target, int limit) {
    return reach_search(ctx, start, target, nullptr, limit);
}

bool _reaches_by_land_avoiding(const MapState& ctx, Cell start, Cell target, const CellSet& avoid, int limit) {
    return reach_search(ctx, start, target, &avoid, limit);
}

namespace {

// The land of _orth_land_component: a region cell of a numbered zone, dry, in the diamond.
bool orth_land(const MapState& ctx, Cell c, const domain::RegionValue& reg) {
    return reg.zone_number() && !ctx.water_cells().contains(c) && ctx.geo().in_diamond(c.r, c.c);
}

// That land as words of the dense square, from one walk over the region map; none when a cell
// of it lies outside the square.
std::optional<detail::Words> orth_land_words(const MapState& ctx) {
    detail::Words out(grid::cell_set::DOMAIN_WORDS, 0);
    for (const auto& [c, reg] : ctx.region()) {
        if (!orth_land(ctx, c, reg)) continue;
        if (!grid::cell_set::in_domain(c)) return std::nullopt;
        const std::size_t i = CellSet::square_index(c);
        out[i >> 6] |= std::uint64_t{1} << (i & 63);
    }
    return out;
}

}  // namespace

CellSet _orth_land_component(const MapState& ctx, Cell start) {
    const auto land = [&](Cell c) {
        const auto it = ctx.region().find(c);
        return it != ctx.region().end() && orth_land(ctx, c, it->second);
    };
    return grid::map_geometry::MapGeometry::flood(std::array<Cell, 1>{start}, land, false);
}

bool _would_have_a_dock(const MapState& ctx, Cell spot, const ShipyardEntry& entry, Cell near,
                        const CellSet* keep_off) {
    CellSet body;
    try {
        const data::catalog::CatalogObject cat(entry->json());
        const auto shape = domain::shape::Shape::of("shipyard", &entry->json(), &cat);
        body.insert_all(shape.blocking_at(spot));
    } catch (const std::exception&) {
        body.clear();  // an object whose geometry cannot be built blocks only its anchor
    }
    body.insert(spot);
    const Cell door = placement::_visit_of(ctx, near);
    std::optional<CellSet> body_and_off;
    for (const Cell& d : _4NB) {
        const Cell c = spot + d;
        if (body.contains(c) || !dock_candidate(ctx, c)) continue;
        if (!_reaches_by_land_avoiding(ctx, c, door, body)) continue;
        if (!keep_off) return true;
        if (!body_and_off) {
            body_and_off = *keep_off;
            body_and_off->insert_all(body);
        }
        if (_reaches_by_land_avoiding(ctx, c, door, *body_and_off)) return true;
    }
    return false;
}

std::optional<Cell> _dock_cell(const MapState& ctx, Cell spot, Cell near, const CellSet* keep_off) {
    std::vector<Cell> candidates;
    for (const Cell& d : _4NB)
        if (dock_candidate(ctx, spot + d)) candidates.push_back(spot + d);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](Cell a, Cell b) { return squared_distance(a, near) < squared_distance(b, near); });
    const Cell door = placement::_visit_of(ctx, near);
    for (const Cell& c : candidates)
        if (_reaches_by_land(ctx, c, door) && (!keep_off || _reaches_by_land_avoiding(ctx, c, door, *keep_off)))
            return c;
    return std::nullopt;
}

// ------------------------------------------------------------------------ the stage

bool ShipyardStage::_place_blob(MapState& ctx, const ShipyardEntry& entry, Cell spot) {
    return placement::_place_blob(ctx, entry->blob, spot.r, spot.c,
                                  {.obstacle = true, .kind = "shipyard", .entry = entry, .no_graft = true});
}

void ShipyardStage::_register_guard(MapState& ctx, Cell spot, double value, const ZoneId& z) {
    placement::guard_calc::register_(ctx, spot, value, z);
}

void ShipyardStage::_guard_if_neutral(MapState& ctx, const ZoneId& z, Cell spot) {
    const auto players = ctx.template_.player_zones();
    if (std::find(players.begin(), players.end(), z) != players.end()) return;
    _register_guard(ctx, spot, data::rmg_values::object_value("shipyard"), z);
}

std::optional<int> ShipyardStage::_place_one(MapState& ctx, const ZoneId& z, const std::vector<Cell>& coast,
                                             Cell main, const std::vector<ShipyardEntry>& entries,
                                             const std::vector<Filter>& filters, const Docking& docking) {
    for (std::size_t rung = 0; rung < filters.size(); ++rung) {
        for (const Cell& spot : coast) {
            for (const ShipyardEntry& e : entries) {
                if (!filters[rung](spot, e)) continue;
                if (!_place_blob(ctx, e, spot)) continue;
                _guard_if_neutral(ctx, z, spot);
                std::optional<Cell> dock = _dock_cell(ctx, spot, main, docking.keep_off);
                if (!dock) {
                    // No free cell beside the anchor walks to the town: the shipyard's own door
                    // is its dock when it walks there.
                    const auto door = data::catalog::CatalogObject(e->json())
                                          .visit_cell_at(spot - grid::map_geometry::MapGeometry::WORK_SHIFT);
                    const Cell town_door = placement::_visit_of(ctx, main);
                    if (door && !ctx.water_cells().contains(*door) &&
                        (docking.keep_off ? _reaches_by_land_avoiding(ctx, *door, town_door, *docking.keep_off)
                                          : _reaches_by_land(ctx, *door, town_door)))
                        dock = door;
                }
                if (dock) ctx.shipyard_dock.insert_or_assign(z, *dock);
                return static_cast<int>(rung) + 1;
            }
        }
    }
    return std::nullopt;
}

std::vector<ShipyardStage::Filter> ShipyardStage::_ladder(const Filter& good, const Filter& opensea,
                                                          const Filter& reach, const Filter& dockable) {
    const auto all = [](std::vector<Filter> tests) -> Filter {
        return [tests = std::move(tests)](Cell c, const ShipyardEntry& e) {
            return std::all_of(tests.begin(), tests.end(), [&](const Filter& t) { return t(c, e); });
        };
    };
    return {
        all({good, opensea, reach, dockable}),
        all({good, reach, dockable}),
        all({good, opensea, dockable}),
        all({good, dockable}),
        all({good, opensea, reach}),
        all({good, reach}),
        all({good, opensea}),
        good,
        [](Cell, const ShipyardEntry&) { return true; },
    };
}

void ShipyardStage::run(MapState& ctx) { place(ctx); }

std::int64_t ShipyardStage::place(MapState& ctx) {
    const CellSet& water = ctx.water_cells();
    if (water.empty()) return 0;
    ctx.shipyard_dock = {};
    std::vector<ShipyardEntry> entries;
    if (ctx.lib)
        if (const auto it = ctx.lib->by_type.find("shipyard"); it != ctx.lib->by_type.end()) entries = it->second;
    if (entries.empty()) return 0;
    const CellSet& main_sea = _main_sea(ctx);
    // The cells beside the main sea, read off its words (a set outside the square asks each
    // neighbour).
    std::size_t inside = 0;
    const detail::Words beside_main = detail::beside_words(placement::reachability::flat::words_of(main_sea, &inside));
    const bool main_inside = inside == main_sea.size();
    const auto touches_main = [&](Cell c) {
        if (main_inside && grid::cell_set::in_domain(c)) {
            const std::size_t i = CellSet::square_index(c);
            return ((beside_main[i >> 6] >> (i & 63)) & 1u) != 0;
        }
        return std::any_of(_8NB.begin(), _8NB.end(), [&](Cell d) { return main_sea.contains(c + d); });
    };
    // The side-step land from each zone's main town: one reading of the land for every zone
    // (placing a shipyard changes neither the regions nor the water).
    const std::optional<detail::Words> land = orth_land_words(ctx);
    const auto open_sea = [&](Cell c) {
        if (!touches_main(c)) return false;
        int wet = 0;
        for (int dr = -5; dr <= 5; ++dr)
            for (int dc = -5; dc <= 5; ++dc) wet += water.contains({c.r + dr, c.c + dc}) ? 1 : 0;
        return wet >= OPEN_SEA;
    };

    std::int64_t placed = 0;
    std::int64_t missing = 0;
    std::ostream& out = core::console();
    for (const ZoneId& z : ctx.all_zones) {
        const auto towns = ctx.town_pos.find(z);
        if (towns == ctx.town_pos.end() || towns->second.empty()) continue;
        const Cell main = towns->second.front();
        const CellSet connectors = _zone_connectors(ctx, z, main);
        std::vector<Cell> coast;
        for (const auto& [c, reg] : ctx.region()) {
            if (!(reg == z) || !touches_main(c) || water.contains(c) || !_interior(ctx, c.r, c.c) ||
                ctx.cells->is_occupied(c) || connectors.contains(c))
                continue;
            coast.push_back(c);
        }
        const CellSet reachable =
            land && grid::cell_set::in_domain(main) ? detail::side_walk(*land, {main}) : _orth_land_component(ctx, main);
        std::vector<Cell> on_land;
        std::copy_if(coast.begin(), coast.end(), std::back_inserter(on_land),
                     [&](Cell c) { return reachable.contains(c); });
        if (!on_land.empty()) coast = std::move(on_land);
        std::stable_sort(coast.begin(), coast.end(),
                         [&](Cell a, Cell b) { return squared_distance(a, main) < squared_distance(b, main); });

        // The doors of the zone's links with roads: the shipyard leaves each walking to the
        // town over the zone's ground round its body, so that it cuts no road's way in (a lane
        // that lands on a strip of shore ends there when the body stands beside it).
        const Cell town_door = placement::_visit_of(ctx, main);
        std::vector<Cell> lane_doors;
        for (const auto& rec : ctx.gate_list) {
            if (!rec.conn.road) continue;
            if (rec.near == z && rec.near_door) lane_doors.push_back(*rec.near_door);
            if (rec.far == z && rec.far_door) lane_doors.push_back(*rec.far_door);
        }
        // The road of the zone runs on the zone's own ground, and the sealing of the map frame
        // later closes the barrier: the walks keep off every other cell of the regions.
        CellSet off_zone;
        for (const auto& [c, reg] : ctx.region())
            if (!(reg == z)) off_zone.insert(c);
        // That sealing closes the zone's cells on the diamond's edge too, so no walk counts on
        // them (a door whose way out ran along the edge was shut off).
        CellSet walk_off = off_zone;
        for (const auto& [c, reg] : ctx.region())
            if (reg == z && ctx.geo().on_frame(c)) walk_off.insert(c);
        // Only the doors that walk to the town before the shipyard stands can be cut off by it.
        std::erase_if(lane_doors, [&](Cell door) { return !_reaches_by_land_avoiding(ctx, door, town_door, walk_off); });
        const auto keeps_lanes = [&](Cell c, const ShipyardEntry& e) {
            if (lane_doors.empty()) return true;
            CellSet body = walk_off;
            for (const Cell& o : body_offsets(e, c)) body.insert(c + o);
            return std::all_of(lane_doors.begin(), lane_doors.end(), [&](Cell door) {
                return !body.contains(door) && _reaches_by_land_avoiding(ctx, door, town_door, body);
            });
        };
        // The door stands on the zone's own ground, not on a drained barrier cell that the
        // sealing closes round it.
        const auto door_in_zone = [&](Cell c, const ShipyardEntry& e) {
            const auto door =
                data::catalog::CatalogObject(e->json()).visit_cell_at(c - grid::map_geometry::MapGeometry::WORK_SHIFT);
            return door && !off_zone.contains(*door);
        };
        const auto good = [&](Cell c, const ShipyardEntry& e) {
            return _shore_ok(ctx, c, data::catalog::CatalogObject(e->json())) && door_in_zone(c, e) && keeps_lanes(c, e);
        };
        const auto reach = [&](Cell c, const ShipyardEntry& e) {
            return placement::visit_guard_reachable(ctx, e, c.r, c.c, "shipyard");
        };
        const auto opensea = [&](Cell c, const ShipyardEntry&) { return open_sea(c); };
        // The door stands on land and walks to the town round the shipyard's own body.
        const Filter door_walks = [&](Cell c, const ShipyardEntry& e) {
            const auto door =
                data::catalog::CatalogObject(e->json()).visit_cell_at(c - grid::map_geometry::MapGeometry::WORK_SHIFT);
            if (!door || !ctx.geo().in_diamond(door->r, door->c) || water.contains(*door) ||
                ctx.cells->is_occupied(*door) || ctx.cells->blocks_foot(*door) || off_zone.contains(*door))
                return false;
            CellSet body = walk_off;
            for (const Cell& o : body_offsets(e, c)) body.insert(c + o);
            return _reaches_by_land_avoiding(ctx, *door, town_door, body) && keeps_lanes(c, e);
        };
        const auto dockable = [&](Cell c, const ShipyardEntry& e) {
            return _would_have_a_dock(ctx, c, e, main, &walk_off) && door_walks(c, e);
        };
        const std::vector<Filter> filters = _ladder(good, opensea, reach, dockable);
        // A dock walks to the town on the zone's own ground, where the zone's roads run.
        const Docking zone_dock{.keep_off = &walk_off};
        // A dry door and one dry guard seat, all the writer asks of a shore. `good` asks every
        // seat dry, which no spot offers on a shore running slantwise under the body or with
        // its sea beyond the door.
        const auto seated = [&](Cell c, const ShipyardEntry& e) {
            const data::catalog::CatalogObject cat(e->json());
            const Cell mo = c - grid::map_geometry::MapGeometry::WORK_SHIFT;
            const auto dry = [&](Cell x) {
                return ctx.geo().in_diamond(x.r, x.c) && !water.contains(x) && !ctx.cells->is_occupied(x);
            };
            const auto door = cat.visit_cell_at(mo);
            if (!door || !dry(*door)) return false;
            const std::vector<Cell> seats = cat.guard_candidates(mo);
            return (seats.empty() || std::any_of(seats.begin(), seats.end(), dry)) && door_in_zone(c, e) &&
                   keeps_lanes(c, e);
        };
        const std::vector<Filter> docked(filters.begin(), filters.begin() + 4);
        const std::vector<Filter> seated_docked = [&] {
            const std::vector<Filter> rungs = _ladder(seated, opensea, reach, dockable);
            return std::vector<Filter>(rungs.begin(), rungs.begin() + 4);
        }();
        const std::vector<Filter> undocked(filters.begin() + 4, filters.end() - 1);
        const Filter door_docked = [&](Cell c, const ShipyardEntry& e) { return seated(c, e) && door_walks(c, e); };

        // Each try on the shore beside the sea, then on every spot whose body lies beside it (a
        // shore that faces the door's way holds no good spot at its edge): the rungs with a
        // dock on a good shore, then on a seated one, then a seated one docked at its door;
        // only then the rungs without a dock, a door that walks to the town, and anything on
        // the shore.
        auto rung = _place_one(ctx, z, coast, main, entries, docked, zone_dock);
        std::vector<Cell> wide;
        if (!rung) {
            const std::vector<Cell> body = body_offsets(entries.front(), main);
            for (const auto& [c, reg] : ctx.region()) {
                if (!(reg == z) || water.contains(c) || !_interior(ctx, c.r, c.c) || ctx.cells->is_occupied(c) ||
                    connectors.contains(c) || !reachable.contains(c) || touches_main(c))
                    continue;
                const Cell at = c;  // clang 14 cannot capture a structured binding
                if (std::any_of(body.begin(), body.end(), [&](Cell o) { return touches_main(at + o); }))
                    wide.push_back(c);
            }
            std::stable_sort(wide.begin(), wide.end(),
                             [&](Cell a, Cell b) { return squared_distance(a, main) < squared_distance(b, main); });
            rung = _place_one(ctx, z, wide, main, entries, docked, zone_dock);
        }
        for (const std::vector<Cell>* spots : {&coast, &wide})
            if (!rung) rung = _place_one(ctx, z, *spots, main, entries, seated_docked, zone_dock);
        // A shore cramped between the town and the sea can leave no free cell beside the
        // anchor that walks round the body: a shipyard whose own door walks to the town is
        // docked at that door.
        for (const std::vector<Cell>* spots : {&coast, &wide})
            if (!rung) rung = _place_one(ctx, z, *spots, main, entries, {door_docked}, zone_dock);
        for (const std::vector<Cell>* spots : {&coast, &wide})
            if (!rung) rung = _place_one(ctx, z, *spots, main, entries, undocked, zone_dock);
        if (!rung) {
            // A shore that passes none of the tests still keeps the door walking to the town.
            std::vector<Cell> shore = coast;
            shore.insert(shore.end(), wide.begin(), wide.end());
            if (_place_one(ctx, z, shore, main, entries, {door_walks}, zone_dock)) rung = LADDER_RUNGS;
        }
        if (!rung)
            if (_place_one(ctx, z, coast, main, entries, {filters.back()}, zone_dock)) rung = LADDER_RUNGS;
        if (!rung) {
            ++missing;
            out << "    WARNING: zone " << z.str() << " has no OPEN-SEA shore for a shipyard\n";
            continue;
        }
        ++placed;
        if (*rung == LADDER_RUNGS) {
            out << "    WARNING: zone " << z.str() << " got its shipyard on a shore that passed no test\n";
            caches(ctx).sea_shortfalls.push_back("shipyard of zone " + z.str() + " stands on a shore that passed no test");
            ctx.faults.push_back("zone " + z.str() + ": the shipyard stands on a shore that passed no test");
        }
        if (!ctx.shipyard_dock.contains(z)) {
            out << "    WARNING: zone " << z.str() << " shipyard has no dock cell that reaches the town\n";
            caches(ctx).sea_shortfalls.push_back("shipyard of zone " + z.str() + " has no dock");
            ctx.faults.push_back("zone " + z.str() + ": the shipyard has no dock cell that reaches the town");
        }
    }
    out << "    shipyards: +" << placed << " (one per castle zone; roads reserved";
    if (missing > 0) out << "; " << missing << " without sea shore";
    out << ")\n";
    return placed;
}

}  // namespace brimsolt::stages::water
