// Quest texts and display names: the quest data files of "db", the creature name table and
// the routines that turn a game keyword into a name in the map's language. Only the code "ru"
// selects the Russian names; every other code gets the English forms.
//
// The ready-made seer's hut records from which quest huts are made, one for each soil of the
// game ("assets/quest_huts/<soil>.bin", plain or scrambled), the reader of a hut record's
// subtype, the catalogue names of the two bank huts and the placement's constants for quest
// huts, banks and quest artifacts. The hut loads keep nothing: each reads the disk anew.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "core/json_fwd.hpp"

namespace brimsolt::placement::quests::quest {

// Code page of every text written into a hut record.
inline constexpr std::string_view CP = "cp1251";

// Words that humanize writes in lower case when they are not the first word.
extern const std::set<std::string, std::less<>> _SMALL_WORDS;

// One creature's names: keyword, Russian singular and plural, English singular and plural.
struct CreatureNames {
    std::string keyword;
    std::string ru_singular;
    std::string ru_plural;
    std::string en_singular;
    std::string en_plural;
};

// The names of an id that the table lacks.
extern const CreatureNames DEFAULT_CREATURE;

// The parsed data file `name` of the program's "db" folder (the data store's errors pass).
core::Json _db_json(const std::string& name);

// Creature id to names, from "db/creatures.json", built at the first call and kept for the
// process; a failed read is raised and nothing is kept.
const std::map<std::int64_t, CreatureNames>& CREATURE_DATA();

// A readable title of a game keyword: underscores become spaces, words are capitalised
// except the small words after the first ("sword_OF_might" gives "Sword of Might").
std::string humanize(std::string_view keyword);
// The English plural of a name ("Fly" gives "Flies", "Box" "Boxes", "Wolf" "Wolfs").
std::string pluralize(std::string_view name);
// name_ru for "ru" (even when empty); else name_en when not empty; else humanize(keyword).
std::string artifact_display(std::string_view keyword, std::string_view name_ru, std::string_view lang,
                             std::string_view name_en = {});
// The name of `count` creatures of the id in the language, singular for exactly 1.
std::string creature_display(std::int64_t creature_id, std::int64_t count, std::string_view lang);

namespace detail {
// The creature name table of a parsed "creatures.json".
std::map<std::int64_t, CreatureNames> creature_names(const core::Json& document);
// creature_display over a given table.
std::string creature_display_in(const std::map<std::int64_t, CreatureNames>& table, std::int64_t creature_id,
                                std::int64_t count, std::string_view lang);
}  // namespace detail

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

}  // namespace brimsolt::placement::quests::quest
