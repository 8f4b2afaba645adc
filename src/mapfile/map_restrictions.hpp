// The restriction block of the map file's middle section (which artifacts, skills and spells
// a map allows) and the ban tables that name them: bit masks, the block search and splice,
// a block writer and reader, and the mask-bit tables, reference bans and presets of "db".
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.hpp"

namespace brimsolt::mapfile::map_restrictions {

using Bytes = std::string;
using Bits = std::vector<int>;

inline constexpr int N_ART_BITS = 248;
inline constexpr int N_SKILL_BITS = 36;
inline constexpr int N_SPELL_BITS = 188;
inline const Bytes ART_TAG("\x00\x00\xF8\x00", 4);
inline const Bytes SPELL_TAG("\xBC\x00", 2);
inline const Bytes AI_PROPS_EMPTY(16, '\0');

// n_bytes bytes with exactly `set_bits` set: bit b in byte b / 8 at value 1 << (b % 8).
// A bit past the mask, or a negative one, is a LookupError ("index out of range").
Bytes pack_mask(int n_bytes, const Bits& set_bits);
// The ascending bits 0..n-1 that are set in `mask`; LookupError when the mask is too short.
Bits unpack_bits(std::string_view mask, int n);

// Allowed artifacts: the placeable ones that are not banned (31 bytes).
Bytes artifact_mask(const Bits& banned_bits, const Bits& placeable_bits);
// Allowed skills: 0..35 less the banned (5 bytes).
Bytes skill_mask(const Bits& banned_bits);
// Allowed spells: 0..187 less the banned (24 bytes).
Bytes spell_mask(const Bits& banned_bits);

struct BlockOptions {
    Bits banned_art_bits;
    Bits banned_skill_bits;
    Bits banned_spell_bits;
    std::optional<Bits> placeable_art_bits;
    int heroes_flag = 0;
    Bytes carryover_in = Bytes(31, '\xFF');
    Bytes carryover_out = Bytes(31, '\0');
    Bytes ai_props = AI_PROPS_EMPTY;
};

// The bytes of one block. It writes no heroes section, so a heroes flag other than 0 is a
// ValueError (the block would be 314 bytes short of what readers expect). Banned artifacts
// without a placeable set: InternalError "need placeable set to emit artifact mask".
Bytes serialize_block(const BlockOptions& options = {});

struct BlockSummary {
    std::optional<Bits> artifacts_allowed;
    int heroes_flag = 0;
    std::optional<Bits> skills_allowed;
    std::optional<Bits> spells_allowed;
    Bytes carryover_in;
    Bytes carryover_out;
    Bytes ai_props;
};

// Reads one block at `off`; returns the summary and the offset after the block.
// Wrong tags are FormatError ("carryover IN tag", "carryover OUT tag", or no text for the
// artifact and spell tags); a flag past the end is LookupError ("index out of range").
std::pair<BlockSummary, std::size_t> parse_block(std::string_view raw, std::size_t off);

namespace detail {
// Offset of the carry-over-in tag: the lowest ART_TAG with a second one 35 bytes after it.
std::optional<std::size_t> find_carryover_in(std::string_view middle);
// Offset of the block's first flag, given the carry-over-in offset: the nearest start whose
// flags (0 or 1, with the artifact and spell tags behind a 1) walk exactly to it; or none.
std::optional<std::size_t> restriction_block_start(std::string_view middle, std::size_t carryover_in);
}  // namespace detail

// `middle` with its block's artifact, skill and spell parts rewritten (the artifact mask is
// always written); `middle` unchanged when it holds no carry-over tag pair (no block), with
// nothing else checked. ValueError "could not locate restriction block start" when the tags
// are there but no consistent start before them; InternalError when `placeable_art_bits` is
// absent.
Bytes apply_restrictions_to_middle(std::string_view middle, const Bits& banned_art_bits,
                                   const Bits& banned_skill_bits, const Bits& banned_spell_bits,
                                   const std::optional<Bits>& placeable_art_bits);

// ---- Ban tables ("db" beside the program) ----

// The folder of the tables: program folder / "db", unless overridden for tests.
std::filesystem::path db_folder();
// Points the tables at another folder (empty restores the default).
void set_db_folder_for_tests(const std::filesystem::path& folder);

// The tables are read on every call and parsed again only when a file's content changed: the
// process keeps each table's value, and what it makes from one (ban lists, name indexes,
// keywords), while the file stays the same.
struct Tables {
    core::Json artifacts;
    core::Json spells;
    core::Json skills;
};
// The three mask-bit tables, read on every call.
Tables load_tables();
// The same as the process keeps them, shared.
struct KeptTables {
    std::shared_ptr<const core::Json> artifacts;
    std::shared_ptr<const core::Json> spells;
    std::shared_ptr<const core::Json> skills;
};
KeptTables kept_tables();
// The keyword of each artifact bit of an artifact table (a row without a whole-number bit is
// left out, a keyword that is no text is empty, a later row wins).
std::shared_ptr<const std::map<int, std::string>> artifact_keywords(const std::shared_ptr<const core::Json>& artifact_table);

struct Bans {
    Bits artifacts;
    Bits skills;
    Bits spells;
    Bits placeable_artifacts;
};
// The reference bans ("map_restrictions_etalon.json", or the file at `path`) and the
// placeable artifacts, in file order.
Bans load_etalon(const std::filesystem::path& path = {});

// The bans that restriction settings name by preset and by name ("preset", "ban_artifacts",
// "ban_skills", "ban_spells"); the three bit lists ascending without duplicates. An unknown
// name is a LookupError whose message is the lower-cased name quoted; a list given as
// anything but a list (null included) or a name that is no text is a ValueError.
Bans resolve_bans(const core::Json& config);

namespace detail {
// Lower-cased name -> bit over the given fields, later entries and fields winning.
std::unordered_map<std::string, int> name_index(const core::Json& table,
                                                const std::vector<std::string>& fields);
}  // namespace detail

}  // namespace brimsolt::mapfile::map_restrictions
