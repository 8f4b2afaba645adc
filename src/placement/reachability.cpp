#include "placement/reachability.hpp"

#include <algorithm>
#include <array>

#include "data/rmg_dirs.hpp"
#include "generator/map_state.hpp"
#include "grid/map_cells.hpp"
#include "grid/map_geometry.hpp"
#include "placement/placement.hpp"
#include "placement/portal_registry.hpp"

namespace brimsolt::placement::reachability {

std::optional<Cell> _standable(const MapState& ctx, std::optional<Cell> cell) {
    if (!cell) return std::nullopt;
    const auto& cells = *ctx.cells;
    if (!cells.blocks_foot(*cell)) return cell;
    for (const Cell& d : data::rmg_dirs::_4NB) {
        const Cell n = *cell + d;
        if (cells.in_map(n) && !cells.blocks_foot(n)) return n;
    }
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
    if (out.empty()) out = portal_registry::arrival_points(ctx);
    return out;
}

std::vector<std::pair<Cell, Cell>> far_link_ends(const MapState& ctx) {
    std::vector<std::pair<Cell, Cell>> out;
    const auto& links = ctx.monolith_links;
    for (std::size_t i = 0; i + 1 < links.size(); i += 2)
        out.emplace_back(placement::_visit_of(ctx, links[i].cell), placement::_visit_of(ctx, links[i + 1].cell));
    return out;
}

bool at_or_beside(const CellSet& set, Cell cell) {
    if (set.contains(cell)) return true;
    for (const Cell& d : data::rmg_dirs::_4NB)
        if (set.contains(cell + d)) return true;
    return false;
}

std::array<std::int32_t, 4> flat::side_steps(std::int32_t i) {
    constexpr std::int32_t W = grid::cell_set::DOMAIN_COLS;
    const std::int32_t r = i / W;
    const std::int32_t c = i % W;
    return {r > 0 ? i - W : -1, r + 1 < grid::cell_set::DOMAIN_ROWS ? i + W : -1, c > 0 ? i - 1 : -1,
            c + 1 < W ? i + 1 : -1};
}

flat::Words flat::words_of(const CellSet& cells, std::size_t* inside) {
    Words out(grid::cell_set::DOMAIN_WORDS);
    const std::size_t n = cells.square_words(out.data());
    if (inside) *inside = n;
    return out;
}

namespace {
constexpr std::size_t ROW_WORDS = grid::cell_set::WORDS_PER_ROW;
constexpr std::size_t ROWS = grid::cell_set::DOMAIN_ROWS;

// Widens `x` (a subset of `open`, one row of words) to the whole runs of `open` that hold one
// of its cells. Towards higher columns a sum carries each run's lowest cell of `x` up through
// the run (and out of the word's top into the next word); towards lower columns a doubling
// fill spreads every cell down its run.
void fill_row(std::uint64_t* x, const std::uint64_t* open) {
    std::uint64_t carry = 0;
    for (std::size_t k = 0; k < ROW_WORDS; ++k) {
        const std::uint64_t p = open[k];
        const std::uint64_t s = x[k] | (carry & p);
        const std::uint64_t sum = p + s;
        x[k] = ((sum ^ p) & p) | s;
        carry = sum < p ? 1 : 0;
    }
    std::uint64_t below = 0;  // the cell of column 64 k reached: the word below starts at its top
    for (std::size_t k = ROW_WORDS; k-- > 0;) {
        std::uint64_t p = open[k];
        std::uint64_t g = x[k] | (below & p);
        g |= p & (g >> 1);
        p &= p >> 1;
        g |= p & (g >> 2);
        p &= p >> 2;
        g |= p & (g >> 4);
        p &= p >> 4;
        g |= p & (g >> 8);
        p &= p >> 8;
        g |= p & (g >> 16);
        p &= p >> 16;
        g |= p & (g >> 32);
        x[k] = g;
        below = (g & 1) ? std::uint64_t{1} << 63 : 0;
    }
}
}  // namespace

void flat::fill_rows(const Words& open, Words& reached) {
    std::array<bool, ROWS> due{};
    std::size_t pending = 0;
    const auto mark = [&](std::size_t r) {
        if (r < ROWS && !due[r]) {
            due[r] = true;
            ++pending;
        }
    };
    for (std::size_t r = 0; r < ROWS; ++r) {
        bool any = false;
        for (std::size_t k = 0; k < ROW_WORDS; ++k) any = any || reached[r * ROW_WORDS + k] != 0;
        if (!any) continue;
        mark(r - 1);
        mark(r);
        mark(r + 1);
    }
    // One row: its reached cells, the open cells under a reached cell above or below, and the
    // runs through them. True when the row grew.
    const auto grow = [&](std::size_t r) {
        due[r] = false;
        --pending;
        std::uint64_t* row = reached.data() + r * ROW_WORDS;
        const std::uint64_t* p = open.data() + r * ROW_WORDS;
        std::uint64_t x[ROW_WORDS];
        for (std::size_t k = 0; k < ROW_WORDS; ++k) {
            const std::uint64_t up = r > 0 ? (row - ROW_WORDS)[k] : 0;
            const std::uint64_t down = r + 1 < ROWS ? (row + ROW_WORDS)[k] : 0;
            x[k] = row[k] | (p[k] & (up | down));
        }
        fill_row(x, p);
        bool grew = false;
        for (std::size_t k = 0; k < ROW_WORDS; ++k) {
            grew = grew || x[k] != row[k];
            row[k] = x[k];
        }
        if (grew) {
            mark(r - 1);
            mark(r + 1);
        }
    };
    // Sweeps down and up in turn: a row that grows is followed at once by the next one.
    while (pending != 0) {
        for (std::size_t r = 0; r < ROWS && pending != 0; ++r)
            if (due[r]) grow(r);
        for (std::size_t r = ROWS; r-- > 0 && pending != 0;)
            if (due[r]) grow(r);
    }
}

CellSet strict_reach(const MapState& ctx, const std::vector<Cell>& starts, const CellSet& passable) {
    // The 4-connected walk (see Parts), asking `passable` in place: the cost follows the cells
    // reached, not the size of the set. A walk that would leave the dense square (a start
    // outside it, or a step off its edge onto a cell of the set) takes the geometry's flood.
    // A walk that has reached many cells goes on row by row over the words of the square
    // (flat::fill_rows) when every cell of `passable` lies in the square.
    constexpr std::size_t BY_ROWS_AFTER = 2048;
    bool rows_tried = false;
    const auto flood = [&] { return ctx.geo().flood(starts, [&](Cell c) { return passable.contains(c); }); };
    CellSet reached;
    reached.reserve_square();
    std::vector<Cell> queue;
    for (const Cell& s : starts) {
        if (!passable.contains(s)) continue;
        if (!grid::cell_set::in_domain(s)) return flood();
        const std::size_t i = CellSet::square_index(s);
        if (reached.contains_index(i)) continue;
        reached.insert_new_index(i);
        queue.push_back(s);
    }
    for (std::size_t head = 0; head < queue.size(); ++head) {
        if (!rows_tried && queue.size() >= BY_ROWS_AFTER) {
            rows_tried = true;
            std::size_t inside = 0;
            const flat::Words open = flat::words_of(passable, &inside);
            if (inside == passable.size()) {
                flat::Words words = flat::words_of(reached);
                flat::fill_rows(open, words);
                reached.assign_square([&](std::uint64_t* out) { std::copy(words.begin(), words.end(), out); });
                return reached;
            }
        }
        const Cell cur = queue[head];
        for (const Cell& d : data::rmg_dirs::_4NB) {
            const Cell n = cur + d;
            if (!passable.contains(n)) continue;
            if (!grid::cell_set::in_domain(n)) return flood();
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
    constexpr std::int32_t UNSEEN = -2;
    cells.for_each([&](Cell c) {
        if (grid::cell_set::in_domain(c))
            label_[CellSet::square_index(c)] = UNSEEN;
        else
            spill_label_.emplace(c, UNSEEN);
    });
    order_.reserve(cells.size());
    begin_.push_back(0);
    // The label slot of a cell of the set, or null.
    const auto slot = [&](Cell c) -> std::int32_t* {
        if (grid::cell_set::in_domain(c)) {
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
            for (const Cell& d : data::rmg_dirs::_4NB) {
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

int Parts::part_of(Cell c) const {
    if (grid::cell_set::in_domain(c)) {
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

}  // namespace brimsolt::placement::reachability
