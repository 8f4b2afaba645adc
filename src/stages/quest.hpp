// The ready-made seer's hut records from which quest huts are made, one for each soil of the
// game ("assets/quest_huts/<soil>.bin", plain or scrambled), the reader of a hut record's
// subtype, the catalogue names of the two bank huts and the placement's constants for quest
// huts, banks and quest artifacts. Nothing here keeps state: every load reads the disk anew.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace brimsolt::stages::quest {

// Radius of the disc of cells marked clear around each placed bank, quest hut and quest artifact.
inline constexpr int REWARD_CLEAR_RADIUS = 2;
// Pad of the guarded-spot search for a bank, a quest hut or a quest artifact.
inline constexpr int PLACE_PAD = 1;

namespace detail {

struct SoilFolder {
    int soil_id;
    std::string_view name;
};

// Soil id to the name of its hut record (and of its seers_hut catalogue record), ascending.
inline constexpr std::array<SoilFolder, 8> SOIL_FOLDER_{{
    {1, "grass"}, {2, "rough"}, {3, "swamp"}, {4, "volcanic"},
    {5, "snow"},  {6, "sand"},  {7, "dirt"},  {8, "subterranean"},
}};

struct BankCatalogName {
    std::string_view kind;
    std::string_view name;
};

// Bank kind to the name of its hut's seers_hut record in the object catalogue.
inline constexpr std::array<BankCatalogName, 2> BANK_CATALOG_NAME_{{
    {"hive", "Hive"},
    {"conservatory", "Conservatory"},
}};

// The name of a soil's hut record; empty for a soil outside the table.
std::string_view _soil_folder(int soil_id);
// The catalogue name of a bank kind's hut; empty for another kind.
std::string_view _bank_catalog_name(std::string_view kind);

// The hut records present in the program's assets, by soil id in ascending order; a soil
// without a record is left out. A record that exists but cannot be read fails the load.
std::map<int, std::string> _load_hut_blobs();
// The same over another assets folder.
std::map<int, std::string> _load_hut_blobs_in(const std::filesystem::path& assets_folder);

// The subtype name of a hut record, decoded from CP1251. core::FormatError when the record
// ends before the name's last byte or the name holds a byte that CP1251 does not define.
std::string _subtype_of(std::string_view blob);

}  // namespace detail

}  // namespace brimsolt::stages::quest
