/*
 * Quotes, validates, lower-cases and trims byte strings that may not be well-formed UTF-8. The
 * functions that look at code points share one loop: decode gives a code point and its length, and
 * a length of 0 marks a bad byte, which quote escapes, is_valid_utf8 refuses and to_lower keeps.
 * Character classes and case mappings come from binary searches over the included tables, so those
 * tables must stay sorted by code point. No state is kept between calls.
 */
#include "core/text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace brimsolt::core {
namespace {

// A zero in lower[1] means that the mapping gives one code point; to_lower writes the second only
// when it is non-zero.
struct LowerEntry {
    char32_t cp;
    char32_t lower[2];
};
// Both ends belong to the range.
struct CodeRange {
    char32_t first;
    char32_t last;
};

#include "core/unicode_tables.inc"

template <std::size_t N>
bool in_ranges(const CodeRange (&ranges)[N], char32_t cp) {
    // Finds the first range that begins after cp, so only the range before it can hold cp; this
    // needs sorted ranges that do not overlap. With 10-20 and 30-40, the value 25 stops at the
    // second, steps back to the first and fails 25 <= 20.
    auto it = std::upper_bound(std::begin(ranges), std::end(ranges), cp,
                               [](char32_t v, const CodeRange& r) { return v < r.first; });
    // cp lies before all ranges, and there is no element to step back to.
    if (it == std::begin(ranges)) return false;
    --it;
    return cp <= it->last;
}

// Decodes one UTF-8 sequence at text[pos]; returns its length, or 0 when malformed.
std::size_t decode(std::string_view text, std::size_t pos, char32_t& cp) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b0 = byte(pos);
    std::size_t len;
    // The smallest value that needs this many bytes; a smaller result is an overlong form, such as
    // C0 80 for zero.
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        // A continuation byte or a byte from 0xF8 up cannot begin a sequence.
        return 0;
    }
    // Tested before the loop, so that a sequence cut off by the end of the text is never read past
    // it.
    if (pos + len > text.size()) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        const unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six low bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// Reverses decode, but checks nothing: the caller must pass a valid code point. 0x3C3 becomes CF
// 83.
void encode(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void escape(char32_t cp, std::string& out) {
    char buf[16];
    if (cp < 0x100) std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(cp));
    else if (cp < 0x10000) std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
    else std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(cp));
    out += buf;
}

// A null result means that the table has no mapping, and to_lower then keeps the code point.
const LowerEntry* lower_of(char32_t cp) {
    auto it = std::lower_bound(std::begin(LOWER_TABLE), std::end(LOWER_TABLE), cp,
                               [](const LowerEntry& e, char32_t v) { return e.cp < v; });
    return (it != std::end(LOWER_TABLE) && it->cp == cp) ? it : nullptr;
}

}  // namespace

std::string quote(std::string_view text) {
    const bool has_single = text.find('\'') != std::string_view::npos;
    const bool has_double = text.find('"') != std::string_view::npos;
    const char q = (has_single && !has_double) ? '"' : '\'';
    std::string out(1, q);
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t cp;
        std::size_t len = decode(text, pos, cp);
        if (len == 0) {
            escape(static_cast<unsigned char>(text[pos]), out);
            // Only the bad byte is passed over, so a valid character right after it is still
            // recognised.
            ++pos;
            continue;
        }
        if (cp == static_cast<char32_t>(q) || cp == U'\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(cp));
        } else if (cp == U'\t') {
            out += "\\t";
        } else if (cp == U'\n') {
            out += "\\n";
        } else if (cp == U'\r') {
            out += "\\r";
        } else if (in_ranges(UNPRINTABLE_RANGES, cp)) {
            escape(cp, out);
        } else {
            out.append(text.substr(pos, len));
        }
        pos += len;
    }
    out.push_back(q);
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        char32_t cp;
        std::size_t len = decode(bytes, pos, cp);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

std::string to_lower(std::string_view text) {
    // ASCII text (names, paths) lowers A-Z alone under the Unicode mapping too.
    if (std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) {
        std::string out(text);
        for (char& ch : out)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        return out;
    }
    // Decode once so that the final-sigma rule can look at both neighbours.
    std::vector<char32_t> cps;
    std::vector<int> raw;  // the byte of an invalid sequence, or -1
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t cp;
        std::size_t len = decode(text, pos, cp);
        if (len == 0) {
            // The zero only keeps cps and raw equally long; raw tells it apart from a real U+0000.
            cps.push_back(0);
            raw.push_back(static_cast<unsigned char>(text[pos]));
            ++pos;
        } else {
            cps.push_back(cp);
            raw.push_back(-1);
            pos += len;
        }
    }
    // An invalid byte is neither cased nor ignorable, so for the sigma rule it ends a word.
    const auto cased = [&](std::size_t i) { return raw[i] < 0 && in_ranges(CASED_RANGES, cps[i]); };
    const auto ignorable = [&](std::size_t i) {
        return raw[i] < 0 && in_ranges(CASE_IGNORABLE_RANGES, cps[i]);
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < cps.size(); ++i) {
        if (raw[i] >= 0) {
            out.push_back(static_cast<char>(raw[i]));
            continue;
        }
        const char32_t cp = cps[i];
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp));
            continue;
        }
        if (cp == 0x03A3) {
            // Capital sigma ends a word (a cased letter before, none after) as final sigma.
            std::size_t j = i;
            while (j > 0 && ignorable(j - 1)) --j;
            // A sigma at the start of the text, or with no cased letter before it, takes the
            // ordinary form 0x03C3.
            bool final_sigma = j > 0 && cased(j - 1);
            if (final_sigma) {
                std::size_t k = i + 1;
                while (k < cps.size() && ignorable(k)) ++k;
                final_sigma = k == cps.size() || !cased(k);
            }
            encode(final_sigma ? 0x03C2 : 0x03C3, out);
            continue;
        }
        if (const LowerEntry* e = lower_of(cp)) {
            encode(e->lower[0], out);
            if (e->lower[1]) encode(e->lower[1], out);
        } else {
            encode(cp, out);
        }
    }
    return out;
}

std::string strip(std::string_view text) {
    const char* ws = " \t\n\r\f\v";
    auto b = text.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    // This search cannot fail, because the one above found a character to keep.
    auto e = text.find_last_not_of(ws);
    return std::string(text.substr(b, e - b + 1));
}

}  // namespace brimsolt::core
