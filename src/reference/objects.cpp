/*
 * Answers questions about object types by reading the shared value tables at each call, holding no
 * state. Listings walk OBJECT_CATEGORY, single answers go to the rv functions, and defaults
 * gathers those answers into one record.
 */
#include "reference/objects.hpp"

#include <algorithm>
#include <set>

#include "data/rmg_values.hpp"

namespace brimsolt::reference::objects {

namespace rv = data::rmg_values;

std::vector<std::string> ObjectCatalog::keys() const {
    std::vector<std::string> types;
    for (const auto& [type, category] : rv::OBJECT_CATEGORY) types.push_back(type);
    return types;
}

bool ObjectCatalog::exists(std::string_view obj_type) const {
    return rv::OBJECT_CATEGORY.contains(std::string(obj_type));
}

std::vector<std::string> ObjectCatalog::categories() const {
    // The set both drops repeats and gives the ascending order.
    std::set<std::string> distinct;
    for (const auto& [type, category] : rv::OBJECT_CATEGORY) distinct.insert(category);
    return {distinct.begin(), distinct.end()};
}

std::vector<std::string> ObjectCatalog::types_in(std::string_view category) const {
    std::vector<std::string> types;
    for (const auto& [type, cat] : rv::OBJECT_CATEGORY) {
        if (cat == category) types.push_back(type);
    }
    // The table's own order is replaced here, unlike in keys, which keeps it.
    std::sort(types.begin(), types.end());
    return types;
}

std::string ObjectCatalog::category(std::string_view obj_type) const { return rv::object_category(obj_type); }

std::string ObjectCatalog::placement(std::string_view obj_type) const { return rv::object_placement(obj_type); }

bool ObjectCatalog::is_water(std::string_view obj_type) const { return rv::object_category(obj_type) == rv::TAB_WATER; }

ObjectDefaults ObjectCatalog::defaults(std::string_view obj_type, std::string_view subtype) const {
    // Category, placement and water come from the methods above, so the record agrees with them.
    // Both limits stay empty for each type, as these lookups supply none.
    return ObjectDefaults{
        .value = rv::object_value(obj_type, subtype),
        .freq = rv::object_freq(obj_type),
        .category = category(obj_type),
        .placement = placement(obj_type),
        .water = is_water(obj_type),
        .max_in_zone = std::nullopt,
        .default_max_on_map = std::nullopt,
    };
}

}  // namespace brimsolt::reference::objects
