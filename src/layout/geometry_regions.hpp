// Region geometry: the partition of the map diamond into zones and the barrier between them.
// A placer chosen by the template's region mode fills a raw zone map (wavy distance scores,
// divided or as a calibrated power diagram; a round centre; a split in two; boxes; Penrose
// seeds); the seams of that map are widened into barrier walls and written into the
// context's region map. Also the zone-pair key, seam lengths, zone adjacency and centre discs
// that the passages share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/cell.hpp"
#include "grid/cell_array.hpp"
#include "core/ordered_map.hpp"
#include "domain/region.hpp"
#include "domain/zone_id.hpp"
#include "generator/map_state.hpp"

namespace brimsolt::layout::geometry_regions {

using core::Cell;
using domain::ZoneId;
using generator::MapState;

// An unordered zone pair in its fixed order: the id whose text form is smaller first.
using PairKey = std::pair<ZoneId, ZoneId>;

struct PairKeyHash {
    std::size_t operator()(const PairKey& key) const noexcept {
        return key.first.hash() * 1000003u ^ key.second.hash();
    }
};

// (a, b) when the text of a is less than or equal to the text of b (code-point order,
// so 10 comes before 9), else (b, a).
PairKey pair_key(const ZoneId& a, const ZoneId& b);

// ------------------------------------------------------------------ raw zone map
// The placers' output: one zone (or none, where no zone scores) per diamond cell, in the
// order the cells were entered. Held flat over the square of side map size + 2.
class RawRegions {
public:
    explicit RawRegions(int map_size);

    // Enters or replaces a cell; a new cell goes to the end of the order.
    void set(Cell cell, const std::optional<ZoneId>& zone);
    bool contains(Cell cell) const { return code(cell) != ABSENT; }
    // The zone of a held cell (absent for a cell that no zone won); LookupError for a cell
    // that is not held.
    std::optional<ZoneId> at(Cell cell) const;
    std::size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }
    void clear();
    const std::vector<Cell>& cells() const { return order_; }

    // Zone codes: ABSENT (not held), NONE (held, no zone), else an index into zones().
    static constexpr int ABSENT = -1;
    static constexpr int NONE = -2;
    int code(Cell cell) const { return codes_.get(cell, ABSENT); }
    const std::vector<ZoneId>& zones() const { return zones_; }
    // The code of a zone, registering it when new (as set() does).
    int code_of(const ZoneId& zone);
    // set() with a code from code_of() or NONE.
    void set_code(Cell cell, int code);

private:
    grid::cell_array::CellArray<int> codes_;
    std::vector<Cell> order_;
    std::vector<ZoneId> zones_;
    std::unordered_map<ZoneId, int> zone_code_;
};

// The barrier widening's result: the level of every cell the wall takes (0 on the seam).
class BarrierLevels {
public:
    explicit BarrierLevels(int map_size);
    bool contains(Cell cell) const { return level(cell) >= 0; }
    int level(Cell cell) const { return levels_.get(cell, -1); }
    void set(Cell cell, int level);
    std::size_t size() const { return count_; }

private:
    grid::cell_array::CellArray<std::int16_t> levels_;
    std::size_t count_ = 0;
};

// ------------------------------------------------------------- distance model
inline constexpr double BARRIER_THRESHOLD = 9.0;

// Direction of (dr, dc) in degrees in [0, 360): 0 toward growing columns, 90 toward rows.
double _ang(double dr, double dc);
// The wavy radius of a zone in a direction, for the round centre.
double _zone_radius_at(MapState& ctx, const ZoneId& zone, double angle_deg);
double _wavy_dist(MapState& ctx, const ZoneId& zone, int row, int col);
double _voronoi_score(MapState& ctx, const ZoneId& zone, int row, int col);
// The zone of smallest score, or "barrier" when the second is within BARRIER_THRESHOLD.
// Needs two zones (LookupError otherwise).
domain::RegionValue zone_of(MapState& ctx, int row, int col);
// The zone of smallest score (ties to the first zone of zc), absent when none scores.
std::optional<ZoneId> _nearest_zone(MapState& ctx, int row, int col);
std::vector<std::optional<ZoneId>> _nearest_zone_many(MapState& ctx,
                                                      const std::vector<Cell>& cells);
