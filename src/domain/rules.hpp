// The vocabulary of the template model: zone, connection and template kinds, the strength
// levels, and the small records a template and its zones carry (object rules, availability
// policies, portal-pair requests, treasure bands) with the band spacing of a zone's treasure.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json.hpp"
#include "domain/fields.hpp"

namespace brimsolt::domain::rules {

// String-valued kinds. Each member has a text value; `to_string` gives it, `*_from` looks a
// member up from it (ValueError for a text that is no member's value), and a member compares
// equal to a text with the same value.
enum class ZoneType { PLAYER, NEUTRAL, TREASURE, JUNCTION, WATER };
enum class ConnectionType { GUARDED, STANDARD, BORDER_GUARD, WIDE, FICTIVE, PORTAL };
enum class TemplateKind { STANDARD, MIRROR, OUTCAST };

std::string_view to_string(ZoneType t);
std::string_view to_string(ConnectionType t);
std::string_view to_string(TemplateKind t);
ZoneType zone_type_from(std::string_view text);
ConnectionType connection_type_from(std::string_view text);
TemplateKind template_kind_from(std::string_view text);

// Members of each kind in their fixed order.
const std::vector<ZoneType>& zone_types();
const std::vector<ConnectionType>& connection_types();
const std::vector<TemplateKind>& template_kinds();

inline bool operator==(ZoneType t, std::string_view text) { return to_string(t) == text; }
inline bool operator==(ConnectionType t, std::string_view text) { return to_string(t) == text; }
inline bool operator==(TemplateKind t, std::string_view text) { return to_string(t) == text; }

inline core::Json to_json(ZoneType t) { return std::string(to_string(t)); }
inline core::Json to_json(ConnectionType t) { return std::string(to_string(t)); }
inline core::Json to_json(TemplateKind t) { return std::string(to_string(t)); }

// Zone guard strength.
inline constexpr int WEAK = 1;
inline constexpr int NORMAL = 2;
inline constexpr int STRONG = 3;
// Template monster strength.
inline constexpr int LIGHT = 1;
inline constexpr int MEDIUM = 2;
inline constexpr int HEAVY = 3;

// One per-object setting of a template or zone. `obj` is a catalogue key ("type" or
// "type|subtype"); absent optional fields are not written by the export.
struct ObjectRule {
    std::string obj{};
    std::string rule_type = "override";
    std::optional<std::int64_t> value{};
    std::optional<std::int64_t> freq{};
    std::optional<std::int64_t> max_in_zone{};
    std::optional<std::int64_t> max_on_map{};
    std::optional<std::string> category{};
    std::optional<std::vector<std::string>> factions{};

    // A template, so that only the sources that read the table instantiate it.
    template <class R = ObjectRule>
    static constexpr auto field_table() {
        return std::tuple{fields::field("obj", &R::obj),
                          fields::field("rule_type", &R::rule_type),
                          fields::field("value", &R::value),
                          fields::field("freq", &R::freq),
                          fields::field("max_in_zone", &R::max_in_zone),
                          fields::field("max_on_map", &R::max_on_map),
                          fields::field("category", &R::category),
                          fields::field("factions", &R::factions)};
    }
    static std::vector<std::string> field_names();

    // "type" (the rule type), "obj", then each present optional field under its own name.
    core::Json to_legacy_dict() const;

    friend bool operator==(const ObjectRule& a, const ObjectRule& b);
};

// Availability of one kind of game content: keys to ban and keys to allow.
struct AvailabilityPolicy {
    std::set<std::string> forbid{};
    std::set<std::string> allow{};

    static constexpr auto field_table() {
        using R = AvailabilityPolicy;
        return std::tuple{fields::field("forbid", &R::forbid), fields::field("allow", &R::allow)};
    }
    static std::vector<std::string> field_names() { return fields::names<AvailabilityPolicy>(); }

    static AvailabilityPolicy of(const std::vector<std::string>& forbid = {},
                                 const std::vector<std::string>& allow = {});
    bool is_empty() const { return forbid.empty() && allow.empty(); }
    // "forbid" then "allow", each a list sorted by code point.
    core::Json to_legacy_dict() const;

    friend bool operator==(const AvailabilityPolicy& a, const AvailabilityPolicy& b) {
        return fields::equal(a, b);
    }
};

// A zone's request for a pair of linked portals. True exactly when `enabled`.
struct PortalPair {
    bool enabled = false;
    bool roads = false;

    static constexpr auto field_table() {
        using R = PortalPair;
        return std::tuple{fields::field("enabled", &R::enabled), fields::field("roads", &R::roads)};
    }
    static std::vector<std::string> field_names() { return fields::names<PortalPair>(); }

    // Whatever a zone file holds: an object gives the truth of its "enabled" and "roads"
    // entries; any other value gives enabled = its truth, roads = false. Never fails.
    static PortalPair of(const core::Json& v);
    static PortalPair of(const PortalPair& v) { return v; }

    explicit operator bool() const { return enabled; }
    friend bool operator==(const PortalPair& a, const PortalPair& b) { return fields::equal(a, b); }
    friend bool operator<(const PortalPair& a, const PortalPair& b) {
        return std::tie(a.enabled, a.roads) < std::tie(b.enabled, b.roads);
    }
};

// One treasure band of a zone.
struct TreasureBand {
    std::int64_t min_value = 0;
    std::int64_t max_value = 0;
    std::int64_t density = 0;

    static constexpr auto field_table() {
        using R = TreasureBand;
        return std::tuple{fields::field("min_value", &R::min_value),
                          fields::field("max_value", &R::max_value),
                          fields::field("density", &R::density)};
    }
    static std::vector<std::string> field_names() { return fields::names<TreasureBand>(); }

    std::tuple<std::int64_t, std::int64_t, std::int64_t> as_tuple() const {
        return {min_value, max_value, density};
    }
    friend bool operator==(const TreasureBand& a, const TreasureBand& b) {
        return fields::equal(a, b);
    }
};

// Largest band minimum that the band spacing takes into account.
inline constexpr std::int64_t SPACING_VALUE_CAP_ = 30000;

// One spacing factor per band, in band order: the fourth root of (min / 10 / total density)
// when that is at least 1, else 1.0. A total density of 0 or less gives 1.0 for every band.
// A negative band minimum (with a positive total density) is a ValueError.
std::vector<double> band_spacing(const std::vector<TreasureBand>& bands);

}  // namespace brimsolt::domain::rules

template <>
struct std::hash<brimsolt::domain::rules::PortalPair> {
    std::size_t operator()(const brimsolt::domain::rules::PortalPair& p) const noexcept {
        return (p.enabled ? 1u : 0u) | (p.roads ? 2u : 0u);
    }
};

namespace brimsolt::domain::fields {
inline core::Json value(rules::ZoneType v) { return rules::to_json(v); }
inline core::Json value(rules::ConnectionType v) { return rules::to_json(v); }
inline core::Json value(rules::TemplateKind v) { return rules::to_json(v); }
}  // namespace brimsolt::domain::fields
