/*
 * Places the objects that join the two levels of a map, one end of each link per run. The under
 * run looks for a gate cell on ground that both zones of a link share, falls back to a monolith
 * with a channel, and leaves the anchors in the context by link index. The surface run takes its
 * gate cells from the template, makes room there if it must, and adds the monolith ends.
 * _reserve_up_gates has to run before _place_up_gates, which hands the reserved cells back. Flood
 * fills over flat masks tell whether an object would cut a zone apart.
 */
#include "stages/underground/portals.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <string>

#include "core/console.hpp"
#include "data/catalog.hpp"
#include "domain/template.hpp"
#include "generator/map_state.hpp"
#include "grid/key_points.hpp"
#include "grid/map_geometry.hpp"
#include "mapfile/h4c_map.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/creature_data.hpp"
#include "placement/free_space.hpp"
#include "placement/placement.hpp"
#include "placement/placers.hpp"
#include "placement/spots.hpp"
#include "placement/guard_calc.hpp"

namespace brimsolt::stages::underground::portals {

// Fills the context's pointer on first use even though the context is const here, so read-only
// callers reach the same shared state as the stage itself.
PortalState& state(const MapState& ctx) {
    if (!ctx._portals) ctx._portals = std::make_shared<PortalState>();
    return *ctx._portals;
}

namespace detail {

BoxMask::BoxMask(const std::vector<Cell>& cells) {
    // An empty list skips this and keeps the default 1 by 1 box, whose single cell is closed, so
    // index() and the walks' scans still have a valid array to read.
    if (!cells.empty()) {
        int r_lo = cells.front().r, r_hi = r_lo, c_lo = cells.front().c, c_hi = c_lo;
        for (const Cell& c : cells) {
            r_lo = std::min(r_lo, c.r);
            r_hi = std::max(r_hi, c.r);
            c_lo = std::min(c_lo, c.c);
            c_hi = std::max(c_hi, c.c);
        }
        // One row and one column are added on every side. Cells in rows 4 to 6 and columns 10 to
        // 11 give r0_ = 3, c0_ = 9, h_ = 6 - 4 + 3 = 5 and w_ = 11 - 10 + 3 = 4, so cell (4, 10)
        // has index 1 * 4 + 1 = 5.
        r0_ = r_lo - 1;
        c0_ = c_lo - 1;
        h_ = r_hi - r_lo + 3;
        w_ = c_hi - c_lo + 3;
    }
    in.assign(static_cast<std::size_t>(h_) * static_cast<std::size_t>(w_), 0);
    for (const Cell& c : cells) {
        std::uint8_t& bit = in[static_cast<std::size_t>(index(c))];
        // Adds 1 only while the bit is still 0, so a cell listed twice is counted once and size()
        // matches the number of set bits.
        count_ += bit ^ 1u;
        bit = 1;
    }
}

OpenCells::OpenCells(const std::vector<Cell>& walkable) : mask_(walkable) {
    // Both stamp arrays run parallel to the mask. They start at 0 and every walk raises its
    // counter before marking, so no cell looks visited at the outset.
    seen_.assign(mask_.in.size(), 0);
    ring_.assign(mask_.in.size(), 0);
}

// `at` must be an open cell of the mask. Open cells never lie in the closed frame, so all eight
// neighbour indices stay inside the array; a start in the frame would wrap the unsigned
// subtraction or read past the end.
template <class To>
void OpenCells::steps(std::size_t at, To&& to) const {
    const std::vector<std::uint8_t>& in = mask_.in;
    const auto w = static_cast<std::size_t>(mask_.width());
    // The four straight steps need only an open target. For the diagonals below, the target index
    // is r + c - at: with w = 4 and at = 5, the flanking cells 9 and 6 lead to 9 + 6 - 5 = 10.
    for (const std::size_t t : {at - w, at + w, at - 1, at + 1})
        if (in[t]) to(t);
    // A diagonal step needs one of its two flanking cells open.
    for (const std::size_t r : {at - w, at + w})
        for (const std::size_t c : {at - 1, at + 1})
            if ((in[r] || in[c]) && in[r + c - at]) to(r + c - at);
}

// Breadth-first flood in which a cell counts as seen when its entry equals the current stamp, so
// seen_ need not be cleared between walks. `start` must be open, as it is marked and counted
// without a test.
std::size_t OpenCells::walk(std::size_t start) {
    // When the counter wraps to 0, old marks could equal a coming stamp, so the array is wiped
    // once and counting restarts at 1.
    if (++stamp_ == 0) {
        std::fill(seen_.begin(), seen_.end(), 0);
        stamp_ = 1;
    }
    queue_.assign(1, start);
    seen_[start] = stamp_;
    // The queue is never popped, only read further along. After the loop it therefore lists every
    // reached cell, which gives the count and lets stranded copy the cells into base_.
    for (std::size_t head = 0; head < queue_.size(); ++head)
        steps(queue_[head], [&](std::size_t t) {
            if (seen_[t] != stamp_) {
                seen_[t] = stamp_;
                queue_.push_back(t);
            }
        });
    return queue_.size();
}

// Expects closed_ to hold the cells just shut, already set to 0 in the mask. It collects the open
// cells touching them and floods within that ring alone, so the cost follows the size of the block
// and not that of the zone.
bool OpenCells::ring_joined() {
    // The test `ring_[j] < member` relies on old marks being smaller than new ones, so the array
    // is reset before the counter can overflow.
    if (ring_stamp_ >= 0xFFFFFFF0u) {
        std::fill(ring_.begin(), ring_.end(), 0);
        ring_stamp_ = 0;
    }
    // Each call uses two fresh values. With ring_stamp_ at 4, member is 5 and reached is 6, and
    // whatever is below 5 is left from earlier calls.
    const std::uint32_t member = ring_stamp_ + 1, reached = ring_stamp_ + 2;
    ring_stamp_ += 2;
    const std::vector<std::uint8_t>& in = mask_.in;
    const auto w = static_cast<std::ptrdiff_t>(mask_.width());
    ring_cells_.clear();
    // Closed cells were open cells of the set, so they lie inside the frame and their nine-cell
    // surroundings need no bounds test.
    for (const std::size_t i : closed_)
        for (const std::ptrdiff_t dr : {-w, std::ptrdiff_t{0}, w})
            for (const std::ptrdiff_t dc : {-1, 0, 1}) {
                const auto j = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + dr + dc);
                // Skips the closed cells themselves, now 0 in the mask, and cells already
                // collected beside another closed cell, so ring_cells_ has no duplicates.
                if (in[j] && ring_[j] < member) {
                    ring_[j] = member;
                    ring_cells_.push_back(j);
                }
            }
    // No neighbour or a single one leaves nothing that could be parted; this also covers an empty
    // block and keeps front() below from reading an empty list.
    if (ring_cells_.size() <= 1) return true;
    queue_.assign(1, ring_cells_.front());
    ring_[ring_cells_.front()] = reached;
    for (std::size_t head = 0; head < queue_.size(); ++head)
        steps(queue_[head], [&](std::size_t t) {
            // Steps that leave the ring are ignored, so ring cells joined only by a longer way
            // round make this false. That costs the caller a full walk but does not make its count
            // wrong.
            if (ring_[t] == member) {
                ring_[t] = reached;
                queue_.push_back(t);
            }
        });
    return queue_.size() == ring_cells_.size();
}

// Answers from the stored first walk where it can and floods again where it cannot. The mask is
// changed while it works and restored before it returns, so calls are independent of each other.
std::optional<std::int64_t> OpenCells::stranded(const std::vector<Cell>& block) {
    std::vector<std::uint8_t>& in = mask_.in;
    // This walk has to come before the block is closed, because the shortcut below compares
    // against the whole set. An empty set leaves base_first_ unset.
    if (!based_) {
        based_ = true;
        const auto first = std::find(in.begin(), in.end(), 1);
        if (first != in.end()) {
            base_first_ = static_cast<std::size_t>(first - in.begin());
            base_reached_ = walk(*base_first_);
            base_.assign(in.size(), 0);
            for (const std::size_t i : queue_) base_[i] = 1;
        }
    }
    closed_.clear();
    for (const Cell& b : block) {
        const std::ptrdiff_t i = mask_.index(b);
        if (i >= 0 && in[static_cast<std::size_t>(i)]) {
            // Closing the cell at once also makes a repeated block cell fail the test above, so
            // closed_ holds each index once and the subtraction from size() stays right.
            in[static_cast<std::size_t>(i)] = 0;
            closed_.push_back(static_cast<std::size_t>(i));
        }
    }
    const std::int64_t open_count = static_cast<std::int64_t>(mask_.size() - closed_.size());
    std::optional<std::int64_t> out;
    walked_ = false;
    // With nothing left open the result stays empty, which callers can tell apart from a count of
    // 0. Past this test the set is known to be non-empty, so base_first_ has a value.
    if (open_count > 0) {
        // Both conditions are needed: the count is defined from the first open cell, so closing
        // that cell moves the starting point, and a ring that is not joined may mean the block has
        // split the ground.
        if (in[*base_first_] && ring_joined()) {
            std::size_t lost = 0;
            for (const std::size_t i : closed_) lost += base_[i];
            // Only block cells that the first walk had reached reduce its total. With 100 cells,
            // 90 of them reached, and a block closing 6 of which 4 were reached, 94 - (90 - 4) = 8
            // cells are stranded.
            out = open_count - static_cast<std::int64_t>(base_reached_ - lost);
        } else {
            walked_ = true;
            // The new first open cell may sit in a small pocket; then the large remainder is what
            // counts as stranded.
            const auto first = static_cast<std::size_t>(std::find(in.begin(), in.end(), 1) - in.begin());
            out = open_count - static_cast<std::int64_t>(walk(first));
        }
    }
    // The mask must be whole again before the next question, since base_ and size() describe the
    // full set.
    for (const std::size_t i : closed_) in[i] = 1;
    return out;
}

// Closes the block, floods once from `from`, then looks for any target with the fresh stamp. A
// target inside the block is closed and so never matches.
bool OpenCells::joins(const std::vector<Cell>& block, Cell from, const std::vector<Cell>& to) {
    std::vector<std::uint8_t>& in = mask_.in;
    closed_.clear();
    for (const Cell& b : block) {
        const std::ptrdiff_t i = mask_.index(b);
        if (i >= 0 && in[static_cast<std::size_t>(i)]) {
            in[static_cast<std::size_t>(i)] = 0;
            closed_.push_back(static_cast<std::size_t>(i));
        }
    }
    bool out = false;
    const std::ptrdiff_t start = mask_.index(from);
    if (start >= 0 && in[static_cast<std::size_t>(start)]) {
        walk(static_cast<std::size_t>(start));
        out = std::any_of(to.begin(), to.end(), [&](Cell c) {
            const std::ptrdiff_t i = mask_.index(c);
            return i >= 0 && in[static_cast<std::size_t>(i)] && seen_[static_cast<std::size_t>(i)] == stamp_;
        });
    }
    for (const std::size_t i : closed_) in[i] = 1;
    return out;
}

// Starts one flood from several cells together. Starting cells outside the box, closed or already
// queued are skipped, so the total is the size of the union of the groups they touch, and 0 if
// none is open.
std::size_t OpenCells::walk_from(const std::vector<Cell>& from) {
    const std::vector<std::uint8_t>& in = mask_.in;
    if (++stamp_ == 0) {
        std::fill(seen_.begin(), seen_.end(), 0);
        stamp_ = 1;
    }
    queue_.clear();
    for (const Cell& f : from) {
        const std::ptrdiff_t i = mask_.index(f);
        if (i < 0 || !in[static_cast<std::size_t>(i)] || seen_[static_cast<std::size_t>(i)] == stamp_) continue;
        seen_[static_cast<std::size_t>(i)] = stamp_;
        queue_.push_back(static_cast<std::size_t>(i));
    }
    for (std::size_t head = 0; head < queue_.size(); ++head)
        steps(queue_[head], [&](std::size_t t) {
            if (seen_[t] != stamp_) {
                seen_[t] = stamp_;
                queue_.push_back(t);
            }
        });
    return queue_.size();
}

// Returns the side first and the whole second. If the open walk reaches 50 cells, 6 of them in the
// block, the whole is 44; if the second walk then reaches 30, the block parts 14 cells from the
// side of `from`.
std::pair<std::int64_t, std::int64_t> OpenCells::parted_reach(const std::vector<Cell>& block,
                                                              const std::vector<Cell>& from) {
    std::vector<std::uint8_t>& in = mask_.in;
    auto whole = static_cast<std::int64_t>(walk_from(from));
    closed_.clear();
    for (const Cell& b : block) {
        const std::ptrdiff_t i = mask_.index(b);
        if (i >= 0 && in[static_cast<std::size_t>(i)]) {
            // seen_ still carries the marks of the first walk here, so this has to happen before
            // the second walk_from raises the stamp. Block cells that walk did not reach were
            // never in the total and are not taken off.
            if (seen_[static_cast<std::size_t>(i)] == stamp_) --whole;
            in[static_cast<std::size_t>(i)] = 0;
            closed_.push_back(static_cast<std::size_t>(i));
        }
    }
    const auto side = static_cast<std::int64_t>(walk_from(from));
    for (const std::size_t i : closed_) in[i] = 1;
    return {side, whole};
}

std::vector<Cell> walkable_cells(MapState& ctx, const ZoneId& zone) {
    std::vector<Cell> out;
    for (const Cell& c : placement::_zone_cell_list(ctx, zone))
        if (!ctx.cells->blocks_foot(c)) out.push_back(c);
    return out;
}

std::vector<Cell> dry_ground(MapState& ctx, const ZoneId& zone) {
    std::vector<Cell> out = walkable_cells(ctx, zone);
    if (const CellSet& water = ctx.water_cells(); !water.empty())
        std::erase_if(out, [&](Cell c) { return water.contains(c); });
    return out;
}

// Labels groups by a depth-first fill over straight neighbours only, so two areas touching at a
// corner count as separate here, even where the walker's rule in OpenCells would let a step pass.
CellSet largest_group(const std::vector<Cell>& cells) {
    const BoxMask mask(cells);
    const std::vector<std::uint8_t>& in = mask.in;
    const auto w = static_cast<std::ptrdiff_t>(mask.width());
    const std::array<std::ptrdiff_t, 4> side{-w, w, -1, 1};
    std::vector<std::uint32_t> label(in.size(), 0);
    std::vector<std::size_t> stack;
    std::uint32_t groups = 0, best = 0;
    std::size_t best_size = 0;
    // Seeds in row-major order over the box: the (row, col) order of the cells.
    for (std::size_t seed = 0; seed < in.size(); ++seed) {
        if (!in[seed] || label[seed]) continue;
        const std::uint32_t id = ++groups;
        std::size_t size = 0;
        stack.assign(1, seed);
        label[seed] = id;
        while (!stack.empty()) {
            const auto x = static_cast<std::ptrdiff_t>(stack.back());
            stack.pop_back();
            ++size;
            for (const std::ptrdiff_t d : side) {
                const auto y = static_cast<std::size_t>(x + d);
                // A cell is labelled when it is pushed, not when it is popped, so it enters the
                // stack once and size counts it once. The closed frame keeps x + d inside the
                // array.
                if (in[y] && !label[y]) {
                    label[y] = id;
                    stack.push_back(y);
                }
            }
        }
        // The strict comparison keeps the earlier group on a tie.
        if (size > best_size) {
            best_size = size;
            best = id;
        }
    }
    CellSet out;
    // best stays 0 for an empty input; without the test on it, every unlabelled cell would match
    // label 0 and be returned.
    for (std::size_t i = 0; i < in.size(); ++i)
        if (best && label[i] == best) out.insert(mask.cell(i));
    return out;
}

}  // namespace detail

