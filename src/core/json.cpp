/*
 * Turns JSON text into values in two stages. A recursive-descent reader tries the text first and
 * answers only with a value or false; on false the text is read again from its start by the
 * library with the depth-limited builder, which alone decides the value or the exception. So the
 * first reader must decline whenever its result could differ from the library's, and it needs no
 * error reporting. Finished children of containers still being read wait on two shared stacks
 * until their closing bracket. A separate helper maps a value to true or false.
 */
#include "core/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace brimsolt::core {

// Each number kind is fetched as the type it is stored in, so a large unsigned number is not
// forced through a signed one. -0.0 is false because it equals 0.0, while NaN is true because it
// differs from 0.0. Binary and discarded values reach the default.
bool truthy(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return false;
        case Json::value_t::boolean: return value.get<bool>();
        case Json::value_t::number_integer: return value.get<std::int64_t>() != 0;
        case Json::value_t::number_unsigned: return value.get<std::uint64_t>() != 0;
        case Json::value_t::number_float: return value.get<double>() != 0.0;
        case Json::value_t::string: return !value.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object: return !value.empty();
        default: return true;
    }
}

JsonTooDeep::JsonTooDeep()
    : ValueError("nesting deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels") {}

namespace {

// Reads strict JSON into values as the library's reader builds them: non-negative integers
// as unsigned numbers, negative ones as signed, numbers with a fraction or an exponent as
// doubles (correctly rounded, as the library's strtod rounds). It declines, returning false
// at once, every text that it does not read exactly as the library would: malformed text,
// a byte-order mark, an object with a repeated key, an integer beyond 64 bits, a double
// that is not finite or underflows, nesting deeper than MAX_JSON_DEPTH.
class DirectReader : detail::JsonCursor {
public:
    explicit DirectReader(std::string_view text) : JsonCursor(text) {}

    // The value must fill the whole text apart from white space around it: "1 2" stops before the
    // 2 and gives false. `out` may already hold a value then, so the caller must look at the
    // result first.
    bool read(Json& out) {
        skip_space();
        if (!value(out, 0)) return false;
        skip_space();
        return p_ == end_;
    }

private:
    static bool digit(char ch) { return ch >= '0' && ch <= '9'; }

    // `depth` counts the containers already open around this value. For "[[1]]" the outer array
    // runs at depth 1, the inner one at 2. Callers skip white space first, as only the current
    // byte selects the branch; a byte that starts nothing valid ends in number(), which refuses
    // it.
    bool value(Json& out, std::size_t depth) {
        if (p_ == end_) return false;
        switch (*p_) {
            case '{': return object(out, depth + 1);
            case '[': return array(out, depth + 1);
            case '"': {
                std::string text;
                if (!string(text)) return false;
                out = Json(std::move(text));
                return true;
            }
            case 't': return literal("true", Json(true), out);
            case 'f': return literal("false", Json(false), out);
            case 'n': return literal("null", Json(nullptr), out);
            default: return number(out);
        }
    }

    // The length test comes first so that the view cannot reach past the end. What follows the
    // word is left to the caller: in "truex" the word matches, and the x then fails the check for
    // a comma, a bracket or the end.
    bool literal(std::string_view word, Json&& meaning, Json& out) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
        p_ += word.size();
        out = std::move(meaning);
        return true;
    }

    // The sizes noted on entry mark where this object's members begin on the shared stacks. A
    // nested container pushes above them and cuts the stacks back before it returns true, so at
    // the closing brace everything from the marks up belongs to this object. A failure leaves the
    // stacks uncut, which does no harm because false ends the entire read.
    bool object(Json& out, std::size_t depth) {
        if (depth > MAX_JSON_DEPTH) return false;
        ++p_;
        const std::size_t first_value = values_.size(), first_key = keys_.size();
        if (!take('}')) {
            do {
                std::string key;
                skip_space();
                if (p_ == end_ || *p_ != '"' || !string(key) || !take(':')) return false;
                skip_space();
                // The member is read into a local, not into a slot of values_, because a nested
                // container pushes onto that vector and may move its storage.
                Json member;
                if (!value(member, depth)) return false;
                keys_.push_back(std::move(key));
                values_.push_back(std::move(member));
            } while (take(','));
            if (!take('}')) return false;
        }
        const std::size_t n = values_.size() - first_value;
        // This has to run before the keys are moved out below. Appending with emplace_back does no
        // key lookup, so a repeated key would otherwise end up in the object twice.
        if (repeats(first_key, n)) return false;
        out = Json::object();
        auto& members = out.get_ref<Json::object_t&>();
        members.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            members.emplace_back(std::move(keys_[first_key + i]), std::move(values_[first_value + i]));
        keys_.resize(first_key);
        values_.resize(first_value);
        return true;
    }

