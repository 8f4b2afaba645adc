// Byte vectors for the script and hut record tests, written as the layouts read: hex bytes
// and 'quoted' ASCII runs, as in bx("0C 00 'has_artifact' 00 01 07 00").
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace brimsolt::testing {

inline std::string bx(std::string_view text) {
    std::string out;
    auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
        } else if (text[i] == '\'') {
            const std::size_t end = text.find('\'', i + 1);
            out += text.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            out.push_back(static_cast<char>(digit(text[i]) * 16 + digit(text[i + 1])));
            i += 2;
        }
    }
    return out;
}

// A u16 length and the bytes.
inline std::string lp(std::string_view bytes) {
    std::string out{static_cast<char>(bytes.size() & 0xFF), static_cast<char>(bytes.size() >> 8)};
    return out + std::string(bytes);
}

inline std::string u16le(std::uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

inline std::string u32le(std::uint32_t v) { return u16le(v & 0xFFFF) + u16le(v >> 16); }

}  // namespace brimsolt::testing
