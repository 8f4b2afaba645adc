// The checks of what generation can do with a template's numbers on its map: the bounds of
// domain::limits on every field that sizes work or memory, and the counts of the folder as a
// whole (zones, towns, links, centres, slots). Each finding names the field and the bound.
#include <algorithm>
#include <functional>

#include <cmath>
#include <numbers>

#include "authoring/lint/checks.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "data/catalog.hpp"
#include "domain/rules.hpp"
#include "domain/slot_layout.hpp"
#include "domain/template.hpp"
#include "domain/zone.hpp"
#include "grid/map_geometry.hpp"

namespace brimsolt::authoring::lint::detail {
namespace {

namespace limits = domain::limits;
using domain::rules::ZoneType;

const std::string TEMPLATE_FILE = "template.json";

std::string count_text(std::int64_t n) { return std::to_string(n); }

std::string map_text(int map_size) { return "a " + std::to_string(map_size) + "-tile map"; }

// The number of characters of a UTF-8 text: one byte each in the map's code page.
std::size_t characters(const std::string& text) {
    const auto lead = [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; };
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), lead));
}

const limits::Bound& bound_of(const std::vector<limits::Bound>& table, std::string_view key) {
    for (const auto& b : table)
        if (b.key == key) return b;
    throw core::InternalError("lint: no bound for " + std::string(key));
}

// `v` against `b`; an error "<label>=<v> is out of range (...)" when outside. Only numbers
// are looked at (true and false, texts and lists are the loader's to refuse).
void check_number(Report_& rep, const std::string& where, std::string_view label, const Json& v, const limits::Bound& b,
                  int map_size, bool upper_only) {
    if (!v.is_number()) return;
    const double x = v.get<double>();
    const bool out = upper_only ? !(x <= b.hi) : !limits::within(b, x);
    if (out)
        rep.error(where, std::string(label) + "=" + display(v) + " is out of range " + limits::range_text(b, map_size));
}

// The two numbers of a [row, col] pair against `b`, shown as one value.
void check_pair(Report_& rep, const std::string& where, const std::string& label, const Json& v, const limits::Bound& b,
                int map_size) {
    if (!v.is_array()) return;
    for (const Json& x : v) {
        if (x.is_number() && !limits::within(b, x.get<double>())) {
            rep.error(where, label + "=" + display(v) + " is out of range " + limits::range_text(b, map_size));
            return;
        }
    }
}

// A setting of template.json given flat, in its block, or both: each form as written.
struct Grouped {
    std::string_view flat;
    std::string_view block;
    std::string_view key;
};

constexpr Grouped GROUPED[] = {
    {"mirror_portal_pairs", "mirror", "portal_pairs"}, {"center_corner_reach", "center", "corner_reach"},
    {"fp_span", "passability", "fp_span"},             {"fp_dilate", "passability", "fp_dilate"},
    {"edge_margin", "passability", "edge_margin"},     {"pile_prob", "loot", "pile_prob"},
    {"diversity_penalty", "loot", "diversity_penalty"},
};

// The values of a setting in the forms the folder gives it, each with its label.
std::vector<std::pair<std::string, const Json*>> forms(const Json& td, std::string_view flat) {
    std::vector<std::pair<std::string, const Json*>> out;
    if (const Json* v = member(td, flat); v && !v->is_null()) out.emplace_back(std::string(flat), v);
    for (const Grouped& g : GROUPED) {
        if (g.flat != flat) continue;
        const Json* block = member(td, g.block);
        if (!block || !block->is_object()) continue;
        if (const Json* v = member(*block, g.key); v && !v->is_null())
            out.emplace_back(std::string(g.block) + "." + std::string(g.key), v);
    }
    return out;
}

// Whether the grail is on as the loader reads it: on unless the block says "enabled": false.
bool grail_on(const Json& td) {
    const Json* block = member(td, "grail");
    if (!block || !block->is_object()) return true;
    const Json* enabled = member(*block, "enabled");
    return !enabled || is_set(enabled);
}

bool is_two_level(const Json& td, const std::vector<ZoneFile>& zones) {
    if (is_text(value_or_null(td, "kind"), "mirror") || !is_set(member(td, "has_underground"))) return false;
    return std::any_of(zones.begin(), zones.end(),
                       [](const ZoneFile& z) { return is_text(value_or_null(z.zd, "placement"), "underground"); });
}

// owned_towns + neutral_towns of a zone file, counting whole numbers of 0 or more only.
std::int64_t towns_of(const Json& zd) {
    std::int64_t n = 0;
    for (const char* key : {"owned_towns", "neutral_towns"}) {
        const Json& v = value_or_null(zd, key);
        if (v.is_number_integer() && v.get<std::int64_t>() > 0)
            n = std::min(n + std::min(v.get<std::int64_t>(), limits::MAX_VALUE), limits::MAX_VALUE);
    }
    return n;
}

// The slots the layout places: template.json's "layout" when it is a non-empty object, else
// the default north, south, east and west around the centre.
std::vector<std::string> layout_slots(const Json& td) {
    const Json* layout = member(td, "layout");
    if (layout && layout->is_object() && !layout->empty()) {
        std::vector<std::string> out;
        for (auto it = layout->begin(); it != layout->end(); ++it) out.push_back(it.key());
        return out;
    }
    return {"center", "north", "south", "east", "west"};
}

// Every zone but the centre holds one of the layout's slots, a slot of its own; a slot the
// centre names is the centre's.
void check_slots(Report_& rep, const Json& td, const std::vector<ZoneFile>& zones) {
    const std::vector<std::string> slots = layout_slots(td);
    std::vector<std::pair<std::string, std::string>> taken;  // slot -> where
    Json listed = Json::array();
    for (const auto& s : slots)
        if (s != "center") listed.push_back(s);
    for (const ZoneFile& z : zones) {
        const Json& slot = value_or_null(z.zd, "slot");
        // The centre needs no slot, but one of the layout's that it names is its own.
        if (is_text(value_or_null(z.zd, "type"), to_string(ZoneType::TREASURE)) &&
            (!slot.is_string() || slot == "center" ||
             std::find(slots.begin(), slots.end(), slot.get_ref<const std::string&>()) == slots.end()))
            continue;
        if (!slot.is_string() || slot.get_ref<const std::string&>().empty()) {
            rep.error(z.where, "no `slot` \u2014 in the slot layout every zone but the centre needs one of "
                               "template.json's layout " + list_text(std::vector<Json>(listed.begin(), listed.end())));
            continue;
        }
        const std::string& name = slot.get_ref<const std::string&>();
        if (name == "center" || std::find(slots.begin(), slots.end(), name) == slots.end()) {
            rep.error(z.where, "slot=" + quoted(slot) + " is not a slot of template.json's layout " +
                                   list_text(std::vector<Json>(listed.begin(), listed.end())));
            continue;
        }
        const auto it = std::find_if(taken.begin(), taken.end(), [&](const auto& t) { return t.first == name; });
        if (it != taken.end()) {
            rep.error(z.where, "slot=" + quoted(slot) + " is already " + it->second +
                                   "'s \u2014 each zone needs a slot of its own");
            continue;
        }
        taken.emplace_back(name, z.where);
    }
}

