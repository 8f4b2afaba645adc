// The rewards stage and its bank and dwelling placers.
#include "stages/treasure/rewards.hpp"

#include <algorithm>
#include <set>

#include "data/rmg_values.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/creature_data.hpp"
#include "placement/placers.hpp"
#include "placement/guard_calc.hpp"
#include "placement/selection.hpp"
#include "placement/spots.hpp"

namespace brimsolt::stages::treasure::rewards {

void RewardsStage::run(MapState&) {}

// Each pass is one attempt: a missing entry, spot or placement uses it up without a retry, so
// fewer banks than asked may stand.
void RewardsStage::_place_banks(MapState& ctx, const ZoneId& zone_name, int bank_count) {
    for (int i = 0; i < bank_count; ++i) {
        // The bank is chosen first: the spot search needs the body and door of a real bank
        // (the catalogue knows them per kind of bank, not for banks at large).
        const auto entry = ctx.lib->get("creature_bank", ctx.rng);
        if (!entry) continue;
        const auto spot = placement::_spot_guarded(ctx, zone_name, "creature_bank",
                                                   {.pad = PLACE_PAD, .subtype = entry->subtype, .entry = entry});
        if (!spot) continue;
        placement::PlaceOptions po;
        // The same entry goes to the spot search and to the placement, so the spot found fits the
        // body that is set there.
        po.entry = entry;
        if (!placement::_place(ctx, "creature_bank", spot->r, spot->c, po)) continue;
        // Reserved, valued and registered only after the placement succeeded, so a refused bank
        // leaves no trace in the zone's totals or guard targets.
        placement::_mark_clear(ctx, spot->r, spot->c, REWARD_CLEAR_RADIUS);
        const double value = data::rmg_values::object_value("creature_bank");
        // The zone's total takes whole numbers, cutting off any fraction: 1500.7 adds 1500. The
        // guard is registered with the uncut value.
        ctx.zone_value[zone_name] += static_cast<std::int64_t>(value);
        placement::guard_calc::register_(ctx, *spot, value, zone_name);
    }
}

void RewardsStage::_place_dwellings(MapState& ctx, const ZoneId& zone_name, int dwell_count) {
    std::optional<std::string> faction;
    if (auto it = ctx.zone_faction.find(zone_name); it != ctx.zone_faction.end()) faction = it->second;
    std::vector<std::string> subtypes;
    if (faction && !faction->empty()) {
        // A set gives each subtype one place, in sorted order. The draw is therefore even between
        // subtypes, however many library entries each has, and does not depend on the order of the
        // entries.
        std::set<std::string> distinct;
        for (const auto& e : placement::creature_data::dwellings_for_faction(*ctx.lib, faction))
            distinct.insert(e->subtype);
        subtypes.assign(distinct.begin(), distinct.end());
    }
    for (int i = 0; i < dwell_count; ++i) {
        std::optional<std::string> subtype;
        // Drawn afresh for each dwelling, so a subtype may repeat. Without a faction list nothing
        // is drawn here and the library lookup is not limited by subtype.
        if (!subtypes.empty()) subtype = ctx.rng.choice(subtypes);
        mapfile::template_lib::Filter filter;
        filter.subtype = subtype;
        const auto entry = ctx.lib->get("creature_dwelling", ctx.rng, filter);
        if (!entry) continue;
        const std::string sub = subtype.value_or("");
        const auto spot = placement::_spot_guarded(ctx, zone_name, "creature_dwelling",
                                                   {.pad = PLACE_PAD, .subtype = sub, .entry = entry});
        if (!spot) continue;
        placement::PlaceOptions po;
        po.entry = entry;
        if (!placement::_place(ctx, "creature_dwelling", spot->r, spot->c, po)) continue;
        placement::_mark_clear(ctx, spot->r, spot->c, REWARD_CLEAR_RADIUS);
        // Unlike a bank, a dwelling is valued by its subtype, and the same value feeds the zone's
        // total and its guard.
        const double value = placement::selection::_sel_value(ctx, "creature_dwelling", sub);
        ctx.zone_value[zone_name] += static_cast<std::int64_t>(value);
        placement::guard_calc::register_(ctx, *spot, value, zone_name);
    }
}

}  // namespace brimsolt::stages::treasure::rewards

namespace brimsolt::stages::treasure::rewards {

void stage_rewards(generator::MapState& ctx) { generator::run_fresh<RewardsStage>(ctx); }

}  // namespace brimsolt::stages::treasure::rewards
