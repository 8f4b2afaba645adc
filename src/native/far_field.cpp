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
void room_for(V& v, std::size_t extra) {
    const std::size_t need = v.size() + extra;
    if (need > v.capacity()) v.reserve(std::max(need, v.capacity() * 2 + 1));
}

template <class V>
void room_for_one(V& v) {
    room_for(v, 1);
}

// A queued candidate with the number of centres its key was measured against; the least entry
// is the farthest cell, then the smaller row and column. A cell is queued at most once, so the
// stamp never decides between two entries of the field's own making.
struct Entry {
    int64_t key;  // minus the distance
    int64_t r, c;
    int64_t stamp;
    // The offset of the cell that refused the entry's last free scan (a hint the next scan
    // tests first; it never decides an order).
    int8_t witness[2] = {BC_WITNESS_NONE, BC_WITNESS_NONE};
    bool operator<(const Entry& o) const {
        if (key != o.key) return key < o.key;
        if (r != o.r) return r < o.r;
        if (c != o.c) return c < o.c;
        return stamp < o.stamp;
    }
};

struct After {
    bool operator()(const Entry& a, const Entry& b) const { return b < a; }
};

// A placed centre and its place in the order of placement.
struct Centre {
    Cell cell;
    int64_t index;
};

// The centres of each bucket, in order of placement: bucket keys of 0 to TABLE_SIDE - 1 in a
// flat table made at the first such key, every other key in a hash map.
class BucketIndex {
public:
    static constexpr int64_t TABLE_SIDE = 64;

    const std::vector<Centre>* find(const Cell& key) const {
        if (in_table(key)) {
            if (table_.empty()) return nullptr;
            const auto& list = table_[slot(key)];
            return list.empty() ? nullptr : &list;
        }
        if (spill_.empty()) return nullptr;
        const auto it = spill_.find(key);
        return it == spill_.end() ? nullptr : &it->second;
    }
    // The list of a bucket, made empty when new; nothing changes when this throws.
    std::vector<Centre>& at(const Cell& key) {
        if (!in_table(key)) return spill_[key];
        if (table_.empty()) table_.resize(static_cast<size_t>(TABLE_SIDE * TABLE_SIDE));
        return table_[slot(key)];
    }

private:
    static bool in_table(const Cell& k) {
        return k.first >= 0 && k.first < TABLE_SIDE && k.second >= 0 && k.second < TABLE_SIDE;
    }
    static size_t slot(const Cell& k) { return static_cast<size_t>(k.first * TABLE_SIDE + k.second); }

    std::vector<std::vector<Centre>> table_;
    std::unordered_map<Cell, std::vector<Centre>, CellHash> spill_;
};

// The no-go cells of a draw: a bit per cell of their box when it is not too large, else the
// sorted list searched by halves.
class NoGo {
public:
    void assign(const int64_t* cells, int64_t n) {
        std::vector<Cell> v;
        v.reserve(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) v.emplace_back(cells[2 * i], cells[2 * i + 1]);
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
        std::vector<uint64_t> bits;
        int64_t r0 = 0, c0 = 0, h = 0, w = 0;
        if (!v.empty()) {
            int64_t cmin = v.front().second, cmax = v.front().second;
            for (const Cell& c : v) {
                cmin = std::min(cmin, c.second);
                cmax = std::max(cmax, c.second);
            }
            // The spans taken unsigned are exact (max >= min).
            constexpr uint64_t SPAN = uint64_t{1} << 12;
            const int64_t rmin = v.front().first, rmax = v.back().first;
            const uint64_t rspan = static_cast<uint64_t>(rmax) - static_cast<uint64_t>(rmin);
            const uint64_t cspan = static_cast<uint64_t>(cmax) - static_cast<uint64_t>(cmin);
            if (rspan < SPAN && cspan < SPAN) {
                r0 = rmin;
                c0 = cmin;
                h = static_cast<int64_t>(rspan) + 1;
                w = static_cast<int64_t>(cspan) + 1;
                bits.assign(static_cast<size_t>((h * w + 63) / 64), 0);
                for (const Cell& c : v) {
                    const auto i = static_cast<size_t>((c.first - r0) * w + (c.second - c0));
                    bits[i >> 6] |= uint64_t{1} << (i & 63);
                }
            }
        }
        cells_.swap(v);
        bits_.swap(bits);
        r0_ = r0;
        c0_ = c0;
        h_ = h;
        w_ = w;
    }
    bool contains(const Cell& c) const {
        if (cells_.empty()) return false;
        if (bits_.empty()) return std::binary_search(cells_.begin(), cells_.end(), c);
        // Both differences are taken unsigned: a cell far off wraps to a large value.
        const uint64_t dr = static_cast<uint64_t>(c.first) - static_cast<uint64_t>(r0_);
        const uint64_t dc = static_cast<uint64_t>(c.second) - static_cast<uint64_t>(c0_);
        if (dr >= static_cast<uint64_t>(h_) || dc >= static_cast<uint64_t>(w_)) return false;
        const auto i = static_cast<size_t>(dr * static_cast<uint64_t>(w_) + dc);
        return (bits_[i >> 6] >> (i & 63)) & 1u;
    }

private:
    std::vector<Cell> cells_;
    std::vector<uint64_t> bits_;  // row-major over the box (r0_, c0_) of h_ x w_ cells
    int64_t r0_ = 0, c0_ = 0, h_ = 0, w_ = 0;
};

