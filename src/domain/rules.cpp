/*
 * Keeps one table per kind that pairs each enum member with its text, and derives both lookup
 * directions and the member lists from it, so they cannot drift apart. The rest converts the small
 * records: object rules and availability policies go out as legacy JSON, and a portal-pair request
 * comes in from loosely typed JSON. Treasure bands are turned into spacing factors from their
 * minimum values and their summed density.
 */
#include "domain/rules.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "core/errors.hpp"
#include "core/text.hpp"

namespace brimsolt::domain::rules {

namespace {

// Row order is the order zone_types() returns. A new member needs a row and a larger size; a size
// beyond the row count would leave rows of the first member with an empty text, which member_of
// would then accept.
constexpr std::array<std::pair<ZoneType, std::string_view>, 5> ZONE_TYPES_{{
    {ZoneType::PLAYER, "player"},
    {ZoneType::NEUTRAL, "neutral"},
    {ZoneType::TREASURE, "treasure"},
    {ZoneType::JUNCTION, "junction"},
    {ZoneType::WATER, "water"},
}};

constexpr std::array<std::pair<ConnectionType, std::string_view>, 6> CONNECTION_TYPES_{{
    {ConnectionType::GUARDED, "guarded"},
    {ConnectionType::STANDARD, "standard"},
    {ConnectionType::BORDER_GUARD, "border_guard"},
    {ConnectionType::WIDE, "wide"},
    {ConnectionType::FICTIVE, "fictive"},
    {ConnectionType::PORTAL, "portal"},
}};

constexpr std::array<std::pair<TemplateKind, std::string_view>, 3> TEMPLATE_KINDS_{{
    {TemplateKind::STANDARD, "standard"},
    {TemplateKind::MIRROR, "mirror"},
    {TemplateKind::OUTCAST, "outcast"},
}};

template <class E, std::size_t N>
std::string_view text_of(const std::array<std::pair<E, std::string_view>, N>& table, E member) {
    for (const auto& [m, text] : table)
        if (m == member) return text;
    // Reached when a member has no row or the value was cast from a number outside the enum. That
    // is a program error, while member_of reports bad text as a ValueError.
    throw core::InternalError("enumeration member without a text");
}

template <class E, std::size_t N>
E member_of(const std::array<std::pair<E, std::string_view>, N>& table, std::string_view text,
            const char* enum_name) {
    for (const auto& [m, t] : table)
        if (t == text) return m;
    throw core::ValueError(core::quote(text) + " is not a valid " + enum_name);
}

template <class E, std::size_t N>
std::vector<E> members_of(const std::array<std::pair<E, std::string_view>, N>& table) {
    std::vector<E> out;
    for (const auto& entry : table) out.push_back(entry.first);
    return out;
}

}  // namespace

std::string_view to_string(ZoneType t) { return text_of(ZONE_TYPES_, t); }
std::string_view to_string(ConnectionType t) { return text_of(CONNECTION_TYPES_, t); }
std::string_view to_string(TemplateKind t) { return text_of(TEMPLATE_KINDS_, t); }

ZoneType zone_type_from(std::string_view text) { return member_of(ZONE_TYPES_, text, "ZoneType"); }
ConnectionType connection_type_from(std::string_view text) {
    return member_of(CONNECTION_TYPES_, text, "ConnectionType");
}
TemplateKind template_kind_from(std::string_view text) {
    return member_of(TEMPLATE_KINDS_, text, "TemplateKind");
}

const std::vector<ZoneType>& zone_types() {
    // Built on the first call and kept for the life of the program, so callers may hold the
    // reference.
    static const std::vector<ZoneType> all = members_of(ZONE_TYPES_);
    return all;
}
const std::vector<ConnectionType>& connection_types() {
    static const std::vector<ConnectionType> all = members_of(CONNECTION_TYPES_);
    return all;
}
const std::vector<TemplateKind>& template_kinds() {
    static const std::vector<TemplateKind> all = members_of(TEMPLATE_KINDS_);
    return all;
}

std::vector<std::string> ObjectRule::field_names() { return fields::names<ObjectRule>(); }
bool operator==(const ObjectRule& a, const ObjectRule& b) { return fields::equal(a, b); }

core::Json ObjectRule::to_legacy_dict() const {
    core::Json out = core::Json::object();
    out["type"] = rule_type;
    out["obj"] = obj;
    // The optional fields follow in table order, each only when present.
    std::apply(
        [&](const auto&, const auto&, const auto&... optional_field) {
            // The two unnamed parameters skip obj and rule_type, already written above. Those must
            // stay the first two entries of field_table(), and the later entries must be optionals
            // because put dereferences them.
            auto put = [&](const auto& f) {
                const auto& v = this->*(f.member);
                // Tests presence, not the value: a freq of 0 is still written.
                if (v) out[std::string(f.name)] = fields::value(*v);
            };
            (put(optional_field), ...);
        },
        field_table());
    return out;
}

AvailabilityPolicy AvailabilityPolicy::of(const std::vector<std::string>& forbid,
                                          const std::vector<std::string>& allow) {
    AvailabilityPolicy p;
    p.forbid.insert(forbid.begin(), forbid.end());
    p.allow.insert(allow.begin(), allow.end());
    return p;
}

core::Json AvailabilityPolicy::to_legacy_dict() const {
    core::Json out = core::Json::object();
    out["forbid"] = fields::value(forbid);
    out["allow"] = fields::value(allow);
    return out;
}

PortalPair PortalPair::of(const core::Json& v) {
    if (v.is_object()) {
        auto truth_of = [&](const char* key) {
            auto it = v.find(key);
            // A missing key counts as false, so an empty object gives a disabled pair.
            return it != v.end() && core::truthy(*it);
        };
        return PortalPair{truth_of("enabled"), truth_of("roads")};
    }
    return PortalPair{core::truthy(v), false};
}

std::vector<double> band_spacing(const std::vector<TreasureBand>& bands) {
    std::int64_t total = 0;
    for (const auto& b : bands) total += b.density;
    // Also keeps the division below from a zero divisor, and returns before the check for negative
    // minimums.
    if (total <= 0) return std::vector<double>(bands.size(), 1.0);
    const double d = static_cast<double>(total);
    std::vector<double> thresholds;
    thresholds.reserve(bands.size());
    for (const auto& b : bands) {
        const std::int64_t m = std::min(b.min_value, SPACING_VALUE_CAP_);
        const double x = (static_cast<double>(m) / 10.0) / d;
        // The C library would answer NaN for the root of a negative number.
        if (x < 0.0) throw core::ValueError("math domain error");
        // With a total density of 10, a minimum of 1600 gives x = 16, threshold 4 and factor 2.0;
        // a minimum of 50 gives x = 0.5, whose root is raised to 1.0.
        thresholds.push_back(std::max(std::pow(x, 0.5), 1.0));
    }
    std::vector<double> factors;
    factors.reserve(bands.size());
    for (double t : thresholds) factors.push_back(std::pow(t, 0.5));
    return factors;
}

}  // namespace brimsolt::domain::rules