// A treasure zone (the centre) that names a slot names one of the layout's, or "center".
void check_centre_slot(Report_& rep, const Json& td, const std::vector<ZoneFile>& zones) {
    const std::vector<std::string> slots = layout_slots(td);
    for (const ZoneFile& z : zones) {
        if (!is_text(value_or_null(z.zd, "type"), to_string(ZoneType::TREASURE))) continue;
        const Json& slot = value_or_null(z.zd, "slot");
        if (!slot.is_string() || slot.get_ref<const std::string&>().empty()) continue;
        const std::string& name = slot.get_ref<const std::string&>();
        if (name == "center" || std::find(slots.begin(), slots.end(), name) != slots.end()) continue;
        Json listed = Json::array();
        for (const auto& s : slots) listed.push_back(s);
        rep.error(z.where, "slot=" + quoted(slot) + " is not a slot of template.json's layout " +
                               list_text(std::vector<Json>(listed.begin(), listed.end())) +
                               " \u2014 the centre takes \"center\" or a slot of the layout");
    }
}

// Whether a zone file gives a box (present and not empty).
bool has_box(const Json& zd) {
    const Json* box = member(zd, "box");
    return box && !box->is_null() && !(box->is_structured() && box->empty());
}

void check_boxes(Report_& rep, const std::vector<ZoneFile>& zones) {
    const limits::Bound fraction{"box", 0.0, 1.0, false};
    for (const ZoneFile& z : zones) {
        if (!has_box(z.zd)) continue;
        const Json& box = value_or_null(z.zd, "box");
        const bool four = box.is_array() && box.size() == 4 &&
                          std::all_of(box.begin(), box.end(), [](const Json& x) { return x.is_number(); });
        if (!four) {
            rep.error(z.where, "box=" + quoted(box) + " \u2014 a box is four fractions 0..1 [row_from, row_to, "
                                                       "col_from, col_to]");
            continue;
        }
        check_pair(rep, z.where, "box", box, fraction, 0);
    }
}

// A number of a zone file or template.json, or `fallback` when it is absent; nullopt when it
// is there but no finite number (the field's own check reports it).
std::optional<double> number_or(const Json& d, std::string_view key, double fallback) {
    const Json* v = member(d, key);
    if (!v || v->is_null()) return fallback;
    if (!v->is_number() || !std::isfinite(v->get<double>())) return std::nullopt;
    return v->get<double>();
}

// A base size as generation reads it: 0 stands for the default.
std::optional<double> base_size_of(const Json& zd) {
    const auto b = number_or(zd, "base_size", domain::zone::Zone{}.base_size);
    if (!b || *b < 0) return std::nullopt;
    return *b == 0 ? domain::zone::Zone{}.base_size : *b;
}

// The edge margin that the map's blocks keep, as generation reads it: passability's, else the
// template's, else the default; nullopt when it is no number (its field's check reports it).
std::optional<double> edge_margin_of(const Json& td) {
    const auto margin = number_or(td, "edge_margin", domain::template_::Template{}.edge_margin);
    const Json* passability = member(td, "passability");
    return margin && passability && passability->is_object() ? number_or(*passability, "edge_margin", *margin) : margin;
}

// A zone's region weight before its draw: sqrt(size / mean) x its weight; nullopt for a weight
// that is no positive number.
std::optional<double> region_weight(const Json& zd, double size, double mean) {
    const auto w = number_or(zd, "weight", 1.0);
    if (!w || *w <= 0) return std::nullopt;
    return std::sqrt(size / mean) * *w;
}

// "base_size=40" as the zone file spells it, or "base_size 30 (the default)".
std::string base_size_text(const Json& zd) {
    const Json* given = member(zd, "base_size");
    return given && !given->is_null() ? "base_size=" + display(*given)
                                      : "base_size " + std::to_string(domain::zone::Zone{}.base_size) + " (the default)";
}

// The layout step of each slot: template.json's "layout", else the default slots.
std::vector<std::pair<std::string, std::pair<double, double>>> layout_steps(const Json& td) {
    const Json* layout = member(td, "layout");
    std::vector<std::pair<std::string, std::pair<double, double>>> out;
    if (layout && layout->is_object() && !layout->empty()) {
        for (auto it = layout->begin(); it != layout->end(); ++it) {
            const Json& v = it.value();
            if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) continue;
            out.push_back({it.key(), {v[0].get<double>(), v[1].get<double>()}});
        }
        return out;
    }
    return {{"center", {0.0, 0.0}}, {"north", {-1.0, 0.0}}, {"south", {1.0, 0.0}}, {"east", {0.0, 1.0}},
            {"west", {0.0, -1.0}}};
}

// The room of the centre zone in the Voronoi slot layout. The layout puts every outer slot's
// centre D_outer x outer_distance_scale x |step| x (1.0 .. 1.15) from the centre, and the
// border between the centre and an outer zone lies where their distances over their region
// weights meet: at distance x w_centre / (w_centre + w_outer) from the centre. On the nearest
// draw (shortest distance, lightest centre, heaviest outer zone) the centre reaches that far
// toward each outer slot; the wavy borders and the barrier between the zones take about three
// tiles more of it. A centre town's body (its search footprint round the anchor) then needs
// its radius + 0.5 tiles toward every side to be placed on most maps, and + 3.7 to be placed
// on every map (the example's centre: a reach of 9.5 missed on one seed in a hundred, 9.7 and
// more on none of 600; 7.9 on one in five, 6.9 on one in three, 6.4 on one in two).
constexpr double TOWN_ROOM_REFUSED = 0.5;
constexpr double TOWN_ROOM_SOUND = 3.7;

struct CentreRoom {
    double reach = 0;       // the least reach toward an outer slot, on the nearest draw
    std::string toward;     // that slot
    std::string toward_where;
};

