/*
 * Picks portal cells, writes the portals and records them, for pairs within one zone and for
 * connections between two. PortalStage gathers a zone's candidate spots once, runs four searches
 * that share a list of used cells, and only then writes. GraphPortalStage places one gateway at a
 * time at the best ranked spot that takes it, removes the first if the second finds none, and then
 * looks for a guard seat at each end. Both take the channel from the position in their list.
 */
#include "stages/links/portals.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <set>

#include "core/console.hpp"
#include "domain/template.hpp"
#include "grid/key_points.hpp"
#include "placement/free_space.hpp"
#include "placement/placement.hpp"
#include "placement/spots.hpp"

namespace brimsolt::stages::links {

namespace {

using domain::RegionValue;

std::int64_t squared(Cell a, Cell b) {
    const std::int64_t dr = a.r - b.r;
    const std::int64_t dc = a.c - b.c;
    return dr * dr + dc * dc;
}


}  // namespace

std::vector<Cell> _door_first(const MapState& ctx, Cell gate, std::vector<Cell> seats) {
    const Cell door = placement::_visit_of(ctx, gate);
    // A seat counts as at the door only at Manhattan distance exactly 1. With the door at (5,5),
    // the seats (4,4), (5,6), (6,5) come back as (5,6), (6,5), (4,4).
    std::stable_partition(seats.begin(), seats.end(),
                          [&](Cell g) { return std::abs(g.r - door.r) + std::abs(g.c - door.c) == 1; });
    return seats;
}

std::vector<Cell> _zone_spots(MapState& ctx, const ZoneId& zone) {
    std::vector<Cell> out;
    for (const auto& [cell, value] : ctx.region())
        if (value == zone && placement::_free(ctx, cell.r, cell.c, {.region = RegionValue(zone), .pad = 1}))
            out.push_back(cell);
    return out;
}

// ---------------------------------------------------------------- zone portals

int PortalStage::_manh(Cell a, Cell b) { return std::abs(a.r - b.r) + std::abs(a.c - b.c); }

// Draws with replacement, so a cell may come up twice; `cells` must not be empty.
Cell PortalStage::_best_of_draws(MapState& ctx, const ZoneId& zname, const std::vector<Cell>& cells,
                                 const std::vector<Cell>& away_from) {
    std::optional<Cell> best;
    std::pair<bool, std::int64_t> best_key{};
    for (int i = 0; i < PORTAL_TRIES; ++i) {
        const Cell c = ctx.rng.choice(cells);
        std::int64_t spread = 0;
        if (!away_from.empty()) {
            spread = std::numeric_limits<std::int64_t>::max();
            for (const Cell& p : away_from) spread = std::min(spread, squared(c, p));
        }
        // Pairs compare by their first part, so an off-wall cell with spread 9 beats a
        // wall-hugging one with spread 400. Spread is the squared distance to the nearest point of
        // `away_from`; on equal keys the earlier draw stays.
        const std::pair<bool, std::int64_t> key{!grid::key_points::_hugs_wall(ctx, zname, c), spread};
        if (!best || key > best_key) best = c, best_key = key;
    }
    return *best;
}

std::optional<Cell> PortalStage::_free_spot(MapState& ctx, const ZoneId& zname, std::vector<Cell>& used,
                                            std::optional<Cell> pair, int min_sep) {
    // The shared list serves only its own zone; for another zone, or when none is set, the spots
    // are gathered here.
    const std::vector<Cell> fresh = spots_ && spots_->first == zname ? std::vector<Cell>{} : _zone_spots(ctx, zname);
    const std::vector<Cell>& spots = fresh.empty() && spots_ && spots_->first == zname ? spots_->second : fresh;
    if (spots.empty()) return std::nullopt;
    std::vector<Cell> away_from = grid::key_points::zone_points(ctx, zname);
    away_from.insert(away_from.end(), used.begin(), used.end());
    // With min_sep 40 the pair floor goes 40, 20, 0 and the cross floor 20, 10, 3. The first end
    // of a pair is in `used` as well, so in place_all the two ends stay at least 3 apart even in
    // the last round.
    for (const double scale : {1.0, 0.5, 0.0}) {
        const double pair_floor = min_sep * scale;
        const double cross_floor = std::max(3.0, CROSS_SEP * scale);
        std::vector<Cell> kept;
        for (const Cell& c : spots) {
            if (pair && _manh(c, *pair) < pair_floor) continue;
            if (std::any_of(used.begin(), used.end(), [&](Cell u) { return _manh(c, u) < cross_floor; })) continue;
            kept.push_back(c);
        }
        if (kept.empty()) continue;
        const Cell c = _best_of_draws(ctx, zname, kept, away_from);
        used.push_back(c);
        return c;
    }
    return std::nullopt;
}

std::int64_t PortalStage::place_all(MapState& ctx) {
    ctx.zone_portal_links.clear();
    std::vector<ZoneId> opted;
    for (const auto& [zid, zone] : ctx.template_.zones)
        if (zone.portal_pair.enabled) opted.push_back(zid);
    std::int64_t done = 0;
    for (std::size_t i = 0; i < opted.size(); ++i) {
        const ZoneId& zone = opted[i];
        // The index counts the zones that opted in, not those served, so a zone that fails still
        // uses up its channel and the seventh is skipped in any case.
        if (i >= _CHANNELS.size()) {
            core::console() << "    portals: out of channels, skipped zone " << zone.str() << "\n";
            continue;
        }
        const std::string channel(_CHANNELS[i]);
        std::vector<Cell> used;
        spots_.emplace(zone, _zone_spots(ctx, zone));
        const auto g1 = _free_spot(ctx, zone, used);
        const auto g2 = _free_spot(ctx, zone, used, g1, MIN_SEP);
        const auto t1 = _free_spot(ctx, zone, used);
        const auto t2 = _free_spot(ctx, zone, used, t1, MIN_SEP);
        // Dropped before the first write, since the placements below change which cells are free.
        spots_.reset();
        // All four cells are settled before anything is written, so a zone without room for the
        // set gets no portal here.
        if (!g1 || !g2 || !t1 || !t2) {
            core::console() << "    portals: no room for full portal set in zone " << zone.str() << "\n";
            continue;
        }
        if (!place_pair(ctx, {"gateway", *g1}, {"gateway", *g2}, channel) ||
            !place_pair(ctx, {"teleporter_entrance", *t1}, {"teleporter_exit", *t2}, channel))
            continue;
        for (const Cell& c : {*g1, *g2, *t1, *t2}) {
            placement::_mark_clear(ctx, c.r, c.c, 1);
            grid::key_points::register_point(ctx, zone, c);
        }
        if (ctx.template_.zone(zone).portal_pair.roads)
            for (const Cell& c : {*g1, *g2, *t1, *t2}) ctx.zone_portal_links.push_back({zone, c});
        ++done;
    }
    if (!opted.empty()) {
        // A zone on the road net leaves four records, one per portal, so the names go through a
        // set to count it once.
        std::set<std::string> with_roads;
        for (const auto& link : ctx.zone_portal_links) with_roads.insert(link.zone.str());
        core::console() << "    portals: +" << done << " zones got a 2-way + 1-way portal (" << opted.size()
                        << " opted in, " << with_roads.size() << " on the road net)\n";
    }
    return done;
}

void PortalStage::run(MapState& ctx) { place_all(ctx); }

// ---------------------------------------------------------------- far-zone links

std::optional<Cell> GraphPortalStage::_place_end(MapState& ctx, const ZoneId& zone, const std::string& channel) {
    // Gathered anew for each end, because the gateways and guards of earlier connections take up
    // cells.
    const std::vector<Cell> cands = _zone_spots(ctx, zone);
    if (cands.empty()) return std::nullopt;
    // The best spread spot first; where the gateway is refused (its door or approach), the next.
    for (const Cell& c : grid::key_points::spread_ranked(ctx, zone, cands)) {
        if (!place_subtype(ctx, "gateway", c, channel)) continue;
        grid::key_points::register_point(ctx, zone, c);
        return c;
    }
    return std::nullopt;
}

std::optional<Cell> GraphPortalStage::_guard_spot(MapState& ctx, int r, int c, const ZoneId& zone) {
    // The listed order decides: around (10,10) the first cells tried are (11,11), (11,10) and
    // (10,11).
    for (const Cell& d : GUARD_FALLBACK)
        if (placement::_free(ctx, r + d.r, c + d.c, {.region = RegionValue(zone), .pad = 0})) return Cell{r + d.r, c + d.c};
    return std::nullopt;
}

std::int64_t GraphPortalStage::link_all(MapState& ctx) {
    const auto& conns = ctx.portal_connections;
    ctx.monolith_links.clear();
    std::int64_t done = 0;
    // A mirror copies every pair to the other level with the channel MIRROR_CHANNEL_SHIFT
    // higher, so its surface takes only the channels below that.
    const std::size_t channels = ctx.template_.kind == "mirror" ? MIRROR_CHANNEL_SHIFT : _CHANNELS.size();
    for (std::size_t i = 0; i < conns.size(); ++i) {
        // With five connections on a mirror map, the three surface channels serve the first three
        // and the message reports two skipped.
        if (i >= channels) {
            core::console() << "    graph portals: out of link channels, " << conns.size() - i << " skipped\n";
            break;
        }
        const std::string channel(_CHANNELS[i]);
        const ZoneId& a = conns[i].zone_a;
        const ZoneId& b = conns[i].zone_b;
        const auto pa = _place_end(ctx, a, channel);
        if (!pa) continue;
        const auto pb = _place_end(ctx, b, channel);
        if (!pb) {
            take_back(ctx, *pa);
            continue;
        }
        ctx.monolith_links.push_back({a, *pa});
        ctx.monolith_links.push_back({b, *pb});
        // Only a missing value becomes 45000; a given 0 is kept.
        const std::int64_t gv = conns[i].guard_value.value_or(DEFAULT_GUARD_VALUE);
        for (const auto& [zone, gate] : {std::pair{a, *pa}, std::pair{b, *pb}}) {
            std::vector<Cell> seats = _door_first(ctx, gate, placement::guard_calc::obj_guard_cells(ctx, gate));
            // Goes last, so it is used only after every guard cell has refused the monster.
            if (const auto fallback = _guard_spot(ctx, gate.r, gate.c, zone)) seats.push_back(*fallback);
            placement::creature_data::GuardOptions options;
            options.nominal_value = static_cast<double>(gv);
            const auto required = static_cast<double>(placement::guard_calc::jitter_value(ctx, static_cast<double>(gv)));
            // Each end picks its own army, so the two may differ, but the seats of one end are all
            // offered the same one.
            const auto army = placement::creature_data::pick_guard(required, ctx.rng, options).stacks;
            for (const Cell& seat : seats)
                if (place_monster(ctx, seat, 4, army)) break;
        }
        placement::_mark_clear(ctx, pa->r, pa->c, 1);
        placement::_mark_clear(ctx, pb->r, pb->c, 1);
        ++done;
    }
    if (!conns.empty())
        core::console() << "    graph portals: +" << done << " monolith links (" << conns.size() << " far connections)\n";
    return done;
}

void GraphPortalStage::run(MapState& ctx) { link_all(ctx); }

}  // namespace brimsolt::stages::links
