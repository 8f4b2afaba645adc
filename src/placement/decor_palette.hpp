// The decoration palette: every decorative record of the record library sorted, per soil,
// into the cosmetics that do not block walking (grouped by subtype and biome with a summed
// catalogue frequency), the single-cell walk blockers and the larger walk blockers other
// than mountains. Built once per generation from the library and the object catalogue;
// building it draws nothing and changes neither input.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json_fwd.hpp"

namespace brimsolt::mapfile::template_lib {
class TemplateLib;
struct LibEntry;
}

namespace brimsolt::placement::decor_palette {

using EntryPtr = std::shared_ptr<const mapfile::template_lib::LibEntry>;

// The eight land soils.
inline constexpr std::array<int, 8> ALL_LAND{1, 2, 3, 4, 5, 6, 7, 8};

// One cosmetic group of a soil: a (subtype, biome) pair and the summed frequencies of the
// library entries filed under it.
struct CosmeticRow {
    std::string subtype;
    std::string biome;
    double weight = 0.0;
    friend bool operator==(const CosmeticRow&, const CosmeticRow&) = default;
};

// The three tables, keyed by soil id in ascending order; a soil is a key only when some
// entry was filed under it. Cosmetic rows run by weight descending (ties in filing order),
// blocker lists in library order.
struct Palette {
    std::map<int, std::vector<CosmeticRow>> cosmetic;
    std::map<int, std::vector<EntryPtr>> blockers;
    std::map<int, std::vector<EntryPtr>> blockers_multi;
};

// The palette of the library's "decorative" entries under the catalogue document `db`;
// water objects are left out unless the map has water, and then filed under soil 0 only.
Palette build(const mapfile::template_lib::TemplateLib& lib, const core::Json& db,
              bool has_water = false);

// The soils of a land object: its catalogue record's non-empty "grounds" as they stand,
// else the soils of its biome word in ascending order, else every land soil.
std::vector<int> _soils_for(const core::Json& rec, const std::string& biome);

// The catalogue document catalog_db.json of the program folder (plain or scrambled), read at
// the first call and kept until use_db_file; the reader's error passes through (nothing kept).
std::shared_ptr<const core::Json> _load_db();

namespace detail {
// Makes _load_db read `path` instead of the program's catalogue (tests); none restores it.
void use_db_file(std::optional<std::filesystem::path> path);
}  // namespace detail

}  // namespace brimsolt::placement::decor_palette
