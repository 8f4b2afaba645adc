/*
 * Looks up the quest stage's soil and bank names, loads hut records from the asset folder by soil,
 * and reads a hut record's subtype as text.
 */
#include "stages/quest.hpp"

#include <algorithm>

#include "core/errors.hpp"
#include "data/rmg_assets.hpp"
#include "data/rmg_data.hpp"
#include "mapfile/h4c_stream.hpp"
#include "stages/quest_scripts.hpp"

namespace brimsolt::stages::quest::detail {

// An unknown soil gives an empty view, not an error, so callers must test for it.
std::string_view _soil_folder(int soil_id) {
    auto it = std::find_if(SOIL_FOLDER_.begin(), SOIL_FOLDER_.end(),
                           [&](const SoilFolder& e) { return e.soil_id == soil_id; });
    return it == SOIL_FOLDER_.end() ? std::string_view() : it->name;
}

// An unknown kind likewise gives an empty view.
std::string_view _bank_catalog_name(std::string_view kind) {
    auto it = std::find_if(BANK_CATALOG_NAME_.begin(), BANK_CATALOG_NAME_.end(),
                           [&](const BankCatalogName& e) { return e.kind == kind; });
    return it == BANK_CATALOG_NAME_.end() ? std::string_view() : it->name;
}

std::map<int, std::string> _load_hut_blobs() { return _load_hut_blobs_in(rmg_assets::assets_dir()); }

std::map<int, std::string> _load_hut_blobs_in(const std::filesystem::path& assets_folder) {
    std::map<int, std::string> huts;
    for (const auto& [soil_id, name] : SOIL_FOLDER_) {
        const auto path =
            rmg_assets::detail::asset_in(assets_folder, "quest_huts/" + std::string(name) + ".bin", std::nullopt);
        // A soil whose file is not found is left out, so the map may lack soils or be empty.
        if (path && rmg_data::exists(*path)) huts.emplace(soil_id, rmg_data::read_bytes(*path));
    }
    return huts;
}

// Decoding is strict: an undefined byte throws, so a damaged subtype never passes as altered text.
std::string _subtype_of(std::string_view blob) {
    const auto raw = quest_scripts::detail::_hut_subtype(blob).first;
    auto text = mapfile::h4c_stream::cp1251_decode_strict(raw);
    if (!text) throw core::FormatError("hut record subtype holds a byte that cp1251 does not define");
    return *text;
}

}  // namespace brimsolt::stages::quest::detail
