// Cell sets and cell maps for generation code: a bitset and a flat value array over the
// square of the largest map, row-major, so that walking them in index order is ascending
// (row, col) order. Cells outside that square (rare: a caller's scratch cells beyond the
// map) spill into an ordered tree, so every cell is accepted and every walk stays in
// ascending (row, col) order, exactly as with a std::set<Cell>.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "core/cell.hpp"

namespace brimsolt::grid::cell_set {

using core::Cell;

// The dense square: the 304 tile rows of the largest map shifted by one, plus a ring of one
// cell (rows 0..305), with columns padded to whole 64-bit words (0..319).
inline constexpr int DOMAIN_ROWS = 306;
inline constexpr int WORDS_PER_ROW = 5;
inline constexpr int DOMAIN_COLS = WORDS_PER_ROW * 64;
inline constexpr std::size_t DOMAIN_WORDS = static_cast<std::size_t>(DOMAIN_ROWS) * WORDS_PER_ROW;

// The number of set bits of a word, with no library call where the machine has no
// population count instruction.
constexpr int popcount64(std::uint64_t w) {
#if defined(__POPCNT__)
    return std::popcount(w);
#else
    w = w - ((w >> 1) & 0x5555555555555555ull);
    w = (w & 0x3333333333333333ull) + ((w >> 2) & 0x3333333333333333ull);
    w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((w * 0x0101010101010101ull) >> 56);
#endif
}

// Whether a cell lies in the dense square.
constexpr bool in_domain(Cell c) {
    return static_cast<unsigned>(c.r) < static_cast<unsigned>(DOMAIN_ROWS) &&
           static_cast<unsigned>(c.c) < static_cast<unsigned>(DOMAIN_COLS);
}

// An ordered set of cells. Inside the dense square a cell is one bit; the words in use form
// a window that grows as cells arrive, so a small set stays small and a set over the whole
// map is 12 KB.
class CellSet {
public:
    CellSet() = default;
    CellSet(std::initializer_list<Cell> cells) { insert(cells.begin(), cells.end()); }
    template <class It>
    CellSet(It first, It last) {
        insert(first, last);
    }
    explicit CellSet(const std::set<Cell>& cells) { insert(cells.begin(), cells.end()); }

