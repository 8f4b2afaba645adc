#include "driver/two_level.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <map>
#include <set>
#include <type_traits>
#include <utility>

#include "core/console.hpp"
#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "domain/limits.hpp"
#include "generator/map_state.hpp"
#include "grid/map_geometry.hpp"
#include "layout/geometry_regions.hpp"
#include "layout/passages.hpp"
#include "layout/state.hpp"
#include "layout/zone_placer.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/monster_army.hpp"

namespace brimsolt::driver::two_level {

using generator::MapState;
bool is_two_level(const Template& t) { return generator::is_two_level(t); }

std::pair<std::vector<ZoneId>, std::vector<ZoneId>> _split_zone_ids(const Template& t) {
    std::pair<std::vector<ZoneId>, std::vector<ZoneId>> out;
    for (const auto& [zid, zone] : t.zones) (zone.placement == "underground" ? out.first : out.second).push_back(zid);
    return out;
}

Template _sub_template(const Template& t, const std::vector<ZoneId>& keep, const std::vector<int>& players,
                       const std::vector<std::vector<int>>& teams) {
    Template out = t;
    auto kept = [&](const ZoneId& z) { return std::find(keep.begin(), keep.end(), z) != keep.end(); };
    core::OrderedMap<ZoneId, domain::zone::Zone> zones;
    for (const auto& [zid, zone] : out.zones)
        if (kept(zid)) zones.emplace(zid, zone);
    out.zones = std::move(zones);
    std::erase_if(out.connections, [&](const auto& c) { return !kept(c.zone_a) || !kept(c.zone_b); });
    out.players = players;
    out.teams = teams;
    out.has_underground = false;
    out.layout = {};
    return out;
}

namespace {

// The joint layout of the zones of both levels: one force layout over every zone and link,
// relaxed over one level's diamond and turned by one drawn angle.
layout::zone_placer::Centres joint_layout(const Template& t, std::int64_t seed) {
    layout::zone_placer::Sizes sizes;
    for (const auto& [zid, zone] : t.zones) sizes.emplace(zid, zone.base_size > 0 ? zone.base_size : 30);
    std::vector<layout::zone_placer::ZonePair> links;
    for (const auto& c : t.connections) links.emplace_back(c.zone_a, c.zone_b);
    core::Random g1(seed);
    layout::zone_placer::Centres centres = layout::zone_placer::force_place(sizes, links, t.map_size, g1);
    centres = layout::zone_placer::relax_centers(centres, sizes, grid::map_geometry::MapGeometry(t.map_size));
    // Derived seeds are exact: seed x 7919 + 13 and seed + 101 as unbounded integers give them.
    core::Random g2 = core::Random::of(core::WideInt{seed} * 7919 + 13);
    const double rotation = g2.uniform(0, 360);
    layout::zone_placer::Positions pos;
    for (const auto& [zid, cell] : centres) pos.emplace(zid, layout::zone_placer::Point(cell.r, cell.c));
    return layout::zone_placer::_place_to_diamond(pos, t.map_size, rotation);
}

core::OrderedMap<ZoneId, core::Cell> centres_of(const layout::zone_placer::Centres& centres,
                                                const std::vector<ZoneId>& ids) {
    core::OrderedMap<ZoneId, core::Cell> out;
    for (const ZoneId& z : ids)
        if (const auto it = centres.find(z); it != centres.end()) out.emplace(z, it->second);
    return out;
}

std::string link_text(const std::pair<ZoneId, ZoneId>& link) { return link.first.str() + "->" + link.second.str(); }

}  // namespace

namespace {

// The underground sub-template on an already computed joint layout.
Template under_template_on(const Template& t, const layout::zone_placer::Centres& joint) {
    const auto [under_ids, surf_ids] = _split_zone_ids(t);
    Template under_t = _sub_template(t, under_ids, t.players, t.teams);
    under_t.level.fixed_zc = centres_of(joint, under_ids);
    for (auto& [zid, zone] : under_t.zones) zone.terrain = SUBTERRANEAN;
    under_t.level.barrier_max_halfwidth = 1.0;
    return under_t;
}

}  // namespace

Template _under_template(const Template& t, std::int64_t seed) { return under_template_on(t, joint_layout(t, seed)); }

void _join_level(MapState& ctx, Template& level) {
    ctx._check_zone_centres();
    layout::geometry_regions::assign_regions(ctx);
    layout::geometry_regions::join_level_links(ctx);
    level.level.fixed_zc = ctx.zc;
}

TwoLevelResult generate_two_level(const Template& t, const generator::MapStateOptions& options) {
    domain::limits::check(t);
    const std::int64_t seed = static_cast<std::int64_t>(options.seed.value_or(0));
    const auto [under_ids, surf_ids] = _split_zone_ids(t);
    // One joint layout serves both levels (it draws only from generators of its own).
    const layout::zone_placer::Centres joint = joint_layout(t, seed);
    Template under_t = under_template_on(t, joint);
    Template surf_t = _sub_template(t, surf_ids, {0}, {{0}});
    surf_t.level.fixed_zc = centres_of(joint, surf_ids);

    std::int64_t guard_value = 15000;
    for (const auto& c : t.connections)
        if (c.guard_value) {
            guard_value = *c.guard_value;
            break;
        }
    under_t.level.ug_guard_value = surf_t.level.ug_guard_value = guard_value;

    std::vector<std::pair<ZoneId, ZoneId>> links;
    auto under = [&ids = under_ids](const ZoneId& z) { return std::find(ids.begin(), ids.end(), z) != ids.end(); };
    for (const auto& c : t.connections) {
        if (under(c.zone_a) && !under(c.zone_b))
            links.emplace_back(c.zone_a, c.zone_b);
        else if (under(c.zone_b) && !under(c.zone_a))
            links.emplace_back(c.zone_b, c.zone_a);
    }
    under_t.level.ug_edges = surf_t.level.ug_edges = links;

    generator::MapStateOptions surf_options;
    surf_options.seed = core::WideInt{seed} + 101;
    surf_options.base_map = options.surf_base;
    surf_options.native_town_soils = options.native_town_soils;
    surf_options.arena_settings = options.arena_settings;
    driver::MapGenerator surf_run(surf_t, std::move(surf_options));
    driver::MapGenerator under_run(under_t, options);

    // Where the surface zones and gates will lie, for the underground's down gates.
    MapState& surf_ctx = *surf_run.state;
    // Each level's links need their zones to meet on that level: the joint layout's centres,
    // pulled together where a third zone lies between two linked zones, become the levels'
    // fixed centres.
    _join_level(surf_ctx, surf_t);
    _join_level(*under_run.state, under_t);
    // The surface run partitions again when it starts: what this call reads and gives is kept
    // for it, and given back if that call reads the same.
    layout::caches(surf_ctx).keep_partition = true;
    layout::geometry_regions::assign_regions(surf_ctx);
    // The passages come first: the cells beside their lines that join the barrier are no
    // surface zone's, and a down gate under one of them would find no up gate's zone.
    layout::geometry_regions::_build_passages(surf_ctx);
    std::map<core::Cell, ZoneId> surf_region;
    // The region map lists its cells in the diamond's row order, so each goes in at the end (a
    // wrong hint would cost only time); the text form is made only for a value that is no zone.
    for (const auto& [cell, value] : surf_ctx.region()) {
        auto zone = value.zone();
        surf_region.emplace_hint(surf_region.end(), cell, zone ? std::move(*zone) : ZoneId(value.str()));
    }
    under_t.level.surf_region = std::move(surf_region);
    std::set<core::Cell> gate_clear;
    for (const core::Cell& g : layout::geometry_regions::gate_lines_of(surf_ctx))
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) gate_clear.insert({g.r + dr, g.c + dc});
    under_t.level.surf_gate_clear = std::move(gate_clear);