// What the body edge test of a draw reads besides the anchor: the grid's frame and diamond
// (named by its shape stamp), the body box and the margin.
struct EdgeKey {
    const bc_grid* grid = nullptr;
    uint64_t shape = 0;
    bc_body_box box;
    int64_t margin = 0;
    bool operator==(const EdgeKey& o) const {
        return grid == o.grid && shape == o.shape && box.r0 == o.box.r0 && box.r1 == o.box.r1 &&
               box.c0 == o.box.c0 && box.c1 == o.box.c1 && margin == o.margin;
    }
};

// The body, reach and rules of one free-space draw.
struct Draw {
    const bc_grid* grid;
    const int64_t* body;
    int64_t n_body, reach, check_radius, edge_margin, region_id;
    bool avoid_clear;
    double min_dist;
};

}  // namespace

struct bc_far_field {
    int64_t bucket, far;
    std::vector<Cell> order;
    BucketIndex placed;
    std::vector<Entry> heap;
    // Queued entries that a draw met and gave back unchanged, in descending order (the least at
    // the back); each is no less than the entries a later draw gives back, so a draw walks the
    // queue by merging this run with the heap and puts what it gives back on the end, without
    // a heap operation for any of them. They count as queued.
    std::vector<Entry> met;
    std::vector<Entry> deferred;  // scratch: the entries one draw gives back, ascending
    NoGo no_go;  // the no-go cells kept between draws (bc_far_field_set_no_go)
    // Queued entries that the body edge test refused under parked_key. The test reads nothing
    // that a draw changes, so while the draws keep that key these entries wait here instead of
    // being popped and refused again on every draw (most of them lie far from every centre,
    // at the top of the queue). They count as queued.
    std::vector<Entry> parked;
    EdgeKey parked_key;
    std::vector<int64_t> parked_fresh;  // scratch: the parked entries' keys brought up to date in a draw
    // The entries the last draws took, each measured against every centre placed before its
    // stamp: a cell put back is measured against the newer centres only (taken_distance). The
    // newest at the back; at most TAKEN_KEPT, the oldest dropped first.
    std::vector<Entry> taken;
    static constexpr std::size_t TAKEN_KEPT = 64;
    // The body offsets of the last draw as given, its reach, and their set: the draws of one
    // kind of object ask the same body again and again.
    std::vector<int64_t> body_given;
    int64_t body_reach = 0;
    bool body_known = false;  // false while nothing is kept (or a change failed halfway)
    bc_body_set body_offsets;

    // The body set of a draw's offsets, indexed over its reach.
    const bc_body_set& body_set(const int64_t* body, int64_t n, int64_t reach) {
        const auto len = static_cast<size_t>(2 * n);
        if (!body_known || reach != body_reach || body_given.size() != len ||
            !std::equal(body, body + len, body_given.begin())) {
            body_known = false;
            bc_body_set fresh(body, n);
            fresh.index_square(reach);
            body_given.assign(body, body + len);
            body_offsets = std::move(fresh);
            body_reach = reach;
            body_known = true;
        }
        return body_offsets;
    }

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

