#include "stages/underground/portals.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <string>

#include "core/console.hpp"
#include "data/catalog.hpp"
#include "domain/template.hpp"
#include "generator/map_state.hpp"
#include "grid/key_points.hpp"
#include "grid/map_geometry.hpp"
#include "mapfile/h4c_map.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/creature_data.hpp"
#include "placement/free_space.hpp"
#include "placement/placement.hpp"
#include "placement/placers.hpp"
#include "placement/spots.hpp"
#include "placement/guard_calc.hpp"

namespace brimsolt::underground::portals {

namespace detail {

CellSet walkable_cells(MapState& ctx, const ZoneId& zone) {
    CellSet out;
    for (const Cell& c : placement::_zone_cell_list(ctx, zone))
        if (!ctx.cells->blocks_foot(c)) out.insert(c);
    return out;
}

std::optional<std::int64_t> stranded_among(const CellSet& walkable, const CellSet& block) {
    std::int64_t open_count = static_cast<std::int64_t>(walkable.size());
    for (const Cell& b : block) open_count -= walkable.contains(b) ? 1 : 0;
    if (open_count == 0) return std::nullopt;
    std::optional<Cell> start;
    for (const Cell& c : walkable) {
        if (!block.contains(c)) {
            start = c;
            break;
        }
    }
    auto open = [&](Cell x) { return walkable.contains(x) && !block.contains(x); };
    const CellSet reached = map_geometry::MapGeometry::flood(std::array<Cell, 1>{*start}, open);
    return open_count - static_cast<std::int64_t>(reached.size());
}

}  // namespace detail

std::optional<std::int64_t> _stranded(MapState& ctx, const ZoneId& zone, const std::vector<Cell>& block) {
    return detail::stranded_among(detail::walkable_cells(ctx, zone), CellSet(block.begin(), block.end()));
}


namespace {

const std::array<Cell, 8> SEAT_STEPS{{{1, 1}, {1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, -1}, {-1, 1}, {-1, -1}}};
const std::array<const char*, 6> CHANNELS{"1", "2", "3", "4", "5", "6"};

bool is_zone(const std::map<Cell, ZoneId>& region, Cell c, const ZoneId& zone) {
    const auto it = region.find(c);
    return it != region.end() && it->second == zone;
}
bool is_zone(const map_cells::RegionMap& region, Cell c, const ZoneId& zone) {
    const auto it = region.find(c);
    return it != region.end() && it->second == zone;
}

template <class Region>
CellSet main_body(const Region& region, const ZoneId& zone) {
    std::vector<Cell> cells;
    for (const auto& [c, v] : region)
        if (v == zone) cells.push_back(c);
    std::sort(cells.begin(), cells.end());  // one fixed visiting order
    const CellSet members(cells.begin(), cells.end());
    CellSet seen, best;
    for (const Cell& seed : cells) {
        if (seen.contains(seed)) continue;
        CellSet group;
        std::vector<Cell> stack{seed};
        seen.insert(seed);
        while (!stack.empty()) {
            const Cell x = stack.back();
            stack.pop_back();
            group.insert(x);
            for (const Cell d : {Cell{-1, 0}, Cell{1, 0}, Cell{0, -1}, Cell{0, 1}}) {
                const Cell y{x.r + d.r, x.c + d.c};
                if (members.contains(y) && !seen.contains(y)) {
                    seen.insert(y);
                    stack.push_back(y);
                }
            }
        }
        if (group.size() > best.size()) best = std::move(group);
    }
    return best;
}

std::vector<Cell> block_of(Cell cell) {
    std::vector<Cell> out;
    for (const Cell& d : _ENTRANCE_SPAN) out.push_back({cell.r + d.r, cell.c + d.c});
    return out;
}

std::string link_text(const std::pair<ZoneId, ZoneId>& link) { return link.first.str() + "->" + link.second.str(); }

const std::vector<std::pair<ZoneId, ZoneId>>& links_of(const MapState& ctx) {
    static const std::vector<std::pair<ZoneId, ZoneId>> none;
    return ctx.template_.level.ug_edges ? *ctx.template_.level.ug_edges : none;
}

placement::PlaceOptions with_subtype(const std::string& subtype) {
    placement::PlaceOptions o;
    o.filter.subtype = subtype;
    return o;
}

// The finishing calls of every placed link end.
void finish_end(MapState& ctx, const ZoneId& zone, Cell cell) {
    _guard_gate(ctx, cell.r, cell.c);
    _register_portal(ctx, zone, cell);
    placement::_mark_clear(ctx, cell.r, cell.c, 1);
    _open_entrance(ctx, cell);
    key_points::register_point(ctx, zone, cell);
}

}  // namespace

std::vector<Cell> _overlap_cells(const map_cells::RegionMap& under, const std::map<Cell, ZoneId>& surface,
                                 const ZoneId& player, const ZoneId& treasure) {
    std::vector<Cell> out;
    for (const auto& [c, v] : under)
        if (v == player && is_zone(surface, c, treasure)) out.push_back(c);
    return out;
}

CellSet _zone_main_body(const std::map<Cell, ZoneId>& region, const ZoneId& zone) { return main_body(region, zone); }
CellSet _zone_main_body(const map_cells::RegionMap& region, const ZoneId& zone) { return main_body(region, zone); }

bool _entrance_in_body(const CellSet& body, Cell cell) {
    return std::all_of(_ENTRANCE_SPAN.begin(), _ENTRANCE_SPAN.end(),
                       [&](Cell d) { return body.contains(Cell{cell.r + d.r, cell.c + d.c}); });
}

bool _entrance_fits(MapState& ctx, const ZoneId& zone, Cell cell) {
    for (const Cell& b : block_of(cell)) {
        if (!is_zone(ctx.region(), b, zone)) return false;
        placement::FreeOptions o;
        o.region = zone;
        o.pad = 0;
        if (!placement::_free(ctx, b.r, b.c, o)) return false;
    }
    return true;
}

bool _severs_zone(MapState& ctx, const ZoneId& zone, Cell cell) {
    const auto before = _stranded(ctx, zone);
    if (!before) return true;
    const auto after = _stranded(ctx, zone, block_of(cell));
    if (!after) return true;
    return *after - *before >= _SEVER_MIN_CELLS;
}

bool _guard_gate(MapState& ctx, int r, int c) {
    const auto gv = static_cast<double>(ctx.template_.level.ug_guard_value.value_or(15000));
    const int level = stages::guard_calc::level_from_value(gv);
    const std::int64_t required = stages::guard_calc::jitter_value(ctx, gv);
    placement::creature_data::GuardOptions go;
    go.nominal_value = gv;
    const auto pick = placement::creature_data::pick_guard(static_cast<double>(required), ctx.rng, go);
    std::vector<Cell> seats = stages::guard_calc::obj_guard_cells(ctx, {r, c});
    for (const Cell& d : SEAT_STEPS) seats.push_back({r + d.r, c + d.c});
    placement::PlaceOptions o = with_subtype("level_" + std::to_string(level));
    for (const auto& s : pick.stacks) o.army.push_back({s.creature, s.count});
    for (const Cell& s : seats) {
        const auto it = ctx.region().find(s);
        if (it != ctx.region().end() && it->second.is_barrier() && !(ctx._gate_clear && ctx._gate_clear->contains(s)))
            continue;
        // Never inside a body (its own or another's), on a blocking cell or on a door.
        if (ctx.cells->is_body(s) || ctx.cells->blocks_foot(s) || ctx.cells->is_visit(s)) continue;
        if (placement::_place(ctx, "random_monster", s.r, s.c, o)) return true;
    }
    return false;
}

void _open_entrance(MapState& ctx, Cell anchor) {
    std::vector<std::optional<Cell>> cells;
    const auto& visits = ctx.cells->anchor_visits;
    if (const auto it = visits.find(anchor); it != visits.end() && !it->second.empty())
        for (const Cell& v : it->second) cells.emplace_back(v);
    else
        cells.emplace_back(placement::_visit_of(ctx, anchor));
    for (const Cell& g : stages::guard_calc::obj_guard_cells(ctx, anchor)) cells.emplace_back(g);
    for (const auto& c : cells)
        if (c) placement::_mark_clear(ctx, c->r, c->c, 1);
}

std::optional<Cell> _place_monolith(MapState& ctx, const ZoneId& zone, int edge_index) {
    const std::string channel = CHANNELS[static_cast<std::size_t>(edge_index) % CHANNELS.size()];
    std::vector<Cell> candidates;
    placement::FreeOptions fo;
    fo.region = zone;
    fo.pad = 1;
    for (const auto& [c, v] : ctx.region())
        if (v == zone && placement::_free(ctx, c.r, c.c, fo)) candidates.push_back(c);
    for (const Cell& c : key_points::spread_ranked(ctx, zone, candidates)) {
        if (!_entrance_fits(ctx, zone, c)) continue;
        if (!placement::_place(ctx, MONOLITH, c.r, c.c, with_subtype(channel))) continue;
        finish_end(ctx, zone, c);
        return c;
    }
    return std::nullopt;
}

void _place_down_gates(MapState& ctx) {
    const auto& links = links_of(ctx);
    static const std::map<Cell, ZoneId> no_region;
    static const std::set<Cell> no_cells;
    const auto& level = ctx.template_.level;
    const std::map<Cell, ZoneId>& surf = level.surf_region ? *level.surf_region : no_region;
    core::OrderedMap<int, Cell> gates, monoliths;

    std::vector<std::size_t> order(links.size());
    std::iota(order.begin(), order.end(), 0);
    std::vector<std::size_t> counts;
    for (const auto& [u, s] : links) counts.push_back(_overlap_cells(ctx.region(), surf, u, s).size());
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return counts[a] < counts[b]; });

    for (const std::size_t i : order) {
        const auto& [u, s] = links[i];
        const int index = static_cast<int>(i);
        const std::vector<Cell> overlap = _overlap_cells(ctx.region(), surf, u, s);
        std::optional<Cell> gate;
        if (!overlap.empty()) {
            const CellSet under_body = _zone_main_body(ctx.region(), u);
            const CellSet surf_body = _zone_main_body(surf, s);
            const std::set<Cell>& surf_gates = level.surf_gate_clear ? *level.surf_gate_clear : no_cells;
            for (const Cell& c : key_points::spread_ranked(ctx, u, overlap)) {
                if (surf_gates.contains(c) || !_entrance_in_body(under_body, c) || !_entrance_in_body(surf_body, c) ||
                    !_entrance_fits(ctx, u, c) || _severs_zone(ctx, u, c) ||
                    !placement::_place(ctx, PORTAL, c.r, c.c, with_subtype("down")))
                    continue;
                gate = c;
                break;
            }
        }
        if (!gate) {
            if (const auto m = _place_monolith(ctx, u, index)) monoliths.emplace(index, *m);
            continue;
        }
        finish_end(ctx, u, *gate);
        gates.emplace(index, *gate);
    }
    core::console() << "    ug portals(under): +" << gates.size() << "/" << links.size()
                    << " down-gates + castle roads\n";
    if (!monoliths.empty()) {
        std::vector<int> keys;
        for (const auto& [k, v] : monoliths) keys.push_back(k);
        std::sort(keys.begin(), keys.end());
        std::string names;
        for (const int k : keys) names += (names.empty() ? "" : ", ") + link_text(links[static_cast<std::size_t>(k)]);
        core::console() << "    ug portals(under): " << monoliths.size()
                        << " link(s) have no region overlap -> monolith pair instead: " << names << "\n";
    }
    ctx._ug_gate_coords = std::move(gates);
    ctx._ug_monolith_coords = std::move(monoliths);
}

