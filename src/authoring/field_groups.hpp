// The six named blocks of template.json ("mirror", "center", ...) that hold twenty of the
// flat Template fields under short keys, and the two conversions between the grouped shape
// of the file and the flat shape of the record.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace brimsolt::authoring::field_groups {

// One row of a block: the key used inside the block and the flat Template field it stands for.
struct FieldGroupRow {
    std::string_view key;
    std::string_view field;
};

// One block: its name in template.json and its rows, in table order.
struct FieldGroup {
    std::string_view block;
    std::span<const FieldGroupRow> rows;
};

namespace detail {
inline constexpr FieldGroupRow MIRROR_ROWS[] = {
    {"portal_pairs", "mirror_portal_pairs"},
    {"portal_at_gate", "mirror_portal_at_gate"},
    {"guard_on_portal", "mirror_guard_on_portal"},
};
inline constexpr FieldGroupRow CENTER_ROWS[] = {
    {"round", "center_round"},
    {"corner", "center_corner"},
    {"corner_offset", "center_corner_offset"},
    {"corner_reach", "center_corner_reach"},
};
inline constexpr FieldGroupRow PASSABILITY_ROWS[] = {
    {"fp_span", "fp_span"},
    {"fp_dilate", "fp_dilate"},
    {"edge_margin", "edge_margin"},
};
inline constexpr FieldGroupRow LOOT_ROWS[] = {
    {"pile_prob", "pile_prob"},
    {"diversity_penalty", "diversity_penalty"},
    {"deep_loot_pockets", "deep_loot_pockets"},
    {"safe_variety_types", "safe_variety_types"},
    {"free_loot_types", "free_loot_types"},
    {"fill_exclude", "fill_exclude"},
};
inline constexpr FieldGroupRow WATER_ROWS[] = {
    {"content", "water_content"},
    {"min_land_frac", "water_min_land_frac"},
};
inline constexpr FieldGroupRow GRAIL_ROWS[] = {
    {"enabled", "grail"},
    {"threshold", "grail_threshold"},
};
}  // namespace detail

// The blocks in table order; every flat field occurs exactly once (twenty rows in all).
inline constexpr std::array<FieldGroup, 6> FIELD_GROUPS = {{
    {"mirror", detail::MIRROR_ROWS},
    {"center", detail::CENTER_ROWS},
    {"passability", detail::PASSABILITY_ROWS},
    {"loot", detail::LOOT_ROWS},
    {"water", detail::WATER_ROWS},
    {"grail", detail::GRAIL_ROWS},
}};

// The parsed template.json in flat shape: each block is removed and, when it is an object,
// its known keys set their flat fields (a block value wins over the flat one, in the flat
// member's place; new members go to the end). `td` is not changed.
nlohmann::ordered_json ungroup(const nlohmann::ordered_json& td);

// A flat object in grouped shape: each of the twenty fields present (null included) moves
// into its block; blocks are appended in table order with their keys in table order, and
// no empty block is written. `td` is not changed.
nlohmann::ordered_json group(const nlohmann::ordered_json& td);

}  // namespace brimsolt::authoring::field_groups