// Builds a fresh mask and walk on each call. For several blocks against unchanged ground, one
// OpenCells asked repeatedly avoids that, as _severs_zone does.
std::optional<std::int64_t> _stranded(MapState& ctx, const ZoneId& zone, const std::vector<Cell>& block) {
    return detail::OpenCells(detail::walkable_cells(ctx, zone)).stranded(block);
}


namespace {

// Fallback seats for a guard round an anchor, in order of preference; _guard_gate tries them after
// the object's own guard cells.
const std::array<Cell, 8> SEAT_STEPS{{{1, 1}, {1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, -1}, {-1, 1}, {-1, -1}}};
const std::array<const char*, 6> CHANNELS{"1", "2", "3", "4", "5", "6"};

bool is_zone(const std::map<Cell, ZoneId>& region, Cell c, const ZoneId& zone) {
    const auto it = region.find(c);
    return it != region.end() && it->second == zone;
}
bool is_zone(const grid::map_cells::RegionMap& region, Cell c, const ZoneId& zone) {
    const auto it = region.find(c);
    return it != region.end() && it->second == zone;
}

template <class Region>
CellSet main_body(const Region& region, const ZoneId& zone) {
    std::vector<Cell> cells;
    for (const auto& [c, v] : region)
        if (v == zone) cells.push_back(c);
    return detail::largest_group(cells);
}

// The cells of each of `zones` (distinct) in one walk over a region map, in the map's order.
template <class Region>
std::vector<std::vector<Cell>> zone_buckets(const Region& region, const std::vector<ZoneId>& zones) {
    std::vector<std::vector<Cell>> out(zones.size());
    for (const auto& [c, v] : region)
        for (std::size_t k = 0; k < zones.size(); ++k)
            if (v == zones[k]) {
                out[k].push_back(c);
                break;
            }
    return out;
}

// Gives each distinct zone one index in order of first appearance, adding it when new. Links that
// share a zone get the same slot and so share its cells and its main body.
std::size_t slot_of(std::vector<ZoneId>& zones, const ZoneId& z) {
    const auto it = std::find(zones.begin(), zones.end(), z);
    if (it != zones.end()) return static_cast<std::size_t>(it - zones.begin());
    zones.push_back(z);
    return zones.size() - 1;
}

std::vector<Cell> block_of(Cell cell) {
    std::vector<Cell> out;
    for (const Cell& d : _ENTRANCE_SPAN) out.push_back({cell.r + d.r, cell.c + d.c});
    return out;
}

std::string link_text(const std::pair<ZoneId, ZoneId>& link) { return link.first.str() + "->" + link.second.str(); }

const std::vector<std::pair<ZoneId, ZoneId>>& links_of(const MapState& ctx) {
    // A static empty list lets the function return a reference even when the template has no
    // links.
    static const std::vector<std::pair<ZoneId, ZoneId>> none;
    return ctx.template_.level.ug_edges ? *ctx.template_.level.ug_edges : none;
}

placement::PlaceOptions with_subtype(const std::string& subtype) {
    placement::PlaceOptions o;
    o.filter.subtype = subtype;
    return o;
}

// The finishing calls of every placed link end.
void finish_end(MapState& ctx, const ZoneId& zone, Cell cell) {
    // The result is ignored on purpose of the flow: a link end that finds no seat for a guard
    // still gets registered and opened.
    _guard_gate(ctx, cell.r, cell.c);
    placement::portal_registry::_register_portal(ctx, zone, cell);
    placement::_mark_clear(ctx, cell.r, cell.c, 1);
    _open_entrance(ctx, cell);
    grid::key_points::register_point(ctx, zone, cell);
}

}  // namespace