// The centre's least reach with the centre's base size `bc`; nullopt when no outer slot of
// the layout holds a zone, or a number is not usable.
std::optional<CentreRoom> centre_room(const Json& td, const ZoneFile& centre, const std::vector<ZoneFile>& outer,
                                      int map_size, double bc) {
    namespace sl = domain::slot_layout;
    const auto bo = outer.empty() ? std::optional<double>(30) : base_size_of(outer.front().zd);
    const auto scale = number_or(td, "outer_distance_scale", 1.0);
    // Sizes below 0 are refused on their own lines.
    if (!bo || !scale || bc <= 0 || *scale <= 0) return std::nullopt;
    const sl::Radii radii = sl::radii(map_size, bc, *bo);
    std::vector<double> sizes{bc};
    for (const ZoneFile& z : outer) {
        const auto b = base_size_of(z.zd);
        if (!b) return std::nullopt;
        sizes.push_back(*b);
    }
    double sum = 0;
    for (double x : sizes) sum += x;
    const double mean = sum / static_cast<double>(sizes.size());
    if (!(mean > 0)) return std::nullopt;
    const auto w_centre = region_weight(centre.zd, sizes.front(), mean);
    if (!w_centre) return std::nullopt;
    const auto steps = layout_steps(td);
    const auto step_of = [&](const Json& zd) -> std::optional<std::pair<double, double>> {
        const Json& slot = value_or_null(zd, "slot");
        if (!slot.is_string()) return std::nullopt;
        for (const auto& [name, step] : steps)
            if (name == slot.get_ref<const std::string&>()) return step;
        return std::nullopt;
    };
    const std::pair<double, double> origin = step_of(centre.zd).value_or(std::pair{0.0, 0.0});
    std::optional<CentreRoom> least;
    for (std::size_t i = 0; i < outer.size(); ++i) {
        const auto step = step_of(outer[i].zd);
        const auto w_outer = region_weight(outer[i].zd, sizes[i + 1], mean);
        if (!step || !w_outer) continue;
        const double span = std::hypot(step->first - origin.first, step->second - origin.second);
        if (span == 0) continue;
        const double distance = radii.distance * *scale * span * sl::OUTER_DISTANCE_DRAW.lo;
        const double wc = *w_centre * sl::CENTRE_WEIGHT_DRAW.lo;
        const double wo = *w_outer * sl::OUTER_WEIGHT_DRAW.hi;
        const double reach = distance * wc / (wc + wo);
        if (!least || reach < least->reach)
            least = CentreRoom{reach, value_or_null(outer[i].zd, "slot").get<std::string>(), outer[i].where};
    }
    return least;
}

// The centre town's room in the Voronoi slot layout of a one-level map: an error when the
// centre zone cannot hold its town on the nearest draw, a warning when it cannot on some maps,
// each with the base_size that gives it room.
// Whether the centre's room was found short (a line names it).
bool check_centre_room(Report_& rep, const Json& td, const std::vector<ZoneFile>& zones, int map_size) {
    const Json& mode = value_or_null(td, "region_mode");
    if (!(mode.is_null() || is_text(mode, "voronoi")) || is_set(member(td, "center_round"))) return false;
    const ZoneFile* centre = nullptr;
    std::vector<ZoneFile> outer;
    for (const ZoneFile& z : zones) {
        if (is_text(value_or_null(z.zd, "type"), to_string(ZoneType::TREASURE))) {
            if (!centre) centre = &z;
        } else {
            outer.push_back(z);
        }
    }
    if (!centre || towns_of(centre->zd) == 0 || towns_of(centre->zd) > limits::CENTRE_TOWNS) return false;
    int radius = 0;
    try {
        radius = data::catalog::footprint_radius_for_type("random_town");
    } catch (const std::exception&) {
        return false;  // without the catalogue the town's size is not known
    }
    const auto bc = base_size_of(centre->zd);
    if (!bc) return false;
    const auto room = centre_room(td, *centre, outer, map_size, *bc);
    if (!room || room->reach >= radius + TOWN_ROOM_SOUND) return false;
    // The least base size that gives the town room on every map, if one within the bound does.
    std::optional<std::int64_t> enough;
    for (std::int64_t b = static_cast<std::int64_t>(std::ceil(*bc)) + 1; b <= 200 && !enough; ++b) {
        const auto r = centre_room(td, *centre, outer, map_size, static_cast<double>(b));
        if (r && r->reach >= radius + TOWN_ROOM_SOUND) enough = b;
    }
    const std::string advice =
        enough ? "; give it base_size " + std::to_string(*enough) + " or more, or put the outer slots further out"
               : "; put the outer slots further out";
    const std::string reach = core::format_double(std::floor(room->reach * 10) / 10);
    const std::string what = base_size_text(centre->zd) +
                             ": the centre zone reaches only " + reach + " tiles from its middle toward slot " +
                             quoted(Json(room->toward)) + " (" + room->toward_where + ") on some maps, and its town needs " +
                             std::to_string(radius) + " round its spot and " +
                             core::format_double(TOWN_ROOM_SOUND) + " more for the zone's border ";
    if (room->reach < radius + TOWN_ROOM_REFUSED)
        rep.error(centre->where, what + "\u2014 the centre town cannot be placed on most seeds" + advice);
    else
        rep.warn(centre->where, what + "\u2014 the centre town may not be placed on some seeds" + advice);
    return true;
}

// Whether a zone file is the centre (the first treasure zone of the folder).
const ZoneFile* centre_of(const std::vector<ZoneFile>& zones) {
    for (const ZoneFile& z : zones)
        if (is_text(value_or_null(z.zd, "type"), to_string(ZoneType::TREASURE))) return &z;
    return nullptr;
}

// Two zones whose centres the slot layout puts on one place (two slots of one step, or an
// outer slot at [0, 0] beside the centre zone) share the cells round it: one of them gets no
// cells or no spot for its town on nearly every seed (the built-in clash with east on west's
// step failed 36 seeds of 40, nexus_water with north at [0, 0] all 40). `unit` is the distance
// of a step of 1 in tiles; centres less than a tile apart share their place. A centre put in a
// corner is not on the layout's middle and is left out.
void check_shared_places(Report_& rep, const Json& td, const std::vector<ZoneFile>& zones, double unit) {
    const auto grouped_corner = [&] {
        if (const Json* v = member(td, "center_corner"); v && !v->is_null()) return is_set(v);
        const Json* block = member(td, "center");
        return block && block->is_object() && is_set(member(*block, "corner"));
    };
    const ZoneFile* centre = centre_of(zones);
    if (centre && grouped_corner()) centre = nullptr;
    const auto steps = layout_steps(td);
    struct Place {
        const ZoneFile* zone;
        Json slot;
        std::pair<double, double> step;
    };
    std::vector<Place> places;
    if (centre) places.push_back({centre, Json("center"), {0.0, 0.0}});
    for (const ZoneFile& z : zones) {
        if (&z == centre_of(zones)) continue;
        const Json& slot = value_or_null(z.zd, "slot");
        if (!slot.is_string()) continue;
        const auto step = std::find_if(steps.begin(), steps.end(), [&](const auto& e) { return e.first == slot; });
        if (step == steps.end() || step->first == "center") continue;
        for (const Place& p : places) {
            const double apart = std::hypot(step->second.first - p.step.first, step->second.second - p.step.second) * unit;
            if (apart >= 1.0) continue;
            const Json* layout = member(td, "layout");
            const Json* given = layout && layout->is_object() ? member(*layout, slot.get_ref<const std::string&>()) : nullptr;
            rep.error(z.where, "slot " + quoted(slot) + " " + display(given ? *given : Json::array({step->second.first, step->second.second})) +
                                   " puts its centre on that of " +
                                   (p.zone == centre ? "the centre zone, " + p.zone->where
                                                     : p.zone->where + " (slot " + quoted(p.slot) + ")") +
                                   " — the two zones share one place, and one of them gets no room on most seeds; "
                                   "give the slot a step of its own");
            break;
        }
        places.push_back({&z, slot, step->second});
    }
}