namespace {

// The body, door and guard cells of an up gate anchored at `cell`, from the catalogue.
std::vector<Cell> up_gate_cells(Cell cell) {
    const Cell at = cell - map_geometry::MapGeometry::WORK_SHIFT;
    std::vector<Cell> out;
    for (const Cell& o : catalog::footprint_cells_rel(PORTAL, "up")) out.push_back(cell + o);
    for (const auto* list : {&catalog::visit_offsets_for(PORTAL, "up"), &catalog::guard_offsets_for(PORTAL, "up")})
        for (const Cell& o : *list) out.push_back(at + o);
    return out;
}

}  // namespace

void _reserve_up_gates(MapState& ctx) {
    const auto& level = ctx.template_.level;
    if (!level.ug_role || *level.ug_role != "surface" || !level.gate_cells) return;
    CellSet kept;
    for (const auto& [i, cell] : *level.gate_cells)
        for (const Cell& c : up_gate_cells(cell))
            if (!ctx.cells->is_kept_open(c)) kept.insert(c);
    for (const Cell& c : kept) ctx.cells->kept_open.insert(c);
    ctx._up_gate_cells = std::move(kept);
}

namespace {

// Forces the up gate onto the down gate's cell: its real body (from the record's anchor),
// its door and its guard cells as a placed gate has them. What stands on the body or the door
// gives way when it can; a town, a gate or another object that cannot move keeps the cell,
// and then the gate stays out.
bool force_up_gate(MapState& ctx, Cell cell) {
    mapfile::template_lib::Filter up;
    up.subtype = "up";
    const auto entry = ctx.lib ? ctx.lib->get(PORTAL, ctx.rng, up) : nullptr;
    if (!entry) return false;
    const Cell shift = map_geometry::MapGeometry::WORK_SHIFT;
    const std::vector<Cell> body = placement::detail::body_at(PORTAL, entry, cell - shift);
    const catalog::CatalogObject cat(entry->json());
    std::vector<Cell> needed = body;
    for (const Cell& o : cat.visit_offsets()) needed.push_back(cell + o);
    auto& cells = *ctx.cells;
    // Another object's entrance, as its placer recorded it, is taken too (a town's gate carries
    // no visit flag).
    CellSet entrances;
    for (const auto& [anchor, visit] : ctx.anchor_visit())
        if (anchor != cell) entrances.insert(visit);
    const auto taken = [&](Cell c) {
        return cells.is_body(c) || cells.blocks_foot(c) || cells.is_visit(c) || cells.is_guard(c) || entrances.contains(c);
    };
    std::vector<Cell> in_the_way;
    for (const Cell& c : needed) {
        if (!taken(c)) continue;
        in_the_way.push_back(c);
        if (const auto owner = cells.owner_of(c)) in_the_way.push_back(*owner);
    }
    if (!in_the_way.empty()) placement::displace_objects(ctx, in_the_way);
    if (std::any_of(needed.begin(), needed.end(), [&](Cell c) { return taken(c) && !cells.is_guard(c); })) return false;
    ctx.map->add_object(mapfile::template_lib::patch_xy(entry->blob, cell.r - shift.r, cell.c - shift.c, 0));
    ctx.cell_type().insert_or_assign(cell, std::string(PORTAL));
    for (const Cell& b : body) {
        ctx.occupy_body(b, {.solid = true});
        ctx.cell_type().emplace(b, std::string(PORTAL));
    }
    cells.record_ownership(cell, body);
    placement::_catalog_visit_and_guards(ctx, &cat, entry, std::string(PORTAL), cell.r, cell.c, std::nullopt);
    placement::record_visit(ctx, cell, entry, std::string(PORTAL), std::string("up"));
    return true;
}

}  // namespace