std::vector<Cell> _overlap_cells(const grid::map_cells::RegionMap& under, const std::map<Cell, ZoneId>& surface,
                                 const ZoneId& player, const ZoneId& treasure) {
    std::vector<Cell> out;
    for (const auto& [c, v] : under)
        if (v == player && is_zone(surface, c, treasure)) out.push_back(c);
    return out;
}

CellSet _zone_main_body(const std::map<Cell, ZoneId>& region, const ZoneId& zone) { return main_body(region, zone); }
CellSet _zone_main_body(const grid::map_cells::RegionMap& region, const ZoneId& zone) { return main_body(region, zone); }

bool _entrance_in_body(const CellSet& body, Cell cell) {
    return std::all_of(_ENTRANCE_SPAN.begin(), _ENTRANCE_SPAN.end(),
                       [&](Cell d) { return body.contains(Cell{cell.r + d.r, cell.c + d.c}); });
}

// Tests the cells below and beside the anchor as well as the anchor, each against the zone and the
// free test with no padding. One failing cell refuses the whole block.
bool _entrance_fits(MapState& ctx, const ZoneId& zone, Cell cell) {
    for (const Cell& b : block_of(cell)) {
        if (!is_zone(ctx.region(), b, zone)) return false;
        grid::cell_context::FreeOptions o;
        o.region = zone;
        o.pad = 0;
        if (!placement::_free(ctx, b.r, b.c, o)) return false;
    }
    return true;
}

