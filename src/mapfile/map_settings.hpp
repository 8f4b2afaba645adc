// The map-wide settings of one generation, written into the map document it starts from:
// the document is fitted to the template (underground level dropped when the template has
// none, the middle section's head cut down and its player-info block rewritten for the
// template's colours), then the scenario gets the player slots with their alignments, the
// teams, name, description with the seed line, victory and loss texts and the multiplayer
// flag, and last the restriction block gets the map's artifact, skill and spell bans.
//
// The operations work on what they use (the document, the template, the run's options) and
// return what the later steps read, so a generation context only forwards its fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/numbers.hpp"
#include "core/ordered_map.hpp"
#include "domain/zone_id.hpp"
#include "mapfile/h4c_map.hpp"

namespace brimsolt::domain::template_ {
struct Template;
}
namespace brimsolt::domain::rules {
struct AvailabilityPolicy;
}
namespace brimsolt::reference::base {
class ReferenceCatalog;
}

namespace brimsolt::mapfile::map_settings {

using domain::ZoneId;
using domain::rules::AvailabilityPolicy;
using domain::template_::Template;
using h4c_map::H4CMap;
using h4c_stream::Bytes;
using reference::base::ReferenceCatalog;

// AI strength written into every player-info entry.
inline constexpr int AI_STRENGTH_MAX = 2;
// The unit of the oracle run that ends where the player-info block begins.
inline const Bytes ORACLE_UNIT("\x00\x00\x00\xFF\xFF", 5);

// The availability resolution of one tab (artifacts, skills or spells): the banned bits
// after `policy` (absent: none) laid over `base_banned_bits`, ascending. The template layer
// supplies it; this layer only calls it.
using AvailabilityResolver = std::function<std::vector<std::int64_t>(
    const ReferenceCatalog& catalog, const std::optional<AvailabilityPolicy>& policy,
    const std::vector<std::int64_t>& base_banned_bits)>;

// The run's choices that the settings read.
struct SettingsOptions {
    std::optional<std::string> name_override;  // an empty text counts as absent
    std::optional<core::WideInt> seed;
    core::OrderedMap<ZoneId, std::string> zone_faction;  // zone -> faction word
    core::OrderedMap<ZoneId, int> zone_owner;            // player zone -> owner colour
    bool arena_settings = false;
};

// What the later steps read: the banned spell bits and the keywords of the banned artifacts.
struct SettingsResult {
    std::set<int> banned_spell_bits;
    std::set<std::string> banned_artifact_subtypes;
};

// Writes the settings into `map` in place, as described at the top. Catches nothing: a
// failure ends the call with the edits made so far left in the document.
SettingsResult apply(H4CMap& map, const Template& t, const SettingsOptions& options,
                     const AvailabilityResolver& resolve_availability);

namespace detail {

struct PlayerInfoEntry {
    int color = 0;
    Bytes bytes;  // colour byte through AI strength byte
    bool operator==(const PlayerInfoEntry&) const = default;
};

struct PlayerInfoBlock {
    std::size_t start = 0;
    std::size_t end = 0;  // offset of the closing byte
    std::vector<PlayerInfoEntry> entries;
    bool operator==(const PlayerInfoBlock&) const = default;
};

// The one player-info block of `mid` whose entries have `colors` in order; absent when there
// is none or more than one.
std::optional<PlayerInfoBlock> _find_player_info_block(std::string_view mid,
                                                       const std::vector<int>& colors);
// Replaces the head before the oracle run with 8 zero bytes. core::FormatError
// "events strip: player_info block not found", "events strip: oracle run not found".
void _strip_middle_events(H4CMap& map, const std::vector<int>& header_colors);
// Rewrites the player-info block to one entry per wanted colour, each with AI strength 2.
// core::FormatError "additional_player_info block not found (template '<name>' layout
// changed?)".
void _fit_middle_player_info(H4CMap& map, const std::vector<int>& original_colors,
                             const std::vector<int>& want_colors);
// Cuts a document with an underground level down to its surface level; the document gets a
// new one-level geometry.
void _drop_underground(H4CMap& map);
// Decides the map's bans, writes them into the middle section's restriction block and
// returns the sets that the later steps read.
SettingsResult _apply_restrictions(H4CMap& map, const Template& t, bool arena_settings,
                                   const AvailabilityResolver& resolve_availability);

// False while a file "seed_stamp_off" exists in the program folder; checked at every call.
bool _stamp_seed_enabled();
// Looks for the switch file in another folder (empty restores the program folder).
void set_seed_switch_folder_for_tests(const std::filesystem::path& folder);

}  // namespace detail

}  // namespace brimsolt::mapfile::map_settings
