/*
 * Keeps a mirror map's records during generation, seats the down gates in the centre zone, and at
 * the end builds level 1 out of level 0. Earlier steps leave object references in the context's
 * mirror state, and place_portals adds its gates to the same state. MirrorStage::run then looks
 * those references up in the finished object list to decide which copies need a new owner, a new
 * event or no copy at all. The portal step must therefore run before the mirror stage, and nothing
 * meant for both levels may be placed after it. Spot searches share caches that hold only while
 * the region, and within one run the map, stay unchanged.
 */
#include "stages/mirror/mirror.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/cell_distance.hpp"
#include "core/console.hpp"
#include "core/errors.hpp"
#include "grid/map_geometry.hpp"
#include "mapfile/h4c_map.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/pandora.hpp"
#include "stages/links/portals.hpp"

namespace brimsolt::stages::mirror {

using mapfile::h4c_map::H4CMap;

// The state is made lazily, so a recording step needs no setup call. Later calls return the same
// object, and references to it stay good as long as the context keeps its pointer.
MirrorState& records(MapState& ctx) {
    if (!ctx._mirror) ctx._mirror = std::make_shared<MirrorState>();
    return *ctx._mirror;
}

// Must be called directly after the record is added, because the reference is taken from the end
// of the list. Any object added in between makes the check throw instead of recording the wrong
// object.
void _record_owned(MapState& ctx, const std::string& kind, const Bytes& blob) {
    const auto& objects = ctx.map->objects;
    if (objects.empty() || objects.back() != blob)
        throw core::InternalError("_record_owned: the " + kind + " record is not the last record of the map");
    records(ctx).owned.emplace_back(kind, generator::ObjectRef::last_of(objects));
}

// The offset is 15, so the shortest accepted record has 16 bytes. The input stays untouched and
// only the copy is changed.
Bytes _set_hero_owner(const Bytes& blob, int owner) {
    if (blob.size() <= HERO_OWNER_BYTE)
        throw core::ValueError("a hero record of " + std::to_string(blob.size()) +
                               " bytes has no owner byte");
    Bytes out = blob;
    out[HERO_OWNER_BYTE] = static_cast<char>(owner & 0xFF);
    return out;
}

// Keys and twins both pass through the same normalisation as a placed gateway, since the lookup in
// MirrorStage::run compares bytes exactly. A library record with a different owner or player link
// would otherwise never match.
std::map<Bytes, Bytes> _gateway_twins(const MapState& ctx) {
    namespace tl = mapfile::template_lib;
    std::map<Bytes, Bytes> out;
    if (!ctx.lib || !ctx.lib->by_type.contains("gateway")) return out;
    // A gateway as placement writes it: neutral, with no player link.
    const auto placed = [](const Bytes& blob) { return tl::strip_player_link(tl::force_neutral_owner(blob)); };
    const auto& entries = ctx.lib->by_type.at("gateway");
    // Channel i is paired with channel i plus the shift, so the channel table needs at least twice
    // the shift in entries. A missing twin channel stops the generation rather than leaving a
    // gateway without its partner.
    for (std::size_t i = 0; i < links::MIRROR_CHANNEL_SHIFT; ++i) {
        const std::string_view from = links::_CHANNELS[i], to = links::_CHANNELS[i + links::MIRROR_CHANNEL_SHIFT];
        const auto twin = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e->subtype == to; });
        if (twin == entries.end())
            throw core::InternalError("the record library has no gateway of channel " + std::string(to));
        const Bytes twin_blob = placed((*twin)->blob);
        for (const auto& e : entries)
            if (e->subtype == from) {
                const Bytes b = placed(e->blob);
                // The first 12 bytes are left out of the key, so one entry matches the gateway
                // wherever it stands. A record of 12 bytes or fewer has nothing left to compare
                // and is skipped. When two records share a key, emplace keeps the first.
                if (b.size() > 12) out.emplace(b.substr(12), twin_blob);
            }
    }
    return out;
}

