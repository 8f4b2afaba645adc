// Footprint grids of object library entries, from the `footprint_offsets` lists of the
// object catalogue: which cells an entry's body covers and whether it blocks walking and
// flying. Also the core name that ties a library entry to its catalogue record.
//
// An entry is a JSON object with "path" (required), "type" and "subtype" (absent or null
// subtype reads as the empty text). Offsets are (dr, dc) pairs as the catalogue stores them,
// in its order, duplicates kept. The catalogue is read once per process, at the first query
// that needs it; a missing or malformed file leaves every entry without a footprint.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/cell.hpp"
#include "core/json_fwd.hpp"

namespace brimsolt::data::footprint_data {

struct FootprintGrid {
    int w = 0;
    int h = 0;
    std::vector<std::string> other;  // "#" where a cell blocks walking
    std::vector<std::string> block;  // "#" where a cell also blocks flying
    int other_count = 0;
    int block_count = 0;
    std::vector<core::Cell> offsets;

    friend bool operator==(const FootprintGrid&, const FootprintGrid&) = default;
};

// The entry's core name: the base name of its path without ".bin", cut before the last
// "_<subtype>" (or without one trailing "_<digits>" when it has no subtype), lower-cased.
// LookupError when the entry has no "path".
std::string blob_core(const core::Json& entry);

std::optional<FootprintGrid> footprint(const core::Json& entry);
std::optional<FootprintGrid> own_footprint(const core::Json& entry);
std::optional<bool> blocks_walk(const core::Json& entry);
std::optional<bool> blocks(const core::Json& entry);
std::optional<bool> blocks_fly(const core::Json& entry);
bool own_blocks_walk(const core::Json& entry);
bool is_walk_blocker_1x1(const core::Json& entry);
bool is_own_walk_blocker_1x1(const core::Json& entry);
std::vector<core::Cell> block_offsets(const core::Json& entry);
// What the footprint lookup of an entry reads, taken from it once: its core name, its type
// text (absent when missing or null) and its subtype text. A type that is no text is kept as
// stored and refused only by the lookups that read it, as with the entry. LookupError as
// blob_core.
struct FootprintKey {
    std::string core_name;
    std::optional<std::string> type;
    std::shared_ptr<const core::Json> odd_type;
    std::string subtype;
};
FootprintKey footprint_key(const core::Json& entry);
// block_offsets of the entry the key was taken from.
std::vector<core::Cell> block_offsets(const FootprintKey& key);
// block_offsets and blocks_fly of an entry from one lookup; absent without a footprint.
struct BlockShape {
    std::vector<core::Cell> offsets;
    bool blocks_fly = false;
};
std::optional<BlockShape> block_shape(const core::Json& entry);
// (h, w) of the footprint, (1, 1) without one.
std::pair<int, int> max_extent(const core::Json& entry);

namespace detail {
// Builds a grid from a non-empty list of offsets.
FootprintGrid _cat_rec(const std::vector<core::Cell>& offsets);
// Reads the tables from `path` instead of the program's catalogue, at the next query.
void use_catalog_file(const std::filesystem::path& path);
}  // namespace detail

}  // namespace brimsolt::data::footprint_data
