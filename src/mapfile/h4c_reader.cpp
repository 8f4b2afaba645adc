/*
 * Loads a whole map file and prints it as text, or reports why it could not be read. A file starts
 * with an uncompressed header; for a scenario, the rest is decompressed and read in one forward
 * pass, metadata first and events straight after it. Events that fail to read do not fail the
 * load: the result is flagged and the scenario is kept, while header, decompression and metadata
 * errors go up to the command, which turns them into an error message and exit status 1. Printing
 * works from the finished record alone and never goes back to the file.
 */
#include "mapfile/h4c_reader.hpp"

#include <cstdio>
#include <ostream>

#include "core/text.hpp"
#include "mapfile/h4c_gzip.hpp"
#include "mapfile/h4c_stream.hpp"
#include "mapfile/tool_args.hpp"

namespace brimsolt::mapfile::h4c_reader {

using namespace h4c_scenario;
using h4c_events::EventsBlock;
using h4c_stream::Stream;

namespace {

// Lower-case hex, zero-padded to at least `digits`: 5 with 2 digits gives "05". The width is a
// minimum, so 0x1234 with 2 digits still prints "1234". The longest 64-bit value takes 16 digits,
// well inside the buffer at the widths used here.
std::string hex(std::int64_t v, int digits) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*llx", digits, static_cast<unsigned long long>(v));
    return buf;
}

const char* truth(bool b) { return b ? "True" : "False"; }

// Number of code points of UTF-8 text, and its first n code points.
std::size_t char_count(std::string_view s) {
    // Each byte that is not of the form 10xxxxxx starts a character, so counting those counts code
    // points without decoding.
    std::size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

std::string first_chars(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t seen = 0; i < s.size(); ++i) {
        // Stops on the lead byte of character n+1, so the cut never falls inside a sequence. With
        // n = 1 and the bytes C3 A9 61, the loop passes C3 and A9 and breaks at 61, keeping two
        // bytes.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && seen++ == n) break;
    }
    return std::string(s.substr(0, i));
}

// A colour index outside the table is printed as its number, so an unexpected byte still shows up
// in the dump.
std::string color_name(std::int64_t c) {
    if (c >= 0 && c < static_cast<std::int64_t>(PLAYER_COLORS.size())) {
        return std::string(PLAYER_COLORS[static_cast<std::size_t>(c)]);
    }
    return std::to_string(c);
}

// Names come out in table order, joined by commas: mask 5 (1 + 4) gives "Life,Death". A mask with
// none of the listed bits gives "(any)".
std::string alignment_names(std::int64_t mask) {
    std::string out;
    for (const auto& a : ALIGNMENTS) {
        if (mask & a.bit) out += (out.empty() ? "" : ",") + std::string(a.name);
    }
    return out.empty() ? "(any)" : out;
}

// Bit i stands for entry i of the colour table, so mask 3 gives "Red,Blue" and mask 0 gives
// "(none)".
std::string member_names(std::int64_t mask) {
    std::string out;
    for (std::size_t i = 0; i < PLAYER_COLORS.size(); ++i) {
        if (mask & (1 << i)) out += (out.empty() ? "" : ",") + std::string(PLAYER_COLORS[i]);
    }
    return out.empty() ? "(none)" : out;
}

// Puts a description on one line by writing each newline as a backslash and an n, then shortens it
// unless verbose.
std::string prepared_description(const std::string& text, bool verbose) {
    std::string d;
    for (char c : text) {
        if (c == '\n') {
            d += "\\n";
        } else {
            d.push_back(c);
        }
    }
    // The limit applies after the escaping, so a newline counts as two characters. Text of exactly
    // 100 code points is kept whole; from 101 on, 97 are kept and three dots bring it back to 100.
    if (!verbose && char_count(d) > 100) d = first_chars(d, 97) + "...";
    return d;
}

void print_cinematic(std::ostream& out, const char* label, const CinematicBlock& c) {
    out << "  " << label << ": text=" << core::quote(c.text) << "  pic=" << core::quote(c.picture)
        << "  audio=" << core::quote(c.audio) << "\n";
}

}  // namespace