    // ---- membership
    // Always inlined: a cell of the square is a few instructions, one outside takes a call.
    [[gnu::always_inline]] bool contains(Cell c) const {
        if (!in_domain(c)) [[unlikely]] return spill_contains(c);
        const std::size_t w = word_of(c) - base_;  // wraps past the window's end below it
        return w < words_.size() && ((words_[w] >> bit_of(c)) & 1u);
    }
    std::size_t count(Cell c) const { return contains(c) ? 1 : 0; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // ---- changes
    // True when the cell was not in the set.
    bool insert(Cell c) {
        if (!in_domain(c)) {
            const bool added = spill_.insert(c).second;
            size_ += added;
            return added;
        }
        const std::size_t w = word_of(c);
        if (w < base_ || w >= base_ + words_.size()) grow_to(w);
        std::uint64_t& word = words_[w - base_];
        const std::uint64_t m = std::uint64_t{1} << bit_of(c);
        if (word & m) return false;
        word |= m;
        ++size_;
        return true;
    }
    template <class It>
    void insert(It first, It last) {
        for (; first != last; ++first) insert(static_cast<Cell>(*first));
    }
    // Adds every cell of a range of cells.
    template <class Cells>
    void insert_all(const Cells& cells) {
        for (const Cell& c : cells) insert(c);
    }
    // Number of cells removed (0 or 1).
    std::size_t erase(Cell c) {
        if (!in_domain(c)) {
            const std::size_t n = spill_.erase(c);
            size_ -= n;
            return n;
        }
        const std::size_t w = word_of(c);
        if (w < base_ || w >= base_ + words_.size()) return 0;
        std::uint64_t& word = words_[w - base_];
        const std::uint64_t m = std::uint64_t{1} << bit_of(c);
        if (!(word & m)) return 0;
        word &= ~m;
        --size_;
        return 1;
    }
    // Makes the window the whole square at once, for a set that will cover much of a map.
    void reserve_square() {
        if (words_.empty()) base_ = 0;
        grow_to(0);
        grow_to(DOMAIN_WORDS - 1);
    }

    // ---- by index into the square (row-major, DOMAIN_COLS a row), for hot loops; only
    // after reserve_square() and only for cells of the square.
    static constexpr std::size_t square_index(Cell c) {
        return static_cast<std::size_t>(c.r) * DOMAIN_COLS + static_cast<std::size_t>(c.c);
    }
    bool contains_index(std::size_t i) const { return (words_[i >> 6] >> (i & 63)) & 1u; }
    // Adds a cell known to be absent.
    void insert_new_index(std::size_t i) {
        words_[i >> 6] |= std::uint64_t{1} << (i & 63);
        ++size_;
    }

    // Replaces the contents by a row-major bitset over the dense square: `fill(words)` must
    // write all DOMAIN_WORDS words (WORDS_PER_ROW a row, column c at bit c % 64 of word
    // c / 64 of its row). The window is then narrowed to the words in use.
    template <class Fill>
    void assign_square(Fill&& fill) {
        spill_.clear();
        base_ = 0;
        words_.resize(DOMAIN_WORDS);
        fill(words_.data());
        narrow();
        recount();
    }

    // Replaces the contents by a row-major bitset over the first `rows` rows of the dense
    // square: `fill(words)` must write all rows * WORDS_PER_ROW words and return the number
    // of cells it set. The window is then narrowed to the words in use.
    template <class Fill>
    void assign_rows(std::size_t rows, Fill&& fill) {
        spill_.clear();
        base_ = 0;
        words_.resize(std::min<std::size_t>(rows, DOMAIN_ROWS) * WORDS_PER_ROW);
        size_ = fill(words_.data());
        narrow();
    }

    // Writes the set's cells of the dense square as its row-major bitset (all DOMAIN_WORDS
    // words, the layout of assign_square) and returns their number; cells outside the square
    // are left out.
    std::size_t square_words(std::uint64_t* out) const {
        std::fill(out, out + DOMAIN_WORDS, std::uint64_t{0});
        std::copy(words_.begin(), words_.end(), out + base_);
        return size_ - spill_.size();
    }

    // Empties the set; the window keeps its storage for reuse.
    void clear() {
        std::fill(words_.begin(), words_.end(), 0);
        spill_.clear();
        size_ = 0;
    }

    // ---- walking, in ascending (row, col) order; a change to the set ends every walk of it
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Cell;
        using difference_type = std::ptrdiff_t;
        using pointer = const Cell*;
        using reference = const Cell&;

        iterator() = default;
        reference operator*() const { return cur_; }
        pointer operator->() const { return &cur_; }
        iterator& operator++() {
            if (from_spill_)
                ++spill_;
            else
                rest_ &= rest_ - 1;
            settle();
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const iterator& a, const iterator& b) {
            if (a.at_end_ || b.at_end_) return a.at_end_ == b.at_end_;
            return a.cur_ == b.cur_;
        }

    private:
        friend class CellSet;
        explicit iterator(const CellSet* s)
            : set_(s), w_(0), rest_(s->words_.empty() ? 0 : s->words_[0]),
              spill_(s->spill_.begin()) {
            settle();
        }
        void settle() {
            const std::size_t n = set_->words_.size();
            while (rest_ == 0 && w_ + 1 < n) rest_ = set_->words_[++w_];
            const bool have_bit = rest_ != 0;
            const bool have_spill = spill_ != set_->spill_.end();
            if (!have_bit && !have_spill) {
                at_end_ = true;
                return;
            }
            at_end_ = false;
            Cell bit_cell{};
            if (have_bit) bit_cell = cell_of(set_->base_ + w_, std::countr_zero(rest_));
            from_spill_ = have_spill && (!have_bit || *spill_ < bit_cell);
            cur_ = from_spill_ ? *spill_ : bit_cell;
        }
        const CellSet* set_ = nullptr;
        std::size_t w_ = 0;  // window word of the next bit
        std::uint64_t rest_ = 0;  // bits of that word not yet walked
        std::set<Cell>::const_iterator spill_;
        Cell cur_{};
        bool from_spill_ = false;
        bool at_end_ = true;
    };
    using const_iterator = iterator;
    using value_type = Cell;

