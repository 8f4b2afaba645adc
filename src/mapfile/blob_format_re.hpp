// Object records of the plain layout (flag 0): the head of position, flag, name and three
// (id, name) pairs, the body layout version and an opaque body. The reader splits a record
// into an ObjectBlob; the developer tool beside it summarises and hex-dumps the sample
// records of one object type at a time.
//
// Record head (all numbers little-endian and unsigned; a text is a u16 byte count and that
// many CP1251 bytes): u32 row, u32 col, u32 level, u8 flag, name, u16 must-be-zero, then
// (u16 id, text) for type, subtype and biome, then u16 int_ver; the body runs to the end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimsolt::mapfile::blob_format_re {

// The code page of every text in a record.
inline constexpr std::string_view CP = "cp1251";

// One record split into its fields. Texts are UTF-8; body and full are raw bytes.
struct ObjectBlob {
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    std::uint32_t level = 0;
    std::uint32_t flag = 0;
    std::string name;
    std::string type;
    std::string subtype;
    std::string biome;
    std::uint32_t idA = 0;
    std::uint32_t idB = 0;
    std::uint32_t idC = 0;
    std::uint32_t int_ver = 0;
    std::size_t header_end = 0;  // offset of the first body byte
    std::string body;
    std::string file_name;
    std::string full;  // the whole record as given

    // The body as two lower-case hex digits a byte, joined by `sep`.
    std::string body_hex(std::string_view sep = " ") const;

    friend bool operator==(const ObjectBlob&, const ObjectBlob&) = default;
};

// The record held by `b`, or none when `b` is no record of the plain layout (too short, a
// flag other than 0, a text running past the end or holding the byte 0x98, a non-zero
// must-be-zero field, a missing id, length or int_ver). Never fails.
std::optional<ObjectBlob> parse_blob(std::string_view b, std::string_view file_name = {});

// The folder of sample records, one sub-folder per object type holding one record per
// ".bin" file: $BRIMSOLT_RECORD_SAMPLES when set, else "object_samples" in the program
// folder. A developer setting; the program itself never reads it.
std::filesystem::path ROOT();

// The records of the type's sample folder under `root`: its "*.bin" files (letter case
// ignored) in ascending order of their lower-cased names; files that cannot be read or
// parsed are skipped. Empty when the folder does not exist.
std::vector<ObjectBlob> load_type(const std::string& type_name, const std::filesystem::path& root);
std::vector<ObjectBlob> load_type(const std::string& type_name);

// How many leading (trailing) body bytes all records share; 0 for no records.
std::size_t common_prefix(const std::vector<ObjectBlob>& blobs);
std::size_t common_suffix(const std::vector<ObjectBlob>& blobs);

// The dump of one record: a "# file" line, a line of names, version and body length, then
// one line per `width` body bytes (offset, hex column, printable characters). No newline
// after the last line. ValueError when width is 0.
std::string hex_dump_blob(const ObjectBlob& b, std::size_t width = 32);

// The analysis tool: for each type name (all sub-folders of `root` in code order when none
// is given) a summary line and the dumps of its first three records. The folder listing's
// failure (no `root`) passes out.
void main(const std::vector<std::string>& type_names, std::ostream& out, const std::filesystem::path& root);

}  // namespace brimsolt::mapfile::blob_format_re