namespace {

// The present position of every named record that is still in the list, with its value.
template <class T>
std::map<std::size_t, T> positions(const std::vector<Bytes>& objects,
                                   const std::vector<std::pair<generator::ObjectRef, T>>& named) {
    // A reference that is no longer found is passed over without an error, so an object removed
    // after its recording gets no special treatment. Keys are indices into the list as it is at
    // the call, and adding at the end leaves them valid.
    std::map<std::size_t, T> out;
    for (const auto& [ref, value] : named)
        if (const auto at = ref.find_in(objects)) out[*at] = value;  // the last recording wins
    return out;
}

}  // namespace

void MirrorStage::run(MapState& ctx) {
    H4CMap& doc = *ctx.map;
    const auto tpl = static_cast<std::size_t>(ctx.geo().tiles_per_level);
    const auto ehalf = grid::map_geometry::elevation_by_size(ctx.geo().map_size);
    if (!ehalf) throw core::InternalError("no elevation size for the map size " + std::to_string(ctx.geo().map_size));
    // Tiles must already have room for both levels because the copy writes in place. Relief needs
    // only its first half, as the whole string is rebuilt from it.
    if (doc.tiles.size() < 2 * tpl || doc.elevation.size() < static_cast<std::size_t>(*ehalf))
        throw core::InternalError("the mirror stage needs a map document with two levels");

    // Terrain and relief of level 1 are those of level 0.
    std::copy(doc.tiles.begin(), doc.tiles.begin() + static_cast<std::ptrdiff_t>(tpl),
              doc.tiles.begin() + static_cast<std::ptrdiff_t>(tpl));
    const Bytes surface_relief = doc.elevation.substr(0, static_cast<std::size_t>(*ehalf));
    doc.elevation = surface_relief + surface_relief;

    // What was gathered on the way, found in the list as it is now.
    const std::vector<Bytes>& objects = doc.objects;
    std::vector<std::pair<generator::ObjectRef, std::string>> owned_named;
    for (const auto& [kind, ref] : records(ctx).owned) owned_named.emplace_back(ref, kind);
    const std::map<std::size_t, std::string> owned = positions(objects, owned_named);
    std::vector<std::pair<generator::ObjectRef, std::string>> box_named;
    for (const generator::BoxRef& b : ctx._mirror_pandora) box_named.emplace_back(b.box, b.event);
    const std::map<std::size_t, std::string> boxes = positions(objects, box_named);
    std::set<std::size_t> gates;
    for (const generator::ObjectRef& g : records(ctx).gates)
        if (const auto at = g.find_in(objects)) gates.insert(*at);

    // Only indices of level 0 are collected, before anything is added, so the copies made below
    // are never copied again. Objects already on level 1 stay as they are.
    std::vector<std::size_t> surface;
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (H4CMap::object_xy(objects[i]).level == 0) surface.push_back(i);

    const std::map<Bytes, Bytes> gateway_twin = _gateway_twins(ctx);

    // Copies wait in this list until the loop is over. Adding them to the map at once could move
    // the object list's storage and leave the reference `o` dangling.
    std::vector<Bytes> added;
    int recoloured = 0;
    for (const std::size_t i : surface) {
        // A down gate gets no copy, since its cell on level 1 is taken by the up gate added
        // further down.
        if (gates.contains(i)) continue;
        const Bytes& o = objects[i];
        const auto [r, c, level, flag] = H4CMap::object_xy(o);
        if (const auto box = boxes.find(i); box != boxes.end()) {
            if (!ctx.pandora) throw core::InternalError("the context has no Pandora's box manager");
            const core::Json* reward = nullptr;
            // The loop does not stop at a match, so the last event of that name supplies the
            // reward. A box whose event has vanished is an internal error.
            for (const auto& [name, rw] : ctx.pandora->events)
                if (name == box->second) reward = &rw;
            if (!reward) throw core::InternalError("the Pandora's box event " + box->second + " is gone");
            // The reward is copied before the call, so the argument does not point into the event
            // list while a new event is made. The copied box thus refers to its own event and not
            // to the surface box's.
            const std::string event = ctx.pandora->clone_event(core::Json(*reward));
            added.push_back(placement::pandora::box_object(r, c, event, 1));
            continue;
        }
        Bytes dup = H4CMap::set_object_xy(o, r, c, 1);
        // A gateway's plain copy is replaced by its twin at the same row and column. A plain copy
        // would keep the surface channel and join gateways across the levels.
        if (o.size() > 12)
            if (const auto twin = gateway_twin.find(o.substr(12)); twin != gateway_twin.end())
                dup = mapfile::template_lib::patch_xy(twin->second, r, c, 1);
        // The owner is set on `dup`, after any twin was swapped in, so the change lands on the
        // record that is really added. Objects of no recorded kind keep the owner they were copied
        // with.
        if (const auto kind = owned.find(i); kind != owned.end()) {
            if (kind->second == "town") {
                dup = mapfile::template_lib::set_town_owner(dup, 1);
                ++recoloured;
            } else if (kind->second == "hero") {
                dup = _set_hero_owner(dup, 1);
                ++recoloured;
            }
        }
        added.push_back(std::move(dup));
    }
    const std::size_t surface_count = surface.size();
    for (Bytes& b : added) doc.add_object(std::move(b));

    // One up gate, copied under every down gate at its stored row and column.
    mapfile::template_lib::Filter up;
    up.subtype = "up";
    if (ctx.lib) {
        // The entry is fetched once, so every down gate gets the same up gate record, differing
        // only in position. Without a library or a matching entry no up gate is added and the
        // stage goes on.
        if (const auto entry = ctx.lib->get(PORTAL_TYPE, ctx.rng, up)) {
            std::vector<Bytes> ups;
            for (const generator::ObjectRef& g : records(ctx).gates) {
                const auto [r, c, level, flag] = H4CMap::object_xy(g.blob);
                ups.push_back(mapfile::template_lib::patch_xy(entry->blob, r, c, 1));
            }
            for (Bytes& b : ups) doc.add_object(std::move(b));
        }
    }
    core::console() << "    mirror: underground = surface copy (" << surface_count << " objs, " << recoloured
                    << " recoloured) + " << records(ctx).gates.size() << " up-gates\n";
}

}  // namespace brimsolt::stages::mirror

