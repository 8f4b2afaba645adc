// The map's height bytes: flattening every vertex to 0, then raising random hills over land,
// capped by the distance to the nearest water or map edge.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/cell.hpp"
#include "generator/stage.hpp"
#include "grid/map_geometry.hpp"

namespace brimsolt::mapfile::h4c_map {
class H4CMap;
}

namespace brimsolt::generator {

class MapState;

// What the land relief raised.
struct ReliefSummary {
    std::int64_t vertices_raised = 0;
    std::int64_t land_cells = 0;
    double coverage_pct = 0.0;
    std::vector<std::array<int, 3>> peaks;  // (row, col, height), highest first, at most 8
};

// Every height byte of the map document becomes 0.
void _flatten_water_elevation(MapState& s);
// Raises vertices of the ground level that are surrounded by land, drawing from s.rng, and
// returns what it raised; stops early (no draw) on maps with too little land, and then, or
// when it finds nothing to raise, returns nothing.
std::optional<ReliefSummary> _generate_land_relief(MapState& s);

// The two relief steps as stages.
class FlattenElevationStage : public Stage {
public:
    static constexpr std::string_view STEP = "Flattening elevation";
    static constexpr std::optional<std::string_view> GATE = std::nullopt;
    std::string_view name() const override { return "flatten_elevation"; }
    void run(MapState& ctx) override { _flatten_water_elevation(ctx); }
};

class LandReliefStage : public Stage {
public:
    static constexpr std::string_view STEP = "Generating land relief";
    static constexpr std::optional<std::string_view> GATE = std::nullopt;
    std::string_view name() const override { return "land_relief"; }
    void run(MapState& ctx) override { _generate_land_relief(ctx); }
};

// The vertex row records of one level of the geometry.
std::vector<grid::map_geometry::RowRecord> _elev_node_records(const grid::map_geometry::MapGeometry& g);
// Index of vertex (R, C) within its level, or absent off the vertex grid.
std::optional<std::int64_t> _elev_vertex_index(const std::vector<grid::map_geometry::RowRecord>& nrecs,
                                               std::int64_t R, std::int64_t C);

namespace detail {

// The land of one level on the cells' square (rows and columns 0 .. map size + 1), one bit a
// cell, as the relief reads it: land cells are marked first, then seal() works out which
// are liftable and how far each lies from the shore.
class LandMask {
public:
    explicit LandMask(int map_size);
    // Marks a cell of the square as land.
    void set_land(core::Cell c) {
        if (static_cast<unsigned>(c.r) < static_cast<unsigned>(side_) && static_cast<unsigned>(c.c) < static_cast<unsigned>(side_))
            land_[static_cast<std::size_t>(c.r) * words_ + static_cast<std::size_t>(c.c >> 6)] |= std::uint64_t{1} << (c.c & 63);
    }
    // Whether a cell is land; any cell off the square is not.
    bool land(core::Cell c) const { return bit(land_, c); }
    // After the last set_land.
    void seal();
    // Whether a land cell and the cells to its east, south and south-east are all land.
    bool liftable(core::Cell c) const { return bit(liftable_, c); }
    // For a land cell: the number of 8-neighbour steps over land from the nearest land cell
    // beside a cell that is not land, plus one (1 beside the shore), or REACH when that is
    // more.
    int shore(core::Cell c) const;

    static constexpr int REACH = 5;

private:
    using Rows = std::vector<std::uint64_t>;  // `words_` words a row
    bool bit(const Rows& rows, core::Cell c) const {
        if (static_cast<unsigned>(c.r) >= static_cast<unsigned>(side_) || static_cast<unsigned>(c.c) >= static_cast<unsigned>(side_))
            return false;
        return (rows[static_cast<std::size_t>(c.r) * words_ + static_cast<std::size_t>(c.c >> 6)] >> (c.c & 63)) & 1u;
    }
    int side_;
    std::size_t words_;
    Rows land_, liftable_;
    // inner_[k - 1]: the cells whose block of radius k is all land, for k below REACH.
    std::vector<Rows> inner_;
};

}  // namespace detail

// Puts the sea-content restriction block into the middle section before the first run of
// F8 00 FF...; true when it patched the section.
bool _restrict_sea_content(mapfile::h4c_map::H4CMap& m);

}  // namespace brimsolt::generator
