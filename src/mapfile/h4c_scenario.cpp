/*
 * Converts the file header and the scenario metadata between bytes and records. Each reader has a
 * matching writer that handles the same fields in the same order, so a field added to one side
 * must be added at the same place in the other. The fields carry no tags: position alone gives
 * them meaning, and one wrong width shifts everything after it. The scenario version decides which
 * optional fields exist, and one-byte flags announce the optional blocks.
 */
#include "mapfile/h4c_scenario.hpp"

#include "core/text.hpp"

namespace brimsolt::mapfile::h4c_scenario {

using h4c_stream::detail::_put_lp_str;
using h4c_stream::detail::_put_u16;
using h4c_stream::detail::_put_u32;
using h4c_stream::detail::_put_u8;

namespace {

CinematicBlock read_cinematic(Stream& s) {
    CinematicBlock c;
    // An absent block is this single zero byte, and the reserved word and the three texts do not
    // follow it.
    if (s.u8() == 0) return c;
    c.present = true;
    s.u16();  // reserved word
    c.text = s.lp_str();
    c.picture = s.lp_str();
    c.audio = s.lp_str();
    return c;
}

void put_cinematic(Bytes& out, const CinematicBlock& c) {
    if (!c.present) {
        _put_u8(out, 0);
        return;
    }
    _put_u8(out, 1);
    // The reserved word is written as zero; its value is not kept when reading.
    _put_u16(out, 0);
    _put_lp_str(out, c.text);
    _put_lp_str(out, c.picture);
    _put_lp_str(out, c.audio);
}

// An empty optional and a present but empty text are different: the first is the byte 0, the
// second a 1 followed by a zero length.
std::optional<TextBlock> read_condition(Stream& s) {
    if (s.u8() == 0) return std::nullopt;
    return TextBlock{s.lp_str()};
}

void put_condition(Bytes& out, const std::optional<TextBlock>& c) {
    _put_u8(out, c ? 1 : 0);
    if (c) _put_lp_str(out, c->text);
}

template <class List>
void put_u8_count(Bytes& out, const List& list, const char* what) {
    // The width of 1 limits the list to 255 entries; with 256 the write fails, and `what` names
    // the list in the message.
    h4c_stream::detail::_put_count(out, list.size(), 1, what);
}

}  // namespace

std::string ScenarioMap::size_name() const {
    for (const auto& e : MAP_SIZE_NAMES) {
        if (e.size == map_size) return std::string(e.name);
    }
    return "?(" + std::to_string(map_size) + ")";
}

FileHeader parse_file_header(std::string_view raw) {
    if (raw.size() < H4C_HEADER_SIZE) throw core::FormatError("file too short for H4C header");
    FileHeader h;
    for (char c : raw.substr(0, 10)) {
        // Bytes above ASCII are replaced so that the error message stays valid UTF-8. The expected
        // magic is pure ASCII, so a replaced byte can never make a bad magic match.
        if (static_cast<unsigned char>(c) < 0x80) {
            h.magic.push_back(c);
        } else {
            h.magic += "\xEF\xBF\xBD";  // U+FFFD
        }
    }
    if (h.magic != H4C_MAGIC) throw core::FormatError("bad magic: " + core::quote(h.magic));
    // Ten magic bytes, a four-byte version and a one-byte flag make up the 15 of the header.
    Stream s(raw.substr(10, 5));
    h.version = s.u32();
    h.is_campaign = s.u8() != 0;
    return h;
}

Bytes serialize_file_header(const FileHeader& h) {
    // The constant is written, not `h.magic`, so the output starts with the right magic whatever
    // the record holds.
    Bytes out(H4C_MAGIC);
    _put_u32(out, h.version);
    _put_u8(out, h.is_campaign ? 1 : 0);
    return out;
}

ScenarioMap parse_scenario_map(Stream& s) {
    ScenarioMap sm;
    sm.scenario_version = s.u16();
    // Checked before anything else is read, because the layout below depends on the version.
    if (sm.scenario_version < 20 || sm.scenario_version > 29) {
        throw core::FormatError("scenario_version out of range: " +
                                std::to_string(sm.scenario_version));
    }
    // Version 27 has neither optional number, 28 has the sub-version, and 29 also has the
    // multiplayer byte at the end. A field that is not in the data keeps its default of 0.
    if (sm.scenario_version >= 28) sm.sub_version = s.u16();
    sm.map_size = s.u16();
    sm.num_levels = s.u8();
    sm.unknown_after_levels = s.u32();
    // The count byte is read once, then five bytes per slot; a count of 0 leaves the list empty.
    for (std::uint32_t n = s.u8(); n > 0; --n) {
        PlayerSlot p;
        p.color = s.u8();
        p.human_capable = s.u8() != 0;
        p.custom_alignments = s.u8() != 0;
        p.unknown_byte = s.u8();
        p.alignments_mask = s.u8();
        sm.players.push_back(p);
    }
    sm.name = s.lp_str();
    sm.difficulty = s.u8();
    sm.description = s.lp_str();
    s.u16();  // fixed zero
    // A team is just its one-byte member mask, so three teams take four bytes with the count.
    for (std::uint32_t n = s.u8(); n > 0; --n) sm.teams.push_back(TeamInfo{s.u8()});
    sm.loss_condition = read_condition(s);
    sm.victory_condition = read_condition(s);
    sm.standard_victory_enabled = s.u8();
    sm.prologue = read_cinematic(s);
    sm.epilogue = read_cinematic(s);
    sm.carryover_description = s.lp_str();
    if (sm.scenario_version >= 29) sm.intended_for_multiplayer = s.u8();
    return sm;
}

// Builds the bytes in a local buffer, so a refused value throws without handing out a partial
// result. `events` is not written.
Bytes serialize_scenario_map(const ScenarioMap& sm) {
    Bytes out;
    _put_u16(out, sm.scenario_version);
    // Uses the same version limits as the parser; if they differed, each later field would be read
    // from the wrong place.
    if (sm.scenario_version >= 28) _put_u16(out, sm.sub_version);
    _put_u16(out, sm.map_size);
    _put_u8(out, sm.num_levels);
    _put_u32(out, sm.unknown_after_levels);
    put_u8_count(out, sm.players, "player slots");
    for (const auto& p : sm.players) {
        _put_u8(out, p.color);
        _put_u8(out, p.human_capable ? 1 : 0);
        _put_u8(out, p.custom_alignments ? 1 : 0);
        _put_u8(out, p.unknown_byte);
        _put_u8(out, p.alignments_mask);
    }
    _put_lp_str(out, sm.name);
    _put_u8(out, sm.difficulty);
    _put_lp_str(out, sm.description);
    _put_u16(out, 0);
    put_u8_count(out, sm.teams, "teams");
    for (const auto& t : sm.teams) _put_u8(out, t.members_mask);
    put_condition(out, sm.loss_condition);
    put_condition(out, sm.victory_condition);
    _put_u8(out, sm.standard_victory_enabled);
    put_cinematic(out, sm.prologue);
    put_cinematic(out, sm.epilogue);
    _put_lp_str(out, sm.carryover_description);
    if (sm.scenario_version >= 29) _put_u8(out, sm.intended_for_multiplayer);
    return out;
}

}  // namespace brimsolt::mapfile::h4c_scenario