// The draws of the slot layout that move an outer zone's centre: the map's rotation within
// +-map_rotation (and a quarter turn when asked), 9 degrees more either way, and the distance
// D_outer x outer_distance_scale x |step| x (1.0 .. 1.15). Generation refuses a centre off the
// map's square: each outer zone's centre is tried at the farthest distance, on angles a
// quarter degree apart, and a layout that puts one off the map there is warned of; one off
// the map on the middle draw too (no turn, the middle distance) is refused. (The built-in
// clash with a step of 1.5 toward the west: 1 tile off at the farthest, its centre off the
// map on one seed of 40, its town short of room on fourteen more.)
void check_zone_centres(Report_& rep, const Json& td, const std::vector<ZoneFile>& zones, int map_size) {
    namespace sl = domain::slot_layout;
    const ZoneFile* centre = centre_of(zones);
    const ZoneFile* first_outer = nullptr;
    for (const ZoneFile& z : zones)
        if (&z != centre && !first_outer) first_outer = &z;
    const auto bc = centre ? base_size_of(centre->zd) : std::optional<double>(40);
    const auto bo = first_outer ? base_size_of(first_outer->zd) : std::optional<double>(30);
    const auto scale = number_or(td, "outer_distance_scale", 1.0);
    const auto rotation = number_or(td, "map_rotation", domain::template_::Template{}.map_rotation);
    if (!bc || !bo || !scale || !rotation || *scale <= 0) return;
    const sl::Radii radii = sl::radii(map_size, *bc, *bo);
    const double spread = std::min(std::abs(*rotation) + 9.0, 180.0);
    const bool quarter = is_set(member(td, "quarter_turn"));
    const double mid = map_size / 2 + grid::map_geometry::MapGeometry::WORK_SHIFT.r;
    const auto steps = layout_steps(td);
    check_shared_places(rep, td, zones, radii.distance * *scale * sl::OUTER_DISTANCE_DRAW.lo);
    for (const ZoneFile& z : zones) {
        if (&z == centre) continue;
        const Json& slot = value_or_null(z.zd, "slot");
        if (!slot.is_string()) continue;
        const auto step = std::find_if(steps.begin(), steps.end(), [&](const auto& e) { return e.first == slot; });
        if (step == steps.end() || step->first == "center") continue;
        const double dr = step->second.first;
        const double dc = step->second.second;
        // How far off the square the centre comes, in tiles, at `angle` degrees and `distance`.
        const auto off_by = [&](double degrees, double distance) {
            const double angle = degrees * std::numbers::pi / 180.0;
            const double r = mid + (dr * std::cos(angle) - dc * std::sin(angle)) * distance;
            const double c = mid + (dr * std::sin(angle) + dc * std::cos(angle)) * distance;
            return std::max({0.0, -r, r - (map_size - 1), -c, c - (map_size - 1)});
        };
        const double far = radii.distance * *scale * sl::OUTER_DISTANCE_DRAW.hi;
        double worst = 0;
        for (int turn = 0; turn < (quarter ? 4 : 1); ++turn)
            for (double a = -spread; a <= spread + 1e-9; a += 0.25) worst = std::max(worst, off_by(a + 90.0 * turn, far));
        if (worst <= 0.5) continue;
        const int off = static_cast<int>(std::ceil(worst));
        // Off the map on the middle draw (no turn, the middle distance) too: most seeds fail.
        const double typical =
            off_by(0, radii.distance * *scale * (sl::OUTER_DISTANCE_DRAW.lo + sl::OUTER_DISTANCE_DRAW.hi) / 2);
        // The step as template.json spells it, or the default slot's.
        const Json* layout = member(td, "layout");
        const Json* given = layout && layout->is_object() ? member(*layout, slot.get_ref<const std::string&>()) : nullptr;
        const std::string what =
            "its centre lies up to " + std::to_string(off) + (off == 1 ? " tile off " : " tiles off ") + map_text(map_size) +
            (typical > 0.5 ? " on most seeds" : " on some seeds") + ": slot " + quoted(slot) + " " +
            display(given ? *given : Json::array({dr, dc})) + ", " + core::format_double(radii.distance) +
            " tiles out at a step of 1 for these base sizes, times outer_distance_scale " + core::format_double(*scale) +
            " \u2014 bring the step nearer 0, or lower outer_distance_scale or the base sizes";
        if (typical > 0.5)
            rep.error(z.where, what);
        else
            rep.warn(z.where, what);
    }
}

// The centre point of a centre put in a corner ("center": {"corner": true}) lies on the map's
// diamond, or generation refuses it.
void check_corner_centre(Report_& rep, const Json& td, int map_size) {
    const auto grouped = [&](std::string_view flat, std::string_view key) -> const Json* {
        if (const Json* v = member(td, flat); v && !v->is_null()) return v;
        const Json* block = member(td, "center");
        return block && block->is_object() ? member(*block, key) : nullptr;
    };
    if (!is_set(grouped("center_corner", "corner"))) return;
    const Json* offset = grouped("center_corner_offset", "corner_offset");
    const auto def = domain::template_::DEFAULT_CORNER_OFFSET;
    double a = def.first, b = def.second;
    if (offset && !offset->is_null()) {
        if (!offset->is_array() || offset->size() != 2 || !(*offset)[0].is_number() || !(*offset)[1].is_number()) return;
        a = (*offset)[0].get<double>();
        b = (*offset)[1].get<double>();
    }
    const Json* reach_v = grouped("center_corner_reach", "corner_reach");
    const double reach = reach_v && reach_v->is_number() ? reach_v->get<double>()
                                                          : domain::template_::Template{}.center_corner_reach;
    const grid::map_geometry::MapGeometry geo(map_size);
    const double mid = map_size / 2 + grid::map_geometry::MapGeometry::WORK_SHIFT.r;
    const double out = map_size / 2.0 * reach;
    const auto r = static_cast<std::int64_t>(core::round_half_even(mid + a * out));
    const auto c = static_cast<std::int64_t>(core::round_half_even(mid + b * out));
    if (geo.in_diamond(r, c)) return;
    rep.error(TEMPLATE_FILE, "center.corner_offset " + display(Json::array({a, b})) + " with corner_reach " +
                                 core::format_double(reach) + " puts the map's centre at (" + std::to_string(r) + ", " +
                                 std::to_string(c) + "), off the diamond of " + map_text(map_size) +
                                 " \u2014 the row and column of the offset together reach 1 at most with corner_reach "
                                 "0.5 and less");
}

