// JSON helpers. Include only in sources that read or write JSON.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/errors.hpp"

namespace brimsolt::core {

using Json = nlohmann::ordered_json;

// Truth of a JSON value: false, null, 0, 0.0, "", [] and {} are false; everything else true.
bool truthy(const Json& value);

// Deepest nesting of arrays and objects that any JSON read of the program accepts. Deeper
// texts are refused while parsing, before the value exists: copying, comparing or showing
// such a value would recurse once per level and could exhaust the stack.
inline constexpr std::size_t MAX_JSON_DEPTH = 512;

// A text nests deeper than MAX_JSON_DEPTH.
struct JsonTooDeep : ValueError {
    JsonTooDeep();
};

// The JSON reader's value builder, refusing with JsonTooDeep the bracket that opens level
// MAX_JSON_DEPTH + 1. A builder of its own may derive from it (the lint keeps positions).
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
    using Base = nlohmann::detail::json_sax_dom_parser<Json>;

public:
    explicit DepthLimitedBuilder(Json& result) : Base(result, true) {}

    bool start_object(std::size_t len) { return enter() && Base::start_object(len); }
    bool start_array(std::size_t len) { return enter() && Base::start_array(len); }
    bool end_object() { return leave() && Base::end_object(); }
    bool end_array() { return leave() && Base::end_array(); }

private:
    bool enter() {
        if (++depth_ > MAX_JSON_DEPTH) throw JsonTooDeep();
        return true;
    }
    bool leave() {
        --depth_;
        return true;
    }

    std::size_t depth_ = 0;
};

// `text` as one JSON value (strict JSON, objects in member order), as Json::parse reads it
// but with nesting limited: the reader's own exceptions (Json::exception) for text that is
// not JSON, JsonTooDeep for text that nests too deep. Plain texts are read by the program's
// own reader (detail::parse_json_direct), every other one by the library's.
Json parse_json(std::string_view text);

namespace detail {

// A position in JSON text for the program's own readers.
class JsonCursor {
public:
    explicit JsonCursor(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool at_end() const { return p_ == end_; }

    void skip_space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    // Steps over `ch` after white space; false when something else comes.
    bool take(char ch) {
        skip_space();
        if (p_ == end_ || *p_ != ch) return false;
        ++p_;
        return true;
    }

protected:
    const char* p_;
    const char* end_;
};

// `text` read by the program's own reader, the value Json::parse gives for it; nothing for a
// text that the reader leaves to the library: malformed text, a byte-order mark, a repeated
// key in an object, an integer beyond 64 bits, a number whose double is not finite or
// underflows, nesting deeper than MAX_JSON_DEPTH.
std::optional<Json> parse_json_direct(std::string_view text);
}  // namespace detail

}  // namespace brimsolt::core
