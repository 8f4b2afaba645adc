// Quest texts and display names: the quest data files of "db", the creature name table and
// the routines that turn a game keyword into a name in the map's language. Only the code "ru"
// selects the Russian names; every other code gets the English forms.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "core/json_fwd.hpp"

namespace brimsolt::stages::quest {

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

}  // namespace brimsolt::stages::quest
