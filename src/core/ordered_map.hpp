// Insertion-ordered map and set: iteration follows the order in which keys were first
// inserted; assigning to an existing key keeps its place, erasing and re-inserting moves
// it to the end. Lookup, insertion and erasure are O(1) on average.
//
// Entries live in numbered slots in insertion order, in chunks that never move (chunk k
// holds 8 << k slots), so a reference or iterator to an entry stays valid across later
// inserts and erasures of other keys until the entry itself is erased. Erasing marks the
// slot dead and iteration skips it; live entries are never moved, and the slots are
// reused only once the container is empty (erasing the last entry, clear). An
// open-addressing index maps each live key to its slot number.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <new>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/cell.hpp"
#include "core/errors.hpp"

namespace brimsolt::core {

template <class K, class V, class Hash = std::hash<K>, class Eq = std::equal_to<K>>
class OrderedMap;
template <class K, class Hash = std::hash<K>, class Eq = std::equal_to<K>>
class OrderedSet;

namespace detail {

inline constexpr std::uint32_t NO_ENTRY_ = 0xFFFFFFFFu;

// The slots of an ordered container, in insertion order.
template <class T>
class OrderedStore_ {
public:
    struct Slot {
        alignas(T) unsigned char raw[sizeof(T)];
        bool live;
        T& value() { return *std::launder(reinterpret_cast<T*>(raw)); }
        const T& value() const { return *std::launder(reinterpret_cast<const T*>(raw)); }
    };
    static constexpr std::size_t NPOS = static_cast<std::size_t>(-1);

    OrderedStore_() = default;
    OrderedStore_(const OrderedStore_&) = delete;
    OrderedStore_& operator=(const OrderedStore_&) = delete;
    OrderedStore_(OrderedStore_&& o) noexcept
        : chunks_(std::move(o.chunks_)), used_(o.used_), size_(o.size_), head_(o.head_) {
        o.chunks_.clear();
        o.used_ = o.size_ = o.head_ = 0;
    }
    OrderedStore_& operator=(OrderedStore_&& o) noexcept {
        if (this != &o) {
            release();
            chunks_ = std::move(o.chunks_);
            used_ = o.used_;
            size_ = o.size_;
            head_ = o.head_;
            o.chunks_.clear();
            o.used_ = o.size_ = o.head_ = 0;
        }
        return *this;
    }
    ~OrderedStore_() { release(); }

    std::size_t size() const { return size_; }
    std::size_t used() const { return used_; }
    std::size_t first() const { return head_ < used_ ? head_ : NPOS; }

    Slot* slot(std::size_t p) const {
        std::size_t k = chunk_of(p);
        return chunks_[k] + (p - chunk_base(k));
    }

    // The first live slot at or after `p`, or NPOS.
    std::size_t next_live(std::size_t p) const {
        while (p < used_) {
            std::size_t k = chunk_of(p);
            std::size_t base = chunk_base(k);
            std::size_t stop = base + chunk_size(k);
            if (stop > used_) stop = used_;
            const Slot* c = chunks_[k];
            for (; p < stop; ++p)
                if (c[p - base].live) return p;
        }
        return NPOS;
    }
    // The last live slot before `p` (before the end for NPOS), or NPOS.
    std::size_t prev_live(std::size_t p) const {
        if (p > used_) p = used_;
        while (p > 0) {
            --p;
            if (slot(p)->live) return p;
        }
        return NPOS;
    }

    template <class... A>
    std::size_t append(A&&... args) {
        if (used_ >= NO_ENTRY_) throw std::length_error("ordered container too large");
        std::size_t p = used_;
        std::size_t k = chunk_of(p);
        if (k == chunks_.size()) {
            chunks_.reserve(k + 1);
            Slot* chunk = static_cast<Slot*>(::operator new(sizeof(Slot) * chunk_size(k),
                                                            std::align_val_t{alignof(Slot)}));
            for (std::size_t i = 0; i < chunk_size(k); ++i) chunk[i].live = false;
            chunks_.push_back(chunk);
        }
        Slot* s = chunks_[k] + (p - chunk_base(k));
        ::new (static_cast<void*>(s->raw)) T(std::forward<A>(args)...);
        s->live = true;
        ++used_;
        ++size_;
        return p;
    }

