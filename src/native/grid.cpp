// The Grid's construction, flag operations and layer loaders.
#include "grid.hpp"
#include "grid_args.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

using bc_grid_hold::Read;
using bc_grid_hold::Write;
using namespace bc_grid_args;

namespace {

// At this side a grid has 2^30 cells, so dim * dim and r * dim + c stay far inside int64_t, and
// the byte sizes of the layers fit a 64-bit size_t.
constexpr int64_t MAX_DIM = 32768;
// Stands for three cases alike: a new grid, a cell that a wall distance load does not list, and a
// read outside the frame.
constexpr int32_t WALL_DIST_INITIAL = 99;

// Replaces a 0/1 layer by the listed cells.
void load_cells(const bc_grid& g, bc_layer<uint8_t>& layer, const int64_t* cells, int64_t n) {
    // The old contents go first, so a load with n == 0 leaves the layer all 0.
    std::fill(layer.begin(), layer.end(), uint8_t{0});
    for (int64_t i = 0; i < n; ++i) {
        const int64_t r = cells[2 * i], c = cells[2 * i + 1];
        // Cells outside the frame are skipped without an error, and a cell listed twice is simply
        // set twice.
        if (g.in_frame(r, c)) layer[g.at(r, c)] = 1;
    }
}

// Replaces an integer layer: `initial` everywhere, then each item's value.
void load_items(const bc_grid& g, bc_layer<int32_t>& layer, int32_t initial,
                const int64_t* items, int64_t n) {
    std::fill(layer.begin(), layer.end(), initial);
    for (int64_t i = 0; i < n; ++i) {
        const int64_t r = items[3 * i], c = items[3 * i + 1];
        // Items are applied in order, so a cell listed twice keeps its last value.
        if (g.in_frame(r, c)) layer[g.at(r, c)] = static_cast<int32_t>(items[3 * i + 2]);
    }
}

// Runs one changing call on the grid. The grid check comes before body, so body may use g freely,
// and BC_OK is reached only when body returns normally.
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
    // The increment comes before the read, so the first stamp is 1. That keeps 0 free as the memo
    // stamps' "none". The counter is atomic because grids made on different threads must not share
    // a number.
    return ++last;
}

// Writes the member bits of every row, 64 cells a word, with no branch per cell: `test`
// is is_member for one fixed mask and openness, reduced to bit tests.
template <class Test>
void member_words(const bc_grid& g, uint64_t* words, int64_t words_per_row, Test test) noexcept {
    const uint32_t* f = g.flags.data();
    for (int64_t r = 0; r < g.dim; ++r, f += g.dim) {
        uint64_t* row = words + r * words_per_row;
        for (int64_t c0 = 0; c0 < g.dim; c0 += 64) {
            // The last word of a row may be short. With dim 100 the first word takes 64 cells and
            // the second 36, and its upper 28 bits stay 0.
            const int64_t n = std::min<int64_t>(64, g.dim - c0);
            uint64_t w = 0;
            // The widening comes before the shift: k goes up to 63, which a narrower type could
            // not hold. Column c0 + k lands in bit k, lowest bit first.
            for (int64_t k = 0; k < n; ++k) w |= static_cast<uint64_t>(test(f[c0 + k])) << k;
            row[c0 >> 6] = w;
        }
    }
}

// Whether this build runs under AddressSanitizer.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool UNDER_ASAN = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool UNDER_ASAN = true;
#else
constexpr bool UNDER_ASAN = false;
#endif
#else
constexpr bool UNDER_ASAN = false;
#endif

constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
// Below this the layers take a heap block: a huge page would hold mostly nothing.
constexpr std::size_t HUGE_FROM = std::size_t{1} << 20;

// The next multiple of unit, for a unit above 0: round_up(65, 64) is 128, round_up(64, 64) is 64,
// and 0 stays 0.
std::size_t round_up(std::size_t v, std::size_t unit) { return (v + unit - 1) / unit * unit; }

}  // namespace

