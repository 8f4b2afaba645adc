// Little-endian numbers and CP1251 texts of the map file: the reader `Stream` over a payload
// and the writer primitives that append the same encodings to a byte buffer.
//
// Bytes are held in std::string. Texts are UTF-8 in memory and CP1251 in the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/errors.hpp"

namespace brimsolt::mapfile::h4c_stream {

using Bytes = std::string;

// Code page of every text in the map file.
inline constexpr std::string_view CP1251 = "cp1251";

// A read ran past the end of the data: "want 4 bytes at pos 96, only 3 left".
struct EndOfDataError : core::FormatError {
    using core::FormatError::FormatError;
};

// Content the codec does not handle (an unknown script command, a campaign file).
struct UnsupportedError : core::FormatError {
    using core::FormatError::FormatError;
};

// The message of a read of `want` bytes at `pos` with `left` bytes left.
std::string end_of_data_message(std::size_t want, std::size_t pos, std::size_t left);

// CP1251 bytes as UTF-8; the one byte without a character (0x98) becomes U+FFFD.
std::string cp1251_decode(std::string_view bytes);
// The same, but none when a byte has no character.
std::optional<std::string> cp1251_decode_strict(std::string_view bytes);
// The most bytes of one text of the map file (its count is a u16); in CP1251 a byte a character.
inline constexpr std::size_t MAX_TEXT_BYTES = 0xFFFF;

// UTF-8 text as CP1251; every character the code page lacks (and every byte that is not
// valid UTF-8) becomes one '?'.
Bytes cp1251_encode(std::string_view text);
// UTF-8 text as CP1251, strictly: core::ValueError naming the first character the code page
// lacks (or the first byte that is not valid UTF-8); nothing is replaced.
Bytes cp1251_encode_strict(std::string_view text);

// Cursor over bytes it does not own; the caller keeps them alive. `pos` moves only on a
// successful read; callers may set it back to a value they read before.
class Stream {
public:
    explicit Stream(std::string_view buf) : buf(buf) {}

    std::string_view buf;
    std::size_t pos = 0;

    std::size_t remaining() const { return buf.size() - pos; }
    // Up to n bytes from pos, fewer near the end; pos unchanged.
    std::string_view peek(std::size_t n) const;
    // Exactly n bytes; EndOfDataError (pos unchanged) when fewer remain.
    std::string_view read(std::size_t n);
    std::uint32_t u8();
    std::uint32_t u16();
    std::uint32_t u32();
    std::int32_t i32();
    // A u16 byte count and that many CP1251 bytes, as UTF-8.
    std::string lp_str();
};

namespace detail {

// Writers. Each appends one encoding to `out`; a value outside the field's range is refused
// with core::FormatError (nothing is appended), so a corrupt record is never written.
void _put_u8(Bytes& out, std::int64_t v);
void _put_u16(Bytes& out, std::int64_t v);
void _put_u32(Bytes& out, std::int64_t v);
void _put_i32(Bytes& out, std::int64_t v);
// The text in CP1251 with its u16 byte count; core::FormatError when the encoded text is
// longer than 65535 bytes.
void _put_lp_str(Bytes& out, std::string_view s);
// The same with the text encoded by cp1251_encode_strict.
void _put_lp_str_strict(Bytes& out, std::string_view s);
// The number of entries of a list as a u8 (width 1) or u16 (width 2) count; core::FormatError
// "too many <what>: 300 (at most 255)" when it does not fit.
void _put_count(Bytes& out, std::size_t n, int width, std::string_view what);

}  // namespace detail

}  // namespace brimsolt::mapfile::h4c_stream
