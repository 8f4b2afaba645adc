// How the game itself represents some adventure-map object types: the byte offsets of their
// fields, the resource indices, the windmill's resources and opaque identifiers of the
// game's visit handlers, reward primitives and execution-context tables. Also developer
// checks of type and subtype names against the game's own .aop data files and against
// aop_catalog.json; on a machine without those files they answer as for missing files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/ordered_map.hpp"

namespace brimsolt::data::binary_object_data {

using FieldLayout = core::OrderedMap<std::string, int>;

const core::OrderedMap<std::string, FieldLayout>& BINARY_FIELDS();
const core::OrderedMap<std::string, int>& RESOURCE_IDX();
const std::vector<std::string>& WINDMILL_RESOURCES();
const core::OrderedMap<std::string, std::int64_t>& REWARD_PRIMITIVES();
const core::OrderedMap<std::string, std::int64_t>& EC_VTABLES();
const core::OrderedMap<std::string, std::int64_t>& VISIT_HANDLERS();

std::optional<std::int64_t> get_visit_handler(std::string_view type_short);
// The type's layout, shared and read-only; an empty layout for a type the table lacks.
const FieldLayout& get_binary_fields(std::string_view type_short);

// The developer value table, read anew on every call. FileNotFoundError when missing,
// ValueError for bytes that are not UTF-8 JSON.
core::Json load_value_table();
// aop_catalog.json of the program folder, read once (a failed read is tried again).
const core::Json& load_aop_catalog();
std::set<std::string> aop_subtypes(std::string_view type_name);
bool is_valid_subtype(std::string_view type_name, std::string_view subtype);

// The .aop files of the two game-data folders joined with zero bytes, gathered once.
const std::string& _aop_raw_bytes();
// Whether the subtype's name occurs in the .aop bytes with the type's name within
// `max_gap` bytes before or after it. ValueError for names outside ASCII.
bool is_valid_subtype_loose(std::string_view type_name, std::string_view subtype, int max_gap = 80);
bool is_known_aop_type(std::string_view type_name);

std::string summary_text();

// Where the developer files are. Defaults: value_table.json in dev/ of the program folder,
// the game-data folders dev/game_data and dev/game_data_extra, aop_catalog.json in the
// program folder.
struct DevPaths {
    std::filesystem::path value_table;
    std::filesystem::path game_data_first;
    std::filesystem::path game_data_second;
    std::filesystem::path aop_catalog;
};

namespace detail {
const DevPaths& dev_paths();
// Points the developer files elsewhere and forgets what was gathered (tests).
void set_dev_paths(DevPaths paths);
// The loose check over given bytes.
bool loose_match(const std::string& raw, std::string_view type_name, std::string_view subtype,
                 int max_gap);
}  // namespace detail

}  // namespace brimsolt::data::binary_object_data
