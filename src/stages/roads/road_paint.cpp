/*
 * Writes road cells into the tiles of a map and keeps the tables that choose their sprites. For
 * each road tile a bit mask of its road neighbours picks a piece, and tiles beside the road get a
 * shadow by the same kind of mask. The tables start as the built-in lists and are replaced for the
 * whole process by _load_full_table, so that call has to come before painting that should use the
 * file. Table files are checked entry by entry, since their numbers go straight into tile fields.
 */
#include "stages/roads/road_paint.hpp"

#include <charconv>
#include <map>
#include <ostream>
#include <utility>

#include "core/console.hpp"
#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/random.hpp"
#include "core/text.hpp"
#include "data/rmg_assets.hpp"
#include "data/rmg_data.hpp"
#include "mapfile/h4c_map.hpp"
#include "templates/custom.hpp"

namespace brimsolt::stages::roads {

namespace {

using grid::cell_set::CellSet;
using mapfile::terrain_unpacker::IntersectionEntry;
using mapfile::terrain_unpacker::TileRecord;

constexpr int IB_LOW = 10, IB_HIGH = 14;
constexpr int IA_MAX = 0xFFFF;

// Road pieces of the inline table, as mask: ia (every inter_kind 0).
constexpr std::pair<int, int> INLINE_ROAD[] = {
    {1, 81},    {2, 65},    {3, 82},    {4, 4},     {5, 86},    {7, 86},    {8, 61},    {9, 57},
    {10, 0},    {11, 30},   {12, 63},   {13, 30},   {15, 30},   {16, 28},   {17, 33},   {18, 75},
    {19, 26},   {20, 84},   {21, 21},   {22, 50},   {25, 36},   {28, 84},   {30, 50},   {31, 21},
    {32, 53},   {33, 45},   {34, 83},   {35, 76},   {36, 10},   {39, 1},    {40, 23},   {41, 62},
    {46, 16},   {48, 27},   {49, 32},   {57, 62},   {60, 34},   {63, 39},   {64, 88},   {65, 15},
    {66, 17},   {68, 58},   {70, 8},    {72, 60},   {73, 35},   {74, 44},   {76, 51},   {77, 52},
    {78, 44},   {80, 13},   {81, 67},   {82, 64},   {84, 38},   {90, 19},   {96, 69},   {98, 41},
    {100, 55},  {101, 25},  {102, 72},  {104, 74},  {105, 20},  {112, 13},  {114, 64},  {120, 74},
    {124, 38},  {128, 46},  {129, 85},  {130, 22},  {132, 56},  {133, 37},  {135, 37},  {136, 66},
    {137, 71},  {138, 2},   {139, 2},   {140, 11},  {143, 2},   {144, 59},  {145, 78},  {147, 43},
    {150, 24},  {152, 49},  {153, 29},  {156, 79},  {160, 12},  {165, 25},  {168, 6},   {176, 73},
    {184, 6},   {192, 54},  {193, 35},  {194, 40},  {195, 40},  {196, 48},  {198, 31},  {199, 31},
    {201, 35},  {207, 52},  {208, 73},  {216, 6},   {225, 70},  {228, 42},  {231, 25},  {232, 6},
    {240, 73},  {241, 67},  {243, 68},  {248, 6},   {249, 20},  {252, 34}};

// Shadows of the inline table, as mask: ia.
constexpr std::pair<int, int> INLINE_SHADOW[] = {
    {5, 6},    {7, 6},    {13, 6},   {15, 6},   {20, 5},   {21, 12},  {22, 5},   {23, 12},
    {28, 5},   {37, 6},   {45, 6},   {52, 5},   {53, 12},  {54, 5},   {60, 5},   {61, 12},
    {62, 5},   {65, 16},  {67, 16},  {77, 23},  {80, 2},   {81, 0},   {82, 2},   {83, 0},
    {84, 22},  {86, 22},  {88, 2},   {89, 0},   {90, 2},   {94, 22},  {97, 16},  {99, 16},
    {101, 23}, {103, 23}, {112, 2},  {113, 0},  {118, 22}, {120, 2},  {121, 0},  {133, 6},
    {135, 6},  {141, 6},  {143, 6},  {151, 12}, {165, 6},  {193, 16}, {195, 16}, {208, 2},
    {210, 2},  {211, 0},  {213, 3},  {216, 2},  {227, 16}, {229, 23}, {240, 2},  {248, 2}};

// Keys must be lower case, because road_kind_of lowers the text before the look-up. Several words
// may share a kind, as "stone" and "cobblestone" share 1.
const std::map<std::string, int>& kind_by_type() {
    static const std::map<std::string, int> table{
        {"stone", 1}, {"каменная", 1}, {"cobblestone", 1}, {"dirt", 2},
        {"грунтовая", 2}, {"gravel", 3}, {"щебневая", 3}};
    return table;
}

// The one changeable copy in the process. _load_full_table assigns over it in place, so a
// reference obtained earlier from sprite_tables shows the new contents.
RoadSpriteTables& process_tables() {
    static RoadSpriteTables tables = inline_tables();
    return tables;
}

// An absent result means the map has no tile for the cell; callers use it as their bounds test.
std::optional<std::size_t> tile_at(const mapfile::h4c_map::H4CMap& map_obj, Cell c) {
    const auto idx = map_obj.geo->tile_index(c.r, c.c, 0);
    if (!idx) return std::nullopt;
    return static_cast<std::size_t>(*idx);
}

// Replaces whatever entries the tile had and takes exactly one draw from rng. The order in which
// paint_road visits cells thus decides which ib each tile receives for a given seed.
void give_record(TileRecord& t, int inter_kind, int ia, core::Random& rng) {
    const int ib = static_cast<int>(rng.randint(IB_LOW, IB_HIGH));
    t.num_intersections = 1;
    t.intersections = {IntersectionEntry{inter_kind, ia, ib}};
}

// The pair [first, second] of one table entry, checked against the tile fields.
std::pair<int, int> entry_pair(const core::Json& value, const std::string& file,
                               const std::string& where) {
    // Always throws, so the code after a call to it can rely on the condition just tested.
    const auto refuse = [&](const std::string& why) {
        throw core::ValueError(file + ": " + where + ": " + why);
    };
    if (!value.is_array() || value.size() != 2) refuse("expected a list of two whole numbers");
    std::array<int, 2> out{};
    for (std::size_t i = 0; i < 2; ++i) {
        if (!value[i].is_number_integer()) refuse("expected a list of two whole numbers");
        const std::int64_t v = value[i].get<std::int64_t>();
        // The limits differ by position: the first number may go up to ROAD_KIND_MAX, the second
        // up to 65535. The test runs in 64 bits before the cast, so a huge number is refused and
        // cannot wrap into range.
        const std::int64_t hi = i == 0 ? ROAD_KIND_MAX : IA_MAX;
        if (v < 0 || v > hi)
            refuse("value " + std::to_string(v) + " outside 0.." + std::to_string(hi));
        out[i] = static_cast<int>(v);
    }
    return {out[0], out[1]};
}

// The entries under `key` as (mask, pair), in file order.
std::vector<std::pair<int, std::pair<int, int>>> entries_of(const core::Json& doc,
                                                             const std::string& key,
                                                             const std::string& file) {
    std::vector<std::pair<int, std::pair<int, int>>> out;
    // A missing block counts as empty, whereas a block of the wrong type is an error.
    if (!doc.contains(key)) return out;
    const core::Json& block = doc.at(key);
    if (!block.is_object()) throw core::ValueError(file + ": \"" + key + "\": expected an object");
    for (const auto& [text, value] : block.items()) {
        const std::string where = "\"" + key + "\" entry \"" + text + "\"";
        std::int64_t mask = -1;
        const char* end = text.data() + text.size();
        // The whole key has to be consumed: "12a" stops at the letter and is refused, and so are
        // "+5" and a number too large for 64 bits. "-3" does parse and is left to the range test
        // below.
        const auto [ptr, ec] = std::from_chars(text.data(), end, mask);
        if (text.empty() || ec != std::errc() || ptr != end)
            throw core::ValueError(file + ": " + where + ": the key is no decimal whole number");
        // Checked before the mask range, so a malformed value is reported even under a key that
        // would be dropped.
        const std::pair<int, int> pair = entry_pair(value, file, where);
        // A number that is no neighbour mask can never match a tile: it is left out.
        if (mask >= 0 && mask <= 255) out.push_back({static_cast<int>(mask), pair});
    }
    return out;
}

}  // namespace

// The number already is the kind; its range is tested in checked_road_kind, not here.
std::int64_t road_kind_of(std::int64_t road_type) { return road_type; }

std::int64_t road_kind_of(const std::optional<std::string>& road_type, std::int64_t fallback) {
    // An absent type ends in the fallback just as an unknown word does.
    const std::string text = core::to_lower(road_type.value_or(""));
    const auto it = kind_by_type().find(text);
    return it == kind_by_type().end() ? fallback : it->second;
}

int checked_road_kind(std::int64_t road_type, const std::string& template_name) {
    const std::int64_t kind = road_kind_of(road_type);
    // Tested at full width before narrowing, so an oversized road_type cannot turn into a valid
    // kind.
    if (kind < 0 || kind > ROAD_KIND_MAX)
        throw core::ValueError("template " + template_name + ": road_type " + std::to_string(road_type) +
                               " is not a road kind the map file can hold (0 to " +
                               std::to_string(ROAD_KIND_MAX) + ")");
    return static_cast<int>(kind);
}

// Bit i stands for NEIGHBOUR_OFFSETS[i]: with entries 0 and 2 on the road the mask is 1 + 4 = 5.
// The table keys depend on that order, so rearranging the array would pair masks with the wrong
// sprites.
int neighbour_mask(const CellSet& road_set, int row, int col) {
    int mask = 0;
    for (std::size_t i = 0; i < NEIGHBOUR_OFFSETS.size(); ++i)
        if (road_set.contains({row + NEIGHBOUR_OFFSETS[i].r, col + NEIGHBOUR_OFFSETS[i].c}))
            mask |= 1 << i;
    return mask;
}

const RoadSpriteTables& inline_tables() {
    // Built once, on first use. Masks not listed stay empty; mask 6, for one, has no road piece
    // here.
    static const RoadSpriteTables tables = [] {
        RoadSpriteTables t;
        for (const auto& [mask, ia] : INLINE_ROAD) t.road[mask] = RoadPiece{0, ia};
        for (const auto& [mask, ia] : INLINE_SHADOW) t.shadow[mask] = ia;
        return t;
    }();
    return tables;
}

const RoadSpriteTables& sprite_tables() { return process_tables(); }

// Works in passes: gather the cells, write the road tiles, then the shadows. The full set must
// exist before the first mask is taken, because a mask depends on neighbours that may come later
// in the path. Only cells of this path count as neighbours, not road already on the map.
CellSet paint_road(mapfile::h4c_map::H4CMap& map_obj, const std::vector<Cell>& path, int road_kind,
                   core::Random* rng, const RoadSpriteTables& tables) {
    std::optional<core::Random> own;
    // The stand-by generator lives in own, which keeps the pointer valid until the function
    // returns.
    if (!rng) rng = &own.emplace();
    CellSet cells;
    // Cells without a tile are dropped and repeated ones collapse, so the later look-ups may
    // dereference tile_at directly.
    for (const Cell& c : path)
        if (tile_at(map_obj, c)) cells.insert(c);
    for (const Cell& c : cells) {
        TileRecord& t = map_obj.tiles[*tile_at(map_obj, c)];
        t.road_kind = road_kind;
        t.has_road = 0;
        if (const auto& piece = tables.road[static_cast<std::size_t>(neighbour_mask(cells, c.r, c.c))]) {
            give_record(t, piece->inter_kind, piece->ia, *rng);
        } else {
            // A mask without a piece leaves the tile with its road kind but no sprite entry, and
            // takes no draw from rng.
            t.num_intersections = 0;
            t.intersections.clear();
        }
    }
    // Collected as a set, so a tile beside several road cells gets one shadow and one draw.
    CellSet shadow_targets;
    for (const Cell& c : cells)
        for (const Cell& d : NEIGHBOUR_OFFSETS) {
            const Cell n = c + d;
            if (!cells.contains(n) && tile_at(map_obj, n)) shadow_targets.insert(n);
        }
    for (const Cell& c : shadow_targets) {
        // The mask is that of the tile beside the road, seen against the road cells. A shadow
        // carries road_kind as its inter_kind, while a road piece brings its own from the table.
        // Without a matching shadow the tile keeps the entries it had.
        const auto& ia = tables.shadow[static_cast<std::size_t>(neighbour_mask(cells, c.r, c.c))];
        if (ia) give_record(map_obj.tiles[*tile_at(map_obj, c)], road_kind, *ia, *rng);
    }
    return cells;
}

void clear_road(mapfile::h4c_map::H4CMap& map_obj) {
    // Goes over every tile, road or not, so shadows beside the road vanish along with it.
    for (TileRecord& t : map_obj.tiles) {
        t.road_kind = 0;
        t.has_road = 0;
        t.num_intersections = 0;
        t.intersections.clear();
    }
}

void _load_full_table() {
    // If loading throws, the assignment is never reached and the tables in use stay as they were.
    process_tables() = detail::load_tables_(data::rmg_assets::asset(ROAD_SPRITE_ASSET), core::console());
}

namespace detail {

RoadSpriteTables tables_from_json_(const core::Json& doc, const std::string& file) {
    if (!doc.is_object()) throw core::ValueError(file + ": expected a JSON object at the top level");
    RoadSpriteTables t;
    for (const auto& [mask, pair] : entries_of(doc, "road", file))
        t.road[static_cast<std::size_t>(mask)] = RoadPiece{pair.first, pair.second};
    // The first number of a shadow pair is checked but not stored, because paint_road supplies the
    // road kind instead.
    for (const auto& [mask, pair] : entries_of(doc, "shadow", file))
        t.shadow[static_cast<std::size_t>(mask)] = pair.second;
    // The inline shadows win over the file's.
    const RoadSpriteTables& ref = inline_tables();
    // Mask 5 keeps its inline 6 whatever the file says, while mask 1 can only come from the file.
    // Road pieces have no such backing: a mask the file lacks stays empty.
    for (std::size_t m = 0; m < ref.shadow.size(); ++m)
        if (ref.shadow[m]) t.shadow[m] = ref.shadow[m];
    return t;
}

// Only a missing or unreadable file leads to the inline tables. The contents are checked outside
// the try block, so a file that reads well but holds a bad entry throws to the caller.
RoadSpriteTables load_tables_(const std::optional<std::filesystem::path>& path, std::ostream& warn) {
    const std::filesystem::path shown = path ? *path : data::rmg_assets::assets_dir() / ROAD_SPRITE_ASSET;
    core::Json doc;
    try {
        // Thrown only to be caught just below, so a missing path takes the same route through
        // warning and fallback as a failed read.
        if (!path) throw core::FileNotFoundError("no such file: " + shown.string());
        doc = data::rmg_data::read_json(*path);
    } catch (const core::Error& e) {
        warn << "!! road sprites: " << shown.string() << " unreadable ("
             << templates::custom::detail::kind_name(e) << ": " << e.what()
             << ") - falling back to the inline table (covers ~110 of 256 masks); roads will "
                "render ragged. Rebuild: build/build_road_sprite_table\n";
        return inline_tables();
    }
    return tables_from_json_(doc, shown.string());
}

}  // namespace detail

}  // namespace brimsolt::stages::roads
