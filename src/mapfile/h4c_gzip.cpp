/*
 * Reads a whole file into memory and turns gzip data into its contents and back. The caller cuts
 * off whatever stands in front of the gzip data, because gunzip expects a member at its first
 * byte. Unpacking goes through zlib in chunks, packing is passed on to core::gzip_member, and
 * failures come out as core errors, so callers need no zlib or stream handling of their own.
 */
#include "mapfile/h4c_gzip.hpp"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "core/errors.hpp"
#include "core/gzip.hpp"

namespace brimsolt::mapfile::h4c_gzip {

namespace {

// zlib sets msg for some errors and leaves it null for others, hence the fallback on the number.
// The text is copied, so the result outlives the stream.
std::string zlib_message(const z_stream& zs, int rc) {
    if (zs.msg != nullptr) return zs.msg;
    return "zlib error " + std::to_string(rc);
}

}  // namespace

std::string read_file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // Saved at once, because the exists() call below may change errno.
        const int err = errno;
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) {
            throw core::FileNotFoundError("No such file or directory: " + path.string());
        }
        throw core::IoError("cannot read " + path.string() + ": " + std::strerror(err));
    }
    // A folder opens like a file here; reading it then fails inside the stream library.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        // The open succeeded, so errno says nothing about the folder; the message is built from
        // EISDIR instead.
        throw core::IoError("cannot read " + path.string() + ": " + std::strerror(EISDIR));
    }
    try {
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.bad()) return data;
    } catch (const std::ios_base::failure&) {
    }
    throw core::IoError("cannot read " + path.string());
}

// Each pass of the outer loop unpacks one member and appends it to the same output, so max_size
// limits the sum of the members, not each one.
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
        // pos is never past the end, so the subtraction cannot wrap. Empty input fails here, and
        // so do non-zero bytes behind a member that do not start another.
        if (data.size() - pos < 2 || static_cast<unsigned char>(data[pos]) != 0x1F ||
            static_cast<unsigned char>(data[pos + 1]) != 0x8B) {
            throw core::FormatError("Not a gzipped file");
        }
        z_stream zs{};
        // Adding 16 to the window bits makes zlib expect a gzip header and trailer and check the
        // trailer's checksum and length.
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
                // Z_BUF_ERROR means that inflate could make no progress. The output chunk is empty
                // on each call, so what is lacking is input.
                std::string msg = rc == Z_BUF_ERROR
                                      ? "Compressed file ended before the end-of-stream marker "
                                        "was reached"
                                      : "invalid gzip data: " + zlib_message(zs, rc);
                inflateEnd(&zs);
                throw core::FormatError(msg);
            }
            const std::size_t got = sizeof chunk - zs.avail_out;
            // Checked before the append, so the output never grows past max_size, however small
            // the compressed data is.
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
        // What zlib left unread starts behind this member's trailer: with 100 bytes of data and 30
        // left, the next look is at offset 70.
        pos = data.size() - zs.avail_in;
        inflateEnd(&zs);
        first = false;
    }
    return out;
}

std::string gzip(std::string_view payload, std::uint32_t mtime) { return core::gzip_member(payload, 6, mtime); }

}  // namespace brimsolt::mapfile::h4c_gzip