// Measures only what the block adds, so pockets the zone already has do not count against it. With
// 5 cells stranded before, 24 after is 19 more and passes, while 25 after is 20 more and severs.
bool _severs_zone(MapState& ctx, const ZoneId& zone, Cell cell) {
    detail::OpenCells open(detail::walkable_cells(ctx, zone));
    const auto before = open.stranded({});
    // A zone without a walkable cell, or one the block would fill completely, counts as severed,
    // so no gate is put there.
    if (!before) return true;
    const auto after = open.stranded(block_of(cell));
    if (!after) return true;
    return *after - *before >= _SEVER_MIN_CELLS;
}

bool _guard_gate(MapState& ctx, int r, int c) {
    // The level in the guard's subtype comes from the nominal value, while the army is picked for
    // the jittered one, so the two need not correspond exactly.
    const auto gv = static_cast<double>(ctx.template_.level.ug_guard_value.value_or(15000));
    const int level = placement::guard_calc::level_from_value(gv);
    const std::int64_t required = placement::guard_calc::jitter_value(ctx, gv);
    placement::creature_data::GuardOptions go;
    go.nominal_value = gv;
    // The army is picked once, before any seat is tested, so how many seats fail does not change
    // how often ctx.rng is passed to the pick.
    const auto pick = placement::creature_data::pick_guard(static_cast<double>(required), ctx.rng, go);
    std::vector<Cell> seats = placement::guard_calc::obj_guard_cells(ctx, {r, c});
    for (const Cell& d : SEAT_STEPS) seats.push_back({r + d.r, c + d.c});
    placement::PlaceOptions o = with_subtype("level_" + std::to_string(level));
    for (const auto& s : pick.stacks) o.army.push_back({s.creature, s.count});
    for (const Cell& s : seats) {
        // A barrier cell is no seat unless it is listed in _gate_clear.
        const auto it = ctx.region().find(s);
        if (it != ctx.region().end() && it->second.is_barrier() && !(ctx._gate_clear && ctx._gate_clear->contains(s)))
            continue;
        // Never inside a body (its own or another's), on a blocking cell or on a door.
        if (ctx.cells->is_body(s) || ctx.cells->blocks_foot(s) || ctx.cells->is_visit(s)) continue;
        // The first seat that accepts the guard ends the search; false means every seat was
        // refused and the object stands without one.
        if (placement::_place(ctx, "random_monster", s.r, s.c, o)) return true;
    }
    return false;
}

