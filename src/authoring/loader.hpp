// Reads one template folder (template.json, zones/<id>.json, connections.json, each plain
// or scrambled) into a Template, after the folder passed validation.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/ordered_map.hpp"
#include "domain/connection.hpp"
#include "domain/template.hpp"
#include "domain/zone.hpp"
#include "domain/zone_id.hpp"

namespace brimsolt::authoring::loader {

using ZoneMap = core::OrderedMap<domain::ZoneId, domain::zone::Zone>;

// The folder's Template: validated first (schema::ValidationError passes unchanged), then
// read. A file that cannot be read, a required key missing, a value of the wrong kind (the
// message names the key) or zone ids that mix numbers and texts fail the load.
domain::template_::Template load(const std::string& folder);

// The base map file named by a template's base_h4c, resolved inside the template's own
// folder: absent for an empty value; an absolute path or a ".." step is refused with a
// ValueError, since custom templates come from users. `load` refuses such a value too.
std::optional<std::string> resolve_base_h4c(const std::string& folder, const std::string& base_h4c);

// The Template of a template.json object, with the given zones and connections.
domain::template_::Template build_template(const nlohmann::ordered_json& td, const ZoneMap& zones,
                                           const std::vector<domain::connection::Connection>& conns);

// The Zone of one zone object that carries its id.
domain::zone::Zone build_zone(const nlohmann::ordered_json& d);

// The names the record readers put before their messages ("zone 3: ...", "connection 1-3:
// ..."), so that a reader of the message can take them off whole.
std::string zone_where(const nlohmann::ordered_json& d);
std::string connection_where(const nlohmann::ordered_json& d);

// The Connection of one element of connections.json: the older key "value" and the
// "position" block are unfolded, a text guard value is read as a whole number.
domain::connection::Connection build_connection(const nlohmann::ordered_json& d);

}  // namespace brimsolt::authoring::loader
