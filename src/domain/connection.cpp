/*
 * Names and compares links through their field table, while the export to JSON is written by hand
 * under keys of its own, so a new field does not appear there by itself.
 */
#include "domain/connection.hpp"

namespace brimsolt::domain::connection {

std::vector<std::string> Connection::field_names() { return fields::names<Connection>(); }
bool operator==(const Connection& a, const Connection& b) { return fields::equal(a, b); }

core::Json Connection::to_legacy_dict() const {
    using fields::value;
    core::Json out = core::Json::object();
    out["a"] = value(zone_a);
    out["b"] = value(zone_b);
    out["type"] = value(type);
    out["guard"] = value(guard);
    out["road"] = road;
    // Derived from the type; no field stores it.
    out["wide"] = type == ConnectionType::WIDE;
    if (guard_value) out["guard_value"] = *guard_value;
    return out;
}

}  // namespace brimsolt::domain::connection
