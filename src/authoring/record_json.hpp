// Generic conversion between the template records and JSON values, driven by each record's
// field table: reading a JSON value into a field of a given C++ type (refusing values of the
// wrong kind with a message that names the key), and the JSON form of any field or record.
// Include only in sources of the template-folder units.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "authoring/json_text.hpp"
#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/ordered_map.hpp"
#include "core/text.hpp"
#include "domain/domain.hpp"

namespace brimsolt::authoring::record_json {

using core::Json;

template <class T>
concept Record = requires { T::field_table(); };

// A value of the wrong kind for its field; the field reader adds the key to the message.
struct KindError : core::ValueError {
    using core::ValueError::ValueError;
};

[[noreturn]] inline void wrong_kind(const char* expected, const Json& v) {
    throw KindError("expected " + std::string(expected) + ", got " + json_text::literal(v));
}

// ---- reading -------------------------------------------------------------------------

// Declared first so that every reader finds every other one.
template <class A, class B>
void read(const Json& v, std::pair<A, B>& out);
template <class X>
void read(const Json& v, std::optional<X>& out);
template <class X>
void read(const Json& v, std::vector<X>& out);
void read(const Json& v, std::set<std::string>& out);
template <class K, class V>
void read(const Json& v, core::OrderedMap<K, V>& out);
template <class R>
    requires Record<R>
void read(const Json& v, R& out);

inline void read(const Json& v, Json& out) { out = v; }

inline void read(const Json& v, std::string& out) {
    if (!v.is_string()) wrong_kind("a text", v);
    out = v.get<std::string>();
}

// A flag is read by its truth, as generation tests it: a number or null is accepted too.
inline void read(const Json& v, bool& out) {
    if (!v.is_boolean() && !v.is_number() && !v.is_null()) wrong_kind("true or false", v);
    out = core::truthy(v);
}

inline void read(const Json& v, std::int64_t& out) {
    if (v.is_number_integer()) {
        out = v.get<std::int64_t>();
        return;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.2e18) {
            out = static_cast<std::int64_t>(d);
            return;
        }
    }
    wrong_kind("a whole number", v);
}

inline void read(const Json& v, int& out) {
    std::int64_t wide = 0;
    read(v, wide);
    if (wide < INT32_MIN || wide > INT32_MAX) wrong_kind("a whole number of 32 bits", v);
    out = static_cast<int>(wide);
}

inline void read(const Json& v, double& out) {
    if (!v.is_number()) wrong_kind("a number", v);
    out = v.get<double>();
}

inline void read(const Json& v, domain::ZoneId& out) { out = domain::ZoneId::from_json(v); }

inline void read(const Json& v, domain::rules::ZoneType& out) {
    if (!v.is_string()) wrong_kind("a zone type text", v);
    out = domain::rules::zone_type_from(v.get_ref<const std::string&>());
}

inline void read(const Json& v, domain::rules::ConnectionType& out) {
    if (!v.is_string()) wrong_kind("a connection type text", v);
    out = domain::rules::connection_type_from(v.get_ref<const std::string&>());
}

inline void read(const Json& v, domain::rules::PortalPair& out) { out = domain::rules::PortalPair::of(v); }

template <class A, class B>
void read(const Json& v, std::pair<A, B>& out) {
    if (!v.is_array() || v.size() != 2) wrong_kind("a pair", v);
    read(v[0], out.first);
    read(v[1], out.second);
}

template <class X>
void read(const Json& v, std::optional<X>& out) {
    if (v.is_null()) {
        out.reset();
        return;
    }
    X x{};
    read(v, x);
    out = std::move(x);
}

template <class X>
void read(const Json& v, std::vector<X>& out) {
    if (!v.is_array()) wrong_kind("a list", v);
    out.clear();
    for (const Json& element : v) {
        X x{};
        read(element, x);
        out.push_back(std::move(x));
    }
}

inline void read(const Json& v, std::set<std::string>& out) {
    if (!v.is_array()) wrong_kind("a list of texts", v);
    out.clear();
    for (const Json& element : v) {
        std::string s;
        read(element, s);
        out.insert(std::move(s));
    }
}

template <class K, class V>
void read(const Json& v, core::OrderedMap<K, V>& out) {
    if (!v.is_object()) wrong_kind("an object", v);
    out.clear();
    for (auto it = v.begin(); it != v.end(); ++it) {
        V x{};
        read(it.value(), x);
        out.insert_or_assign(K(it.key()), std::move(x));
    }
}

