// The record library: every ready-made object record the generator can put on a map, read
// once per process from the record pack "object_lib.pack" (or its developer form), with the
// pure patchers that adapt a record to its place (position, owner, player link, town
// buildings), the starting hero made from the hero template, and the soil and sea fitness
// of library entries.
//
// Records are bytes (std::string) in the layout of blob_format_re. Every patcher returns new
// bytes and never changes its argument; entries of the library are shared and never changed
// in place. Draws take the run's generator explicitly.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_fwd.hpp"
#include "core/ordered_map.hpp"

namespace brimsolt::core {
class Random;
}

namespace brimsolt::mapfile::template_lib {

using Bytes = std::string;

// ---- record patchers ----

// Owner values: 0 to 5 a player, NEUTRAL neutral.
inline constexpr int NEUTRAL = 6;
// The three bytes in front of a town's owner byte.
inline constexpr std::string_view OWNER_SIG{"\x0f\x08\x00", 3};

// The record moved to (row, col) on `level`; ValueError when a value does not fit a u32.
Bytes patch_xy(std::string_view blob, std::int64_t row, std::int64_t col, std::int64_t level = 0);
// The first player owner field of offsets 12..299 made neutral: a flagged field
// (02 00 p 01 00 00) loses its flag byte, else an unflagged one (02 00 p 00 00) gets owner 6.
Bytes force_neutral_owner(std::string_view blob);
// Every link "player" + player byte replaced by "none" (3 bytes shorter each).
Bytes strip_player_link(std::string_view blob);
// The offset after the record head, walked without looking at the flag; FormatError when
// the record ends inside a length field of the head.
std::size_t _town_body_start(std::string_view blob);
// The owner byte of a town's owner block (the first OWNER_SIG at or after the body start),
// or none without an owner block.
std::optional<int> get_town_owner(std::string_view blob);
// The town with its owner byte set; unchanged without an owner block. ValueError when
// owner lies outside 0..255.
Bytes set_town_owner(std::string_view blob, int owner);
// The owner link of a random town set to the low eight bits of `owner` (the "none" form is
// tried first); unchanged when the record has neither form.
Bytes set_random_town_owner(std::string_view blob, std::int64_t owner);
// Whether the record holds "give_creature", "Comp Bonus" or "Comp bonus".
bool town_has_events(std::string_view blob);
// Whether the town's garrison flag is 1; none without an owner block.
std::optional<bool> town_has_garrison(std::string_view blob);

// ---- town buildings and starting heroes ----

using Mask = std::array<unsigned char, 12>;

inline constexpr int _B_MAGE_GUILD_1 = 20;
inline constexpr int _B_MAGE_GUILD_2 = 21;
inline constexpr int _B_MAGIC_DAMPENER = 41;
inline constexpr std::array<std::pair<int, int>, 3> _B_DWELLING_PAIRS{{{14, 15}, {16, 17}, {18, 19}}};

// The fixed building masks by preset name ("city", "village_t1").
const core::OrderedMap<std::string, Mask>& TOWN_PRESETS();
// Hero classes of each faction.
const core::OrderedMap<std::string, std::vector<int>>& FACTION_HERO_CLASSES();

// The town with `mask12` as its building mask: "building mask must be 12 bytes" (ValueError)
// for any other length; unchanged without an owner block or with a garrison flag other than
// 0; 11 bytes longer when the record held no mask yet.
Bytes set_town_buildings(std::string_view blob, std::string_view mask12);
// The "city" mask plus the mage guild bits (the magic dampener for "might") and one bit of
// each dwelling pair, drawn with three choices of `rng`.
Mask big_city_mask(std::string_view faction, core::Random& rng);
// The town with the mask of `preset`; "big_city" needs `rng` (ValueError without one); an
// unknown or absent preset leaves the record unchanged.
Bytes set_town_preset(std::string_view blob, const std::optional<std::string>& preset,
                      std::string_view faction = {}, core::Random* rng = nullptr);
// The hero template record (assets "hero/hero_player1.bin"), read on the first call and kept.
const Bytes& _hero_template();
// A starting hero of `owner`: the template with position, owner and a class drawn from the
// faction's classes (one choice); none, without a draw, for a faction without classes.
std::optional<Bytes> make_starting_hero(int owner, std::string_view faction, core::Random& rng,
                                        std::int64_t row = 0, std::int64_t col = 0, std::int64_t level = 0);

// ---- library entries and soil fitness ----

// One record of the library. `json()` holds every key the pack gave the record (its bytes
// excepted), so catalogue lookups can read it as a JSON entry; the typed members mirror the
// keys the library itself reads (an absent subtype, biome or path reads as empty).
struct LibEntry {
    std::string type;
    std::string subtype;
    std::string biome;
    std::string name;
    std::string path;
    std::optional<std::int64_t> size;
    Bytes blob;
    bool synthesized = false;
    std::shared_ptr<const core::Json> fields;
    // infer_blob_soils of the entry, worked out once when the library takes it in (empty
    // when the entry was made elsewhere; soil_ok then works it out on each call).
    std::optional<std::optional<std::set<int>>> inferred_soils;

