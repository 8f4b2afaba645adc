// The native Grid: a flat mirror of one generation's occupancy grid. Every layer is a
// row-major array of dim x dim entries; the entry of cell (r, c) is at r * dim + c. The
// kernels of this library read the layers directly; the program reads the flag layer in place
// (bc_grid_flag_layer) and changes every layer only through the C interface of brimsolt_core.h,
// so `flags` keeps its size and address for the life of the grid.
#pragma once

#include "brimsolt_core.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Road cost constants, all 0 until the road configuration is loaded.
struct bc_road_config {
    double diag = 0.0;
    double turn0 = 0.0, turn1 = 0.0, turn2 = 0.0, turn3 = 0.0;
    int64_t max_turn = 0;
    double bezier_w = 0.0;
    double border_repel = 0.0;
    double beside = 0.0;
    double off_skeleton = 0.0;
    double noise_amp = 0.0;
    double freq1 = 0.0, freq2 = 0.0;
    double h_weight = 0.0;
};

// One layer of a grid: dim x dim entries in memory the grid owns (bc_layer_memory).
template <class T>
class bc_layer {
public:
    void bind(T* p, std::size_t n) noexcept {
        p_ = p;
        n_ = n;
    }
    T* data() noexcept { return p_; }
    const T* data() const noexcept { return p_; }
    std::size_t size() const noexcept { return n_; }
    bool empty() const noexcept { return n_ == 0; }
    T& operator[](std::size_t i) noexcept { return p_[i]; }
    const T& operator[](std::size_t i) const noexcept { return p_[i]; }
    T* begin() noexcept { return p_; }
    T* end() noexcept { return p_ + n_; }
    const T* begin() const noexcept { return p_; }
    const T* end() const noexcept { return p_ + n_; }

private:
    T* p_ = nullptr;
    std::size_t n_ = 0;
};

// Zeroed memory for the layers of one grid. The layers of a large map (1 MiB or more) share
// one block of anonymous pages, asked for as huge pages: the system gives zeroed pages on
// first touch, and a square of 304 fits one huge page instead of some five hundred small
// ones, each a page fault. A smaller map's layers share one zeroed heap block, memory that
// earlier grids gave back (fresh small pages would cost a fault each). A sanitizer build gives each layer a heap block of its own instead, so that
// an access past the end of a layer is caught.
class bc_layer_memory {
public:
    bc_layer_memory() = default;
    ~bc_layer_memory();
    bc_layer_memory(const bc_layer_memory&) = delete;
    bc_layer_memory& operator=(const bc_layer_memory&) = delete;
    // Gives out[i] zeroed memory of bytes[i] bytes (64-byte aligned; in a sanitizer build the
    // heap's own alignment) for each of the n layers; called once. Throws std::bad_alloc when
    // the memory cannot be had.
    void carve(const std::size_t* bytes, void** out, int n);

private:
    struct Block {
        void* p;
        std::size_t len;
        bool mapped;
    };
    std::vector<Block> blocks_;
};

struct bc_grid {
    // Side of the square frame (0 for a negative dim given at construction).
    int64_t dim = 0;

    // The masks through which the grid reads the flag word, in constructor order.
    uint32_t visit = 0, block = 0, body = 0, obstacle = 0, obj_body = 0, placed = 0, road = 0,
             free_paths = 0, clear = 0, guard = 0;
    // The bit the road router's visit rule and object penalty test. Equal to `visit` until the
    // occupancy store sets it (bc_grid_set_door_mask) to its visit-cell flag.
    uint32_t door = 0;

    bc_layer<uint32_t> flags;          // occupancy bits, 0
    bc_layer<uint8_t> diamond;         // 1 for a cell of the map diamond, 0
    // Names the frame and diamond this grid has now: a number no other grid or earlier
    // diamond of this grid had, so a test that reads only them can be kept while it holds.
    uint64_t shape_stamp = 0;
    bc_layer<int32_t> region;          // zone index (1 and up), BC_REGION_ABSENT / _BARRIER / _PASSAGE
    bc_layer<uint8_t> water;           // 1 for a water cell, 0
    bc_layer<uint8_t> gate_clear;      // 1 for a cell kept clear at a gate, 0
    bc_layer<uint8_t> town_bodies;     // 1 for a cell of a town's body square, 0
    bc_layer<uint8_t> town_halo;       // 1 for a cell of a town's halo square, 0
    bc_layer<uint8_t> eok;             // 1 for a cell of the edge set at the road margin 2, 0
    bc_layer<int32_t> wall_dist;       // distance to the nearest wall, 99
    // Distance to the current road curve, -1 (not reached, or not reached yet). The flood from
    // the curve grows ring by ring only as far as the cells asked for (curve_at): a route reads
    // the cells near its path, not the whole map. curve_front is the last ring reached (empty
    // once the flood is done), curve_seen the cells given a distance since the last build.
    // Every call comes from the one thread that runs the generation: these caches take no lock.
    mutable bc_layer<int32_t> curve_dist;
    mutable std::vector<std::size_t> curve_front, curve_next, curve_seen;
    bc_road_config road_config;
    // The edge test (bc_edge_ok) of every frame cell at margin edge_memo_m, kept while the
    // frame and diamond it was computed on stay (edge_memo_stamp == shape_stamp; 0: none).
    mutable std::vector<uint8_t> edge_memo;
    mutable int64_t edge_memo_m = 0;
    mutable uint64_t edge_memo_stamp = 0;
    // The same layer for the body edge test (bc_body_edge_ok), kept apart so that the edge sets
    // of other margins do not replace it: the far field asks it for many anchors a draw.
    mutable std::vector<uint8_t> body_edge_memo;
    mutable int64_t body_edge_memo_m = 0;
    mutable uint64_t body_edge_memo_stamp = 0;