    // The heap's top replaced by e and moved to its place, a pop and a push in one pass: down
    // the path of lesser children to a leaf, then up to where e belongs (a dropped key mostly
    // belongs low, so this asks fewer comparisons than a plain sift down).
    void replace_top(const Entry& e) {
        const std::size_t n = heap.size();
        std::size_t hole = 0;
        for (std::size_t child = 1; child < n; child = 2 * hole + 1) {
            if (child + 1 < n && heap[child + 1] < heap[child]) ++child;
            heap[hole] = heap[child];
            hole = child;
        }
        while (hole > 0) {
            const std::size_t parent = (hole - 1) / 2;
            if (!(e < heap[parent])) break;
            heap[hole] = heap[parent];
            hole = parent;
        }
        heap[hole] = e;
    }

    // The least queued entry of the heap and the met run (neither empty both).
    const Entry& least() const {
        if (met.empty()) return heap.front();
        if (heap.empty() || met.back() < heap.front()) return met.back();
        return heap.front();
    }
    Entry pop_least() {
        if (!met.empty() && (heap.empty() || met.back() < heap.front())) {
            const Entry e = met.back();
            met.pop_back();
            return e;
        }
        return pop();
    }

    // Lowers best to the distance of each centre of the bucket placed at index prev or later
    // (the list is in order of placement, so its walk from the back ends at the first older one).
    void scan_bucket(const Cell& key, const Cell& cell, int64_t& best, int64_t prev = 0) const {
        const std::vector<Centre>* list = placed.find(key);
        if (!list) return;
        for (auto it = list->rbegin(); it != list->rend() && it->index >= prev; ++it)
            best = lowered(best, cheb(cell, it->cell));
    }

    // Ring search over the buckets around the cell's own.
    int64_t distance(const Cell& cell) const {
        if (order.empty()) return far;
        return nearest(cell, far, 0);
    }