    // The record's keys as a JSON object (an empty object when it has none).
    const core::Json& json() const;
};
using EntryPtr = std::shared_ptr<const LibEntry>;

using SoilSet = std::set<int>;

// Types that always belong on water.
const std::set<std::string, std::less<>>& SEA_TYPES();
// Types of which only some subtypes belong on water.
const std::map<std::string, std::set<std::string, std::less<>>, std::less<>>& SEA_SUBTYPES();
// Biome word (lower case) to soils.
const core::OrderedMap<std::string, SoilSet>& _BIOME_SOIL_IDS();

struct BrushRow {
    std::string subtype;
    std::string biome;
    int weight;
};
// Typical decorations of six soils.
const core::OrderedMap<int, std::vector<BrushRow>>& BRUSH_PALETTES();

bool is_sea(const LibEntry& entry);
// The soils the entry fits; none when nothing restricts it.
std::optional<SoilSet> infer_blob_soils(const LibEntry& entry);
bool soil_ok(const LibEntry& entry, int soil_id);
// The words of a path: lower-cased, split at "/" and "\" and then at ".".
std::vector<std::string> _path_components(std::string_view path);
SoilSet _brush_compatible_soils(std::string_view subtype, std::string_view biome);

// ---- the library ----

// Accepted record sizes (both ends inclusive) by type.
const std::map<std::string, std::pair<std::int64_t, std::int64_t>, std::less<>>& SANE_SIZE();

// The default developer library folder: assets "object_templates" when it exists, else the
// developer folder "object_templates" beside the program.
std::filesystem::path LIB_DIR();
// The folder of the program's own files, where the pack is looked for when the assets
// folder lacks it.
std::filesystem::path _HERE();

// Filters of a draw; each applies when given (0, "" and soil 0 are filters too).
struct Filter {
    std::optional<std::string> subtype;
    std::optional<std::string> biome;
    std::optional<std::int64_t> max_size;
    std::optional<std::int64_t> min_size;
    bool land_only = true;
    std::optional<int> soil;
};

// The record synthesis the library runs at the end of its construction.
struct Synthesis {
    std::function<std::vector<std::string>()> load_types;  // loads the data; the candidate types
    std::function<std::vector<std::string>(const std::string&)> list_synthesizable_subtypes;
    std::function<std::optional<Bytes>(const std::string&, const std::string&)> synthesize_safe;
    std::function<std::optional<std::string>(const std::string&, const std::string&)> get_aop_path;
};
// The service of template_synth.
Synthesis default_synthesis();

// Decompressed pack content beyond this is refused (as map payloads are).
inline constexpr std::size_t MAX_PACK_BYTES = std::size_t{64} << 20;

class TemplateLib {
public:
    // The library of the program: LIB_DIR, the rules off.
    TemplateLib();
    explicit TemplateLib(std::filesystem::path lib_dir, bool apply_template_rules = false);
    // The library from an explicit pack path (plain or ".enc"; absent means the developer
    // form of `lib_dir`) and synthesis service.
    TemplateLib(std::filesystem::path lib_dir, const std::filesystem::path& pack, const Synthesis& synthesis,
                bool apply_template_rules = false);

    std::filesystem::path lib_dir;
    bool applied_rules = false;
    // Type to its entries in library order. operator[] adds a type it lacks, with no entries.
    core::OrderedMap<std::string, std::vector<EntryPtr>> by_type;
    core::OrderedMap<std::string, EntryPtr> by_name;
    int dropped = 0;
    int rule_dropped = 0;
    int synthesized = 0;

    // The type names of by_type in ascending order.
    std::vector<std::string> types() const;
    int count(std::string_view type_name) const;
    // One entry drawn with one choice of `rng` among the type's entries that pass the
    // filters (in this order: land, subtype, biome, max and min size, soil); none, without a
    // draw, when none passes.
    EntryPtr get(std::string_view type_name, core::Random& rng, const Filter& filter = {}) const;
    std::optional<Bytes> get_blob(std::string_view type_name, core::Random& rng, const Filter& filter = {}) const;
    // The distinct (subtype, biome) pairs of the type, sorted.
    std::vector<std::pair<std::string, std::string>> subtypes(std::string_view type_name) const;

    // The records of the pack at `path` (plain or scrambled): a gzip stream of a JSON array
    // of objects whose "blob_b64" becomes the bytes.
    static std::vector<LibEntry> _read_pack(const std::filesystem::path& path);

private:
    void build(const std::filesystem::path& pack, const Synthesis& synthesis);
};

namespace detail {
std::string b64encode(std::string_view bytes);
// Strict standard Base64 with padding; ValueError on anything else.
std::string b64decode(std::string_view text);
// One pack record (a JSON object) as an entry; LookupError naming a missing key.
LibEntry entry_from_json(core::Json record, bool needs_blob);
// The pack file content of a list of records (JSON objects with "blob_b64").
Bytes make_pack(const core::Json& records);
// Forgets the cached hero template and reads it from `path` at the next use (tests); an
// empty path restores the asset lookup.
void use_hero_template(const std::filesystem::path& path);
}  // namespace detail

}  // namespace brimsolt::mapfile::template_lib
