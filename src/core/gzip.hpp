// Writing one gzip member (RFC 1952): the one compressor behind map files and scrambled data
// files, which differ only in level and time stamp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brimsolt::core {

// `plain` as one gzip member: a header with no name or other optional field, the given
// modification time, extra flags 2 at level 9 (else 0) and operating system 255, then the
// deflate stream at `level`, the CRC-32 and the length. InternalError when zlib fails.
std::string gzip_member(std::string_view plain, int level, std::uint32_t mtime);

}  // namespace brimsolt::core