    // best lowered to the distance of every centre placed from index prev on that lies within
    // far of the cell (best at most far), by a ring search over the buckets around its own: a
    // centre k rings out lies more than (k - 1) * bucket away.
    int64_t nearest(const Cell& cell, int64_t best, int64_t prev) const {
        const Cell home = bucket_of(cell);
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
                    scan_bucket(key, cell, best, prev);
                }
            }
        }
        return best;
    }

    // distance() of each of the n cells of a flat list, into out: for a long list, one
    // distance transform over the cells' box grown by the cap, but no farther than the
    // centres reach (a centre farther out is more than the cap away from every cell, and a
    // shortest king's path between two cells stays in their box), else the ring search cell
    // by cell.
    void distances(const int64_t* cells, int64_t n, std::vector<int64_t>& out) const {
        out.resize(static_cast<size_t>(n));
        int64_t r0 = INT64_MAX, r1 = INT64_MIN, c0 = INT64_MAX, c1 = INT64_MIN;
        for (int64_t i = 0; i < n; ++i) {
            r0 = std::min(r0, cells[2 * i]);
            r1 = std::max(r1, cells[2 * i]);
            c0 = std::min(c0, cells[2 * i + 1]);
            c1 = std::max(c1, cells[2 * i + 1]);
        }
        constexpr int64_t SPAN = int64_t{1} << 20, REACH = int64_t{1} << 40;
        const bool box_fits = n >= 256 && far >= 0 && far < SPAN && r0 >= -REACH && r1 <= REACH &&
                              c0 >= -REACH && c1 <= REACH && r1 - r0 < SPAN && c1 - c0 < SPAN;
        // The grown box ends where the centres end.
        int64_t top = 0, left = 0, h = 0, w = 0;
        if (box_fits && !order.empty()) {
            int64_t pr0 = r0, pr1 = r1, pc0 = c0, pc1 = c1;
            for (const Cell& p : order) {
                pr0 = std::min(pr0, p.first);
                pr1 = std::max(pr1, p.first);
                pc0 = std::min(pc0, p.second);
                pc1 = std::max(pc1, p.second);
            }
            top = std::max(r0 - far, pr0);
            left = std::max(c0 - far, pc0);
            h = std::min(r1 + far, pr1) - top + 1;
            w = std::min(c1 + far, pc1) - left + 1;
        }
        if (order.empty() || !box_fits || h * w > 16 * n + 65536) {
            for (int64_t i = 0; i < n; ++i)
                out[static_cast<size_t>(i)] = distance({cells[2 * i], cells[2 * i + 1]});
            return;
        }
        std::vector<int64_t> d(static_cast<size_t>(h * w), far);
        for (const Cell& p : order)
            if (p.first >= top && p.first < top + h && p.second >= left && p.second < left + w)
                d[static_cast<size_t>((p.first - top) * w + (p.second - left))] = 0;
        const auto at = [&](int64_t r, int64_t c) -> int64_t& { return d[static_cast<size_t>(r * w + c)]; };
        for (int64_t r = 0; r < h; ++r)
            for (int64_t c = 0; c < w; ++c) {
                int64_t v = at(r, c);
                if (c > 0) v = std::min(v, at(r, c - 1) + 1);
                if (r > 0) {
                    v = std::min(v, at(r - 1, c) + 1);
                    if (c > 0) v = std::min(v, at(r - 1, c - 1) + 1);
                    if (c + 1 < w) v = std::min(v, at(r - 1, c + 1) + 1);
                }
                at(r, c) = v;
            }
        for (int64_t r = h - 1; r >= 0; --r)
            for (int64_t c = w - 1; c >= 0; --c) {
                int64_t v = at(r, c);
                if (c + 1 < w) v = std::min(v, at(r, c + 1) + 1);
                if (r + 1 < h) {
                    v = std::min(v, at(r + 1, c) + 1);
                    if (c + 1 < w) v = std::min(v, at(r + 1, c + 1) + 1);
                    if (c > 0) v = std::min(v, at(r + 1, c - 1) + 1);
                }
                at(r, c) = v;
            }
        for (int64_t i = 0; i < n; ++i) out[static_cast<size_t>(i)] = at(cells[2 * i] - top, cells[2 * i + 1] - left);
    }

    // Remembers an entry a draw took (its key measured now).
    void remember_taken(const Entry& e) {
        if (taken.size() >= TAKEN_KEPT) taken.erase(taken.begin());
        taken.push_back(e);
    }
    // distance() of a cell that a draw took, from its entry, which is forgotten; false for
    // another cell.
    bool taken_distance(const Cell& cell, int64_t& out) {
        for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
            if (it->r != cell.first || it->c != cell.second) continue;
            out = since(cell, static_cast<size_t>(it->stamp), static_cast<int64_t>(0ULL - static_cast<uint64_t>(it->key)));
            taken.erase(std::next(it).base());
            return true;
        }
        return false;
    }

    // cached lowered to the distance of every centre placed from index prev on.
    int64_t since(const Cell& cell, size_t prev, int64_t cached) const {
        // A short run (the side below is at least 5) goes centre by centre: the absolute
        // differences taken unsigned are exact, and a negative best is never lowered.
        if (order.size() - prev <= 50) {
            if (cached < 0) return cached;
            auto best = static_cast<uint64_t>(cached);
            for (size_t i = prev; i < order.size(); ++i) {
                const Cell& o = order[i];
                const uint64_t dr = cell.first > o.first ? static_cast<uint64_t>(cell.first) - static_cast<uint64_t>(o.first)
                                                         : static_cast<uint64_t>(o.first) - static_cast<uint64_t>(cell.first);
                const uint64_t dc = cell.second > o.second
                                        ? static_cast<uint64_t>(cell.second) - static_cast<uint64_t>(o.second)
                                        : static_cast<uint64_t>(o.second) - static_cast<uint64_t>(cell.second);
                best = std::min(best, std::max(dr, dc));
            }
            return static_cast<int64_t>(best);
        }
        // A long run of new centres is searched by buckets near the cell: at most
        // (2 * (cached / bucket + 2) + 1)^2 buckets, against one distance per centre in the run.
        if (bucket > 0 && far >= 0 && far / bucket <= 64 && cached >= 0 && cached <= far) {
            const int64_t side = 2 * (cached / bucket + 2) + 1;
            if (order.size() - prev > static_cast<size_t>(2 * side * side))
                return nearest(cell, cached, static_cast<int64_t>(prev));
        }
        int64_t best = cached;
        for (size_t i = prev; i < order.size(); ++i) best = lowered(best, cheb(cell, order[i]));
        return best;
    }

    // One draw (the loop of take_free); `no_go(cell)` tells the cells never to take.
    template <class NoGoTest>
    bool take(const Draw& d, const NoGoTest& is_no_go, Cell& result) {
        const bc_body_box box = bc_box_of(d.body, d.n_body);
        const bc_body_edge_probe edge(*d.grid, box, d.edge_margin);
        // Asked at every offset of the reach, for many anchors.
        const bc_body_set& offsets = body_set(d.body, d.n_body, d.reach);
        bc_scan_args scan;
        scan.reach = d.reach;
        scan.check_radius = d.check_radius;
        scan.body_cells = &offsets;
        scan.use_body_cells = true;
        scan.region_id = d.region_id;
        scan.avoid_clear = d.avoid_clear;

        const auto now = static_cast<int64_t>(order.size());
        deferred.clear();
        // Room for every re-queue and every parking, so that nothing below can fail halfway.
        const std::size_t queued = heap.size() + met.size() + parked.size();
        room_for(heap, parked.size() + met.size() + 1);
        room_for(parked, queued);
        room_for(parked_fresh, parked.size());
        room_for(deferred, queued);
        room_for(met, queued);
        room_for(taken, TAKEN_KEPT);
        // Under another key the parked entries that its edge test passes go back to the queue.
        const EdgeKey key{d.grid, d.grid->shape_stamp, box, d.edge_margin};
        if (!(key == parked_key)) {
            std::size_t kept = 0;
            for (const Entry& p : parked) {
                if (edge.ok(p.r, p.c))
                    push(p);
                else
                    parked[kept++] = p;
            }
            parked.resize(kept);
            parked_key = key;
        }
        // The parked entries' distances now; the first of them (in queue order) below the
        // floor is where the walk would stop, unless a queued entry stops it first.
        const std::size_t old_parked = parked.size();
        parked_fresh.resize(old_parked);
        bool stopped = false;
        Entry stop{};  // the entry the walk stops at (taken, or below the floor), fresh
        for (std::size_t i = 0; i < old_parked; ++i) {
            const Entry& p = parked[i];
            const auto cached = static_cast<int64_t>(0ULL - static_cast<uint64_t>(p.key));
            const int64_t actual =
                p.stamp == now ? cached : since({p.r, p.c}, static_cast<size_t>(p.stamp), cached);
            const auto fresh_key = static_cast<int64_t>(0ULL - static_cast<uint64_t>(actual));
            parked_fresh[i] = fresh_key;
            if (d.min_dist > static_cast<double>(actual)) {
                Entry fresh = p;
                fresh.key = fresh_key;
                fresh.stamp = now;
                if (!stopped || before(fresh, stop)) {
                    stopped = true;
                    stop = fresh;
                }
            }
        }
        bool taken_now = false;
        while (!heap.empty() || !met.empty()) {
            if (stopped && !before(least(), stop)) break;  // a parked entry below the floor comes first
            {
                // The least entry brought up to date where it lies; a dropped one moves to its
                // new key's place (the stamp never decides, so it changes in place).
                const bool from_met = !met.empty() && (heap.empty() || met.back() < heap.front());
                Entry& top = from_met ? met.back() : heap.front();
                if (top.stamp != now) {
                    const auto was = static_cast<int64_t>(0ULL - static_cast<uint64_t>(top.key));
                    const int64_t actual = since({top.r, top.c}, static_cast<size_t>(top.stamp), was);
                    top.stamp = now;
                    if (actual < was) {
                        Entry moved = top;
                        moved.key = static_cast<int64_t>(0ULL - static_cast<uint64_t>(actual));
                        if (from_met) {
                            met.pop_back();
                            push(moved);
                        } else {
                            replace_top(moved);
                        }
                        continue;
                    }
                }
            }
            Entry e = pop_least();
            const Cell cell{e.r, e.c};
            const auto cached = static_cast<int64_t>(0ULL - static_cast<uint64_t>(e.key));
            if (d.min_dist > static_cast<double>(cached)) {
                deferred.push_back(e);
                stopped = true;
                stop = e;
                break;
            }
            if (d.grid->word(e.r, e.c) & d.grid->placed) continue;  // dead: dropped for good
            if (is_no_go(cell)) {
                deferred.push_back(e);
                continue;
            }
            if (!edge.ok(e.r, e.c)) {
                parked.push_back(e);
                continue;
            }
            scan.row = e.r;
            scan.col = e.c;
            scan.witness = e.witness;
            if (bc_free_scan_run(*d.grid, scan)) {
                taken_now = true;
                stopped = true;
                stop = e;
                result = cell;
                break;
            }
            deferred.push_back(e);
        }
        // Every entry given back comes before every entry still in the met run.
        for (auto it = deferred.rbegin(); it != deferred.rend(); ++it) met.push_back(*it);
        settle_parked(old_parked, stopped ? &stop : nullptr, *d.grid, now);
        if (taken_now) remember_taken(stop);
        return taken_now;
    }

    // (key, row, column) order: a cell is queued once, so the stamp never decides.
    static bool before(const Entry& a, const Entry& b) {
        if (a.key != b.key) return a.key < b.key;
        if (a.r != b.r) return a.r < b.r;
        return a.c < b.c;
    }

    // Leaves the first n parked entries as the walk over the whole queue would have: one whose
    // queued key comes no later than the stop entry (any, without one) was popped and brought
    // up to date; one whose up-to-date key comes before the stop was met, and is dropped for
    // good when it carries the placed bit.
    void settle_parked(std::size_t n, const Entry* stop, const bc_grid& grid, int64_t now) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < parked.size(); ++i) {
            Entry& p = parked[i];
            if (i < n && (!stop || !before(*stop, p))) {
                p.key = parked_fresh[i];
                p.stamp = now;
                if ((!stop || before(p, *stop)) && (grid.word(p.r, p.c) & grid.placed)) continue;
            }
            if (kept != i) parked[kept] = p;
            ++kept;
        }
        parked.resize(kept);
    }
};

