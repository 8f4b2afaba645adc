/*
 * Reads data files that lie on disk either plain or scrambled, as gzip data XORed with a SHA-256
 * stream made from a key. A read looks for the twin first, takes it through decrypt and the gzip
 * reader, and the JSON readers then check UTF-8 and parse. While a ReadOnce lives, its thread
 * keeps a memo from which read_bytes and the JSON readers reuse their first result for a path.
 * read_json_kept adds a store for the whole process, guarded by a lock and compared with the
 * content just read.
 */
#include "data/rmg_data.hpp"

#include <openssl/evp.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <unordered_map>

#include "core/errors.hpp"
#include "core/gzip.hpp"
#include "core/text.hpp"

#ifndef BRIMSOLT_DATA_KEY
#error "BRIMSOLT_DATA_KEY must be set by the build"
#endif

namespace brimsolt::data::rmg_data {

namespace fs = std::filesystem;

namespace {

using detail::Key;

constexpr std::uint8_t GZIP_ID1 = 0x1f;
constexpr std::uint8_t GZIP_ID2 = 0x8b;
constexpr std::uint8_t GZIP_DEFLATE = 8;
constexpr std::uint8_t FLAG_HCRC = 0x02;
constexpr std::uint8_t FLAG_EXTRA = 0x04;
constexpr std::uint8_t FLAG_NAME = 0x08;
constexpr std::uint8_t FLAG_COMMENT = 0x10;

const char* const ENDED_EARLY = "Compressed file ended before the end-of-stream marker was reached";

std::array<std::uint8_t, 32> sha256(const void* data, std::size_t size) {
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    if (EVP_Digest(data, size, digest.data(), &length, EVP_sha256(), nullptr) != 1 || length != 32) {
        throw core::InternalError("SHA-256 failed");
    }
    return digest;
}

// An error of the system, such as a folder that may not be searched, counts as absent.
bool exists_quietly(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec) && !ec;
}

// Reads the whole file; the failure names the file and says why, as the system does.
std::string read_file(const fs::path& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        int err = errno;
        std::string message = std::string(std::strerror(err)) + ": " + core::quote(path.string());
        if (err == ENOENT) throw core::FileNotFoundError(message);
        throw core::IoError(message);
    }
    std::string content;
    char buffer[1 << 16];
    for (;;) {
        std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        content.append(buffer, got);
        // A short count means either the end or an error, and ferror tells which. A file of
        // exactly 65536 bytes takes a second read, which gets 0.
        if (got < sizeof buffer) {
            if (std::ferror(file.get())) {
                int err = errno;
                throw core::IoError(std::string(std::strerror(err)) + ": " + core::quote(path.string()));
            }
            break;
        }
    }
    return content;
}

// Lowest byte first: 01 02 00 00 gives 513. The inner cast keeps a byte above 127 from being
// sign-extended. The caller makes sure that four bytes lie at `at`.
std::uint32_t le32(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24;
}

