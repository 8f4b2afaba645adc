// The developer's whole-file reader of a map file (header, scenario metadata, events and a
// count of what is left) and the map dump that prints it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mapfile/h4c_scenario.hpp"

namespace brimsolt::mapfile::h4c_reader {

using h4c_scenario::FileHeader;
using h4c_scenario::ScenarioMap;

struct H4cFile {
    FileHeader header;
    std::optional<ScenarioMap> scenario;  // none for a campaign file
    std::int64_t trailing_bytes = 0;
    bool events_parsed = false;
    std::int64_t parse_pos = 0;
};

// The file at `path`. Fails with the header's, the decompressor's and the scenario's
// errors; an events block that does not read leaves events_parsed false.
H4cFile read_h4c(const std::filesystem::path& path);

// Prints the dump of `h`.
void print_h4c(const H4cFile& h, std::ostream& out, bool verbose = false);

// The map dump command: "<prog> [--verbose] path". Returns the exit status.
int main(const std::string& prog, const std::vector<std::string>& args, std::ostream& out,
         std::ostream& err);

namespace detail {

// A payload read as scenario, events and the rest: the scenario (its `events` holding the
// block, or an empty block when it did not read) and where the reading stopped.
struct PayloadParse {
    ScenarioMap scenario;
    bool events_parsed = false;
    std::size_t parse_pos = 0;
};
PayloadParse parse_payload(std::string_view payload);

}  // namespace detail

}  // namespace brimsolt::mapfile::h4c_reader
