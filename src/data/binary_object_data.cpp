/*
 * Answers lookups from fixed tables about map object types and checks type and subtype names
 * against developer files. Each table is built on the first call that asks for it and then shared
 * by reference. The file checks go through state(), which holds the paths, the parsed catalog and
 * the joined .aop bytes, each filled when first needed. The strict check compares names with the
 * catalog's entries, while the loose one looks for the two names close together in the raw bytes.
 * detail::set_dev_paths changes the paths and drops both caches, so it also ends the references
 * handed out from them.
 */
#include "data/binary_object_data.hpp"

#include <fstream>
#include <iterator>
#include <memory>

#include "core/errors.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"

namespace brimsolt::data::binary_object_data {

// The lambda runs once, on the first call, and lets loops give several types the same layout. The
// table lives until the program ends, so references into it, such as those from get_binary_fields,
// stay valid.
const core::OrderedMap<std::string, FieldLayout>& BINARY_FIELDS() {
    static const core::OrderedMap<std::string, FieldLayout> table = [] {
        core::OrderedMap<std::string, FieldLayout> t;
        for (const char* chest : {"treasure_chest", "sea_chest", "mages_chest", "travelers_backpack"})
            t.insert_or_assign(chest, FieldLayout{{"gold", 72}});
        t.insert_or_assign("windmill", FieldLayout{{"resource", 100}, {"amount", 104}, {"days_until_refill", 108}});
        for (const char* pile : {"material_pile", "random_material_pile", "vein"})
            t.insert_or_assign(pile, FieldLayout{{"resource", 72}, {"amount", 76}});
        t.insert_or_assign("artifact", FieldLayout{{"art_id", 72}});
        t.insert_or_assign("random_artifact", FieldLayout{{"art_id", 72}});
        t.insert_or_assign("medicine_wagon", FieldLayout{{"art_list_begin", 76}, {"art_list_end", 80}});
        t.insert_or_assign("shrine", FieldLayout{{"spell_id", 72}});
        t.insert_or_assign("random_shrine", FieldLayout{{"spell_id", 72}});
        t.insert_or_assign("temple", FieldLayout{{"alignment_class", 72}});
        t.insert_or_assign("obelisk", FieldLayout{{"index", 72}});
        t.insert_or_assign("prison", FieldLayout{{"hero_ptr", 72}});
        // These types have no known fields but are listed all the same, so summary_text counts
        // them. Through get_binary_fields they look the same as a type that is not in the table.
        for (const char* bare :
             {"tree_of_knowledge", "coliseum", "idol_of_fortune", "blattner_stone", "tavern", "witch_hut",
              "fountain", "subterranean_gate", "whirlpool", "teleporter_entrance", "teleporter_exit", "ferry",
              "keymaster_tent", "sign", "altar", "artifact_pile", "blacksmith", "conservatory", "pandoras_box"})
            t.insert_or_assign(bare, FieldLayout{});
        return t;
    }();
    return table;
}

const core::OrderedMap<std::string, int>& RESOURCE_IDX() {
    static const core::OrderedMap<std::string, int> table = {
        {"gold", 0}, {"wood", 1}, {"ore", 2}, {"mercury", 3}, {"sulfur", 4}, {"crystal", 5}, {"gem", 6}};
    return table;
}

const std::vector<std::string>& WINDMILL_RESOURCES() {
    static const std::vector<std::string> list = {"mercury", "sulfur", "crystal", "gem"};
    return list;
}

const core::OrderedMap<std::string, std::int64_t>& REWARD_PRIMITIVES() {
    static const core::OrderedMap<std::string, std::int64_t> table = {
        {"add_resource", 8274112}, {"add_xp_party", 6557248}, {"add_artifact", 6553056},
        {"xp_per_resource", 8273200}};
    return table;
}

const core::OrderedMap<std::string, std::int64_t>& EC_VTABLES() {
    static const core::OrderedMap<std::string, std::int64_t> table = {
        {"adjust_spell_points", 10031884}, {"adjust_attribute", 10032148}, {"artifact", 10034164},
        {"skill", 10035660},               {"give_spell", 10036084},       {"increase_movement", 10036420},
        {"increase_experience", 10036564}, {"branch", 10034396},           {"script_action_base", 10034172}};
    return table;
}

// The mapping cannot be turned round: blacksmith and conservatory share the value 4412544. A
// layout in BINARY_FIELDS does not imply a handler either, as sea_chest shows.
const core::OrderedMap<std::string, std::int64_t>& VISIT_HANDLERS() {
    static const core::OrderedMap<std::string, std::int64_t> table = {
        {"treasure_chest", 4673424},  {"windmill", 4684640},       {"material_pile", 7936144},
        {"vein", 7987600},            {"artifact", 4470896},       {"medicine_wagon", 4482416},
        {"shrine", 4633680},          {"temple", 4662128},         {"tree_of_knowledge", 4675376},
        {"coliseum", 4432752},        {"idol_of_fortune", 7724672}, {"blattner_stone", 7723600},
        {"obelisk", 4493312},         {"pandoras_box", 8243088},   {"prison", 4619216},
        {"witch_hut", 5811120},       {"tavern", 4653424},         {"keymaster_tent", 4468064},
        {"subterranean_gate", 4647840}, {"whirlpool", 4681120},    {"teleporter_entrance", 4656656},
        {"teleporter_exit", 4660208}, {"ferry", 4455392},          {"sign", 4642608},
        {"fountain", 4461600},        {"blacksmith", 4412544},     {"conservatory", 4412544},
        {"altar", 4379168},           {"artifact_pile", 4399216}};
    return table;
}

// An unlisted type gives nullopt, so a caller can tell it from a stored number.
std::optional<std::int64_t> get_visit_handler(std::string_view type_short) {
    auto it = VISIT_HANDLERS().find(std::string(type_short));
    if (it == VISIT_HANDLERS().end()) return std::nullopt;
    return it->second;
}

const FieldLayout& get_binary_fields(std::string_view type_short) {
    // The function returns a reference, so unknown types need an object that outlives the call.
    static const FieldLayout empty;
    auto it = BINARY_FIELDS().find(std::string(type_short));
    return it == BINARY_FIELDS().end() ? empty : it->second;
}

namespace {

// A null pointer means not gathered yet. An empty string behind aop_raw_bytes means gathered with
// nothing found, and the folders are then not searched again.
struct State {
    std::optional<DevPaths> paths;
    std::unique_ptr<core::Json> aop_cache;
    std::unique_ptr<std::string> aop_raw_bytes;
};

State& state() {
    static State s;
    return s;
}

// The whole file; FileNotFoundError when it does not exist, IoError when unreadable.
std::string read_whole(const std::filesystem::path& path) {
    // Binary mode keeps the bytes as they are on disk; text mode would change line ends on some
    // platforms.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // Existence is asked only after the open failed, to choose between the two errors. The
        // error code keeps the question itself from throwing.
        std::error_code ec;
        if (!std::filesystem::exists(path, ec))
            throw core::FileNotFoundError("No such file or directory: " + core::quote(path.string()));
        throw core::IoError("cannot read " + core::quote(path.string()));
    }
    try {
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.bad()) return bytes;
    } catch (const std::ios_base::failure&) {
        // A folder opens like a file; reading it fails inside the stream library.
    }
    throw core::IoError("cannot read " + core::quote(path.string()));
}

