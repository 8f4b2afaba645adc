// The Grid's construction, flag operations and layer loaders.
#include "grid.hpp"
#include "grid_args.hpp"

#include <algorithm>
#include <atomic>
#include <new>

using bc_grid_hold::Read;
using bc_grid_hold::Write;
using namespace bc_grid_args;

namespace {

constexpr int64_t MAX_DIM = 32768;
constexpr int32_t WALL_DIST_INITIAL = 99;

// Replaces a 0/1 layer by the listed cells.
void load_cells(const bc_grid& g, std::vector<uint8_t>& layer, const int64_t* cells, int64_t n) {
    std::fill(layer.begin(), layer.end(), uint8_t{0});
    for (int64_t i = 0; i < n; ++i) {
        const int64_t r = cells[2 * i], c = cells[2 * i + 1];
        if (g.in_frame(r, c)) layer[g.at(r, c)] = 1;
    }
}

// Replaces an integer layer: `initial` everywhere, then each item's value.
void load_items(const bc_grid& g, std::vector<int32_t>& layer, int32_t initial,
                const int64_t* items, int64_t n) {
    std::fill(layer.begin(), layer.end(), initial);
    for (int64_t i = 0; i < n; ++i) {
        const int64_t r = items[3 * i], c = items[3 * i + 1];
        if (g.in_frame(r, c)) layer[g.at(r, c)] = static_cast<int32_t>(items[3 * i + 2]);
    }
}

template <class F>
int write_call(bc_grid* g, F&& body) noexcept {
    return bc_kernel::guarded<int>([&]() -> int {
        check_grid(g);
        body();  // argument checks come first inside body, before the hold is taken
        return BC_OK;
    });
}

// A shape stamp no grid has had before.
uint64_t next_shape_stamp() {
    static std::atomic<uint64_t> last{0};
    return ++last;
}

}  // namespace

int64_t bc_grid_args::list_out(const std::vector<int64_t>& flat, int64_t** cells_out) {
    const auto count = static_cast<int64_t>(flat.size() / 2);
    if (flat.empty()) {
        *cells_out = nullptr;
        return 0;
    }
    void* p = std::malloc(flat.size() * sizeof(int64_t));
    if (!p) bc_kernel::refuse(BC_ERR_MEMORY);
    std::copy(flat.begin(), flat.end(), static_cast<int64_t*>(p));
    *cells_out = static_cast<int64_t*>(p);
    return count;
}