    iterator begin() const { return iterator(this); }
    iterator end() const { return iterator(); }
    // The least cell; the set must not be empty.
    Cell front() const { return *begin(); }

    // Calls f(cell) for each cell in ascending order; the fastest walk.
    template <class F>
    void for_each(F&& f) const {
        auto sp = spill_.begin();
        for (std::size_t i = 0; i < words_.size(); ++i) {
            for (std::uint64_t bits = words_[i]; bits != 0; bits &= bits - 1) {
                const Cell c = cell_of(base_ + i, std::countr_zero(bits));
                for (; sp != spill_.end() && *sp < c; ++sp) f(*sp);
                f(c);
            }
        }
        for (; sp != spill_.end(); ++sp) f(*sp);
    }

    // ---- set algebra
    CellSet& operator|=(const CellSet& o);
    CellSet& operator&=(const CellSet& o);
    CellSet& operator-=(const CellSet& o);
    friend CellSet operator|(CellSet a, const CellSet& b) { return a |= b; }
    friend CellSet operator&(CellSet a, const CellSet& b) { return a &= b; }
    friend CellSet operator-(CellSet a, const CellSet& b) { return a -= b; }
    bool is_subset_of(const CellSet& o) const;
    bool is_disjoint(const CellSet& o) const;
    friend bool operator==(const CellSet& a, const CellSet& b);

    // ---- conversion
    std::set<Cell> to_set() const { return std::set<Cell>(begin(), end()); }
    std::vector<Cell> to_vector() const;
    friend bool operator==(const CellSet& a, const std::set<Cell>& b) {
        return a.size() == b.size() && std::equal(b.begin(), b.end(), a.begin());
    }

private:
    static std::size_t word_of(Cell c) {
        return static_cast<std::size_t>(c.r) * WORDS_PER_ROW + static_cast<std::size_t>(c.c >> 6);
    }
    static unsigned bit_of(Cell c) { return static_cast<unsigned>(c.c) & 63u; }
    static Cell cell_of(std::size_t word, int bit) {
        return Cell{static_cast<int>(word / WORDS_PER_ROW),
                    static_cast<int>((word % WORDS_PER_ROW) * 64 + static_cast<std::size_t>(bit))};
    }
    bool spill_contains(Cell c) const;
    // Widens the window to hold word `w` (at least doubling it, within the square).
    void grow_to(std::size_t w);
    // The window word of absolute word `w`, 0 outside the window.
    std::uint64_t word_at(std::size_t w) const {
        return w >= base_ && w < base_ + words_.size() ? words_[w - base_] : 0;
    }
    void recount();
    // Drops the zero words at both ends of the window.
    void narrow();

    std::size_t base_ = 0;             // absolute index of words_[0]
    std::vector<std::uint64_t> words_;  // the window
    std::set<Cell> spill_;              // cells outside the dense square
    std::size_t size_ = 0;
};

// A map from cell to value, walked in ascending (row, col) order. Values of cells in the
// dense square lie in flat rows allocated on first use; others in an ordered tree. T must be
// default-constructible; an erased cell's slot is reset to T().
template <class T>
class CellMap {
public:
    CellMap() = default;
    CellMap(const CellMap& o) : keys_(o.keys_), spill_(o.spill_) {
        o.keys_.for_each([&](Cell c) {
            if (in_domain(c)) slot(c) = o.rows_[static_cast<std::size_t>(c.r)][c.c];
        });
    }
    CellMap& operator=(const CellMap& o) {
        if (this != &o) {
            CellMap copy(o);
            *this = std::move(copy);
        }
        return *this;
    }
    CellMap(CellMap&&) noexcept = default;
    CellMap& operator=(CellMap&&) noexcept = default;

    bool contains(Cell c) const { return keys_.contains(c); }
    std::size_t count(Cell c) const { return keys_.count(c); }
    std::size_t size() const { return keys_.size(); }
    bool empty() const { return keys_.empty(); }
    // The cells that have a value.
    const CellSet& keys() const { return keys_; }

