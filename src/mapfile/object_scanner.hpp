// Walking the object list of a map payload. The file stores neither where the object count
// stands nor how long a record is; these pure functions read record headers and bases and
// find where a record of unstated length ends by searching for the next plausible header.
// The army records this program writes (compact guards and starting heroes) have layouts
// that fix their length: they are delimited exactly, and count as record starts wherever
// they stand. A walk of a given number of records takes the split into exactly that many
// records that reads best, so that a header look-alike inside a body does not end it.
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

// More object records than any map holds: the document's and the batch scan's bound on a
// count. The largest maps of the built-in templates hold under 8000 records.
inline constexpr std::uint32_t MAX_OBJECT_COUNT = 80000;

// Army records whose layout fixes their length.
enum class Layout {
    // A compact guard: flag 1 and the army header 01 09 00 06 00 00 00 from byte 12, n stacks
    // of 01 00, a u16 creature and a u32 count (a 00 byte between two stacks), one FF per
    // empty slot of seven, 00 00 00, and the fixed 136-byte tail: 164 + 8n bytes.
    compact_guard,
    // A starting hero: flag 1, the u16 record kind 1, the owner byte, five zero bytes, the
    // portrait FF FF, the class and the specialty FF: HERO_RECORD_SIZE bytes in all.
    hero,
};
inline constexpr std::size_t HERO_RECORD_SIZE = 64;

struct KnownRecord {
    Layout layout;
    std::size_t size;
};

// The header that opens every object record: row, column and level (u32 each), then the
// flag byte (1 for an army, 0 for a record with a base).
inline constexpr std::size_t RECORD_HEADER_SIZE = 13;
struct RecordHeader {
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    std::uint32_t level = 0;
    std::uint32_t flag = 0;
    friend bool operator==(const RecordHeader&, const RecordHeader&) = default;
};
// The header of the record at p; EndOfDataError when fewer than 13 bytes follow p.
RecordHeader record_header(std::string_view d, std::size_t p = 0);

// The layout and length of the record at p when it is one of those above, else none.
std::optional<KnownRecord> known_record(std::string_view d, std::size_t p);

// Whether a plausible record header starts at p: row and column at most max_coord, level
// at most 5, and either flag 0 or 1 with a name of 1 to 128 bytes whose first byte is
// printable ASCII, or a record of a known layout.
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
    std::optional<Layout> layout;      // an army of a known layout: delimited exactly
    std::optional<std::string> error;  // "couldn't parse base"
    std::optional<Base> base;          // present when the base was read
    bool unknown_body = false;
    std::size_t end = 0;
};

// Bytes the forward search for the next header looks at, from where it starts.
inline constexpr std::size_t DEFAULT_MAX_SCAN = 20000;

// The offsets of `d` where looks_like_header(d, p, max_coord) holds, each block of offsets
// worked out once on first use, so that many walks over the same bytes (one per candidate
// object count) search for record ends without reading the bytes again. `d` must outlive
// the index; one index serves one thread.
class HeaderIndex {
public:
    HeaderIndex(std::string_view d, std::uint32_t max_coord);

    std::string_view data() const { return d_; }
    std::uint32_t max_coord() const { return max_coord_; }
    // What forward_scan_next_header(data(), start, max_coord(), max_scan) answers.
    std::size_t next_header(std::size_t start, std::size_t max_scan = DEFAULT_MAX_SCAN) const;

private:
    const std::uint64_t& word(std::size_t w) const;

    std::string_view d_;
    std::uint32_t max_coord_;
    std::size_t limit_;  // headers are looked for below this offset
    mutable std::vector<std::uint64_t> bits_;
    mutable std::vector<bool> filled_;  // per block of offsets
};

// Where the record that starts at p ends, as scan_objects delimits it, and whether that end
// was searched for (an army, a body of unstated length, a base that does not parse); the
// index must be over `d`, and p + 13 within it. Builds nothing, for walks that only need
// the ends.
struct RecordEnd {
    std::size_t end = 0;
    bool searched = false;
};
RecordEnd record_end(std::string_view d, std::size_t p, const HeaderIndex& index);

// How n records lie from `start` in the indexed bytes: the end of each, or none when no split
// within the search's reach has n records (and, with to_end, ends exactly at the end of the
// bytes, a last record of unstated length running up to it).
//
// A record of a known layout and a record whose body version is 0 end where their layout
// says; any other record ends at one of the plausible headers behind it within the forward
// search's window, up to the first record of a known layout, or at the window's end when
// there is none. A record reads when it starts with a plausible header and is an army (one
// that opens like a compact guard only with that layout) or has a base that parses and
// names a type. Among the splits, the walk of the forward search
// (every such record ending at the first header) is taken when every record reads; else the
// same walk passing over the headers whose records do not read, when every record reads;
// else the split with the fewest records that do not read, then the fewest headers passed
// over, then the earliest record passing one over. Past 64 such repairs that search gives up,
// and the forward search's walk is taken when it has n records.
std::optional<std::vector<std::size_t>> split_records(const HeaderIndex& index, std::size_t start,
                                                      std::size_t n, bool to_end);

// Whether every record between `start` and the given ends reads (as split_records counts it).
bool every_record_reads(std::string_view d, std::size_t start, const std::vector<std::size_t>& ends,
                        std::uint32_t max_coord);

// Walks up to num_objects records from start_pos; returns the entries and the position
// reached (the last entry's end, or start_pos). The records are those of split_records
// without an end; when fewer than num_objects records fit, the forward search's walk as
// far as the data reaches.
std::pair<std::vector<ScanEntry>, std::size_t> scan_objects(
    std::string_view d, std::size_t start_pos, std::size_t num_objects,
    std::uint32_t map_max_coord = DEFAULT_SCAN_MAX_COORD);

// The first offset from `start` (within max_scan bytes, never in the last 15 bytes of d)
// where looks_like_header holds; otherwise the end of that window, or start.
std::size_t forward_scan_next_header(std::string_view d, std::size_t start,
                                     std::uint32_t max_coord = DEFAULT_SCAN_MAX_COORD,
                                     std::size_t max_scan = DEFAULT_MAX_SCAN);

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
