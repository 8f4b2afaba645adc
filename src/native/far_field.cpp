#include "bc_far_field.h"

#include "grid.hpp"
#include "grid_args.hpp"
#include "kernel_guard.hpp"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using bc_kernel::refuse;
using Cell = std::pair<int64_t, int64_t>;

struct CellHash {
    size_t operator()(const Cell& c) const noexcept {
        const auto a = static_cast<uint64_t>(c.first), b = static_cast<uint64_t>(c.second);
        return static_cast<size_t>((a * 0x9E3779B97F4A7C15ULL) ^ (b + 0x7F4A7C159E3779B9ULL +
                                                                 (a << 6) + (a >> 2)));
    }
};

int64_t floordiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Chebyshev distance, exact even for far-apart cells.
__int128 cheb(const Cell& a, const Cell& b) {
    __int128 dr = static_cast<__int128>(a.first) - b.first;
    __int128 dc = static_cast<__int128>(a.second) - b.second;
    if (dr < 0) dr = -dr;
    if (dc < 0) dc = -dc;
    return dr > dc ? dr : dc;
}

int64_t lowered(int64_t best, __int128 d) { return d < best ? static_cast<int64_t>(d) : best; }

// Room for one more element before anything changes, grown geometrically so that a run of
// single additions stays linear.
template <class V>
void room_for_one(V& v) {
    if (v.size() == v.capacity()) v.reserve(v.capacity() * 2 + 1);
}

// A queued candidate; the least entry is the farthest cell, then the smaller row and column.
struct Entry {
    int64_t key;  // minus the distance
    int64_t r, c;
    bool operator<(const Entry& o) const {
        if (key != o.key) return key < o.key;
        if (r != o.r) return r < o.r;
        return c < o.c;
    }
};

struct After {
    bool operator()(const Entry& a, const Entry& b) const { return b < a; }
};

}  // namespace

struct bc_far_field {
    int64_t bucket, far;
    std::vector<Cell> order;
    std::unordered_map<Cell, std::vector<Cell>, CellHash> placed;
    std::vector<Entry> heap;
    std::unordered_map<Cell, int64_t, CellHash> stamp;

    bc_far_field(int64_t b, int64_t f) : bucket(b), far(f) {}

    Cell bucket_of(const Cell& c) const {
        if (bucket == 0) refuse(BC_ERR_VALUE);
        return {floordiv(c.first, bucket), floordiv(c.second, bucket)};
    }

    void push(const Entry& e) {
        heap.push_back(e);
        std::push_heap(heap.begin(), heap.end(), After{});
    }

    Entry pop() {
        std::pop_heap(heap.begin(), heap.end(), After{});
        const Entry e = heap.back();
        heap.pop_back();
        return e;
    }

    void scan_bucket(const Cell& key, const Cell& cell, int64_t& best) const {
        const auto it = placed.find(key);
        if (it == placed.end()) return;
        for (const Cell& centre : it->second) best = lowered(best, cheb(cell, centre));
    }

    // Ring search over the buckets around the cell's own.
    int64_t distance(const Cell& cell) const {
        if (order.empty()) return far;
        const Cell home = bucket_of(cell);
        int64_t best = far;
        const int64_t rings = floordiv(far, bucket) + 2;
        for (int64_t ring = 0; ring < rings; ++ring) {
            if ((ring - 1) * bucket > best) break;
            for (int64_t dbr = -ring; dbr <= ring; ++dbr) {
                const bool edge_row = dbr == -ring || dbr == ring;
                const int64_t step = edge_row || ring == 0 ? 1 : 2 * ring;
                for (int64_t dbc = -ring; dbc <= ring; dbc += step) {
                    // A bucket key past the end of the coordinate range holds no centre.
                    Cell key;
                    if (__builtin_add_overflow(home.first, dbr, &key.first) ||
                        __builtin_add_overflow(home.second, dbc, &key.second))
                        continue;
                    scan_bucket(key, cell, best);
                }
            }
        }
        return best;
    }

    // cached lowered to the distance of every centre placed from index prev on.
    int64_t since(const Cell& cell, size_t prev, int64_t cached) const {
        int64_t best = cached;
        for (size_t i = prev; i < order.size(); ++i) best = lowered(best, cheb(cell, order[i]));
        return best;
    }
};

