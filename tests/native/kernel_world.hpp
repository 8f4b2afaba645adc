// A small test world for the native kernels: every layer of a Grid kept on the test's side as
// well, drawn from a character map, and pushed into a real Grid. References in the tests read
// the test's own copies, never the grid.
#pragma once

#include "bc_router.h"
#include "brimsolt_core.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kernel_world {

using Cell = std::pair<int64_t, int64_t>;

// The program's occupancy bits.
enum : uint32_t {
    PLACED = 1,
    SOLID = 2,
    OBSTACLE = 4,
    FREE_PATHS = 8,
    VISIT_CELLS = 16,
    CLEAR = 32,
    ROAD = 128,
    GUARD = 256,
    OBJ_BODY = 512,
    WALK_ONTO = 1024,
};

struct RoadConfig {
    double diag = 1.0, turn0 = 0.0, turn1 = 0.6, turn2 = 0.6 * 3.0, turn3 = 0.6 * 3.0 * 3.0;
    int64_t max_turn = 3;
    double bezier_w = 1.0, border_repel = 25.0, beside = 6.0, off_skeleton = 4.0,
           noise_amp = 7.0, freq1 = 1.9, freq2 = 1.45, h_weight = 1.0;
};

struct World {
    int64_t dim = 0;
    std::vector<uint32_t> flags;
    std::vector<uint8_t> diamond, water, gate_clear, town_bodies, town_halo, eok;
    std::vector<int32_t> region, wall_dist;
    RoadConfig cfg;

    explicit World(int64_t d)
        : dim(d), flags(d * d, 0), diamond(d * d, 0), water(d * d, 0), gate_clear(d * d, 0),
          town_bodies(d * d, 0), town_halo(d * d, 0), eok(d * d, 0), region(d * d, 0),
          wall_dist(d * d, 99) {}

    bool in(int64_t r, int64_t c) const { return r >= 0 && r < dim && c >= 0 && c < dim; }
    size_t at(int64_t r, int64_t c) const { return static_cast<size_t>(r * dim + c); }
    uint32_t word(int64_t r, int64_t c) const { return in(r, c) ? flags[at(r, c)] : 0; }

    // Draws a map: one string per row, the frame as wide as the longest row. Characters:
    //   ' ' outside the diamond    '.' zone 1    '2' zone 2    '#' barrier    'x' no region
    //   '~' water in zone 1        'g' barrier cell kept clear at a gate
    //   'T' town body (zone 1)     'h' town halo (zone 1)
    //   'P' placed object (zone 1) 'G' placed guard (zone 1)
    //   'D' door: visit-cell bit   'W' walk-onto bit only      'R' road (zone 1)
    //   'f' free-path skeleton (zone 1)  'o' obstacle on the skeleton (zone 1)
    //   'p' passage region
    static World draw(const std::vector<std::string>& rows) {
        size_t width = 0;
        for (const auto& r : rows) width = std::max(width, r.size());
        World w(static_cast<int64_t>(std::max(width, rows.size())));
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c) w.paint(r, c, rows[r][c]);
        w.derive();
        return w;
    }

    void paint(int64_t r, int64_t c, char ch) {
        const size_t i = at(r, c);
        if (ch == ' ') return;
        diamond[i] = 1;
        region[i] = 1;
        switch (ch) {
            case '2': region[i] = 2; break;
            case '#': region[i] = -1; break;
            case 'x': region[i] = 0; break;
            case '~': water[i] = 1; break;
            case 'g': region[i] = -1; gate_clear[i] = 1; break;
            case 'T': town_bodies[i] = 1; break;
            case 'h': town_halo[i] = 1; break;
            case 'P': flags[i] |= PLACED | SOLID; break;
            case 'G': flags[i] |= PLACED | GUARD; break;
            case 'D': flags[i] |= VISIT_CELLS | CLEAR; break;
            case 'W': flags[i] |= WALK_ONTO; break;
            case 'R': flags[i] |= ROAD; break;
            case 'f': flags[i] |= FREE_PATHS; break;
            case 'o': flags[i] |= FREE_PATHS | OBSTACLE; break;
            case 'p': region[i] = BC_REGION_PASSAGE; break;
            default: break;
        }
    }

    // Edge set at margin 2 and a wall distance that varies from cell to cell.
    void derive() {
        for (int64_t r = 0; r < dim; ++r)
            for (int64_t c = 0; c < dim; ++c) {
                bool ok = diamond[at(r, c)] != 0;
                for (int64_t dr : {-2, 0, 2})
                    for (int64_t dc : {-2, 0, 2})
                        ok = ok && in(r + dr, c + dc) && diamond[at(r + dr, c + dc)];
                eok[at(r, c)] = ok;
                wall_dist[at(r, c)] = static_cast<int32_t>(std::min(
                    std::min(r, c), std::min(dim - 1 - r, dim - 1 - c)));
            }
    }

    std::vector<int64_t> cells_where(const std::vector<uint8_t>& layer) const {
        std::vector<int64_t> out;
        for (int64_t r = 0; r < dim; ++r)
            for (int64_t c = 0; c < dim; ++c)
                if (layer[at(r, c)]) {
                    out.push_back(r);
                    out.push_back(c);
                }
        return out;
    }

    std::vector<int64_t> items(const std::vector<int32_t>& layer, int32_t skip) const {
        std::vector<int64_t> out;
        for (int64_t r = 0; r < dim; ++r)
            for (int64_t c = 0; c < dim; ++c)
                if (layer[at(r, c)] != skip) {
                    out.insert(out.end(), {r, c, layer[at(r, c)]});
                }
        return out;
    }
};

