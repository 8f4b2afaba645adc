// One link of a template's zone graph: its two zones, its kind, its guard and road, the
// settings accepted but not yet used, and where its ends sit in an authored arrangement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/json.hpp"
#include "domain/fields.hpp"
#include "domain/rules.hpp"
#include "domain/zone_id.hpp"

namespace brimsolt::domain::connection {

using rules::ConnectionType;

struct Connection {
    ZoneId zone_a{};
    ZoneId zone_b{};
    ConnectionType type = ConnectionType::GUARDED;
    std::optional<int> guard{};
    std::optional<std::int64_t> guard_value{};
    bool road = true;
    bool monolith_repulsion = false;
    std::string recommended_placement = "default";
    std::string road_mode = "mandatory";
    core::Json requirements = core::Json::object();
    std::optional<std::string> side_a{};
    std::optional<double> pos_a{};
    std::optional<std::string> side_b{};
    std::optional<double> pos_b{};

    // Whether a hero meets a guard on the link: a guarded or standard link of positive value,
    // or a border guard. A wide link lets everyone through.
    bool has_guard() const {
        if (type == ConnectionType::BORDER_GUARD) return true;
        return (type == ConnectionType::GUARDED || type == ConnectionType::STANDARD) && guard_value.value_or(0) > 0;
    }

    // A template, so that only the sources that read the table instantiate it.
    template <class R = Connection>
    static constexpr auto field_table() {
        using fields::field;
        return std::tuple{
            field("zone_a", &R::zone_a),
            field("zone_b", &R::zone_b),
            field("type", &R::type),
            field("guard", &R::guard),
            field("guard_value", &R::guard_value),
            field("road", &R::road),
            field("monolith_repulsion", &R::monolith_repulsion),
            field("recommended_placement", &R::recommended_placement),
            field("road_mode", &R::road_mode),
            field("requirements", &R::requirements),
            field("side_a", &R::side_a),
            field("pos_a", &R::pos_a),
            field("side_b", &R::side_b),
            field("pos_b", &R::pos_b),
        };
    }
    static std::vector<std::string> field_names();

    bool touches(const ZoneId& zone_id) const { return zone_id == zone_a || zone_id == zone_b; }
    // zone_b for zone_a, zone_a for anything else (no check that zone_id is an end).
    const ZoneId& other(const ZoneId& zone_id) const { return zone_id == zone_a ? zone_b : zone_a; }

    // "a", "b", "type", "guard" (null when absent), "road", "wide", and "guard_value" only
    // when present.
    core::Json to_legacy_dict() const;

    friend bool operator==(const Connection& a, const Connection& b);
};

}  // namespace brimsolt::domain::connection
