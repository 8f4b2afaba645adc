// The events block of a map file: timed, triggered, continuous and placed events, each with
// a script tree written in pre-order. The reader knows only the control commands of
// SCRIPT_BRANCHES; a script with any other command is refused as unsupported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mapfile/h4c_stream.hpp"

namespace brimsolt::mapfile::h4c_events {

using h4c_stream::Bytes;
using h4c_stream::Stream;

inline constexpr std::int64_t EVENT_PREAMBLE = 0x00020000;
inline constexpr std::int64_t PLACED_PREAMBLE = 0x00020001;

// Children of a control command: "seq" is followed by its own u16 count (-1 here).
struct ScriptBranch {
    std::string_view name;
    int children;
};
inline constexpr ScriptBranch SCRIPT_BRANCHES[] = {
    {"seq", -1}, {"if", 2}, {"ask", 2}, {"combat", 2}, {"and", 2}, {"or", 2}, {"not", 1},
};
// The child count of a control command, or none for a name the table does not hold.
std::optional<int> script_branch_children(std::string_view name);

struct ScriptCommand {
    std::string name;
    std::int64_t seq_count = 0;
    Bytes raw_payload;  // written after the name of a command other than "seq"
    std::vector<ScriptCommand> sub_scripts;  // unused by the codec: a script is one flat list
    bool operator==(const ScriptCommand&) const = default;
};

inline std::vector<std::int64_t> zero_resources() { return std::vector<std::int64_t>(7, 0); }

struct EventBase {
    std::int64_t preamble = EVENT_PREAMBLE;
    std::vector<ScriptCommand> scripts;
    std::string name;
    bool operator==(const EventBase&) const = default;
};

struct TimedEvent : EventBase {
    std::string effects_text;
    std::vector<std::int64_t> resources = zero_resources();
    std::int64_t first_day = 1;
    std::int64_t next_day = 0;
    std::int64_t run_for_mask = 0;
    std::int64_t human_or_comp = 0;
    bool operator==(const TimedEvent&) const = default;
};

struct TriggeredEvent : EventBase {
    std::string effects_text;
    std::vector<std::int64_t> resources = zero_resources();
    bool operator==(const TriggeredEvent&) const = default;
};

struct ContinuousEvent : EventBase {
    bool operator==(const ContinuousEvent&) const = default;
};

struct PlacedEvent : EventBase {
    PlacedEvent() { preamble = PLACED_PREAMBLE; }
    std::string effects_text;
    std::vector<std::int64_t> resources = zero_resources();
    std::int64_t run_for_mask = 0;
    std::int64_t human_or_comp = 0;
    bool operator==(const PlacedEvent&) const = default;
};

struct EventsBlock {
    std::vector<TimedEvent> timed;
    std::vector<TriggeredEvent> triggered;
    std::vector<ContinuousEvent> continuous;
    std::vector<PlacedEvent> placed;
    bool operator==(const EventsBlock&) const = default;
};

// Readers: each reads from s.pos and leaves s.pos behind what it read. They throw
// EndOfDataError, core::FormatError (a wrong preamble) and UnsupportedError (a command
// outside SCRIPT_BRANCHES).
EventsBlock read_events(Stream& s);
TimedEvent read_timed_event(Stream& s);
TriggeredEvent read_triggered_event(Stream& s);
ContinuousEvent read_continuous_event(Stream& s);
PlacedEvent read_placed_event(Stream& s);
std::vector<ScriptCommand> read_scripts(Stream& s);

// Writers. serialize_events refuses with core::FormatError what would not read back as
// the records it was given: a list longer than 65535 events, an event without a script, a
// resource group that is not seven values, a number or text too wide for its field.
Bytes serialize_events(const EventsBlock& eb);
// Appends one script as listed (names unchecked, raw payloads written as held).
void serialize_scripts(Bytes& out, const std::vector<ScriptCommand>& scripts);

namespace detail {
std::vector<std::int64_t> _read_resources(Stream& s);
void _put_resources(Bytes& out, const std::vector<std::int64_t>& res);
}  // namespace detail

}  // namespace brimsolt::mapfile::h4c_events