// Bad encoding, a byte-order mark and broken JSON all end as a ValueError that names the file. The
// errors of read_whole pass through unchanged, so a missing file stays distinct from a malformed
// one.
core::Json read_utf8_json(const std::filesystem::path& path) {
    std::string bytes = read_whole(path);
    if (!core::is_valid_utf8(bytes)) throw core::ValueError(path.string() + " is not UTF-8 text");
    // The JSON reader would skip a byte-order mark; plain UTF-8 JSON text has none.
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0)
        throw core::ValueError(path.string() + " is not JSON: it begins with a byte-order mark");
    try {
        return core::parse_json(bytes);
    } catch (const core::Json::exception& e) {
        throw core::ValueError(path.string() + " is not JSON: " + e.what());
    } catch (const core::JsonTooDeep& e) {
        throw core::ValueError(path.string() + " is not JSON: " + e.what());
    }
}

void require_ascii(std::string_view name) {
    // The loop variable must be unsigned: as a signed char, a byte above 0x7F would be negative
    // and pass the test.
    for (unsigned char ch : name)
        if (ch > 0x7f) throw core::ValueError("name is not ASCII: " + core::quote(name));
}

// Whether `needle` lies wholly inside raw[begin, end).
bool occurs_within(const std::string& raw, std::string_view needle, std::size_t begin, std::size_t end) {
    // The window after a subtype may reach past the end of the data, so it is cut here.
    if (end > raw.size()) end = raw.size();
    // The first test also keeps the unsigned subtraction from wrapping. An empty needle is found
    // in any window that is not reversed, even an empty one.
    if (end <= begin || end - begin < needle.size()) return needle.empty() && end >= begin;
    return std::string_view(raw).substr(begin, end - begin).find(needle) != std::string_view::npos;
}

