// Walking the object list of a map payload. The file stores neither where the object count
// stands nor how long a record is; these pure functions read record headers and bases and
// find where a record of unstated length ends by searching for the next plausible header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brimsolt::mapfile::object_scanner {

inline constexpr std::string_view CP = "cp1251";
// Coordinate bound of the forward search when the caller gives none.
inline constexpr std::uint32_t DEFAULT_SCAN_MAX_COORD = 80;

// Little-endian numbers at an offset; EndOfDataError past the end of `d`.
std::uint32_t u8(std::string_view d, std::size_t p);
std::uint32_t u16(std::string_view d, std::size_t p);
std::uint32_t u32(std::string_view d, std::size_t p);

// A u16 byte count (at most 256) and that many CP1251 bytes at p: (text, bytes used), or
// none when the count is too large, the bytes run past the end or hold the byte 0x98.
std::optional<std::pair<std::string, std::size_t>> try_lp_str(std::string_view d, std::size_t p);

// Whether a plausible record header starts at p: row and column at most max_coord, level
// at most 5, flag 0 or 1, a name of 1 to 128 bytes whose first byte is printable ASCII.
bool looks_like_header(std::string_view d, std::size_t p, std::uint32_t max_coord = 300);

struct Base {
    std::string name;
    std::uint32_t mbz = 0;
    std::vector<std::uint32_t> ids;
    std::vector<std::string> names;
    std::uint32_t int_ver = 0;
    std::size_t after_base_pos = 0;
};

// The fixed part of a non-army record; p is the offset just behind its 13-byte header.
std::optional<Base> parse_flag0_base(std::string_view d, std::size_t p);

struct ScanEntry {
    std::size_t idx = 0;
    std::size_t start = 0;
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    std::uint32_t lvl = 0;
    std::uint32_t flag = 0;
    bool army = false;
    std::optional<std::string> error;  // "couldn't parse base"
    std::optional<Base> base;          // present when the base was read
    bool unknown_body = false;
    std::size_t end = 0;
};

// Walks up to num_objects records from start_pos; returns the entries and the position
// reached (the last entry's end, or start_pos).
std::pair<std::vector<ScanEntry>, std::size_t> scan_objects(
    std::string_view d, std::size_t start_pos, std::size_t num_objects,
    std::uint32_t map_max_coord = DEFAULT_SCAN_MAX_COORD);

// The first offset from `start` (within max_scan bytes, never in the last 15 bytes of d)
// where looks_like_header holds; otherwise the end of that window, or start.
std::size_t forward_scan_next_header(std::string_view d, std::size_t start,
                                     std::uint32_t max_coord = DEFAULT_SCAN_MAX_COORD,
                                     std::size_t max_scan = 20000);

// The payload of the map file at `path`: everything after its 15 header bytes, gunzipped.
// Read and decompression failures pass out.
std::string read_map_payload(const std::filesystem::path& path);

// The sample-map object dump: reads the object count at payload offset 460, scans the
// records from offset 464 and reports the kinds of records walked, a type histogram, the
// body sizes of records with a body, the first five army records and the section's length.
// Failures to read or decompress the map, or a payload shorter than 464 bytes, pass out
// before anything is written.
void main(const std::filesystem::path& path, std::ostream& out);

// The map dumped when the tool is given none: $BRIMSOLT_SAMPLE_MAP when set, else
// "samples/sample.h4c" in the program folder (a developer setting).
std::filesystem::path SAMPLE_MAP();

}  // namespace brimsolt::mapfile::object_scanner