std::string hex_bytes(std::string_view bytes) {
    static const char* const digits = "0123456789abcdef";
    std::string out;
    for (char ch : bytes) {
        auto b = static_cast<std::uint8_t>(ch);
        out += "\\x";
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Reads one gzip member header starting at `pos`; returns the position of its deflate data.
std::size_t read_member_header(std::string_view s, std::size_t pos) {
    auto need = [&](std::size_t count) {
        if (s.size() - pos < count) throw core::FormatError(ENDED_EARLY);
    };
    std::size_t avail = s.size() - pos;
    if (avail < 2 || static_cast<std::uint8_t>(s[pos]) != GZIP_ID1 ||
        static_cast<std::uint8_t>(s[pos + 1]) != GZIP_ID2) {
        throw core::IoError("Not a gzipped file (" + hex_bytes(s.substr(pos, 2)) + ")");
    }
    pos += 2;
    need(1);
    if (static_cast<std::uint8_t>(s[pos]) != GZIP_DEFLATE) throw core::IoError("Unknown compression method");
    pos += 1;
    need(7);
    auto flags = static_cast<std::uint8_t>(s[pos]);
    pos += 7;  // flags, time stamp, extra flags, operating system
    // The optional parts come in the order the format fixes: extra field, name, comment, header
    // checksum. Skipping them in another order would misplace the start of the deflate data.
    if (flags & FLAG_EXTRA) {
        need(2);
        std::size_t length = static_cast<std::uint8_t>(s[pos]) | static_cast<std::uint8_t>(s[pos + 1]) << 8;
        pos += 2;
        need(length);
        pos += length;
    }
    for (std::uint8_t field : {FLAG_NAME, FLAG_COMMENT}) {
        if (!(flags & field)) continue;
        for (;;) {
            need(1);
            if (s[pos++] == '\0') break;
        }
    }
    if (flags & FLAG_HCRC) {
        need(2);
        pos += 2;
    }
    return pos;
}

struct Inflater {
    z_stream z{};
    Inflater() {
        // Negative window bits select raw deflate, because read_member_header has already consumed
        // the gzip header and gzip_decompress checks the trailer itself.
        const int init = inflateInit2(&z, -MAX_WBITS);
        if (init == Z_MEM_ERROR) throw std::bad_alloc();
        if (init != Z_OK) throw core::InternalError("zlib inflate init failed");
    }
    ~Inflater() { inflateEnd(&z); }
};

}  // namespace

namespace detail {

Key make_key(std::string_view material) { return sha256(material.data(), material.size()); }

const Key& key() {
    static const Key value = make_key(BRIMSOLT_DATA_KEY);
    return value;
}

// Block i is the SHA-256 of the key followed by i as eight bytes, lowest first. Each block is
// written whole, hence the 32 spare bytes: for n = 40 two blocks fill 64 of 72 bytes and the tail
// is cut off.
std::string keystream(const Key& key, std::size_t n) {
    std::string out(n + 32, '\0');
    std::array<std::uint8_t, 40> block{};
    std::memcpy(block.data(), key.data(), key.size());
    // One digest context serves every block of the stream.
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx) throw core::InternalError("SHA-256 failed");
    const EVP_MD* md = EVP_sha256();
    std::uint64_t counter = 0;
    for (std::size_t filled = 0; filled < n; filled += 32, ++counter) {
        for (int i = 0; i < 8; ++i) block[32 + i] = static_cast<std::uint8_t>(counter >> (8 * i));
        unsigned int length = 0;
        if (EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
            EVP_DigestUpdate(ctx.get(), block.data(), block.size()) != 1 ||
            EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data() + filled), &length) != 1 ||
            length != 32) {
            throw core::InternalError("SHA-256 failed");
        }
    }
    out.resize(n);
    return out;
}

// XOR undoes itself, so the same call with the same key scrambles and unscrambles.
std::string xor_stream(const Key& key, std::string_view data) {
    std::string out = keystream(key, data.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ data[i]);
    return out;
}

std::string gzip_compress(std::string_view plain, std::uint32_t mtime) { return core::gzip_member(plain, 9, mtime); }