void _open_entrance(MapState& ctx, Cell anchor) {
    std::vector<std::optional<Cell>> cells;
    const auto& visits = ctx.cells->anchor_visits;
    // Recorded visit cells take precedence, and the single cell from _visit_of serves only when
    // there are none. That lookup may yield nothing, hence the optional entries and the test
    // before marking.
    if (const auto it = visits.find(anchor); it != visits.end() && !it->second.empty())
        for (const Cell& v : it->second) cells.emplace_back(v);
    else
        cells.emplace_back(placement::_visit_of(ctx, anchor));
    for (const Cell& g : placement::guard_calc::obj_guard_cells(ctx, anchor)) cells.emplace_back(g);
    for (const auto& c : cells)
        if (c) placement::_mark_clear(ctx, c->r, c->c, 1);
}

std::optional<Cell> _place_monolith(MapState& ctx, const ZoneId& zone, int edge_index) {
    // Channels repeat after six: edge index 0 gives "1", 5 gives "6" and 6 gives "1" again. Both
    // ends of a link must be placed with the same index to share a channel.
    const std::string channel = CHANNELS[static_cast<std::size_t>(edge_index) % CHANNELS.size()];
    std::vector<Cell> candidates;
    grid::cell_context::FreeOptions fo;
    fo.region = zone;
    fo.pad = 1;
    for (const auto& [c, v] : ctx.region())
        if (v == zone && placement::_free(ctx, c.r, c.c, fo)) candidates.push_back(c);
    // Walks the candidates in ranked order until one passes the entrance test and is accepted by
    // the placer. When none does, the result is empty and nothing is registered.
    for (const Cell& c : grid::key_points::spread_ranked(ctx, zone, candidates)) {
        if (!_entrance_fits(ctx, zone, c)) continue;
        if (!placement::_place(ctx, MONOLITH, c.r, c.c, with_subtype(channel))) continue;
        finish_end(ctx, zone, c);
        return c;
    }
    return std::nullopt;
}

