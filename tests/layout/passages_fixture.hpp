// Small generation contexts with hand-drawn region maps for the tests of the passages, the
// skeleton and the occupancy export.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "generator/context_fixture.hpp"
#include "domain/region.hpp"
#include "grid/cell_print.hpp"
#include "grid/map_cells.hpp"
#include "grid/map_geometry.hpp"
#include "layout/skeleton.hpp"

namespace brimsolt::layout::testing {

using core::Cell;
using domain::ZoneId;
using domain::connection::Connection;
using domain::rules::ConnectionType;
using generator::MapState;
using grid::cell_set::CellSet;

// The first drawn cell sits here: well inside the diamond of the smallest map.
inline constexpr Cell ORIGIN{30, 30};

inline Connection link(ZoneId a, ZoneId b, ConnectionType type = ConnectionType::GUARDED) {
    Connection c;
    c.zone_a = std::move(a);
    c.zone_b = std::move(b);
    c.type = type;
    return c;
}

// Zones 1 to 4 (no centre zone) joined by `links`, on the smallest map.
inline domain::template_::Template four_zones(std::vector<Connection> links,
                                              std::string region_mode = "voronoi") {
    auto t = generator::testing::cross(76, false);
    t.connections = std::move(links);
    t.region_mode = std::move(region_mode);
    return t;
}

// A context over `t` with its region map replaced by `rows`, drawn from ORIGIN: a digit is
// that zone, '#' the barrier, any other character no entry. `legend` gives other characters
// a region of their own.
struct Drawn {
    domain::template_::Template tmpl;
    std::unique_ptr<MapState> ctx;

    explicit Drawn(domain::template_::Template t, const std::vector<std::string>& rows,
                   const std::map<char, domain::RegionValue>& legend = {})
        : tmpl(std::move(t)) {
        ctx = generator::testing::make_state(tmpl);
        install_cell_services(*ctx);
        draw(rows, legend);
    }

    void draw(const std::vector<std::string>& rows,
              const std::map<char, domain::RegionValue>& legend = {}) {
        auto& region = ctx->region();
        region.clear();
        for (std::size_t r = 0; r < rows.size(); ++r) {
            for (std::size_t c = 0; c < rows[r].size(); ++c) {
                const Cell cell = at(static_cast<int>(r), static_cast<int>(c));
                const char ch = rows[r][c];
                if (auto it = legend.find(ch); it != legend.end()) {
                    region.insert_or_assign(cell, it->second);
                } else if (ch == '#') {
                    region.insert_or_assign(cell, domain::BarrierRegion{});
                } else if (ch >= '0' && ch <= '9') {
                    region.insert_or_assign(cell, ZoneId(ch - '0'));
                } else {
                    continue;
                }
                EXPECT_TRUE(ctx->geo().in_diamond(cell.r, cell.c));
            }
        }
    }

    // The map cell of drawing row `r`, column `c`.
    static Cell at(int r, int c) { return {ORIGIN.r + r, ORIGIN.c + c}; }

    // Sets a zone's centre, given in drawing coordinates.
    void centre(ZoneId z, int r, int c) { ctx->zc.insert_or_assign(z, at(r, c)); }

    MapState& operator*() { return *ctx; }
    MapState* operator->() { return ctx.get(); }
};

// The cells of a set as drawing coordinates, for readable failures.
inline std::vector<Cell> drawn(const CellSet& cells) {
    std::vector<Cell> out;
    cells.for_each([&](Cell c) { out.push_back(c - ORIGIN); });
    return out;
}

}  // namespace brimsolt::layout::testing