extern "C" {

bc_far_field* bc_far_field_new(int64_t bucket, int64_t far) {
    try {
        return new bc_far_field(bucket, far);
    } catch (...) {
        return nullptr;
    }
}

void bc_far_field_free(bc_far_field* field) { delete field; }

int bc_far_field_add_placed(bc_far_field* f, int64_t r, int64_t c) {
    return bc_kernel::guarded<int>([&]() -> int {
        if (!f) refuse(BC_ERR_ARGUMENT);
        const Cell cell{r, c};
        const Cell key = f->bucket_of(cell);
        room_for_one(f->order);
        auto& list = f->placed[key];
        list.push_back(cell);
        f->order.push_back(cell);
        return BC_OK;
    });
}

int64_t bc_far_field_order_len(const bc_far_field* f) {
    return f ? static_cast<int64_t>(f->order.size()) : BC_ERR_ARGUMENT;
}

int bc_far_field_distance(const bc_far_field* f, int64_t r, int64_t c, int64_t* out) {
    return bc_kernel::guarded<int>([&]() -> int {
        if (!f || !out) refuse(BC_ERR_ARGUMENT);
        *out = f->distance({r, c});
        return BC_OK;
    });
}

int bc_far_field_distance_since(const bc_far_field* f, int64_t r, int64_t c, int64_t prev,
                                int64_t cached, int64_t* out) {
    return bc_kernel::guarded<int>([&]() -> int {
        if (!f || !out) refuse(BC_ERR_ARGUMENT);
        if (prev < 0) refuse(BC_ERR_OVERFLOW);
        if (static_cast<uint64_t>(prev) > f->order.size()) refuse(BC_ERR_VALUE);
        *out = f->since({r, c}, static_cast<size_t>(prev), cached);
        return BC_OK;
    });
}

int bc_far_field_push_candidate(bc_far_field* f, int64_t r, int64_t c, int64_t neg_dist,
                                int64_t stamp) {
    return bc_kernel::guarded<int>([&]() -> int {
        if (!f) refuse(BC_ERR_ARGUMENT);
        if (stamp < 0) refuse(BC_ERR_OVERFLOW);
        room_for_one(f->heap);
        f->stamp[{r, c}] = stamp;
        f->push({neg_dist, r, c});
        return BC_OK;
    });
}

int64_t bc_far_field_heap_len(const bc_far_field* f) {
    return f ? static_cast<int64_t>(f->heap.size()) : BC_ERR_ARGUMENT;
}

int bc_far_field_take_free(bc_far_field* f, const bc_grid* grid, const int64_t* ngc,
                           int64_t n_ngc, const int64_t* body, int64_t n_body, int64_t reach,
                           int64_t check_radius, int64_t edge_margin, int64_t region_id,
                           int avoid_clear, double min_dist, int64_t* out_rc) {
    using namespace bc_grid_args;
    return bc_kernel::guarded<int>([&]() -> int {
        if (!f || !out_rc) refuse(BC_ERR_ARGUMENT);
        check_grid(grid);
        check_array(ngc, n_ngc, 2);
        check_array(body, n_body, 2);
        const bool avoid = flag(avoid_clear);
        bc_grid_hold::Read hold(*grid);
        held(hold);

        std::vector<Cell> no_go;
        no_go.reserve(static_cast<size_t>(n_ngc));
        for (int64_t i = 0; i < n_ngc; ++i) no_go.emplace_back(ngc[2 * i], ngc[2 * i + 1]);
        std::sort(no_go.begin(), no_go.end());
        const bc_body_box box = bc_box_of(body, n_body);
        const bc_body_set offsets(body, n_body);
        bc_scan_args scan;
        scan.reach = reach;
        scan.check_radius = check_radius;
        scan.body_cells = &offsets;
        scan.use_body_cells = true;
        scan.region_id = region_id;
        scan.avoid_clear = avoid;

        const auto now = static_cast<int64_t>(f->order.size());
        std::vector<Entry> deferred;
        // Room for every re-queue, so that nothing below can fail halfway.
        room_for_one(f->heap);
        bool taken = false;
        Cell result;
        while (!f->heap.empty()) {
            const Entry e = f->pop();
            const Cell cell{e.r, e.c};
            const auto cached = static_cast<int64_t>(0ULL - static_cast<uint64_t>(e.key));
            int64_t& s = f->stamp[cell];
            if (s != now) {
                const int64_t actual = f->since(cell, static_cast<size_t>(s), cached);
                s = now;
                if (actual < cached) {
                    f->push({static_cast<int64_t>(0ULL - static_cast<uint64_t>(actual)), e.r,
                             e.c});
                    continue;
                }
            }
            if (min_dist > static_cast<double>(cached)) {
                deferred.push_back(e);
                break;
            }
            if (grid->word(e.r, e.c) & grid->placed) continue;  // dead: dropped for good
            if (std::binary_search(no_go.begin(), no_go.end(), cell) ||
                !bc_body_edge_ok(*grid, e.r, e.c, box, edge_margin)) {
                deferred.push_back(e);
                continue;
            }
            scan.row = e.r;
            scan.col = e.c;
            if (bc_free_scan_run(*grid, scan)) {
                taken = true;
                result = cell;
                break;
            }
            deferred.push_back(e);
        }
        for (const Entry& e : deferred) f->push(e);
        if (!taken) return 0;
        out_rc[0] = result.first;
        out_rc[1] = result.second;
        return 1;
    });
}

int64_t bc_far_field_queue(const bc_far_field* f, int64_t** entries_out) {
    return bc_kernel::guarded<int64_t>([&]() -> int64_t {
        if (!f || !entries_out) refuse(BC_ERR_ARGUMENT);
        *entries_out = nullptr;
        std::vector<Entry> sorted = f->heap;
        std::sort(sorted.begin(), sorted.end());
        if (sorted.empty()) return 0;
        auto* mem = static_cast<int64_t*>(std::malloc(sorted.size() * 4 * sizeof(int64_t)));
        if (!mem) refuse(BC_ERR_MEMORY);
        for (size_t k = 0; k < sorted.size(); ++k) {
            const auto it = f->stamp.find({sorted[k].r, sorted[k].c});
            mem[4 * k] = sorted[k].key;
            mem[4 * k + 1] = sorted[k].r;
            mem[4 * k + 2] = sorted[k].c;
            mem[4 * k + 3] = it == f->stamp.end() ? 0 : it->second;
        }
        *entries_out = mem;
        return static_cast<int64_t>(sorted.size());
    });
}

}  // extern "C"