void _place_down_gates(MapState& ctx) {
    const auto& links = links_of(ctx);
    static const std::map<Cell, ZoneId> no_region;
    static const std::set<Cell> no_cells;
    const auto& level = ctx.template_.level;
    const std::map<Cell, ZoneId>& surf = level.surf_region ? *level.surf_region : no_region;
    core::OrderedMap<int, Cell> gates, monoliths;

    // Each zone's cells of either level from one walk over each region map; the overlap of a
    // link is its under zone's cells (in the under map's order) whose surface zone is its
    // surface zone, and each zone's main body is worked out once.
    std::vector<ZoneId> under_zones, surf_zones;
    std::vector<std::pair<std::size_t, std::size_t>> slots;
    // Slots hold indices and not references because both zone lists may still grow, and move,
    // during this loop.
    for (const auto& [u, s] : links) slots.emplace_back(slot_of(under_zones, u), slot_of(surf_zones, s));
    const std::vector<std::vector<Cell>> under_cells = zone_buckets(ctx.region(), under_zones);
    const std::vector<std::vector<Cell>> surf_cells = zone_buckets(surf, surf_zones);
    std::vector<std::optional<CellSet>> under_bodies(under_zones.size()), surf_bodies(surf_zones.size()),
        surf_sets(surf_zones.size());
    std::vector<std::optional<detail::BoxMask>> under_masks(under_zones.size());
    auto overlap_of = [&](std::size_t i) {
        const auto [u, s] = slots[i];
        if (!surf_sets[s]) surf_sets[s] = CellSet(surf_cells[s].begin(), surf_cells[s].end());
        std::vector<Cell> out;
        for (const Cell& c : under_cells[u])
            if (surf_sets[s]->contains(c)) out.push_back(c);
        return out;
    };
    std::vector<std::vector<Cell>> overlaps;
    for (std::size_t i = 0; i < links.size(); ++i) overlaps.push_back(overlap_of(i));

    std::vector<std::size_t> order(links.size());
    std::iota(order.begin(), order.end(), 0);
    // Links with the least shared ground choose first, before links with more options take cells
    // near them. Overlap sizes of 40, 5 and 5 give the order 1, 2, 0, as the stable sort keeps
    // equal links in their given order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return overlaps[a].size() < overlaps[b].size(); });

    for (const std::size_t i : order) {
        const auto& [u, s] = links[i];
        const int index = static_cast<int>(i);
        const std::vector<Cell>& overlap = overlaps[i];
        std::optional<Cell> gate;
        if (!overlap.empty()) {
            const auto [us, ss] = slots[i];
            if (!under_bodies[us]) under_bodies[us] = detail::largest_group(under_cells[us]);
            if (!surf_bodies[ss]) surf_bodies[ss] = detail::largest_group(surf_cells[ss]);
            const CellSet& under_body = *under_bodies[us];
            const CellSet& surf_body = *surf_bodies[ss];
            const std::set<Cell>& surf_gates = level.surf_gate_clear ? *level.surf_gate_clear : no_cells;
            if (!under_masks[us]) under_masks[us].emplace(under_cells[us]);
            const detail::BoxMask& zone_mask = *under_masks[us];
            // The wall test of the ranking, read off the zone's cells.
            const auto hugs_wall = [&](Cell c) {
                for (int dr = -1; dr <= 1; ++dr)
                    for (int dc = -1; dc <= 1; ++dc) {
                        const std::ptrdiff_t k = zone_mask.index({c.r + dr, c.c + dc});
                        if (k < 0 || !zone_mask.in[static_cast<std::size_t>(k)]) return true;
                    }
                return false;
            };
            for (const Cell& c : grid::key_points::spread_ranked(ctx, u, overlap, hugs_wall)) {
                // The order of these tests matters: set lookups come first, the flood in
                // _severs_zone runs only for cells that pass them, and _place comes last because
                // it changes the map. Moving it forward could leave a gate standing on a cell that
                // a later test refuses.
                if (surf_gates.contains(c) || !_entrance_in_body(under_body, c) || !_entrance_in_body(surf_body, c) ||
                    !_entrance_fits(ctx, u, c) || _severs_zone(ctx, u, c) ||
                    !placement::_place(ctx, PORTAL, c.r, c.c, with_subtype("down")))
                    continue;
                gate = c;
                break;
            }
        }
        // Reached both when the zones share no ground and when every shared cell was refused. A
        // link for which the monolith fails as well appears in neither result map.
        if (!gate) {
            if (const auto m = _place_monolith(ctx, u, index)) monoliths.emplace(index, *m);
            continue;
        }
        finish_end(ctx, u, *gate);
        gates.emplace(index, *gate);
    }
    core::console() << "    ug portals(under): +" << gates.size() << "/" << links.size()
                    << " down-gates + castle roads\n";
    if (!monoliths.empty()) {
        std::vector<int> keys;
        for (const auto& [k, v] : monoliths) keys.push_back(k);
        // Links were handled by overlap size, so the keys are sorted to name them by link number.
        std::sort(keys.begin(), keys.end());
        std::string names;
        for (const int k : keys) names += (names.empty() ? "" : ", ") + link_text(links[static_cast<std::size_t>(k)]);
        core::console() << "    ug portals(under): " << monoliths.size()
                        << " link(s) have no region overlap -> monolith pair instead: " << names << "\n";
    }
    // The maps are moved out only after the messages above have read them. Their keys are link
    // indices, not positions in the placement order.
    ctx._ug_gate_coords = std::move(gates);
    ctx._ug_monolith_coords = std::move(monoliths);
}

