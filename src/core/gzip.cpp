#include "core/gzip.hpp"

#include <zlib.h>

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
    if (deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw InternalError("zlib deflate init failed");
    const std::size_t head = out.size();
    out.resize(head + deflateBound(&zs, static_cast<uLong>(plain.size())));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    zs.avail_in = static_cast<uInt>(plain.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + head);
    zs.avail_out = static_cast<uInt>(out.size() - head);
    const int rc = deflate(&zs, Z_FINISH);
    const std::size_t written = zs.total_out;
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw InternalError("zlib deflate failed");
    out.resize(head + written);
    put_le32(out, static_cast<std::uint32_t>(
                      crc32(0L, reinterpret_cast<const Bytef*>(plain.data()), static_cast<uInt>(plain.size()))));
    put_le32(out, static_cast<std::uint32_t>(plain.size() & 0xFFFFFFFFu));
    return out;
}

}  // namespace brimsolt::core
