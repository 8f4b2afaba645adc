/*
 * Copies a context's region map into a flat array of codes and lets one such copy stand in for the
 * map during a scope. Zones and passages are numbered together by first appearance, so a code
 * indexes the value list and both flag lists. A snapshot object installs its grid in the context's
 * caches and restores the previous one when destroyed, so nested snapshots must end in reverse
 * order.
 */
#include "layout/region_grid.hpp"

#include <string>
#include <unordered_map>

#include "layout/state.hpp"

namespace brimsolt::layout::geometry_regions::detail {

RegionGrid::RegionGrid(const generator::MapState& ctx) : dim_(ctx.s + 2) {
    codes_.assign(static_cast<std::size_t>(dim_) * static_cast<std::size_t>(dim_), ABSENT);
    std::unordered_map<std::string, int> passage_codes;
    // The region map holds long runs of one zone: the last zone's code answers a run without
    // a hash probe.
    const domain::ZoneId* last_zone = nullptr;
    int last_code = BARRIER;
    for (const auto& [cell, value] : ctx.region()) {
        // index() does no range check, so a cell outside the square would land on another cell's
        // slot or past the array.
        if (!in_square(cell)) continue;
        int k = BARRIER;
        if (value.is_zone()) {
            const domain::ZoneId& zone = value.zone_id();
            if (last_zone && *last_zone == zone) {
                codes_[index(cell)] = last_code;
                continue;
            }
            // The new code is the index that the pushes below fill; the three lists must grow
            // together.
            auto [it, added] = zone_codes_.try_emplace(zone, static_cast<int>(values_.size()));
            if (added) {
                values_.push_back(value);
                passage_.push_back(false);
                int_zone_.push_back(zone.is_number());
            }
            k = it->second;
            last_zone = &zone;
            last_code = k;
        } else if (value.is_passage()) {
            // Passages have their own table, so one whose text equals a zone's name still gets a
            // separate code.
            auto [it, added] = passage_codes.try_emplace(value.str(), static_cast<int>(values_.size()));
            if (added) {
                values_.push_back(value);
                passage_.push_back(true);
                int_zone_.push_back(false);
            }
            k = it->second;
        }
        codes_[index(cell)] = k;
    }
}

int RegionGrid::code_of(const domain::RegionValue& value) const {
    if (value.is_barrier()) return BARRIER;
    if (value.is_zone()) return code_of(value.zone_id());
    // The passage table lives only during construction, hence the scan.
    for (std::size_t k = 0; k < values_.size(); ++k)
        if (passage_[k] && values_[k] == value) return static_cast<int>(k);
    return UNKNOWN;
}

RegionSnapshot::RegionSnapshot(const generator::MapState& ctx)
    : ctx_(ctx), grid_(ctx), outer_(layout::caches(ctx).region_snapshot) {
    layout::caches(ctx).region_snapshot = &grid_;
}

RegionSnapshot::~RegionSnapshot() { layout::caches(ctx_).region_snapshot = outer_; }

const RegionGrid* region_snapshot(const generator::MapState& ctx) { return layout::caches(ctx).region_snapshot; }

bool on_barrier(const generator::MapState& ctx, Cell c) {
    const RegionGrid* snapshot = region_snapshot(ctx);
    // Inside the square the snapshot decides alone, even for a cell it holds as ABSENT.
    if (snapshot && snapshot->in_square(c)) return snapshot->is_barrier(c);
    const auto it = ctx.region().find(c);
    return it != ctx.region().end() && it->second.is_barrier();
}

}  // namespace brimsolt::layout::geometry_regions::detail