namespace {

// The body, door and guard cells of an up gate anchored at `cell`, from the catalogue.
std::vector<Cell> up_gate_cells(Cell cell) {
    // Two origins are in use: footprint offsets are added to the anchor, door and guard offsets to
    // the anchor less WORK_SHIFT.
    const Cell at = cell - grid::map_geometry::MapGeometry::WORK_SHIFT;
    std::vector<Cell> out;
    for (const Cell& o : data::catalog::footprint_cells_rel(PORTAL, "up")) out.push_back(cell + o);
    for (const auto* list : {&data::catalog::visit_offsets_for(PORTAL, "up"), &data::catalog::guard_offsets_for(PORTAL, "up")})
        for (const Cell& o : *list) out.push_back(at + o);
    return out;
}

}  // namespace

std::vector<Cell> _up_gate_doors(const MapState& ctx) {
    const auto& level = ctx.template_.level;
    std::vector<Cell> out;
    if (!level.ug_role || *level.ug_role != "surface" || !level.gate_cells) return out;
    const Cell shift = grid::map_geometry::MapGeometry::WORK_SHIFT;
    for (const auto& [i, cell] : *level.gate_cells)
        for (const Cell& o : data::catalog::visit_offsets_for(PORTAL, "up")) out.push_back(cell - shift + o);
    return out;
}

void _reserve_up_gates(MapState& ctx) {
    const auto& level = ctx.template_.level;
    if (!level.ug_role || *level.ug_role != "surface" || !level.gate_cells) return;
    CellSet kept;
    // Only cells not yet kept open are recorded, because _place_up_gates erases everything in this
    // set. A cell another rule already keeps open must not be released along with them.
    for (const auto& [i, cell] : *level.gate_cells)
        for (const Cell& c : up_gate_cells(cell))
            if (!ctx.cells->is_kept_open(c)) kept.insert(c);
    for (const Cell& c : kept) ctx.cells->kept_open.insert(c);
    stages::underground::portals::state(ctx)._up_gate_cells = std::move(kept);
}

namespace {

// Forces the up gate onto the down gate's cell: its real body (from the record's anchor),
// its door and its guard cells as a placed gate has them. What stands on the body or the door
// gives way when it can; a town, a gate or another object that cannot move keeps the cell,
// and then the gate stays out.
bool force_up_gate(MapState& ctx, Cell cell) {
    mapfile::template_lib::Filter up;
    up.subtype = "up";
    const auto entry = ctx.lib ? ctx.lib->get(PORTAL, ctx.rng, up) : nullptr;
    if (!entry) return false;
    const Cell shift = grid::map_geometry::MapGeometry::WORK_SHIFT;
    // The anchor is given in working coordinates, and the record's body is worked out from the
    // anchor less the shift, as is the position written into the map below.
    const std::vector<Cell> body = placement::detail::body_at(PORTAL, entry, cell - shift);
    const data::catalog::CatalogObject cat(entry->json());
    std::vector<Cell> needed = body;
    for (const Cell& o : cat.visit_offsets()) needed.push_back(cell + o);
    auto& cells = *ctx.cells;
    // Another object's entrance, as its placer recorded it, is taken too (a town's gate carries
    // no visit flag).
    CellSet entrances;
    for (const auto& [anchor, visit] : ctx.anchor_visit())
        if (anchor != cell) entrances.insert(visit);
    const auto taken = [&](Cell c) {
        return cells.is_body(c) || cells.blocks_foot(c) || cells.is_visit(c) || cells.is_guard(c) || entrances.contains(c);
    };
    std::vector<Cell> in_the_way;
    for (const Cell& c : needed) {
        if (!taken(c)) continue;
        in_the_way.push_back(c);
        // The owner's anchor is passed along with the contested cell, so the displacement is told
        // which object holds it.
        if (const auto owner = cells.owner_of(c)) in_the_way.push_back(*owner);
    }
    if (!in_the_way.empty()) placement::displace_objects(ctx, in_the_way);
    // Checks the cells again after the displacement. A cell flagged as a guard cell was reason
    // enough to ask for room above, but does not refuse the gate here.
    if (std::any_of(needed.begin(), needed.end(), [&](Cell c) { return taken(c) && !cells.is_guard(c); })) return false;
    // This path adds the object to the map directly, without _place, so the cell types, body,
    // ownership, guards and visit must all be recorded by hand in the lines that follow.
    ctx.map->add_object(mapfile::template_lib::patch_xy(entry->blob, cell.r - shift.r, cell.c - shift.c, 0));
    ctx.cell_type().insert_or_assign(cell, std::string(PORTAL));
    for (const Cell& b : body) {
        // The anchor's type was overwritten above, whereas emplace leaves a body cell that already
        // has a type as it is.
        ctx.occupy_body(b, {.solid = true});
        ctx.cell_type().emplace(b, std::string(PORTAL));
    }
    cells.record_ownership(cell, body);
    placement::_catalog_visit_and_guards(ctx, &placement::detail::entry_catalogue(ctx, entry), entry, std::string(PORTAL),
                                         cell.r, cell.c, std::nullopt);
    placement::record_visit(ctx, cell, entry, std::string(PORTAL), std::string("up"));
    return true;
}

}  // namespace

