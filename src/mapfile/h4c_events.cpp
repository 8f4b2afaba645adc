/*
 * Reads and writes the block of timed, triggered, continuous and placed events. read_events takes
 * the four lists in a fixed order, each behind a u16 count, and serialize_events writes them back
 * in the same order. Each event opens with a preamble and a script, followed by the fields of its
 * kind. Nothing in the data tags these fields, so a reader and its matching writer must change
 * together.
 */
#include "mapfile/h4c_events.hpp"

#include <cstdio>

#include "core/text.hpp"

namespace brimsolt::mapfile::h4c_events {

using h4c_stream::detail::_put_lp_str;
using h4c_stream::detail::_put_u16;
using h4c_stream::detail::_put_u32;
using h4c_stream::detail::_put_u8;

using h4c_stream::UnsupportedError;

namespace {

// Zero-padded to eight digits, so 0x1f becomes "0000001f"; with the terminator that fits the
// buffer.
std::string hex8(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

// The fixed preamble is the first sign that the stream is out of step, so a mismatch stops the
// read before any script is parsed.
void check_preamble(Stream& s, std::int64_t expected, const char* kind, std::int64_t& preamble) {
    const std::uint32_t got = s.u32();
    if (got != expected) {
        throw core::FormatError(std::string(kind) + " event: bad preamble 0x" + hex8(got));
    }
    preamble = got;
}

// read_scripts takes at least one command, so an event written without any would have its next
// field read as a command name.
void check_event(const EventBase& ev, const char* kind) {
    if (ev.scripts.empty()) {
        throw core::FormatError(std::string(kind) + " event " + core::quote(ev.name) +
                                " has an empty script");
    }
}

template <class List>
void put_count(Bytes& out, const List& list, const char* kind) {
    h4c_stream::detail::_put_count(out, list.size(), 2, std::string(kind) + " events");
}

void put_head(Bytes& out, const EventBase& ev, const char* kind) {
    check_event(ev, kind);
    _put_u32(out, ev.preamble);
    serialize_scripts(out, ev.scripts);
}

}  // namespace

// No value means an unknown command. A negative count means that the number of children is stored
// in the stream after the name.
std::optional<int> script_branch_children(std::string_view name) {
    for (const auto& b : SCRIPT_BRANCHES) {
        if (b.name == name) return b.children;
    }
    return std::nullopt;
}

// The script is a tree stored parent first, read without recursion. owed is the number of commands
// still to come: it starts at 1 for the root, grows by each command's children and drops by one
// per command read. A root with two childless children takes it from 1 to 2, 1 and 0, giving three
// commands.
std::vector<ScriptCommand> read_scripts(Stream& s) {
    std::vector<ScriptCommand> out;
    std::int64_t owed = 1;
    while (owed > 0) {
        ScriptCommand cmd;
        cmd.name = s.lp_str();
        auto children = script_branch_children(cmd.name);
        // Without the child count the end of the script cannot be found, so nothing after an
        // unknown command could be read.
        if (!children) throw UnsupportedError("unknown script command: " + core::quote(cmd.name));
        if (*children < 0) {
            cmd.seq_count = s.u16();
            owed += cmd.seq_count;
        } else {
            owed += *children;
        }
        out.push_back(std::move(cmd));
        --owed;
    }
    return out;
}

namespace detail {

std::vector<std::int64_t> _read_resources(Stream& s) {
    std::vector<std::int64_t> res(7);
    for (auto& v : res) v = s.u32();
    return res;
}

void _put_resources(Bytes& out, const std::vector<std::int64_t>& res) {
    // The reader takes exactly seven values, so any other number would shift every field that
    // follows.
    if (res.size() != 7) {
        throw core::FormatError("resources must hold 7 values, not " + std::to_string(res.size()));
    }
    for (auto v : res) _put_u32(out, v);
}

}  // namespace detail

TimedEvent read_timed_event(Stream& s) {
    TimedEvent ev;
    check_preamble(s, EVENT_PREAMBLE, "timed", ev.preamble);
    ev.scripts = read_scripts(s);
    ev.effects_text = s.lp_str();
    ev.resources = detail::_read_resources(s);
    ev.name = s.lp_str();
    ev.first_day = s.u16();
    ev.next_day = s.u16();
    ev.run_for_mask = s.u8();
    ev.human_or_comp = s.u8();
    return ev;
}

TriggeredEvent read_triggered_event(Stream& s) {
    TriggeredEvent ev;
    check_preamble(s, EVENT_PREAMBLE, "triggered", ev.preamble);
    ev.scripts = read_scripts(s);
    ev.effects_text = s.lp_str();
    ev.resources = detail::_read_resources(s);
    ev.name = s.lp_str();
    return ev;
}

ContinuousEvent read_continuous_event(Stream& s) {
    ContinuousEvent ev;
    check_preamble(s, EVENT_PREAMBLE, "continuous", ev.preamble);
    ev.scripts = read_scripts(s);
    ev.name = s.lp_str();
    return ev;
}

// Unlike in a timed event, the name comes last here, after the two single-byte fields, and the
// preamble is a different constant.
PlacedEvent read_placed_event(Stream& s) {
    PlacedEvent ev;
    check_preamble(s, PLACED_PREAMBLE, "placed", ev.preamble);
    ev.scripts = read_scripts(s);
    ev.effects_text = s.lp_str();
    ev.resources = detail::_read_resources(s);
    ev.run_for_mask = s.u8();
    ev.human_or_comp = s.u8();
    ev.name = s.lp_str();
    return ev;
}

// A count of zero leaves its list empty. An exception from any event passes out, so no partly read
// block is returned.
EventsBlock read_events(Stream& s) {
    EventsBlock eb;
    for (std::uint32_t n = s.u16(); n > 0; --n) eb.timed.push_back(read_timed_event(s));
    for (std::uint32_t n = s.u16(); n > 0; --n) eb.triggered.push_back(read_triggered_event(s));
    for (std::uint32_t n = s.u16(); n > 0; --n) eb.continuous.push_back(read_continuous_event(s));
    for (std::uint32_t n = s.u16(); n > 0; --n) eb.placed.push_back(read_placed_event(s));
    return eb;
}

// The list is already in parent-first order and goes out flat. The caller must keep seq_count
// equal to the number of direct children that follow. The count is written for the name "seq",
// whereas read_scripts expects one for a negative table entry, so the two have to agree.
void serialize_scripts(Bytes& out, const std::vector<ScriptCommand>& scripts) {
    for (const auto& cmd : scripts) {
        _put_lp_str(out, cmd.name);
        if (cmd.name == "seq") {
            _put_u16(out, cmd.seq_count);
        } else {
            out += cmd.raw_payload;
        }
    }
}

// Bytes gather in a local buffer, so a failed check on a count, script or resource list throws
// without handing the caller a partial block.
Bytes serialize_events(const EventsBlock& eb) {
    Bytes out;
    put_count(out, eb.timed, "timed");
    for (const auto& ev : eb.timed) {
        put_head(out, ev, "timed");
        _put_lp_str(out, ev.effects_text);
        detail::_put_resources(out, ev.resources);
        _put_lp_str(out, ev.name);
        _put_u16(out, ev.first_day);
        _put_u16(out, ev.next_day);
        _put_u8(out, ev.run_for_mask);
        _put_u8(out, ev.human_or_comp);
    }
    put_count(out, eb.triggered, "triggered");
    for (const auto& ev : eb.triggered) {
        put_head(out, ev, "triggered");
        _put_lp_str(out, ev.effects_text);
        detail::_put_resources(out, ev.resources);
        _put_lp_str(out, ev.name);
    }
    put_count(out, eb.continuous, "continuous");
    for (const auto& ev : eb.continuous) {
        put_head(out, ev, "continuous");
        _put_lp_str(out, ev.name);
    }
    put_count(out, eb.placed, "placed");
    for (const auto& ev : eb.placed) {
        put_head(out, ev, "placed");
        _put_lp_str(out, ev.effects_text);
        detail::_put_resources(out, ev.resources);
        _put_u8(out, ev.run_for_mask);
        _put_u8(out, ev.human_or_comp);
        _put_lp_str(out, ev.name);
    }
    return out;
}

}  // namespace brimsolt::mapfile::h4c_events
