// The generation context: construction (options, map document, record library, zone
// geometry, factions, owners, cell facade, containers), the template knobs, the class
// constants and the native grid's view of the context.
#include "generator/map_state.hpp"

#include <cmath>
#include <cstdlib>

#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "data/visit_cells.hpp"
#include "domain/slot_layout.hpp"
#include "domain/template.hpp"
#include "generator/shared.hpp"
#include "grid/map_cells.hpp"
#include "grid/map_geometry.hpp"
#include "mapfile/h4c_map.hpp"
#include "mapfile/scaffold.hpp"

namespace brimsolt::generator {

namespace {

constexpr double TWO_PI = 6.283185307179586;
constexpr double DEG_TO_RAD = 3.141592653589793 / 180.0;

// Default directions of the slot layout, after the centre.
const std::vector<std::pair<std::string, std::pair<double, double>>>& default_layout() {
    static const std::vector<std::pair<std::string, std::pair<double, double>>> v = {
        {"center", {0.0, 0.0}}, {"north", {-1.0, 0.0}}, {"south", {1.0, 0.0}},
        {"east", {0.0, 1.0}},   {"west", {0.0, -1.0}},
    };
    return v;
}

// √x, with a clear error where only a negative base size can lead.
double checked_sqrt(double x, const char* what) {
    if (x < 0.0)
        throw core::ValueError(std::string("negative ") + what +
                               " under a square root: " + core::format_double(x));
    return std::sqrt(x);
}

int size_or(int base_size, int fallback) { return base_size == 0 ? fallback : base_size; }

// The cell of a computed zone centre; a point so far off the map that it leaves the range of
// a cell is refused with the settings that put it there (`what`).
template <class What>
Cell centre_cell(double r, double c, int map_size, const What& what) {
    const double reach = 4.0 * std::max(map_size, 1);
    if (!(std::abs(r) <= reach && std::abs(c) <= reach))
        throw core::ValueError(what() + " puts its centre off the " + std::to_string(map_size) + "-tile map");
    return Cell{static_cast<int>(core::round_half_even(r)), static_cast<int>(core::round_half_even(c))};
}

// The middle of the diamond of a map of `map_size` tiles across, in cells. The slot layout
// measures from it: on a map of even size it lies between four cells, half a cell above and
// to the left of (cr, cc), and zones laid out from (cr, cc) would lie a cell nearer the south
// and east edges than their mirror images on the north and west, and so get fewer cells.
std::pair<double, double> middle(int map_size) {
    using grid::map_geometry::MapGeometry;
    return {MapGeometry::WORK_SHIFT.r + (map_size - 1) / 2.0, MapGeometry::WORK_SHIFT.c + (map_size - 1) / 2.0};
}

}  // namespace

const std::vector<std::string>& FACTIONS() {
    static const std::vector<std::string> v = {"life",  "order",  "death",
                                               "chaos", "nature", "might"};
    return v;
}

ZoneMap<int> layout_sizes(const domain::template_::Template& tmpl) {
    ZoneMap<int> sizes;
    for (const auto& [z, zone] : tmpl.zones) sizes[z] = size_or(zone.base_size, 30);
    return sizes;
}

MapState::MapState(Template& tmpl, MapStateOptions options)
    : seed(options.seed),
      rng(options.seed ? core::Random::of(*options.seed) : core::Random()),
      template_(tmpl) {
    // Options.
    if (options.native_town_soils) NATIVE_TOWN_SOILS = *options.native_town_soils;
    if (options.arena_settings) ARENA_SETTINGS = *options.arena_settings;
    // Inputs.
    if (options.faction_overrides) faction_overrides = *options.faction_overrides;
    name_override = options.name_override;
    // The map document and its geometry.
    if (options.base_map && !options.base_map->empty()) {
        map = std::make_unique<H4CMap>(_load_template(*options.base_map));
    } else {
        map = std::make_unique<H4CMap>(
            mapfile::scaffold::build(tmpl.map_size, tmpl.has_underground ? 2 : 1));
    }
    if (!map->geo) throw core::InternalError("map document without geometry");
    // Record library, then the hut quests of the library (the Pandora manager, which
    // draws nothing when made, is the driver's, made once the context stands).
    if (options.library.shared) {
        _prepare_lib();
        _prepare_lib_quests();
    } else {
        lib = options.library.given;
    }
    // Size and centre.
    s = geo().map_size;
    cr = s / 2 + MapGeometry::WORK_SHIFT.r;
    cc = s / 2 + MapGeometry::WORK_SHIFT.c;
    // Template (bound above) and Penrose switch.
    use_penrose = options.use_penrose;
    // Zone geometry, up to the zone placement of the layout (the caller's, between the
    // two phases).
    _zone_geometry();
}

void MapState::finish_construction() {
    const Template& tmpl = template_;
    // The rest of the zone geometry, the zones' factions and owners.
    _zone_geometry_after_placement();
    _zone_factions();
    for (const ZoneId& z : tmpl.player_zones()) zone_owner[z] = tmpl.zone(z).owner;
    // Cell facade (the flag-view cache starts empty).
    _make_cells();
    // Containers filled per zone.
    for (const ZoneId& z : all_zones) {
        zone_value[z] = 0;
        town_pos[z] = {};
        key_points[z] = {};
    }
    zone_order = tmpl.outer_zones();
    if (center) zone_order.push_back(*center);
}

void MapState::_zone_geometry() {
    Template& t = template_;
    // Rotation.
    const double R = t.map_rotation;
    rot = rng.uniform(-R, R);
    if (t.quarter_turn) rot += 90.0 * static_cast<double>(rng.randint(0, 3));
    // Centre and the zones of the layout.
    center = t.center_id();
    const std::vector<ZoneId> outer = t.outer_zones();
    all_zones.clear();
    if (center) all_zones.push_back(*center);
    all_zones.insert(all_zones.end(), outer.begin(), outer.end());
    // Radii. A base size of 0 stands for the default size here as in the weights below.
    const double bc = center ? size_or(t.zone(*center).base_size, 30) : 40;
    const double bo = outer.empty() ? 30 : size_or(t.zone(outer.front()).base_size, 30);
    checked_sqrt(bc / 40.0, "base size");
    checked_sqrt(bo / 30.0, "base size");
    const domain::slot_layout::Radii radii = domain::slot_layout::radii(s, bc, bo);
    R_center = radii.center;
    R_outer = radii.outer;
    // Area share of a round centre.
    center_area_frac.reset();
    if (t.center_round && center) {
        double total = 0;
        for (const ZoneId& z : all_zones) total += size_or(t.zone(z).base_size, 30);
        if (total == 0) total = 1;
        center_area_frac = size_or(t.zone(*center).base_size, 40) / total;
    }
    // Distance of the outer centres.
    const int D_outer = radii.distance;
    // Wavy borders.
    wavy.clear();
    for (const ZoneId& z : all_zones) {
        Wavy w;
        w.phase1 = rng.uniform(0, TWO_PI);
        w.phase2 = rng.uniform(0, TWO_PI);
        w.amplitude = rng.uniform(0.1, 0.22);
        w.frequency = rng.uniform(0.04, 0.09);
        wavy[z] = w;
    }
    // The middle of the diamond: the slots are measured from it. On a map of even size it lies
    // between four cells, half a cell above and to the left of (cr, cc); measured from (cr, cc),
    // the zones on the south and east sides would lie a cell nearer their edge of the map than
    // their mirror images on the north and west, and get fewer cells. The centre zone and the
    // centre point take one of the four cells round it, by a draw for the row and one for the
    // column, so that neither side of a middle line keeps the larger share.
    const std::pair<double, double> mid = middle(s);
    const double mid_r = mid.first, mid_c = mid.second;
    const auto middle_of = [&](double m) {
        const double below = std::floor(m);
        return static_cast<int>(below == m ? m : below + static_cast<double>(rng.randint(0, 1)));
    };
    const int middle_r = middle_of(mid_r);
    middle_cell = Cell{middle_r, middle_of(mid_c)};
    // Region weights.
    ZONE_WEIGHT.clear();
    double sum = 0;
    for (const ZoneId& z : all_zones) sum += size_or(t.zone(z).base_size, 30);
    const double mean = all_zones.empty() ? 30.0 : sum / static_cast<double>(all_zones.size());
    auto weight_of = [&](const ZoneId& z) {
        const auto& zone = t.zone(z);
        return checked_sqrt(size_or(zone.base_size, 30) / mean, "zone size") *
               zone.weight.value_or(1.0);
    };
    using domain::slot_layout::CENTRE_WEIGHT_DRAW, domain::slot_layout::OUTER_WEIGHT_DRAW;
    using domain::slot_layout::OUTER_DISTANCE_DRAW;
    if (center) ZONE_WEIGHT[*center] = weight_of(*center) * rng.uniform(CENTRE_WEIGHT_DRAW.lo, CENTRE_WEIGHT_DRAW.hi);
    for (const ZoneId& z : outer) ZONE_WEIGHT[z] = weight_of(z) * rng.uniform(OUTER_WEIGHT_DRAW.lo, OUTER_WEIGHT_DRAW.hi);
    // Centre of the centre zone; no dropped links yet.
    zc.clear();
    if (center) zc[*center] = middle_cell;
    layout_dropped.clear();
    // Slot layout.
    std::vector<std::pair<std::string, std::pair<double, double>>> layout;
    if (!t.layout.empty()) {
        for (const auto& [slot, step] : t.layout) layout.emplace_back(slot, step);
    } else {
        layout = default_layout();
    }
    for (const auto& entry : layout) {
        const std::string& slot = entry.first;
        if (slot == "center") continue;
        const std::optional<ZoneId> zone = t.zone_by_slot(slot);
        if (!zone) continue;
        const double angle = (rot + rng.uniform(-9, 9)) * DEG_TO_RAD;
        const double dr = entry.second.first, dc = entry.second.second;
        const double r = dr * std::cos(angle) - dc * std::sin(angle);
        const double c = dr * std::sin(angle) + dc * std::cos(angle);
        const double D = D_outer * t.outer_distance_scale * rng.uniform(OUTER_DISTANCE_DRAW.lo, OUTER_DISTANCE_DRAW.hi);
        // A slot at the middle takes the drawn middle cell, as the centre zone does.
        if (dr == 0 && dc == 0) {
            zc[*zone] = middle_cell;
            continue;
        }
        zc[*zone] = centre_cell(mid_r + r * D, mid_c + c * D, s, [&] {
            return "zone " + zone->repr() + ": layout." + slot + " [" + core::format_double(dr) + ", " +
                   core::format_double(dc) + "] with outer_distance_scale " +
                   core::format_double(t.outer_distance_scale);
        });
    }
    // Region mode. The zone arrangement and the force layout ("graph") place the zones
    // after this phase.
    if (t.region_mode == "arrangement") {
        ArrLayout arr;
        arr.rot = rng.uniform(0, 360);
        arr.sizes = layout_sizes(t);
        const char* variant = std::getenv("H4_ARR_VARIANT");
        arr.variant = variant ? variant : "seeded_force";
        _arr_layout = std::move(arr);
    } else if (t.region_mode == "boxes") {
        int rmin = 0, rmax = 0, cmin = 0, cmax = 0;
        bool first = true;
        for (const auto& cell : geo().iter_cells()) {
            if (first) {
                rmin = rmax = cell.row;
                cmin = cmax = cell.col;
                first = false;
            }
            rmin = std::min(rmin, cell.row);
            rmax = std::max(rmax, cell.row);
            cmin = std::min(cmin, cell.col);
            cmax = std::max(cmax, cell.col);
        }
        for (const auto& [z, zone] : t.zones) {
            if (!zone.box || zone.box->is_null() || zone.box->empty()) continue;
            const core::Json& b = *zone.box;
            if (!b.is_array() || b.size() != 4)
                throw core::ValueError("zone " + z.repr() + ": box must hold four fractions");
            double f[4];
            for (int i = 0; i < 4; ++i) {
                if (!b[i].is_number())
                    throw core::ValueError("zone " + z.repr() + ": box must hold four fractions");
                f[i] = b[i].get<double>();
            }
            zc[z] = Cell{static_cast<int>(rmin + (f[0] + f[1]) / 2 * (rmax - rmin)),
                         static_cast<int>(cmin + (f[2] + f[3]) / 2 * (cmax - cmin))};
        }
    }
}

void MapState::_zone_geometry_after_placement() {
    const Template& t = template_;
    // The force layout's region weights.
    if (t.region_mode == "graph") {
        const ZoneMap<int> sizes = layout_sizes(t);
        double total = 0;
        for (const auto& [z, size] : sizes) total += size;
        if (total == 0) total = 1;
        const double per_zone = total / static_cast<double>(t.zones.size());
        for (const auto& [z, size] : sizes)
            ZONE_WEIGHT[z] = 0.6 + 0.9 * checked_sqrt(size / per_zone, "zone size");
    }
    // Fixed centres of a level of a two-level map.
    if (t.level.fixed_zc && !t.level.fixed_zc->empty()) zc = *t.level.fixed_zc;
    // Centre point: the centre zone's cell at the middle. Without a centre zone only the point
    // moves.
    const std::pair<double, double> mid = middle(s);
    const double mid_r = mid.first, mid_c = mid.second;
    center_pos = middle_cell;
    if (t.center_corner) {
        const double reach = s / 2.0 * t.center_corner_reach;
        center_pos = centre_cell(mid_r + t.corner_offset().first * reach, mid_c + t.corner_offset().second * reach, s, [&] {
            return "center_corner_offset [" + core::format_double(t.corner_offset().first) + ", " +
                   core::format_double(t.corner_offset().second) + "] with center_corner_reach " +
                   core::format_double(t.center_corner_reach);
        });
        if (center) zc[*center] = center_pos;
    }
}

void MapState::_check_zone_centres() const {
    const Template& t = template_;
    const std::string map_text = std::to_string(s) + "-tile map";
    if (t.center_corner && !geo().in_diamond(center_pos.r, center_pos.c))
        throw core::ValueError("center_corner_offset [" + core::format_double(t.corner_offset().first) + ", " +
                               core::format_double(t.corner_offset().second) + "] with center_corner_reach " +
                               core::format_double(t.center_corner_reach) + " puts the map's centre at (" +
                               std::to_string(center_pos.r) + ", " + std::to_string(center_pos.c) + "), off the " +
                               map_text);
    for (const ZoneId& z : all_zones) {
        const domain::zone::Zone& zone = t.zone(z);
        const std::string name = "zone " + z.repr();
        const auto it = zc.find(z);
        if (it == zc.end()) {
            if (t.level.fixed_zc && !t.level.fixed_zc->empty())
                throw core::ValueError(name + " has no place in the joint layout of the two levels");
            if (t.region_mode == "graph" || t.region_mode == "arrangement")
                throw core::ValueError(name + " was not placed by the '" + t.region_mode + "' layout");
            if (t.region_mode == "boxes" && zone.slot.empty())
                throw core::ValueError(name + " has neither a box nor a slot: region_mode 'boxes' places a zone by "
                                              "its box, or else by its slot");
            if (zone.slot.empty())
                throw core::ValueError(name + " has no slot: give it one that template.json's layout lists");
            if (const auto owner = t.zone_by_slot(zone.slot); owner && *owner != z)
                throw core::ValueError(name + ": slot '" + zone.slot + "' is already " + owner->repr() +
                                       "'s; each zone needs a slot of its own");
            throw core::ValueError(name + ": slot '" + zone.slot + "' is not in template.json's layout");
        }
        // A zone's centre may lie beyond the diamond's edge, as outer zones drawn a little
        // farther out do: its zone still takes the cells nearest to it (a zone that gets none
        // fails after the partition). Off the square it is a layout that cannot be meant.
        const Cell c = it->second;
        if (c.r < 0 || c.c < 0 || c.r >= s || c.c >= s)
            throw core::ValueError(name + ": its centre (" + std::to_string(c.r) + ", " + std::to_string(c.c) +
                                   ") lies off the " + map_text +
                                   " (its layout step, outer_distance_scale and the base sizes set how far out "
                                   "it lies)");
    }
}

void MapState::_zone_factions() {
    const Template& t = template_;
    const std::vector<std::string>& factions = FACTIONS();
    auto holds = [](const std::vector<std::string>& v, const std::string& f) {
        return std::find(v.begin(), v.end(), f) != v.end();
    };
    zone_faction.clear();
    std::vector<std::string> used;
    for (const ZoneId& z : t.outer_zones()) {
        std::vector<std::string> candidates;
        for (const std::string& f : factions)
            if (!holds(used, f)) candidates.push_back(f);
        const std::string pick = rng.choice(candidates);
        zone_faction[z] = pick;
        used.push_back(pick);
        if (used.size() >= 4) used = {used[used.size() - 2], used[used.size() - 1]};
    }
    const std::vector<ZoneId> players = t.player_zones();
    if (!faction_overrides.empty()) {
        core::OrderedMap<int, ZoneId> zone_by_owner;
        for (const ZoneId& z : players)
            if (const auto& owner = t.zone(z).owner) zone_by_owner[*owner] = z;
        for (const auto& [owner, faction] : faction_overrides) {
            auto it = zone_by_owner.find(owner);
            if (it != zone_by_owner.end() && holds(factions, faction))
                zone_faction[it->second] = faction;
        }
    }
    std::vector<std::string> player_facs;
    for (const ZoneId& z : players) {
        auto it = zone_faction.find(z);
        if (it != zone_faction.end()) player_facs.push_back(it->second);
    }
    std::vector<std::string> pool;
    for (const std::string& f : factions)
        if (!holds(player_facs, f)) pool.push_back(f);
    if (pool.empty()) pool = factions;
    if (center) zone_faction[*center] = rng.choice(pool);
}

MapState::MapGeometry& MapState::geo() const { return *map->geo; }

// ---------------------------------------------------------------------- knobs, constants

int MapState::FP_SPAN() const { return template_.fp_span; }
int MapState::FP_DILATE() const { return template_.fp_dilate; }
int MapState::EDGE_MARGIN() const { return template_.edge_margin; }
bool MapState::DEEP_LOOT_POCKETS() const { return template_.deep_loot_pockets; }
const std::set<std::string>& MapState::FREE_LOOT_TYPES() const {
    return template_.loot_types();
}
double MapState::PILE_PROB() const { return template_.pile_prob; }
const std::vector<std::string>& MapState::SAFE_VARIETY_TYPES() const {
    return template_.safe_variety_types;
}
double MapState::DIVERSITY_PENALTY() const { return template_.diversity_penalty; }
const std::set<std::string>& MapState::FILL_EXCLUDE_() const { return template_.fill_excluded(); }
int MapState::COSMETIC_STRIDE() const { return template_.cosmetic_stride; }

const std::set<std::string>& MapState::UNIQUE_ONCE_TYPES() {
    static const std::set<std::string> v = {"artifact"};
    return v;
}

const std::set<std::string>& MapState::ALL_STAGES() {
    static const std::set<std::string> v = {
        "obstacles", "towns",    "repair", "mines",  "blend",       "terrain", "features",
        "grail",     "rewards", "treasure", "guards", "connections", "decor",   "roads"};
    return v;
}

std::optional<Cell> MapState::_visit_offset(const std::string& type_name,
                                            const std::string& subtype,
                                            const std::string& facing,
                                            const std::string& faction) const {
    static const std::set<std::string> none = {"random_monster", "decorative",
                                               "filler_obstacle", "filler_decor",
                                               "landmark",       "system_object"};
    if (none.count(type_name)) return std::nullopt;
    return data::visit_cells::get_visit_offset(type_name, subtype, facing, faction);
}

}  // namespace brimsolt::generator