// The layers keep bare pointers into these blocks, so none may be read once this has run. Each
// block must go back the way it came, which is what `mapped` records.
bc_layer_memory::~bc_layer_memory() {
    for (const Block& b : blocks_) {
        if (b.mapped)
            munmap(b.p, b.len);
        else
            std::free(b.p);
    }
}

void bc_layer_memory::carve(const std::size_t* bytes, void** out, int n) {
    // Room for every block is made up front, so no later push_back can throw and lose a block that
    // was just obtained.
    blocks_.reserve(static_cast<std::size_t>(n) + 1);
    if (UNDER_ASAN) {
        for (int i = 0; i < n; ++i) {
            // An empty layer gets null. If a later layer fails, the blocks already recorded are
            // freed by the destructor.
            void* p = bytes[i] ? std::calloc(bytes[i], 1) : nullptr;
            if (bytes[i] && !p) throw std::bad_alloc();
            if (p) blocks_.push_back({p, bytes[i], false});
            out[i] = p;
        }
        return;
    }
    std::size_t total = 0;
    // Each layer is padded to 64 bytes so that the next one starts aligned. For dim 10 a 32-bit
    // layer takes 400 bytes padded to 448 and a byte layer 100 padded to 128; four of the first
    // and six of the second make 2560.
    for (int i = 0; i < n; ++i) total += round_up(bytes[i], 64);
    // A grid of dim 0 comes here: it needs no block, and its layers are bound to null with length
    // 0.
    if (total == 0) {
        for (int i = 0; i < n; ++i) out[i] = nullptr;
        return;
    }
    char* base = nullptr;
    if (total < HUGE_FROM) {
        // A small block comes zeroed from the heap: memory a freed grid gave back serves again
        // there, where fresh pages of its own would cost a fault each, every time.
        void* raw = std::calloc(total + 64, 1);
        if (!raw) throw std::bad_alloc();
        // The address recorded is the one calloc returned, not the aligned base, because free
        // accepts no other.
        blocks_.push_back({raw, total + 64, false});
        // Moves up to the next 64-byte boundary. A raw address 16 past a boundary moves by 48; the
        // move is 63 at most, which the 64 extra bytes cover.
        base = static_cast<char*>(raw) + (round_up(reinterpret_cast<std::uintptr_t>(raw), 64) -
                                          reinterpret_cast<std::uintptr_t>(raw));
    } else {
        // For dim 304 the layers add up to 2033152 bytes, which rounds to a single huge page of
        // 2097152.
        const std::size_t len = round_up(total, HUGE_PAGE);
        // A huge page must start on a huge-page boundary: map the slack, then give it back.
        const std::size_t slack = HUGE_PAGE;
        void* raw = mmap(nullptr, len + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) throw std::bad_alloc();
        base = static_cast<char*>(raw);
        const auto addr = reinterpret_cast<std::uintptr_t>(raw);
        // If the mapping starts 1 MiB past a boundary, 1 MiB is cut from the front and 1 MiB from
        // the back. If it is already aligned, head is 0 and the whole slack goes from the back.
        // The tests below matter because munmap refuses a length of 0.
        const std::size_t head = round_up(addr, HUGE_PAGE) - addr;
        if (head) munmap(raw, head);
        // base still equals raw here, so base + head + len is the end of the part that is kept. It
        // may move only after this line.
        if (slack - head) munmap(base + head + len, slack - head);
        base += head;
#ifdef MADV_HUGEPAGE
        madvise(base, len, MADV_HUGEPAGE);  // advice only: small pages serve as well
#endif
        // Only the trimmed range is recorded, since the destructor must not unmap the ends a
        // second time.
        blocks_.push_back({base, len, true});
    }
    std::size_t off = 0;
    for (int i = 0; i < n; ++i) {
        // These steps must match the padding used for total, or the last layers would run past the
        // block.
        out[i] = bytes[i] ? base + off : nullptr;
        off += round_up(bytes[i], 64);
    }
}