// Sets one field from `members` when its key is there; a wrong kind names the key.
template <class R, class F>
void read_field(const Json& members, R& record, const F& field) {
    auto it = members.find(std::string(field.name));
    if (it == members.end()) return;
    try {
        read(*it, record.*(field.member));
    } catch (const core::ValueError& e) {
        throw core::ValueError(std::string(field.name) + ": " + e.what());
    }
}

// The record's fields that have no default and must be given, and its name in messages.
template <class R>
std::vector<const char*> required_keys() {
    if constexpr (std::same_as<R, domain::rules::ObjectRule>) return {"obj"};
    else if constexpr (std::same_as<R, domain::rules::TreasureBand>) return {"min_value", "max_value", "density"};
    else if constexpr (std::same_as<R, domain::Zone>) return {"id", "type"};
    else if constexpr (std::same_as<R, domain::connection::Connection>) return {"zone_a", "zone_b", "type"};
    else return {};
}
template <class R>
const char* record_name() {
    if constexpr (std::same_as<R, domain::rules::ObjectRule>) return "object rule";
    else if constexpr (std::same_as<R, domain::rules::TreasureBand>) return "treasure band";
    else if constexpr (std::same_as<R, domain::Zone>) return "zone";
    else if constexpr (std::same_as<R, domain::connection::Connection>) return "connection";
    else return "record";
}

// A record from a key-to-value object: each member sets the field of its name, every other
// field keeps its default; members that name no field are ignored.
template <class R>
    requires Record<R>
void read(const Json& v, R& out) {
    if (!v.is_object()) wrong_kind("an object", v);
    for (const char* key : required_keys<R>())
        if (!v.contains(key)) throw core::ValueError(std::string(record_name<R>()) + " without " + json_text::literal(Json(key)) + ": " + json_text::literal(v));
    std::apply([&](const auto&... f) { (read_field(v, out, f), ...); }, R::field_table());
}

// ---- writing -------------------------------------------------------------------------

inline Json to_json(const Json& v) { return v; }
inline Json to_json(const std::string& v) { return v; }
inline Json to_json(bool v) { return v; }
inline Json to_json(int v) { return v; }
inline Json to_json(std::int64_t v) { return v; }
inline Json to_json(double v) { return v; }
inline Json to_json(const domain::ZoneId& v) { return v.to_json(); }
// A kind is its text value.
using domain::rules::to_json;

template <class R>
    requires Record<R>
Json to_json(const R& record);
template <class A, class B>
Json to_json(const std::pair<A, B>& v);
template <class X>
Json to_json(const std::optional<X>& v);
template <class X>
Json to_json(const std::vector<X>& v);
template <class X>
Json to_json(const std::set<X>& v);
template <class K, class V>
Json to_json(const core::OrderedMap<K, V>& v);

template <class A, class B>
Json to_json(const std::pair<A, B>& v) {
    return Json::array({to_json(v.first), to_json(v.second)});
}
template <class X>
Json to_json(const std::optional<X>& v) {
    return v ? to_json(*v) : Json(nullptr);
}
template <class X>
Json to_json(const std::vector<X>& v) {
    Json out = Json::array();
    for (const auto& x : v) out.push_back(to_json(x));
    return out;
}
// Sets are written sorted ascending (std::set already walks in code-point order).
template <class X>
Json to_json(const std::set<X>& v) {
    Json out = Json::array();
    for (const auto& x : v) out.push_back(to_json(x));
    return out;
}
template <class K, class V>
Json to_json(const core::OrderedMap<K, V>& v) {
    Json out = Json::object();
    for (const auto& [k, x] : v) {
        if constexpr (std::same_as<K, domain::ZoneId>)
            out[k.str()] = to_json(x);
        else
            out[k] = to_json(x);
    }
    return out;
}

// Every field, in declaration order, also when it holds its default.
template <class R>
    requires Record<R>
Json to_json(const R& record) {
    Json out = Json::object();
    std::apply([&](const auto&... f) { ((out[std::string(f.name)] = to_json(record.*(f.member))), ...); },
               R::field_table());
    return out;
}

// The field names of a record type, for filtering authored objects.
template <class R>
    requires Record<R>
bool is_field(const std::string& key) {
    // Gathered once per record type: the loader asks for every key of every file it reads.
    static const std::set<std::string, std::less<>> names = [] {
        std::set<std::string, std::less<>> out;
        std::apply([&](const auto&... f) { (out.emplace(f.name), ...); }, R::field_table());
        return out;
    }();
    return names.count(key) > 0;
}

}  // namespace brimsolt::authoring::record_json