namespace {

// The checks shared by both forms of take_free; the draw they describe.
Draw checked_draw(bc_far_field* f, const bc_grid* grid, const int64_t* body, int64_t n_body,
                  int64_t reach, int64_t check_radius, int64_t edge_margin, int64_t region_id,
                  int avoid_clear, double min_dist, int64_t* out_rc) {
    using namespace bc_grid_args;
    if (!f || !out_rc) refuse(BC_ERR_ARGUMENT);
    check_grid(grid);
    check_array(body, n_body, 2);
    return Draw{grid,         body,      n_body, reach, check_radius, edge_margin, region_id,
                flag(avoid_clear), min_dist};
}

// Runs one draw under a read hold of the grid; 1 with the cell written out, or 0.
template <class NoGoTest>
int run_draw(bc_far_field* f, const Draw& d, const NoGoTest& is_no_go, int64_t* out_rc) {
    bc_grid_hold::Read hold(*d.grid);
    bc_grid_args::held(hold);
    Cell result;
    if (!f->take(d, is_no_go, result)) return 0;
    out_rc[0] = result.first;
    out_rc[1] = result.second;
    return 1;
}

}  // namespace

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
        auto& list = f->placed.at(key);
        list.push_back(Centre{cell, static_cast<int64_t>(f->order.size())});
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
        f->push({neg_dist, r, c, stamp});
        return BC_OK;
    });
}

