/*
 * Turns JSON values into text in two layouts. write_value appends the indented file form to one
 * buffer as it recurses, while literal returns a one-line form. Both quote text through
 * quoted_json_string, and literal hands text, whole numbers, booleans and null to write_value.
 * They differ on reals that are not finite.
 */
#include "authoring/json_text.hpp"

#include <cmath>
#include <cstdio>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"

namespace brimsolt::authoring::json_text {
namespace {

using core::Json;

// Bytes from 0x20 up, other than the quote and the backslash, are copied as they stand, so UTF-8
// sequences stay whole; their validity is not checked.
void quoted_json_string(const std::string& text, std::string& out) {
    out.push_back('"');
    for (const char ch : text) {
        // Where char is signed, the UTF-8 byte 0xC3 would be -61 and count as a control character;
        // unsigned it is 195.
        const auto byte = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (byte < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", byte);
                    out += buf;
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

std::string file_real(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    return core::format_double(value);
}

// Writes no indent before the value itself, as the caller has done so. `depth` is the level of the
// line the value starts on: in {"a": [1]} the 1 gets two spaces and its "]" one.
void write_value(const Json& value, int depth, std::string& out) {
    switch (value.type()) {
        case Json::value_t::object: {
            if (value.empty()) {
                out += "{}";
                return;
            }
            out += "{\n";
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first) out += ",\n";
                first = false;
                out.append(static_cast<std::size_t>(depth + 1), ' ');
                quoted_json_string(it.key(), out);
                out += ": ";
                write_value(it.value(), depth + 1, out);
            }
            out.push_back('\n');
            out.append(static_cast<std::size_t>(depth), ' ');
            out.push_back('}');
            return;
        }
        case Json::value_t::array: {
            if (value.empty()) {
                out += "[]";
                return;
            }
            out += "[\n";
            bool first = true;
            for (const Json& element : value) {
                if (!first) out += ",\n";
                first = false;
                out.append(static_cast<std::size_t>(depth + 1), ' ');
                write_value(element, depth + 1, out);
            }
            out.push_back('\n');
            out.append(static_cast<std::size_t>(depth), ' ');
            out.push_back(']');
            return;
        }
        case Json::value_t::string: quoted_json_string(value.get_ref<const std::string&>(), out); return;
        case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
        case Json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); return;
        // Kept apart from the signed case because values above the int64 maximum would not survive
        // that conversion.
        case Json::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); return;
        case Json::value_t::number_float: out += file_real(value.get<double>()); return;
        case Json::value_t::null: out += "null"; return;
        // Binary and discarded values end here; the throw leaves `out` partly written.
        default: throw core::ValueError("cannot write a JSON value of kind " + std::string(value.type_name()));
    }
}

}  // namespace

std::string file_text(const Json& value) {
    std::string out;
    write_value(value, 0, out);
    return out;
}

std::string real(double value) { return core::format_double(value); }

// Lists and objects recurse here, not through write_value, so that nested values stay on one line
// too.
std::string literal(const Json& value) {
    switch (value.type()) {
        case Json::value_t::array: {
            std::string out = "[";
            bool first = true;
            for (const Json& element : value) {
                if (!first) out += ", ";
                first = false;
                out += literal(element);
            }
            return out + "]";
        }
        case Json::value_t::object: {
            std::string out = "{";
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first) out += ", ";
                first = false;
                quoted_json_string(it.key(), out);
                out += ": " + literal(it.value());
            }
            return out + "}";
        }
        // Bypasses file_real, so infinity reads "inf" here but "Infinity" in a file.
        case Json::value_t::number_float: return real(value.get<double>());
        case Json::value_t::discarded: return "null";
        default: {
            std::string out;
            write_value(value, 0, out);
            return out;
        }
    }
}

// Only a text at the top loses its quotes: "north" gives north, but ["north"] keeps them.
std::string plain(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return literal(value);
}

}  // namespace brimsolt::authoring::json_text