void _place_up_gates(MapState& ctx) {
    const auto& links = links_of(ctx);
    static const core::OrderedMap<int, Cell> none;
    const auto& level = ctx.template_.level;
    const auto& gate_cells = level.gate_cells ? *level.gate_cells : none;
    // The cells kept for the gates are theirs now.
    if (ctx._up_gate_cells) {
        for (const Cell& c : *ctx._up_gate_cells) ctx.cells->kept_open.erase(c);
        ctx._up_gate_cells.reset();
    }
    int placed = 0, forced = 0;
    std::vector<Cell> blocked;
    for (std::size_t i = 0; i < links.size(); ++i) {
        const auto g = gate_cells.find(static_cast<int>(i));
        if (g == gate_cells.end()) continue;
        const Cell cell = g->second;
        if (!placement::_place(ctx, PORTAL, cell.r, cell.c, with_subtype("up"))) {
            if (!force_up_gate(ctx, cell)) {
                blocked.push_back(cell);
                continue;
            }
            ++forced;
        }
        finish_end(ctx, links[i].second, cell);
        ++placed;
    }
    for (const Cell& c : blocked)
        core::console() << "    !! ug portals(surface): no up-gate at (" << c.r << ", " << c.c
                        << "): an object that cannot move stands on its body or door\n";
    core::console() << "    ug portals(surface): +" << placed << "/" << gate_cells.size()
                    << " up-gates at down-gate (x,y) (" << forced << " forced onto road/skeleton)\n";
    const auto& monoliths = level.ug_monoliths ? *level.ug_monoliths : none;
    std::vector<int> keys;
    for (const auto& [k, v] : monoliths) keys.push_back(k);
    std::sort(keys.begin(), keys.end());
    int ends = 0;
    for (const int k : keys)
        if (static_cast<std::size_t>(k) < links.size() && _place_monolith(ctx, links[static_cast<std::size_t>(k)].second, k))
            ++ends;
    if (!monoliths.empty())
        core::console() << "    ug portals(surface): +" << ends << "/" << monoliths.size()
                        << " monolith ends (channel-linked, no overlap needed)\n";
}

void inject(MapState& ctx) {
    const auto& role = ctx.template_.level.ug_role;
    if (!role) return;
    if (*role == "under")
        _place_down_gates(ctx);
    else if (*role == "surface")
        _place_up_gates(ctx);
}

}  // namespace brimsolt::underground::portals