// The depth of an outer zone between the middle zone (the centre, or the zone whose step is
// [0, 0]) and the map's edge, along its step: the border between them lies where their
// distances over their region weights meet, at D_outer x outer_distance_scale x |step| x
// w_middle / (w_middle + w_outer) from the middle, farthest on the draw of the farthest
// distance, the heaviest middle zone and the lightest outer one; the zone reaches from there
// to map_size / 2, less the edge margin, each tile of edge_margin above the default costing
// EDGE_MARGIN_COST tiles (the towns' spot search and the road lanes keep off the band too).
// Its town needs TOWN_DEPTH_SOUND tiles to be placed on every map; below TOWN_DEPTH_REFUSED
// most maps fail. (Seeds of 40 that failed, both home zones together: the example on a
// 76-tile map at a depth of 21.2, 20.8 or 20.0 none, 19.8 two, 19.2 four, 18.9 five, 17.9
// nine, 17.5 thirteen; with edge_margin 4, 5 and 6 (18.6, 16.1, 13.6) five, seventeen and 35; the
// built-in clash at 19.1 one, 17.5 ten, 16.8 eleven, and one zone at 15.4 five, at 14.1
// seventeen.)
constexpr double TOWN_DEPTH_SOUND = 20.0;
constexpr double TOWN_DEPTH_REFUSED = 14.0;
constexpr double EDGE_MARGIN_COST = 2.5;

struct Depths {
    // The zones judged here, not to be judged again by their share: those of one town, and
    // those named.
    std::vector<const ZoneFile*> judged;
    // The middle zone, and the largest base size it may take with every outer zone's town
    // keeping its depth (none where no outer zone holds a town, 0 where its own size is too
    // large already).
    const ZoneFile* middle = nullptr;
    std::optional<std::int64_t> middle_most;
    std::vector<const ZoneFile*> reported;  // the zones short of depth
};

Depths check_outer_depth(Report_& rep, const Json& td, const std::vector<ZoneFile>& zones, int map_size) {
    namespace sl = domain::slot_layout;
    Depths out;
    std::vector<const ZoneFile*>& judged = out.judged;
    const auto steps = layout_steps(td);
    const auto step_of = [&](const ZoneFile& z) -> std::optional<std::pair<double, double>> {
        const Json& slot = value_or_null(z.zd, "slot");
        for (const auto& [name, step] : steps)
            if (slot.is_string() && name == slot.get_ref<const std::string&>()) return step;
        return std::nullopt;
    };
    const ZoneFile* centre = centre_of(zones);
    const ZoneFile* middle = centre;
    for (const ZoneFile& z : zones)
        if (!middle && step_of(z) == std::pair{0.0, 0.0}) middle = &z;
    const ZoneFile* first_outer = nullptr;
    for (const ZoneFile& z : zones)
        if (&z != centre && !first_outer) first_outer = &z;
    if (!middle || !first_outer) return out;
    const auto bc = centre ? base_size_of(centre->zd) : std::optional<double>(40);
    const auto scale = number_or(td, "outer_distance_scale", 1.0);
    const auto block_margin = edge_margin_of(td);
    if (!bc || !scale || !block_margin || *scale <= 0) return out;
    const double default_margin = domain::template_::Template{}.edge_margin;
    const double edge = map_size / 2.0 - std::min(*block_margin, default_margin) -
                        EDGE_MARGIN_COST * std::max(0.0, *block_margin - default_margin);
    // Region weights as generation draws them: sqrt(size / mean) x weight.
    std::vector<double> sizes;
    for (const ZoneFile& z : zones) {
        const auto b = base_size_of(z.zd);
        const auto w = number_or(z.zd, "weight", 1.0);
        if (!b || !w || *w <= 0) return out;  // the field's own check reports it
        sizes.push_back(*b);
    }
    double sum = 0;
    for (double x : sizes) sum += x;
    const double mean = sum / static_cast<double>(sizes.size());
    if (!(mean > 0)) return out;
    // The depth of zone `z` with the middle zone's base size `middle_size`.
    const auto depth = [&](const ZoneFile& z, double middle_size) -> std::optional<double> {
        const auto own = base_size_of(z.zd);
        const auto first = base_size_of(first_outer->zd);
        const auto step = step_of(z);
        const auto origin = step_of(*middle).value_or(std::pair{0.0, 0.0});
        if (!own || !first || !step) return std::nullopt;
        const double span = std::hypot(step->first - origin.first, step->second - origin.second);
        if (span == 0) return std::nullopt;
        const double mean_now = mean + (middle_size - *base_size_of(middle->zd)) / static_cast<double>(sizes.size());
        const sl::Radii radii = sl::radii(map_size, middle == centre ? middle_size : *bc,
                                          first_outer == middle ? middle_size : *first);
        const double wm = *region_weight(middle->zd, middle_size, mean_now) *
                          (middle == centre ? sl::CENTRE_WEIGHT_DRAW.hi : sl::OUTER_WEIGHT_DRAW.hi);
        const double wo = *region_weight(z.zd, *own, mean_now) * sl::OUTER_WEIGHT_DRAW.lo;
        const double border = radii.distance * *scale * span * sl::OUTER_DISTANCE_DRAW.hi * wm / (wm + wo);
        return edge - border;
    };
    for (const ZoneFile& z : zones) {
        if (&z == middle || towns_of(z.zd) == 0 || is_text(value_or_null(z.zd, "type"), to_string(ZoneType::WATER)))
            continue;
        const auto d = depth(z, *base_size_of(middle->zd));
        if (!d) continue;
        // The largest middle size, from its own up, that keeps this zone's depth (0 where its
        // own does not).
        out.middle = middle;
        std::int64_t most = 0;
        const double largest = bound_of(limits::zone_bounds(map_size), "base_size").hi;
        for (auto b = static_cast<std::int64_t>(std::floor(*base_size_of(middle->zd))); b >= 1 && b <= largest; ++b) {
            const auto e = depth(z, static_cast<double>(b));
            if (!e || *e < TOWN_DEPTH_SOUND) break;
            most = b;
        }
        out.middle_most = out.middle_most ? std::min(*out.middle_most, most) : most;
        // One town is judged by the depth alone; more are judged by the zone's share too.
        if (towns_of(z.zd) == 1) judged.push_back(&z);
        if (*d >= TOWN_DEPTH_SOUND) continue;
        out.reported.push_back(&z);
        // The largest base size of the middle zone that gives the depth, if one does.
        std::optional<std::int64_t> enough;
        for (auto b = static_cast<std::int64_t>(std::ceil(*base_size_of(middle->zd))) - 1; b >= 1 && !enough; --b)
            if (const auto e = depth(z, static_cast<double>(b)); e && *e >= TOWN_DEPTH_SOUND) enough = b;
        const std::string smaller = enough ? "give " + middle->where + " base_size " + std::to_string(*enough) + " or less"
                                           : std::string("lower outer_distance_scale");
        const std::string advice = *block_margin > default_margin ? "; a smaller edge_margin, or " + smaller
                                   : enough                        ? "; " + smaller + ", or lower outer_distance_scale"
                                                                   : "; " + smaller;
        const std::string what = base_size_text(z.zd) + ": the zone reaches only " +
                                 core::format_double(std::floor(std::max(0.0, *d) * 10) / 10) + " tiles from its border with " +
                                 middle->where + " to the edge of " + map_text(map_size) +
                                 " on some maps, and a town needs about " + core::format_double(TOWN_DEPTH_SOUND);
        if (towns_of(z.zd) > 1) judged.push_back(&z);
        if (*d < TOWN_DEPTH_REFUSED)
            rep.error(z.where, what + " \u2014 a town of it cannot be placed on most seeds" + advice);
        else
            rep.warn(z.where, what + " \u2014 a town of it may not be placed on some seeds" + advice);
    }
    return out;
}

