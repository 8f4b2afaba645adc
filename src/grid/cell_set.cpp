/*
 * Keeps the word window of CellSet in shape and does its set algebra. Two sets may have different
 * windows, so their words are matched by absolute word number, and the spilled cells are handled
 * separately. Operators that change whole words rebuild size_ afterwards, because the equality and
 * subset tests rely on it.
 */
#include "grid/cell_set.hpp"

namespace brimsolt::grid::cell_set {

bool CellSet::spill_contains(Cell c) const { return !spill_.empty() && spill_.count(c) != 0; }

void CellSet::grow_to(std::size_t w) {
    if (words_.empty()) {
        base_ = w;
        words_.assign(1, 0);
        return;
    }
    const std::size_t old_lo = base_;
    const std::size_t old_hi = base_ + words_.size();
    // Growing by the window's own length, at least four words, keeps repeated inserts cheap. With
    // words 10..13 held, asking for 14 gives 10..17 and asking for 9 gives 6..13.
    const std::size_t step = std::max<std::size_t>(words_.size(), 4);
    std::size_t lo = old_lo;
    std::size_t hi = old_hi;
    if (w < lo) lo = std::min(w, lo > step ? lo - step : 0);
    if (w >= hi) hi = std::max(w + 1, std::min(hi + step, DOMAIN_WORDS));
    if (lo == old_lo && hi == old_hi) return;
    std::vector<std::uint64_t> grown(hi - lo, 0);
    std::copy(words_.begin(), words_.end(), grown.begin() + static_cast<std::ptrdiff_t>(old_lo - lo));
    words_ = std::move(grown);
    base_ = lo;
}

void CellSet::recount() {
    std::size_t n = spill_.size();
    for (std::uint64_t w : words_)
        if (w) n += static_cast<std::size_t>(popcount64(w));
    size_ = n;
}

void CellSet::narrow() {
    std::size_t lo = 0, hi = words_.size();
    while (lo < hi && words_[lo] == 0) ++lo;
    while (hi > lo && words_[hi - 1] == 0) --hi;
    if (lo == hi) {
        words_.clear();
        base_ = 0;
        return;
    }
    words_.erase(words_.begin() + static_cast<std::ptrdiff_t>(hi), words_.end());
    // The front goes last: erasing it first would shift the words and make hi wrong.
    words_.erase(words_.begin(), words_.begin() + static_cast<std::ptrdiff_t>(lo));
    base_ += lo;
}

CellSet& CellSet::operator|=(const CellSet& o) {
    if (this == &o) return *this;
    // An empty window has no last word: base_ + 0 - 1 would wrap when base_ is 0.
    if (!o.words_.empty()) {
        // Make the window cover the other's, then or word by word.
        grow_to(o.base_);
        grow_to(o.base_ + o.words_.size() - 1);
        for (std::size_t i = 0; i < o.words_.size(); ++i) words_[o.base_ + i - base_] |= o.words_[i];
    }
    spill_.insert(o.spill_.begin(), o.spill_.end());
    recount();
    return *this;
}

CellSet& CellSet::operator&=(const CellSet& o) {
    if (this == &o) return *this;
    // Words outside the other window read as 0, so they are cleared here; the window itself keeps
    // its width.
    for (std::size_t i = 0; i < words_.size(); ++i) words_[i] &= o.word_at(base_ + i);
    for (auto it = spill_.begin(); it != spill_.end();)
        it = o.spill_.count(*it) ? std::next(it) : spill_.erase(it);
    recount();
    return *this;
}

CellSet& CellSet::operator-=(const CellSet& o) {
    // Handled apart because the loop below would erase from the very tree it walks.
    if (this == &o) {
        clear();
        return *this;
    }
    for (std::size_t i = 0; i < words_.size(); ++i) words_[i] &= ~o.word_at(base_ + i);
    for (const Cell& c : o.spill_) spill_.erase(c);
    recount();
    return *this;
}

bool CellSet::is_subset_of(const CellSet& o) const {
    if (size_ > o.size_) return false;
    for (std::size_t i = 0; i < words_.size(); ++i)
        if (words_[i] & ~o.word_at(base_ + i)) return false;
    for (const Cell& c : spill_)
        if (!o.spill_.count(c)) return false;
    return true;
}

bool CellSet::is_disjoint(const CellSet& o) const {
    for (std::size_t i = 0; i < words_.size(); ++i)
        if (words_[i] & o.word_at(base_ + i)) return false;
    for (const Cell& c : spill_)
        if (o.spill_.count(c)) return false;
    return true;
}

bool operator==(const CellSet& a, const CellSet& b) {
    // With equal sizes, a subset must be the whole set; comparing words_ directly would fail for
    // equal sets with different windows.
    return a.size_ == b.size_ && a.is_subset_of(b);
}

std::vector<Cell> CellSet::to_vector() const {
    std::vector<Cell> out;
    out.reserve(size_);
    for_each([&](Cell c) { out.push_back(c); });
    return out;
}

}  // namespace brimsolt::grid::cell_set
