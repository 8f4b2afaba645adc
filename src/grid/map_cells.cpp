#include "grid/map_cells.hpp"

#include <algorithm>

namespace brimsolt::map_cells::detail {

using tile_map::Occ;

namespace {

CellSet set_op(CellSet a, const CellSet& b, char op) {
    if (op == '-') a -= b;
    if (op == '&') a &= b;
    if (op == '|') a |= b;
    return a;
}

}  // namespace

bool Skeleton_::_on(Cell cell) const {
    return occ_->has_flag(cell, Occ::FREE_PATHS) && !occ_->blocks_foot(cell);
}

Skeleton_::iterator Skeleton_::begin() const {
    return iterator(occ_, std::make_shared<const CellSet>(occ_->members(Occ::FREE_PATHS)));
}

std::size_t Skeleton_::size() const {
    std::size_t n = 0;
    for (auto it = begin(); it != end(); ++it) ++n;
    return n;
}

void Skeleton_::add(Cell cell) { occ_->add_flag(cell, Occ::FREE_PATHS); }

void Skeleton_::discard(Cell cell) { occ_->discard_flag(cell, Occ::FREE_PATHS); }

void Skeleton_::clear() { occ_->clear_flag_everywhere(Occ::FREE_PATHS); }

CellSet Skeleton_::_as_set() const {
    CellSet out;
    for (const Cell& c : *this) out.insert(c);
    return out;
}

std::string Skeleton_::str() const { return "<skeleton " + std::to_string(size()) + " cells>"; }

CellSet operator-(const Skeleton_& a, const CellSet& b) { return set_op(a._as_set(), b, '-'); }
CellSet operator-(const CellSet& a, const Skeleton_& b) { return set_op(a, b._as_set(), '-'); }
CellSet operator&(const Skeleton_& a, const CellSet& b) { return set_op(a._as_set(), b, '&'); }
CellSet operator&(const CellSet& a, const Skeleton_& b) { return set_op(a, b._as_set(), '&'); }
CellSet operator|(const Skeleton_& a, const CellSet& b) { return set_op(a._as_set(), b, '|'); }
CellSet operator|(const CellSet& a, const Skeleton_& b) { return set_op(a, b._as_set(), '|'); }
CellSet operator-(const Skeleton_& a, const Skeleton_& b) { return set_op(a._as_set(), b._as_set(), '-'); }
CellSet operator&(const Skeleton_& a, const Skeleton_& b) { return set_op(a._as_set(), b._as_set(), '&'); }
CellSet operator|(const Skeleton_& a, const Skeleton_& b) { return set_op(a._as_set(), b._as_set(), '|'); }
bool operator==(const Skeleton_& a, const CellSet& b) { return a._as_set() == b; }

}  // namespace brimsolt::map_cells::detail