    // Whether two of the n keys from `first` are equal.
    bool repeats(std::size_t first, std::size_t n) {
        const auto keys = keys_.begin() + static_cast<std::ptrdiff_t>(first);
        // Up to 16 keys need at most 120 comparisons (16 * 15 / 2) and no allocation. Larger
        // objects sort views of the keys, which puts equal ones side by side and leaves keys_
        // itself in member order.
        if (n <= 16) {
            for (std::size_t i = 1; i < n; ++i)
                for (std::size_t j = 0; j < i; ++j)
                    if (keys[static_cast<std::ptrdiff_t>(i)] == keys[static_cast<std::ptrdiff_t>(j)]) return true;
            return false;
        }
        std::vector<std::string_view> sorted(keys, keys + static_cast<std::ptrdiff_t>(n));
        std::sort(sorted.begin(), sorted.end());
        return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
    }

    bool array(Json& out, std::size_t depth) {
        if (depth > MAX_JSON_DEPTH) return false;
        ++p_;
        const std::size_t first = values_.size();
        // A comma commits the loop to another element, so "[1,]" is refused: value() meets the
        // bracket and number() finds no digit.
        if (!take(']')) {
            do {
                skip_space();
                Json element;
                if (!value(element, depth)) return false;
                values_.push_back(std::move(element));
            } while (take(','));
            if (!take(']')) return false;
        }
        out = Json::array();
        auto& elements = out.get_ref<Json::array_t&>();
        elements.reserve(values_.size() - first);
        // Elements of enclosing arrays lie below `first` and stay untouched; only this array's own
        // are moved out and then cut off.
        for (std::size_t i = first; i < values_.size(); ++i) elements.push_back(std::move(values_[i]));
        values_.resize(first);
        return true;
    }

    // A text from its opening quote on, its escapes decoded.
    bool string(std::string& out) {
        ++p_;
        const char* run = p_;  // start of the bytes not yet copied
        for (;;) {
            if (p_ == end_) return false;
            const auto ch = static_cast<unsigned char>(*p_);
            if (ch == '"') {
                out.append(run, p_);
                ++p_;
                return true;
            }
            // Plain bytes are copied in runs, and each escape ends one. For a\nb the run "a" is
            // appended, escape() appends the line feed, and a new run starts at b, to be copied at
            // the closing quote.
            if (ch == '\\') {
                out.append(run, p_);
                if (!escape(out)) return false;
                run = p_;
            } else if (ch < 0x20) {
                return false;
            } else if (ch < 0x80) {
                ++p_;
            } else if (!utf8_sequence()) {
                return false;
            }
        }
    }

    // Steps over one multi-byte UTF-8 sequence: the well-formed ones of the Unicode standard
    // (no overlong form, no surrogate, nothing above U+10FFFF).
    bool utf8_sequence() {
        const auto lead = static_cast<unsigned char>(*p_);
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // range of the second byte
        // 0xC0 and 0xC1 are not accepted as leads, since they could only spell values below 0x80,
        // which take a single byte.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // After 0xE0 a second byte below 0xA0 would spell a value under U+0800, which fits two
            // bytes; after 0xED one above 0x9F would spell a surrogate. The 0xF0 and 0xF4 limits
            // below likewise keep the value from U+10000 to U+10FFFF.
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (static_cast<std::size_t>(end_ - p_) < length) return false;
        for (std::size_t i = 1; i < length; ++i) {
            const auto b = static_cast<unsigned char>(p_[i]);
            if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return false;
        }
        p_ += length;
        return true;
    }

