#include "mapfile/h4c_gzip.hpp"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "core/errors.hpp"

namespace brimsolt::mapfile::h4c_gzip {

namespace {

std::string zlib_message(const z_stream& zs, int rc) {
    if (zs.msg != nullptr) return zs.msg;
    return "zlib error " + std::to_string(rc);
}

void put_u32le(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::string read_file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int err = errno;
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) {
            throw core::FileNotFoundError("No such file or directory: " + path.string());
        }
        throw core::IoError("cannot read " + path.string() + ": " + std::strerror(err));
    }
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw core::IoError("cannot read " + path.string());
    return data;
}

std::string gunzip(std::string_view data, std::size_t max_size) {
    std::string out;
    std::size_t pos = 0;
    bool first = true;
    while (true) {
        if (!first) {
            // Behind a member: nothing, zero padding, or the next member.
            std::size_t rest = pos;
            while (rest < data.size() && data[rest] == '\0') ++rest;
            if (rest == data.size()) break;
            pos = rest;
        }
        if (data.size() - pos < 2 || static_cast<unsigned char>(data[pos]) != 0x1F ||
            static_cast<unsigned char>(data[pos + 1]) != 0x8B) {
            throw core::FormatError("Not a gzipped file");
        }
        z_stream zs{};
        if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) throw core::FormatError("zlib init failed");
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + pos));
        zs.avail_in = static_cast<uInt>(data.size() - pos);
        char chunk[1 << 16];
        int rc = Z_OK;
        while (rc != Z_STREAM_END) {
            zs.next_out = reinterpret_cast<Bytef*>(chunk);
            zs.avail_out = sizeof chunk;
            rc = inflate(&zs, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) {
                std::string msg = rc == Z_BUF_ERROR
                                      ? "Compressed file ended before the end-of-stream marker "
                                        "was reached"
                                      : "invalid gzip data: " + zlib_message(zs, rc);
                inflateEnd(&zs);
                throw core::FormatError(msg);
            }
            const std::size_t got = sizeof chunk - zs.avail_out;
            if (out.size() + got > max_size) {
                inflateEnd(&zs);
                throw core::FormatError("map payload larger than " + std::to_string(max_size) +
                                        " bytes");
            }
            out.append(chunk, got);
            if (rc == Z_OK && zs.avail_in == 0 && got == 0) {
                inflateEnd(&zs);
                throw core::FormatError(
                    "Compressed file ended before the end-of-stream marker was reached");
            }
        }
        pos = data.size() - zs.avail_in;
        inflateEnd(&zs);
        first = false;
    }
    return out;
}

std::string gzip(std::string_view payload, std::uint32_t mtime) {
    std::string out("\x1F\x8B\x08\x00", 4);
    put_u32le(out, mtime);
    out.push_back('\x00');
    out.push_back('\xFF');
    z_stream zs{};
    if (deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw core::IoError("zlib init failed");
    }
    const std::size_t head = out.size();
    out.resize(head + deflateBound(&zs, static_cast<uLong>(payload.size())));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.data()));
    zs.avail_in = static_cast<uInt>(payload.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + head);
    zs.avail_out = static_cast<uInt>(out.size() - head);
    const int rc = deflate(&zs, Z_FINISH);
    const std::size_t written = zs.total_out;
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw core::IoError("compression failed");
    out.resize(head + written);
    const auto crc = crc32(0L, reinterpret_cast<const Bytef*>(payload.data()),
                           static_cast<uInt>(payload.size()));
    put_u32le(out, static_cast<std::uint32_t>(crc));
    put_u32le(out, static_cast<std::uint32_t>(payload.size() & 0xFFFFFFFFu));
    return out;
}

}  // namespace brimsolt::mapfile::h4c_gzip
