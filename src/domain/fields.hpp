// Field tables of the template records. Each record lists its fields once, in their fixed
// order, as (name, member pointer) pairs in a static `field_table()`; the list of field
// names, field-by-field equality and the plain-value export all follow that one table.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/ordered_map.hpp"
#include "domain/zone_id.hpp"

namespace brimsolt::domain::fields {

template <class C, class M>
struct Field {
    std::string_view name;
    M C::*member;
};

template <class C, class M>
constexpr Field<C, M> field(std::string_view name, M C::*member) {
    return {name, member};
}

// The field names of record type T, in order.
template <class T>
std::vector<std::string> names() {
    std::vector<std::string> out;
    std::apply([&](const auto&... f) { (out.emplace_back(f.name), ...); }, T::field_table());
    return out;
}

// Equality of field values as records compare them: maps (ordered maps and JSON objects)
// whatever their insertion order, everything else with ==. Declared first so that every
// overload finds every other one.
template <class X>
bool same(const X& a, const X& b);
bool same(const core::Json& a, const core::Json& b);
template <class X>
bool same(const std::optional<X>& a, const std::optional<X>& b);
template <class A, class B>
bool same(const std::pair<A, B>& a, const std::pair<A, B>& b);
template <class X>
bool same(const std::vector<X>& a, const std::vector<X>& b);
template <class K, class V, class H, class E>
bool same(const core::OrderedMap<K, V, H, E>& a, const core::OrderedMap<K, V, H, E>& b);

template <class X>
bool same(const X& a, const X& b) {
    return a == b;
}
inline bool same(const core::Json& a, const core::Json& b) {
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            auto other = b.find(it.key());
            if (other == b.end() || !same(it.value(), *other)) return false;
        }
        return true;
    }
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same(a[i], b[i])) return false;
        return true;
    }
    return a == b;
}
template <class X>
bool same(const std::optional<X>& a, const std::optional<X>& b) {
    return a.has_value() == b.has_value() && (!a || same(*a, *b));
}
template <class A, class B>
bool same(const std::pair<A, B>& a, const std::pair<A, B>& b) {
    return same(a.first, b.first) && same(a.second, b.second);
}
template <class X>
bool same(const std::vector<X>& a, const std::vector<X>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i])) return false;
    return true;
}
template <class K, class V, class H, class E>
bool same(const core::OrderedMap<K, V, H, E>& a, const core::OrderedMap<K, V, H, E>& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a) {
        auto other = b.find(key);
        if (other == b.end() || !same(value, other->second)) return false;
    }
    return true;
}

// True when every field of the table is the same (see `same`).
template <class T>
bool equal(const T& a, const T& b) {
    return std::apply([&](const auto&... f) { return (same(a.*(f.member), b.*(f.member)) && ...); },
                      T::field_table());
}

// Plain JSON values of field types. Records convert through their own to_legacy_dict.
inline core::Json value(const core::Json& v) { return v; }
inline core::Json value(const std::string& v) { return v; }
inline core::Json value(bool v) { return v; }
inline core::Json value(int v) { return v; }
inline core::Json value(std::int64_t v) { return v; }
inline core::Json value(double v) { return v; }
inline core::Json value(const ZoneId& v) { return v.to_json(); }

template <class A, class B>
core::Json value(const std::pair<A, B>& v) {
    return core::Json::array({value(v.first), value(v.second)});
}
template <class X>
core::Json value(const std::optional<X>& v) {
    return v ? value(*v) : core::Json(nullptr);
}
template <class X>
core::Json value(const std::vector<X>& v) {
    core::Json out = core::Json::array();
    for (const auto& x : v) out.push_back(value(x));
    return out;
}
template <class X>
core::Json value(const std::set<X>& v) {
    core::Json out = core::Json::array();
    for (const auto& x : v) out.push_back(value(x));
    return out;
}
template <class V>
core::Json value(const core::OrderedMap<std::string, V>& v) {
    core::Json out = core::Json::object();
    for (const auto& [k, x] : v) out[k] = value(x);
    return out;
}

}  // namespace brimsolt::domain::fields