// A Grid with the occupancy store's masks and door mask, loaded with every layer of a world.
class Grid {
public:
    explicit Grid(const World& w) {
        EXPECT_EQ(bc_grid_new(w.dim, WALK_ONTO, SOLID | OBJ_BODY | OBSTACLE, SOLID | OBJ_BODY,
                              OBSTACLE, OBJ_BODY, PLACED, ROAD, FREE_PATHS, CLEAR, GUARD, &g_),
                  BC_OK);
        EXPECT_EQ(bc_grid_set_door_mask(g_, VISIT_CELLS), BC_OK);
        load(w);
    }
    ~Grid() { bc_grid_free(g_); }
    Grid(const Grid&) = delete;
    Grid& operator=(const Grid&) = delete;

    void load(const World& w) {
        auto cells = w.cells_where(w.diamond);
        ASSERT_EQ(bc_grid_set_diamond(g_, cells.data(), cells.size() / 2), BC_OK);
        cells = w.cells_where(w.water);
        ASSERT_EQ(bc_grid_set_water(g_, cells.data(), cells.size() / 2), BC_OK);
        cells = w.cells_where(w.gate_clear);
        ASSERT_EQ(bc_grid_set_gate_clear(g_, cells.data(), cells.size() / 2), BC_OK);
        cells = w.cells_where(w.town_bodies);
        ASSERT_EQ(bc_grid_set_town_bodies(g_, cells.data(), cells.size() / 2), BC_OK);
        cells = w.cells_where(w.town_halo);
        ASSERT_EQ(bc_grid_set_town_halo(g_, cells.data(), cells.size() / 2), BC_OK);
        cells = w.cells_where(w.eok);
        ASSERT_EQ(bc_grid_set_eok(g_, cells.data(), cells.size() / 2), BC_OK);
        auto items = w.items(w.region, 0);
        ASSERT_EQ(bc_grid_set_region(g_, items.data(), items.size() / 3), BC_OK);
        items = w.items(w.wall_dist, 99);
        ASSERT_EQ(bc_grid_set_wall_dist(g_, items.data(), items.size() / 3), BC_OK);
        ASSERT_EQ(bc_grid_clear_everywhere(g_, 0xFFFFFFFF), BC_OK);
        for (int64_t r = 0; r < w.dim; ++r) {
            for (int64_t c = 0; c < w.dim; ++c) {
                if (w.flags[w.at(r, c)]) {
                    ASSERT_EQ(bc_grid_add_flag(g_, r, c, w.flags[w.at(r, c)]), BC_OK);
                }
            }
        }
        const RoadConfig& k = w.cfg;
        ASSERT_EQ(bc_grid_set_road_config(g_, k.diag, k.turn0, k.turn1, k.turn2, k.turn3,
                                          k.max_turn, k.bezier_w, k.border_repel, k.beside,
                                          k.off_skeleton, k.noise_amp, k.freq1, k.freq2,
                                          k.h_weight),
                  BC_OK);
    }

    bc_grid* get() const { return g_; }

private:
    bc_grid* g_ = nullptr;
};

}  // namespace kernel_world