namespace detail {

PayloadParse parse_payload(std::string_view payload) {
    Stream s(payload);
    PayloadParse r{parse_scenario_map(s)};
    // Remembers where the metadata ends, because a failed events read can leave the stream
    // anywhere inside the block.
    const std::size_t meta_end = s.pos;
    // The metadata is parsed outside this try, so its errors reach the caller. Inside it, a
    // FormatError costs just the events.
    try {
        r.scenario.events = h4c_events::read_events(s);
        r.events_parsed = true;
    } catch (const core::FormatError&) {
        // End of data, a bad preamble or an unknown command: the block stays unread.
        s.pos = meta_end;
        // With the position put back and the block empty, the result looks as if the events had
        // never been tried, and the caller counts all of their bytes as unparsed.
        r.scenario.events = EventsBlock{};
        r.events_parsed = false;
    }
    r.parse_pos = s.pos;
    return r;
}

}  // namespace detail

H4cFile read_h4c(const std::filesystem::path& path) {
    const std::string raw = h4c_gzip::read_file_bytes(path);
    H4cFile h;
    h.header = parse_file_header(raw);
    // The header parse above has already refused input shorter than the header, so this offset is
    // within the data. `rest` is a view into `raw`, which has to stay alive while it is used.
    const std::string_view rest = std::string_view(raw).substr(H4C_HEADER_SIZE);
    // A campaign stops at its header: `scenario` stays empty and the trailing count is that of the
    // bytes as stored, without decompression.
    if (h.header.is_campaign) {
        h.trailing_bytes = static_cast<std::int64_t>(rest.size());
        return h;
    }
    const std::string payload = h4c_gzip::gunzip(rest);
    auto parsed = detail::parse_payload(payload);
    h.scenario = std::move(parsed.scenario);
    h.events_parsed = parsed.events_parsed;
    h.parse_pos = static_cast<std::int64_t>(parsed.parse_pos);
    // For a scenario the count is in decompressed bytes: a payload of 1000 bytes read up to
    // position 940 leaves 60.
    h.trailing_bytes = static_cast<std::int64_t>(payload.size() - parsed.parse_pos);
    return h;
}

