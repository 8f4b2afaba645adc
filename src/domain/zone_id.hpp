// The id of a zone: a whole number or a text, kept as the template folder gave it.
// Ids compare equal only when they are of the same form and value (3 is not "3"); two
// numbers or two texts can be ordered, a number and a text cannot (ValueError).
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "core/json_fwd.hpp"

namespace brimsolt::domain {

class ZoneId {
public:
    ZoneId() : value_(std::string()) {}
    ZoneId(std::int64_t number) : value_(number) {}
    ZoneId(int number) : value_(static_cast<std::int64_t>(number)) {}
    ZoneId(std::string text) : value_(std::move(text)) {}
    ZoneId(std::string_view text) : value_(std::string(text)) {}
    ZoneId(const char* text) : value_(std::string(text)) {}

    // A JSON whole number (an integral float included) or text; anything else is a ValueError.
    static ZoneId from_json(const core::Json& value);

    bool is_number() const { return std::holds_alternative<std::int64_t>(value_); }
    bool is_text() const { return std::holds_alternative<std::string>(value_); }
    // The value in its own form; asking a text for its number (or the reverse) is a ValueError.
    std::int64_t number() const;
    const std::string& text() const;

    // Text form: the decimal digits of a number, a text unchanged.
    std::string str() const;
    // Form for messages: a number as digits, a text quoted ('north').
    std::string repr() const;
    core::Json to_json() const;

    friend bool operator==(const ZoneId& a, const ZoneId& b) { return a.value_ == b.value_; }
    // Numbers by value, texts by code point; a number against a text is a ValueError.
    friend std::strong_ordering operator<=>(const ZoneId& a, const ZoneId& b);

    std::size_t hash() const;

private:
    std::variant<std::int64_t, std::string> value_;
};

}  // namespace brimsolt::domain

template <>
struct std::hash<brimsolt::domain::ZoneId> {
    std::size_t operator()(const brimsolt::domain::ZoneId& id) const noexcept { return id.hash(); }
};