    void kill(std::size_t p) {
        Slot* s = slot(p);
        s->value().~T();
        s->live = false;
        --size_;
        if (size_ == 0) {
            used_ = head_ = 0;  // nothing live: the slots start over
        } else if (p == head_) {
            std::size_t n = next_live(p + 1);
            head_ = n == NPOS ? used_ : n;
        }
    }

    // Destroys every entry; keeps the chunks for reuse.
    void clear() {
        destroy_all();
        used_ = size_ = head_ = 0;
    }

    static std::size_t chunk_of(std::size_t p) { return std::bit_width((p >> 3) + 1) - 1; }
    static std::size_t chunk_base(std::size_t k) { return ((std::size_t{1} << k) - 1) << 3; }
    static std::size_t chunk_size(std::size_t k) { return std::size_t{8} << k; }
    Slot* chunk(std::size_t k) const { return chunks_[k]; }

private:
    // Every slot from `used_` on is dead, so that an iterator may stop on the live flag.
    void destroy_all() {
        if (size_ == 0) return;
        for (std::size_t k = 0, base = 0; k < chunks_.size() && base < used_; ++k) {
            std::size_t stop = base + chunk_size(k);
            if (stop > used_) stop = used_;
            Slot* c = chunks_[k];
            for (std::size_t p = base; p < stop; ++p) {
                if constexpr (!std::is_trivially_destructible_v<T>)
                    if (c[p - base].live) c[p - base].value().~T();
                c[p - base].live = false;
            }
            base = stop;
        }
    }
    void release() {
        destroy_all();
        for (Slot* c : chunks_) ::operator delete(c, std::align_val_t{alignof(Slot)});
        chunks_.clear();
        used_ = size_ = head_ = 0;
    }

    std::vector<Slot*> chunks_;
    std::size_t used_ = 0;  // slots handed out, live or dead
    std::size_t size_ = 0;  // live slots
    std::size_t head_ = 0;  // the first live slot, `used_` when none
};

// Slot numbers of the live keys by open addressing with linear probing. Each bucket keeps
// the slot number and 32 bits of the key's mixed hash, which place it without the key.
class OrderIndex_ {
public:
    OrderIndex_() = default;
    OrderIndex_(const OrderIndex_&) = delete;
    OrderIndex_& operator=(const OrderIndex_&) = delete;
    OrderIndex_(OrderIndex_&& o) noexcept : b_(std::move(o.b_)), bits_(o.bits_), count_(o.count_) {
        o.b_.clear();
        o.bits_ = 0;
        o.count_ = 0;
    }
    OrderIndex_& operator=(OrderIndex_&& o) noexcept {
        if (this != &o) {
            b_ = std::move(o.b_);
            bits_ = o.bits_;
            count_ = o.count_;
            o.b_.clear();
            o.bits_ = 0;
            o.count_ = 0;
        }
        return *this;
    }

    // Spreads a hash over all 32 bits; hashes of cells, which are nearly their bits, would
    // otherwise fall into long runs of neighbouring buckets.
    // A cell's bucket keeps its column's low three bits, so that up to eight neighbours in a
    // row share one cache line of the index; the row and the rest of the column are mixed.
    static std::uint32_t mix_cell(int r, int c) {
        std::uint64_t x = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(r)) << 32) |
                          (static_cast<std::uint32_t>(c) >> 3);
        return (mix(static_cast<std::size_t>(x)) & ~std::uint32_t{7}) | (static_cast<std::uint32_t>(c) & 7u);
    }
    static std::uint32_t mix(std::size_t h) {
        std::uint64_t x = static_cast<std::uint64_t>(h);
        x ^= x >> 32;
        x *= 0xD6E8FEB86659FD93ull;
        x ^= x >> 32;
        x *= 0xD6E8FEB86659FD93ull;
        x ^= x >> 32;
        return static_cast<std::uint32_t>(x);
    }

