// The strict check a template folder must pass before it is loaded, and the lister of a
// folder's JSON data files (plain or scrambled) shared by the loader and the linter.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/errors.hpp"

namespace brimsolt::authoring::schema {

// Refusal of a template folder: the whole message lists every error found.
struct ValidationError : core::Error {
    using core::Error::Error;
};

// The values the check accepts for a zone's type, a connection's type, its
// recommended_placement and its road_mode; the lint reads the same lists.
const std::vector<std::string>& zone_types();
const std::vector<std::string>& connection_types();
const std::vector<std::string>& placement_modes();
const std::vector<std::string>& road_modes();

// Checks the folder: template.json present, at least one zone file, zone and connection
// types, recommended_placement, road_mode and connection ends. Throws ValidationError with
// the full message when refused; otherwise returns the info notes on authored fields that
// are accepted but not in effect yet. Read failures of the data files pass unchanged.
std::vector<std::string> validate_folder(const std::string& folder);

// The id of a zone file that gives none: its name without the extension, a whole number when
// the name is one written plainly ("3.json" gives 3; "north.json" and "03.json" give texts),
// so that connections name such a zone as they name the zones that give their ids.
nlohmann::ordered_json default_zone_id(const std::string& path);

// JSON equality as validation compares values: numbers by value (1 equals 1.0, true equals
// 1), objects regardless of member order, lists element by element, text only with text.
bool json_equal(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b);

namespace detail {

// The plain paths of the JSON data files in `dir_` matching `pat` (`*` and `?`, letter case
// not distinguished, no leading-dot names) or `pat` + ".enc": each once, sorted by code
// point. A missing folder gives an empty list. A scrambled file counts only when its name
// ends in ".enc" exactly as the data store appends it, so every listed path reads.
std::vector<std::string> _json_paths(const std::string& dir_, std::string_view pat = "*.json");

// The names in `dir_` that match `pat` + ".enc" only without regard to letter case in that
// suffix ("2.JSON.ENC"): scrambled files the data store cannot find, left out of
// _json_paths. Sorted by code point.
std::vector<std::string> _unlisted_twins(const std::string& dir_, std::string_view pat = "*.json");

// Case-insensitive file-name match of `name` against `pat` with `*` and `?`.
bool name_matches(std::string_view name, std::string_view pat);

// Names of the authored fields of record type `cls` ("Template", "Zone", "Connection",
// "ObjectRule") that are accepted but not in effect and that `d` sets to a non-default value.
std::vector<std::string> _authored_nyi(const nlohmann::ordered_json& d, std::string_view cls);

}  // namespace detail

}  // namespace brimsolt::authoring::schema