    // The value of a cell, or null.
    T* find(Cell c) {
        if (!keys_.contains(c)) return nullptr;
        return in_domain(c) ? &rows_[static_cast<std::size_t>(c.r)][c.c] : &spill_.find(c)->second;
    }
    const T* find(Cell c) const { return const_cast<CellMap*>(this)->find(c); }
    // The value of a cell, or `fallback`.
    T get(Cell c, T fallback = T()) const {
        const T* v = find(c);
        return v ? *v : fallback;
    }
    // The value of a cell, inserted as T() when absent.
    T& operator[](Cell c) {
        if (keys_.insert(c)) return fresh(c);
        return *find(c);
    }
    // Sets the value; true when the cell was new.
    template <class V>
    bool insert_or_assign(Cell c, V&& v) {
        const bool added = keys_.insert(c);
        (added ? fresh(c) : *find(c)) = std::forward<V>(v);
        return added;
    }
    // Sets the value only for a new cell; true when it was new.
    template <class V>
    bool insert(Cell c, V&& v) {
        if (!keys_.insert(c)) return false;
        fresh(c) = std::forward<V>(v);
        return true;
    }
    // Number of cells removed (0 or 1).
    std::size_t erase(Cell c) {
        if (!keys_.erase(c)) return 0;
        if (in_domain(c))
            rows_[static_cast<std::size_t>(c.r)][c.c] = T();
        else
            spill_.erase(c);
        return 1;
    }
    void clear() {
        keys_.for_each([&](Cell c) {
            if (in_domain(c)) rows_[static_cast<std::size_t>(c.r)][c.c] = T();
        });
        keys_.clear();
        spill_.clear();
    }

    // Walking yields (cell, value) pairs in ascending (row, col) order.
    template <bool Const>
    class basic_iterator {
        using Map = std::conditional_t<Const, const CellMap, CellMap>;
        using Ref = std::conditional_t<Const, const T&, T&>;

    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::pair<Cell, Ref>;
        using difference_type = std::ptrdiff_t;
        using reference = value_type;
        struct pointer {
            value_type v;
            const value_type* operator->() const { return &v; }
        };

        basic_iterator() = default;
        value_type operator*() const { return {*it_, *map_->find(*it_)}; }
        pointer operator->() const { return {**this}; }
        basic_iterator& operator++() {
            ++it_;
            return *this;
        }
        basic_iterator operator++(int) {
            basic_iterator old = *this;
            ++it_;
            return old;
        }
        friend bool operator==(const basic_iterator& a, const basic_iterator& b) {
            return a.it_ == b.it_;
        }

    private:
        friend class CellMap;
        basic_iterator(Map* map, CellSet::iterator it) : map_(map), it_(it) {}
        Map* map_ = nullptr;
        CellSet::iterator it_;
    };
    using iterator = basic_iterator<false>;
    using const_iterator = basic_iterator<true>;

    iterator begin() { return iterator(this, keys_.begin()); }
    iterator end() { return iterator(this, keys_.end()); }
    const_iterator begin() const { return const_iterator(this, keys_.begin()); }
    const_iterator end() const { return const_iterator(this, keys_.end()); }

    // Calls f(cell, value) for each entry in ascending order.
    template <class F>
    void for_each(F&& f) const {
        keys_.for_each([&](Cell c) { f(c, *find(c)); });
    }

    friend bool operator==(const CellMap& a, const CellMap& b) {
        if (a.keys_ != b.keys_) return false;
        bool same = true;
        a.keys_.for_each([&](Cell c) { same = same && *a.find(c) == *b.find(c); });
        return same;
    }

    // ---- conversion
    std::map<Cell, T> to_map() const {
        std::map<Cell, T> out;
        for_each([&](Cell c, const T& v) { out.emplace_hint(out.end(), c, v); });
        return out;
    }

private:
    // The slot of a cell just added to keys_.
    T& fresh(Cell c) {
        if (!in_domain(c)) return spill_[c];
        return slot(c);
    }
    T& slot(Cell c) {
        if (rows_.empty()) rows_.resize(DOMAIN_ROWS);
        auto& row = rows_[static_cast<std::size_t>(c.r)];
        if (!row) row = std::make_unique<T[]>(DOMAIN_COLS);
        return row[c.c];
    }

    CellSet keys_;
    std::vector<std::unique_ptr<T[]>> rows_;  // DOMAIN_ROWS rows once a value is stored
    std::map<Cell, T> spill_;                // values of cells outside the dense square
};

}  // namespace brimsolt::grid::cell_set
