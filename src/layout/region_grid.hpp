// A flat snapshot of the context's region map for the passage and skeleton code: one small
// integer per cell of the map square, so that the many lookups of gate seating, the
// skeleton walks and the zone depth cost an array read instead of a hash probe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/cell.hpp"
#include "domain/region.hpp"
#include "domain/zone_id.hpp"
#include "generator/map_state.hpp"

namespace brimsolt::layout::geometry_regions::detail {

using core::Cell;
using domain::ZoneId;

class RegionGrid {
public:
    // Codes below zero; a cell with a zone or passage value holds its value's index (>= 0).
    static constexpr int ABSENT = -1;   // not in the region map (outside the diamond too)
    static constexpr int BARRIER = -2;  // the barrier between zones
    static constexpr int UNKNOWN = -3;  // code_of for a zone that no cell holds

    explicit RegionGrid(const generator::MapState& ctx);

    int dim() const { return dim_; }
    bool in_square(Cell c) const {
        return c.r >= 0 && c.c >= 0 && c.r < dim_ && c.c < dim_;
    }
    std::size_t index(Cell c) const {
        return static_cast<std::size_t>(c.r) * static_cast<std::size_t>(dim_) +
               static_cast<std::size_t>(c.c);
    }
    int code(Cell c) const { return in_square(c) ? codes_[index(c)] : ABSENT; }

    bool has(Cell c) const { return code(c) != ABSENT; }
    bool is_barrier(Cell c) const { return code(c) == BARRIER; }
    // A value other than the barrier: a zone id or a passage.
    bool is_open_region(Cell c) const { return code(c) >= 0; }
    // A zone id (not a passage).
    bool is_zone(Cell c) const {
        const int k = code(c);
        return k >= 0 && !passage_[static_cast<std::size_t>(k)];
    }
    // A whole-number zone id.
    bool is_int_zone(Cell c) const {
        const int k = code(c);
        return k >= 0 && int_zone_[static_cast<std::size_t>(k)];
    }
    // The zone id of a cell, absent for every other value.
    std::optional<ZoneId> zone(Cell c) const {
        if (!is_zone(c)) return std::nullopt;
        return values_[static_cast<std::size_t>(code(c))].zone_id();
    }
    // The code of a zone id, UNKNOWN when no cell holds it.
    int code_of(const ZoneId& zone) const {
        auto it = zone_codes_.find(zone);
        return it == zone_codes_.end() ? UNKNOWN : it->second;
    }
    // The code of the cells that hold `value`: BARRIER, its index, or UNKNOWN when no cell
    // holds it.
    int code_of(const domain::RegionValue& value) const;
    std::size_t num_codes() const { return values_.size(); }
    // The value of the cells holding code k (k >= 0).
    const domain::RegionValue& value_of(int k) const { return values_[static_cast<std::size_t>(k)]; }

private:
    int dim_;
    std::vector<int> codes_;
    std::vector<domain::RegionValue> values_;
    std::vector<bool> passage_;
    std::vector<bool> int_zone_;
    std::unordered_map<ZoneId, int> zone_codes_;
};

// A snapshot of the region map for the length of a run that does not write the map: while
// one lives, the visit graft and the portable free-space scan read it instead of the map.
// Cells outside the map square are still looked up in the map.
class RegionSnapshot {
public:
    explicit RegionSnapshot(const generator::MapState& ctx);
    ~RegionSnapshot();
    RegionSnapshot(const RegionSnapshot&) = delete;
    RegionSnapshot& operator=(const RegionSnapshot&) = delete;

private:
    const generator::MapState& ctx_;
    RegionGrid grid_;
    const RegionGrid* outer_;
};

// The snapshot in force on the context, or null.
const RegionGrid* region_snapshot(const generator::MapState& ctx);
// Whether a cell lies on the barrier between zones: read from the snapshot in force, else
// from the region map.
bool on_barrier(const generator::MapState& ctx, Cell c);

}  // namespace brimsolt::layout::geometry_regions::detail