    // The bucket holding the entry with hash `h` for which `match(slot)` holds, or NPOS.
    template <class Match>
    std::size_t find(std::uint32_t h, Match&& match) const {
        if (count_ == 0) return NPOS;
        std::size_t mask = b_.size() - 1;
        for (std::size_t i = home(h);; i = (i + 1) & mask) {
            const Bucket& x = b_[i];
            if (x.slot == NO_ENTRY_) return NPOS;
            if (x.hash == h && match(x.slot)) return i;
        }
    }
    // The bucket holding the entry with hash `h` for which `match(slot)` holds (true), or else
    // the empty bucket that ends the search, where that key would go while the index does not
    // grow (false); NPOS without buckets.
    template <class Match>
    std::pair<std::size_t, bool> probe(std::uint32_t h, Match&& match) const {
        if (b_.empty()) return {NPOS, false};
        std::size_t mask = b_.size() - 1;
        for (std::size_t i = home(h);; i = (i + 1) & mask) {
            const Bucket& x = b_[i];
            if (x.slot == NO_ENTRY_) return {i, false};
            if (x.hash == h && match(x.slot)) return {i, true};
        }
    }
    std::uint32_t slot_at(std::size_t bucket) const { return b_[bucket].slot; }
    // The bucket of slot `slot`, whose hash is `h`; the slot must be indexed.
    std::size_t bucket_of(std::uint32_t h, std::size_t slot) const {
        std::size_t mask = b_.size() - 1;
        std::size_t i = home(h);
        while (b_[i].slot != slot) i = (i + 1) & mask;
        return i;
    }

    // Adds a key known to be absent.
    void insert(std::uint32_t h, std::size_t slot) {
        if ((count_ + 1) * 2 > b_.size()) grow((count_ + 1) * 2);
        place(h, static_cast<std::uint32_t>(slot));
        ++count_;
    }
    // The same at the empty bucket that probe() gave for the key (NPOS: none), unless the
    // index must grow first.
    void insert_at(std::uint32_t h, std::size_t slot, std::size_t vacant) {
        if (vacant == NPOS || (count_ + 1) * 2 > b_.size()) {
            insert(h, slot);
            return;
        }
        b_[vacant] = Bucket{static_cast<std::uint32_t>(slot), h};
        ++count_;
    }
    void reserve(std::size_t n) {
        if (n * 2 > b_.size()) grow(n * 2);
    }

    // Removes a bucket, shifting back the entries of its run that may move.
    void erase(std::size_t i) {
        std::size_t mask = b_.size() - 1;
        std::size_t j = i;
        for (;;) {
            j = (j + 1) & mask;
            if (b_[j].slot == NO_ENTRY_) break;
            std::size_t k = home(b_[j].hash);
            // The entry at j may fill the hole at i unless its home lies in (i, j].
            bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
            if (!stays) {
                b_[i] = b_[j];
                i = j;
            }
        }
        b_[i].slot = NO_ENTRY_;
        --count_;
    }

    void clear() {
        if (count_ == 0) return;
        for (Bucket& x : b_) x.slot = NO_ENTRY_;
        count_ = 0;
    }

    static constexpr std::size_t NPOS = static_cast<std::size_t>(-1);

private:
    struct Bucket {
        std::uint32_t slot;
        std::uint32_t hash;
    };

    std::size_t home(std::uint32_t h) const { return h & ((std::size_t{1} << bits_) - 1); }

    void place(std::uint32_t h, std::uint32_t slot) {
        std::size_t mask = b_.size() - 1;
        std::size_t i = home(h);
        while (b_[i].slot != NO_ENTRY_) i = (i + 1) & mask;
        b_[i] = Bucket{slot, h};
    }

    void grow(std::size_t at_least) {
        unsigned bits = bits_ < 3 ? 3 : bits_;
        while ((std::size_t{1} << bits) < at_least) ++bits;
        if (bits > 31) throw std::length_error("ordered container too large");
        std::vector<Bucket> old(std::size_t{1} << bits, Bucket{NO_ENTRY_, 0});
        old.swap(b_);
        bits_ = bits;
        for (const Bucket& x : old)
            if (x.slot != NO_ENTRY_) place(x.hash, x.slot);
    }

