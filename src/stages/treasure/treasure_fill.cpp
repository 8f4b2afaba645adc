// The tier filling of one zone: reward attempts tier by tier, the loot-pocket search, the
// cheap extras beside a reward, and each reward's pile, walls and guard.
#include <algorithm>
#include <ostream>

#include "core/console.hpp"
#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/random.hpp"
#include "data/rmg_dirs.hpp"
#include "grid/map_cells.hpp"
#include "mapfile/h4c_map.hpp"
#include "placement/free_space.hpp"
#include "placement/monster_army.hpp"
#include "placement/placers.hpp"
#include "placement/spots.hpp"
#include "stages/treasure/treasure.hpp"

namespace brimsolt::stages::treasure {

namespace {

// A failed attempt stalls the tier; this many stalls in a row end it.
constexpr int STALL_LIMIT = 400;
// Spots of the supply refused by the visit rules before an attempt gives up.
constexpr int REJECT_LIMIT = 24;

// An empty subtype means the kind has none, so the filter's subtype stays unset instead of being
// set to an empty text.
placement::PlaceOptions with_subtype(const std::string& sub) {
    placement::PlaceOptions o;
    if (!sub.empty()) o.filter.subtype = sub;
    return o;
}

using Refs = std::vector<const PoolEntry*>;

// Both ends count as inside; callers pass -INFINITY or INFINITY for an end they leave open.
bool worth_in(const PoolEntry& p, double lo, double hi) {
    const auto v = static_cast<double>(p.value);
    return v >= lo && v <= hi;
}

// The entries of `pool` that the caps and the dwelling filter allow, worth lo to hi, as
// pointers into the pool. `checks` keeps each entry's caps record and filter answer, so an
// entry's texts are looked up once a fill, not once a question.
Refs allowed_refs(const ZoneFillCtx& zc, const std::vector<PoolEntry>& pool,
                  std::vector<ZoneFillCtx::EntryCheck>& checks, double lo, double hi) {
    // Checks are matched to entries by index, so they are rebuilt when the sizes differ.
    // Reordering a pool during a fill would keep its size and pair entries with the wrong records.
    if (checks.size() != pool.size()) checks.assign(pool.size(), {});
    Refs out;
    out.reserve(pool.size());
    for (std::size_t i = 0; i < pool.size(); ++i) {
        const PoolEntry& p = pool[i];
        if (!worth_in(p, lo, hi)) continue;
        ZoneFillCtx::EntryCheck& ch = checks[i];
        // The cheap value test runs first, so an entry outside the range never gets a caps record.
        // The caps are asked again on each call because their answer changes as objects are taken,
        // while the dwelling answer is kept after its first use.
        if (!ch.kind) ch.kind = &zc.caps->kind(p.type, p.subtype);
        if (!zc.caps->ok(*ch.kind)) continue;
        if (ch.dw < 0) ch.dw = zc.dw_ok(p.type, p.subtype) ? 1 : 0;
        // The result points into the pool, so the pool must not grow or be replaced while the
        // references are in use.
        if (ch.dw != 0) out.push_back(&p);
    }
    return out;
}

// Narrows a list that has already passed the caps and the dwelling filter, keeping its order, so
// neither is asked again.
Refs worth(const Refs& from, double lo, double hi) {
    Refs out;
    for (const PoolEntry* p : from)
        if (worth_in(*p, lo, hi)) out.push_back(p);
    return out;
}


// Looks at the three by three block around the cell, the cell itself included. A cell missing from
// the region map counts as no barrier.
bool near_barrier(MapState& ctx, Cell c) {
    for (int dr = -1; dr <= 1; ++dr) {
        for (int dc = -1; dc <= 1; ++dc) {
            auto it = ctx.region().find({c.r + dr, c.c + dc});
            if (it != ctx.region().end() && it->second.is_barrier()) return true;
        }
    }
    return false;
}

// Moves the map's zone total and the fill's own sum together. A refused gap guard in
// pile_walls_guard takes value back from both, so a change to one needs the same change to the
// other.
void add_value(MapState& ctx, const ZoneId& z, ZoneFill& fill, std::int64_t v) {
    ctx.zone_value[z] += v;
    fill.added += v;
    fill.placed += 1;
}

}  // namespace

// What one attempt has settled so far; attempt fills it in and pile_walls_guard reads it to choose
// the pile and the kind of guard.
struct TreasureStage::Attempt {
    std::int64_t target = 0;
    std::int64_t mn = 0;
    // One of "pocket", "open_pickup", "visit" or "cheap"; a "cheap" reward gets neither pile nor
    // guard.
    std::string mode;
    Cell spot;
    std::optional<Cell> gap;
    std::vector<Cell> spur;
    // Set for a guarded pickup that is no prison, whether it lies in a pocket or in the open. When
    // set, the guard is seated at this reward and not in the corridor's gap.
    std::optional<Cell> art_cell;
    // Value of the primary reward and its mates. The extras are left out, so they do not
    // strengthen the guard.
    std::int64_t cur = 0;
    std::vector<std::pair<Cell, std::int64_t>> cells;
};

void TreasureStage::_fill_zone_tiers(MapState& ctx, const ZoneId& z, ZoneFillCtx& zc, ZoneFill& fill) {
    for (const Band& tier : zc._tiers) {
        const std::int64_t tier_count = zc._counts.at(tier);
        // The cap is measured from what is already spent when the tier starts: with 3000 added and
        // a tier budget of 5000 it is 8000. A richer tier that ran over or under its share
        // therefore does not change the share of this one, though the zone budget still limits all
        // tiers together.
        const double tier_cap = static_cast<double>(fill.added) + zc._tier_budget.at(tier);
        std::int64_t tier_placed = 0;
        int stall = 0;
        // The limits are tested before an attempt, so the last one may carry the tier past its
        // cap. The zone budget holds more tightly, because attempt, add_extras and
        // pile_walls_guard cut their candidates to the value still left.
        while (tier_placed < tier_count && fill.added < zc.budget && static_cast<double>(fill.added) < tier_cap &&
               stall < STALL_LIMIT) {
            const Outcome o = attempt(ctx, z, zc, fill, tier);
            // Ends this tier alone; the next, poorer tier still gets its tries.
            if (o == Outcome::END_TIER) break;
            if (o == Outcome::STALL) {
                ++stall;
            } else {
                stall = 0;
                // A finished attempt counts even if its value was taken back after a refused gap
                // guard, so the planned count still bounds the loop when the added value does not
                // grow.
                ++tier_placed;
            }
        }
    }
}

TreasureStage::Outcome TreasureStage::attempt(MapState& ctx, const ZoneId& z, ZoneFillCtx& zc, ZoneFill& fill,
                                              const Band& tier) {
    const auto [mn, mx, density] = tier;
    (void)density;
    Attempt a;
    a.mn = mn;
    // Budget arithmetic runs in a wider type: no sum of template values overflows.
    const auto left = static_cast<std::int64_t>(
        std::clamp<core::WideInt>(core::WideInt{zc.budget} - fill.added, INT64_MIN, INT64_MAX));
    // The draw is held to the value left plus the tier's minimum. With a tier of 3000 to 6000,
    // 1000 left and a draw of 5500, the target becomes 4000.
    a.target = static_cast<std::int64_t>(std::min<core::WideInt>(ctx.rng.randint(mn, mx), core::WideInt{left} + mn));
    const double sp = zc.band_sp.at(tier);
    // No candidate may be worth more than the tier's maximum or than what the zone has left.
    const std::int64_t ceil_v = std::min(mx, left);

    // Candidates.
    const Refs eligible = allowed_refs(zc, zc.pool_reward, zc.reward_checks, -INFINITY, static_cast<double>(ceil_v));
    Refs band;
    if (zc._BAND_SELECT) {
        const auto topv = static_cast<double>(std::min(a.target, left));
        // Prefers rewards worth a quarter of the target up to the target: a target of 4000 with
        // 10000 left keeps those from 1000 to 4000. If none fits, the lower end is dropped, and
        // after that anything eligible will do, even above the target.
        band = worth(eligible, 0.25 * topv, topv);
        if (band.empty()) band = worth(eligible, -INFINITY, topv);
        if (band.empty()) band = eligible;
    } else {
        band = worth(eligible, static_cast<double>(mn), static_cast<double>(ceil_v));
        if (band.empty() && !eligible.empty()) {
            std::int64_t top = eligible.front()->value;
            for (const PoolEntry* p : eligible) top = std::max(top, p->value);
            // Nothing reaches the tier's minimum, so the choice falls on the upper part of what is
            // eligible: with a best value of 2000 and a draw of 0.7, entries from 1400 up remain.
            // The random number is drawn in this branch alone; moving it would shift the later
            // draws of the shared generator.
            const double floor = ctx.rng.uniform(0.5, 0.9) * static_cast<double>(top);
            band = worth(eligible, floor, INFINITY);
            if (band.empty()) band = eligible;
        }
    }
    const std::optional<Pick> pk = zc.pick_in(band);
    // When less is left than the cheapest reward costs, further attempts cannot succeed and the
    // tier ends. Otherwise the empty list comes from the caps, the dwelling filter or the tier's
    // maximum, and counts as a stall.
    if (!pk) return left < zc.cheapest_reward ? Outcome::END_TIER : Outcome::STALL;
    const std::string& t = pk->type;
    const std::string& sub = pk->subtype;
    const std::int64_t v = pk->value;

    // Classification.
    const bool seal = MapState::UNIQUE_ONCE_TYPES().contains(t) || _SEAL_ON_CELL_EXTRA().contains(t);
    const bool is_pick = _PICKUP_TYPES().contains(t);
    const bool is_prison = t == "prison";
    // This guess stands when the footprint lookup fails: a pickup counts as one cell, anything
    // else does not.
    bool single_cell = is_pick;
    std::optional<std::vector<Cell>> body;  // the kind's footprint, asked for once
    try {
        body = footprint(t, sub);
        single_cell = body->size() <= 1;
    } catch (const core::Error&) {
    }
    // The threshold itself is still unguarded: with gmin at 2000, a reward of 2000 needs no guard
    // and one of 2001 does. Sealed types need one at any value, and a seer's hut is exempt from
    // both rules.
    const bool needs_guard = (v > zc.gmin || seal) && t != "seers_hut";

    // A place: a loot pocket, else the farthest open spot that the visit rules accept.
    bool found = false;
    if (needs_guard && (is_prison || single_cell) && ctx.DEEP_LOOT_POCKETS()) {
        if (auto pocket = pocket_search(ctx, zc, fill, is_prison, sp)) {
            a.spot = pocket->spot;
            a.gap = pocket->gap;
            a.spur = std::move(pocket->spur);
            a.mode = "pocket";
            found = true;
        }
    }
    // A prison has no fallback to open ground; without a pocket the attempt fails.
    if (!found && is_prison) return Outcome::STALL;
    if (!found) {
        a.mode = needs_guard && is_pick ? "open_pickup" : needs_guard ? "visit" : "cheap";
        // An unknown kind fails here as it did above, now out of the attempt.
        if (!body) body = footprint(t, sub);
        const placement::FreeGeometry& geom = placement::prepared_free_geom(ctx, 1, 0, std::nullopt, body);
        auto take = [&] { return zc.supply->take_free(ctx, geom, z, true, sp); };
        std::optional<Cell> spot = take();
        int reject = 0;
        bool ok = false;
        std::vector<Cell> refused;
        while (spot && reject < REJECT_LIMIT) {
            if (visit_rules_ok(ctx, *spot, t, sub)) {
                ok = true;
                break;
            }
            // Refused spots are held back until the search ends. Returned at once, the same
            // farthest cell could be drawn again and use up the reject limit.
            refused.push_back(*spot);
            spot = take();
            ++reject;
        }
        // The visit rules refused these spots for this kind alone, so they go back for other
        // rewards, whether or not a spot was found.
        for (const Cell& c : refused) zc.supply->requeue(c);
        if (!spot) return Outcome::STALL;
        if (!ok) {
            // The last spot taken was never tested: it goes back too.
            zc.supply->requeue(*spot);
            return Outcome::STALL;
        }
        a.spot = *spot;
    }

    // The primary reward.
    placement::PlaceOptions po = with_subtype(sub);
    po.no_graft = a.mode == "pocket";
    if (!place(ctx, t, a.spot.r, a.spot.c, po)) {
        // Nothing stands there: a pocket's corridor is filled in again, an open spot goes back.
        if (a.mode == "pocket")
            undo_spur(ctx, a.spur);
        else
            zc.supply->requeue(a.spot);
        return Outcome::STALL;
    }
    if (!_PICKUP_TYPES().contains(t)) placement::_mark_clear(ctx, a.spot.r, a.spot.c, 2);
    // Counted after the placement succeeded, so a refused object does not use up a cap.
    zc.caps->took(t, sub);
    add_value(ctx, z, fill, v);
    a.cur += v;
    a.cells.emplace_back(a.spot, v);
    if (needs_guard && is_pick && !is_prison) a.art_cell = a.spot;
    // This also records the centre in the spot supply, so both pocket_search and later open spots
    // keep their distance from it.
    zc.spacing->add(a.spot);
    fill.npiles += 1;

    // Extras come before the mates and draw on the same zone budget, so they can leave less for
    // the pile.
    add_extras(ctx, z, zc, fill, a.spot);
    pile_walls_guard(ctx, z, zc, fill, a);
    return Outcome::DONE;
}

std::optional<TreasureStage::Pocket> TreasureStage::pocket_search(MapState& ctx, ZoneFillCtx& zc, ZoneFill& fill,
                                                                  bool is_prison, double sp) {
    grid::map_cells::MapCells& cells = *ctx.cells;
    while (fill.di < zc.deep_pool.size()) {
        // The index lives in the zone's fill and is not reset, so a deep cell is looked at once
        // per zone. One skipped here is not tried again for another reward or a later tier with a
        // smaller spacing.
        const Cell cand = zc.deep_pool[fill.di++];
        if (zc.ngc.contains(cand)) continue;
        if (is_prison && cells.is_obstacle_free_zone(cand)) continue;
        if (cells.is_occupied(cand)) continue;
        if (!zc.spacing->free(cand.r, cand.c, sp)) continue;
        bool beside_net = false;
        for (const auto& [dr, dc] : data::rmg_dirs::_8NB)
            if (cells.is_skeleton({cand.r + dr, cand.c + dc})) beside_net = true;
        // A cell already touching the skeleton, diagonals included, has no room for a corridor
        // with a gap to guard.
        if (beside_net) continue;
        std::vector<Cell> run =
            carve_straight_spur(ctx, cand, is_prison ? std::optional<Cell>(Cell{1, 0}) : std::nullopt);
        if (run.empty()) continue;
        // A prison must be entered from the next row: for a prison at row 10, column 7 the
        // corridor has to begin at row 11, column 7. The preference given to the carving is
        // checked here, as the result may start elsewhere.
        bool refused = is_prison && !(run.front() == Cell{cand.r + 1, cand.c});
        if (!refused) {
            // The corridor's cells are known only after carving, so the barrier test comes late
            // and a refusal has to undo the carving.
            refused = near_barrier(ctx, cand);
            for (const Cell& c : run) refused = refused || near_barrier(ctx, c);
        }
        if (refused) {
            undo_spur(ctx, run);
            continue;
        }
        // Braced initialisers are evaluated from left to right, so the gap is copied from the
        // corridor before the corridor is moved away. The order of these members matters.
        return Pocket{cand, run.front(), std::move(run)};
    }
    return std::nullopt;
}

void TreasureStage::undo_spur(MapState& ctx, const std::vector<Cell>& spur) {
    // The corridor's cells were off the skeleton before it was carved.
    for (const Cell& c : spur) ctx.discard_free_path(c);
}

void TreasureStage::add_extras(MapState& ctx, const ZoneId& z, ZoneFillCtx& zc, ZoneFill& fill, Cell spot) {
    if (zc.cheap_vis.empty() || !MapState::MULTI_REWARD) return;
    const std::int64_t n = ctx.rng.randint(0, 2);
    for (std::int64_t i = 0; i < n; ++i) {
        if (fill.added >= zc.budget) return;
        // The allowance is worked out anew for each extra, since the one before it has lowered
        // what is left.
        const std::optional<Pick> vp =
            zc.pick_in(allowed_refs(zc, zc.cheap_vis, zc.cheap_checks, -INFINITY,
                                      static_cast<double>(zc.budget - fill.added)));
        if (!vp) return;
        grid::cell_context::NearestOptions no;
        no.region = z;
        no.pad = 1;
        no.max_r = 4;
        no.body_cells = footprint(vp->type, vp->subtype);
        no.visit = ctx._visit_offset(vp->type, vp->subtype);
        const std::optional<Cell> seat = placement::_nearest_free(ctx, spot, no);
        // A seat across the water on a piece of land the sea cut off is no seat.
        if (!seat || (zc.cut_off && zc.cut_off->contains(*seat))) continue;
        // An extra joins neither the attempt's cells nor the pile spacing, and a failed placement
        // still uses up one of the drawn tries.
        if (place(ctx, vp->type, seat->r, seat->c, with_subtype(vp->subtype))) {
            zc.caps->took(vp->type, vp->subtype);
            add_value(ctx, z, fill, vp->value);
        }
    }
}

void TreasureStage::pile_walls_guard(MapState& ctx, const ZoneId& z, ZoneFillCtx& zc, ZoneFill& fill, Attempt& a) {
    std::optional<Cell> pile_anchor = a.art_cell;
    // A prison in a pocket has no art_cell but can still gather mates around it. Rewards of the
    // other modes without an art_cell get no pile.
    if (!pile_anchor && a.mode == "pocket") pile_anchor = a.spot;
    if (pile_anchor) {
        std::vector<Cell> cluster{*pile_anchor};
        std::vector<std::pair<Cell, std::vector<Cell>>> pending;
        const bool pack = MapState::MULTI_REWARD && ctx.rng.random() < ctx.PILE_PROB();
        // Packing stops once less than 100 is missing to the target: at 5000, a pile worth 4900
        // may still grow and one worth 4950 may not.
        while (pack && static_cast<int>(cluster.size()) < MapState::CLUSTER_MAX && a.cur <= a.target - 100) {
            const auto remaining = static_cast<double>(a.target - a.cur);
            // A mate must fill at least a quarter of the gap: with a target of 5000 and 3000
            // reached, mates from 500 to 2000 qualify. If the zone has just 400 left, the range is
            // empty and the pile ends.
            const double omin = 0.25 * remaining;
            const double omax = std::min(remaining, static_cast<double>(zc.budget - fill.added));
            if (omax < omin || omax <= 0) break;
            const std::optional<Pick> mp = zc.pick_in(allowed_refs(zc, zc.pool_mate, zc.mate_checks, omin, omax));
            if (!mp) break;
            auto [mate, wall] = wallable_mate(ctx, cluster, z, zc.ngc);
            if (!mate) break;
            placement::PlaceOptions po = with_subtype(mp->subtype);
            po.no_graft = true;
            if (!place(ctx, mp->type, mate->r, mate->c, po)) break;
            // The walls wait until the pile is complete, because a cell meant as a wall for one
            // mate may become the seat of a later one.
            pending.emplace_back(*mate, std::move(wall));
            zc.caps->took(mp->type, mp->subtype);
            add_value(ctx, z, fill, mp->value);
            a.cur += mp->value;
            fill.mates += 1;
            cluster.push_back(*mate);
            a.cells.emplace_back(*mate, mp->value);
            // Once the tier's minimum is reached, each further mate ends the pile with even odds,
            // so piles vary in size below the target.
            if (a.cur >= a.mn && ctx.rng.random() < 0.5) break;
        }
        const std::size_t sz = cluster.size();
        if (sz == 2) fill.n_double += 1;
        if (sz == 3) fill.n_triple += 1;
        if (sz >= 4) fill.n_big += 1;

        if (!pending.empty()) {
            // Gathers the wall cells of all mates, leaving out those that now hold a member of the
            // pile and those named twice.
            std::vector<Cell> perim;
            for (const auto& [mate, wall] : pending)
                for (const Cell& c : wall)
                    if (std::find(cluster.begin(), cluster.end(), c) == cluster.end() &&
                        std::find(perim.begin(), perim.end(), c) == perim.end())
                        perim.push_back(c);
            if (!wall_cells(ctx, perim, z))
                core::console() << "    !! pile at (" << pile_anchor->r << ", " << pile_anchor->c << ") (zone "
                                << z.str() << "): not every side could be walled \u2014 this reward is grab-loose\n";
        }
    }

    if (a.art_cell) {
        // A sealed reward may be worth less than the guard threshold, so its guard is sized for at
        // least one above it: with gmin at 2000 and a pile of 500, the value used is 2001.
        const double value = static_cast<double>(std::max(a.cur, zc.gmin + 1));
        const auto stacks = guard_stacks(ctx, value, z, nullptr);
        ctx.seat_guard(*a.art_cell);
        ctx.map->add_object(placement::monster_army::build_compact_monster(a.art_cell->r - 1, a.art_cell->c - 1, stacks));
    } else if (a.mode == "pocket" && a.gap && a.cur > zc.gmin) {
        int level = 0;
        const auto stacks = guard_stacks(ctx, static_cast<double>(a.cur), z, &level);
        placement::PlaceOptions po = with_subtype("level_" + std::to_string(level));
        for (const auto& s : stacks) po.army.push_back({s.creature, s.count});
        if (!place(ctx, "random_monster", a.gap->r, a.gap->c, po)) {
            // An unguarded pocket is free loot: its value does not count against the budget.
            ctx.zone_value[z] -= a.cur;
            // The extras are not part of a.cur and stay counted. The caps and the object counters
            // stay too, since the objects remain on the map; only the value becomes free to spend
            // again.
            fill.added -= a.cur;
            core::console() << "    !! gap guard at (" << a.gap->r << ", " << a.gap->c << ") (zone " << z.str()
                            << "): refused \u2014 the pocket's " << a.cur << " value stays unguarded and uncounted\n";
        }
    } else if (a.mode == "visit" && a.cur > zc.gmin) {
        for (const auto& [cell, value] : a.cells) register_guard(ctx, cell, static_cast<double>(value), z);
        zc.guard_pts.push_back(a.spot);
    }
}

}  // namespace brimsolt::stages::treasure
