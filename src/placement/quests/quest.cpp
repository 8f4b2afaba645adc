/*
 * Turns creature ids, artifact keywords and soils into the names and hut records that quests and
 * banks are built from. The creature file is parsed once into a table of names by id, shared
 * behind a mutex; a display name is looked up there in the map's language, and in English it falls
 * back on a title made from the keyword. The routines that make titles and plurals work on plain
 * text and know nothing of the table. The hut loader and the subtype reader at the end keep no
 * state.
 */
#include "placement/quests/quest.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "core/errors.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "data/rmg_assets.hpp"
#include "data/rmg_data.hpp"
#include "mapfile/h4c_stream.hpp"
#include "placement/quests/quest_scripts.hpp"

namespace brimsolt::placement::quests::quest {

const std::set<std::string, std::less<>> _SMALL_WORDS = {"of", "a", "to", "in", "the", "on", "an", "and"};

const CreatureNames DEFAULT_CREATURE = {"creature", "существо", "существа", "", ""};

namespace {

// Compares with fixed ASCII characters, so the bytes of a multi-byte UTF-8 letter never count as
// spaces and the C locale plays no part.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t utf8_len(unsigned char lead) {
    // The limits are tested from the highest down, since 0xF0 also exceeds 0xC0. The lead byte
    // 0xD0 of many Cyrillic letters gives 2; a continuation byte such as 0x90 gives 1.
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// First character in upper case (letters a to z; others unchanged), the rest in lower case.
std::string capitalise(std::string_view word) {
    // The word must not be empty, as its first byte is read; humanize passes no empty word. The
    // minimum keeps a sequence that is cut off at the end within the word.
    const std::size_t first = std::min(word.size(), utf8_len(static_cast<unsigned char>(word[0])));
    std::string out = first == 1 ? std::string(1, ascii_upper(word[0])) : std::string(word.substr(0, first));
    return out + core::to_lower(word.substr(first));
}

std::string text_member(const core::Json& row, const char* key) {
    auto it = row.find(key);
    return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const std::string& first_not_empty(const std::string& a, const std::string& b) { return a.empty() ? b : a; }

}  // namespace

core::Json _db_json(const std::string& name) { return data::rmg_data::read_json(core::program_dir() / "db" / name); }

const std::map<std::int64_t, CreatureNames>& CREATURE_DATA() {
    static std::mutex mutex;
    static std::optional<std::map<std::int64_t, CreatureNames>> table;
    // The lock covers only the building. The returned reference is used after its release, which
    // works because the table never changes once set.
    std::lock_guard lock(mutex);
    if (!table) table = detail::creature_names(_db_json("creatures.json"));
    return *table;
}

std::string humanize(std::string_view keyword) {
    std::string spaced(keyword);
    // Underscores join the other separators, so a run of them, or one at either end, yields no
    // empty word.
    for (char& c : spaced) {
        if (c == '_') c = ' ';
    }
    std::string_view rest(spaced);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < rest.size();) {
        while (i < rest.size() && is_space(rest[i])) ++i;
        std::size_t j = i;
        while (j < rest.size() && !is_space(rest[j])) ++j;
        if (j > i) {
            const std::string_view word = rest.substr(i, j - i);
            const std::string low = core::to_lower(word);
            // The first word is capitalised even when it is a small one: "the_ring_OF_fire" gives
            // "The Ring of Fire".
            out.push_back(!out.empty() && _SMALL_WORDS.count(low) ? low : capitalise(word));
        }
        i = j;
    }
    std::string joined;
    for (const auto& w : out) joined += (joined.empty() ? "" : " ") + w;
    return joined;
}

std::string pluralize(std::string_view name) {
    const std::string low = core::to_lower(name);
    auto ends = [&](std::string_view suffix) {
        return low.size() >= suffix.size() && std::string_view(low).substr(low.size() - suffix.size()) == suffix;
    };
    // Only a y after a consonant changes: "Harpy" gives "Harpies", but "Monkey" gives "Monkeys".
    // Endings are tested in lower case while the result is cut from the original, which keeps its
    // capitals.
    if (low.size() >= 2 && low.back() == 'y' && std::string_view("aeiou").find(low[low.size() - 2]) == std::string_view::npos) {
        return std::string(name.substr(0, name.size() - 1)) + "ies";
    }
    if (ends("s") || ends("x") || ends("z") || ends("ch") || ends("sh")) return std::string(name) + "es";
    return std::string(name) + "s";
}

std::string artifact_display(std::string_view keyword, std::string_view name_ru, std::string_view lang,
                             std::string_view name_en) {
    if (lang == "ru") return std::string(name_ru);
    if (!name_en.empty()) return std::string(name_en);
    return humanize(keyword);
}

std::string creature_display(std::int64_t creature_id, std::int64_t count, std::string_view lang) {
    return detail::creature_display_in(CREATURE_DATA(), creature_id, count, lang);
}

namespace detail {

std::map<std::int64_t, CreatureNames> creature_names(const core::Json& document) {
    if (!document.is_object()) throw core::ValueError("creatures.json is not a JSON object");
    std::vector<const core::Json*> rows;
    auto listed = document.find("creatures");
    // An empty or null "creatures" counts as missing, and the document's own members are then
    // taken as rows, whatever their keys. Members that are not objects drop out in the loop below.
    if (listed != document.end() && core::truthy(*listed)) {
        // Only a list holds rows; the members of anything else are no creature objects.
        if (listed->is_array()) {
            for (const auto& row : *listed) rows.push_back(&row);
        }
    } else {
        for (const auto& [key, value] : document.items()) {
            if (key != "_meta") rows.push_back(&value);
        }
    }
    std::map<std::int64_t, CreatureNames> table;
    for (const core::Json* row : rows) {
        if (!row->is_object()) continue;
        auto id = row->find("id");
        auto keyword = row->find("Keyword");
        // Ids are whole numbers in the game; a row whose id is anything else names nothing.
        if (id == row->end() || !id->is_number_integer() || keyword == row->end() || !core::truthy(*keyword)) {
            continue;
        }
        // An id that occurs twice keeps the names of its later row.
        table[id->get<std::int64_t>()] = CreatureNames{text_member(*row, "Keyword"), text_member(*row, "Name"),
                                                       text_member(*row, "Plural Name"),
                                                       text_member(*row, "name_en"), text_member(*row, "plural_en")};
    }
    return table;
}

std::string creature_display_in(const std::map<std::int64_t, CreatureNames>& table, std::int64_t creature_id,
                                std::int64_t count, std::string_view lang) {
    auto it = table.find(creature_id);
    const CreatureNames& names = it == table.end() ? DEFAULT_CREATURE : it->second;
    const bool one = count == 1;
    // A count of 0 takes the plural, like 2 or more. A missing form is replaced by the other one;
    // the keyword is not used for Russian.
    if (lang == "ru") {
        return one ? first_not_empty(names.ru_singular, names.ru_plural)
                   : first_not_empty(names.ru_plural, names.ru_singular);
    }
    // One English form is enough to bypass the keyword, so a creature with only a plural shows it
    // for a single one too.
    if (!names.en_singular.empty() || !names.en_plural.empty()) {
        return one ? first_not_empty(names.en_singular, names.en_plural)
                   : first_not_empty(names.en_plural, names.en_singular);
    }
    const std::string name = humanize(names.keyword);
    return one ? name : pluralize(name);
}

}  // namespace detail

}  // namespace brimsolt::placement::quests::quest