// Hands a flat list of (r, c) pairs to the caller as one malloc block and returns the number of
// pairs, not of integers: six entries make 3 cells. An empty list gives null and 0.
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
        // All masks are converted before anything is allocated, so a refused one leaves nothing to
        // free.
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
        // g is a bare pointer, so a failure while the layers are set up must delete it here. The
        // exception then goes on to guarded, and *out is written only after everything has
        // succeeded.
        try {
            // Every layer starts zeroed (BC_REGION_ABSENT is 0), but for the two filled here.
            const std::size_t n = g->cells();
            const std::size_t w = n * sizeof(uint32_t), b = n;
            // The order here is the order of the at[] indexes below: w for a 32-bit layer, b for a
            // byte layer. A new layer needs its entry in both places and a larger count.
            const std::size_t bytes[10] = {w, b, w, b, b, b, b, b, w, w};
            void* at[10] = {};
            g->layer_memory.carve(bytes, at, 10);
            g->flags.bind(static_cast<uint32_t*>(at[0]), n);
            g->diamond.bind(static_cast<uint8_t*>(at[1]), n);
            g->region.bind(static_cast<int32_t*>(at[2]), n);
            g->water.bind(static_cast<uint8_t*>(at[3]), n);
            g->gate_clear.bind(static_cast<uint8_t*>(at[4]), n);
            g->town_bodies.bind(static_cast<uint8_t*>(at[5]), n);
            g->town_halo.bind(static_cast<uint8_t*>(at[6]), n);
            g->eok.bind(static_cast<uint8_t*>(at[7]), n);
            g->wall_dist.bind(static_cast<int32_t*>(at[8]), n);
            g->curve_dist.bind(static_cast<int32_t*>(at[9]), n);
            std::fill(g->wall_dist.begin(), g->wall_dist.end(), WALL_DIST_INITIAL);
            // curve_at takes a negative distance as not reached. With no curve yet the front is
            // empty, so it returns -1 at once.
            std::fill(g->curve_dist.begin(), g->curve_dist.end(), -1);
        } catch (...) {
            delete g;
            throw;
        }
        *out = g;
        return BC_OK;
    });
}

// Null is accepted. No hold is taken, so no other call may still be using the grid, nor any
// pointer from bc_grid_flag_layer.
void bc_grid_free(bc_grid* g) { delete g; }

int64_t bc_grid_dim(const bc_grid* g) { return g ? g->dim : 0; }

int bc_grid_set_door_mask(bc_grid* g, int64_t bits) {
    return write_call(g, [&] {
        const uint32_t b = mask(bits);
        // The hold ends with this scope, also when the body leaves by an exception.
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
        // A cell outside the frame changes nothing, and the call still returns BC_OK.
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
        // word() gives 0 outside the frame, so such a cell has no flag; a mask of 0 also answers
        // 0.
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
        // The range test above also keeps r + dr and c + dc from overflowing. Neighbours outside
        // the frame read as 0, so (-1, 0) still sees (0, 0) and (0, 1).
        for (int64_t dr = -1; dr <= 1; ++dr)
            for (int64_t dc = -1; dc <= 1; ++dc)
                if ((dr != 0 || dc != 0) && (g->word(r + dr, c + dc) & b) != 0) return 1;
        return 0;
    });
}

int64_t bc_grid_get(const bc_grid* g, int64_t r, int64_t c) {
    if (!g) return BC_ERR_ARGUMENT;
    // The unsigned word is widened to 64 bits, so one with its top bit set still comes back
    // positive.
    return g->word(r, c);
}