    under_t.level.ug_role = "under";
    under_run.generate({}, options.progress);
    MapState& under_ctx = *under_run.state;

    surf_t.level.gate_cells = under_ctx._ug_gate_coords;
    surf_t.level.ug_monoliths = under_ctx._ug_monolith_coords;
    surf_t.level.ug_role = "surface";
    surf_run.generate({}, options.progress);

    // Which links got a way between the levels.
    const auto& gates = *surf_t.level.gate_cells;
    const auto& monoliths = *surf_t.level.ug_monoliths;
    std::vector<bool> exact(links.size(), false);
    int exact_count = 0;
    for (std::size_t i = 0; i < links.size(); ++i) {
        const auto g = gates.find(static_cast<int>(i));
        if (g == gates.end()) continue;
        // Only an up gate that stands realises the link.
        const auto& up = surf_ctx._ug_portals;
        if (std::none_of(up.begin(), up.end(), [&](const auto& p) { return p.cell == g->second; })) continue;
        const auto at = surf_ctx.region().find(g->second);
        if (at != surf_ctx.region().end() && at->second == links[i].second) {
            exact[i] = true;
            ++exact_count;
        }
    }
    core::console() << "    >>> cross-level links: " << exact_count << " exact tunnels + " << monoliths.size()
                    << " monolith pairs = " << exact_count + static_cast<int>(monoliths.size()) << "/"
                    << links.size() << "\n";
    TwoLevelResult result;
    for (std::size_t i = 0; i < links.size(); ++i)
        if (!exact[i] && !monoliths.contains(static_cast<int>(i))) result.missed_links.push_back(links[i]);
    if (!result.missed_links.empty()) {
        std::string names;
        for (const auto& l : result.missed_links) names += (names.empty() ? "" : ", ") + link_text(l);
        core::console() << "    !! " << result.missed_links.size() << " cross-level link(s) REALISED BY NOTHING: "
                        << names << "\n";
    }

