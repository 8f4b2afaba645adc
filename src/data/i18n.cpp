/*
 * Finds language packs in one folder, merges each over the base pack and fills the templates they
 * hold. The free functions for packs pass on to a single Packs object, whose catalog lists the
 * folder, loads the base and the asked pack, merges them and caches the result under a lock.
 * Callers can then pick entries with member or text_member and give the text to fill, which keeps
 * no state.
 */
#include "data/i18n.hpp"

#include <set>

#include "core/errors.hpp"
#include "core/paths.hpp"
#include "data/rmg_data.hpp"

namespace brimsolt::data::i18n {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view JSON_EXT = ".json";

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

detail::Packs& packs() {
    static detail::Packs instance(_DIR());
    return instance;
}

bool name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool name_char(char c) { return name_start(c) || (c >= '0' && c <= '9'); }

template <class Fields>
std::string fill_fields(std::string_view text, const Fields& fields) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        // Tested before fields, so that a doubled brace does not open one: with n = 5, "{{{n}}}"
        // gives "{5}" and "{{n}}" gives "{n}".
        if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
            out.push_back(c);
            i += 2;
            continue;
        }
        if (c == '{' && i + 1 < text.size() && name_start(text[i + 1])) {
            std::size_t j = i + 1;
            while (j < text.size() && name_char(text[j])) ++j;
            if (j < text.size() && text[j] == '}') {
                const std::string_view name = text.substr(i + 1, j - i - 1);
                const Field* found = nullptr;
                for (const Field& f : fields) {
                    // There is no break here: when a name is given twice, the last value counts.
                    if (f.name == name) found = &f;
                }
                if (!found) {
                    std::string given;
                    for (const Field& f : fields) given += (given.empty() ? "" : ", ") + ("{" + std::string(f.name) + "}");
                    throw core::ValueError("text asks for {" + std::string(name) + "}, which is not given (given: " +
                                           (given.empty() ? "nothing" : given) + "): " + std::string(text));
                }
                // The value goes out as it is and the scan resumes after the closing brace, so
                // braces inside a value are not read again.
                out += found->value;
                i = j + 1;
                continue;
            }
        }
        // Also reached by a brace that opens no complete field, as in "{a b}", which is copied
        // character by character.
        out.push_back(c);
        ++i;
    }
    return out;
}

}  // namespace

const fs::path& _DIR() {
    static const fs::path dir = core::program_dir() / "db" / "i18n";
    return dir;
}

std::vector<std::string> available_languages() { return packs().available_languages(); }

const std::vector<std::string>& LANGUAGES() {
    static const std::vector<std::string> codes = available_languages();
    return codes;
}

core::Json _load_file(const std::string& lang) { return packs().load_file(lang); }

const core::Json& catalog(const std::string& lang) { return packs().catalog(lang); }

std::string fill(std::string_view text, std::initializer_list<Field> fields) { return fill_fields(text, fields); }
std::string fill(std::string_view text, const std::vector<Field>& fields) { return fill_fields(text, fields); }

const core::Json& member(const core::Json& obj, std::string_view key) {
    if (obj.is_object()) {
        auto it = obj.find(key);
        if (it != obj.end()) return *it;
    }
    throw core::LookupError("language catalogue has no '" + std::string(key) + "'");
}

std::string text_member(const core::Json& obj, std::string_view key) {
    const core::Json& value = member(obj, key);
    if (!value.is_string()) throw core::ValueError("language catalogue entry '" + std::string(key) + "' is not a text");
    return value.get<std::string>();
}

namespace detail {

std::vector<std::string> Packs::available_languages() const {
    std::set<std::string> codes;
    std::error_code ec;
    fs::directory_iterator it(dir_, ec);
    if (ec) return {};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // An error in the middle of the scan ends it and keeps the codes found so far.
        if (ec) break;
        std::string name = it->path().filename().string();
        const bool scrambled = ends_with(name, std::string(JSON_EXT) + std::string(data::rmg_data::ENC_EXT));
        if (!scrambled && !ends_with(name, JSON_EXT)) continue;
        // Taking off the outer suffix first gives both forms of a pack the same code, which the
        // set then holds once.
        if (scrambled) name.resize(name.size() - data::rmg_data::ENC_EXT.size());
        name.resize(name.size() - JSON_EXT.size());
        codes.insert(name);
    }
    return {codes.begin(), codes.end()};
}

core::Json Packs::load_file(const std::string& lang) const {
    return data::rmg_data::read_json(dir_ / (lang + std::string(JSON_EXT)));
}

const core::Json& Packs::catalog(const std::string& lang) {
    // Held while the packs are read, so threads that ask together do not build a catalogue twice.
    // Entries of the map are not moved or erased, so returned references stay valid without the
    // lock as long as this object lives.
    std::lock_guard lock(mutex_);
    if (auto it = cache_.find(lang); it != cache_.end()) return it->second;
    const std::vector<std::string> langs = available_languages();
    auto present = [&](std::string_view code) {
        for (const auto& l : langs) {
            if (l == code) return true;
        }
        return false;
    };
    const std::string base_code(DEFAULT_LANGUAGE);
    core::Json merged = present(base_code) ? load_file(base_code) : core::Json::object();
    // A code is turned into a file name only when it was listed in the folder; another code adds
    // nothing to the base.
    core::Json data = present(lang) ? load_file(lang) : core::Json::object();
    if (!merged.is_object() || !data.is_object()) {
        throw core::ValueError("language pack of " + (merged.is_object() ? lang : base_code) +
                               " is not a JSON object");
    }
    for (auto& [key, value] : data.items()) merged[key] = std::move(value);
    // Reached only when both values are objects, so a failed call is tried again next time.
    return cache_.emplace(lang, std::move(merged)).first->second;
}

}  // namespace detail

}  // namespace brimsolt::data::i18n
