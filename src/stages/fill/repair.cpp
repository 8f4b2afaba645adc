/*
 * Works out where walkers begin, how far they get on foot, and which separate pieces a set of
 * cells falls into. The starts come from the towns or, failing them, from the portals, and
 * strict_reach grows the reached set from them. Parts labels connected pieces with the same side
 * steps, so a reach is a union of whole parts of its passable set. Cells inside the dense square
 * use flat indexes; those outside take slower paths or, in words_of, are dropped.
 */
#include "stages/fill/repair.hpp"

#include <array>

#include "data/rmg_dirs.hpp"
#include "generator/map_state.hpp"
#include "grid/map_cells.hpp"
#include "grid/map_geometry.hpp"
#include "placement/placement.hpp"
#include "stages/underground/portal_registry.hpp"

namespace brimsolt::stages::repair {

std::optional<Cell> _standable(const MapState& ctx, std::optional<Cell> cell) {
    if (!cell) return std::nullopt;
    const auto& cells = *ctx.cells;
    if (!cells.blocks_foot(*cell)) return cell;
    for (const Cell& d : rmg_dirs::_4NB) {
        const Cell n = *cell + d;
        if (cells.in_map(n) && !cells.blocks_foot(n)) return n;
    }
    // Walled in on all four sides: the blocked cell itself comes back, so a start is not certain
    // to be passable. strict_reach skips such starts.
    return cell;
}

std::vector<Cell> flood_starts(const MapState& ctx) {
    std::vector<Cell> out;
    const auto& visits = ctx.anchor_visit();
    for (const auto& z : ctx.zone_order) {
        const auto it = ctx.town_pos.find(z);
        if (it == ctx.town_pos.end() || it->second.empty()) continue;
        const Cell anchor = it->second.front();
        const auto v = visits.find(anchor);
        if (const auto start = _standable(ctx, v == visits.end() ? anchor : v->second)) out.push_back(*start);
    }
    // _standable gives a cell for every anchor, so this fallback runs only when no zone in the
    // order has a town.
    if (out.empty()) out = underground::portals::arrival_points(ctx);
    return out;
}

std::vector<std::pair<Cell, Cell>> far_link_ends(const MapState& ctx) {
    std::vector<std::pair<Cell, Cell>> out;
    const auto& links = ctx.monolith_links;
    // Links pair up as 0 with 1, 2 with 3; an odd last one is left out. Writing i + 1 < size, not
    // i < size - 1, keeps an empty list from wrapping round.
    for (std::size_t i = 0; i + 1 < links.size(); i += 2)
        out.emplace_back(placement::_visit_of(ctx, links[i].cell), placement::_visit_of(ctx, links[i + 1].cell));
    return out;
}

bool at_or_beside(const CellSet& set, Cell cell) {
    if (set.contains(cell)) return true;
    for (const Cell& d : rmg_dirs::_4NB)
        if (set.contains(cell + d)) return true;
    return false;
}

// Up, down, left, right as flat indexes, -1 where the square ends. Without the column tests, i - 1
// from column 0 would land on the last column of the row above.
std::array<std::int32_t, 4> flat::side_steps(std::int32_t i) {
    constexpr std::int32_t W = cell_set::DOMAIN_COLS;
    const std::int32_t r = i / W;
    const std::int32_t c = i % W;
    return {r > 0 ? i - W : -1, r + 1 < cell_set::DOMAIN_ROWS ? i + W : -1, c > 0 ? i - 1 : -1,
            c + 1 < W ? i + 1 : -1};
}

// Packs the set into 64-bit words: index 70 becomes bit 6 of word 1. Cells off the square are
// skipped and not counted, so an `inside` below cells.size() tells the caller that some were lost.
flat::Words flat::words_of(const CellSet& cells, std::size_t* inside) {
    Words out(cell_set::DOMAIN_WORDS, 0);
    std::size_t n = 0;
    cells.for_each([&](Cell c) {
        if (!cell_set::in_domain(c)) return;
        const std::size_t i = CellSet::square_index(c);
        out[i >> 6] |= std::uint64_t{1} << (i & 63);
        ++n;
    });
    if (inside) *inside = n;
    return out;
}

// Side steps are enough: a diagonal step with an open shoulder is two side steps through that
// shoulder, and one between two closed shoulders is refused anyway.
CellSet strict_reach(const MapState& ctx, const std::vector<Cell>& starts, const CellSet& passable) {
    // The 4-connected walk (see Parts), asking `passable` in place: the cost follows the cells
    // reached, not the size of the set. A walk that would leave the dense square (a start
    // outside it, or a step off its edge onto a cell of the set) takes the geometry's flood.
    const auto flood = [&] { return ctx.geo().flood(starts, [&](Cell c) { return passable.contains(c); }); };
    CellSet reached;
    reached.reserve_square();
    std::vector<Cell> queue;
    for (const Cell& s : starts) {
        if (!passable.contains(s)) continue;
        if (!cell_set::in_domain(s)) return flood();
        const std::size_t i = CellSet::square_index(s);
        if (reached.contains_index(i)) continue;
        reached.insert_new_index(i);
        queue.push_back(s);
    }
    for (std::size_t head = 0; head < queue.size(); ++head) {
        // A copy, since push_back may move the queue's storage while the cell is still in use.
        const Cell cur = queue[head];
        for (const Cell& d : rmg_dirs::_4NB) {
            const Cell n = cur + d;
            if (!passable.contains(n)) continue;
            if (!cell_set::in_domain(n)) return flood();
            const std::size_t k = CellSet::square_index(n);
            if (reached.contains_index(k)) continue;
            reached.insert_new_index(k);
            queue.push_back(n);
        }
    }
    return reached;
}

// ---------------------------------------------------------------- parts

Parts::Parts(const CellSet& cells) : label_(flat::SQUARE, -1) {
    // Label states: -1 not in the set, -2 in the set but not yet walked, 0 and up the number of
    // its part.
    constexpr std::int32_t UNSEEN = -2;
    cells.for_each([&](Cell c) {
        if (cell_set::in_domain(c))
            label_[CellSet::square_index(c)] = UNSEEN;
        else
            spill_label_.emplace(c, UNSEEN);
    });
    order_.reserve(cells.size());
    // Part k fills order_ from begin_[k] up to begin_[k + 1]: parts of 3 and 2 cells give 0, 3, 5.
    begin_.push_back(0);
    // The label slot of a cell of the set, or null.
    const auto slot = [&](Cell c) -> std::int32_t* {
        if (cell_set::in_domain(c)) {
            std::int32_t& l = label_[CellSet::square_index(c)];
            return l == -1 ? nullptr : &l;
        }
        const auto it = spill_label_.find(c);
        return it == spill_label_.end() ? nullptr : &it->second;
    };
    cells.for_each([&](Cell first) {  // ascending: each new part starts at its least cell
        std::int32_t* at = slot(first);
        if (*at != UNSEEN) return;
        const auto k = static_cast<std::int32_t>(least_.size());
        least_.push_back(first);
        *at = k;
        std::size_t head = order_.size();
        order_.push_back(first);
        for (; head < order_.size(); ++head) {
            const Cell cur = order_[head];
            for (const Cell& d : rmg_dirs::_4NB) {
                const Cell n = cur + d;
                std::int32_t* l = slot(n);
                if (!l || *l != UNSEEN) continue;
                *l = k;
                order_.push_back(n);
            }
        }
        begin_.push_back(order_.size());
    });
}

// The constructor leaves no cell unseen, so the answer is a part number, or -1 for a cell outside
// the set.
int Parts::part_of(Cell c) const {
    if (cell_set::in_domain(c)) {
        const std::int32_t l = label_[CellSet::square_index(c)];
        return l;
    }
    const auto it = spill_label_.find(c);
    return it == spill_label_.end() ? -1 : it->second;
}

CellSet Parts::cells_of(std::size_t k) const {
    CellSet out;
    for (const Cell* c = cells_begin(k); c != cells_end(k); ++c) out.insert(*c);
    return out;
}

}  // namespace brimsolt::stages::repair
