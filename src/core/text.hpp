// Text helpers: quoting names the way messages show them, UTF-8 checks and lower-casing.
#pragma once

#include <string>
#include <string_view>

namespace brimsolt::core {

// `text` quoted as messages show names: in single quotes, or in double quotes when it holds
// a single quote and no double quote; back slashes and the enclosing quote are escaped, and
// unprintable characters appear as \t, \n, \r, \xNN, \uNNNN or \UNNNNNNNN. Bytes that are not
// valid UTF-8 appear as \xNN escapes of the byte.
std::string quote(std::string_view text);

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Lower case with the full Unicode default mapping (one code point may become several).
// Invalid UTF-8 bytes are kept as they are.
std::string to_lower(std::string_view text);

// Leading and trailing white space removed (ASCII white space).
std::string strip(std::string_view text);

}  // namespace brimsolt::core