namespace brimsolt::placement::quests::quest::detail {

std::string_view _soil_folder(int soil_id) {
    auto it = std::find_if(SOIL_FOLDER_.begin(), SOIL_FOLDER_.end(),
                           [&](const SoilFolder& e) { return e.soil_id == soil_id; });
    return it == SOIL_FOLDER_.end() ? std::string_view() : it->name;
}

std::string_view _bank_catalog_name(std::string_view kind) {
    auto it = std::find_if(BANK_CATALOG_NAME_.begin(), BANK_CATALOG_NAME_.end(),
                           [&](const BankCatalogName& e) { return e.kind == kind; });
    return it == BANK_CATALOG_NAME_.end() ? std::string_view() : it->name;
}

std::map<int, std::string> _load_hut_blobs() { return _load_hut_blobs_in(data::rmg_assets::assets_dir()); }

std::map<int, std::string> _load_hut_blobs_in(const std::filesystem::path& assets_folder) {
    std::map<int, std::string> huts;
    for (const auto& [soil_id, name] : SOIL_FOLDER_) {
        const auto path =
            data::rmg_assets::detail::asset_in(assets_folder, "quest_huts/" + std::string(name) + ".bin", std::nullopt);
        // No path and a path with no file both mean that the soil has no hut; a read error is not
        // caught.
        if (path && data::rmg_data::exists(*path)) huts.emplace(soil_id, data::rmg_data::read_bytes(*path));
    }
    return huts;
}

std::string _subtype_of(std::string_view blob) {
    const auto raw = placement::quests::quest_scripts::detail::_hut_subtype(blob).first;
    // Strict decoding gives no text for an undefined byte such as 0x98, so the fault is raised
    // here instead of passing on as a wrong name.
    auto text = mapfile::h4c_stream::cp1251_decode_strict(raw);
    if (!text) throw core::FormatError("hut record subtype holds a byte that cp1251 does not define");
    return *text;
}

}  // namespace brimsolt::placement::quests::quest::detail
