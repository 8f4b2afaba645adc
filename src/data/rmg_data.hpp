// Reading data files in their plain or scrambled form.
//
// A data file lies on disk either under its own name or scrambled under its own name with
// ".enc" appended (its twin). The scrambled form is the content as one gzip stream, XOR-ed
// with a keystream of SHA-256 blocks in counter mode over a 32-byte key fixed by the build.
// Readers get the content and never learn which form was on disk; the twin wins whenever it
// exists. Nothing is cached beyond a ReadOnce scope (read_json_kept aside, which still reads the
// content on every call): outside one every call reads the disk anew.
//
// Failures: a missing file is core::FileNotFoundError naming the plain name; a file that
// cannot be read, and descrambled bytes that are no gzip stream or fail its check value or
// length, are core::IoError; a compressed stream that ends early or holds invalid data is
// core::FormatError (the decompressor's own kind), and so is content larger than
// MAX_CONTENT_BYTES; text that is not UTF-8, not JSON or nested deeper than
// core::MAX_JSON_DEPTH is core::ValueError.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace brimsolt::data::rmg_data {

// Suffix of a scrambled twin, appended to the whole name: "catalog_db.json.enc".
inline constexpr std::string_view ENC_EXT = ".enc";

// Largest content a scrambled file may decompress to: far above the largest data file (the
// object catalogue holds well under a megabyte), so that a crafted file cannot exhaust
// memory. Larger content fails as core::FormatError.
inline constexpr std::size_t MAX_CONTENT_BYTES = std::size_t{64} << 20;

// `path` with ENC_EXT appended to its whole name.
std::filesystem::path twin(const std::filesystem::path& path);

// The content of the file: descrambled from its twin when the twin exists (the plain file is
// then not consulted at all), else the plain file's bytes.
std::string read_bytes(const std::filesystem::path& path);

// read_bytes(path) decoded strictly as UTF-8 (a byte-order mark is not skipped) and parsed
// as one JSON value; objects keep their member order.
core::Json read_json(const std::filesystem::path& path);

// read_json's value, shared: within a ReadOnce the value kept for the path, handed out
// without a copy; outside one a value read now. For readers that only look at the value.
std::shared_ptr<const core::Json> read_json_shared(const std::filesystem::path& path);

// read_json's value, kept for the process while the file's content stays the same: every call
// reads the content (as read_bytes does, failures included) and parses it only when it
// differs from the content the kept value was parsed from, so a changed file is seen at the
// next call. A failure is not kept. Safe to call from several threads; the value is shared
// and never changes.
std::shared_ptr<const core::Json> read_json_kept(const std::filesystem::path& path);

// Whether the plain file or its twin exists. Never fails.
bool exists(const std::filesystem::path& path);

// Why the file read_bytes(path) would read (the twin when it exists, else the plain file)
// should not be read at all: not a regular file (a pipe, a device, a folder; a link is
// followed), or larger than `cap` bytes. Looks only at the file's status, never opens it;
// nullopt when it may be read, or when it does not exist (the read says so).
std::optional<std::string> unreadable_reason(const std::filesystem::path& path, std::uintmax_t cap);

// While a ReadOnce lives, read_bytes and read_json on its thread read each path from disk once
// and hand out the first result again (a failure is not kept: the next call reads anew). For a
// reader that checks a folder and then loads it, each pass reading the same files. Nested
// scopes share the outermost one's results.
class ReadOnce {
public:
    ReadOnce();
    ~ReadOnce();
    ReadOnce(const ReadOnce&) = delete;
    ReadOnce& operator=(const ReadOnce&) = delete;

private:
    bool outermost_;
};

// The scrambled form of `plain`: gzip at level 9, then the keystream.
std::string encrypt(std::string_view plain);

// The content of a scrambled form. Empty input gives empty content.
std::string decrypt(std::string_view scrambled);

namespace detail {

using Key = std::array<std::uint8_t, 32>;

// The build's key: SHA-256 of the key material set by the build.
const Key& key();

// Key derived from key material the way the build's key is.
Key make_key(std::string_view material);

// Exactly n bytes: SHA-256(key || counter as 8 bytes little-endian) for counter 0, 1, ...
std::string keystream(const Key& key, std::size_t n);

// `data` XOR-ed byte by byte with keystream(key, data.size()).
std::string xor_stream(const Key& key, std::string_view data);

// The two halves of the format, with an explicit key and time stamp.
std::string encrypt_with(const Key& key, std::string_view plain, std::uint32_t mtime);
std::string decrypt_with(const Key& key, std::string_view scrambled);

// Gzip writer (level 9, no file name) and reader (members joined, zero padding between them
// skipped, at most `max_size` bytes of content), with the failure kinds described above.
std::string gzip_compress(std::string_view plain, std::uint32_t mtime);
std::string gzip_decompress(std::string_view stream, std::size_t max_size = MAX_CONTENT_BYTES);

}  // namespace detail

}  // namespace brimsolt::data::rmg_data