// The room of each zone's towns: a zone takes its share of the map's cells by its base size
// and weight (its region weight is sqrt(size / mean) x weight, and a region's area goes with
// its weight squared), less, for a zone out toward the map's edge, its part of the band that
// an edge_margin above the default keeps free (3 x map_size cells for each tile more). A town
// needs about TOWN_CELLS_SOUND cells of its zone to be placed on every map and each further
// town TOWN_CELLS_MORE more (their spacing takes the rest); below TOWN_CELLS_REFUSED and
// TOWN_CELLS_MORE_REFUSED more most maps fail. (The example on a 76-tile map of 2964 cells,
// seeds of 40 that failed: its centre's town in 926 or 808 cells none, in 741 five, in 684
// and 635 seven; two towns in each home zone of 1220 cells one in three, of 1173 one in two,
// of 926 five in six, of 1150 14 of 40, of 1240 13 (beside the centre's town the four need
// more cells than the map has, so no base size gives them room); the junction of the built-in
// clash, given a town, in 846 none.)
constexpr double TOWN_CELLS_SOUND = 780;
constexpr double TOWN_CELLS_MORE = 650;
constexpr double TOWN_CELLS_REFUSED = 500;
constexpr double TOWN_CELLS_MORE_REFUSED = 440;
constexpr double EDGE_BAND_CELLS = 3.0;  // x map_size, for each tile of edge_margin above the default

// `judged` are the zones whose town room was judged already (the centre's by its reach, an
// outer zone's by its depth); `deep` bounds the middle zone's growth by the outer zones' depth.
void check_town_room(Report_& rep, const Json& td, const std::vector<ZoneFile>& zones, int map_size,
                     const std::vector<const ZoneFile*>& judged, const Depths& deep) {
    struct Share {
        const ZoneFile* zone;
        double size;
        double area;  // size x weight squared
        bool edge;    // out toward the map's edge
    };
    const ZoneFile* centre = centre_of(zones);
    const auto steps = layout_steps(td);
    std::vector<Share> shares;
    double total = 0;
    double edge_total = 0;
    for (const ZoneFile& z : zones) {
        const auto size = base_size_of(z.zd);
        const auto w = number_or(z.zd, "weight", 1.0);
        if (!size || !w || *w <= 0) return;  // the field's own check reports it
        const Json& slot = value_or_null(z.zd, "slot");
        const auto step = std::find_if(steps.begin(), steps.end(),
                                       [&](const auto& e) { return slot.is_string() && e.first == slot; });
        const bool middle = &z == centre || (step != steps.end() && step->second == std::pair{0.0, 0.0});
        shares.push_back({&z, *size, *size * *w * *w, !middle});
        total += shares.back().area;
        if (!middle) edge_total += shares.back().area;
    }
    if (!(total > 0)) return;
    const double cells = static_cast<double>(grid::map_geometry::MapGeometry(map_size).tiles_per_level);
    const auto block_margin = edge_margin_of(td);
    if (!block_margin) return;  // the field's own check reports it
    const double band = EDGE_BAND_CELLS * map_size * std::max(0.0, *block_margin - domain::template_::Template{}.edge_margin);
    // The cells the towns of all the zones need together: where that passes the map's cells, no
    // base size gives each zone room, since a zone grown takes its cells from the others.
    double need_all = 0;
    for (const Share& sh : shares) {
        const std::int64_t towns = towns_of(sh.zone->zd);
        if (towns > 0 && !is_text(value_or_null(sh.zone->zd, "type"), to_string(ZoneType::WATER)))
            need_all += TOWN_CELLS_SOUND + TOWN_CELLS_MORE * static_cast<double>(towns - 1);
    }
    for (const Share& sh : shares) {
        const std::int64_t towns = towns_of(sh.zone->zd);
        if (towns == 0 || is_text(value_or_null(sh.zone->zd, "type"), to_string(ZoneType::WATER))) continue;
        // A zone of sound depth is still refused by its share where that leaves it no room at
        // all (a small zone squeezed by its neighbours beside the middle zone: mt_nexus_m with
        // its player zone at base_size 1 failed all 40 seeds); any other zone judged before is
        // not judged again.
        const auto among = [&](const std::vector<const ZoneFile*>& list) {
            return std::find(list.begin(), list.end(), sh.zone) != list.end();
        };
        const bool sound_depth = among(deep.judged) && !among(deep.reported);
        if (among(judged) && !sound_depth) continue;
        const double more = static_cast<double>(towns - 1);
        // The zone's cells if its area were `a`, the other zones' kept.
        const auto room = [&](double a) {
            const double lost = sh.edge ? band * a / (edge_total - sh.area + a) : 0.0;
            return std::max(0.0, cells * a / (total - sh.area + a) - lost);
        };
        const double has = room(sh.area);
        const double sound = TOWN_CELLS_SOUND + TOWN_CELLS_MORE * more;
        if (has >= sound) continue;
        if (sound_depth && has >= TOWN_CELLS_REFUSED + TOWN_CELLS_MORE_REFUSED * more) continue;
        // The least base size that gives the towns room, the other zones kept, if one within
        // the bound does.
        const double per_size = sh.area / sh.size;  // the weight squared
        std::optional<std::int64_t> enough;
        const double most = bound_of(limits::zone_bounds(map_size), "base_size").hi;
        for (auto b = static_cast<std::int64_t>(std::floor(sh.size)) + 1; b <= most && !enough; ++b)
            if (room(static_cast<double>(b) * per_size) >= sound) enough = b;
        std::string advice = need_all > cells
                                 ? "; the towns of all the zones need about " +
                                       count_text(static_cast<std::int64_t>(need_all)) + " cells together, more than the map has: " +
                                       (towns > 1 ? "ask for fewer towns in it or in the other zones" : "ask for fewer towns") +
                                       ", or take a larger map_size"
                             // The middle zone grown that far would take the outer zones' depth:
                             // the outer zones give up their share instead.
                             : enough && sh.zone == deep.middle && deep.middle_most && *enough > *deep.middle_most
                                 ? "; it would need base_size " + std::to_string(*enough) +
                                       ", but the zones round it keep room for their towns only while it has " +
                                       std::to_string(*deep.middle_most) + " or less: give them less base_size"
                             : enough ? "; give it base_size " + std::to_string(*enough) + " or more"
                             : towns > 1 ? "; ask for fewer towns in it, or give it more of the map by its weight"
                                         : "; give it more of the map by its weight, or the other zones less";
        if (band > 0 && sh.edge && !(need_all > cells)) advice += ", or a smaller edge_margin";
        const bool one = towns == 1;
        const std::string what = base_size_text(sh.zone->zd) + ": by its size and weight the zone takes about " +
                                 count_text(static_cast<std::int64_t>(has)) + " of the " +
                                 count_text(static_cast<std::int64_t>(cells)) + " cells of " + map_text(map_size) +
                                 (one ? ", and its town needs about " : ", and its " + count_text(towns) + " towns need about ") +
                                 count_text(static_cast<std::int64_t>(sound));
        if (has < TOWN_CELLS_REFUSED + TOWN_CELLS_MORE_REFUSED * more)
            rep.error(sh.zone->where, what + (one ? " \u2014 its town cannot be placed on most seeds"
                                                  : " \u2014 its towns cannot all be placed on most seeds") + advice);
        else
            rep.warn(sh.zone->where, what + (one ? " \u2014 its town may not be placed on some seeds"
                                                 : " \u2014 a town of it may not be placed on some seeds") + advice);
    }
}

