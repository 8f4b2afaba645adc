#include "core/gzip.hpp"

#include <zlib.h>

#include <new>

#include "core/errors.hpp"

namespace brimsolt::core {
namespace {

void put_le32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::string gzip_member(std::string_view plain, int level, std::uint32_t mtime) {
    std::string out("\x1F\x8B\x08\x00", 4);
    put_le32(out, mtime);
    out.push_back(level == 9 ? '\x02' : '\x00');  // extra flags: maximum compression
    out.push_back('\xFF');                        // operating system: unknown
    z_stream zs{};
    const int init = deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    if (init == Z_MEM_ERROR) throw std::bad_alloc();
    if (init != Z_OK) throw InternalError("zlib deflate init failed");
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    zs.avail_in = static_cast<uInt>(plain.size());
    // The stream is taken a chunk at a time (deflate's output does not depend on the room it
    // is given): room for the bound of the whole would be zeroed and paged in for a stream
    // that is a small part of it.
    char chunk[1 << 14];
    int rc = Z_OK;
    do {
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof chunk;
        rc = deflate(&zs, Z_FINISH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        out.append(chunk, sizeof chunk - zs.avail_out);
    } while (rc != Z_STREAM_END);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw InternalError("zlib deflate failed");
    put_le32(out, static_cast<std::uint32_t>(
                      crc32(0L, reinterpret_cast<const Bytef*>(plain.data()), static_cast<uInt>(plain.size()))));
    put_le32(out, static_cast<std::uint32_t>(plain.size() & 0xFFFFFFFFu));
    return out;
}

}  // namespace brimsolt::core