// Joins the content of all members; empty input gives empty output. max_size bounds the sum over
// the members, not each one.
std::string gzip_decompress(std::string_view s, std::size_t max_size) {
    std::string out;
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t start = out.size();
        pos = read_member_header(s, pos);
        Inflater inf;
        inf.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data() + pos));
        inf.z.avail_in = static_cast<uInt>(s.size() - pos);
        char buffer[1 << 16];
        int rc;
        do {
            inf.z.next_out = reinterpret_cast<Bytef*>(buffer);
            inf.z.avail_out = sizeof buffer;
            rc = inflate(&inf.z, Z_NO_FLUSH);
            if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT) {
                throw core::FormatError(std::string("Error -3 while decompressing data: ") +
                                        (inf.z.msg ? inf.z.msg : "invalid data"));
            }
            if (rc == Z_MEM_ERROR) throw std::bad_alloc();
            const std::size_t got = sizeof buffer - inf.z.avail_out;
            // Written as a subtraction so that no sum can overflow; out is kept within max_size,
            // so the difference does not wrap. With a limit of 100 and 60 bytes out, 40 more pass
            // and 41 fail.
            if (got > max_size - out.size()) {
                throw core::FormatError("decompressed data larger than " + std::to_string(max_size) + " bytes");
            }
            out.append(buffer, got);
            // Input used up with room left in the buffer means a cut stream. With the buffer full,
            // inflate may still hold output, so the loop goes on.
            if (rc == Z_BUF_ERROR || (rc == Z_OK && inf.z.avail_in == 0 && inf.z.avail_out != 0)) {
                throw core::FormatError(ENDED_EARLY);
            }
        } while (rc != Z_STREAM_END);
        // Inflate stops at the end of the deflate data, so what it left unread starts with the
        // trailer: four bytes of checksum, then four of length.
        pos = s.size() - inf.z.avail_in;
        if (s.size() - pos < 8) throw core::FormatError(ENDED_EARLY);
        std::string_view content(out.data() + start, out.size() - start);
        auto crc = static_cast<std::uint32_t>(
            crc32(0L, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
        std::uint32_t stored_crc = le32(s, pos);
        if (crc != stored_crc) {
            char text[64];
            std::snprintf(text, sizeof text, "CRC check failed 0x%x != 0x%x", stored_crc, crc);
            throw core::IoError(text);
        }
        if (le32(s, pos + 4) != static_cast<std::uint32_t>(content.size())) {
            throw core::IoError("Incorrect length of data produced");
        }
        // Zero bytes after a member are padding and must not be taken for the start of another.
        pos += 8;
        while (pos < s.size() && s[pos] == '\0') ++pos;
    }
    return out;
}

std::string encrypt_with(const Key& key, std::string_view plain, std::uint32_t mtime) {
    // Compression has to come first, since scrambled bytes have next to no repetition left to
    // compress.
    return xor_stream(key, gzip_compress(plain, mtime));
}

std::string decrypt_with(const Key& key, std::string_view scrambled) {
    return gzip_decompress(xor_stream(key, scrambled));
}

}  // namespace detail

fs::path twin(const fs::path& path) {
    fs::path out = path;
    out += std::string(ENC_EXT);
    return out;
}

std::string encrypt(std::string_view plain) {
    // The time goes into the gzip header, so the same text gives other bytes a second later;
    // decrypt skips over it.
    auto now = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch()).count();
    return detail::encrypt_with(detail::key(), plain, static_cast<std::uint32_t>(now));
}

std::string decrypt(std::string_view scrambled) { return detail::decrypt_with(detail::key(), scrambled); }

namespace {

// The results kept by the thread's outermost ReadOnce; null outside one.
struct ReadMemo {
    // Keyed by the path as spelled, so two spellings of one file are read separately.
    std::unordered_map<std::string, std::string> bytes;
    std::unordered_map<std::string, std::shared_ptr<const core::Json>> json;
};
thread_local ReadMemo* read_memo = nullptr;

std::string read_bytes_from_disk(const fs::path& path) {
    fs::path enc = twin(path);
    // The twin wins when both files exist, and its errors pass on without a try of the plain file.
    if (exists_quietly(enc)) return decrypt(read_file(enc));
    return read_file(path);
}

// The content of the data file at `path` parsed as read_json parses it.
core::Json parse_data_text(const std::string& bytes, const fs::path& path) {
    if (!core::is_valid_utf8(bytes)) {
        throw core::ValueError("data file is not valid UTF-8: " + core::quote(path.string()));
    }
    // The JSON reader would skip a byte-order mark; a data file must not carry one.
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
        throw core::ValueError("data file begins with a byte-order mark: " + core::quote(path.string()));
    }
    const auto not_json = [&](const std::exception& e) {
        return core::ValueError("data file is not valid JSON: " + core::quote(path.string()) + ": " + e.what());
    };
    try {
        return core::parse_json(bytes);
    } catch (const core::Json::exception& e) {
        throw not_json(e);
    } catch (const core::JsonTooDeep& e) {
        throw not_json(e);
    }
}

