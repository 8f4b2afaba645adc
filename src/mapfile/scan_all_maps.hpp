// The object-count search of the batch map scan: where in a map payload the object list
// begins, found without parsing what comes before it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "mapfile/terrain_unpacker.hpp"

namespace brimsolt::mapfile::scan_all_maps {

// The first offset p from 50 to min(size, 8000) - 1 whose little-endian count n is 1 to
// object_scanner::MAX_OBJECT_COUNT and followed by a plausible record header (coordinates up
// to 400): (n, p + 4); two absent values when none qualifies. Never fails.
terrain_unpacker::ObjectCount find_num_objects(std::string_view d);

// The result of scanning one map: `err` alone when it failed, else the counts of the scan
// that scored best (decoratives + unknown bodies + army records - 5 x parse errors; the
// smallest coordinate bound of 80, 160, 240 and 320 on a tie).
struct ScanResult {
    std::optional<std::string> err;
    std::uint32_t n_obj = 0;
    std::size_t obj_start = 0;
    std::size_t n_parsed = 0;
    std::size_t decor = 0;
    std::size_t unknown = 0;
    std::size_t army = 0;
    std::size_t errs = 0;
    std::size_t obj_end = 0;
    std::size_t decomp_len = 0;
    std::uint32_t max_coord = 0;
};

// Scans the map file at `path`. Failures to read or decompress it become `err`.
ScanResult scan_one(const std::filesystem::path& path);

// The batch scan: one row per ".h4c" file of `maps_dir` (in path order) and a summary line.
// A folder that cannot be listed passes its failure out before anything is written.
void main(const std::filesystem::path& maps_dir, std::ostream& out);

// The folder the batch scan reads: $BRIMSOLT_MAPS_DIR when set, else "maps" in the program
// folder (a developer setting).
std::filesystem::path MAPS_DIR();

}  // namespace brimsolt::mapfile::scan_all_maps