    result.unreached_surface = surf_ctx._unreached_targets;
    result.unreached_under = under_ctx._unreached_targets;
    // The surface run is done with: its document is taken apart, not copied.
    merge_levels(under_ctx, std::move(*surf_run.state->map), t.map_size);
    result.map = std::move(*under_ctx.map);
    result.surface_regions = std::move(surf_ctx.region());
    result.under_regions = std::move(under_ctx.region());
    return result;
}

namespace {

bool is_army_record(const std::string& rec) {
    const auto& head = placement::monster_army::ARMY_HEADER;
    return rec.size() >= 19 && rec.compare(12, head.size(), head) == 0;
}

}  // namespace

namespace {

// The merge over the surface's parts: `Tiles` and `Objects` are the surface's own lists,
// const when they are copied, movable when the surface document is given up.
template <class Tiles, class Objects>
H4CMap& merge_into(MapState& under, Tiles&& surface_tiles, Objects&& surface_objects,
                   const std::string& surface_elevation, int map_size) {
    H4CMap& doc = *under.map;
    const auto tpl = static_cast<std::size_t>(under.geo().tiles_per_level);
    if (doc.tiles.size() != tpl || surface_tiles.size() != tpl) throw core::ValueError("passes must be 1-level");

    // Tiles: the surface's, then the underground's as cave tiles.
    // Built in one allocation; the underground's records are moved, not copied.
    std::vector<mapfile::terrain_unpacker::TileRecord> tiles;
    tiles.reserve(2 * tpl);
    if constexpr (std::is_const_v<std::remove_reference_t<Tiles>>)
        tiles.insert(tiles.end(), surface_tiles.begin(), surface_tiles.end());
    else
        tiles.insert(tiles.end(), std::make_move_iterator(surface_tiles.begin()),
                     std::make_move_iterator(surface_tiles.end()));
    for (auto& cave : doc.tiles) {
        cave.cave_data = UNDERGROUND_CAVE_DATA;
        if (cave.mountain_kind == 0) cave.variant = 0;
        tiles.push_back(std::move(cave));
    }
    doc.tiles = std::move(tiles);
    // Relief: the surface's over a flat underground.
    doc.elevation = surface_elevation + std::string(doc.elevation.size(), '\0');
    if (doc.scenario) doc.scenario->num_levels = 2;
    doc.geo = grid::map_geometry::MapGeometry(map_size, 2);

    // Objects: the surface's, then the underground's on level 1; the armies last.
    std::vector<std::string> objects = std::forward<Objects>(surface_objects);
    const std::size_t n_surf = objects.size();
    for (const std::string& rec : doc.objects) {
        const auto [r, c, level, flag] = H4CMap::object_xy(rec);
        objects.push_back(mapfile::template_lib::patch_xy(rec, r, c, 1));
    }
    const std::size_t n_under = objects.size() - n_surf;
    std::stable_partition(objects.begin(), objects.end(), [](const std::string& r) { return !is_army_record(r); });
    doc.objects = std::move(objects);
    doc.num_objects = static_cast<std::int64_t>(doc.objects.size());
    doc._objects_dirty = true;

    core::console() << "  two-level merge: L0=" << n_surf << " surface objs, L1=" << n_under
                    << " underground objs (subterranean, barrier obstacles kept), total=" << doc.objects.size()
                    << "\n";
    core::console() << "    portals: " << under._ug_gate_coords.size()
                    << " vertical gate pairs (down L1 <-> up L0, exact schema)\n";
    return doc;
}

}  // namespace

H4CMap& merge_levels(MapState& under, const H4CMap& surface, int map_size) {
    return merge_into(under, surface.tiles, surface.objects, surface.elevation, map_size);
}

H4CMap& merge_levels(MapState& under, H4CMap&& surface, int map_size) {
    // The checks come before anything is taken from the surface.
    return merge_into(under, surface.tiles, std::move(surface.objects), surface.elevation, map_size);
}

}  // namespace brimsolt::driver::two_level
