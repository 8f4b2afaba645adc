// The 15-byte file header of a map file and the scenario metadata at the start of its
// payload: versions, size, levels, player slots, name, description, teams, condition texts,
// prologue and epilogue.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mapfile/h4c_events.hpp"
#include "mapfile/h4c_stream.hpp"

namespace brimsolt::mapfile::h4c_scenario {

using h4c_events::EventsBlock;
using h4c_stream::Bytes;
using h4c_stream::Stream;

inline constexpr std::string_view H4C_MAGIC = "H4CAMPAIGN";
inline constexpr std::size_t H4C_HEADER_SIZE = 15;

inline constexpr std::array<std::string_view, 6> PLAYER_COLORS = {"Red",    "Blue",   "Green",
                                                                  "Orange", "Purple", "Teal"};
struct AlignmentName {
    int bit;
    std::string_view name;
};
inline constexpr std::array<AlignmentName, 6> ALIGNMENTS = {{
    {1, "Life"}, {2, "Order"}, {4, "Death"}, {8, "Chaos"}, {16, "Nature"}, {32, "Might"},
}};
struct MapSizeName {
    int size;
    std::string_view name;
};
inline constexpr std::array<MapSizeName, 4> MAP_SIZE_NAMES = {{
    {76, "S"}, {152, "M"}, {228, "L"}, {304, "XL"},
}};

struct FileHeader {
    std::string magic;
    std::int64_t version = 0;
    bool is_campaign = false;
    bool operator==(const FileHeader&) const = default;
};

struct PlayerSlot {
    std::int64_t color = 0;
    bool human_capable = false;
    bool custom_alignments = false;
    std::int64_t unknown_byte = 0;
    std::int64_t alignments_mask = 0;
    bool operator==(const PlayerSlot&) const = default;
};

struct TeamInfo {
    std::int64_t members_mask = 0;
    bool operator==(const TeamInfo&) const = default;
};

struct TextBlock {
    std::string text;
    bool operator==(const TextBlock&) const = default;
};

struct CinematicBlock {
    bool present = false;
    std::string text;
    std::string picture;
    std::string audio;
    bool operator==(const CinematicBlock&) const = default;
};

struct ScenarioMap {
    std::int64_t scenario_version = 0;
    std::int64_t sub_version = 0;
    std::int64_t map_size = 0;
    std::int64_t num_levels = 0;
    std::int64_t unknown_after_levels = 0;
    std::vector<PlayerSlot> players;
    std::string name;
    std::int64_t difficulty = 0;
    std::string description;
    std::vector<TeamInfo> teams;
    std::optional<TextBlock> loss_condition;
    std::optional<TextBlock> victory_condition;
    std::int64_t standard_victory_enabled = 1;
    CinematicBlock prologue;
    CinematicBlock epilogue;
    std::string carryover_description;
    std::int64_t intended_for_multiplayer = 0;
    EventsBlock events;  // not part of the scenario bytes; the developer reader keeps it here

    // "S", "M", "L", "XL", or "?(<size>)" for any other size.
    std::string size_name() const;
    bool operator==(const ScenarioMap&) const = default;
};

// The header of `raw` (only its first 15 bytes are looked at). core::FormatError:
// "file too short for H4C header", "bad magic: 'H4CAMPAIGX'".
FileHeader parse_file_header(std::string_view raw);
// The 15 header bytes of `h` (core::FormatError when the version does not fit a u32).
Bytes serialize_file_header(const FileHeader& h);

// Reads the scenario at s.pos and leaves s.pos on the first byte behind it. core::FormatError
// "scenario_version out of range: 30"; EndOfDataError when the data ends inside it.
ScenarioMap parse_scenario_map(Stream& s);
// The scenario's bytes. Refuses with core::FormatError a record that would not read back:
// more than 255 slots or teams, a number or text too wide for its field.
Bytes serialize_scenario_map(const ScenarioMap& sm);

}  // namespace brimsolt::mapfile::h4c_scenario