core::Json parse_data_json(const fs::path& path) { return parse_data_text(read_bytes(path), path); }

// The values read_json_kept keeps, by path, with the content each was parsed from.
struct KeptValues {
    std::mutex lock;
    std::unordered_map<std::string, std::pair<std::string, std::shared_ptr<const core::Json>>> by_path;
};
KeptValues& kept_values() {
    static KeptValues kept;
    return kept;
}

}  // namespace

// A nested ReadOnce only joins the memo, and its destructor leaves it alone. The pointer is per
// thread, so an object has to be destroyed on the thread that made it, and the outermost one last.
ReadOnce::ReadOnce() : outermost_(read_memo == nullptr) {
    if (outermost_) read_memo = new ReadMemo;
}

ReadOnce::~ReadOnce() {
    if (!outermost_) return;
    delete read_memo;
    read_memo = nullptr;
}

std::string read_bytes(const fs::path& path) {
    if (!read_memo) return read_bytes_from_disk(path);
    const auto found = read_memo->bytes.find(path.string());
    if (found != read_memo->bytes.end()) return found->second;
    // A read that throws stores nothing, so the next call tries the disk again.
    std::string bytes = read_bytes_from_disk(path);
    read_memo->bytes.emplace(path.string(), bytes);
    return bytes;
}

core::Json read_json(const fs::path& path) {
    if (!read_memo) return parse_data_json(path);
    // Copies the shared value, so the caller may change its own without touching the memo.
    return *read_json_shared(path);
}

std::shared_ptr<const core::Json> read_json_shared(const fs::path& path) {
    if (!read_memo) return std::make_shared<const core::Json>(parse_data_json(path));
    const auto found = read_memo->json.find(path.string());
    if (found != read_memo->json.end()) return found->second;
    auto value = std::make_shared<const core::Json>(parse_data_json(path));
    read_memo->json.emplace(path.string(), value);
    return value;
}

// Gets the content at every call and saves only the parsing: the kept value is returned when its
// text equals the present one, so a file seen to have changed is parsed anew.
std::shared_ptr<const core::Json> read_json_kept(const fs::path& path) {
    std::string bytes = read_bytes(path);
    KeptValues& kept = kept_values();
    {
        const std::lock_guard<std::mutex> hold(kept.lock);
        const auto found = kept.by_path.find(path.string());
        if (found != kept.by_path.end() && found->second.first == bytes) return found->second.second;
    }
    // Parsed outside the lock, so that a long parse does not hold up other files. Two threads may
    // both parse one file; the later store stays, and the shared pointers keep the earlier value
    // alive for its holders.
    auto value = std::make_shared<const core::Json>(parse_data_text(bytes, path));
    const std::lock_guard<std::mutex> hold(kept.lock);
    kept.by_path.insert_or_assign(path.string(), std::pair{std::move(bytes), value});
    return value;
}

bool exists(const fs::path& path) { return exists_quietly(path) || exists_quietly(twin(path)); }

std::optional<std::string> unreadable_reason(const fs::path& path, std::uintmax_t cap) {
    const fs::path enc = twin(path);
    // Picks the file that read_bytes_from_disk would read. For a twin, the size compared below is
    // thus that of the compressed data.
    const fs::path& file = exists_quietly(enc) ? enc : path;
    std::error_code ec;
    const fs::file_status st = fs::status(file, ec);
    // A missing file gives no reason, just like a readable one, so no value does not prove that
    // the file exists.
    if (ec || !fs::exists(st)) return std::nullopt;
    // Comes before the size, which is not well defined for other kinds of file.
    if (!fs::is_regular_file(st)) return std::string("it is not a regular file (a pipe, a device or a folder)");
    const std::uintmax_t size = fs::file_size(file, ec);
    // A file of exactly cap bytes passes, and so does one whose size cannot be determined.
    if (!ec && size > cap)
        return "it is " + std::to_string(size) + " bytes long, more than the " + std::to_string(cap) +
               " a template file may hold";
    return std::nullopt;
}

}  // namespace brimsolt::data::rmg_data
