// Record synthesis: the object record of a (type, subtype) pair that has no sample record,
// built from the subtype-id table, the AOP catalogue and constants learned from the sample
// records of the same type. The record library runs it once, at the end of its
// construction; the generation context drops synthesised entries before any generation.
//
// The synthesis data are developer inputs, not program data files: the subtype-id table
// (type -> {"<decimal id>": subtype name}), the body-format table (any JSON), the AOP
// catalogue ({"entries": [{"type", "subtype", "path"}, ...]}) and the sample root (one
// folder per type of ".bin" records). They are read together, once per process, on the
// first call that needs them; a failed load is tried again by the next call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json_fwd.hpp"

namespace brimsolt::mapfile::template_synth {

using Bytes = std::string;

// Where the synthesis data lie.
struct Settings {
    std::filesystem::path subtype_ids;    // _SUBTYPE_IDS_PATH, "subtype_ids.json"
    std::filesystem::path body_format;    // _BODY_FORMAT_PATH, "body_format.json"
    std::filesystem::path aop_catalog;    // _AOP_CATALOG_PATH, "aop_catalog.json" in the program folder
    std::filesystem::path template_root;  // TEMPLATE_ROOT, the sample root of blob_format_re
};
// The developer defaults: the two tables in the folder "synth_data" of the program folder,
// the AOP catalogue in the program folder, the sample root of blob_format_re.
Settings default_settings();

struct TypeConstants {
    std::uint32_t idA = 0;
    std::uint32_t int_ver = 0;
    Bytes default_body;
    friend bool operator==(const TypeConstants&, const TypeConstants&) = default;
};

// Loads the four values unless they are loaded; a failure (a table missing, unreadable, not
// UTF-8 JSON, no sample root) passes out and leaves nothing loaded.
void _load_data();
// The loaded subtype-id table (loads first).
const core::Json& _subtype_ids();
// Constants of each type from its first ten ".bin" samples (by lower-cased name).
std::map<std::string, TypeConstants> _learn_type_constants();

std::optional<TypeConstants> get_type_constants(const std::string& type_name);
// The first id whose name equals `subtype`, read as a decimal integer (ValueError when it is
// none); none without a match.
std::optional<std::int64_t> get_subtype_id(const std::string& type_name, const std::string& subtype);
std::optional<std::string> get_aop_path(const std::string& type_name, const std::string& subtype);
// The text in CP1251 after its u16 byte count; ValueError for a character outside the code
// page or more than 65535 bytes.
Bytes _lp_str(const std::string& text);

struct Options {
    std::string biome;
    std::optional<std::string> display_name;
    std::optional<Bytes> body;
    std::int64_t idC = 0;
};

// A record at (0, 0, 0) with flag 0; none when the type has no constants or the subtype no id.
std::optional<Bytes> synthesize(const std::string& type_name, const std::string& subtype, const Options& options = {});
bool is_safe_to_synthesize(const std::string& type_name, const std::string& subtype);
// Catalogued and known subtypes of the type without a sample record, once each, ascending.
std::vector<std::string> list_synthesizable_subtypes(const std::string& type_name);
std::optional<Bytes> synthesize_safe(const std::string& type_name, const std::string& subtype, const Options& options = {});
// {"ok": false, "reason": ...} or {"ok": true, "blob_size", "round_trip_type",
// "round_trip_subtype", "round_trip_idB", "round_trip_int_ver", "round_trip_body_len"}.
core::Json round_trip_test(const std::string& type_name, const std::string& subtype);

namespace detail {
// Uses other data locations and forgets what was loaded (tests).
void configure(const Settings& settings);
}  // namespace detail

}  // namespace brimsolt::mapfile::template_synth
