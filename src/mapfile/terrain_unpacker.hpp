// Terrain tile records of the map file: the record in memory, its byte layouts for the
// five tile format levels, a small little-endian reader, and whole terrain sections.
//
// A terrain section is a run of tile records with nothing before, between or after them;
// a record's length follows from its own bytes, so the caller knows where the section
// starts and how many records it holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.hpp"

namespace brimsolt::mapfile::terrain_unpacker {

// A field of a tile record read out of its range: "@1000: base_terrain=25 >= 19".
struct TileFieldError : core::FormatError {
    using core::FormatError::FormatError;
};

// Terrain ids 0 to 18.
inline constexpr int NUM_TERRAINS = 19;
inline constexpr int TERRAIN_WATER = 0;
inline constexpr int TERRAIN_GRASS = 1;
inline constexpr int TERRAIN_SAND = 6;
inline constexpr int TERRAIN_DIRT = 7;

inline constexpr std::array<std::string_view, NUM_TERRAINS> TERRAIN_NAMES = {
    "water",         "grass",          "rough",         "swamp",         "volcanic",
    "snow",          "sand",           "dirt",          "subterranean",  "river",
    "lava",          "ice",            "special_all",   "special_life",  "special_order",
    "special_death", "special_chaos",  "special_nature", "special_combat",
};

// Number of variants a tile of each terrain may have (variant below this number).
inline constexpr std::array<int, NUM_TERRAINS> VARIANT_TABLE = {
    2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
};

// A terrain transition overlay: terrain id, its variant, and two opaque drawing fields
// (df_a 16-bit, df_b 8-bit).
struct DeltaEntry {
    int delta_terrain = 0;
    int delta_variant = 0;
    int df_a = 0;
    int df_b = 0;
    bool operator==(const DeltaEntry&) const = default;
};

// A road piece overlay: road kind 0 to 3 and two opaque drawing fields (ia 16-bit, ib 8-bit).
struct IntersectionEntry {
    int inter_kind = 0;
    int ia = 0;
    int ib = 0;
    bool operator==(const IntersectionEntry&) const = default;
};

// Where a parsed record lay in the reader's buffer: [pos_start, pos_end), size bytes long.
struct TilePosition {
    std::size_t pos_start = 0;
    std::size_t pos_end = 0;
    std::size_t size = 0;
    bool operator==(const TilePosition&) const = default;
};

// One map tile. Numbers are held wide so that a value that does not fit its byte width is
// refused by the writer instead of wrapping silently. num_deltas and num_intersections must
// equal the lengths of their sequences (the writer refuses a record where they differ).
struct TileRecord {
    int base_terrain = 0;        // 8-bit terrain id
    int variant = 0;             // 8-bit, below VARIANT_TABLE[base_terrain]
    int road_kind = 0;           // 8-bit, 0 none, 1 cobblestone, 2 dirt, 3 gravel
    int mountain_kind = 0;       // 8-bit, 0 to 2
    int has_road = 0;            // 8-bit, any value
    std::int64_t cave_data = 0;  // 32-bit (16-bit at format level 3)
    int num_deltas = 0;
    std::vector<DeltaEntry> deltas;
    int num_intersections = 0;
    std::vector<IntersectionEntry> intersections;
    // Set only by parse_tile; the writer ignores it.
    std::optional<TilePosition> position;

    bool operator==(const TileRecord&) const = default;
};

// cave_data of a record read at a format level whose layout has no cave field.
inline constexpr std::int64_t CAVE_DATA_ABSENT = 524288;

// Little-endian reader over a byte buffer it does not own. `b` is the buffer, `p` the offset
// of the next byte; callers read `p` to learn where a record ended and may set it. A read
// past the end of `b` throws the map file's EndOfDataError ("want 4 bytes at pos 96, only 3
// left") and leaves `p` unchanged.
struct TerrainStream {
    std::string_view b;
    std::size_t p = 0;

    explicit TerrainStream(std::string_view buf, std::size_t pos = 0) : b(buf), p(pos) {}
    explicit TerrainStream(std::span<const std::uint8_t> buf, std::size_t pos = 0)
        : b(reinterpret_cast<const char*>(buf.data()), buf.size()), p(pos) {}

