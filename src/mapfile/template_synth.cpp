/*
 * Builds the bytes of an object record for a type and subtype from an id table, a catalogue of
 * paths and values learned from sample records of the type. The lookups go through _load_data,
 * which fills one process-wide State on first use; configure swaps the data locations and empties
 * that State. synthesize joins the learned constants, the subtype's id and length-prefixed texts
 * into a record, while synthesize_safe first demands that both tables know the pair.
 * round_trip_test feeds such a record back to parse_blob and reports what came out.
 */
#include "mapfile/template_synth.hpp"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <set>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "mapfile/blob_format_re.hpp"
#include "mapfile/h4c_gzip.hpp"
#include "mapfile/h4c_stream.hpp"

namespace brimsolt::mapfile::template_synth {

namespace fs = std::filesystem;
using blob_format_re::parse_blob;

namespace {

// The cache behind the lookups. `loaded` alone tells whether the other members may be used, so it
// is set last.
struct State {
    std::optional<Settings> settings;
    bool loaded = false;
    core::Json subtype_ids;
    core::Json body_format;
    core::Json aop;
    std::map<std::string, TypeConstants> type_constants;
};

State& state() {
    static State s;
    return s;
}

// The defaults are worked out on first use, so locations given through configure before that are
// the ones that count.
const Settings& settings() {
    State& s = state();
    if (!s.settings) s.settings = default_settings();
    return *s.settings;
}

using h4c_gzip::read_file_bytes;

core::Json read_json_file(const fs::path& path) {
    const Bytes text = read_file_bytes(path);
    // The encoding is checked before parsing, so bad text and bad JSON both come out as a
    // ValueError that names the file.
    if (!core::is_valid_utf8(text)) throw core::ValueError(path.string() + " is not UTF-8 text");
    try {
        return core::Json::parse(text);
    } catch (const core::Json::exception& e) {
        throw core::ValueError(path.string() + " is not JSON: " + e.what());
    }
}

// Returns a reference into `obj`, so `obj` must outlive it. A value that is no object is reported
// as a missing key too.
const core::Json& key_of(const core::Json& obj, const char* key) {
    if (!obj.is_object() || !obj.contains(key)) throw core::LookupError(std::string("missing key ") + core::quote(key));
    return obj[key];
}

std::string text_of(const core::Json& obj, const char* key) {
    const core::Json& v = key_of(obj, key);
    if (!v.is_string()) throw core::ValueError(std::string("key ") + core::quote(key) + " is not a text");
    return v.get<std::string>();
}

// Entries of `folder` in ascending order of their lower-cased names.
std::vector<fs::directory_entry> sorted_entries(const fs::path& folder) {
    std::vector<std::pair<std::string, fs::directory_entry>> named;
    // A directory is iterated in no specified order; sorting by the lower-cased name makes the
    // choice of samples repeatable.
    for (const auto& entry : fs::directory_iterator(folder)) named.emplace_back(core::to_lower(entry.path().filename().string()), entry);
    std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<fs::directory_entry> out;
    for (auto& [name, entry] : named) out.push_back(std::move(entry));
    return out;
}

bool is_bin(const fs::directory_entry& entry) {
    const std::string lower = core::to_lower(entry.path().filename().string());
    // The length test comes first because size() - 4 would wrap around for names shorter than four
    // characters.
    return lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".bin") == 0;
}

std::optional<blob_format_re::ObjectBlob> read_sample(const fs::directory_entry& entry) {
    try {
        return parse_blob(read_file_bytes(entry.path()), entry.path().filename().string());
    } catch (const std::exception&) {
        return std::nullopt;  // an unreadable sample is skipped
    }
}

const core::Json& aop_entries() {
    _load_data();
    const core::Json& entries = key_of(state().aop, "entries");
    if (!entries.is_array()) throw core::ValueError("the AOP catalogue's entries are not a list");
    return entries;
}

// An unknown type gives an empty set rather than an error, and a name listed under several ids
// appears once.
std::set<std::string> names_of(const std::string& type_name) {
    std::set<std::string> names;
    const core::Json& ids = _subtype_ids();
    auto it = ids.find(type_name);
    if (it == ids.end() || !it->is_object()) return names;
    for (const auto& [id, name] : it->items())
        if (name.is_string()) names.insert(name.get<std::string>());
    return names;
}

// Takes 64 bits so that the range test sees the value before it is cut. The low byte goes first:
// 258 (0x0102) is written as 02 01.
void put_u16(Bytes& out, std::int64_t v, const char* what) {
    if (v < 0 || v > 0xFFFF) throw core::ValueError(std::string(what) + " " + std::to_string(v) + " does not fit 16 bits");
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

}  // namespace

Settings default_settings() {
    const fs::path dir = core::program_dir();
    return {dir / "synth_data" / "subtype_ids.json", dir / "synth_data" / "body_format.json", dir / "aop_catalog.json",
            blob_format_re::ROOT()};
}

void _load_data() {
    State& s = state();
    if (s.loaded) return;
    const Settings& cfg = settings();
    // The tables are read into locals first, so a failure in any one of them leaves the State as
    // it was.
    core::Json ids = read_json_file(cfg.subtype_ids);
    core::Json body = read_json_file(cfg.body_format);
    core::Json aop = read_json_file(cfg.aop_catalog);
    s.subtype_ids = std::move(ids);
    s.body_format = std::move(body);
    s.aop = std::move(aop);
    try {
        // This call needs only the settings, not the tables, so it can run before `loaded` is set
        // without coming back into _load_data.
        s.type_constants = _learn_type_constants();
    } catch (...) {
        // `loaded` is still false here, so the next call reads all the tables again and overwrites
        // what was moved in.
        s.subtype_ids = core::Json();
        throw;
    }
    s.loaded = true;
}

const core::Json& _subtype_ids() {
    _load_data();
    return state().subtype_ids;
}

std::map<std::string, TypeConstants> _learn_type_constants() {
    std::map<std::string, TypeConstants> out;
    const fs::path root = settings().template_root;
    std::error_code ec;
    // The error_code overload yields false instead of throwing. A missing root is an error,
    // whereas a type without usable samples is merely absent from the result.
    if (!fs::is_directory(root, ec)) throw core::FileNotFoundError("No such file or directory: " + core::quote(root.string()));
    for (const auto& folder : sorted_entries(root)) {
        if (!folder.is_directory(ec)) continue;
        const std::string type_name = folder.path().filename().string();
        std::vector<blob_format_re::ObjectBlob> samples;
        int files = 0;
        for (const auto& file : sorted_entries(folder.path())) {
            if (!is_bin(file)) continue;
            // Counts ".bin" files, readable or not: with three unreadable ones among the first
            // ten, only seven samples can remain.
            if (++files > 10) break;
            auto blob = read_sample(file);
            // A sample filed under the wrong folder is passed over, since its constants belong to
            // another type.
            if (blob && blob->type == type_name) samples.push_back(std::move(*blob));
        }
        if (samples.empty()) continue;
        // idA and int_ver come from the first accepted sample alone; the others only compete for
        // the default body.
        TypeConstants tc{samples.front().idA, samples.front().int_ver, {}};
        // With int_ver 0 the default body stays empty.
        if (tc.int_ver != 0) {
            const auto* shortest = &samples.front();
            // The strict comparison keeps the earliest of equally short bodies, so the result
            // follows the sorted file order.
            for (const auto& b : samples)
                if (b.body.size() < shortest->body.size()) shortest = &b;
            tc.default_body = shortest->body;
        }
        out.emplace(type_name, std::move(tc));
    }
    return out;
}

std::optional<TypeConstants> get_type_constants(const std::string& type_name) {
    _load_data();
    auto it = state().type_constants.find(type_name);
    if (it == state().type_constants.end()) return std::nullopt;
    return it->second;
}

std::optional<std::int64_t> get_subtype_id(const std::string& type_name, const std::string& subtype) {
    const core::Json& ids = _subtype_ids();
    auto it = ids.find(type_name);
    if (it == ids.end() || !it->is_object()) return std::nullopt;
    for (const auto& [key, name] : it->items()) {
        if (!name.is_string() || name.get_ref<const std::string&>() != subtype) continue;
        std::int64_t value = 0;
        const char* first = key.data();
        const char* last = first + key.size();
        // from_chars stops at the first character it can't use, hence the test that it reached the
        // end: "12a" is refused, not read as 12. A minus sign is accepted here, and put_u16 then
        // refuses the negative id.
        auto [ptr, err] = std::from_chars(first, last, value);
        if (key.empty() || err != std::errc() || ptr != last)
            throw core::ValueError("subtype id " + core::quote(key) + " is not a decimal integer");
        return value;
    }
    return std::nullopt;
}

// The first matching entry wins. Entries passed on the way must have text under the keys compared,
// or text_of throws.
std::optional<std::string> get_aop_path(const std::string& type_name, const std::string& subtype) {
    for (const core::Json& e : aop_entries()) {
        if (text_of(e, "type") != type_name) continue;
        if (text_of(e, "subtype") != subtype) continue;
        return text_of(e, "path");
    }
    return std::nullopt;
}

Bytes _lp_str(const std::string& text) {
    const Bytes encoded = h4c_stream::cp1251_encode(text);
    // Decoding the bytes back and comparing shows whether the encoding lost a character. "abc"
    // becomes 03 00 61 62 63, and an empty text just 00 00.
    const auto back = h4c_stream::cp1251_decode_strict(encoded);
    if (!back || *back != text) throw core::ValueError("text " + core::quote(text) + " has a character outside cp1251");
    Bytes out;
    put_u16(out, static_cast<std::int64_t>(encoded.size()), "text length");
    return out + encoded;
}

// The fields must go out in exactly this order, as nothing but their position marks them. The
// fixed part takes 31 bytes: 13 of head, five u16 values and four u16 text lengths; the texts and
// the body come on top.
std::optional<Bytes> synthesize(const std::string& type_name, const std::string& subtype, const Options& options) {
    const auto tc = get_type_constants(type_name);
    if (!tc) return std::nullopt;
    const auto idB = get_subtype_id(type_name, subtype);
    if (!idB) return std::nullopt;
    std::string display;
    if (options.display_name) {
        display = *options.display_name;
    } else {
        auto path = get_aop_path(type_name, subtype);
        // An empty catalogue path counts as none and gives way to "type.subtype".
        display = path && !path->empty() ? *path : type_name + "." + subtype;
    }
    // Three zero u32 values for the position and one zero flag byte make 13.
    Bytes out(13, '\0');
    out += _lp_str(display);
    put_u16(out, 0, "reserved");
    put_u16(out, tc->idA, "idA");
    out += _lp_str(type_name);
    put_u16(out, *idB, "subtype id");
    out += _lp_str(subtype);
    put_u16(out, options.idC, "idC");
    out += _lp_str(options.biome);
    put_u16(out, tc->int_ver, "int_ver");
    // A body given in the options replaces the learned one even when it is empty.
    out += options.body ? *options.body : tc->default_body;
    return out;
}

// Both sources are needed: the id table supplies the number, the catalogue confirms the pair.
// Whether the type has learned constants is left to synthesize, which returns none without them.
bool is_safe_to_synthesize(const std::string& type_name, const std::string& subtype) {
    if (!names_of(type_name).count(subtype)) return false;
    for (const core::Json& e : aop_entries())
        if (text_of(e, "type") == type_name && text_of(e, "subtype") == subtype) return true;
    return false;
}

std::vector<std::string> list_synthesizable_subtypes(const std::string& type_name) {
    _load_data();
    std::set<std::string> present;
    const fs::path folder = settings().template_root / type_name;
    std::error_code ec;
    if (fs::is_directory(folder, ec)) {
        // Looks through the whole folder, unlike the learning step with its limit of ten, so that
        // a subtype with a sample further down is not listed. Order does not matter, as the names
        // go into a set.
        for (const auto& file : fs::directory_iterator(folder)) {
            if (!is_bin(file)) continue;
            auto blob = read_sample(file);
            if (blob && blob->type == type_name) present.insert(blob->subtype);
        }
    }
    const std::set<std::string> known = names_of(type_name);
    std::set<std::string> result;
    for (const core::Json& e : aop_entries()) {
        if (text_of(e, "type") != type_name) continue;
        std::string subtype = text_of(e, "subtype");
        if (known.count(subtype) && !present.count(subtype)) result.insert(std::move(subtype));
    }
    return {result.begin(), result.end()};
}

std::optional<Bytes> synthesize_safe(const std::string& type_name, const std::string& subtype, const Options& options) {
    if (!is_safe_to_synthesize(type_name, subtype)) return std::nullopt;
    return synthesize(type_name, subtype, options);
}

// "ok" means that parse_blob accepted the record; the fields read back are returned for the caller
// to compare. Exceptions from synthesize pass out.
core::Json round_trip_test(const std::string& type_name, const std::string& subtype) {
    const auto blob = synthesize(type_name, subtype);
    if (!blob) return core::Json{{"ok", false}, {"reason", "synthesize returned None"}};
    const auto back = parse_blob(*blob, "synth_" + type_name + "_" + subtype);
    if (!back) return core::Json{{"ok", false}, {"reason", "parse_blob failed"}};
    return core::Json{{"ok", true},
                      {"blob_size", blob->size()},
                      {"round_trip_type", back->type},
                      {"round_trip_subtype", back->subtype},
                      {"round_trip_idB", back->idB},
                      {"round_trip_int_ver", back->int_ver},
                      {"round_trip_body_len", back->body.size()}};
}

namespace detail {

void configure(const Settings& s) {
    // The reset clears the settings as well, so the new ones must be stored after it. References
    // into the old tables must not be used any longer.
    state() = State{};
    state().settings = s;
}

}  // namespace detail

}  // namespace brimsolt::mapfile::template_synth
