/*
 * Decompresses a map's payload, parses it and writes it again, either to compare the two payloads
 * or to save a changed map. Both uses start in read_map, which keeps the raw payload and the
 * offset where parsing ended, and then go through reemit. Bytes past that offset are copied as
 * they stand, so content the parser did not reach survives. The command in main runs the
 * comparison and turns its result into text and an exit status.
 */
#include "mapfile/h4c_writer.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <ostream>

#include "core/paths.hpp"
#include "mapfile/h4c_events.hpp"
#include "mapfile/h4c_gzip.hpp"
#include "mapfile/h4c_scenario.hpp"
#include "mapfile/tool_args.hpp"

namespace brimsolt::mapfile::h4c_writer {

using namespace h4c_scenario;

namespace {

struct Read {
    H4cFile file;
    Bytes payload;
    // Offset in `payload` where the parser stopped; from here on bytes are copied, not rebuilt.
    std::size_t parse_end = 0;
};

// Refuses a campaign file before anything is decompressed; the message is a parameter so that each
// caller can name its own operation.
Read read_map(const std::filesystem::path& path, const char* campaign_message) {
    const std::string raw = h4c_gzip::read_file_bytes(path);
    Read r;
    r.file.header = parse_file_header(raw);
    if (r.file.header.is_campaign) throw h4c_stream::UnsupportedError(campaign_message);
    r.payload = h4c_gzip::gunzip(std::string_view(raw).substr(H4C_HEADER_SIZE));
    auto parsed = h4c_reader::detail::parse_payload(r.payload);
    r.parse_end = parsed.parse_pos;
    r.file.scenario = std::move(parsed.scenario);
    r.file.events_parsed = parsed.events_parsed;
    r.file.parse_pos = static_cast<std::int64_t>(parsed.parse_pos);
    r.file.trailing_bytes = static_cast<std::int64_t>(r.payload.size() - parsed.parse_pos);
    return r;
}

// The order scenario, events, rest has to match the payload. Events that did not parse are not
// serialized here, so they must still be in `trailing`.
Bytes reemit(const ScenarioMap& sm, bool events_parsed, std::string_view trailing) {
    Bytes out = serialize_scenario_map(sm);
    if (events_parsed) out += h4c_events::serialize_events(sm.events);
    out += trailing;
    return out;
}

std::string hex_bytes(std::string_view b) {
    std::string out;
    char buf[4];
    for (std::size_t i = 0; i < b.size(); ++i) {
        // Without the cast a byte such as 0x80 could be sign-extended and print as ffffff80; as
        // unsigned it fits two digits and the terminator.
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(b[i]));
        if (i) out.push_back(' ');
        out += buf;
    }
    return out;
}

}  // namespace

RoundTrip round_trip(const std::filesystem::path& input_path) {
    Read r = read_map(input_path, "campaign round-trip not implemented");
    RoundTrip rt;
    rt.reemitted = reemit(*r.file.scenario, r.file.events_parsed,
                          std::string_view(r.payload).substr(r.parse_end));
    // Moved only now, because reemit above reads the tail through a view into r.payload.
    rt.source = std::move(r.payload);
    if (rt.source != rt.reemitted) {
        // When one payload is a prefix of the other, the mismatch is the shorter length: 100
        // against 104 equal bytes gives 100.
        const std::size_t shorter = std::min(rt.source.size(), rt.reemitted.size());
        std::size_t i = 0;
        while (i < shorter && rt.source[i] == rt.reemitted[i]) ++i;
        rt.mismatch = static_cast<std::int64_t>(i);
    }
    return rt;
}

void save_h4c(const std::filesystem::path& input_path, const std::filesystem::path& output_path,
              const std::function<void(H4cFile&)>& modify) {
    Read r = read_map(input_path, "campaign save not implemented");
    // Taken before `modify` runs: the tail was cut according to this value, so a callback that
    // changed the flag would make the events appear twice or vanish.
    const bool events_parsed = r.file.events_parsed;
    if (modify) modify(r.file);
    const Bytes payload =
        reemit(*r.file.scenario, events_parsed, std::string_view(r.payload).substr(r.parse_end));
    // Read after `modify`, so header changes reach the file, except for the magic, which is set to
    // H4C_MAGIC.
    FileHeader header = r.file.header;
    header.magic = std::string(H4C_MAGIC);
    const Bytes bytes = serialize_file_header(header) +
                        h4c_gzip::gzip(payload, static_cast<std::uint32_t>(std::time(nullptr)));
    core::write_file_atomic(output_path, bytes);
}

int main(const std::string& prog, const std::vector<std::string>& args, std::ostream& out,
         std::ostream& err) {
    tool_args::Parser parser(prog, "H4C writer (round-trip test)");
    parser.positional("path", "input .h4c");
    parser.flag("--quiet");
    int status = 0;
    auto parsed = parser.parse(args, out, err, status);
    if (!parsed) return status;
    const std::string path = parsed->positionals.at("path");
    RoundTrip rt;
    try {
        rt = round_trip(path);
    } catch (const std::exception& e) {
        err << "ERROR: " << e.what() << "\n";
        return 1;
    }
    if (rt.mismatch < 0) {
        if (!parsed->switches.at("--quiet")) {
            out << "OK    " << path << "  (" << rt.source.size() << " bytes match)\n";
        }
        return 0;
    }
    const auto off = static_cast<std::size_t>(rt.mismatch);
    // Shows up to 16 bytes on either side of the mismatch; offset 5 gives lo = 0 and, in a long
    // enough source, hi = 21.
    const std::size_t lo = off >= 16 ? off - 16 : 0;
    const std::size_t hi = std::min(rt.source.size(), off + 16);
    // The two payloads can differ in length, so the window is cut to each one; the first test
    // keeps substr from throwing when a payload ends before lo.
    auto range = [&](const Bytes& b) {
        return lo >= b.size() ? std::string_view() : std::string_view(b).substr(lo, std::min(hi, b.size()) - lo);
    };
    out << "DIFF  " << path << "  mismatch at byte " << off << "  (orig=" << rt.source.size()
        << ", new=" << rt.reemitted.size() << ")\n"
        << "  orig[" << lo << ":" << hi << "] = " << hex_bytes(range(rt.source)) << "\n"
        << "  new [" << lo << ":" << hi << "] = " << hex_bytes(range(rt.reemitted)) << "\n";
    return 1;
}

}  // namespace brimsolt::mapfile::h4c_writer
