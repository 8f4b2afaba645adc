// The free-path skeleton as a live set view over the FREE_PATHS flag of one grid: a cell is
// in it while it carries the flag and does not block foot. The view holds no cells; every
// answer comes from the grid at the moment it is asked, and every change goes to the grid.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <string>

#include "grid/tile_map.hpp"

namespace brimsolt::map_cells {

using core::Cell;
using tile_map::CellSet;

namespace detail {

class Skeleton_ {
public:
    explicit Skeleton_(tile_map::detail::TileMapBase_& occ) : occ_(&occ) {}

    // The membership rule: FREE_PATHS set and, only then asked, not blocking foot.
    bool _on(Cell cell) const;
    bool contains(Cell cell) const { return _on(cell); }

    // Walks the candidates fixed at the start (members of FREE_PATHS, ascending) and yields
    // each that does not block foot at the moment the walk reaches it.
    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Cell;
        using difference_type = std::ptrdiff_t;
        using pointer = const Cell*;
        using reference = const Cell&;

        iterator() = default;
        reference operator*() const { return *pos_; }
        pointer operator->() const { return &*pos_; }
        iterator& operator++() {
            ++pos_;
            settle();
            return *this;
        }
        void operator++(int) { ++*this; }
        friend bool operator==(const iterator& a, const iterator& b) {
            const bool a_end = !a.cands_ || a.pos_ == a.cands_->end();
            const bool b_end = !b.cands_ || b.pos_ == b.cands_->end();
            if (a_end || b_end) return a_end == b_end;
            return a.pos_ == b.pos_;
        }

    private:
        friend class Skeleton_;
        iterator(const tile_map::detail::TileMapBase_* occ, std::shared_ptr<const CellSet> cands)
            : occ_(occ), cands_(std::move(cands)), pos_(cands_->begin()) {
            settle();
        }
        void settle() {
            while (pos_ != cands_->end() && occ_->blocks_foot(*pos_)) ++pos_;
        }
        const tile_map::detail::TileMapBase_* occ_ = nullptr;
        std::shared_ptr<const CellSet> cands_;
        CellSet::const_iterator pos_;
    };

    iterator begin() const;
    iterator end() const { return iterator(); }

    // Number of cells an iteration yields.
    std::size_t size() const;
    explicit operator bool() const { return begin() != end(); }
    bool empty() const { return !static_cast<bool>(*this); }

    void add(Cell cell);
    template <class Cells>
    void update(const Cells& cells) {
        for (const Cell& c : cells) add(c);
    }
    void discard(Cell cell);
    // Removes the flag from every cell, blocked ones included.
    void clear();

    // A new plain set of the members.
    CellSet _as_set() const;

    // "<skeleton N cells>".
    std::string str() const;

    // Equal when the members equal the cells of `other` (order and repetitions ignored).
    template <class Cells>
    bool equals(const Cells& other) const {
        return _as_set() == CellSet(std::begin(other), std::end(other));
    }

private:
    tile_map::detail::TileMapBase_* occ_;
};

// Set algebra with the view on either side gives a new plain set; nothing changes.
CellSet operator-(const Skeleton_& a, const CellSet& b);
CellSet operator-(const CellSet& a, const Skeleton_& b);
CellSet operator&(const Skeleton_& a, const CellSet& b);
CellSet operator&(const CellSet& a, const Skeleton_& b);
CellSet operator|(const Skeleton_& a, const CellSet& b);
CellSet operator|(const CellSet& a, const Skeleton_& b);
CellSet operator-(const Skeleton_& a, const Skeleton_& b);
CellSet operator&(const Skeleton_& a, const Skeleton_& b);
CellSet operator|(const Skeleton_& a, const Skeleton_& b);
bool operator==(const Skeleton_& a, const CellSet& b);

}  // namespace detail

}  // namespace brimsolt::map_cells
