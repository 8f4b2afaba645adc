/*
 * Checks the byte layer under the map codecs from both sides: Stream takes little-endian numbers
 * and length-prefixed cp1251 texts off a buffer, and the _put_ functions append the same forms to
 * one. The tests pin the position after reads that succeed or fail, and that a refused value
 * appends nothing. Texts are UTF-8 in memory; the plain writer replaces what cp1251 lacks with a
 * question mark, while the strict one throws.
 */
#include "mapfile/h4c_stream.hpp"

#include <gtest/gtest.h>

#include "h4c_test_util.hpp"

namespace brimsolt::mapfile::h4c_stream {
namespace {

using testutil::bytes;
using testutil::error_of;

TEST(Stream, NumbersAndPeek) {
    const Bytes b = bytes({0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0x02});
    Stream s(b);
    EXPECT_EQ(s.u16(), 0x1234u);
    EXPECT_EQ(s.u32(), 4294967295u);
    EXPECT_EQ(s.i32(), -1);
    EXPECT_EQ(s.remaining(), 3u);
    // Peeking past the end gives the three bytes that are left instead of failing, and does not
    // move the position.
    EXPECT_EQ(s.peek(4), bytes({0x7F, 0x01, 0x02}));
    EXPECT_EQ(s.pos, 10u);
    EXPECT_EQ(s.read(0), "");
    EXPECT_EQ(s.u8(), 0x7Fu);
}

TEST(Stream, EndOfDataMessagesLeavePositionWhereTheReadStarted) {
    Stream empty(std::string_view{});
    EXPECT_EQ(empty.remaining(), 0u);
    EXPECT_EQ(empty.read(0), "");
    EXPECT_EQ(error_of([&] { empty.u8(); }), "want 1 bytes at pos 0, only 0 left");

    const Bytes b = bytes({0x03, 0x00, 0x41, 0x42});
    Stream s(b);
    EXPECT_THROW(s.lp_str(), EndOfDataError);
    // The length word was read before the text failed, so the position stays behind it. Without
    // the reset below, the next call would take 41 42 as a length of 16961.
    EXPECT_EQ(s.pos, 2u);
    s.pos = 0;
    EXPECT_EQ(error_of([&] { s.lp_str(); }), "want 3 bytes at pos 2, only 2 left");

    Bytes long_buf(99, '\0');
    Stream t(long_buf);
    t.pos = 96;
    EXPECT_EQ(error_of([&] { t.u32(); }), "want 4 bytes at pos 96, only 3 left");
    EXPECT_EQ(t.pos, 96u);
}

TEST(Stream, TextsDecodeFromCp1251) {
    struct Case {
        Bytes in;
        std::string text;
        std::size_t used;
    };
    // The bytes used are the length word plus the text: 2 for an empty text, which leaves the 41
    // unread, and 2 + 3 = 5 for the last case.
    const Case cases[] = {
        {bytes({0x00, 0x00, 0x41}), "", 2},
        {bytes({0x02, 0x00, 0xC0, 0xE1}), "\u0410\u0431", 4},
        {bytes({0x01, 0x00, 0x98}), "\uFFFD", 3},
        {bytes({0x03, 0x00, 0x88, 0xA8, 0xB9}), "\u20AC\u0401\u2116", 5},
    };
    for (const auto& c : cases) {
        Stream s(c.in);
        EXPECT_EQ(s.lp_str(), c.text);
        EXPECT_EQ(s.pos, c.used);
    }
}

TEST(Writers, TextsEncodeToCp1251WithQuestionMarks) {
    struct Case {
        std::string text;
        Bytes out;
    };
    // One lost character gives one question mark, so the emoji's four UTF-8 bytes become a text of
    // length 1. The last literal is split because the b would otherwise be read as part of the hex
    // escape.
    const Case cases[] = {
        {"", bytes({0x00, 0x00})},
        {"\u0416", bytes({0x01, 0x00, 0xC6})},
        {"\u20AC", bytes({0x01, 0x00, 0x88})},
        {"\u4E2D", bytes({0x01, 0x00, 0x3F})},
        {"\U0001F600", bytes({0x01, 0x00, 0x3F})},
        {"\uFFFD", bytes({0x01, 0x00, 0x3F})},
        {"a\xFF" "b", bytes({0x03, 0x00, 'a', '?', 'b'})},
    };
    for (const auto& c : cases) {
        Bytes out;
        detail::_put_lp_str(out, c.text);
        EXPECT_EQ(out, c.out) << c.text;
    }
    // Every byte but 0x98 survives a decode and encode unchanged.
    Bytes all;
    for (int b = 0; b < 256; ++b) {
        // 0x98 decodes to U+FFFD, which is encoded as 3F, so it cannot survive the round trip.
        if (b != 0x98) all.push_back(static_cast<char>(b));
    }
    EXPECT_EQ(cp1251_encode(cp1251_decode(all)), all);
}

TEST(Writers, NumbersInRangeAndRefusedOutside) {
    Bytes out;
    detail::_put_u8(out, 255);
    detail::_put_u16(out, 0x1234);
    detail::_put_u32(out, 4294967295LL);
    detail::_put_i32(out, -1);
    EXPECT_EQ(out, bytes({0xFF, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

    struct Case {
        // The 64-bit parameter lets values just past a limit, such as 4294967296 for u32, arrive
        // unchanged and be refused rather than wrap around to 0.
        void (*put)(Bytes&, std::int64_t);
        std::int64_t v;
        const char* message;
    };
    const Case refused[] = {
        {detail::_put_u8, 300, "value out of range for u8: 300"},
        {detail::_put_u16, 70000, "value out of range for u16: 70000"},
        {detail::_put_u16, -1, "value out of range for u16: -1"},
        {detail::_put_u32, -1, "value out of range for u32: -1"},
        {detail::_put_u32, 4294967296LL, "value out of range for u32: 4294967296"},
        {detail::_put_i32, 2147483648LL, "value out of range for i32: 2147483648"},
    };
    for (const auto& c : refused) {
        // The byte already present shows that a refused value neither appends nor clears.
        Bytes b = "x";
        EXPECT_EQ(error_of([&] { c.put(b, c.v); }), c.message);
        EXPECT_EQ(b, "x");
    }
    Bytes b;
    EXPECT_EQ(error_of([&] { detail::_put_lp_str(b, std::string(65536, 'a')); }),
              "text too long for the map file: 65536 bytes (at most 65535)");
    detail::_put_lp_str(b, std::string(65535, 'a'));
    // 65535 bytes of text and the two-byte length. The refused text before it has left nothing in
    // the buffer.
    EXPECT_EQ(b.size(), 65537u);
}

TEST(Writers, StrictTextsRefuseWhatTheCodePageLacks) {
    // The digit 1 is written as \x31 because a plain 1 would join the escape before it.
    EXPECT_EQ(cp1251_encode_strict("Ёж №1 — €"), "\xA8\xE6 \xB9\x31 \x97 \x88");
    Bytes all;
    for (int b = 0; b < 256; ++b) {
        if (b != 0x98) all.push_back(static_cast<char>(b));
    }
    EXPECT_EQ(cp1251_encode_strict(cp1251_decode(all)), all);
    // The last text is U+0098, a valid code point that shares its number with the byte cp1251
    // leaves without a character; it is refused too.
    for (const char* bad : {"日本", "emoji \xF0\x9F\x98\x80", "bad \xFF byte", "\xC2\x98"}) {
        EXPECT_THROW(cp1251_encode_strict(bad), core::ValueError) << bad;
    }
    Bytes out;
    detail::_put_lp_str_strict(out, "Ёж");
    EXPECT_EQ(out, bytes({0x02, 0x00, 0xA8, 0xE6}));
    EXPECT_THROW(detail::_put_lp_str_strict(out, "日"), core::ValueError);
    EXPECT_THROW(detail::_put_lp_str_strict(out, std::string(65536, 'a')), core::FormatError);
    // Still the length word and two letters of the first call: a missing character and an overlong
    // text fail with different error types, but neither adds a byte.
    EXPECT_EQ(out.size(), 4u);
}

}  // namespace
}  // namespace brimsolt::mapfile::h4c_stream