extern "C" {

int bc_grid_new(int64_t dim, int64_t visit, int64_t block, int64_t body, int64_t obstacle,
                int64_t obj_body, int64_t placed, int64_t road, int64_t free_paths,
                int64_t clear, int64_t guard, bc_grid** out) {
    return bc_kernel::guarded<int>([&]() -> int {
        if (!out) bc_kernel::refuse(BC_ERR_ARGUMENT);
        const uint32_t m[10] = {mask(visit),    mask(block), mask(body), mask(obstacle),
                                mask(obj_body), mask(placed), mask(road), mask(free_paths),
                                mask(clear),    mask(guard)};
        if (dim > MAX_DIM) bc_kernel::refuse(BC_ERR_VALUE);
        auto* g = new bc_grid;
        g->dim = dim < 0 ? 0 : dim;
        g->shape_stamp = next_shape_stamp();
        g->visit = m[0];
        g->block = m[1];
        g->body = m[2];
        g->obstacle = m[3];
        g->obj_body = m[4];
        g->placed = m[5];
        g->road = m[6];
        g->free_paths = m[7];
        g->clear = m[8];
        g->guard = m[9];
        g->door = g->visit;
        try {
            const std::size_t n = g->cells();
            g->flags.assign(n, 0u);
            g->diamond.assign(n, 0);
            g->region.assign(n, BC_REGION_ABSENT);
            g->water.assign(n, 0);
            g->gate_clear.assign(n, 0);
            g->town_bodies.assign(n, 0);
            g->town_halo.assign(n, 0);
            g->eok.assign(n, 0);
            g->wall_dist.assign(n, WALL_DIST_INITIAL);
            g->curve_dist.assign(n, -1);
        } catch (...) {
            delete g;
            throw;
        }
        *out = g;
        return BC_OK;
    });
}

void bc_grid_free(bc_grid* g) { delete g; }

int64_t bc_grid_dim(const bc_grid* g) { return g ? g->dim : 0; }

int bc_grid_set_door_mask(bc_grid* g, int64_t bits) {
    return write_call(g, [&] {
        const uint32_t b = mask(bits);
        Write hold(*g);
        held(hold);
        g->door = b;
    });
}

int bc_grid_add_flag(bc_grid* g, int64_t r, int64_t c, int64_t bits) {
    return write_call(g, [&] {
        const uint32_t b = mask(bits);
        Write hold(*g);
        held(hold);
        if (g->in_frame(r, c)) g->flags[g->at(r, c)] |= b;
    });
}

int bc_grid_discard_flag(bc_grid* g, int64_t r, int64_t c, int64_t bits) {
    return write_call(g, [&] {
        const uint32_t b = mask(bits);
        Write hold(*g);
        held(hold);
        if (g->in_frame(r, c)) g->flags[g->at(r, c)] &= ~b;
    });
}

int bc_grid_has_flag(const bc_grid* g, int64_t r, int64_t c, int64_t bits) {
    return bc_kernel::guarded<int>([&]() -> int {
        check_grid(g);
        return (g->word(r, c) & mask(bits)) != 0 ? 1 : 0;
    });
}

int bc_grid_flag_layer(const bc_grid* g, const uint32_t** flags_out, int64_t* dim_out) {
    if (!g || !flags_out || !dim_out) return BC_ERR_ARGUMENT;
    *flags_out = g->flags.empty() ? nullptr : g->flags.data();
    *dim_out = g->dim;
    return BC_OK;
}

int bc_grid_any_flag_8nb(const bc_grid* g, int64_t r, int64_t c, int64_t bits) {
    return bc_kernel::guarded<int>([&]() -> int {
        check_grid(g);
        const uint32_t b = mask(bits);
        // A cell more than one step outside the frame has no neighbour in it.
        if (r < -1 || r > g->dim || c < -1 || c > g->dim) return 0;
        for (int64_t dr = -1; dr <= 1; ++dr)
            for (int64_t dc = -1; dc <= 1; ++dc)
                if ((dr != 0 || dc != 0) && (g->word(r + dr, c + dc) & b) != 0) return 1;
        return 0;
    });
}

int64_t bc_grid_get(const bc_grid* g, int64_t r, int64_t c) {
    if (!g) return BC_ERR_ARGUMENT;
    return g->word(r, c);
}

int bc_grid_blocks_foot(const bc_grid* g, int64_t r, int64_t c) {
    if (!g) return BC_ERR_ARGUMENT;
    return g->blocks_foot(g->word(r, c)) ? 1 : 0;
}

int bc_grid_is_object_body(const bc_grid* g, int64_t r, int64_t c) {
    if (!g) return BC_ERR_ARGUMENT;
    return g->is_object_body(g->word(r, c)) ? 1 : 0;
}

int64_t bc_grid_members(const bc_grid* g, int64_t bits, int64_t** cells_out) {
    return bc_kernel::guarded<int64_t>([&]() -> int64_t {
        check_grid(g);
        if (!cells_out) bc_kernel::refuse(BC_ERR_ARGUMENT);
        const uint32_t b = mask(bits);
        Read hold(*g);
        held(hold);
        std::vector<int64_t> flat;
        if (b != 0) {
            std::size_t i = 0;
            for (int64_t r = 0; r < g->dim; ++r)
                for (int64_t c = 0; c < g->dim; ++c, ++i)
                    if (g->flags[i] & b) {
                        flat.push_back(r);
                        flat.push_back(c);
                    }
        }
        return list_out(flat, cells_out);
    });
}

namespace {

// Whether a flag word answers a members question: it carries a bit of b and, when `open`,
// does not block foot.
inline bool is_member(const bc_grid& g, uint32_t v, uint32_t b, bool open) noexcept {
    return (v & b) != 0 && !(open && g.blocks_foot(v));
}

}  // namespace

int bc_grid_first_member(const bc_grid* g, int64_t bits, int open_only, int64_t* out_rc) {
    return bc_kernel::guarded<int>([&]() -> int {
        check_grid(g);
        if (!out_rc) bc_kernel::refuse(BC_ERR_ARGUMENT);
        const uint32_t b = mask(bits);
        const bool open = flag(open_only);
        Read hold(*g);
        held(hold);
        if (b == 0) return 0;
        const std::size_t n = g->cells();
        for (std::size_t i = 0; i < n; ++i)
            if (is_member(*g, g->flags[i], b, open)) {
                out_rc[0] = static_cast<int64_t>(i) / g->dim;
                out_rc[1] = static_cast<int64_t>(i) % g->dim;
                return 1;
            }
        return 0;
    });
}

int64_t bc_grid_count_members(const bc_grid* g, int64_t bits, int open_only) {
    return bc_kernel::guarded<int64_t>([&]() -> int64_t {
        check_grid(g);
        const uint32_t b = mask(bits);
        const bool open = flag(open_only);
        Read hold(*g);
        held(hold);
        if (b == 0) return 0;
        int64_t count = 0;
        for (const uint32_t v : g->flags) count += is_member(*g, v, b, open) ? 1 : 0;
        return count;
    });
}

int bc_grid_member_rows(const bc_grid* g, int64_t bits, int open_only, uint64_t* words,
                        int64_t words_per_row, int64_t rows) {
    return bc_kernel::guarded<int>([&]() -> int {
        check_grid(g);
        const uint32_t b = mask(bits);
        const bool open = flag(open_only);
        if (words_per_row < 0 || rows < 0) bc_kernel::refuse(BC_ERR_ARGUMENT);
        if (words_per_row != 0 && rows > INT64_MAX / words_per_row)
            bc_kernel::refuse(BC_ERR_ARGUMENT);
        bc_kernel::check_array(words, rows * words_per_row);
        if (rows < g->dim || words_per_row < (g->dim + 63) / 64) bc_kernel::refuse(BC_ERR_VALUE);
        Read hold(*g);
        held(hold);
        std::fill(words, words + rows * words_per_row, uint64_t{0});
        if (b == 0) return BC_OK;
        std::size_t i = 0;
        for (int64_t r = 0; r < g->dim; ++r) {
            uint64_t* row = words + r * words_per_row;
            for (int64_t c = 0; c < g->dim; ++c, ++i)
                if (is_member(*g, g->flags[i], b, open)) row[c >> 6] |= uint64_t{1} << (c & 63);
        }
        return BC_OK;
    });
}

int bc_grid_clear_everywhere(bc_grid* g, int64_t bits) {
    return write_call(g, [&] {
        const uint32_t keep = ~mask(bits);
        Write hold(*g);
        held(hold);
        for (auto& f : g->flags) f &= keep;
    });
}

#define BC_CELL_LOADER(name, layer)                                      \
    int name(bc_grid* g, const int64_t* cells, int64_t n) {               \
        return write_call(g, [&] {                                        \
            check_array(cells, n, 2);                                     \
            Write hold(*g);                                               \
            held(hold);                                                   \
            load_cells(*g, g->layer, cells, n);                           \
        });                                                               \
    }

BC_CELL_LOADER(bc_grid_set_water, water)
BC_CELL_LOADER(bc_grid_set_gate_clear, gate_clear)
BC_CELL_LOADER(bc_grid_set_town_bodies, town_bodies)
BC_CELL_LOADER(bc_grid_set_town_halo, town_halo)
BC_CELL_LOADER(bc_grid_set_eok, eok)
#undef BC_CELL_LOADER

int bc_grid_set_diamond(bc_grid* g, const int64_t* cells, int64_t n) {
    return write_call(g, [&] {
        check_array(cells, n, 2);
        Write hold(*g);
        held(hold);
        load_cells(*g, g->diamond, cells, n);
        g->shape_stamp = next_shape_stamp();
    });
}

int bc_grid_set_region(bc_grid* g, const int64_t* items, int64_t n) {
    return write_call(g, [&] {
        check_items(items, n);
        Write hold(*g);
        held(hold);
        g->finish_curve();  // the curve's distances stay those of the regions it was built on
        load_items(*g, g->region, BC_REGION_ABSENT, items, n);
    });
}

int bc_grid_set_wall_dist(bc_grid* g, const int64_t* items, int64_t n) {
    return write_call(g, [&] {
        check_items(items, n);
        Write hold(*g);
        held(hold);
        load_items(*g, g->wall_dist, WALL_DIST_INITIAL, items, n);
    });
}

int bc_grid_discard_water(bc_grid* g, int64_t r, int64_t c) {
    return write_call(g, [&] {
        Write hold(*g);
        held(hold);
        if (g->in_frame(r, c)) g->water[g->at(r, c)] = 0;
    });
}

int bc_grid_diamond_at(const bc_grid* g, int64_t r, int64_t c) {
    if (!g) return BC_ERR_ARGUMENT;
    return g->in_frame(r, c) ? g->diamond[g->at(r, c)] : 0;
}

int64_t bc_grid_region_at(const bc_grid* g, int64_t r, int64_t c) {
    if (!g) return BC_ERR_ARGUMENT;
    return g->in_frame(r, c) ? g->region[g->at(r, c)] : BC_REGION_ABSENT;
}

int bc_grid_water_at(const bc_grid* g, int64_t r, int64_t c) {
    if (!g) return BC_ERR_ARGUMENT;
    return g->in_frame(r, c) ? g->water[g->at(r, c)] : 0;
}

int bc_grid_gate_clear_at(const bc_grid* g, int64_t r, int64_t c) {
    if (!g) return BC_ERR_ARGUMENT;
    return g->in_frame(r, c) ? g->gate_clear[g->at(r, c)] : 0;
}

int64_t bc_grid_wall_dist_at(const bc_grid* g, int64_t r, int64_t c) {
    if (!g) return BC_ERR_ARGUMENT;
    return g->in_frame(r, c) ? g->wall_dist[g->at(r, c)] : WALL_DIST_INITIAL;
}

}  // extern "C"