int bc_far_field_push_measured(bc_far_field* f, const int64_t* cells, int64_t n) {
    return bc_kernel::guarded<int>([&]() -> int {
        if (!f) refuse(BC_ERR_ARGUMENT);
        bc_grid_args::check_array(cells, n, 2);
        // Every distance first (a bucket of 0 refuses here), then room for all: a refusal
        // queues nothing.
        std::vector<int64_t> keys;
        if (n < 256 && !f->taken.empty()) {
            // A cell a draw took is measured from its entry.
            keys.resize(static_cast<size_t>(n));
            for (int64_t i = 0; i < n; ++i) {
                const Cell cell{cells[2 * i], cells[2 * i + 1]};
                if (!f->taken_distance(cell, keys[static_cast<size_t>(i)])) keys[static_cast<size_t>(i)] = f->distance(cell);
            }
        } else {
            f->distances(cells, n, keys);
        }
        for (int64_t& k : keys) k = static_cast<int64_t>(0ULL - static_cast<uint64_t>(k));
        room_for(f->heap, static_cast<size_t>(n));
        const auto stamp = static_cast<int64_t>(f->order.size());
        // Many at once: one heap build (the pop order of distinct entries does not depend on
        // the layout).
        const bool rebuild = static_cast<size_t>(n) >= f->heap.size() && n > 1;
        for (int64_t i = 0; i < n; ++i) {
            const Entry e{keys[static_cast<size_t>(i)], cells[2 * i], cells[2 * i + 1], stamp};
            if (rebuild)
                f->heap.push_back(e);
            else
                f->push(e);
        }
        if (rebuild) std::make_heap(f->heap.begin(), f->heap.end(), After{});
        return BC_OK;
    });
}

