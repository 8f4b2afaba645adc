// The open list of the road searches, native and portable: entries in one total order whose
// f costs they carry as order-keeping integer keys (`f`), in a four-ary heap for the band of f
// being worked and plain lists for the bands after it; and the native router's entry.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

namespace bc_router_queue {

using std::size_t;

// The order-keeping integer image of a cost: for any two costs that are not NaN, a < b exactly
// when key(a) < key(b). Adding 0.0 first makes -0.0 the same key as 0.0, as they compare equal.
inline uint64_t order_key(double x) {
    x = x + 0.0;
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return (b >> 63) ? ~b : (b | (uint64_t{1} << 63));
}

// The cost whose key is k.
inline double key_cost(uint64_t k) {
    const uint64_t b = (k >> 63) ? (k & ~(uint64_t{1} << 63)) : ~k;
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// An entry of the open list, ordered by (f, g, state): a total order, since two entries of
// one state never share their g. The costs are kept as their keys, so entries compare as
// integers, and f alone tells nearly every pair apart.
struct Entry {
    uint64_t f, g;
    int32_t state;

    bool operator<(const Entry& o) const {
        if (f != o.f) return f < o.f;
        if (g != o.g) return g < o.g;
        return state < o.state;
    }
};

inline Entry make_entry(double f, double g, int32_t state) {
    return {order_key(f), order_key(g), state};
}

// A min-heap with four children a node of entries E (each with its f key as `f`, in a total
// order `<`): fewer levels than a binary heap. As the order is total, the entries come out in
// the same order whatever the heap's inner arrangement. The f keys lie apart from the
// entries, placed so that the four children of a node share one half of a cache line: a
// pop's way down reads one key group a level and looks at an entry only to break a tie of f.
template <class E>
class KeyedHeap {
public:
    KeyedHeap() = default;
    KeyedHeap(const KeyedHeap&) = delete;
    KeyedHeap& operator=(const KeyedHeap&) = delete;
    ~KeyedHeap() { release(); }

    void clear() { n_ = 0; }
    bool empty() const { return n_ == 0; }
    void push(const E& e) {
        if (n_ == cap_) grow();
        const size_t i = n_++;
        sift_up(i, e);
    }
    // Takes the least entry out: its hole sinks along the lesser children to the bottom, and
    // the last entry rises from there (it nearly always belongs near the bottom).
    E pop() {
        const E top = entries_[0];
        const E last = entries_[n_ - 1];
        const size_t n = --n_;
        if (n == 0) return top;
        size_t i = 0;
        for (;;) {
            const size_t first = 4 * i + 1;
            size_t best;
            if (first + 4 <= n) {
                best = lesser(lesser(first, first + 1), lesser(first + 2, first + 3));
            } else if (first < n) {
                best = first;
                for (size_t j = first + 1; j < n; ++j) best = lesser(best, j);
            } else {
                break;
            }
            put(i, entries_[best]);
            i = best;
        }
        sift_up(i, last);
        return top;
    }

private:
    // Entry i's key lies at keys_[i + LEAD], so the children 4i+1 .. 4i+4 start on a multiple of 4.
    static constexpr size_t LEAD = 3;

    void put(size_t i, const E& e) {
        keys_[i + LEAD] = e.f;
        entries_[i] = e;
    }
    // The place of the lesser of the entries at a and b, chosen without a branch on the
    // usual case of different f.
    size_t lesser(size_t a, size_t b) const {
        const uint64_t fa = keys_[a + LEAD], fb = keys_[b + LEAD];
        size_t b_first = fb < fa;
        if (__builtin_expect(fb == fa, 0)) b_first = entries_[b] < entries_[a];
        return a ^ ((a ^ b) & (0 - b_first));
    }

    void sift_up(size_t i, const E& e) {
        while (i > 0) {
            const size_t parent = (i - 1) / 4;
            const uint64_t fp = keys_[parent + LEAD];
            if (!(e.f < fp || (e.f == fp && e < entries_[parent]))) break;
            put(i, entries_[parent]);
            i = parent;
        }
        put(i, e);
    }

    void grow() {
        const size_t cap = cap_ ? 2 * cap_ : 1024;
        auto* keys = static_cast<uint64_t*>(::operator new((cap + LEAD) * sizeof(uint64_t), std::align_val_t{64}));
        auto* entries = static_cast<E*>(::operator new(cap * sizeof(E), std::align_val_t{64}));
        if (n_) {
            std::memcpy(keys + LEAD, keys_ + LEAD, n_ * sizeof(uint64_t));
            std::memcpy(static_cast<void*>(entries), entries_, n_ * sizeof(E));
        }
        release();
        keys_ = keys;
        entries_ = entries;
        cap_ = cap;
    }
    void release() {
        if (keys_) ::operator delete(keys_, std::align_val_t{64});
        if (entries_) ::operator delete(static_cast<void*>(entries_), std::align_val_t{64});
        keys_ = nullptr;
        entries_ = nullptr;
    }

    static_assert(std::is_trivially_copyable_v<E>, "entries move by copying their bytes");
    uint64_t* keys_ = nullptr;
    E* entries_ = nullptr;
    size_t n_ = 0, cap_ = 0;
};

// The open list of entries E in bands of f, each 1/16 wide: the entries of the band being
// worked, and of any band below it, in the heap; those of the next bands in plain lists, one
// a band; those beyond in one far list. Every entry outside the heap has a greater f than every entry in
// it, so the heap's least entry is the least of all and the entries come out in the heap's
// total order; a push to a later band costs an append, and the heap holds one band instead
// of the whole frontier.
template <class E>
class BandQueue {
public:
    void clear() {
        heap_.clear();
        for (size_t w = 0; w < WORDS; ++w)
            for (uint64_t bits = held_[w]; bits; bits &= bits - 1)
                ring_[w * 64 + static_cast<size_t>(__builtin_ctzll(bits))].clear();
        held_.fill(0);
        far_.clear();
        far_least_ = NONE;
        n_ = 0;
    }
    bool empty() const { return n_ == 0; }
    // Queues e, whose f key is the key of f.
    void push(double f, const E& e) {
        const int64_t b = band(f, e.f);
        if (n_++ == 0) cur_ = b;
        if (b <= cur_) {
            heap_.push(e);
        } else if (b - cur_ < RING) {
            to_ring(b, e);
        } else {
            far_.push_back(e);
            far_least_ = std::min(far_least_, b);
        }
    }
    E pop() {
        if (heap_.empty()) advance();
        --n_;
        return heap_.pop();
    }

private:
    static constexpr int64_t RING = 1024;
    static constexpr size_t WORDS = RING / 64;
    static constexpr double PER_UNIT = 16.0;
    static constexpr double EDGE = 1e12;
    static constexpr int64_t NONE = std::numeric_limits<int64_t>::max();

    // The band of f (whose key is `key`): f * 16 rounded toward zero, so that the bands around
    // zero merge (bands need only grow with f); costs beyond +-EDGE, infinities and NaN fall
    // in the two outer bands by the side of their key. A greater band holds only greater keys.
    static int64_t band(double f, uint64_t key) {
        if (f < EDGE && f > -EDGE) return static_cast<int64_t>(f * PER_UNIT);
        const int64_t outer = static_cast<int64_t>(EDGE * PER_UNIT) + 1;
        return key < order_key(0.0) ? -outer : outer;
    }
    static int64_t band_of(const E& e) { return band(key_cost(e.f), e.f); }
    static size_t slot(int64_t b) { return static_cast<size_t>(b) % RING; }

    void to_ring(int64_t b, const E& e) {
        const size_t i = slot(b);
        ring_[i].push_back(e);
        held_[i / 64] |= uint64_t{1} << (i % 64);
    }
    // The next band after cur_ whose list holds entries, or NONE: the slots after cur_'s in
    // ring order, found in the bit words (the first word's lower bits, met again last, belong
    // to bands past the window and are empty).
    int64_t next_band() const {
        const size_t from = slot(cur_ + 1);
        for (size_t step = 0; step <= WORDS; ++step) {
            const size_t i = (from / 64 + step) % WORDS;
            uint64_t bits = held_[i];
            if (step == 0) bits &= ~uint64_t{0} << (from % 64);
            if (!bits) continue;
            const size_t at = i * 64 + static_cast<size_t>(__builtin_ctzll(bits));
            return cur_ + 1 + static_cast<int64_t>((at + RING - from) % RING);
        }
        return NONE;
    }
    // Moves on to the next band that holds entries and puts them in the heap.
    void advance() {
        const int64_t b = next_band();
        if (b != NONE) {
            cur_ = b;
            std::vector<E>& list = ring_[slot(b)];
            for (const E& e : list) heap_.push(e);
            list.clear();
            held_[slot(b) / 64] &= ~(uint64_t{1} << (slot(b) % 64));
        } else {
            // Only far entries are left: the window starts again at the least of their bands.
            cur_ = far_least_;
        }
        // Far entries that the moved window now covers go to their band's list.
        if (far_least_ < cur_ + RING) spread_far();
    }
    void spread_far() {
        size_t kept = 0;
        far_least_ = NONE;
        for (const E& e : far_) {
            const int64_t b = band_of(e);
            if (b <= cur_) {
                heap_.push(e);
            } else if (b - cur_ < RING) {
                to_ring(b, e);
            } else {
                far_[kept++] = e;
                far_least_ = std::min(far_least_, b);
            }
        }
        far_.resize(kept);
    }

    KeyedHeap<E> heap_;
    std::array<std::vector<E>, RING> ring_;
    std::array<uint64_t, WORDS> held_{};  // a bit for each ring slot whose list holds entries
    std::vector<E> far_;
    int64_t far_least_ = NONE;  // the least band in far_
    int64_t cur_ = 0;
    size_t n_ = 0;
};

// The native router's open list.
using OpenQueue = BandQueue<Entry>;

}  // namespace bc_router_queue