    // Reads exactly four hexadecimal digits of either case: "00e9" gives 14 * 16 + 9 = 233. On
    // failure the position may have moved, which is fine because the whole read is then given up.
    bool hex4(unsigned& out) {
        if (end_ - p_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i, ++p_) {
            const char ch = *p_;
            const int v = digit(ch) ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
            if (v < 0) return false;
            out = out * 16 + static_cast<unsigned>(v);
        }
        return true;
    }

    // One escape from its backslash on, appended decoded.
    bool escape(std::string& out) {
        ++p_;
        if (p_ == end_) return false;
        const char ch = *p_++;
        switch (ch) {
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case '/': out += '/'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': break;
            default: return false;
        }
        unsigned code = 0;
        if (!hex4(code)) return false;
        if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a low surrogate alone
        if (code >= 0xD800 && code <= 0xDBFF) {
            unsigned low = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        // Written as the shortest UTF-8 form: 0xE9 takes the second branch and becomes the bytes
        // 0xC3 0xA9.
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
        return true;
    }

    // At least one digit is required, which is what refuses "1." and "1e".
    bool digits() {
        if (p_ == end_ || !digit(*p_)) return false;
        while (p_ != end_ && digit(*p_)) ++p_;
        return true;
    }

    bool number(Json& out) {
        const char* from = p_;
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        if (p_ == end_ || !digit(*p_)) return false;
        // A leading zero stands alone. In "01" the number ends after the 0, and the caller then
        // fails on the 1.
        if (*p_ == '0') {
            ++p_;
        } else {
            digits();
        }
        const char* integer_end = p_;
        bool fractional = false;
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (!digits()) return false;
            fractional = true;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (!digits()) return false;
            fractional = true;
        }
        // A fraction or an exponent makes a double even when the value is whole, so "1e2" becomes
        // 100.0. from_chars reports overflow and underflow through `ec`, which leaves texts such
        // as "1e400" to the library.
        if (fractional) {
            double v = 0;
            const auto [end, ec] = std::from_chars(from, p_, v);
            if (ec != std::errc() || end != p_ || !std::isfinite(v)) return false;
            out = Json(v);
            return true;
        }
        std::uint64_t magnitude = 0;
        for (const char* d = from + (negative ? 1 : 0); d != integer_end; ++d) {
            const auto v = static_cast<std::uint64_t>(*d - '0');
            // Tested before multiplying, as unsigned overflow would wrap silently. After
            // 1844674407370955161 a final 5 still passes and gives the 64-bit maximum; a 6 is
            // refused.
            if (magnitude > (std::numeric_limits<std::uint64_t>::max() - v) / 10) return false;
            magnitude = magnitude * 10 + v;
        }
        if (!negative) {
            out = Json(magnitude);
            return true;
        }
        constexpr std::uint64_t MOST_NEGATIVE = std::uint64_t{1} << 63;
        if (magnitude > MOST_NEGATIVE) return false;
        // 2^63 has no positive signed counterpart, so the minimum is named directly instead of
        // negating a cast that does not fit.
        out = Json(magnitude == MOST_NEGATIVE ? std::numeric_limits<std::int64_t>::min()
                                              : -static_cast<std::int64_t>(magnitude));
        return true;
    }

    std::vector<Json> values_;       // members and elements of the open containers, innermost last
    std::vector<std::string> keys_;  // the keys of the open objects' members, in the same order
};

}  // namespace

namespace detail {

std::optional<Json> parse_json_direct(std::string_view text) {
    Json out;
    if (!DirectReader(text).read(out)) return std::nullopt;
    return out;
}

}  // namespace detail

Json parse_json(std::string_view text) {
    // Text nested too deep or malformed is declined here like any other, and the second read below
    // raises the exception. The result of sax_parse can be ignored because the builder is set to
    // throw on errors.
    if (std::optional<Json> direct = detail::parse_json_direct(text)) return std::move(*direct);
    Json result;
    DepthLimitedBuilder builder(result);
    Json::sax_parse(text, &builder);
    return result;
}

}  // namespace brimsolt::core
