// Text forms of JSON values used by the template-folder units: the file layout of the
// template writer, and the plain and literal forms in which validation quotes values.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace brimsolt::authoring::json_text {

// The file text of `value`: members one per line, indented by one space per level, ", "
// never used (a comma ends the line), ": " after keys, "{}" and "[]" for empty ones,
// non-ASCII text as UTF-8, reals in their shortest round-trip form with ".0" kept
// ("15.0", "1e-05", "1e+16"), NaN, Infinity and -Infinity as bare words; no final line break.
std::string file_text(const nlohmann::ordered_json& value);

// Literal form, as a JSON file spells the value on one line: text in double quotes with JSON's
// escapes ("north"), null, true, false, numbers as in the plain form, lists as [a, b] and
// objects as {"k": v}.
std::string literal(const nlohmann::ordered_json& value);

// Plain form: text unchanged, everything else as its literal form.
std::string plain(const nlohmann::ordered_json& value);

// A real number as the plain form writes it: "0.5", "1.0", "1e-05", "inf", "nan".
std::string real(double value);

}  // namespace brimsolt::authoring::json_text
