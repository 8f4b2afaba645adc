/*
 * Maps each doorstep cell to the objects entered from it, and uses that to tell whether closing a
 * cell would shut an object off. is_last_doorstep fetches the index through doorstep_owners, which
 * rebuilds it when a small summary of the map's lists differs from the stored one. Only ownership
 * is cached; whether a doorstep is open is read from the current cells at each query.
 */
#include "placement/doorsteps.hpp"

#include <algorithm>

#include "data/rmg_dirs.hpp"
#include "placement/placement.hpp"
#include "placement/state.hpp"

namespace brimsolt::placement {

namespace {

// Appending to a list changes its size and so the summary; a change inside a list that keeps its
// size and last anchor does not, and needs rebuild.
DoorstepOwners::Source source_of(const MapState& ctx) {
    DoorstepOwners::Source s;
    s.objects = ctx.objects.size();
    s.targets = ctx.guard_targets.size();
    if (!ctx.objects.empty()) s.last_object = ctx.objects.back().anchor;
    if (!ctx.guard_targets.empty()) s.last_target = ctx.guard_targets.back().anchor;
    return s;
}

}  // namespace

// The returned reference is good only until a later call replaces the kept index.
const DoorstepOwners& doorstep_owners(MapState& ctx, bool rebuild) {
    const DoorstepOwners::Source source = source_of(ctx);
    std::shared_ptr<DoorstepOwners>& kept = placement::caches(ctx).doorstep_owners;
    if (kept && !rebuild && kept->source == source) return *kept;
    std::vector<Cell> anchors;
    for (const auto& o : ctx.interactive_objects()) anchors.push_back(o.anchor);
    for (const auto& t : ctx.guard_targets)
        if (std::find(anchors.begin(), anchors.end(), t.anchor) == anchors.end()) anchors.push_back(t.anchor);
    auto index = std::make_shared<DoorstepOwners>();
    index->source = source;
    for (const Cell& anchor : anchors) {
        auto visits = std::make_shared<const std::vector<Cell>>(_visits_of(ctx, anchor));
        if (visits->empty()) continue;
        for (const Cell& v : *visits)
            for (const Cell& d : data::rmg_dirs::_4NB) index->by_cell[v + d].push_back(DoorstepOwner{anchor, visits});
    }
    kept = std::move(index);  // stored only once the build is complete
    return *kept;
}

bool is_last_doorstep(MapState& ctx, Cell cell, std::optional<Cell> skip_anchor) {
    const DoorstepOwners& index = doorstep_owners(ctx);
    const auto it = index.by_cell.find(cell);
    if (it == index.by_cell.end()) return false;
    const auto& cells = *ctx.cells;
    // The queried cell counts as closed already, so the remaining doorsteps decide.
    const auto open = [&](Cell d) { return d != cell && ctx.geo().in_diamond(d.r, d.c) && !cells.blocks_foot(d); };
    for (const DoorstepOwner& owner : it->second) {
        if (skip_anchor && owner.anchor == *skip_anchor) continue;
        bool any_open = false;
        for (const Cell& v : *owner.visits)
            for (const Cell& d : data::rmg_dirs::_4NB) any_open = any_open || open(v + d);
        if (!any_open) return true;
    }
    return false;
}

}  // namespace brimsolt::placement