    std::vector<Bucket> b_;
    unsigned bits_ = 0;
    std::size_t count_ = 0;
};

// A bidirectional iterator over the live slots of a store.
template <class T, bool Const>
class OrderedIter_ {
    using Store = OrderedStore_<std::remove_const_t<T>>;
    template <class, class, class, class>
    friend class brimsolt::core::OrderedMap;
    template <class, class, class>
    friend class brimsolt::core::OrderedSet;
    friend class OrderedIter_<T, !Const>;

public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = std::remove_const_t<T>;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<Const, const value_type*, value_type*>;
    using reference = std::conditional_t<Const, const value_type&, value_type&>;

    OrderedIter_() = default;
    template <bool C = Const, class = std::enable_if_t<C>>
    OrderedIter_(const OrderedIter_<T, false>& o) : s_(o.s_), pos_(o.pos_), p_(o.p_), stop_(o.stop_) {}  // NOLINT

    reference operator*() const { return p_->value(); }
    pointer operator->() const { return &p_->value(); }
    OrderedIter_& operator++() {
        ++pos_;
        ++p_;
        for (;; ++pos_, ++p_) {
            if (pos_ >= s_->used()) {
                pos_ = Store::NPOS;
                p_ = nullptr;
                break;
            }
            if (pos_ == stop_) locate();
            if (p_->live) break;
        }
        return *this;
    }
    OrderedIter_ operator++(int) {
        OrderedIter_ old = *this;
        ++*this;
        return old;
    }
    OrderedIter_& operator--() {
        pos_ = s_->prev_live(pos_);
        if (pos_ != Store::NPOS) locate();
        return *this;
    }
    OrderedIter_ operator--(int) {
        OrderedIter_ old = *this;
        --*this;
        return old;
    }
    friend bool operator==(const OrderedIter_& a, const OrderedIter_& b) { return a.pos_ == b.pos_; }

private:
    using Slot = typename Store::Slot;

    OrderedIter_(const Store* s, std::size_t pos) : s_(s), pos_(pos) {
        if (pos_ != Store::NPOS) locate();
    }
    // Points at slot `pos_` and notes where its chunk ends.
    void locate() {
        std::size_t k = Store::chunk_of(pos_);
        std::size_t base = Store::chunk_base(k);
        p_ = s_->chunk(k) + (pos_ - base);
        stop_ = base + Store::chunk_size(k);
    }

    const Store* s_ = nullptr;
    std::size_t pos_ = Store::NPOS;  // NPOS is the end, which stays the end after inserts
    Slot* p_ = nullptr;
    std::size_t stop_ = 0;
};

}  // namespace detail