    std::uint32_t u8();
    std::uint32_t u16();
    std::uint32_t u32();

private:
    void need(std::size_t n) const;
};

// Tile format level 0 to 4 of a scenario sub-version number.
int cad60_normalize(std::int64_t sub_version);

// Reads one record at s.p in the layout of format level `sub_version_normalized` and leaves
// s.p just past it. A field out of its range throws TileFieldError with a message such as
// "@1000: base_terrain=25 >= 19" (s.p then stands just past the offending byte); a buffer
// that ends inside the record throws the reader's EndOfDataError.
TileRecord parse_tile(TerrainStream& s, int sub_version_normalized);

// parse_tile without exceptions: the record, or nothing where parse_tile would throw (s.p
// then stands where parse_tile leaves it). The same rules, from the same code.
std::optional<TileRecord> try_parse_tile(TerrainStream& s, int sub_version_normalized);

// Whether a whole record reads at s.p under parse_tile's rules; when it does, s.p is left
// just past it. Builds no record, so it suits a search over many candidate offsets.
bool tile_fits(TerrainStream& s, int sub_version_normalized);

// The bytes of `t` in the layout of format level `sub_version_normalized`. Applies none of
// the parser's range checks, but throws core::FormatError when a value does not fit its byte
// width or a count differs from its sequence's length.
std::string encode_tile(const TileRecord& t, int sub_version_normalized);
// The same bytes appended to `out` (nothing is appended when it throws).
void append_tile(std::string& out, const TileRecord& t, int sub_version_normalized);

// A plain tile: the given terrain and variant, every other number 0, no overlays, no
// position. Checks nothing.
TileRecord make_uniform_tile(int base_terrain = TERRAIN_WATER, int variant = 0);
// Turns `t` into make_uniform_tile(base_terrain, variant) in place, keeping the storage of
// its lists (for painting many tiles).
void make_uniform(TileRecord& t, int base_terrain, int variant = 0);

// Result of reading a terrain section: the records read (positions are offsets into the
// payload), the reader's offset when the walk stopped, and the text of the range error that
// stopped it, if any.
struct TerrainSection {
    std::vector<TileRecord> tiles;
    std::size_t end_pos = 0;
    std::optional<std::string> error;
};

// Reads records from `start` while the reader's offset is below `end` (the last record may
// run past `end`). A record with a field out of range ends the walk with its message as
// `error`; a record that runs past the end of `d` throws the reader's EndOfDataError.
// `sub_version` is the scenario sub-version, not yet normalized.
TerrainSection parse_terrain_section(std::string_view d, std::size_t start, std::size_t end,
                                     std::int64_t sub_version);

// The concatenation of every record's bytes, in order (core::FormatError as encode_tile).
std::string encode_terrain_section(std::span<const TileRecord> tiles, std::int64_t sub_version);

// --- Developer tool: tries the codec on a small one-level map file. ---

// Elevation bytes that end the payload of a small one-level map, and the sub-version whose
// tile layout the tool reads.
inline constexpr std::int64_t TOOL_ELEVATION_SIZE_S = 3117;
inline constexpr std::int64_t TOOL_SUB_VERSION = 29;

// Map file the tool opens when it is given no path (in the working folder).
inline constexpr std::string_view TOOL_DEFAULT_MAP = "sample.h4c";

// The tool's report from the expected layout on, for a payload whose object list ends at
// `objects_end`: it searches start offsets -50..49 around that end for a terrain section
// ending exactly where the trailing elevation block begins (or, failing that, for the
// longest decode), prints tile statistics and checks the byte-for-byte round trip.
// Throws when no start lies inside the payload and when a tile runs past its end.
void report_terrain_section(std::string_view payload, std::int64_t objects_end, std::ostream& out);

// Object count of a payload and the offset of the first object record, or two absent values.
struct ObjectCount {
    std::optional<std::uint32_t> count;
    std::optional<std::size_t> start;
};
using ObjectCountSearch = ObjectCount (*)(std::string_view payload);

// The whole tool on the map file at `path`: reads and decompresses it, finds the object list
// with `find_num_objects` and the object scanner, then prints the report above. Lines are
// printed as they come; a failure throws with the lines before it already written.
void run_tool(const std::filesystem::path& path, ObjectCountSearch find_num_objects, std::ostream& out);

}  // namespace brimsolt::mapfile::terrain_unpacker