#include <cstdlib>

#include "domain/template.hpp"
#include "grid/cell_array.hpp"
#include "placement/creature_data.hpp"
#include "placement/free_space.hpp"
#include "placement/placers.hpp"
#include "placement/spots.hpp"
#include "placement/guard_calc.hpp"

namespace brimsolt::stages::mirror {

namespace {

// With nothing placed yet every cell passes. For a cell (3,4) and a placed one (5,9) the distance
// is 2 + 5 = 7, which passes a separation of 7 but not one of 13.
bool far_from_all(Cell c, const std::vector<Cell>& placed, int min_sep) {
    return std::all_of(placed.begin(), placed.end(), [&](Cell p) { return core::manhattan(c, p) >= min_sep; });
}

// A cell missing from the region map, such as one off the map, counts as outside the centre.
bool in_centre(const MapState& ctx, Cell c) {
    if (!ctx.center) return false;
    const auto it = ctx.region().find(c);
    return it != ctx.region().end() && it->second == *ctx.center;
}

// Reads the centre zone without a check, so callers must know that the context has one.
bool centre_free(MapState& ctx, Cell c, int pad) {
    grid::cell_context::FreeOptions o;
    o.region = *ctx.center;
    o.pad = pad;
    return placement::_free(ctx, c.r, c.c, o);
}

bool place_down_gate(MapState& ctx, Cell c, bool no_graft) {
    placement::PlaceOptions o;
    o.filter.subtype = "down";
    o.no_graft = no_graft;
    return placement::_place(ctx, std::string(PORTAL_TYPE), c.r, c.c, o);
}

std::optional<ZoneId> north_zone(const MapState& ctx) { return ctx.template_.zone_by_slot("north"); }

// The centre cells in region order, listed at the first question (the region does not change
// while the portals are placed).
class CentreCells {
public:
    // The outer optional tells "not listed yet" from "listed and empty", so a map without a centre
    // is not asked again. An instance must not outlive a change of the region.
    const std::vector<Cell>& of(const MapState& ctx) {
        if (!cells_) {
            cells_.emplace();
            if (ctx.center)
                for (const auto& [c, v] : ctx.region())
                    if (v == *ctx.center) cells_->push_back(c);
        }
        return *cells_;
    }

private:
    std::optional<std::vector<Cell>> cells_;
};

// What one run of spot searches asks many times on a map that stays as it is (nothing is placed
// during the run, and the placed cells stay the same): the zone draws' answers, and the walk over
// the centre with its free test by cell and its outcome by separation.
struct SpotRun {
    // Held by reference so that the cell list can serve several runs; it must outlive this struct.
    // The other members belong to one run and go stale as soon as an object is placed.
    CentreCells& centre;
    placement::SpotAnswers draws{};
    std::optional<grid::cell_array::CellArray<std::int8_t>> walk_free{};  // -1: not asked yet
    std::map<int, std::optional<Cell>> walk{};                       // by min_sep
};

// Random draws come first, up to `tries` with margin 2 and as many with margin 1; at 80 tries that
// is at most 160 draws. A margin with no spot at all ends its draws early. Only then does a fixed
// walk over the centre decide.
std::optional<Cell> free_center_spot(MapState& ctx, SpotRun& run, const std::vector<Cell>& placed, int min_sep,
                                     int tries) {
    if (!ctx.center) return std::nullopt;
    for (const int pad : {2, 1}) {
        for (int k = 0; k < tries; ++k) {
            const auto spot = placement::_spot_in_zone(ctx, *ctx.center, pad, 400, &run.draws);
            if (!spot) break;
            if (far_from_all(*spot, placed, min_sep)) return spot;
        }
    }
    // A stored miss is an answer too: the outer test asks whether this separation was walked, and
    // the value may be empty. The result can be reused because `placed` stays the same during the
    // run.
    if (const auto known = run.walk.find(min_sep); known != run.walk.end()) return known->second;
    if (!run.walk_free) run.walk_free.emplace(ctx.geo().map_size, std::int8_t{-1});
    // Each cell's free test runs once and is shared by the walks of all separations. A cell the
    // array does not hold is tested directly.
    const auto walk_free = [&](Cell c) {
        if (!run.walk_free->holds(c)) return centre_free(ctx, c, 1);
        std::int8_t& a = (*run.walk_free)[c];
        if (a < 0) a = centre_free(ctx, c, 1) ? 1 : 0;
        return a == 1;
    };
    std::optional<Cell> found;
    for (const Cell& c : run.centre.of(ctx))
        if (walk_free(c) && far_from_all(c, placed, min_sep)) {
            found = c;
            break;
        }
    run.walk.emplace(min_sep, found);
    return found;
}

// Five separations with up to 20 spots each give the limit of 100. A miss moves on to the next
// smaller separation, and 0 accepts any free cell. The list may repeat a cell, since the walk
// gives the same answer each time.
std::vector<Cell> spread_candidates(MapState& ctx, CentreCells& centre, const std::vector<Cell>& placed) {
    SpotRun run{centre};
    std::vector<Cell> out;
    for (const int min_sep : {28, 20, 13, 7, 0}) {
        for (int k = 0; k < 20; ++k) {
            const auto spot = free_center_spot(ctx, run, placed, min_sep, 80);
            if (!spot) break;
            out.push_back(*spot);
        }
    }
    return out;
}

std::vector<Cell> gate_side_spots(MapState& ctx, CentreCells& centre) {
    const auto north = north_zone(ctx);
    if (!north) return {};
    const auto gate = ctx.passage_gate.find(*north);
    if (gate == ctx.passage_gate.end()) return {};
    std::optional<bool> net_empty;  // asked once, for the first cell away from the net
    const auto near_net = [&](Cell c) {
        if (placement::_beside_net(ctx, c)) return true;
        // An empty net makes every cell count as near it, so the order then depends on distance
        // alone.
        if (!net_empty) net_empty = ctx.free_paths().empty();
        return *net_empty;
    };
    std::vector<std::pair<std::pair<int, int>, Cell>> keyed;
    // The pair sorts by nearness to the net before distance: a cell beside the net at distance 9
    // gets (0,9) and comes before one away from it at distance 2, which gets (1,2). The stable
    // sort keeps region order among equals.
    for (const Cell& c : centre.of(ctx))
        keyed.push_back({{near_net(c) ? 0 : 1, core::manhattan(c, gate->second)}, c});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Cell> out;
    out.reserve(keyed.size());
    for (const auto& [key, c] : keyed) out.push_back(c);
    return out;
}

}  // namespace

std::optional<Cell> _free_center_spot(MapState& ctx, const std::vector<Cell>& placed, int min_sep, int tries) {
    CentreCells centre;
    SpotRun run{centre};
    return free_center_spot(ctx, run, placed, min_sep, tries);
}

std::vector<Cell> _spread_candidates(MapState& ctx, const std::vector<Cell>& placed) {
    CentreCells centre;
    return spread_candidates(ctx, centre, placed);
}

std::vector<Cell> _gate_side_spots(MapState& ctx) {
    CentreCells centre;
    return gate_side_spots(ctx, centre);
}

void _guard_portal(MapState& ctx, Cell spot) {
    const auto north = north_zone(ctx);
    // Without a north zone or a recorded direction this default stands, and its opposite (1,0) is
    // the first neighbour tried.
    Cell gd{-1, 0};
    if (north)
        if (const auto it = ctx.gate_dir.find(*north); it != ctx.gate_dir.end()) gd = it->second;
    std::optional<Cell> gcell;
    // The side opposite the gate direction is preferred, then the four neighbours in fixed order.
    // If none is free, the portal stays unguarded and no random draw is made here.
    for (const Cell d : {Cell{-gd.r, -gd.c}, Cell{0, 1}, Cell{0, -1}, Cell{1, 0}, Cell{-1, 0}}) {
        grid::cell_context::FreeOptions o;
        o.pad = 0;
        if (placement::_free(ctx, spot.r + d.r, spot.c + d.c, o)) {
            gcell = Cell{spot.r + d.r, spot.c + d.c};
            break;
        }
    }
    if (!gcell) return;
    const domain::connection::Connection* conn = nullptr;
    // The first connection with a guard value, in template order, sets the strength for every
    // portal. Without one the target is 45000.
    for (const auto& c : ctx.template_.connections)
        if (c.guard_value) {
            conn = &c;
            break;
        }
    const double target = conn ? static_cast<double>(*conn->guard_value) : 45000.0;
    // A level given by the connection wins; otherwise it follows from the target before jitter, so
    // random variation changes the army but not the level.
    const int level = conn && conn->guard ? static_cast<int>(*conn->guard) : placement::guard_calc::level_from_value(target);
    const std::int64_t gv = placement::guard_calc::jitter_value(ctx, target);
    placement::creature_data::GuardOptions go;
    go.nominal_value = target;
    const auto pick = placement::creature_data::pick_guard(static_cast<double>(gv), ctx.rng, go);
    placement::PlaceOptions o;
    o.filter.subtype = "level_" + std::to_string(level);
    for (const auto& s : pick.stacks) o.army.push_back({s.creature, s.count});
    placement::_place(ctx, "random_monster", gcell->r, gcell->c, o);
}

// The template check sits here alone; place_portals called directly runs for any template.
void MirrorPortalStage::run(MapState& ctx) {
    if (generator::is_mirror(ctx.template_)) place_portals(ctx);
}

void place_portals(MapState& ctx) {
    const int n = ctx.template_.mirror_portal_pairs;
    const bool at_gate = ctx.template_.mirror_portal_at_gate;
    // Both lists are emptied first, so a repeated call does not keep gates of an earlier one.
    records(ctx).gates.clear();
    ctx._mirror_gate_spots.clear();
    std::vector<Cell> placed;
    CentreCells centre_cells;
    const std::vector<Cell> preferred = at_gate ? gate_side_spots(ctx, centre_cells) : std::vector<Cell>{};
    for (int turn = 0; turn < n && ctx.center; ++turn) {
        // Gate-side candidates depend only on the zone and net and are computed once; spread
        // candidates depend on `placed` and are drawn anew each turn.
        std::vector<Cell> candidates = at_gate ? preferred : spread_candidates(ctx, centre_cells, placed);
        std::erase_if(candidates, [&](Cell c) { return std::find(placed.begin(), placed.end(), c) != placed.end(); });
        std::optional<Cell> spot;
        // The first pass wants the whole 5 by 5 square around the cell inside the centre, and
        // allows grafting. The second pass takes the same candidates without grafting and without
        // that demand.
        for (const Cell& c : candidates) {
            if (!centre_free(ctx, c, 0)) continue;
            bool graft_room = true;
            for (int dr = -2; dr <= 2 && graft_room; ++dr)
                for (int dc = -2; dc <= 2 && graft_room; ++dc) graft_room = in_centre(ctx, {c.r + dr, c.c + dc});
            if (graft_room && place_down_gate(ctx, c, false)) {
                spot = c;
                break;
            }
        }
        if (!spot)
            for (const Cell& c : candidates)
                if (centre_free(ctx, c, 0) && place_down_gate(ctx, c, true)) {
                    spot = c;
                    break;
                }
        if (!spot) {
            // The last resort tries every centre cell in sorted order. The list is a copy, so the
            // cached region order stays intact for later turns.
            std::vector<Cell> centre = centre_cells.of(ctx);
            std::sort(centre.begin(), centre.end());
            for (const Cell& c : centre) {
                if (std::find(placed.begin(), placed.end(), c) != placed.end()) continue;
                if (centre_free(ctx, c, 0) && place_down_gate(ctx, c, true)) {
                    spot = c;
                    break;
                }
            }
        }
        // A turn without a spot is not fatal by itself; fewer gates than asked for are accepted as
        // long as one stands.
        if (!spot) continue;
        // The reference must be taken before the guard is placed, because it names the last object
        // of the list.
        records(ctx).gates.push_back(generator::ObjectRef::last_of(ctx.map->objects));
        ctx._mirror_gate_spots.push_back(*spot);
        placed.push_back(*spot);
        placement::_mark_clear(ctx, spot->r, spot->c, 1);
        if (ctx.template_.mirror_guard_on_portal) _guard_portal(ctx, *spot);
    }
    core::console() << "    mirror: +" << records(ctx).gates.size() << " portals (subterranean gates) in centre\n";
    if (records(ctx).gates.empty()) {
        // A map without a way to its copied level is not a map: the generation fails.
        const std::string broken =
            "MIRROR: NO PORTAL between the levels \u2014 the underground is unreachable (centre zone too "
            "small/occupied). The map is BROKEN.";
        core::console() << "    !! " << broken << "\n";
        throw core::Error(broken);
    }
}

}  // namespace brimsolt::stages::mirror