template <class K, class V, class Hash, class Eq>
class OrderedMap {
    using Store = detail::OrderedStore_<std::pair<const K, V>>;

public:
    using key_type = K;
    using mapped_type = V;
    using value_type = std::pair<const K, V>;
    using iterator = detail::OrderedIter_<value_type, false>;
    using const_iterator = detail::OrderedIter_<value_type, true>;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<value_type> init) {
        for (const auto& kv : init) insert_or_assign(kv.first, kv.second);
    }
    OrderedMap(const OrderedMap& other) { copy_from(other); }
    OrderedMap(OrderedMap&&) noexcept = default;
    OrderedMap& operator=(const OrderedMap& other) {
        if (this != &other) {
            clear();
            copy_from(other);
        }
        return *this;
    }
    OrderedMap& operator=(OrderedMap&&) noexcept = default;

    std::size_t size() const { return store_.size(); }
    bool empty() const { return store_.size() == 0; }
    void clear() {
        index_.clear();
        store_.clear();
    }

    iterator begin() { return iterator(&store_, store_.first()); }
    iterator end() { return iterator(&store_, Store::NPOS); }
    const_iterator begin() const { return const_iterator(&store_, store_.first()); }
    const_iterator end() const { return const_iterator(&store_, Store::NPOS); }

    bool contains(const K& key) const { return lookup(key) != Store::NPOS; }
    std::size_t count(const K& key) const { return contains(key) ? 1 : 0; }

    iterator find(const K& key) { return iterator(&store_, lookup(key)); }
    const_iterator find(const K& key) const { return const_iterator(&store_, lookup(key)); }

    // Throws LookupError when the key is absent.
    V& at(const K& key) {
        std::size_t p = lookup(key);
        if (p == Store::NPOS) throw LookupError("key not found");
        return store_.slot(p)->value().second;
    }
    const V& at(const K& key) const {
        std::size_t p = lookup(key);
        if (p == Store::NPOS) throw LookupError("key not found");
        return store_.slot(p)->value().second;
    }

    // The value of `key`, or `fallback` when it is absent.
    V get(const K& key, V fallback) const {
        std::size_t p = lookup(key);
        return p == Store::NPOS ? std::move(fallback) : store_.slot(p)->value().second;
    }

    // Inserts a default value at the end when the key is new.
    V& operator[](const K& key) {
        std::uint32_t h = hash_of(key);
        const auto [b, found] = probe(key, h);
        const std::size_t p = found ? index_.slot_at(b) : add_at(h, b, key, V{});
        return store_.slot(p)->value().second;
    }

    // New keys go to the end; an existing key keeps its place and takes the new value. A
    // value of the mapped type is taken as it is (copied or moved in, no temporary); any
    // other is made into one first.
    template <class W = V>
    std::pair<iterator, bool> insert_or_assign(const K& key, W&& value) {
        std::uint32_t h = hash_of(key);
        const auto [b, found] = probe(key, h);
        if (found) {
            const std::size_t p = index_.slot_at(b);
            if constexpr (std::is_same_v<std::remove_cvref_t<W>, V>)
                store_.slot(p)->value().second = std::forward<W>(value);
            else
                store_.slot(p)->value().second = V(std::forward<W>(value));
            return {iterator(&store_, p), false};
        }
        return {iterator(&store_, add_at(h, b, key, std::forward<W>(value))), true};
    }

    // Inserts only when the key is new (like setdefault); the value is made only then.
    template <class W = V>
    std::pair<iterator, bool> emplace(const K& key, W&& value) {
        std::uint32_t h = hash_of(key);
        const auto [b, found] = probe(key, h);
        if (found) return {iterator(&store_, index_.slot_at(b)), false};
        return {iterator(&store_, add_at(h, b, key, std::forward<W>(value))), true};
    }

    std::size_t erase(const K& key) {
        std::uint32_t h = hash_of(key);
        std::size_t b = index_.find(h, [&](std::size_t p) { return eq_(store_.slot(p)->value().first, key); });
        if (b == detail::OrderIndex_::NPOS) return 0;
        std::size_t p = index_.slot_at(b);
        index_.erase(b);
        store_.kill(p);
        return 1;
    }
    iterator erase(const_iterator pos) {
        std::size_t p = pos.pos_;
        index_.erase(index_.bucket_of(hash_of(store_.slot(p)->value().first), p));
        std::size_t next = store_.next_live(p + 1);
        store_.kill(p);
        return iterator(&store_, next);
    }

    friend bool operator==(const OrderedMap& a, const OrderedMap& b) {
        if (a.size() != b.size()) return false;
        auto ia = a.begin();
        auto ib = b.begin();
        for (; ia != a.end(); ++ia, ++ib)
            if (!(ia->first == ib->first) || !(ia->second == ib->second)) return false;
        return true;
    }

