// Read-only catalogues over the game's reference tables (artifacts, combination artifacts,
// spells, skills) in the program's "db" folder. A catalogue reads one JSON table once, keeps
// its rows in file order and indexes them by lower-cased keyword, the first row of a keyword
// winning. Lookups never fail: unknown names give false, none, their own text or nothing.
#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.hpp"

namespace brimsolt::reference::base {

// The folder of the reference tables: "db" inside the program folder.
const std::filesystem::path& DB();

// A lookup key: a text, or a whole number taken as its decimal digits.
class Key {
public:
    Key(std::string_view text) : text_(text) {}
    Key(const char* text) : text_(text) {}
    Key(const std::string& text) : text_(text) {}
    template <std::integral N>
        requires(!std::same_as<N, bool> && !std::same_as<N, char>)
    Key(N number) : text_(std::to_string(number)) {}

    // The text as the caller gave it.
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// The text form of a stored value: a text as it is, a whole number as its digits, true and
// false as "True" and "False", null as "None", other values as their JSON text.
std::string text_form(const core::Json& value);

class ReferenceCatalog {
public:
    // Where a catalogue's table lies and which fields it reads.
    struct Settings {
        std::string file;                      // file name inside DB
        std::string list_key;                  // member holding the rows when the root is an object
        std::string keyword_field = "keyword";
        std::string name_field = "name_ru";
        std::string bit_field = "bit";
    };

    // Loads from `path` when it is given and not empty, else from DB joined with the file of
    // the settings (empty for the base, so that fails). Read failures, a root that is neither
    // an array nor an object, and rows that are not objects end the constructor.
    explicit ReferenceCatalog(const std::optional<std::filesystem::path>& path = std::nullopt);
    virtual ~ReferenceCatalog() = default;
    ReferenceCatalog(const ReferenceCatalog&) = delete;
    ReferenceCatalog& operator=(const ReferenceCatalog&) = delete;

    const Settings& settings() const { return settings_; }

    // Every row in file order, rows without a keyword or with a repeated one included.
    const std::vector<core::Json>& rows() const { return list_; }
    // The indexed keywords (lower case), in the order of their first rows.
    std::vector<std::string> keys() const;
    bool exists(const Key& key) const;
    // The row indexed under the lower-cased key, or null.
    const core::Json* get(const Key& key) const;
    // False for an unknown key; otherwise the truth of the row's "default_allowed", a row
    // without the field counting as allowed.
    virtual bool default_allowed(const Key& key) const;
    // The first true of the row's name field, "name" and keyword field (as stored); the
    // key's own text for an unknown key or when none is.
    std::string display_name(const Key& key) const;
    // The row's bit, none for an unknown key or a row without one (or a null one). A bit that
    // is not a whole number is a core::ValueError.
    std::optional<std::int64_t> bit(const Key& key) const;

    // The distinct bits of the given keys, missing ones dropped, ascending.
    template <class Keys>
    std::vector<std::int64_t> bits(const Keys& keys) const {
        std::set<std::int64_t> found;
        for (const auto& key : keys) {
            if (auto b = bit(Key(key))) found.insert(*b);
        }
        return {found.begin(), found.end()};
    }
    std::vector<std::int64_t> bits(std::initializer_list<Key> keys) const {
        return bits<std::initializer_list<Key>>(keys);
    }

protected:
    ReferenceCatalog(Settings settings, const std::optional<std::filesystem::path>& path);

    // The rows of the table at `path`: the root array, or the root object's list member
    // (none when the member is absent).
    std::vector<core::Json> load(const std::filesystem::path& path) const;
    // The row's key: its keyword's text form lower-cased; empty when missing or not true.
    std::string keyword(const core::Json& row) const;
    // A field of the row, or null when the row has none.
    static const core::Json* field(const core::Json& row, const std::string& name);

private:
    Settings settings_;
    std::vector<core::Json> list_;
    std::unordered_map<std::string, std::size_t> by_key_;  // key to index into list_
    std::vector<std::string> key_order_;
};

}  // namespace brimsolt::reference::base
