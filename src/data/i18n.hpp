// Language packs of the texts written into a map's objects (quests, banks, Pandora's boxes).
//
// A pack is one JSON object per language code, "db/i18n/<code>.json" in the program folder
// (plain or scrambled). The pack of DEFAULT_LANGUAGE is the base: a language's catalogue is
// the base with every member of the language's own pack set over it, whole (a block that a
// pack defines replaces the base's block of that key). Catalogues are read once per language
// and process and shared read-only.
//
// Pack texts are templates: `fill` replaces each {field} by the value given under that name
// and a doubled brace by one brace; nothing else between braces is interpreted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace brimsolt::data::i18n {

inline constexpr std::string_view DEFAULT_LANGUAGE = "en";

// The folder of the packs: "db/i18n" in the program folder.
const std::filesystem::path& _DIR();

// The codes of the packs in _DIR, each once, ascending; none when the folder is missing.
std::vector<std::string> available_languages();
// available_languages() as it was at the first call; it does not change afterwards.
const std::vector<std::string>& LANGUAGES();

// The parsed pack of `lang` (the data store's errors pass unchanged).
core::Json _load_file(const std::string& lang);

// The merged catalogue of `lang`: the same object on every call with the same code. A code
// without a pack gets the base alone; without a base, its own pack alone. A pack that cannot
// be read fails the call and nothing is cached.
const core::Json& catalog(const std::string& lang);

// One value of a template field: a whole number is written in decimal, a text unchanged.
struct Field {
    Field(std::string_view name, std::int64_t number) : name(name), value(std::to_string(number)) {}
    Field(std::string_view name, std::string_view text) : name(name), value(text) {}
    Field(std::string_view name, const char* text) : name(name), value(text) {}
    Field(std::string_view name, const std::string& text) : name(name), value(text) {}
    std::string_view name;
    std::string value;
};

// `text` with every {name} (a name of letters, digits and underscores, not starting with a
// digit) replaced by its field and every "{{" and "}}" by one brace; any other brace stays.
// A {name} that `fields` lacks is a core::ValueError naming it; fields the text does not
// name are ignored.
std::string fill(std::string_view text, std::initializer_list<Field> fields);
std::string fill(std::string_view text, const std::vector<Field>& fields);

// The member `key` of a catalogue object; core::LookupError naming it when the object lacks it.
const core::Json& member(const core::Json& obj, std::string_view key);
// The same for a member that must be a text; core::ValueError naming it when it is none.
std::string text_member(const core::Json& obj, std::string_view key);

namespace detail {

// The packs of one folder with their catalogue cache (the process's packs use _DIR).
class Packs {
public:
    explicit Packs(std::filesystem::path dir) : dir_(std::move(dir)) {}
    std::vector<std::string> available_languages() const;
    core::Json load_file(const std::string& lang) const;
    const core::Json& catalog(const std::string& lang);

private:
    std::filesystem::path dir_;
    std::mutex mutex_;
    std::map<std::string, core::Json> cache_;
};

}  // namespace detail

}  // namespace brimsolt::data::i18n