private:
    std::uint32_t hash_of(const K& key) const {
        if constexpr (std::is_same_v<K, Cell> && std::is_same_v<Hash, std::hash<Cell>>)
            return detail::OrderIndex_::mix_cell(key.r, key.c);
        else
            return detail::OrderIndex_::mix(hash_(key));
    }
    std::size_t lookup(const K& key) const { return lookup(key, hash_of(key)); }
    std::size_t lookup(const K& key, std::uint32_t h) const {
        std::size_t b = index_.find(h, [&](std::size_t p) { return eq_(store_.slot(p)->value().first, key); });
        return b == detail::OrderIndex_::NPOS ? Store::NPOS : index_.slot_at(b);
    }
    std::pair<std::size_t, bool> probe(const K& key, std::uint32_t h) const {
        return index_.probe(h, [&](std::size_t p) { return eq_(store_.slot(p)->value().first, key); });
    }
    // Appends a new key whose probe ended at the empty bucket `vacant`.
    template <class W>
    std::size_t add_at(std::uint32_t h, std::size_t vacant, const K& key, W&& value) {
        std::size_t p = store_.append(std::piecewise_construct, std::forward_as_tuple(key),
                                      std::forward_as_tuple(std::forward<W>(value)));
        index_.insert_at(h, p, vacant);
        return p;
    }
    void copy_from(const OrderedMap& other) {
        index_.reserve(other.size());
        for (const auto& kv : other) {
            std::size_t p = store_.append(kv);
            index_.insert(hash_of(kv.first), p);
        }
    }

    Store store_;
    detail::OrderIndex_ index_;
    [[no_unique_address]] Hash hash_{};
    [[no_unique_address]] Eq eq_{};
};

template <class K, class Hash, class Eq>
class OrderedSet {
    using Store = detail::OrderedStore_<K>;

public:
    using key_type = K;
    using value_type = K;
    using const_iterator = detail::OrderedIter_<const K, true>;
    using iterator = const_iterator;

    OrderedSet() = default;
    OrderedSet(std::initializer_list<K> init) {
        for (const auto& k : init) insert(k);
    }
    template <class It>
    OrderedSet(It first, It last) {
        for (; first != last; ++first) insert(*first);
    }
    OrderedSet(const OrderedSet& other) { copy_from(other); }
    OrderedSet(OrderedSet&&) noexcept = default;
    OrderedSet& operator=(const OrderedSet& other) {
        if (this != &other) {
            clear();
            copy_from(other);
        }
        return *this;
    }
    OrderedSet& operator=(OrderedSet&&) noexcept = default;

    std::size_t size() const { return store_.size(); }
    bool empty() const { return store_.size() == 0; }
    void clear() {
        index_.clear();
        store_.clear();
    }
    const_iterator begin() const { return const_iterator(&store_, store_.first()); }
    const_iterator end() const { return const_iterator(&store_, Store::NPOS); }

    bool contains(const K& key) const { return find_bucket(key, hash_of(key)) != detail::OrderIndex_::NPOS; }
    std::size_t count(const K& key) const { return contains(key) ? 1 : 0; }

    // Returns true when the key was new; a present key keeps its place.
    bool insert(const K& key) {
        std::uint32_t h = hash_of(key);
        const auto [b, found] = index_.probe(h, [&](std::size_t p) { return eq_(store_.slot(p)->value(), key); });
        if (found) return false;
        index_.insert_at(h, store_.append(key), b);
        return true;
    }
    std::size_t erase(const K& key) {
        std::size_t b = find_bucket(key, hash_of(key));
        if (b == detail::OrderIndex_::NPOS) return 0;
        std::size_t p = index_.slot_at(b);
        index_.erase(b);
        store_.kill(p);
        return 1;
    }

    friend bool operator==(const OrderedSet& a, const OrderedSet& b) {
        if (a.size() != b.size()) return false;
        for (const auto& k : a)
            if (!b.contains(k)) return false;
        return true;
    }

private:
    std::uint32_t hash_of(const K& key) const {
        if constexpr (std::is_same_v<K, Cell> && std::is_same_v<Hash, std::hash<Cell>>)
            return detail::OrderIndex_::mix_cell(key.r, key.c);
        else
            return detail::OrderIndex_::mix(hash_(key));
    }
    std::size_t find_bucket(const K& key, std::uint32_t h) const {
        return index_.find(h, [&](std::size_t p) { return eq_(store_.slot(p)->value(), key); });
    }
    void copy_from(const OrderedSet& other) {
        index_.reserve(other.size());
        for (const K& k : other) index_.insert(hash_of(k), store_.append(k));
    }

    Store store_;
    detail::OrderIndex_ index_;
    [[no_unique_address]] Hash hash_{};
    [[no_unique_address]] Eq eq_{};
};

}  // namespace brimsolt::core
