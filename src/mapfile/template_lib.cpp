/*
 * Patches raw map object records and keeps the library of records the map builder draws from. The
 * patchers take a record's bytes and return a changed copy; town offsets come from walking
 * length-prefixed fields up to an owner signature, so a record cut short throws FormatError.
 * TemplateLib::build fills the library from the record pack, or from a folder listing when no pack
 * exists, drops records of implausible size, works out the soils each one suits, then adds
 * synthesised records. Lookups filter the entries of one type and let the caller's generator
 * choose. The hero template is the one piece of state changed after start-up outside the library
 * objects, and a mutex guards it.
 */
#include "mapfile/template_lib.hpp"

#include <algorithm>
#include <mutex>

#include "core/console.hpp"
#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/random.hpp"
#include "core/text.hpp"
#include "data/rmg_assets.hpp"
#include "data/rmg_data.hpp"
#include "mapfile/h4c_gzip.hpp"
#include "mapfile/template_synth.hpp"

namespace brimsolt::mapfile::template_lib {

namespace fs = std::filesystem;

namespace {

// ---- byte helpers ----

std::size_t find_from(std::string_view blob, std::string_view pat, std::size_t from) {
    // An offset past the end counts as "not found", so a body start computed beyond a short record
    // gives npos instead of an error.
    if (from > blob.size()) return std::string_view::npos;
    return blob.find(pat, from);
}

std::uint32_t u16_at(std::string_view blob, std::size_t p) {
    // The first test keeps the subtraction in the second from wrapping round when p lies past the
    // end.
    if (p > blob.size() || blob.size() - p < 2)
        throw core::FormatError("record ends inside a length field at offset " + std::to_string(p));
    // Little-endian, with each byte widened as unsigned so that values from 0x80 up do not
    // sign-extend: 2C 01 gives 0x012C = 300.
    return static_cast<unsigned char>(blob[p]) | (static_cast<std::uint32_t>(static_cast<unsigned char>(blob[p + 1])) << 8);
}

// Some callers drop the result and use this purely as a bounds check before they write to the same
// offset in a copy.
unsigned char byte_at(std::string_view blob, std::size_t p) {
    if (p >= blob.size()) throw core::FormatError("record ends inside its owner block at offset " + std::to_string(p));
    return static_cast<unsigned char>(blob[p]);
}

// Writes little-endian, so 0x01020304 becomes 04 03 02 01. There is no bounds check: the caller
// must already know that p + 4 bytes exist.
void put_u32(Bytes& out, std::size_t p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[p + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Refuses values a plain cast would wrap: -1 would otherwise be stored as 0xFFFFFFFF.
std::uint32_t checked_u32(std::int64_t v, const char* what) {
    if (v < 0 || v > 0xFFFFFFFFLL)
        throw core::ValueError(std::string(what) + " " + std::to_string(v) + " does not fit an unsigned 32-bit field");
    return static_cast<std::uint32_t>(v);
}

// Player bytes run from 0 to 5; force_neutral_owner writes 6, which fails this test.
bool is_player(unsigned char b) { return b <= 5; }

// The first offset s in [12, min(300, size)) where a window-contained match of the owner
// field starts: 02 00 p <tail>, p a player.
std::size_t find_owner_field(std::string_view blob, std::string_view tail) {
    // The whole match must lie inside the window, not just its start. With a three-byte tail n is
    // 6, so in a long record the last offset tried is 294.
    const std::size_t end = std::min<std::size_t>(300, blob.size());
    const std::size_t n = 3 + tail.size();
    for (std::size_t s = 12; s + n <= end; ++s) {
        if (blob[s] == 0x02 && blob[s + 1] == 0x00 && is_player(static_cast<unsigned char>(blob[s + 2])) &&
            blob.substr(s + 3, tail.size()) == tail)
            return s;
    }
    return std::string_view::npos;
}

// The offset of the owner block: the first OWNER_SIG at or after the body start.
std::size_t owner_block(std::string_view blob) { return find_from(blob, OWNER_SIG, _town_body_start(blob)); }

// The lengths are spelled out because the texts contain zero bytes; built from a bare literal,
// each view would end after its first byte.
constexpr std::string_view PLAYER_LINK_HEAD{"\x06\x00player", 8};
constexpr std::string_view NONE_LINK{"\x04\x00none", 6};
constexpr std::string_view RT_NONE_SIG{"\x04\x00none\x08\x00", 8};
constexpr std::string_view RT_PLAYER_SIG{"\x06\x00player", 8};

// Reads two hex digits per mask byte, in order. Text too short for the mask makes substr or stoi
// throw, so a bad preset fails at first use rather than giving a partial mask.
Mask mask_from_hex(std::string_view hex) {
    Mask m{};
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = static_cast<unsigned char>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
    return m;
}

// Bit k lives in byte k / 8 at position k % 8, lowest bit first: k = 13 sets 0x20 in byte 1.
void set_bit(Mask& m, int k) { m[static_cast<std::size_t>(k / 8)] |= static_cast<unsigned char>(1u << (k % 8)); }

// Held while either of the two variables below is read or changed. An empty hero_cache means "not
// loaded", and an empty hero_override means "use the default file".
std::mutex hero_mutex;
Bytes hero_cache;
fs::path hero_override;

std::string lower(std::string_view s) { return core::to_lower(s); }

}  // namespace

// ---- record patchers ----

Bytes patch_xy(std::string_view blob, std::int64_t row, std::int64_t col, std::int64_t level) {
    // All three values are checked before anything is copied. They land as little-endian words at
    // offsets 0, 4 and 8, and the rest of the record keeps its bytes and length.
    const std::uint32_t r = checked_u32(row, "row"), c = checked_u32(col, "col"), l = checked_u32(level, "level");
    if (blob.size() < 12) throw core::FormatError("record of " + std::to_string(blob.size()) + " bytes has no position");
    Bytes out(blob);
    put_u32(out, 0, r);
    put_u32(out, 4, c);
    put_u32(out, 8, l);
    return out;
}

// Tries the longer owner form first and falls back to the plain one; only the first match is
// changed. A record with neither form comes back unchanged.
Bytes force_neutral_owner(std::string_view blob) {
    static constexpr std::string_view FLAGGED{"\x01\x00\x00", 3};
    static constexpr std::string_view PLAIN{"\x00\x00", 2};
    static constexpr std::string_view NEUTRAL_OWNED{"\x02\x00\x06\x00\x00", 5};
    // The six bytes 02 00 p 01 00 00 become the five bytes 02 00 06 00 00, so the record shrinks
    // by one and everything after the field moves down.
    if (std::size_t s = find_owner_field(blob, FLAGGED); s != std::string_view::npos) {
        Bytes out(blob.substr(0, s));
        out += NEUTRAL_OWNED;
        out += blob.substr(s + 6);
        return out;
    }
    Bytes out(blob);
    // In the plain form only the player byte changes, so the length stays the same.
    if (std::size_t s = find_owner_field(blob, PLAIN); s != std::string_view::npos) out[s + 2] = NEUTRAL;
    return out;
}

// Copies the record piecewise, swapping each player link (8 head bytes and a player byte) for the
// 6-byte "none" link. Every replacement shortens the record by 3 bytes, so offsets taken
// beforehand no longer hold.
Bytes strip_player_link(std::string_view blob) {
    Bytes out;
    out.reserve(blob.size());
    std::size_t p = 0;
    for (;;) {
        std::size_t i = blob.find(PLAYER_LINK_HEAD, p);
        // A head at the very end, or one followed by a byte above 5, is not a link: the search
        // moves on by one byte and the text is later copied as it stands.
        while (i != std::string_view::npos && !(i + 8 < blob.size() && is_player(static_cast<unsigned char>(blob[i + 8]))))
            i = blob.find(PLAYER_LINK_HEAD, i + 1);
        if (i == std::string_view::npos) break;
        out += blob.substr(p, i - p);
        out += NONE_LINK;
        p = i + 9;
    }
    out += blob.substr(p);
    return out;
}

// Walks the variable-length front of a town record: a length-prefixed field at 13, two bytes,
// three groups of two bytes plus a length-prefixed field, then two more bytes. With all four
// fields empty the result is 13 + 2 + 2 + 3 x 4 + 2 = 31. The result itself may lie past the end,
// which find_from tolerates.
std::size_t _town_body_start(std::string_view blob) {
    std::size_t p = 13;
    p += 2 + u16_at(blob, p);
    p += 2;
    for (int i = 0; i < 3; ++i) {
        p += 2;
        p += 2 + u16_at(blob, p);
    }
    return p + 2;
}

// No owner signature gives an absent value, while a signature too close to the end for its owner
// byte throws. Callers can thus tell "no such block" from a damaged record.
std::optional<int> get_town_owner(std::string_view blob) {
    const std::size_t i = owner_block(blob);
    if (i == std::string_view::npos) return std::nullopt;
    return byte_at(blob, i + 3);
}

Bytes set_town_owner(std::string_view blob, int owner) {
    // The whole byte range is accepted, not just players, so neutral or special values can be
    // written too.
    if (owner < 0 || owner > 255) throw core::ValueError("owner " + std::to_string(owner) + " is not a byte value");
    const std::size_t i = owner_block(blob);
    Bytes out(blob);
    if (i == std::string_view::npos) return out;
    // Called only for its bounds check: it throws before the write below could land outside the
    // copy.
    byte_at(blob, i + 3);
    out[i + 3] = static_cast<char>(owner);
    return out;
}

// Overwrites bytes in place, so the length never changes. Only the low byte of owner is kept (258
// is stored as 2), unlike set_town_owner, which refuses such values. A record with neither
// signature is returned unchanged.
Bytes set_random_town_owner(std::string_view blob, std::int64_t owner) {
    const char low = static_cast<char>(owner & 0xFF);
    Bytes out(blob);
    // The unowned form is tried first. Its owner takes two bytes after the 8-byte signature,
    // written as the low byte and a zero; checking the second of them covers both.
    if (std::size_t i = blob.find(RT_NONE_SIG); i != std::string_view::npos) {
        byte_at(blob, i + 9);
        out[i + 8] = low;
        out[i + 9] = 0;
    } else if (std::size_t j = blob.find(RT_PLAYER_SIG); j != std::string_view::npos) {
        byte_at(blob, j + 8);
        out[j + 8] = low;
    }
    return out;
}

// Searches the whole record for exact, case-sensitive markers, which is why both spellings of the
// bonus text are listed.
bool town_has_events(std::string_view blob) {
    for (std::string_view marker : {"give_creature", "Comp Bonus", "Comp bonus"})
        if (blob.find(marker) != std::string_view::npos) return true;
    return false;
}

std::optional<bool> town_has_garrison(std::string_view blob) {
    const std::size_t i = owner_block(blob);
    if (i == std::string_view::npos) return std::nullopt;
    // The owner byte at i + 3 is followed by a length-prefixed field whose size varies, so it must
    // be stepped over to reach the flag. Only the value 1 counts as a garrison.
    std::size_t p = i + 4;
    p += 2 + u16_at(blob, p);
    return byte_at(blob, p) == 1;
}

// ---- town buildings and starting heroes ----

const core::OrderedMap<std::string, Mask>& TOWN_PRESETS() {
    // Each text holds 24 hex digits, two for each of the 12 bytes that set_town_buildings demands.
    // "big_city" is not here because set_town_preset builds it with a random generator.
    static const core::OrderedMap<std::string, Mask> presets = {
        {"city", mask_from_hex("083300000000ffffffffff07")},
        {"village_t1", mask_from_hex("003100000000ffffffffff07")},
    };
    return presets;
}

const core::OrderedMap<std::string, std::vector<int>>& FACTION_HERO_CLASSES() {
    static const core::OrderedMap<std::string, std::vector<int>> classes = {
        {"life", {0, 1}}, {"order", {2, 3}}, {"death", {4, 5}},
        {"chaos", {6, 7}}, {"nature", {8, 9}}, {"might", {10}},
    };
    return classes;
}

// Finds the flag behind the owner block and writes the mask after it. A town without an owner
// block, or whose first flag byte is not zero, is returned unchanged, so the caller gets no sign
// that the mask was not applied.
Bytes set_town_buildings(std::string_view blob, std::string_view mask12) {
    if (mask12.size() != 12) throw core::ValueError("building mask must be 12 bytes");
    const std::size_t i = owner_block(blob);
    if (i == std::string_view::npos) return Bytes(blob);
    std::size_t p = i + 4;
    p += 2 + u16_at(blob, p);
    // The same byte that town_has_garrison reads. The building flag is looked for right behind it
    // only when it is zero.
    const unsigned char gflag = byte_at(blob, p);
    ++p;
    if (gflag != 0) return Bytes(blob);
    const unsigned char bflag = byte_at(blob, p);
    Bytes out(blob.substr(0, p));
    if (bflag == 1) {
        // The mask is replaced where it stands: a record cut short inside it is refused, not
        // lengthened.
        if (blob.size() < p + 13)
            throw core::FormatError("record ends inside its building mask at offset " + std::to_string(blob.size()));
        out += '\x01';
        out += mask12;
        out += blob.substr(p + 13);
    } else {
        // Without a mask the record has two bytes here, replaced by the flag and 12 mask bytes, so
        // it grows by 11. Checking p + 1 also keeps the substr at p + 2 within range.
        byte_at(blob, p + 1);
        out += '\x01';
        out += mask12;
        out += blob.substr(p + 2);
    }
    return out;
}

// Starts from a copy of the "city" mask and only adds bits. "might" gets the magic dampener where
// other factions get two mage guild levels. One dwelling of each pair is chosen in table order, so
// reordering that table changes the town a given generator state produces.
Mask big_city_mask(std::string_view faction, core::Random& rng) {
    Mask mask = TOWN_PRESETS().at("city");
    std::vector<int> bits;
    if (faction == "might")
        bits = {_B_MAGIC_DAMPENER};
    else
        bits = {_B_MAGE_GUILD_1, _B_MAGE_GUILD_2};
    for (const auto& [a, b] : _B_DWELLING_PAIRS) {
        std::array<int, 2> pair{a, b};
        bits.push_back(rng.choice(pair));
    }
    for (int k : bits) set_bit(mask, k);
    return mask;
}

// "big_city" is handled before the table lookup and throws without a generator; the other presets
// ignore rng, so null is fine for them. An absent or unknown preset leaves the record as it is.
Bytes set_town_preset(std::string_view blob, const std::optional<std::string>& preset, std::string_view faction,
                      core::Random* rng) {
    auto as_text = [](const Mask& m) { return std::string(m.begin(), m.end()); };
    if (preset && *preset == "big_city") {
        if (!rng) throw core::ValueError("the big_city preset needs a random generator");
        return set_town_buildings(blob, as_text(big_city_mask(faction, *rng)));
    }
    if (!preset) return Bytes(blob);
    auto it = TOWN_PRESETS().find(*preset);
    if (it == TOWN_PRESETS().end()) return Bytes(blob);
    return set_town_buildings(blob, as_text(it->second));
}

// Reads the file on first use and keeps it until use_hero_template clears it. The returned
// reference is to the cache itself, so callers should copy it at once, as make_starting_hero does.
// A failed load stores nothing, and the next call tries again.
const Bytes& _hero_template() {
    std::lock_guard<std::mutex> lock(hero_mutex);
    if (!hero_cache.empty()) return hero_cache;
    fs::path path = hero_override;
    if (path.empty()) {
        path = *data::rmg_assets::asset("hero/hero_player1.bin", LIB_DIR() / "_hero" / "hero_player1.bin");
    }
    Bytes bytes = data::rmg_data::read_bytes(path);
    // make_starting_hero writes up to index 25 without further checks, so 26 bytes is the least
    // that will do.
    if (bytes.size() < 26)
        throw core::FormatError("hero template " + core::quote(path.string()) + " holds " + std::to_string(bytes.size()) +
                                " bytes, fewer than 26");
    hero_cache = std::move(bytes);
    return hero_cache;
}

std::optional<Bytes> make_starting_hero(int owner, std::string_view faction, core::Random& rng, std::int64_t row,
                                        std::int64_t col, std::int64_t level) {
    auto it = FACTION_HERO_CLASSES().find(std::string(faction));
    if (it == FACTION_HERO_CLASSES().end() || it->second.empty()) return std::nullopt;
    // Checked before the generator is used, so a bad position does not use up a random choice.
    const std::uint32_t r = checked_u32(row, "row"), c = checked_u32(col, "col");
    std::vector<int> classes = it->second;
    const int hero_class = rng.choice(classes);
    Bytes hero = _hero_template();
    put_u32(hero, 0, r);
    put_u32(hero, 4, c);
    put_u32(hero, 8, 0);
    // Single-byte fields keep just the low 8 bits: a level of 300 would be stored as 44. The level
    // goes to byte 25, while the word at offset 8 is always zero.
    hero[15] = static_cast<char>(owner & 0xFF);
    hero[21] = static_cast<char>(0xFF);
    hero[22] = static_cast<char>(0xFF);
    hero[23] = static_cast<char>(hero_class);
    hero[24] = static_cast<char>(0xFF);
    hero[25] = static_cast<char>(level & 0xFF);
    return hero;
}

// ---- soil and sea fitness ----

const std::set<std::string, std::less<>>& SEA_TYPES() {
    static const std::set<std::string, std::less<>> types = [] {
        std::set<std::string, std::less<>> t = {
            "buoy",         "chain", "dolphin_school", "ferry",       "flotsam", "lighthouse",         "ocean_bottle",
            "oyster",       "port",  "sea_chest",      "sea_monster", "shipyard", "shipwreck_survivor", "whirlpool"};
        t.insert("cartographer");  // _HARVEST_SEA_TYPES_UPGRADE
        return t;
    }();
    return types;
}

// Types found both on land and at sea; only the subtypes listed here count as sea. Types that are
// sea whatever their subtype belong in SEA_TYPES.
const std::map<std::string, std::set<std::string, std::less<>>, std::less<>>& SEA_SUBTYPES() {
    static const std::map<std::string, std::set<std::string, std::less<>>, std::less<>> table = {
        {"treasure", {"sea_chest"}},
        {"decorative",
         {"buoy", "cattail", "crocodile", "duck", "fish", "frog", "ice_flow", "iceberg", "kelp", "lillypad", "shark"}},
        {"creature_bank", {"derelict_ship", "pirate_islands", "shipwreck"}},
        {"creature_dwelling", {"pirate_dwelling"}},
    };
    return table;
}

namespace {

// infer_blob_soils looks here first, so a type and subtype pair in this table beats the biome,
// brush and path evidence.
const std::map<std::pair<std::string, std::string>, SoilSet>& SUBTYPE_SOIL_OVERRIDE() {
    static const std::map<std::pair<std::string, std::string>, SoilSet> table = {
        {{"weekly_material_generator", "imp_pit"}, {4}}, {{"tavern", ""}, {3}},
        {{"pathfinder", "brimstone_lodge"}, {4}},        {{"pathfinder", "wet_log_inn"}, {3}},
        {{"pathfinder", "winter_lodge"}, {5}},           {{"pathfinder", "barbarians_camp"}, {2}},
        {{"pathfinder", "desert_hut"}, {6}},             {{"movement_booster", "stables"}, {1}},
        {{"movement_booster", "oasis"}, {6}},
    };
    return table;
}

// Matched against whole lower-case path pieces, so keys must be lower case and "ice" does not
// match "iceberg". Pieces are cut only at slashes and dots, which lets a key such as "lava
// flows-mud" contain a space and a hyphen.
const std::map<std::string, SoilSet, std::less<>>& PATH_SOIL_BREADCRUMBS() {
    static const std::map<std::string, SoilSet, std::less<>> table = {
        {"snow", {5}},         {"snows", {5}},  {"ice", {5}},         {"lava", {4}},          {"volcanic", {4}},
        {"lava flows-mud", {4}}, {"desert", {6}}, {"dunes", {6}},       {"sand", {6}},          {"swamp", {3}},
        {"swamps", {3}},       {"subterranean", {8}}, {"cavern", {8}}, {"caverns", {8}},       {"dirt", {7}},
        {"grass", {1}},        {"grasses", {1}},
    };
    return table;
}

// The last resort, searched anywhere in the lower-case path. The first row that matches wins, so
// order matters if texts overlap.
const std::vector<std::pair<std::string, SoilSet>>& PATH_SOIL_SUBSTR() {
    static const std::vector<std::pair<std::string, SoilSet>> table = {
        {"spires of ice", {5}}, {"iceberg", {5}}, {"redwood", {1}}};
    return table;
}

}  // namespace

const core::OrderedMap<std::string, SoilSet>& _BIOME_SOIL_IDS() {
    static const core::OrderedMap<std::string, SoilSet> table = {
        {"grass", {1}}, {"dark_grass", {1, 7}}, {"rough", {2}}, {"swamp", {3}},       {"lava", {4}},
        {"volcanic", {4}}, {"snow", {5}},       {"dark_snow", {5}}, {"sand", {6}},    {"desert", {6}},
        {"dirt", {7}},  {"subterranean", {8}}, {"cavern", {8}}, {"autumn", {1, 7}}, {"dead", {1, 3, 4, 7}},
    };
    return table;
}

// Maps a soil id to the decorations used on it. Soils 2 and 8 have no rows, so they can reach a
// decorative entry only through its biome, its path or an override. The lookup for compatible
// soils uses just the subtype and biome of a row.
const core::OrderedMap<int, std::vector<BrushRow>>& BRUSH_PALETTES() {
    static const core::OrderedMap<int, std::vector<BrushRow>> table = {
        {1,
         {{"tree", "autumn", 372}, {"tree", "pine", 362}, {"rock", "grass", 103}, {"tree", "dead", 80},
          {"stump", "grass", 66}, {"tree", "swamp", 42}, {"log", "dead", 35}, {"tree", "deciduous", 31},
          {"tree", "desert", 21}, {"mountain", "dark_grass", 16}}},
        {3, {{"tree", "swamp", 69}, {"tree", "desert", 41}}},
        {4,
         {{"tree", "dead", 11}, {"geyser", "", 9}, {"crack", "", 9}, {"lava", "", 7}, {"mountain", "lava", 7},
          {"rock", "lava", 3}, {"burnt_building", "", 2}, {"bones", "", 1}}},
        {5, {{"tree", "snow", 59}, {"rock", "dark_snow", 18}, {"dune", "snow", 10}, {"log", "snow", 4}}},
        {6, {{"cactus", "", 15}, {"rock", "sand", 8}, {"shrub", "rough", 5}, {"tree", "desert", 4}, {"crow", "", 1}}},
        {7, {{"tree", "pine", 96}, {"tree", "deciduous", 33}, {"tree", "dead", 22}}},
    };
    return table;
}

// An entry without fields shares one static empty object, so callers can search the result without
// a null test.
const core::Json& LibEntry::json() const {
    static const core::Json empty = core::Json::object();
    return fields ? *fields : empty;
}

bool is_sea(const LibEntry& entry) {
    if (SEA_TYPES().count(entry.type)) return true;
    auto it = SEA_SUBTYPES().find(entry.type);
    if (it == SEA_SUBTYPES().end() || it->second.empty()) return false;
    return it->second.count(entry.subtype) != 0;
}

// Lowers the case, treats both slashes alike and also cuts at dots: "Snow\Trees.Pine/a.bin" gives
// snow, trees, pine, a, bin. Empty pieces are kept, so "a//b" gives three.
std::vector<std::string> _path_components(std::string_view path) {
    std::string text = lower(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = text.find('/', start);
        const std::string piece = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        std::size_t ds = 0;
        for (;;) {
            const std::size_t dot = piece.find('.', ds);
            parts.push_back(piece.substr(ds, dot == std::string::npos ? std::string::npos : dot - ds));
            if (dot == std::string::npos) break;
            ds = dot + 1;
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

SoilSet _brush_compatible_soils(std::string_view subtype, std::string_view biome) {
    SoilSet soils;
    for (const auto& [soil, rows] : BRUSH_PALETTES())
        for (const auto& row : rows)
            if (row.subtype == subtype && row.biome == biome) {
                // One matching row is enough for this soil; the break leaves the row loop only,
                // and the next soil is still examined. For "tree" with "dead" the result is {1, 4,
                // 7}.
                soils.insert(soil);
                break;
            }
    return soils;
}

// Takes the first evidence it finds: override, brush rows joined with the biome, biome alone, a
// path word, then a path fragment. An absent result means "unknown", which soil_ok treats as
// fitting every soil, so it must not be confused with an empty set.
std::optional<SoilSet> infer_blob_soils(const LibEntry& entry) {
    if (auto it = SUBTYPE_SOIL_OVERRIDE().find({entry.type, entry.subtype}); it != SUBTYPE_SOIL_OVERRIDE().end())
        return it->second;
    const std::string biome = lower(entry.biome);
    const SoilSet* biome_soils = nullptr;
    if (auto it = _BIOME_SOIL_IDS().find(biome); it != _BIOME_SOIL_IDS().end()) biome_soils = &it->second;
    if (entry.type == "decorative") {
        SoilSet brush = _brush_compatible_soils(entry.subtype, biome);
        if (!brush.empty()) {
            // The biome widens the brush result: "mountain" with "dark_grass" has a brush row for
            // soil 1 only, and the biome's {1, 7} adds soil 7.
            if (biome_soils) brush.insert(biome_soils->begin(), biome_soils->end());
            return brush;
        }
    }
    if (biome_soils) return *biome_soils;
    // Words are tried in path order, so the outermost folder decides: "grass/snow/x" gives soil 1.
    for (const std::string& word : _path_components(entry.path))
        if (auto it = PATH_SOIL_BREADCRUMBS().find(word); it != PATH_SOIL_BREADCRUMBS().end()) return it->second;
    const std::string path = lower(entry.path);
    for (const auto& [text, soils] : PATH_SOIL_SUBSTR())
        if (path.find(text) != std::string::npos) return soils;
    return std::nullopt;
}

bool soil_ok(const LibEntry& entry, int soil_id) {
    // Two levels of optional: the outer one says whether the soils were worked out in advance, the
    // inner one whether any limit was found. Entries added by build have the outer level set;
    // others are inferred on each call.
    if (entry.inferred_soils) return !*entry.inferred_soils || (*entry.inferred_soils)->count(soil_id) != 0;
    const auto soils = infer_blob_soils(entry);
    return !soils || soils->count(soil_id) != 0;
}

// ---- the library ----

const std::map<std::string, std::pair<std::int64_t, std::int64_t>, std::less<>>& SANE_SIZE() {
    // Both bounds are inclusive: a mine of 230 is kept and one of 229 is dropped. Types not listed
    // have no size limit, and their records may lack a size.
    static const std::map<std::string, std::pair<std::int64_t, std::int64_t>, std::less<>> table = {
        {"town", {280, 480}},
        {"random_town", {250, 600}},
        {"mine", {230, 280}},
        {"abandoned_mine", {255, 300}},
        {"random_monster", {228, 280}},
        {"creature_dwelling", {88, 130}},
        {"random_creature_dwelling", {118, 145}},
        {"garrison", {240, 310}},
        {"school", {74, 105}},
        {"shrine", {84, 95}},
        {"random_shrine", {98, 120}},
    };
    return table;
}

fs::path _HERE() { return core::program_dir(); }

fs::path LIB_DIR() { return *data::rmg_assets::asset("object_templates", _HERE() / "object_templates"); }

// Binds the hooks that build calls to the real synthesiser. load_types loads the data before
// reading the subtype table, and sorts the names so that entries are synthesised in a stable order
// of types.
Synthesis default_synthesis() {
    Synthesis s;
    s.load_types = [] {
        template_synth::_load_data();
        std::vector<std::string> types;
        for (const auto& [type, ids] : template_synth::_subtype_ids().items()) types.push_back(type);
        std::sort(types.begin(), types.end());
        return types;
    };
    s.list_synthesizable_subtypes = [](const std::string& t) { return template_synth::list_synthesizable_subtypes(t); };
    s.synthesize_safe = [](const std::string& t, const std::string& st) { return template_synth::synthesize_safe(t, st); };
    s.get_aop_path = [](const std::string& t, const std::string& st) { return template_synth::get_aop_path(t, st); };
    return s;
}

namespace detail {

namespace {
constexpr char B64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives -1 for anything outside the alphabet, including '=', which lets b64decode reject padding
// in the wrong place.
int b64value(char ch) {
    if (ch >= 'A' && ch <= 'Z') return ch - 'A';
    if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
    if (ch >= '0' && ch <= '9') return ch - '0' + 52;
    if (ch == '+') return 62;
    if (ch == '/') return 63;
    return -1;
}

const core::Json* member(const core::Json& record, const char* key) {
    auto it = record.find(key);
    return it == record.end() ? nullptr : &*it;
}

// A missing key and a null are treated alike: an error when required, otherwise empty text. A
// value of another kind always throws, even when the key is optional.
std::string text_member(const core::Json& record, const char* key, bool required) {
    const core::Json* v = member(record, key);
    if (!v || v->is_null()) {
        if (required) throw core::LookupError("object record lacks the key " + core::quote(key));
        return {};
    }
    if (!v->is_string()) throw core::ValueError("object record key " + core::quote(key) + " is not a text: " + v->dump());
    return v->get<std::string>();
}
}  // namespace

// Packs three bytes into 24 bits and cuts them into four 6-bit indexes, with '=' for each missing
// byte. The single byte "A" (0x41) gives indexes 16 and 16, so "QQ==".
std::string b64encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += B64[(v >> 18) & 63];
        out += B64[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? B64[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? B64[v & 63] : '=';
    }
    return out;
}

std::string b64decode(std::string_view text) {
    if (text.size() % 4 != 0) throw core::ValueError("Base64 text of " + std::to_string(text.size()) + " characters is not a multiple of 4");
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding counts only in the last group, and a '=' in third place only if the fourth is
        // one too. "QQ==" has pad 2 and yields one byte; "QQ=A" has pad 0, so its '=' is refused
        // as an invalid character.
        const int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
        int v[4];
        for (int k = 0; k < 4; ++k) {
            v[k] = k >= 4 - pad ? 0 : b64value(text[i + k]);
            if (v[k] < 0) throw core::ValueError("invalid Base64 character at offset " + std::to_string(i + k));
        }
        const std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out += static_cast<char>((n >> 16) & 0xFF);
        if (pad < 2) out += static_cast<char>((n >> 8) & 0xFF);
        if (pad < 1) out += static_cast<char>(n & 0xFF);
    }
    return out;
}

// Takes the record by value because its members are moved out at the end, so every field must be
// read before that loop. With needs_blob the bytes come from "blob_b64" and the path is optional;
// without it the path is required, since build reads the file it names.
LibEntry entry_from_json(core::Json record, bool needs_blob) {
    if (!record.is_object()) throw core::ValueError("object record is not a JSON object: " + record.dump().substr(0, 80));
    LibEntry e;
    e.type = text_member(record, "type", true);
    e.name = text_member(record, "name", true);
    e.subtype = text_member(record, "subtype", false);
    e.biome = text_member(record, "biome", false);
    e.path = text_member(record, "path", !needs_blob);
    if (const core::Json* size = member(record, "size"); size && !size->is_null()) {
        if (!size->is_number_integer()) throw core::ValueError("object record size is not a whole number: " + size->dump());
        e.size = size->get<std::int64_t>();
    }
    if (const core::Json* synth = member(record, "synthesized")) e.synthesized = core::truthy(*synth);
    if (needs_blob) {
        const core::Json* b64 = member(record, "blob_b64");
        if (!b64) throw core::LookupError("object record lacks the key " + core::quote("blob_b64"));
        if (!b64->is_string()) throw core::ValueError("object record blob_b64 is not a text");
        e.blob = b64decode(b64->get_ref<const std::string&>());
    }
    // The other members, moved over in their order (the keys of an object are distinct).
    auto fields = std::make_shared<core::Json>(core::Json::object());
    auto& kept = fields->get_ref<core::Json::object_t&>();
    // The blob members are left out, so the entry does not hold its bytes a second time as Base64
    // text.
    for (auto& [key, value] : record.get_ref<core::Json::object_t&>())
        if (key != "blob_b64" && key != "blob") kept.emplace_back(key, std::move(value));
    e.fields = std::move(fields);
    return e;
}

// Produces the form _read_pack reads back, though that reader also demands a "blob_b64" text in
// every record.
Bytes make_pack(const core::Json& records) { return h4c_gzip::gzip(records.dump(), 0); }

// Clears the cache under the same lock, so the next _hero_template call reads the new file. An
// empty path restores the default.
void use_hero_template(const fs::path& path) {
    std::lock_guard<std::mutex> lock(hero_mutex);
    hero_cache.clear();
    hero_override = path;
}

}  // namespace detail

namespace {

// A JSON array in UTF-8 text; ValueError naming `where` otherwise.
core::Json parse_array(const Bytes& text, const std::string& where) {
    if (!core::is_valid_utf8(text)) throw core::ValueError(where + " is not UTF-8 text");
    core::Json doc;
    try {
        // An absent result from the direct parser is not yet an error: the general parser then
        // tries the same text, and its exception supplies the message.
        if (std::optional<core::Json> direct = core::detail::parse_json_direct(text))
            doc = std::move(*direct);
        else
            doc = core::Json::parse(text);  // no nesting limit here
    } catch (const core::Json::exception& e) {
        throw core::ValueError(where + " is not JSON: " + e.what());
    }
    if (!doc.is_array()) throw core::ValueError(where + " is not a JSON array");
    return doc;
}

}  // namespace

// Unpacking is limited to MAX_PACK_BYTES. One bad record throws and fails the whole pack; none is
// skipped.
std::vector<LibEntry> TemplateLib::_read_pack(const fs::path& path) {
    core::Json doc = parse_array(h4c_gzip::gunzip(data::rmg_data::read_bytes(path), MAX_PACK_BYTES),
                                 "the record pack " + path.string());
    std::vector<LibEntry> entries;
    entries.reserve(doc.size());
    for (auto& record : doc) entries.push_back(detail::entry_from_json(std::move(record), true));
    return entries;
}

TemplateLib::TemplateLib() : TemplateLib(LIB_DIR()) {}

// The pack is looked up independently of dir, so dir decides which records are loaded only when
// that pack does not exist.
TemplateLib::TemplateLib(fs::path dir, bool apply_template_rules) : lib_dir(std::move(dir)), applied_rules(apply_template_rules) {
    const fs::path pack = *data::rmg_assets::asset("object_lib.pack", _HERE() / "object_lib.pack");
    build(pack, default_synthesis());
}

// Lets the caller supply the pack and the synthesis hooks, for a library that does not depend on
// the installed data.
TemplateLib::TemplateLib(fs::path dir, const fs::path& pack, const Synthesis& synthesis, bool apply_template_rules)
    : lib_dir(std::move(dir)), applied_rules(apply_template_rules) {
    build(pack, synthesis);
}

namespace {

// The developer form's record path inside the library folder; refuses absolute paths and
// any ".." piece, so a record never reads outside the folder.
fs::path inside(const fs::path& folder, const std::string& rel) {
    fs::path joined = folder;
    std::size_t start = 0;
    bool any = false;
    for (;;) {
        const std::size_t sep = rel.find_first_of("/\\", start);
        const std::string piece = rel.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
        const fs::path part(piece);
        // A leading separator shows up as an empty first piece and is tested separately. A part
        // with a root name or an absolute part must not reach /=, which could discard the folder
        // instead of extending it.
        if (piece == ".." || part.is_absolute() || part.has_root_name() || (start == 0 && piece.empty() && sep != std::string::npos))
            throw core::ValueError("record path " + core::quote(rel) + " leaves the library folder");
        // Doubled separators and "." add nothing, so "a//./b" becomes folder/a/b. A text made only
        // of such pieces names no file and is refused below.
        if (!piece.empty() && piece != ".") {
            joined /= part;
            any = true;
        }
        if (sep == std::string::npos) break;
        start = sep + 1;
    }
    if (!any) throw core::ValueError("record path " + core::quote(rel) + " names no file");
    return joined;
}


}  // namespace

void TemplateLib::build(const fs::path& pack, const Synthesis& synthesis) {
    // The rules component is not part of the program: no record is ever refused by rule.
    auto is_forbidden = [](const std::string&, const std::string&) { return false; };

    // Existence alone decides the source: a pack that is there but cannot be read throws and does
    // not fall back to the folder.
    const bool from_pack = data::rmg_data::exists(pack);
    std::vector<LibEntry> index;
    if (from_pack) {
        index = _read_pack(pack);
    } else {
        const fs::path listing = lib_dir / "templates.json";
        for (const auto& record : parse_array(h4c_gzip::read_file_bytes(listing), listing.string()))
            index.push_back(detail::entry_from_json(record, false));
    }

    std::set<std::string> seen_paths;
    for (LibEntry& e : index) {
        if (!from_pack) {
            // In the listing the first record for a path wins. Pack records are not checked for
            // duplicates.
            if (!seen_paths.insert(e.path).second) continue;
        }
        // This tests the record's stated size, not the length of its bytes, and runs before the
        // file is read, so a dropped listing entry is never opened. A listed type without a size
        // is an error, not a drop.
        if (auto row = SANE_SIZE().find(e.type); row != SANE_SIZE().end()) {
            if (!e.size) throw core::LookupError("object record lacks the key " + core::quote("size"));
            if (*e.size < row->second.first || *e.size > row->second.second) {
                ++dropped;
                continue;
            }
        }
        if (is_forbidden(e.type, e.subtype)) {
            ++rule_dropped;
            continue;
        }
        if (!from_pack) e.blob = h4c_gzip::read_file_bytes(inside(lib_dir, e.path));
        // Worked out once here, before the entry becomes const, so soil filters in get need not
        // repeat the inference.
        e.inferred_soils = infer_blob_soils(e);
        // From here on e is moved from, so only entry may be used. Both indexes share this one
        // object.
        auto entry = std::make_shared<const LibEntry>(std::move(e));
        by_type[entry->type].push_back(entry);
        // With a repeated name the last record wins here, while by_type keeps them all.
        by_name.insert_or_assign(entry->name, entry);
    }

    synthesized = 0;
    std::vector<std::string> candidates;
    try {
        // An unset hook simply leaves no candidates, which skips synthesis altogether.
        if (synthesis.load_types) candidates = synthesis.load_types();
    } catch (const std::exception&) {
        candidates.clear();  // no synthesis data: a library of pack records only
    }
    // The synthesised entries join the library only when the whole loop succeeds.
    std::vector<EntryPtr> made;
    try {
        for (const std::string& type : candidates) {
            for (const std::string& subtype : synthesis.list_synthesizable_subtypes(type)) {
                std::optional<Bytes> blob = synthesis.synthesize_safe(type, subtype);
                if (!blob) continue;
                std::optional<std::string> aop = synthesis.get_aop_path(type, subtype);
                // Without a source path the type and subtype stand in. The path set below is a
                // marker, not a file, but infer_blob_soils still searches it, so a folder name
                // inside it can decide the soils.
                const std::string cat_path = aop && !aop->empty() ? *aop : type + "." + subtype;
                LibEntry e;
                e.type = type;
                e.subtype = subtype;
                e.name = "synth." + type + "." + subtype;
                // The size must be taken before the next line moves the bytes away.
                e.size = static_cast<std::int64_t>(blob->size());
                e.blob = std::move(*blob);
                e.path = "<synth:" + cat_path + ">";
                e.synthesized = true;
                e.inferred_soils = infer_blob_soils(e);
                // Mirrors the members of a pack record so that json() serves both kinds of entry
                // alike; the bytes are left out, as in entry_from_json.
                e.fields = std::make_shared<const core::Json>(core::Json{{"type", e.type}, {"subtype", e.subtype}, {"biome", ""},   {"name", e.name},
                                      {"size", *e.size}, {"path", e.path},      {"synthesized", true}});
                made.push_back(std::make_shared<const LibEntry>(std::move(e)));
            }
        }
    } catch (const std::exception& ex) {
        // The pack records are already indexed by now, so dropping the unfinished batch leaves a
        // complete library without synthesised entries.
        core::console() << "!! record synthesis failed, library keeps its pack records: " << ex.what() << "\n";
        made.clear();
    }
    for (auto& entry : made) {
        // Synthesised entries follow the pack records of their type and are not added to by_name,
        // so they cannot replace a pack record of the same name.
        by_type[entry->type].push_back(entry);
        ++synthesized;
    }
}

std::vector<std::string> TemplateLib::types() const {
    std::vector<std::string> out;
    for (const auto& [type, list] : by_type) out.push_back(type);
    std::sort(out.begin(), out.end());
    return out;
}

int TemplateLib::count(std::string_view type_name) const {
    auto it = by_type.find(std::string(type_name));
    return it == by_type.end() ? 0 : static_cast<int>(it->second.size());
}

// Returns null for an unknown type or when no entry passes, and does not touch the generator in
// either case. Unset filters pass everything.
EntryPtr TemplateLib::get(std::string_view type_name, core::Random& rng, const Filter& f) const {
    auto it = by_type.find(std::string(type_name));
    if (it == by_type.end()) return nullptr;
    // Size is asked for only when a size bound is set and the earlier filters passed, so an entry
    // without a size throws only then. Both bounds are inclusive.
    auto size_of = [](const LibEntry& e) {
        if (!e.size) throw core::LookupError("object record " + core::quote(e.name) + " lacks the key " + core::quote("size"));
        return *e.size;
    };
    std::vector<const EntryPtr*> candidates;
    // The filters are pure, so the cheap ones run first; the candidates are the same.
    for (const EntryPtr& e : it->second) {
        if (f.subtype && e->subtype != *f.subtype) continue;
        if (f.biome && e->biome != *f.biome) continue;
        if (f.land_only && is_sea(*e)) continue;
        if (f.max_size && size_of(*e) > *f.max_size) continue;
        if (f.min_size && size_of(*e) < *f.min_size) continue;
        if (f.soil && !soil_ok(*e, *f.soil)) continue;
        candidates.push_back(&e);
    }
    if (candidates.empty()) return nullptr;
    return *rng.choice(candidates);
}

// Returns the caller's own copy of the bytes, since the shared entry is const.
std::optional<Bytes> TemplateLib::get_blob(std::string_view type_name, core::Random& rng, const Filter& filter) const {
    EntryPtr e = get(type_name, rng, filter);
    if (!e) return std::nullopt;
    return e->blob;
}

// The set removes repeats and sorts by subtype, then biome. An unknown type gives an empty list.
std::vector<std::pair<std::string, std::string>> TemplateLib::subtypes(std::string_view type_name) const {
    std::set<std::pair<std::string, std::string>> pairs;
    if (auto it = by_type.find(std::string(type_name)); it != by_type.end())
        for (const EntryPtr& e : it->second) pairs.emplace(e->subtype, e->biome);
    return {pairs.begin(), pairs.end()};
}

}  // namespace brimsolt::mapfile::template_lib
