/*
 * Checks the text helpers on raw byte strings: quoting for messages, UTF-8 validation, Unicode
 * lower-casing and trimming. Non-ASCII input is spelled as hex escapes, so the expected bytes
 * don't depend on the encoding of the source.
 */
#include "core/text.hpp"

#include <gtest/gtest.h>

using namespace brimsolt::core;

TEST(Text, QuotesLikeMessagesShowNames) {
    // Single quotes are the default, and double quotes are used when the text holds a single quote
    // but no double one. With both present, the single quote is escaped. Printable characters such
    // as U+00E9 stay as they are, while U+0085, U+200B and U+E000 are escaped, as is a byte that
    // is not valid UTF-8.
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "'plain'"},
        {"it's", "\"it's\""},
        {"say \"hi\"", "'say \"hi\"'"},
        {"both ' and \"", "'both \\' and \"'"},
        {"tab\tnl\nback\\", "'tab\\tnl\\nback\\\\'"},
        {"\x01\x7f\xc2\x85\xc3\xa9\xe2\x80\x8b\xf0\x9f\x98\x80\xee\x80\x80",
         "'\\x01\\x7f\\x85\xc3\xa9\\u200b\xf0\x9f\x98\x80\\ue000'"},
        {"", "''"},
        {"bad\xff", "'bad\\xff'"},
    };
    for (auto [text, quoted] : cases) EXPECT_EQ(quote(text), quoted) << text;
}

TEST(Text, Utf8Validation) {
    EXPECT_TRUE(is_valid_utf8(""));
    EXPECT_TRUE(is_valid_utf8("h\xc3\xa9llo \xf0\x9f\x98\x80"));
    EXPECT_FALSE(is_valid_utf8("\xc3"));              // truncated
    EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));          // overlong
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));      // surrogate
    EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80"));  // past U+10FFFF
    EXPECT_FALSE(is_valid_utf8("\x80"));
}

TEST(Text, LowerCaseUsesTheFullUnicodeMapping) {
    // Final sigma, the two-code-point lower case of U+0130, Latin-1 and sharp s.
    EXPECT_EQ(to_lower("\xce\x91\xce\xa3 \xce\x91\xce\xa3\xce\x91 \xce\xa3 \xc4\xb0STANBUL \xc3\x80\xc3\x89 \xe1\xba\x9e"),
              "\xce\xb1\xcf\x82 \xce\xb1\xcf\x83\xce\xb1 \xcf\x83 i\xcc\x87stanbul \xc3\xa0\xc3\xa9 \xc3\x9f");
    EXPECT_EQ(to_lower("Sword of HELLFIRE"), "sword of hellfire");
    // Invalid bytes pass through unchanged. The literal is split because the "b" would otherwise
    // be read as another hex digit of the escape.
    EXPECT_EQ(to_lower("keep\xff" "byte"), "keep\xff" "byte");
    // Every ASCII character: only A-Z change, also beside text of other scripts.
    for (int c = 0; c < 128; ++c) {
        // Built from a count and a character, so that c = 0 gives a string of one zero byte rather
        // than an empty one.
        const std::string one(1, static_cast<char>(c));
        const std::string want(1, static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
        EXPECT_EQ(to_lower(one), want) << c;
        EXPECT_EQ(to_lower(one + "\xc3\x80"), want + "\xc3\xa0") << c;
    }
}

TEST(Text, Strip) {
    EXPECT_EQ(strip("  a b \t\n"), "a b");
    EXPECT_EQ(strip(" \t "), "");
}
