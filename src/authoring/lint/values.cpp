// The lint report and the value texts and tests its messages rely on.
#include <cmath>
#include <algorithm>

#include "authoring/json_text.hpp"
#include "authoring/schema.hpp"
#include "authoring/lint/checks.hpp"

namespace brimsolt::authoring::lint::detail {
namespace {

// value_or_null returns a reference to this object when a key is missing, so it has to outlive
// every caller's use.
const Json NULL_VALUE = nullptr;

// The search resumes behind the inserted text, so a replacement is never scanned again. `from`
// must not be empty: it would match at every position and the loop would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
    return text;
}

}  // namespace

// Both the error and the warning path go through here, so checks may write the dash and the arrow
// in their messages; the ellipsis is left as it is.
std::string _plain(std::string_view text) {
    return replace_all(replace_all(std::string(text), "\u2014", "-"), "\u2192", "->");
}

void Report_::error(std::string_view where, std::string_view msg) {
    result_.errors.push_back(_plain(std::string(where) + ": " + std::string(msg)));
}

void Report_::warn(std::string_view where, std::string_view msg) {
    result_.warnings.push_back(_plain(std::string(where) + ": " + std::string(msg)));
}

std::string quoted(const Json& value) { return json_text::literal(value); }

std::string display(const Json& value) { return json_text::plain(value); }

// The pointer leads into `d` and is good only while `d` lives unchanged. A value that is not an
// object has no members and gives nullptr, so callers need not test the type first.
const Json* member(const Json& d, std::string_view key) {
    if (!d.is_object()) return nullptr;
    const auto it = d.find(key);
    return it == d.end() ? nullptr : &*it;
}

// A missing key and an explicit null look the same here; use member where the difference matters.
const Json& value_or_null(const Json& d, std::string_view key) {
    const Json* v = member(d, key);
    return v ? *v : NULL_VALUE;
}

bool is_set(const Json* value) { return value != nullptr && core::truthy(*value); }

bool is_whole(const Json& value) {
    if (value.is_number_integer()) return true;
    // 76.0 and 1e+23 are whole numbers as the loader reads numbers: by their value.
    if (!value.is_number_float()) return false;
    const double d = value.get<double>();
    // isfinite is needed because an infinity equals its own floor and would pass as whole.
    return std::isfinite(d) && std::floor(d) == d;
}

bool equal(const Json& a, const Json& b) { return schema::json_equal(a, b); }

bool is_text(const Json& a, std::string_view text) {
    return a.is_string() && a.get_ref<const std::string&>() == text;
}

bool one_of(const Json& value, const ValueTable& allowed) {
    return std::any_of(allowed.begin(), allowed.end(), [&](const Json& m) { return equal(value, m); });
}

std::vector<Json> sorted_by_text(std::vector<Json> values) {
    std::vector<std::pair<std::string, Json>> keyed;
    keyed.reserve(values.size());
    // std::move is only a cast here: the value is moved inside emplace_back, after display has
    // made its text.
    for (auto& v : values) keyed.emplace_back(display(v), std::move(v));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<Json> out;
    out.reserve(keyed.size());
    for (auto& kv : keyed) out.push_back(std::move(kv.second));
    return out;
}

std::string list_text(const std::vector<Json>& values) {
    Json list = Json::array();
    for (const auto& v : values) list.push_back(v);
    return quoted(list);
}

// Booleans count as 1 and 0 here, while is_whole refuses them, so a check that wants a real number
// has to ask is_whole as well.
std::optional<double> number_value(const Json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number()) return value.get<double>();
    return std::nullopt;
}

}  // namespace brimsolt::authoring::lint::detail
