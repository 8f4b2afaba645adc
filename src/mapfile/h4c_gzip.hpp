// Reading map files and the gzip streams that carry their payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace brimsolt::mapfile::h4c_gzip {

// Largest payload a map file may decompress to: far above the largest real map (an XL map
// with two levels holds a few megabytes), so that a crafted file cannot exhaust memory.
inline constexpr std::size_t MAX_PAYLOAD_BYTES = std::size_t{64} << 20;

// The whole file. core::FileNotFoundError when it does not exist, core::IoError otherwise.
std::string read_file_bytes(const std::filesystem::path& path);

// The contents of one or more gzip members, one after the other (zero padding behind the
// last member is allowed). core::FormatError for data that is not gzip, is cut short, fails
// its checksum, or decompresses to more than `max_size` bytes.
std::string gunzip(std::string_view data, std::size_t max_size = MAX_PAYLOAD_BYTES);

// One gzip member holding `payload`, compressed at level 6 with a fixed header: no name or
// other optional field, the given modification time, extra flags 0, operating system 255.
std::string gzip(std::string_view payload, std::uint32_t mtime = 0);

}  // namespace brimsolt::mapfile::h4c_gzip
