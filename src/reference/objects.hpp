// A read-only view of the object value tables shaped like the reference catalogues: the
// object types that have a category, the categories (tabs), the types of one tab, and a
// record of default settings for one type. It holds no data of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimsolt::reference::objects {

// Default settings of one object type, fields in this order.
struct ObjectDefaults {
    double value = 0;
    int freq = 0;
    std::string category;
    std::string placement;
    bool water = false;
    std::optional<int> max_in_zone;
    std::optional<int> default_max_on_map;

    friend bool operator==(const ObjectDefaults&, const ObjectDefaults&) = default;
};

class ObjectCatalog {
public:
    // Every type of the category table, in its order.
    std::vector<std::string> keys() const;
    // Whether the type is in the category table; compared exactly (no case folding).
    bool exists(std::string_view obj_type) const;
    // The distinct categories, ascending by character code.
    std::vector<std::string> categories() const;
    // The types of one category, ascending by character code; empty for no such category.
    std::vector<std::string> types_in(std::string_view category) const;
    // The type's category, "misc" for a type not in the table.
    std::string category(std::string_view obj_type) const;
    // "land", "water" or "both"; "land" for a type not in the table.
    std::string placement(std::string_view obj_type) const;
    // Whether the category is the water tab (the placement is not consulted).
    bool is_water(std::string_view obj_type) const;
    // The type's default record; only the value uses the subtype. ("default" itself is a
    // reserved word.)
    ObjectDefaults defaults(std::string_view obj_type, std::string_view subtype = "") const;
};

}  // namespace brimsolt::reference::objects