// The length of a list of a file against its bound.
void check_length(Report_& rep, const std::string& where, const Json& d, std::string_view key, std::int64_t most,
                  std::string_view holder) {
    const Json& list = value_or_null(d, key);
    if (!list.is_array() || static_cast<std::int64_t>(list.size()) <= most) return;
    rep.error(where, std::string(key) + " holds " + count_text(static_cast<std::int64_t>(list.size())) +
                         " entries \u2014 " + std::string(holder) + " takes at most " + count_text(most));
}

}  // namespace

int _bounds_map_size(const Json& td) {
    const Json& m = value_or_null(td, "map_size");
    if (one_of(m, MAP_SIZES())) return static_cast<int>(m.get<double>());
    return 304;
}

void _check_template_bounds(Report_& rep, const Json& td, int map_size) {
    check_length(rep, TEMPLATE_FILE, td, "object_rules", limits::MAX_RULES, "a template");
    const auto table = limits::template_bounds(map_size);
    for (const char* key : {"mirror_portal_pairs", "outer_distance_scale", "center_corner_reach", "map_rotation",
                            "fp_span", "fp_dilate", "edge_margin", "cosmetic_stride", "pile_prob", "diversity_penalty"}) {
        for (const auto& [label, v] : forms(td, key))
            check_number(rep, TEMPLATE_FILE, label, *v, bound_of(table, key), map_size, false);
    }
    if (is_text(value_or_null(td, "kind"), "mirror")) {
        for (const auto& [label, v] : forms(td, "mirror_portal_pairs"))
            if (v->is_number() && v->get<double>() < 1)
                rep.error(TEMPLATE_FILE, label + "=" + display(*v) +
                                             " \u2014 a mirror map needs at least one portal pair between its levels");
    }
    // The flat water fraction (the block's is checked with the water block).
    check_number(rep, TEMPLATE_FILE, "water_min_land_frac", value_or_null(td, "water_min_land_frac"),
                 bound_of(table, "water_min_land_frac"), map_size, false);
    // The grail threshold: the block's lower bound is the grail block's own check.
    if (grail_on(td)) {
        const limits::Bound& grail = bound_of(table, "grail_threshold");
        check_number(rep, TEMPLATE_FILE, "grail_threshold", value_or_null(td, "grail_threshold"), grail, map_size,
                     false);
        const Json* block = member(td, "grail");
        if (block && block->is_object() && is_set(member(*block, "enabled")))
            check_number(rep, TEMPLATE_FILE, "grail.threshold", value_or_null(*block, "threshold"), grail, map_size,
                         true);
    }
    const Json* layout = member(td, "layout");
    if (layout && layout->is_object()) {
        for (auto it = layout->begin(); it != layout->end(); ++it)
            check_pair(rep, TEMPLATE_FILE, "layout." + it.key(), it.value(), limits::layout_step_bound(), map_size);
    }
    const limits::Bound offset = limits::corner_offset_bound();
    check_pair(rep, TEMPLATE_FILE, "center_corner_offset", value_or_null(td, "center_corner_offset"), offset, map_size);
    if (const Json* centre = member(td, "center"); centre && centre->is_object())
        check_pair(rep, TEMPLATE_FILE, "center.corner_offset", value_or_null(*centre, "corner_offset"), offset, map_size);
    for (const auto& [key, most] :
         {std::pair{"name", limits::MAX_NAME}, std::pair{"description", limits::MAX_DESCRIPTION}}) {
        const Json& text = value_or_null(td, key);
        if (!text.is_string()) continue;
        const std::size_t n = characters(text.get_ref<const std::string&>());
        if (n > static_cast<std::size_t>(most))
            rep.error(TEMPLATE_FILE, std::string(key) + " is " + std::to_string(n) +
                                         " characters long \u2014 the map file holds at most " + count_text(most));
    }
}

