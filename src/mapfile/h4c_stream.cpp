/*
 * Reads and writes the little-endian numbers and length-prefixed texts that the map format is
 * built from. Text is CP1251 in the file and UTF-8 in memory, converted through one table in both
 * directions. Reading moves a position forward through a byte view and throws when too little is
 * left. Writing appends to a buffer after checking that the value fits its field. Encoding comes
 * in a lenient form that puts a question mark for what it cannot express, and a strict form that
 * throws.
 */
#include "mapfile/h4c_stream.hpp"

#include <array>

#include "core/text.hpp"

namespace brimsolt::mapfile::h4c_stream {

namespace {

// Code points of the bytes 0x80 to 0xFF; 0xFFFD marks 0x98, the byte without a character.
constexpr std::array<char32_t, 128> HIGH_HALF = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// Same value as the table's marker for the byte without a character, which is why the encoder has
// to treat it separately.
constexpr char32_t NO_CHAR = 0xFFFD;

// Handles code points up to 0xFFFF, enough for the table, whose entries all fit in 16 bits. 0x0410
// becomes D0 90 and 0x20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// One UTF-8 sequence at `pos`: its length and code point, or length 0 when it is not valid.
std::size_t next_utf8(std::string_view s, std::size_t pos, char32_t& cp) {
    // `pos` must lie inside `s`, as the loops of both encoders ensure. When the result is 0, `cp`
    // may hold a partial value and must not be used.
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        // `min` is the smallest code point that needs this length; it is used below to refuse
        // longer spellings of small values.
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        // A continuation byte or a value from 0xF8 up cannot start a sequence.
        return 0;
    }
    // The sequence is cut off by the end of the text.
    if (pos + len > s.size()) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Refuses overlong forms, values beyond Unicode and surrogates. C0 80, for example, decodes to
    // 0, which is below the two-byte minimum of 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// The CP1251 byte of a code point, or none.
std::optional<unsigned char> encode_char(char32_t cp) {
    if (cp < 0x80) return static_cast<unsigned char>(cp);
    // Without this check the search would find the marker in the table and return 0x98 for it.
    if (cp == NO_CHAR) return std::nullopt;
    for (std::size_t i = 0; i < HIGH_HALF.size(); ++i) {
        // The index is the byte's distance from 0x80: 0x0410 sits at index 64, which gives 0xC0.
        if (HIGH_HALF[i] == cp) return static_cast<unsigned char>(0x80 + i);
    }
    return std::nullopt;
}

void put_checked(Bytes& out, std::int64_t v, std::int64_t lo, std::int64_t hi, int width,
                 const char* name) {
    // The range is checked before the first byte is appended, so a refused value leaves `out`
    // unchanged.
    if (v < lo || v > hi) {
        throw core::FormatError(std::string("value out of range for ") + name + ": " +
                                std::to_string(v));
    }
    const auto u = static_cast<std::uint64_t>(v);
    // Lowest byte first: 0x1234 in two bytes is 34 12. A negative number comes out in two's
    // complement, so -2 in four bytes is FE FF FF FF.
    for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

}  // namespace

std::string end_of_data_message(std::size_t want, std::size_t pos, std::size_t left) {
    return "want " + std::to_string(want) + " bytes at pos " + std::to_string(pos) + ", only " +
           std::to_string(left) + " left";
}

std::string cp1251_decode(std::string_view bytes) {
    std::string out;
    // A starting size only; the text grows when bytes turn into two or three bytes of UTF-8.
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        append_utf8(out, b < 0x80 ? char32_t{b} : HIGH_HALF[b - 0x80]);
    }
    return out;
}

std::optional<std::string> cp1251_decode_strict(std::string_view bytes) {
    // 0x98 is the one byte without a character, so looking for it is the whole check.
    if (bytes.find('\x98') != std::string_view::npos) return std::nullopt;
    return cp1251_decode(bytes);
}

Bytes cp1251_encode(std::string_view text) {
    Bytes out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t cp = 0;
        std::size_t len = next_utf8(text, pos, cp);
        if (len == 0) {
            out.push_back('?');
            // Moves on by one byte, so that decoding can pick up again at the next valid
            // character. A cut-off E2 82 at the end gives two question marks.
            ++pos;
            continue;
        }
        auto b = encode_char(cp);
        // A valid character outside CP1251 becomes a single question mark, however many bytes it
        // had.
        out.push_back(b ? static_cast<char>(*b) : '?');
        pos += len;
    }
    return out;
}