void print_h4c(const H4cFile& h, std::ostream& out, bool verbose) {
    out << "File header:\n"
        << "  magic   = " << core::quote(h.header.magic) << "\n"
        << "  version = " << h.header.version << "\n"
        << "  kind    = " << (h.header.is_campaign ? "CAMPAIGN" : "SCENARIO") << "\n";
    // This test also guards the dereference of the optional below, so it has to come first.
    if (h.header.is_campaign || !h.scenario) {
        out << "  (campaign parsing not yet implemented)\n";
        return;
    }
    const ScenarioMap& sm = *h.scenario;
    out << "\nScenario map:\n"
        << "  scenario_version = " << sm.scenario_version << "\n";
    // Metadata older than version 28 has no sub-version, so the line is left out instead of
    // showing the default 0.
    if (sm.scenario_version >= 28) out << "  sub_version      = " << sm.sub_version << "\n";
    out << "  map_size         = " << sm.map_size << "  (" << sm.size_name() << ")\n"
        << "  num_levels       = " << sm.num_levels << "  ("
        << (sm.num_levels == 2 ? "surface+underground" : "surface only") << ")\n"
        << "  unknown_4B       = 0x" << hex(sm.unknown_after_levels, 8) << "  ("
        << sm.unknown_after_levels << ")\n"
        << "  difficulty       = " << sm.difficulty << "\n"
        << "  name             = " << core::quote(sm.name) << "\n";
    if (!sm.description.empty()) {
        out << "  description      = " << core::quote(prepared_description(sm.description, verbose))
            << "\n";
    }
    out << "  intended_for_mp  = " << sm.intended_for_multiplayer << "\n"
        << "  standard_victory = " << sm.standard_victory_enabled << "\n"
        << "  players (" << sm.players.size() << "):\n";
    for (std::size_t i = 0; i < sm.players.size(); ++i) {
        const auto& p = sm.players[i];
        out << "    [" << i << "] color=" << color_name(p.color) << " human=" << truth(p.human_capable)
            << " custom_alignments=" << truth(p.custom_alignments)
            << " alignments=" << alignment_names(p.alignments_mask) << "  unknown=" << p.unknown_byte
            << "\n";
    }
    // From here on, optional parts are printed just when they hold something; a missing line means
    // the part is absent or empty.
    if (!sm.teams.empty()) {
        out << "  teams (" << sm.teams.size() << "):\n";
        for (std::size_t i = 0; i < sm.teams.size(); ++i) {
            out << "    [" << i << "] members=" << member_names(sm.teams[i].members_mask)
                << "  mask=0x" << hex(sm.teams[i].members_mask, 2) << "\n";
        }
    }
    if (sm.loss_condition) out << "  loss_condition   = " << core::quote(sm.loss_condition->text) << "\n";
    if (sm.victory_condition) {
        out << "  victory_condition= " << core::quote(sm.victory_condition->text) << "\n";
    }
    if (sm.prologue.present) print_cinematic(out, "prologue", sm.prologue);
    if (sm.epilogue.present) print_cinematic(out, "epilogue", sm.epilogue);
    if (!sm.carryover_description.empty()) {
        out << "  carryover_descr  = " << core::quote(sm.carryover_description) << "\n";
    }
    // Tells a map without events apart from one whose events could not be read, since the block is
    // empty in both cases.
    out << "\n  events_parsed = " << truth(h.events_parsed) << "\n";
    if (h.events_parsed) {
        const auto& ev = sm.events;
        // Triggered events appear in this total alone; the timed, continuous and placed ones are
        // also listed below.
        out << "  events: timed=" << ev.timed.size() << " triggered=" << ev.triggered.size()
            << " continuous=" << ev.continuous.size() << " placed=" << ev.placed.size() << "\n";
        for (const auto& t : ev.timed) {
            // `effects_len` is in characters, not bytes, so Cyrillic text is not counted double.
            out << "    timed: name=" << core::quote(t.name) << " day=" << t.first_day << "/"
                << t.next_day << " run_for=0x" << hex(t.run_for_mask, 2) << " hc=" << t.human_or_comp
                << " scripts=" << t.scripts.size() << " effects_len=" << char_count(t.effects_text)
                << "\n";
        }
        for (const auto& c : ev.continuous) {
            out << "    continuous: name=" << core::quote(c.name) << " scripts=" << c.scripts.size()
                << "\n";
        }
        for (const auto& p : ev.placed) {
            out << "    placed: name=" << core::quote(p.name) << " scripts=" << p.scripts.size()
                << " run_for=0x" << hex(p.run_for_mask, 2) << "\n";
        }
    }
    out << "  remaining unparsed bytes after parse: " << h.trailing_bytes << "\n";
}

int main(const std::string& prog, const std::vector<std::string>& args, std::ostream& out,
         std::ostream& err) {
    tool_args::Parser parser(prog, "H4C map reader");
    // The names given here are the keys looked up with at() further down, so both places have to
    // change together.
    parser.positional("path", "path to .h4c file");
    parser.flag("--verbose");
    int status = 0;
    auto parsed = parser.parse(args, out, err, status);
    // Without a parse result there is nothing to read, and the exit status is the one the parser
    // left in `status`.
    if (!parsed) return status;
    // Declared outside the try so that the printing after it can use the result.
    H4cFile h;
    try {
        h = read_h4c(parsed->positionals.at("path"));
    } catch (const std::exception& e) {
        err << "ERROR: " << e.what() << "\n";
        return 1;
    }
    print_h4c(h, out, parsed->switches.at("--verbose"));
    return 0;
}

}  // namespace brimsolt::mapfile::h4c_reader
