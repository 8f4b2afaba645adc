// The scaffold of every generated map: the parts of a map file that the generator does not
// make itself (file header, scenario record, events block and the opaque middle section up
// to the object count), read once per process from "assets/scaffold.bin" and turned into a
// fresh map document for each generation.
//
// scaffold.bin is the 15 header bytes, the scenario record, the events block (no bytes when
// there is none) and the middle section, back to back, uncompressed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "mapfile/h4c_events.hpp"
#include "mapfile/h4c_map.hpp"
#include "mapfile/h4c_scenario.hpp"

namespace brimsolt::mapfile::scaffold {

using h4c_map::H4CMap;
using h4c_stream::Bytes;

// A new map document of `map_size` (a key of ELEVATION_BY_SIZE) and `num_levels` (1, or 2
// with an underground level): the scaffold's header, scenario, events and middle section,
// all-grass tiles, no objects and flat elevation. Documents share nothing that can change.
// The first call reads and parses the scaffold; its failures pass out unchanged.
H4CMap build(int map_size, int num_levels = 1);

// The content of a scaffold data file made from the complete map file at `donor_path`: its
// header, its scenario record and events block written anew, and its middle section.
Bytes derive_blob(const std::filesystem::path& donor_path);
// The same from the development donor map (used only when the asset is missing).
Bytes derive_blob();

namespace detail {

struct Parsed {
    Bytes file_header;
    h4c_scenario::ScenarioMap scenario;
    std::optional<h4c_events::EventsBlock> events;
    Bytes middle;
};

// The parts of scaffold bytes: the header, the scenario record, the events block (absent
// when it does not read, and the middle then begins where it would have begun) and the
// rest as the middle section. A refused scenario record passes its error out.
Parsed parse_blob(std::string_view blob);

// The raw bytes of the scaffold data file, read at most once per process: the asset, else
// derive_blob() from the development donor map.
const Bytes& _blob();
// The parsed scaffold, parsed at most once per process.
const Parsed& _parsed();

// Where the development donor map lies: "dev/donor.h4c" in the program folder, unless
// overridden for tests.
std::filesystem::path donor_dev();

// Test hooks: another assets folder and donor map (empty restores the default), emptying
// both cache slots, and the number of times the raw bytes were read since the last reset.
void set_assets_folder_for_tests(const std::filesystem::path& folder);
void set_donor_path_for_tests(const std::filesystem::path& path);
void reset_cache_for_tests();
int blob_reads_for_tests();

}  // namespace detail

}  // namespace brimsolt::mapfile::scaffold
