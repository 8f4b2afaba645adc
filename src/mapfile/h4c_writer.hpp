// Developer checks of the map codec on existing files: re-emitting a payload from what the
// readers understood (round trip), re-saving a map with a changed scenario, and the
// round-trip command.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "mapfile/h4c_reader.hpp"
#include "mapfile/h4c_stream.hpp"

namespace brimsolt::mapfile::h4c_writer {

using h4c_reader::H4cFile;
using h4c_stream::Bytes;

struct RoundTrip {
    Bytes source;                 // the payload decompressed from the file
    Bytes reemitted;              // scenario, events (when they read) and the rest, written again
    std::int64_t mismatch = -1;   // first differing offset; -1 when equal
};

// UnsupportedError "campaign round-trip not implemented" for a campaign file.
RoundTrip round_trip(const std::filesystem::path& input_path);

// Re-reads a map, lets `modify` change the parsed file record, and writes the result (gzip
// header with the current time). UnsupportedError "campaign save not implemented".
void save_h4c(const std::filesystem::path& input_path, const std::filesystem::path& output_path,
              const std::function<void(H4cFile&)>& modify = {});

// The round-trip command: "<prog> [--quiet] path". Returns 0 when the payloads are equal,
// 1 when they differ or the check fails, 2 for usage errors.
int main(const std::string& prog, const std::vector<std::string>& args, std::ostream& out,
         std::ostream& err);

}  // namespace brimsolt::mapfile::h4c_writer