void _place_up_gates(MapState& ctx) {
    const auto& links = links_of(ctx);
    static const core::OrderedMap<int, Cell> none;
    const auto& level = ctx.template_.level;
    const auto& gate_cells = level.gate_cells ? *level.gate_cells : none;
    // The cells kept for the gates are theirs now.
    if (stages::underground::portals::state(ctx)._up_gate_cells) {
        // Release comes before the first placement, and the reset afterwards keeps a later call
        // from erasing cells kept open since.
        for (const Cell& c : *stages::underground::portals::state(ctx)._up_gate_cells) ctx.cells->kept_open.erase(c);
        stages::underground::portals::state(ctx)._up_gate_cells.reset();
    }
    int placed = 0, forced = 0;
    std::vector<Cell> blocked;
    for (std::size_t i = 0; i < links.size(); ++i) {
        // Gate cells are keyed by link index, so a link without an entry has no gate and is passed
        // over; its monolith, if it has one, follows below.
        const auto g = gate_cells.find(static_cast<int>(i));
        if (g == gate_cells.end()) continue;
        const Cell cell = g->second;
        // The ordinary placement goes first, and force_up_gate is the last resort because it may
        // move other objects. A gate that fails both ways is reported and gets no guard,
        // registration or clear ring.
        if (!placement::_place(ctx, PORTAL, cell.r, cell.c, with_subtype("up"))) {
            if (!force_up_gate(ctx, cell)) {
                blocked.push_back(cell);
                continue;
            }
            ++forced;
        }
        finish_end(ctx, links[i].second, cell);
        ++placed;
    }
    for (const Cell& c : blocked)
        core::console() << "    !! ug portals(surface): no up-gate at (" << c.r << ", " << c.c
                        << "): an object that cannot move stands on its body or door\n";
    core::console() << "    ug portals(surface): +" << placed << "/" << gate_cells.size()
                    << " up-gates at down-gate (x,y) (" << forced << " forced onto road/skeleton)\n";
    const auto& monoliths = level.ug_monoliths ? *level.ug_monoliths : none;
    std::vector<int> keys;
    for (const auto& [k, v] : monoliths) keys.push_back(k);
    // Each end placed takes ground from the next, so sorting makes the outcome depend on link
    // numbers and not on the order in which the map holds its entries.
    std::sort(keys.begin(), keys.end());
    int ends = 0;
    // The cast turns a negative key into a huge number, so this one comparison rejects keys at
    // both ends of the range. The key is also the edge index, which settles the channel.
    for (const int k : keys)
        if (static_cast<std::size_t>(k) < links.size() && _place_monolith(ctx, links[static_cast<std::size_t>(k)].second, k))
            ++ends;
    if (!monoliths.empty())
        core::console() << "    ug portals(surface): +" << ends << "/" << monoliths.size()
                        << " monolith ends (channel-linked, no overlap needed)\n";
}

void UndergroundGateStage::run(MapState& ctx) {
    if (ctx.template_.level.ug_role && !ctx.template_.level.ug_role->empty()) inject(ctx);
}

void inject(MapState& ctx) {
    const auto& role = ctx.template_.level.ug_role;
    if (!role) return;
    // The role is compared exactly, and any other value does nothing. The under branch reads the
    // surface regions from the template, the surface branch the gate and monolith cells.
    if (*role == "under")
        _place_down_gates(ctx);
    else if (*role == "surface")
        _place_up_gates(ctx);
}

}  // namespace brimsolt::stages::underground::portals