int64_t bc_far_field_heap_len(const bc_far_field* f) {
    return f ? static_cast<int64_t>(f->heap.size() + f->met.size() + f->parked.size()) : BC_ERR_ARGUMENT;
}

int bc_far_field_set_no_go(bc_far_field* f, const int64_t* cells, int64_t n) {
    return bc_kernel::guarded<int>([&]() -> int {
        if (!f) refuse(BC_ERR_ARGUMENT);
        bc_grid_args::check_array(cells, n, 2);
        f->no_go.assign(cells, n);
        return BC_OK;
    });
}

int bc_far_field_take_free(bc_far_field* f, const bc_grid* grid, const int64_t* ngc,
                           int64_t n_ngc, const int64_t* body, int64_t n_body, int64_t reach,
                           int64_t check_radius, int64_t edge_margin, int64_t region_id,
                           int avoid_clear, double min_dist, int64_t* out_rc) {
    return bc_kernel::guarded<int>([&]() -> int {
        bc_grid_args::check_array(ngc, n_ngc, 2);
        const Draw d = checked_draw(f, grid, body, n_body, reach, check_radius, edge_margin,
                                    region_id, avoid_clear, min_dist, out_rc);
        NoGo no_go;
        no_go.assign(ngc, n_ngc);
        return run_draw(f, d, [&](const Cell& c) { return no_go.contains(c); }, out_rc);
    });
}

int bc_far_field_take_free_kept(bc_far_field* f, const bc_grid* grid, const int64_t* body,
                                int64_t n_body, int64_t reach, int64_t check_radius,
                                int64_t edge_margin, int64_t region_id, int avoid_clear,
                                double min_dist, int64_t* out_rc) {
    return bc_kernel::guarded<int>([&]() -> int {
        const Draw d = checked_draw(f, grid, body, n_body, reach, check_radius, edge_margin,
                                    region_id, avoid_clear, min_dist, out_rc);
        return run_draw(f, d, [&](const Cell& c) { return f->no_go.contains(c); }, out_rc);
    });
}

int64_t bc_far_field_queue(const bc_far_field* f, int64_t** entries_out) {
    return bc_kernel::guarded<int64_t>([&]() -> int64_t {
        if (!f || !entries_out) refuse(BC_ERR_ARGUMENT);
        *entries_out = nullptr;
        std::vector<Entry> sorted = f->heap;
        sorted.insert(sorted.end(), f->met.begin(), f->met.end());
        sorted.insert(sorted.end(), f->parked.begin(), f->parked.end());
        std::sort(sorted.begin(), sorted.end());
        if (sorted.empty()) return 0;
        auto* mem = static_cast<int64_t*>(std::malloc(sorted.size() * 4 * sizeof(int64_t)));
        if (!mem) refuse(BC_ERR_MEMORY);
        for (size_t k = 0; k < sorted.size(); ++k) {
            mem[4 * k] = sorted[k].key;
            mem[4 * k + 1] = sorted[k].r;
            mem[4 * k + 2] = sorted[k].c;
            mem[4 * k + 3] = sorted[k].stamp;
        }
        *entries_out = mem;
        return static_cast<int64_t>(sorted.size());
    });
}

}  // extern "C"