// The returned reference points into the given catalog and lives no longer than it does.
const core::Json& entries_of(const core::Json& catalog) {
    if (!catalog.is_object() || !catalog.contains("entries"))
        throw core::LookupError("'entries'");
    return catalog["entries"];
}

// A missing key is reported as a LookupError that names the key; the text is returned by reference
// into the entry.
const std::string& text_member(const core::Json& entry, const char* key) {
    auto it = entry.find(key);
    if (it == entry.end()) throw core::LookupError(core::quote(key));
    return it->get_ref<const std::string&>();
}

}  // namespace

namespace detail {

const DevPaths& dev_paths() {
    auto& s = state();
    // The defaults are filled in only when no paths were set, so a set_dev_paths call made earlier
    // is kept.
    if (!s.paths) {
        const auto& dir = core::program_dir();
        s.paths = DevPaths{dir / "dev" / "value_table.json", dir / "dev" / "game_data",
                           dir / "dev" / "game_data_extra", dir / "aop_catalog.json"};
    }
    return *s.paths;
}

void set_dev_paths(DevPaths paths) {
    auto& s = state();
    s.paths = std::move(paths);
    // Both caches came from the former paths and would go on answering for them if they were kept.
    s.aop_cache.reset();
    s.aop_raw_bytes.reset();
}

// Goes through the occurrences of the subtype and looks for the type name in the max_gap bytes
// before and after each. With a gap of 5 and a three-byte subtype at 20, the windows are 15 up to
// 20 and 23 up to 28, and the type name must lie wholly inside one of them.
bool loose_match(const std::string& raw, std::string_view type_name, std::string_view subtype, int max_gap) {
    require_ascii(type_name);
    require_ascii(subtype);
    if (raw.find(type_name) == std::string::npos) return false;
    // An empty subtype never matches. Without this line the search below would find it at every
    // position.
    if (subtype.empty()) return false;
    if (raw.find(subtype) == std::string::npos) return false;
    // A zero or negative max_gap leaves empty windows, in which only an empty type name can be
    // found.
    const std::size_t gap = max_gap > 0 ? static_cast<std::size_t>(max_gap) : 0;
    std::size_t pos = 0;
    while (true) {
        const std::size_t idx = raw.find(subtype, pos);
        if (idx == std::string::npos) return false;
        // Near the start of the data, idx - gap would wrap round to a huge unsigned number.
        const std::size_t window_start = idx > gap ? idx - gap : 0;
        if (occurs_within(raw, type_name, window_start, idx)) return true;
        const std::size_t sub_end = idx + subtype.size();
        if (occurs_within(raw, type_name, sub_end, sub_end + gap)) return true;
        // Moving on by one byte also tries overlapping occurrences: "aa" is found in "aaa" at 0
        // and at 1.
        pos = idx + 1;
    }
}

}  // namespace detail

