// Writes a Template back as a template folder that the loader reads into an equal Template,
// and gives the JSON form of every value of the template model.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/ordered_map.hpp"
#include "domain/domain.hpp"

namespace brimsolt::authoring::serializer {

// JSON forms: a record is an object with every field in declaration order (defaults and
// absent values included, absent as null); a kind is its text; a set is a sorted array; a
// pair, list or map keeps its order.
nlohmann::ordered_json to_jsonable(const domain::template_::Template& v);
nlohmann::ordered_json to_jsonable(const domain::Zone& v);
nlohmann::ordered_json to_jsonable(const domain::connection::Connection& v);
nlohmann::ordered_json to_jsonable(const domain::rules::ObjectRule& v);
nlohmann::ordered_json to_jsonable(const domain::rules::TreasureBand& v);
nlohmann::ordered_json to_jsonable(const domain::rules::AvailabilityPolicy& v);
nlohmann::ordered_json to_jsonable(const domain::rules::PortalPair& v);
nlohmann::ordered_json to_jsonable(domain::rules::ZoneType v);
nlohmann::ordered_json to_jsonable(domain::rules::ConnectionType v);
nlohmann::ordered_json to_jsonable(domain::rules::TemplateKind v);

// The three documents of a folder.
struct FolderDicts {
    // The grouped template object with "_zone_order" last.
    nlohmann::ordered_json template_object;
    // Zone id to zone object, in the template's zone order.
    core::OrderedMap<domain::ZoneId, nlohmann::ordered_json> zones;
    // The connection objects in order, flat ends.
    nlohmann::ordered_json connections;
};
FolderDicts template_to_dicts(const domain::template_::Template& t);

// Writes the folder: template.json, zones/<id>.json and connections.json. The new folder is
// written beside the old one and swapped in, so a failure leaves the old folder as it was;
// every zone data file of the old folder (plain or scrambled) and the scrambled twins of
// template.json and connections.json are gone afterwards, other files stay. A zone id that
// is no plain file name (empty, ".", "..", a separator or a drive prefix) is refused before
// anything changes. Returns `folder`.
std::string dump(const domain::template_::Template& t, const std::string& folder);

}  // namespace brimsolt::authoring::serializer
