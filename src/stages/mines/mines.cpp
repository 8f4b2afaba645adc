#include "stages/mines/mines.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "core/console.hpp"
#include "data/catalog.hpp"
#include "data/rmg_values.hpp"
#include "domain/shape.hpp"
#include "domain/template.hpp"
#include "grid/map_cells.hpp"
#include "grid/map_geometry.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/forced_spots.hpp"
#include "placement/placement.hpp"
#include "placement/placers.hpp"
#include "placement/selection.hpp"
#include "placement/spots.hpp"
#include "stages/treasure/loot.hpp"
#include "stages/underground/portals.hpp"

namespace brimsolt::stages::mines {

namespace {

// The mine's value: the selection value of "mine|<subtype>" unless missing or 0, else the
// table value of the resource.
double mine_value(const std::string& subtype, const std::string& res) {
    if (const data::catalog::SelectionEntry* rec = data::catalog::selection("mine", subtype))
        if (rec->value.is_number() && rec->value.get<double>() != 0) return rec->value.get<double>();
    return data::rmg_values::object_value("mine", res);
}

// The mines that stood nowhere, by the text form of (zone, resource), which orders the report.
struct Missed {
    struct Item {
        ZoneId zone;
        std::string res;
        std::int64_t count = 0;
    };
    std::map<std::string, Item> items;

    // Counts are summed in 64 bits: a zone may ask for any number of mines.
    void add(const ZoneId& z, const std::string& res, std::int64_t n) {
        auto [it, fresh] = items.try_emplace("(" + z.repr() + ", '" + res + "')", Item{z, res, 0});
        it->second.count += n;
    }

