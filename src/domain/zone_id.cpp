/*
 * Turns JSON into zone ids and back, and gives ids their text, order and hash. The variant's
 * active form steers each function: a number and a text are never converted into one another, and
 * asking for the wrong form throws.
 */
#include "domain/zone_id.hpp"

#include <cmath>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/text.hpp"

namespace brimsolt::domain {

ZoneId ZoneId::from_json(const core::Json& value) {
    if (value.is_number_integer()) return ZoneId(value.get<std::int64_t>());
    if (value.is_number_float()) {
        double d = value.get<double>();
        // A float passes when it is finite, has no fraction and lies under 9.2e18, just below the
        // int64 limit of about 9.223e18, so the cast cannot overflow. 3.0 becomes 3, while 3.5
        // falls through to the error.
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.2e18)
            return ZoneId(static_cast<std::int64_t>(d));
    }
    if (value.is_string()) return ZoneId(value.get<std::string>());
    throw core::ValueError("zone id must be a whole number or a text, not " + value.dump());
}

std::int64_t ZoneId::number() const {
    if (!is_number()) throw core::ValueError("zone id " + repr() + " is not a number");
    return std::get<std::int64_t>(value_);
}

const std::string& ZoneId::text() const {
    if (!is_text()) throw core::ValueError("zone id " + repr() + " is not a text");
    return std::get<std::string>(value_);
}

std::string ZoneId::str() const {
    if (is_number()) return std::to_string(std::get<std::int64_t>(value_));
    return std::get<std::string>(value_);
}

std::string ZoneId::repr() const {
    if (is_number()) return std::to_string(std::get<std::int64_t>(value_));
    return core::quote(std::get<std::string>(value_));
}

core::Json ZoneId::to_json() const {
    if (is_number()) return core::Json(std::get<std::int64_t>(value_));
    return core::Json(std::get<std::string>(value_));
}

// Sorting a mix of forms throws instead of inventing an order, so ordered containers need ids of
// one form.
std::strong_ordering operator<=>(const ZoneId& a, const ZoneId& b) {
    if (a.is_number() != b.is_number())
        throw core::ValueError("zone ids cannot be ordered: " + a.repr() + " and " + b.repr() +
                               " mix numbers and texts");
    if (a.is_number()) return std::get<std::int64_t>(a.value_) <=> std::get<std::int64_t>(b.value_);
    // compare gives a negative, zero or positive int, which `<=> 0` turns into an ordering. Texts
    // are not read as numbers: "10" comes before "9".
    return std::get<std::string>(a.value_).compare(std::get<std::string>(b.value_)) <=> 0;
}

std::size_t ZoneId::hash() const {
    if (is_number()) return std::hash<std::int64_t>{}(std::get<std::int64_t>(value_));
    return std::hash<std::string>{}(std::get<std::string>(value_));
}

}  // namespace brimsolt::domain
