// Internals of the template lint, shared by its sources and its tests: the report that
// collects the lines, the value texts and value tests messages rely on, the field-check
// primitives and the checks of each part of a template folder.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "authoring/lint/lint.hpp"
#include "authoring/lint/vocabulary.hpp"
#include "core/json.hpp"
#include "domain/limits.hpp"

namespace brimsolt::authoring::lint::detail {

using core::Json;

// Em dashes become "-", then right arrows "->"; nothing else changes.
std::string _plain(std::string_view text);

// A step into a JSON value: a member's key or a list's index.
using PathStep = std::variant<std::string, std::size_t>;

// Collects the lines of one lint run; lines are only appended. It also keeps the text of each
// file read, so that a line can name where in its file a value stands.
class Report_ {
public:
    void error(std::string_view where, std::string_view msg);
    void warn(std::string_view where, std::string_view msg);
    const std::vector<std::string>& errors() const { return result_.errors; }
    const std::vector<std::string>& warnings() const { return result_.warnings; }
    // Hands the two lists over to the caller.
    LintResult result() { return std::move(result_); }

    void keep_text(const std::string& file, std::string text) { texts_[file] = std::move(text); }
    // " (line L, column C)" of the value at `path` in the file read under `file`, as a JSON
    // error names its place; empty when the file or the value is not known.
    std::string place(const std::string& file, const std::vector<PathStep>& path) const;

private:
    LintResult result_;
    std::map<std::string, std::string> texts_;
};

// ---- Value texts and tests ----

// Quoted text: None, True, False, numbers, 'text', [a, b], {'k': v}.
std::string quoted(const Json& value);
// Display text: a text unchanged, anything else as its quoted text.
std::string display(const Json& value);
// The member `key` of `d`, or nullptr when `d` is no object or lacks it.
const Json* member(const Json& d, std::string_view key);
// The member `key` of `d`, or null when it is missing.
const Json& value_or_null(const Json& d, std::string_view key);
// Set: present and not null, false, 0, 0.0, "", [] or {}.
bool is_set(const Json* value);
// A JSON number written without fraction or exponent (true and false are not).
bool is_whole(const Json& value);
// Numbers (true and false as 1 and 0) by value, texts by their characters, lists element
// by element, objects by their pairs; null equals only null.
bool equal(const Json& a, const Json& b);
// Whether `a` is the text `text`.
bool is_text(const Json& a, std::string_view text);
bool one_of(const Json& value, const ValueTable& allowed);
// Ascending by display text, code point by code point; ties keep their order.
std::vector<Json> sorted_by_text(std::vector<Json> values);
// The quoted text of a list of values.
std::string list_text(const std::vector<Json>& values);
// Numeric value of a number, true or false; nullopt for anything else.
std::optional<double> number_value(const Json& value);

// ---- Field-check primitives ----

void _check_keys(Report_& rep, const std::string& where, const Json& d, const KeySet& allowed,
                 std::string_view what);
void _in(Report_& rep, const std::string& where, const Json& d, std::string_view key,
         const ValueTable& allowed, std::string_view label = {});
void _int(Report_& rep, const std::string& where, const Json& d, std::string_view key,
          std::optional<std::int64_t> lo = std::nullopt, std::optional<std::int64_t> hi = std::nullopt);
// `place` is the rule's " (line L, column C)" in its file, or empty.
void _obj_target(Report_& rep, const std::string& where, const Json* obj, const std::string& place = {});

// ---- Structured values ----

void _rules(Report_& rep, const std::string& where, const Json& rules);
void _bands(Report_& rep, const std::string& where, const Json& bands);
void _portal_pair(Report_& rep, const std::string& where, const Json* pp);
void _check_restrictions(Report_& rep, const std::string& where, const Json* cfg);
void _check_availability(Report_& rep, const std::string& where, const Json* avail);

// ---- Parts of the folder ----

// Checks template.json; returns its "players" when that is a non-empty list, else [].
std::vector<Json> _check_template(Report_& rep, const Json& td);
// `map_size` is the size the bounds of what generation can do are taken for.
void _check_zone(Report_& rep, const std::string& where, const Json& zd, const std::vector<Json>& players,
                 int map_size = 304);
void _check_connections(Report_& rep, const std::vector<Json>& conns, const std::vector<Json>& zone_ids,
                        const Json& region_mode);

// One zone file as the level and player-zone checks see it.
struct ZoneEntry {
    Json id;
    Json type;
    Json owner;
    Json placement;  // "arbitrary" when the file has no "placement"
};
void _check_levels(Report_& rep, const Json& td, const std::vector<ZoneEntry>& zone_types);
void _check_graph(Report_& rep, const std::vector<Json>& conns, const std::vector<Json>& zone_ids);

// ---- What generation can do with the numbers (limits.cpp) ----

// The map size the bounds are taken for: template.json's map_size when it is one of the four
// sizes, else the largest.
int _bounds_map_size(const Json& td);
// Every number of template.json, of a zone file, a connection, an object rule or a treasure
// band outside what generation can do on the map: one error naming the field and the bound.
void _check_template_bounds(Report_& rep, const Json& td, int map_size);
void _check_zone_bounds(Report_& rep, const std::string& where, const Json& zd, int map_size);
void _check_connection_bounds(Report_& rep, const std::string& where, const Json& conn);
void _check_rule_bounds(Report_& rep, const std::string& where, const Json& rule);
void _check_band_bounds(Report_& rep, const std::string& where, const Json& band);
// A zone file that holds an object, with its where text.
struct ZoneFile {
    std::string where;
    Json zd;
};
// The folder as a whole: its zones, towns and links against what the map takes, one centre
// zone a level with one town at most, and a place in the layout for every zone (a slot of
// the layout, or a box in region_mode "boxes").
void _check_capacity(Report_& rep, const Json& td, const std::vector<ZoneFile>& zones, const std::vector<Json>& conns,
                     int map_size);

// ---- Services of the data store, the catalogues and the ban tables ----

// The JSON value of a data file (plain or scrambled), or nullopt after reporting why it
// could not be read or parsed under `where` (once, with the line and column of a syntax error
// and the likely cause where it is plain: a comment, a comma before a closing bracket, a text
// in single quotes). The text read is kept in the report under `where`.
std::optional<Json> _load(Report_& rep, const std::string& path, const std::string& where);
// The zone files of a zones folder (plain or scrambled, listed under the plain name), sorted.
std::vector<std::string> _zone_files(const std::string& zone_dir);
// The names of scrambled zone files that the data store cannot read ("2.JSON.ENC"), sorted.
std::vector<std::string> _skipped_zone_files(const std::string& zone_dir);
// Line and column (both from 1, the column in characters) of the value at `path` in the
// valid JSON text `text`; nullopt when the path names no value of it.
std::optional<std::pair<std::size_t, std::size_t>> value_place(std::string_view text, const std::vector<PathStep>& path);
// Whether `type` is an object type the generator knows; nullopt when the table cannot be had.
std::optional<bool> known_object_type(std::string_view type);
// Up to `count` object type names near `type` (fewest letters to add, drop or change, at
// most one and one more for every four letters of `type`; ties in name order).
std::vector<std::string> nearest_object_types(std::string_view type, std::size_t count);

// Whether a name has a bit in the catalogue of an availability tab.
using NameLookup = std::function<bool(const std::string& name)>;
struct NameCatalogues {
    NameLookup artifacts;
    NameLookup spells;
    NameLookup skills;
    // The lookup of `tab`, or nullptr for a tab whose names are not checked.
    const NameLookup* for_tab(std::string_view tab) const;
};
// The catalogues of artifacts, spells and skills; nullopt when they cannot be had.
std::optional<NameCatalogues> name_catalogues();
// Replaces the game's catalogues in name_catalogues() (nullopt restores them).
void set_name_catalogues_for_tests(std::optional<NameCatalogues> catalogues);

// The first name of a restrictions block that the game's ban tables lack, lower-cased and
// quoted; nullopt when every name is known or the names cannot be checked.
std::optional<std::string> unknown_restriction_name(const Json& cfg);

}  // namespace brimsolt::authoring::lint::detail
