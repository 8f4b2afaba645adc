#include "layout/region_grid.hpp"

#include <string>
#include <unordered_map>

namespace brimsolt::layout::geometry_regions::detail {

RegionGrid::RegionGrid(const generator::MapState& ctx) : dim_(ctx.s + 2) {
    codes_.assign(static_cast<std::size_t>(dim_) * static_cast<std::size_t>(dim_), ABSENT);
    std::unordered_map<std::string, int> passage_codes;
    for (const auto& [cell, value] : ctx.region()) {
        if (!in_square(cell)) continue;
        int k = BARRIER;
        if (value.is_zone()) {
            auto [it, added] = zone_codes_.try_emplace(value.zone_id(), static_cast<int>(values_.size()));
            if (added) {
                values_.push_back(value);
                passage_.push_back(false);
                int_zone_.push_back(value.zone_id().is_number());
            }
            k = it->second;
        } else if (value.is_passage()) {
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

}  // namespace brimsolt::layout::geometry_regions::detail