core::Json load_value_table() { return read_utf8_json(detail::dev_paths().value_table); }

const core::Json& load_aop_catalog() {
    auto& s = state();
    // The cache is assigned only after the read has succeeded, so an exception leaves it empty for
    // the next call.
    if (!s.aop_cache) s.aop_cache = std::make_unique<core::Json>(read_utf8_json(detail::dev_paths().aop_catalog));
    return *s.aop_cache;
}

// The set removes duplicates and sorts the names. An unknown type gives an empty set, while an
// entry without a type, or a matching one without a subtype, raises a LookupError.
std::set<std::string> aop_subtypes(std::string_view type_name) {
    std::set<std::string> out;
    for (const auto& entry : entries_of(load_aop_catalog()))
        if (text_member(entry, "type") == type_name) out.insert(text_member(entry, "subtype"));
    return out;
}

// Stops at the first exact match, so a malformed entry is noticed only when it comes before that
// match.
bool is_valid_subtype(std::string_view type_name, std::string_view subtype) {
    for (const auto& entry : entries_of(load_aop_catalog()))
        if (text_member(entry, "type") == type_name && text_member(entry, "subtype") == subtype) return true;
    return false;
}

const std::string& _aop_raw_bytes() {
    auto& s = state();
    if (s.aop_raw_bytes) return *s.aop_raw_bytes;
    const DevPaths& paths = detail::dev_paths();
    std::vector<std::string> chunks;
    // The order of the joined bytes is fixed: by file name first, and for each name the first
    // folder before the second.
    for (const char* name : {"current.aop", "default.aop", "winds.aop", "storm.aop"}) {
        for (const auto* folder : {&paths.game_data_first, &paths.game_data_second}) {
            const auto file = *folder / name;
            std::error_code ec;
            // Files that are not there are skipped. One that exists but cannot be read makes
            // read_whole throw, and then nothing is cached.
            if (std::filesystem::is_regular_file(file, ec)) chunks.push_back(read_whole(file));
        }
    }
    std::string joined;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        // The zero byte keeps a name from being formed out of the end of one file and the start of
        // the next. The window of loose_match can still reach across it.
        if (i) joined.push_back('\0');
        joined += chunks[i];
    }
    s.aop_raw_bytes = std::make_unique<std::string>(std::move(joined));
    return *s.aop_raw_bytes;
}

bool is_valid_subtype_loose(std::string_view type_name, std::string_view subtype, int max_gap) {
    // Checked here as well as in loose_match, so that a bad name fails before the files are
    // gathered.
    require_ascii(type_name);
    require_ascii(subtype);
    return detail::loose_match(_aop_raw_bytes(), type_name, subtype, max_gap);
}

bool is_known_aop_type(std::string_view type_name) {
    require_ascii(type_name);
    // A plain substring search: a name that is only part of a longer word counts as known, and so
    // does an empty one.
    return _aop_raw_bytes().find(type_name) != std::string::npos;
}

// Counts from the tables themselves, building those not yet built; no developer file is read.
std::string summary_text() {
    return "binary_object_data: " + std::to_string(VISIT_HANDLERS().size()) + " visit handlers, " +
           std::to_string(BINARY_FIELDS().size()) + " field layouts, " +
           std::to_string(REWARD_PRIMITIVES().size()) + " primitives, " + std::to_string(EC_VTABLES().size()) +
           " execution-context vtables";
}

}  // namespace brimsolt::data::binary_object_data