int bc_grid_blocks_foot(const bc_grid* g, int64_t r, int64_t c) {
    if (!g) return BC_ERR_ARGUMENT;
    // A visit bit wins over a block bit: a cell with both does not block.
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
            // i moves in step with (r, c), so the cells come out sorted by row and then by column.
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
    // With `open`, a word holding a bit of b and a block bit counts only if it holds a visit bit
    // too.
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
                // Undoes r * dim + c: with dim 10, index 27 is row 2, column 7. dim cannot be 0
                // here, as the loop would not have run. When nothing is found, out_rc stays
                // untouched.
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
        // Tested by division because the product itself could overflow; the zero test guards the
        // division.
        if (words_per_row != 0 && rows > INT64_MAX / words_per_row)
            bc_kernel::refuse(BC_ERR_ARGUMENT);
        bc_kernel::check_array(words, rows * words_per_row);
        // A row needs one bit per cell, rounded up to whole words: dim 100 needs 2. A larger
        // buffer is fine.
        if (rows < g->dim || words_per_row < (g->dim + 63) / 64) bc_kernel::refuse(BC_ERR_VALUE);
        Read hold(*g);
        held(hold);
        // Clears the whole buffer, since member_words writes only the words that cover the frame;
        // spare words and rows must read as no members. It comes after the hold, so a busy grid
        // leaves the buffer as it was.
        std::fill(words, words + rows * words_per_row, uint64_t{0});
        if (b == 0) return BC_OK;
        if (open)
            member_words(*g, words, words_per_row, [&](uint32_t v) {
                // The second half is blocks_foot negated: a cell is open if it has a visit bit or
                // lacks every block bit. It must change together with blocks_foot, or the rows
                // would disagree with the count.
                return (v & b) != 0 && ((v & g->visit) != 0 || (v & g->block) == 0);
            });
        else
            member_words(*g, words, words_per_row, [&](uint32_t v) { return (v & b) != 0; });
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

// Defines one loader for a 0/1 layer; `layer` is the name of the bc_grid member. These layers
// leave shape_stamp alone, as it names only the frame and the diamond, so the diamond has its own
// loader below.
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
        // Edge results kept under the old stamp no longer match and are not used again. The stamp
        // changes even if the same cells are loaded.
        g->shape_stamp = next_shape_stamp();
    });
}

int bc_grid_set_diamond_rows(bc_grid* g, const int64_t* rows, int64_t n) {
    return write_call(g, [&] {
        check_array(rows, n, 3);
        Write hold(*g);
        held(hold);
        std::fill(g->diamond.begin(), g->diamond.end(), uint8_t{0});
        for (int64_t i = 0; i < n; ++i) {
            // Each entry is (row, first column, end column), the end not included.
            const int64_t r = rows[3 * i];
            if (r < 0 || r >= g->dim) continue;
            // The columns are clipped to the frame: with dim 10, (3, -2, 4) marks columns 0 to 3
            // of row 3. A range that is empty after clipping marks nothing.
            const int64_t c0 = std::max<int64_t>(rows[3 * i + 1], 0);
            const int64_t c1 = std::min<int64_t>(rows[3 * i + 2], g->dim);
            for (int64_t c = c0; c < c1; ++c) g->diamond[g->at(r, c)] = 1;
        }
        g->shape_stamp = next_shape_stamp();
    });
}

int bc_grid_set_region_dense(bc_grid* g, const int32_t* values, int64_t n) {
    return write_call(g, [&] {
        bc_kernel::check_array(values, n);
        // The values replace the whole layer in row-major order, so a shorter or longer array is
        // refused before the copy.
        if (n != g->dim * g->dim) bc_kernel::refuse(BC_ERR_VALUE);
        Write hold(*g);
        held(hold);
        g->finish_curve();  // the curve's distances stay those of the regions it was built on
        std::copy(values, values + n, g->region.begin());
    });
}

int bc_grid_set_region(bc_grid* g, const int64_t* items, int64_t n) {
    return write_call(g, [&] {
        check_items(items, n);
        Write hold(*g);
        held(hold);
        g->finish_curve();  // the curve's distances stay those of the regions it was built on
        // Cells not listed become BC_REGION_ABSENT, which the curve flood does not enter.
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
    // Outside the frame the answer is the same as for a cell without a region, so callers need no
    // frame test of their own.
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