void _check_zone_bounds(Report_& rep, const std::string& where, const Json& zd, int map_size) {
    check_length(rep, where, zd, "treasure_bands", limits::MAX_BANDS, "a zone");
    check_length(rep, where, zd, "object_rules", limits::MAX_RULES, "a zone");
    const auto table = limits::zone_bounds(map_size);
    // Keys whose lower bound the zone check has already tested, and those it does not test.
    for (const char* key : {"base_size", "owned_towns", "neutral_towns", "loose_resources", "value_budget"})
        check_number(rep, where, key, value_or_null(zd, key), bound_of(table, key), map_size, true);
    for (const char* key : {"weight", "min_guarded_value"})
        check_number(rep, where, key, value_or_null(zd, key), bound_of(table, key), map_size, false);
    // Each count alone may be within its bound while the two together are not.
    const std::int64_t towns = towns_of(zd);
    const auto per_zone = limits::per_zone(map_size);
    const Json& owned = value_or_null(zd, "owned_towns");
    const Json& neutral = value_or_null(zd, "neutral_towns");
    const bool each_within = (!owned.is_number() || owned.get<double>() <= per_zone) &&
                             (!neutral.is_number() || neutral.get<double>() <= per_zone);
    if (each_within && towns > per_zone)
        rep.error(where, "owned_towns + neutral_towns = " + count_text(towns) + " \u2014 a zone of " +
                             map_text(map_size) + " holds at most " + count_text(per_zone) + " towns");
    const Json& mines = value_or_null(zd, "mines");
    if (mines.is_object()) {
        const limits::Bound mine{"mines", 0, static_cast<double>(per_zone), true, false, true};
        double total = 0;
        bool each_in = true;
        for (auto it = mines.begin(); it != mines.end(); ++it) {
            check_number(rep, where, "mines." + it.key(), it.value(), mine, map_size, true);
            if (it.value().is_number()) {
                total += it.value().get<double>();
                each_in = each_in && it.value().get<double>() <= per_zone;
            }
        }
        if (each_in && total > static_cast<double>(limits::mines_per_zone(map_size)))
            rep.error(where, "the mines number " + display(Json(static_cast<std::int64_t>(total))) +
                                 " in all \u2014 a zone of " + map_text(map_size) + " holds at most " +
                                 count_text(limits::mines_per_zone(map_size)));
    }
}

void _check_connection_bounds(Report_& rep, const std::string& where, const Json& conn) {
    const auto table = limits::connection_bounds();
    const limits::Bound& value = bound_of(table, "guard_value");
    check_number(rep, where, "guard_value", value_or_null(conn, "guard_value"), value, 0, true);
}

void _check_rule_bounds(Report_& rep, const std::string& where, const Json& rule) {
    for (const auto& b : limits::rule_bounds()) check_number(rep, where, b.key, value_or_null(rule, b.key), b, 0, true);
}

void _check_band_bounds(Report_& rep, const std::string& where, const Json& band) {
    for (const auto& b : limits::band_bounds()) check_number(rep, where, b.key, value_or_null(band, b.key), b, 0, true);
}

void _check_capacity(Report_& rep, const Json& td, const std::vector<ZoneFile>& zones, const std::vector<Json>& conns,
                     int map_size) {
    const bool two_level = is_two_level(td, zones);
    const std::int64_t levels = two_level ? 2 : 1;
    const std::string on = two_level ? " on its two levels of " + map_text(map_size) : " on " + map_text(map_size);
    const auto zone_count = static_cast<std::int64_t>(zones.size());
    if (zone_count > levels * limits::per_map(map_size))
        rep.error("zones/", count_text(zone_count) + " zones \u2014 the template takes at most " +
                                count_text(levels * limits::per_map(map_size)) + on);
    else if (two_level) {
        // Each level is a map of its own: a map's worth of zones on each.
        const auto under = static_cast<std::int64_t>(std::count_if(zones.begin(), zones.end(), [](const ZoneFile& z) {
            return is_text(value_or_null(z.zd, "placement"), "underground");
        }));
        for (const auto& [count, level] : {std::pair{zone_count - under, "the surface"},
                                          std::pair{under, "the underground level"}}) {
            if (count > limits::per_map(map_size))
                rep.error("zones/", count_text(count) + " zones on " + level + " \u2014 a level of " +
                                        map_text(map_size) + " takes at most " + count_text(limits::per_map(map_size)));
        }
    }
    std::int64_t towns = 0;
    for (const ZoneFile& z : zones) towns = std::min<std::int64_t>(towns + towns_of(z.zd), limits::MAX_VALUE);
    if (towns > levels * limits::per_map(map_size))
        rep.error("zones/", "the zones ask for " + count_text(towns) + " towns \u2014 the template holds at most " +
                                count_text(levels * limits::per_map(map_size)) + on);
    const auto link_count = static_cast<std::int64_t>(conns.size());
    if (link_count > levels * limits::links(map_size))
        rep.error("connections.json", count_text(link_count) + " connections \u2014 the template takes at most " +
                                          count_text(levels * limits::links(map_size)) + on);

    // One centre (the first treasure zone) a level, holding one town at most.
    std::optional<std::string> centre[2];
    for (const ZoneFile& z : zones) {
        if (!is_text(value_or_null(z.zd, "type"), to_string(ZoneType::TREASURE))) continue;
        auto& first = centre[two_level && is_text(value_or_null(z.zd, "placement"), "underground") ? 1 : 0];
        if (first) {
            rep.error(z.where, "a second treasure zone on its level (" + *first +
                                   " is the centre) \u2014 a level has one centre zone; make this one a junction or "
                                   "neutral zone");
            continue;
        }
        first = z.where;
        if (towns_of(z.zd) > limits::CENTRE_TOWNS)
            rep.error(z.where, "owned_towns + neutral_towns = " + count_text(towns_of(z.zd)) +
                                   " \u2014 the centre (treasure) zone holds one town at most");
    }

    // How the zones are laid out: by their slots, or by their boxes.
    if (two_level) return;
    check_corner_centre(rep, td, map_size);
    const Json& mode = value_or_null(td, "region_mode");
    if (is_text(mode, "boxes")) {
        // Every zone needs its box (the loaded template's check names each one without).
        check_boxes(rep, zones);
    } else if (!is_text(mode, "graph") && !is_text(mode, "arrangement")) {
        check_slots(rep, td, zones);
    }
    check_centre_slot(rep, td, zones);

    // The room the layout gives, predicted for a folder that is otherwise sound: a count or a
    // margin already refused would only be refused again in other words.
    if (!rep.errors().empty()) return;
    if (mode.is_null() || is_text(mode, "voronoi")) check_zone_centres(rep, td, zones, map_size);
    if (!rep.errors().empty()) return;  // a zone off the map has no room to judge
    std::vector<const ZoneFile*> judged;
    if (check_centre_room(rep, td, zones, map_size)) judged.push_back(centre_of(zones));
    if (is_text(mode, "boxes")) return;
    Depths deep;
    if (mode.is_null() || is_text(mode, "voronoi")) {
        deep = check_outer_depth(rep, td, zones, map_size);
        judged.insert(judged.end(), deep.judged.begin(), deep.judged.end());
    }
    check_town_room(rep, td, zones, map_size, judged, deep);
}

}  // namespace brimsolt::authoring::lint::detail
