// Transition overlays of a whole map, and the transition statistics learned from game maps.
//
// paint() gives every tile of every level the overlays that its neighbourhood calls for,
// from the process's one edge sprite table. The statistics (a developer facility that no
// generation step reads) tally which overlays the tiles of a folder of map files carry in
// each terrain context; TransitionTable reads them back and draws an overlay by frequency.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/random.hpp"
#include "grid/map_geometry.hpp"
#include "mapfile/terrain_unpacker.hpp"
#include "stages/terrain/terrain_edges.hpp"

namespace brimsolt::stages::terrain::terrain_transitions {

using grid::map_geometry::MapGeometry;
using mapfile::terrain_unpacker::TileRecord;
using stages::terrain::terrain_edges::EdgeTable;

// Rewrites `deltas` and `num_deltas` of every tile of the diamond on every level from the
// terrains and variants of the tile and its same-level neighbours; returns the number of
// overlays on all those tiles afterwards. The first form uses the process's table.
std::int64_t paint(std::vector<TileRecord>& tiles, const MapGeometry& geo);
std::int64_t paint(std::vector<TileRecord>& tiles, const MapGeometry& geo, const EdgeTable& table);

// What the painting reads of each tile, by tile index, kept by a caller that has just read or
// written it: the soil (terrain and variant, packed by soil_key) and whether the tile holds
// no overlay. With it the painting reads neighbours from these flat arrays and touches only
// the tiles it changes, instead of every tile record (a large map's records outgrow the cache).
struct TileSoil {
    std::vector<std::uint64_t> key;
    std::vector<std::uint8_t> bare;  // no deltas and num_deltas 0
};
constexpr std::uint64_t soil_key(int terrain, int variant) {
    return (std::uint64_t{static_cast<std::uint32_t>(terrain)} << 32) | static_cast<std::uint32_t>(variant);
}
// paint(tiles, geo) for tiles that `soil` describes (both sized alike; otherwise the records
// are read as paint does).
std::int64_t paint(std::vector<TileRecord>& tiles, const MapGeometry& geo, const TileSoil& soil);

namespace detail {

// A table built once and then shared. A failed build leaves the cache empty, so the next
// call locates and reads the file again (a table restored after start-up is picked up).
class EdgeTableCache {
public:
    using Build = std::function<std::shared_ptr<const EdgeTable>()>;
    explicit EdgeTableCache(Build build) : build_(std::move(build)) {}
    const EdgeTable& get();
    bool loaded() const;

private:
    Build build_;
    mutable std::mutex mutex_;
    std::shared_ptr<const EdgeTable> table_;
};

}  // namespace detail

// The process's edge sprite table ("terrain_deltas/edge_sprite_table.json" in the assets),
// read on first use and kept for the life of the process once it has loaded.
const EdgeTable& _edge_table();

// ---- transition statistics

// Where the statistics file lies: the asset "terrain_deltas/terrain_transition_table.json",
// or nothing when neither it nor its scrambled twin exists.
inline constexpr const char* TABLE_ASSET = "terrain_deltas/terrain_transition_table.json";
std::optional<std::filesystem::path> TABLE_PATH();

// Stored candidates of a context from which its own list is trusted.
inline constexpr std::int64_t MIN_CTX_SAMPLES = 4;
// Candidates kept per context and per mask.
inline constexpr std::size_t TOP_CANDIDATES = 12;

// A stored candidate as read: [fa, fb, dv, count].
using Candidate = std::vector<std::int64_t>;
using CandidateList = std::vector<Candidate>;

// An overlay picked from the statistics: (fa, fb, dv).
struct Pick {
    std::int64_t fa = 0;
    std::int64_t fb = 0;
    std::int64_t dv = 0;
    friend bool operator==(const Pick&, const Pick&) = default;
};

class TransitionTable {
public:
    // Reads the statistics file at `path` (the data store's errors pass out; a file without
    // "by_ctx" or "by_mask", or with a key that does not read, is a core::ValueError).
    explicit TransitionTable(const std::filesystem::path& path);
    // The program's statistics file (core::FileNotFoundError when it is missing).
    TransitionTable();

    // (base, overlay terrain, neighbour mask) to candidates, and mask to pooled candidates.
    std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, CandidateList> by_ctx;
    std::map<std::int64_t, CandidateList> by_mask;
    std::int64_t maps = 0;

    // One overlay for the context, drawn by the candidates' counts with one random() from
    // `rng` when a candidate list is found; nothing for mask 0 or an unknown context.
    std::optional<Pick> pick(int base, int dt, int mask, core::Random& rng) const;
    // pick() with the draw given as a function that answers a value in [0, 1).
    std::optional<Pick> pick_with(int base, int dt, int mask, const std::function<double()>& random) const;
};

// Learned statistics: contexts ("base,dt,mask") and masks ("mask") with their candidates,
// in the order they were first tallied, and the number of maps learned from.
struct Statistics {
    std::vector<std::pair<std::string, CandidateList>> by_ctx;
    std::vector<std::pair<std::string, CandidateList>> by_mask;
    std::int64_t maps = 0;
    // The file form: JSON on one line, ", " between items and ": " after keys, no final
    // line break.
    std::string text() const;
};

// Learns the statistics from the ".h4c" files of `maps_dir` (in the order of their paths)
// and writes them to `out_path` only, creating its folder; a map that does not load is
// reported and skipped. With `verbose`, prints a line per map and a summary to `out`
// (standard output when null). Returns the statistics as written.
struct BuildOptions {
    bool verbose = true;
    std::ostream* out = nullptr;
};
Statistics build_table(const std::filesystem::path& maps_dir, const std::filesystem::path& out_path,
                       BuildOptions options = {});

}  // namespace brimsolt::stages::terrain::terrain_transitions