// The same as indices into zc's order, -1 where no zone scores.
std::vector<std::int32_t> _nearest_zone_index_many(MapState& ctx, const std::vector<Cell>& cells);

// ------------------------------------------------------------- barrier walls
inline constexpr int BARRIER_MAX_HALF = 3;
double _barrier_halfwidth_at(const MapState& ctx, int r, int c);
BarrierLevels _barrier_dist(const MapState& ctx, const RawRegions& raw);

// ------------------------------------------------------------- seams
using SeamCounts = core::OrderedMap<PairKey, int, PairKeyHash>;
// Wall length between every two zones, counted per barrier cell and axis.
SeamCounts _seam_lengths(const MapState& ctx);
generator::ZonePairSet _zone_adjacency(const MapState& ctx, int min_seam = 10);

// ------------------------------------------------------------- centre discs
bool _wants_disc(const MapState& ctx, const ZoneId& zone);
std::vector<Cell> _carve_disc(MapState& ctx, const ZoneId& zone, const std::vector<Cell>& cells,
                              std::size_t n_cells, const RawRegions& avoid);
// Every disc of `circle` in order; the result lists each disc's cells in ascending order.
RawRegions _carve_discs(MapState& ctx, const std::vector<ZoneId>& circle,
                        const std::vector<Cell>& cells,
                        const core::OrderedMap<ZoneId, double>& share_all);

// ------------------------------------------------------------- placers
class RegionPlacer {
public:
    virtual ~RegionPlacer() = default;
    virtual const char* name() const = 0;
    // Fills `raw` with one entry for every cell of the diamond.
    virtual void place(MapState& ctx, RawRegions& raw) const = 0;
};

// The placer the template's region mode and flags choose.
std::unique_ptr<RegionPlacer> _resolve_placer(const MapState& ctx);
// Partitions the diamond: region map and barrier side map of the context.
void assign_regions(MapState& ctx);

void _raw_voronoi(MapState& ctx, RawRegions& raw);
void _raw_round_center(MapState& ctx, RawRegions& raw);
void _raw_split_two(MapState& ctx, RawRegions& raw);
void _raw_boxes(MapState& ctx, RawRegions& raw);
void _raw_graph(MapState& ctx, RawRegions& raw);
void _raw_penrose(MapState& ctx, RawRegions& raw);

// Power-diagram weights of the zones of `vor` over `free` toward `target`.
void _calibrate(MapState& ctx, const std::vector<Cell>& free, const std::vector<ZoneId>& vor,
                const core::OrderedMap<ZoneId, double>& target, double gain);
// The portable calibration loop over a row-major table of squared distances.
std::vector<double> calibrate_portable(const std::vector<double>& d2, std::size_t nz,
                                       const std::vector<double>& targets, double gain,
                                       std::vector<double> weights);

extern const bool ROUND_OUT_ENABLED;
inline constexpr double ROUND_OUT_STEP = 0.6;
inline constexpr double ROUND_OUT_LEASH = 0.25;
void _round_out_zones(MapState& ctx, const std::vector<ZoneId>& vor,
                      const std::vector<Cell>& free);

inline constexpr int PENROSE_DEPTH = 5;
inline constexpr double PENROSE_BARRIER_THRESHOLD = 22.0;
void _build_penrose_vertices(MapState& ctx);
// The label of the nearest Penrose vertex ("barrier" when there is none).
std::optional<ZoneId> _penrose_zone_of(const MapState& ctx, int row, int col);

}  // namespace brimsolt::layout::geometry_regions
