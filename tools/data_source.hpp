// Readers shared by the tools that turn a readable source under data-src/ into a binary data
// file: hex byte runs and required JSON members.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>

#include "core/errors.hpp"
#include "core/json.hpp"

namespace brimsolt::tools {

// Gives 0 to 15, or -1 for any other character, which hex() relies on to reject a token.
inline int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "00 01 FF*3": whitespace-separated bytes, each optionally repeated.
inline std::string hex(const std::string& text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        // At the last token find_first_of returns npos, and min turns that into the text's end.
        const std::size_t end = std::min(text.find_first_of(" \t\r\n", i), text.size());
        const std::string tok = text.substr(i, end - i);
        i = end;
        const std::size_t star = tok.find('*');
        // Without a star the position is npos and substr takes the whole token.
        const std::string byte = tok.substr(0, star);
        if (byte.size() != 2 || hex_digit(byte[0]) < 0 || hex_digit(byte[1]) < 0) {
            throw core::ValueError("not a hex byte: \"" + tok + "\"");
        }
        std::size_t count = 1;
        if (star != std::string::npos) {
            const std::string n = tok.substr(star + 1);
            // The limit of six digits keeps stoul in range and a run at 999999 bytes or fewer. A
            // count of 0 is accepted and adds nothing.
            if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos || n.size() > 6) {
                throw core::ValueError("not a repeat count: \"" + tok + "\"");
            }
            count = std::stoul(n);
        }
        // "FF*3" appends 15 * 16 + 15 = 255 three times.
        out.append(count, static_cast<char>(hex_digit(byte[0]) * 16 + hex_digit(byte[1])));
    }
    return out;
}

// The result refers into `obj`, so it must not outlive it.
inline const core::Json& member(const core::Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end()) throw core::ValueError(std::string("missing \"") + key + "\"");
    return *it;
}

}  // namespace brimsolt::tools