Bytes cp1251_encode_strict(std::string_view text) {
    Bytes out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t cp = 0;
        const std::size_t len = next_utf8(text, pos, cp);
        if (len == 0) {
            // Reports the byte offset into the UTF-8 text, not a character index.
            throw core::ValueError("text is not valid UTF-8 at byte " + std::to_string(pos) + ": " +
                                   core::quote(text));
        }
        const auto b = encode_char(cp);
        if (!b) {
            throw core::ValueError("character " + core::quote(text.substr(pos, len)) +
                                   " has no code in cp1251: " + core::quote(text));
        }
        out.push_back(static_cast<char>(*b));
        pos += len;
    }
    return out;
}

// Does not move the position, and near the end it returns fewer than `n` bytes instead of
// throwing.
std::string_view Stream::peek(std::size_t n) const { return buf.substr(pos, n); }

std::string_view Stream::read(std::size_t n) {
    // Comparing with what is left avoids a sum that could overflow, and throwing before the move
    // keeps `pos` where it was. The returned view points into the buffer and lives no longer than
    // it.
    if (n > remaining()) throw EndOfDataError(end_of_data_message(n, pos, remaining()));
    std::string_view out = buf.substr(pos, n);
    pos += n;
    return out;
}

// The cast to unsigned keeps a byte such as 0xFF at 255 instead of extending its sign.
std::uint32_t Stream::u8() { return static_cast<unsigned char>(read(1)[0]); }

std::uint32_t Stream::u16() {
    auto b = read(2);
    return static_cast<unsigned char>(b[0]) | (static_cast<std::uint32_t>(static_cast<unsigned char>(b[1])) << 8);
}

std::uint32_t Stream::u32() {
    auto b = read(4);
    std::uint32_t v = 0;
    // Starts at the last byte, which is the highest, and shifts the others in below it: 78 56 34
    // 12 gives 0x12345678.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[i]);
    return v;
}

// Takes the same four bytes as two's complement, so FE FF FF FF is -2.
std::int32_t Stream::i32() { return static_cast<std::int32_t>(u32()); }

std::string Stream::lp_str() {
    // The length counts CP1251 bytes, not UTF-8 ones. If the text is cut short, the throw leaves
    // the position behind the length, so a caller that wants to go on has to restore it itself.
    const std::uint32_t n = u16();
    if (n == 0) return {};
    return cp1251_decode(read(n));
}

namespace detail {

// These take a wide signed number so that a negative or too large value reaches the check instead
// of being silently narrowed.
void _put_u8(Bytes& out, std::int64_t v) { put_checked(out, v, 0, 0xFF, 1, "u8"); }
void _put_u16(Bytes& out, std::int64_t v) { put_checked(out, v, 0, 0xFFFF, 2, "u16"); }
void _put_u32(Bytes& out, std::int64_t v) { put_checked(out, v, 0, 0xFFFFFFFFLL, 4, "u32"); }
void _put_i32(Bytes& out, std::int64_t v) {
    put_checked(out, v, -0x80000000LL, 0x7FFFFFFFLL, 4, "i32");
}

namespace {

void put_encoded(Bytes& out, const Bytes& enc) {
    // The limit applies to the encoded text: ten Cyrillic letters are 20 bytes in memory but count
    // as 10 here.
    if (enc.size() > MAX_TEXT_BYTES) {
        throw core::FormatError("text too long for the map file: " + std::to_string(enc.size()) + " bytes (at most " +
                                std::to_string(MAX_TEXT_BYTES) + ")");
    }
    _put_u16(out, static_cast<std::int64_t>(enc.size()));
    out += enc;
}

}  // namespace

void _put_lp_str(Bytes& out, std::string_view s) { put_encoded(out, cp1251_encode(s)); }
// Encoding finishes before anything is appended, so text the strict encoder refuses leaves `out`
// as it was.
void _put_lp_str_strict(Bytes& out, std::string_view s) { put_encoded(out, cp1251_encode_strict(s)); }

void _put_count(Bytes& out, std::size_t n, int width, std::string_view what) {
    // Width 1 allows 255 entries; any other width is treated as two bytes and allows 65535.
    // Checking here gives an error that names the list, where the number writer would name just
    // the field type.
    const std::size_t most = width == 1 ? 0xFF : 0xFFFF;
    if (n > most) {
        throw core::FormatError("too many " + std::string(what) + ": " + std::to_string(n) +
                                " (at most " + std::to_string(most) + ")");
    }
    (width == 1 ? _put_u8 : _put_u16)(out, static_cast<std::int64_t>(n));
}

}  // namespace detail

}  // namespace brimsolt::mapfile::h4c_stream