    // The memory behind the layers above.
    bc_layer_memory layer_memory;

    // Holders of the grid: > 0 readers, -1 one writer, 0 free. A changing call made while
    // another call holds the grid is refused with BC_ERR_BUSY.
    mutable std::atomic<int> holders{0};

    bool in_frame(int64_t r, int64_t c) const noexcept {
        return r >= 0 && r < dim && c >= 0 && c < dim;
    }
    // Index of an in-frame cell.
    std::size_t at(int64_t r, int64_t c) const noexcept {
        return static_cast<std::size_t>(r * dim + c);
    }
    std::size_t cells() const noexcept { return static_cast<std::size_t>(dim * dim); }
    // The flag word of a cell; 0 outside the frame.
    uint32_t word(int64_t r, int64_t c) const noexcept {
        return in_frame(r, c) ? flags[at(r, c)] : 0u;
    }
    // Grows the curve flood by one ring.
    void grow_curve() const {
        static constexpr int64_t STEPS[8][2] = {
            {-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
        curve_next.clear();
        for (const std::size_t i : curve_front) {
            const auto r = static_cast<int64_t>(i) / dim, c = static_cast<int64_t>(i) % dim;
            const int32_t t = curve_dist[i];
            for (const auto& [dr, dc] : STEPS) {
                if (!in_frame(r + dr, c + dc)) continue;
                const std::size_t m = at(r + dr, c + dc);
                if (region[m] == BC_REGION_ABSENT || curve_dist[m] >= 0) continue;
                curve_dist[m] = t + 1;
                curve_next.push_back(m);
                curve_seen.push_back(m);
            }
        }
        curve_front.swap(curve_next);
    }
    // The curve distance of the cell at index i, the flood grown as far as needed.
    int32_t curve_at(std::size_t i) const {
        while (curve_dist[i] < 0 && !curve_front.empty()) grow_curve();
        return curve_dist[i];
    }
    // Completes the flood, so that later changes of the layers it reads leave it as built.
    void finish_curve() const {
        while (!curve_front.empty()) grow_curve();
    }
    bool blocks_foot(uint32_t v) const noexcept {
        if (v & visit) return false;
        return (v & block) != 0;
    }
    bool is_object_body(uint32_t v) const noexcept {
        if (v & visit) return false;
        if ((v & obstacle) && !(v & obj_body)) return false;
        return (v & body) != 0;
    }
};

namespace bc_grid_hold {

// Scoped read hold of a grid; `ok()` is false when a writer holds it.
class Read {
public:
    explicit Read(const bc_grid& g) noexcept : g_(g) {
        int cur = g_.holders.load(std::memory_order_relaxed);
        while (cur >= 0 && !g_.holders.compare_exchange_weak(cur, cur + 1)) {
        }
        ok_ = cur >= 0;
    }
    ~Read() {
        if (ok_) g_.holders.fetch_sub(1);
    }
    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;
    bool ok() const noexcept { return ok_; }

private:
    const bc_grid& g_;
    bool ok_ = false;
};

// Scoped exclusive hold of a grid; `ok()` is false when any other call holds it.
class Write {
public:
    explicit Write(bc_grid& g) noexcept : g_(g) {
        int expected = 0;
        ok_ = g_.holders.compare_exchange_strong(expected, -1);
    }
    ~Write() {
        if (ok_) g_.holders.store(0);
    }
    Write(const Write&) = delete;
    Write& operator=(const Write&) = delete;
    bool ok() const noexcept { return ok_; }

private:
    bc_grid& g_;
    bool ok_ = false;
};

}  // namespace bc_grid_hold

// ---- Placement queries shared by the free-space scan and the farthest-first field -------

// A set of body offsets (dr, dc) for the length of one call.
class bc_body_set {
public:
    bc_body_set() = default;
    // From a flat list of n (dr, dc) pairs.
    bc_body_set(const int64_t* cells, int64_t n);
    bool contains(int64_t dr, int64_t dc) const noexcept;
    bool empty() const noexcept { return offsets_.empty(); }
    // The offsets, sorted by (dr, dc), without duplicates.
    const std::vector<std::pair<int64_t, int64_t>>& offsets() const noexcept { return offsets_; }
    // Answers contains() for the offsets within `reach` (0 to 64) of (0, 0) from a square mask
    // from now on: for a set asked about many anchors.
    void index_square(int64_t reach);
    // The square mask of index_square(reach), row by row, or null when the set has none for
    // exactly that reach.
    const uint8_t* square_mask(int64_t reach) const noexcept {
        return mask_reach_ >= 0 && mask_reach_ == reach ? mask_.data() : nullptr;
    }

private:
    std::vector<std::pair<int64_t, int64_t>> offsets_;
    std::vector<uint8_t> mask_;  // (dr + mask_reach_) * side + (dc + mask_reach_)
    int64_t mask_reach_ = -1;
};

// Bounding box of a body, always containing the anchor's own offset (0, 0).
struct bc_body_box {
    int64_t r0 = 0, r1 = 0, c0 = 0, c1 = 0;
};
bc_body_box bc_box_of(const int64_t* body, int64_t n) noexcept;

// Edge test of (r, c) at margin m: the eight cells at distance m along the rows, columns
// and diagonals all lie in the frame and in the diamond.
bool bc_edge_ok(const bc_grid& g, int64_t r, int64_t c, int64_t m) noexcept;
// The four corners of the body box placed at anchor (r, c) all pass the edge test at m.
bool bc_body_edge_ok(const bc_grid& g, int64_t r, int64_t c, const bc_body_box& box,
                     int64_t m) noexcept;

// bc_body_edge_ok of one box and margin, asked about many anchors while the grid's shape
// holds: four look-ups in the grid's edge layer where the corners' sums stay small.
class bc_body_edge_probe {
public:
    bc_body_edge_probe(const bc_grid& g, const bc_body_box& box, int64_t m) noexcept;
    bool ok(int64_t r, int64_t c) const noexcept {
        if (!layer_ || r < -LIMIT || r > LIMIT || c < -LIMIT || c > LIMIT) return bc_body_edge_ok(g_, r, c, box_, m_);
        const int64_t ra = r + box_.r0, rb = r + box_.r1, ca = c + box_.c0, cb = c + box_.c1;
        if (ra < 0 || rb >= g_.dim || ca < 0 || cb >= g_.dim) return false;
        const int64_t top = ra * g_.dim, bottom = rb * g_.dim;
        return layer_[top + ca] && layer_[top + cb] && layer_[bottom + ca] && layer_[bottom + cb];
    }

private:
    static constexpr int64_t LIMIT = int64_t{1} << 40;
    const bc_grid& g_;
    bc_body_box box_;
    int64_t m_;
    const uint8_t* layer_ = nullptr;  // the grid's body edge layer; null: ask bc_body_edge_ok
};

// Arguments of one free-space scan, already checked.
struct bc_scan_args {
    int64_t row = 0, col = 0, reach = 0, check_radius = 0;
    const bc_body_set* body_cells = nullptr;  // read when use_body_cells
    int64_t body_radius = 0;                  // read when !use_body_cells
    bool use_body_cells = false;
    int64_t region_id = BC_REGION_NONE;
    bool avoid_clear = false;
    bool allow_free_paths = false;
    bool has_visit = false;
    int64_t visit_r = 0, visit_c = 0;
    // In and out, may be null: the offset (dr, dc) of a cell that refused the anchor in an
    // earlier scan (BC_WITNESS_NONE: none). It is tested first, under this scan's rules; a
    // scan that a cell within 127 of the anchor refuses writes that cell's offset back.
    int8_t* witness = nullptr;
};
inline constexpr int8_t BC_WITNESS_NONE = -128;  // BC_FREE_WITNESS_NONE
// A prepared free-space scan (bc_free_shape.h): the body mask made once.
struct bc_free_shape {
    bc_body_set body;  // indexed over the reach's square when use_body_cells
    bool use_body_cells = false;
    int64_t body_radius = 0, reach = 0, check_radius = 0;
};
// The per-cell rules and the final visit check of the free-space scan.
bool bc_free_scan_run(const bc_grid& g, const bc_scan_args& a) noexcept;