    void report(MapState& ctx) const {
        if (items.empty()) return;
        std::int64_t total = 0;
        std::string details;
        for (const auto& [key, item] : items) {
            total += item.count;
            if (!details.empty()) details += ", ";
            details += "zone " + item.zone.str() + " " + item.res + " x" + std::to_string(item.count);
            ctx.faults.push_back("zone " + item.zone.str() + ": " + std::to_string(item.count) + " promised mine(s) of kind " +
                                 item.res + " not placed");
        }
        core::console() << "    !! " << total
                        << " promised mine(s) NOT placed \u2014 no spot survived the full ladder: " << details
                        << "\n";
    }
};

// Whether a mine of the subtype at `spot` would close a walker's diagonal step along the sea:
// two open land cells beside one of its body cells whose shared corner is water keep no
// other flank.
bool closes_a_step_along_the_sea(const MapState& ctx, const EntryPtr& entry, Cell spot) {
    const auto& water = ctx.water_cells();
    if (water.empty()) return false;
    std::vector<Cell> body =
        placement::detail::body_at(ctx, "mine", entry, spot - grid::map_geometry::MapGeometry::WORK_SHIFT);
    if (body.empty()) body = {spot};
    const auto in_body = [&](Cell c) { return std::find(body.begin(), body.end(), c) != body.end(); };
    const auto open_land = [&](Cell c) {
        return !in_body(c) && !water.contains(c) && ctx.geo().in_diamond(c.r, c.c) && !ctx.cells->blocks_foot(c);
    };
    for (const Cell& b : body)
        for (const int dr : {-1, 1})
            for (const int dc : {-1, 1})
                if (open_land({b.r + dr, b.c}) && open_land({b.r, b.c + dc}) && water.contains({b.r + dr, b.c + dc}))
                    return true;
    return false;
}

// Whether a mine of the subtype at `spot` (its door at `visit`) parts the zone's dry ground so
// that its own door or a door of the zone's shipyards no longer walks to a gate of the zone's
// town. On a map with sea such a pocket is shut by water, which no later carve opens.
bool parts_a_door_from_the_town(MapState& ctx, const ZoneId& zone, const EntryPtr& entry, Cell spot, Cell visit) {
    if (ctx.water_cells().empty()) return false;
    const auto towns = ctx.town_pos.find(zone);
    if (towns == ctx.town_pos.end() || towns->second.empty()) return false;
    std::vector<Cell> gates;
    for (const Cell& town : towns->second)
        for (const Cell& gate : placement::_visits_of(ctx, town)) {
            gates.push_back(gate);
            for (const Cell& d : domain::shape::_4NB) gates.push_back(gate + d);
        }
    std::vector<Cell> doors{visit};
    for (const auto& obj : ctx.objects) {
        if (obj.kind != "shipyard") continue;
        const auto at = ctx.region().find(obj.anchor);
        if (at == ctx.region().end() || !at->second.is_zone() || at->second.zone_id() != zone) continue;
        for (const Cell& door : placement::_visits_of(ctx, obj.anchor)) doors.push_back(door);
    }
    std::vector<Cell> body =
        placement::detail::body_at(ctx, "mine", entry, spot - grid::map_geometry::MapGeometry::WORK_SHIFT);
    if (body.empty()) body = {spot};
    stages::underground::portals::detail::OpenCells dry(stages::underground::portals::detail::dry_ground(ctx, zone));
    return std::any_of(doors.begin(), doors.end(), [&](Cell door) {
        return std::find(body.begin(), body.end(), door) == body.end() && !dry.joins(body, door, gates) &&
               dry.joins({}, door, gates);
    });
}

}  // namespace

void MinesStage::run(MapState& ctx) {
    Missed missed;
    // Scatters the mines the zone still owes; after a mine of a resource that stood nowhere,
    // the rest of that resource counts as missed without further tries.
    const auto scatter = [&](const ZoneId& z, const std::map<std::string, int>& placed) {
        for (const auto& [res, count] : ctx.template_.zone(z).mines) {
            auto it = placed.find(res);
            const std::int64_t owed = std::int64_t{count} - (it == placed.end() ? 0 : it->second);
            for (std::int64_t i = 0; i < owed; ++i) {
                if (_place_mine(ctx, z, res, SCATTER_PAD)) continue;
                missed.add(z, res, owed - i);
                break;
            }
        }
    };

    for (const ZoneId& z : ctx.template_.outer_zones()) {
        const auto& spec = ctx.template_.zone(z).mines;
        const auto owed = [&](const std::string& res) {
            auto it = spec.find(res);
            return it == spec.end() ? 0 : it->second;
        };
        std::map<std::string, int> placed;
        if (auto towns = ctx.town_pos.find(z); towns != ctx.town_pos.end()) {
            for (const Cell& town : towns->second) {
                for (std::string_view r : TOWN_RES) {
                    const std::string res(r);
                    if (placed[res] >= owed(res)) continue;
                    if (_place_mine(ctx, z, res, NEAR_TOWN_PAD, town)) ++placed[res];
                }
            }
        }
        scatter(z, placed);
    }
    if (ctx.center) scatter(*ctx.center, {});
    missed.report(ctx);
}

bool MinesStage::_place_mine(MapState& ctx, const ZoneId& zone_name, const std::string& res, int pad,
                             std::optional<Cell> near) {
    const EntryPtr entry = placement::selection::_mine_blob(ctx, res);
    if (!entry) return false;
    const std::string subtype = entry->subtype;
    const Cell voff = placement::detail::catalog_of(entry).visit_offset().value_or(Cell{0, 0});

    const auto try_at = [&](const std::optional<Cell>& spot) {
        return spot && !closes_a_step_along_the_sea(ctx, entry, *spot) &&
               !parts_a_door_from_the_town(ctx, zone_name, entry, *spot, *spot + voff) &&
               placement::_place_blob(ctx, entry->blob, spot->r, spot->c,
                                              {.fp = data::catalog::footprint_radius_for_type("mine"),
                                               .kind = "mine",
                                               .subtype = subtype});
    };

    std::optional<Cell> spot = _spot_guarded(ctx, zone_name, pad, near, subtype, entry);
    bool forced = false;
    if (!try_at(spot)) {
        forced = true;
        // The forced search joins its cell's door to the skeleton; a mine that then does not
        // stand there takes that graft back.
        const std::shared_ptr<const grid::cell_set::CellSet> before = ctx._occ_set(grid::tile_map::Occ::FREE_PATHS);
        spot = _force_mine_spot(ctx, zone_name, entry, voff);
        if (!try_at(spot)) {
            for (const Cell& c : *ctx._occ_set(grid::tile_map::Occ::FREE_PATHS))
                if (!before->contains(c)) ctx.discard_free_path(c);
            // The last search draws one spot of all that fit the footprint; one the writer
            // refuses is drawn again, a few times, before the mine counts as missed.
            bool done = false;
            for (int attempt = 0; attempt < ANY_SPOT_TRIES && !done; ++attempt) {
                spot = _any_footprint_spot(ctx, zone_name, entry, voff);
                if (!spot) break;
                done = try_at(spot);
            }
            if (!done) return false;
        }
    }

    placement::_mark_clear(ctx, spot->r, spot->c, forced ? 0 : MINE_CLEAR_RADIUS);
    _register(ctx, *spot, mine_value(subtype, res), zone_name);
    _resources_near_mine(ctx, zone_name, *spot, res);
    return true;
}

std::optional<Cell> MinesStage::_spot_guarded(MapState& ctx, const ZoneId& zone_name, int pad,
                                              std::optional<Cell> near, const std::string& subtype,
                                              const EntryPtr& entry) {
    return placement::_spot_guarded(ctx, zone_name, "mine",
                                    {.pad = pad,
                                     .near = near,
                                     .subtype = subtype,
                                     .entry = entry,
                                     .gate_square = data::catalog::footprint_radius_for_type("mine")});
}

std::optional<Cell> MinesStage::_force_mine_spot(MapState& ctx, const ZoneId& zone_name, const EntryPtr& entry,
                                                 Cell voff) {
    return placement::force_mine_spot(ctx, zone_name, entry, voff);
}

std::optional<Cell> MinesStage::_any_footprint_spot(MapState& ctx, const ZoneId& zone_name,
                                                    const EntryPtr& entry, Cell voff) {
    return placement::_any_footprint_spot(ctx, zone_name, entry, voff);
}

void MinesStage::_register(MapState& ctx, Cell spot, double value, const ZoneId& zone_name) {
    placement::guard_calc::register_(ctx, spot, value, zone_name);
}

void MinesStage::_resources_near_mine(MapState& ctx, const ZoneId& zone_name, Cell spot, const std::string& res) {
    stages::treasure::loot::resources_near_mine(ctx, zone_name, spot, res);
}

}  // namespace brimsolt::stages::mines

namespace brimsolt::stages::mines {

void stage_mines(generator::MapState& ctx) { generator::run_fresh<MinesStage>(ctx); }

}  // namespace brimsolt::stages::mines
