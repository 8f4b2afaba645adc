// The map document: one map file held as public fields that the generation reads and
// changes in place, its loading (with the two searches that locate the object list and the
// terrain, whose positions the file does not store), its edits and its writing.
//
// File: the 15-byte header, then a gzip stream holding the payload: scenario metadata,
// events block, the opaque middle section ending in the u32 object count, the object
// records, the tile records of level 0 then level 1, and the elevation bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "grid/map_geometry.hpp"
#include "mapfile/h4c_events.hpp"
#include "mapfile/h4c_scenario.hpp"
#include "mapfile/h4c_stream.hpp"
#include "mapfile/object_scanner.hpp"
#include "mapfile/terrain_unpacker.hpp"

namespace brimsolt::mapfile::h4c_map {

using grid::map_geometry::MapGeometry;
using h4c_events::EventsBlock;
using h4c_scenario::ScenarioMap;
using h4c_stream::Bytes;
using terrain_unpacker::TileRecord;

class H4CMap {
public:
    // A new, empty document.
    H4CMap() = default;
    // The document of the map file at `path` (an empty path gives a new document).
    explicit H4CMap(const std::filesystem::path& path);

    std::optional<Bytes> file_header;  // written back verbatim
    std::optional<ScenarioMap> scenario;
    std::optional<EventsBlock> events;  // none when the block did not read: it stays in middle
    Bytes middle;                        // object count included (its last four bytes)
    std::vector<Bytes> objects;
    std::int64_t num_objects = 0;  // the count found when loading
    std::vector<TileRecord> tiles;
    Bytes elevation;
    std::optional<MapGeometry> geo;
    std::int64_t sub_version = 0;
    std::vector<Bytes> placed_events_raw;  // extra placed-event records spliced in on writing
    std::optional<Bytes> objects_blob;     // the object bytes as loaded
    Bytes _objects_trailing;               // bytes of objects_blob behind the last record
    // True once `objects` may differ from objects_blob. A document that was never loaded
    // counts as changed.
    bool _objects_dirty = true;
    // False when the loaded object bytes did not split into num_objects records: `objects`
    // then holds the records as the forward search reads them, the object bytes are saved as
    // loaded, and adding records or saving a changed list is a core::FormatError until
    // clear_objects starts a new list.
    bool _objects_exact = true;

    // Replaces every field but placed_events_raw with the contents of the file; on failure
    // the document is unchanged.
    void load(const std::filesystem::path& path);
    // The payload for the current contents (core::FormatError for contents that the file
    // cannot hold; core::ValueError for a document without scenario).
    Bytes build_payload() const;
    // The whole file: file_header, then the payload in one gzip member with time stamp 0.
    Bytes to_bytes() const;
    // Writes to_bytes() through a temporary file renamed over `path`; returns the number of
    // bytes written. A failure leaves an existing file untouched.
    std::size_t save(const std::filesystem::path& path) const;
    // "<H4CMap 'name' S levels=1 objects=3 tiles=2964>"
    std::string repr() const;

    // Coordinate bound of this document's object scans: 80 for the smallest maps, the map
    // size plus 4 for larger ones, so that records far from the corner are still found.
    std::uint32_t scan_max_coord() const;

    // (object count, first byte of the records): the first position from `lo` holding a
    // plausible count whose records split the space up to terrain_start exactly; when none
    // does, the first plausible count. core::FormatError "num_objects field not found".
    static std::pair<std::int64_t, std::size_t> _find_num_objects(
        std::string_view d, std::size_t lo, std::size_t terrain_start,
        std::uint32_t scan_max_coord = object_scanner::DEFAULT_SCAN_MAX_COORD);
    // The n records that fill `blob` exactly (object_scanner::split_records up to its end),
    // exact; when there is no such split, not exact, with the records as the forward search
    // reads them, the last one running up to the end of the blob when its end was searched
    // for.
    struct ObjectList {
        std::vector<Bytes> records;
        bool exact = false;
    };
    static ObjectList _parse_object_list(std::string_view blob, std::size_t n,
                                         std::uint32_t scan_max_coord = object_scanner::DEFAULT_SCAN_MAX_COORD);

    // Edits.
    // (row, column, level, flag) of a record; EndOfDataError when shorter than 13 bytes.
    static object_scanner::RecordHeader object_xy(std::string_view blob) {
        return object_scanner::record_header(blob);
    }
    // A copy of `blob` with row, column and (when given) level replaced; core::ValueError for
    // a value outside 0..4294967295 or a record too short to hold it.
    static Bytes set_object_xy(std::string_view blob, std::int64_t row, std::int64_t col,
                               std::optional<std::int64_t> level = std::nullopt);
    // Empties the list; the next save writes the records added after it and their number.
    void clear_objects();
    // Appends a record; core::FormatError on a document whose list is not exact.
    void add_object(Bytes blob);
    void place_object(std::string_view template_blob, std::int64_t row, std::int64_t col,
                      std::int64_t level = 0);
    // The records whose name and/or type name (read from each record's base) match exactly.
    std::vector<Bytes> find_objects(const std::optional<std::string>& type_name = std::nullopt,
                                    const std::optional<std::string>& name = std::nullopt) const;
    // Puts a new uniform tile at the cell; false (nothing changed) outside the diamond.
    bool set_terrain(std::int64_t row, std::int64_t col, int terrain_id, int variant = 0,
                     int level = 0);
    void fill_terrain(int terrain_id, int variant = 0);
    void rename(std::string name);

    // Why the objects of a document whose list is not exact cannot change.
    std::string _unsplit_message() const;
};

namespace detail {

// The object count search of H4CMap::_find_num_objects, with the record ends (offsets in `d`)
// of the count whose records split the space, none when the count was taken unverified.
struct ObjectCountFind {
    std::int64_t n = 0;
    std::size_t start = 0;
    std::optional<std::vector<std::size_t>> ends;
};
ObjectCountFind _find_object_count(std::string_view d, std::size_t lo, std::size_t terrain_start,
                                   std::uint32_t scan_max_coord);

struct TerrainFind {
    std::size_t terrain_start = 0;
    std::size_t terrain_end = 0;
    std::vector<TileRecord> tiles;
};

// The lowest start from which geo.total_tiles tile records end exactly where the elevation
// begins, among the starts that leave each tile between the bytes of a plain tile and
// max_bytes_per_tile. Each position is parsed at most once, so the search stays linear in
// the window even on crafted data. core::FormatError
// "terrain_start not found — check map_size / elevation size".
TerrainFind _find_terrain_start(std::string_view d, const MapGeometry& geo, std::int64_t sv,
                                std::size_t max_bytes_per_tile = 24);
// Every such start from the lowest one up to `span` bytes above it, in ascending order; the
// same failure when there is none.
std::vector<std::size_t> _terrain_starts(std::string_view d, const MapGeometry& geo, std::int64_t sv,
                                         std::size_t span, std::size_t max_bytes_per_tile = 24);
// The tiles parsed from `start`.
TerrainFind _terrain_at(std::string_view d, const MapGeometry& geo, std::int64_t sv, std::size_t start);

// Where extra placed events go in a middle whose events block was not read: 8 behind four
// empty event lists, else the offset of the object count.
std::size_t _events_region_end(std::string_view middle);

}  // namespace detail

}  // namespace brimsolt::mapfile::h4c_map
