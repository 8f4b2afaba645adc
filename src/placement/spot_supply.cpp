/*
 * Hands out candidate cells farthest first, by king's-move distance to the nearest recorded
 * centre, capped at FAR_. A queued entry holds the negated distance and a stamp, the number of
 * centres that distance counts; a new centre can only shorten a distance, so a stale one is an
 * upper bound and just the front needs measuring again. The queue lives in a native field, or in
 * heap_, the sorted run met_ and parked_. A draw walks from the front, drops dead cells and gives
 * refused ones back. Centres arrive through mark_placed, and requeue returns a drawn cell.
 */
#include "placement/spot_supply.hpp"

#include <algorithm>
#include <cstdlib>

#include "core/cell_bounds.hpp"
#include "core/cell_distance.hpp"
#include "grid/tile_map.hpp"
#include "native/bc_far_field.h"

namespace brimsolt::placement::spot_supply {

namespace {

using grid::tile_map::Occ;

// The field's entry points, resolved once from the loaded library; null without it.
struct FieldApi {
// One list feeds both the member declarations and the symbol lookup, so a name added here gets its
// pointer and its resolution together.
#define BRIMSOLT_FAR_FIELD_ENTRIES(X)                                                                     \
    X(far_field_new) X(far_field_free) X(far_field_add_placed) X(far_field_order_len) X(far_field_distance) \
    X(far_field_distance_since) X(far_field_push_candidate) X(far_field_push_measured) X(far_field_heap_len) \
    X(far_field_set_no_go) X(far_field_take_free_kept) X(far_field_queue) X(free)
#define BRIMSOLT_FAR_FIELD_MEMBER(name) decltype(&::bc_##name) name = nullptr;
    BRIMSOLT_FAR_FIELD_ENTRIES(BRIMSOLT_FAR_FIELD_MEMBER)
#undef BRIMSOLT_FAR_FIELD_MEMBER
};

// The lookup runs once, at the first call, and its outcome holds for the rest of the process. One
// missing symbol makes the whole table null, so callers never meet a half-filled one.
const FieldApi* field_api() {
    static const std::optional<FieldApi> api = []() -> std::optional<FieldApi> {
        const auto* core = grid::tile_map::detail::_core();
        if (!core) return std::nullopt;
        FieldApi a;
        bool complete = true;
#define BRIMSOLT_FAR_FIELD_RESOLVE(name)                                                    \
    a.name = reinterpret_cast<decltype(a.name)>(core->symbol("bc_" #name));                \
    complete = complete && a.name != nullptr;
        BRIMSOLT_FAR_FIELD_ENTRIES(BRIMSOLT_FAR_FIELD_RESOLVE)
#undef BRIMSOLT_FAR_FIELD_RESOLVE
        if (!complete) return std::nullopt;
        return a;
    }();
    return api ? &*api : nullptr;
}

// Only negative values are failures. Zero and above pass through, because some calls return a
// count (queue length) or a found flag in the same number.
void check(std::int64_t status) {
    if (status < 0) grid::tile_map::detail::native_failure(status);
}

std::int64_t cheb(Cell a, Cell b) {
    return core::chebyshev(a, b);
}

Cell bucket_of(Cell c) { return Cell{c.r / BUCKET_, c.c / BUCKET_}; }  // cells are at least 1

}  // namespace

// Never creates a bucket: the ring searches probe many empty ones. An empty table list is reported
// as null, the same as a bucket that was never filled.
const std::vector<FarthestFirstSpots::Centre>* FarthestFirstSpots::BucketIndex::find(Cell key) const {
    if (in_table(key)) {
        if (table_.empty()) return nullptr;
        const auto& list = table_[static_cast<std::size_t>(key.r * TABLE_SIDE + key.c)];
        return list.empty() ? nullptr : &list;
    }
    if (spill_.empty()) return nullptr;
    const auto it = spill_.find(key);
    return it == spill_.end() ? nullptr : &it->second;
}

// Creates what is missing: the table is allocated whole at the first centre that falls in it, and
// keys outside it get a list in spill_.
std::vector<FarthestFirstSpots::Centre>& FarthestFirstSpots::BucketIndex::at(Cell key) {
    if (!in_table(key)) return spill_[key];
    if (table_.empty()) table_.resize(static_cast<std::size_t>(TABLE_SIDE * TABLE_SIDE));
    return table_[static_cast<std::size_t>(key.r * TABLE_SIDE + key.c)];
}

FarthestFirstSpots::FarthestFirstSpots(const std::vector<Cell>& cells, const std::vector<Cell>& seeds,
                                       std::optional<bool> native) {
    // An explicit flag wins over the global setting, yet even a true flag falls back to the
    // portable queue when the library or one of its symbols is absent.
    const bool want = native.value_or(grid::tile_map::detail::NATIVE_ENABLED_());
    if (want && field_api()) {
        field_ = field_api()->far_field_new(BUCKET_, FAR_);
        if (!field_) check(BC_ERR_MEMORY);
    }
    // Seeds go in before any candidate is measured, so the first distances already count them.
    for (const Cell& s : seeds) _add_placed(s);
    if (field_) {
        // Every candidate measured and queued in one call.
        std::vector<std::int64_t> flat;
        flat.reserve(cells.size() * 2);
        for (const Cell& c : cells) flat.insert(flat.end(), {c.r, c.c});
        check(field_api()->far_field_push_measured(field_, flat.data(), static_cast<std::int64_t>(cells.size())));
        return;
    }
    // The stamp shared by all first entries: they have seen centres 0 to n - 1, so a later refresh
    // starts at index n.
    const auto n = static_cast<std::int32_t>(_order_len());
    const std::vector<int> dist = distances(cells);
    // One heap build over all: the pop order of distinct entries does not depend on the layout.
    heap_.reserve(cells.size());
    // Distances are negated because the heap serves its least entry first: distances 12 and 5
    // become keys -12 and -5, and the cell at 12 comes out first.
    for (std::size_t i = 0; i < cells.size(); ++i) heap_.push_back(Entry{-dist[i], cells[i], n});
    std::make_heap(heap_.begin(), heap_.end(), [](const Entry& a, const Entry& b) { return b < a; });
}

// Gives the same values as _distance for each cell, in input order, but for a large batch fills
// one grid in two sweeps instead of searching around each cell.
std::vector<int> FarthestFirstSpots::distances(const std::vector<Cell>& cells) const {
    std::vector<int> out;
    out.reserve(cells.size());
    const core::CellBounds box = core::bounds_of(cells);
    const auto n = static_cast<std::int64_t>(cells.size());
    // One distance transform over the cells' box grown by the cap, but no farther than the
    // centres reach: a centre farther out is more than the cap away from every cell, and a
    // shortest king's path between two cells stays in their box.
    std::int64_t top = 0, left = 0, h = 0, w = 0;
    if (n >= 256 && !order_.empty()) {
        core::CellBounds reach = box;
        for (const Cell& p : order_) reach.add(p);
        top = std::max<std::int64_t>(std::int64_t{box.r0} - FAR_, reach.r0);
        left = std::max<std::int64_t>(std::int64_t{box.c0} - FAR_, reach.c0);
        h = std::min<std::int64_t>(std::int64_t{box.r1} + FAR_, reach.r1) - top + 1;
        w = std::min<std::int64_t>(std::int64_t{box.c1} + FAR_, reach.c1) - left + 1;
    }
    // The grid pays off only when it is not much larger than the batch: 1000 cells allow up to
    // 81536 grid cells. With a small batch, a wider grid or no centres, each cell is measured
    // alone.
    if (order_.empty() || n < 256 || h * w > 16 * n + 65536) {
        for (const Cell& c : cells) out.push_back(_distance(c));
        return out;
    }
    // Starting at FAR_ applies the cap: a grid cell that no centre reaches within it simply keeps
    // this value.
    std::vector<int> d(static_cast<std::size_t>(h * w), FAR_);
    const auto at = [&](std::int64_t r, std::int64_t c) -> int& { return d[static_cast<std::size_t>(r * w + c)]; };
    for (const Cell& p : order_)
        if (p.r >= top && p.r < top + h && p.c >= left && p.c < left + w) at(p.r - top, p.c - left) = 0;
    // The first sweep takes distances from the neighbours already visited: left, above and the two
    // upper diagonals. It carries a centre's distance downwards and to the right; the reverse
    // sweep below covers the other directions, and both are needed for exact values.
    for (std::int64_t r = 0; r < h; ++r)
        for (std::int64_t c = 0; c < w; ++c) {
            int v = at(r, c);
            if (c > 0) v = std::min(v, at(r, c - 1) + 1);
            if (r > 0) {
                v = std::min(v, at(r - 1, c) + 1);
                if (c > 0) v = std::min(v, at(r - 1, c - 1) + 1);
                if (c + 1 < w) v = std::min(v, at(r - 1, c + 1) + 1);
            }
            at(r, c) = v;
        }
    for (std::int64_t r = h - 1; r >= 0; --r)
        for (std::int64_t c = w - 1; c >= 0; --c) {
            int v = at(r, c);
            if (c + 1 < w) v = std::min(v, at(r, c + 1) + 1);
            if (r + 1 < h) {
                v = std::min(v, at(r + 1, c) + 1);
                if (c + 1 < w) v = std::min(v, at(r + 1, c + 1) + 1);
                if (c > 0) v = std::min(v, at(r + 1, c - 1) + 1);
            }
            at(r, c) = v;
        }
    for (const Cell& c : cells) out.push_back(at(c.r - top, c.c - left));
    return out;
}

// to_portable frees the field and nulls the pointer, so a queue that has switched over has nothing
// left to free here.
FarthestFirstSpots::~FarthestFirstSpots() {
    if (field_) field_api()->far_field_free(field_);
}

std::int64_t FarthestFirstSpots::_order_len() const { return static_cast<std::int64_t>(order_.size()); }

// order_ grows in both modes, since stamps are positions in it and to_portable rebuilds the
// buckets from it. The index kept with a centre is its position there: an entry with stamp s has
// not yet counted centres with index s or higher.
void FarthestFirstSpots::_add_placed(Cell cell) {
    order_.push_back(cell);
    if (field_)
        check(field_api()->far_field_add_placed(field_, cell.r, cell.c));
    else
        placed_.at(bucket_of(cell)).push_back(Centre{cell, static_cast<std::int32_t>(order_.size() - 1)});
}

// Leaves the queue untouched; entries notice the new centre through their older stamp when a draw
// reaches them.
void FarthestFirstSpots::mark_placed(Cell cell) { _add_placed(cell); }

// Searches the buckets in square rings around the cell's own. A centre k rings out is more than (k
// - 1) * BUCKET_ away, so the search ends once that exceeds the best found. Without any centre the
// answer is FAR_.
int FarthestFirstSpots::_distance(Cell cell) const {
    if (field_) {
        std::int64_t d = 0;
        check(field_api()->far_field_distance(field_, cell.r, cell.c, &d));
        return static_cast<int>(d);
    }
    if (order_.empty()) return FAR_;
    const Cell home = bucket_of(cell);
    std::int64_t best = FAR_;
    for (int k = 0; k < FAR_ / BUCKET_ + 2; ++k) {
        if (std::int64_t{k - 1} * BUCKET_ > best) break;
        for (int dbr = -k; dbr <= k; ++dbr)
            for (int dbc = -k; dbc <= k; ++dbc) {
                // Keeps only the border of the square, as its inside was searched at smaller k.
                if (k != 0 && std::max(std::abs(dbr), std::abs(dbc)) != k) continue;
                const std::vector<Centre>* list = placed_.find(Cell{home.r + dbr, home.c + dbc});
                if (!list) continue;
                for (const Centre& p : *list) best = std::min(best, cheb(cell, p.cell));
            }
    }
    return static_cast<int>(best);
}

// Brings a distance up to date: cached must be the cell's distance to the first prev centres, so
// only those recorded from prev on can lower it. With no new centre it returns cached unchanged.
int FarthestFirstSpots::_distance_since(Cell cell, std::int64_t prev, int cached) const {
    if (field_) {
        std::int64_t d = 0;
        check(field_api()->far_field_distance_since(field_, cell.r, cell.c, prev, cached, &d));
        return static_cast<int>(d);
    }
    const std::int64_t span = _order_len() - prev;
    // A short run (the side below is at least 5) goes centre by centre.
    if (span <= 50) {
        int best = cached;
        for (std::size_t i = static_cast<std::size_t>(prev); i < order_.size(); ++i)
            best = static_cast<int>(std::min<std::int64_t>(best, cheb(cell, order_[i])));
        return best;
    }
    // A long run of new centres is searched by buckets near the cell: at most
    // (2 * (cached / BUCKET_ + 2) + 1)^2 buckets, against one distance per centre in the run.
    const std::int64_t side = 2 * (std::int64_t{cached} / BUCKET_ + 2) + 1;
    // The bucket search is chosen only when the run clearly outweighs it: if cached / BUCKET_ is
    // 1, side is 7 and the run must be longer than 98. The range test on cached keeps the ring
    // limit of nearest_since valid.
    if (cached >= 0 && cached <= FAR_ && span > 2 * side * side) return nearest_since(cell, prev, cached);
    std::int64_t best = cached;
    for (std::size_t i = static_cast<std::size_t>(prev); i < order_.size(); ++i)
        best = std::min(best, cheb(cell, order_[i]));
    return static_cast<int>(best);
}

int FarthestFirstSpots::nearest_since(Cell cell, std::int64_t prev, int best_in) const {
    // A centre k bucket rings out lies more than (k - 1) * BUCKET_ away; best never exceeds
    // FAR_, so the rings end within FAR_ / BUCKET_ + 2. Each bucket's centres are in recording
    // order, so its walk from the back ends at the first one recorded before prev.
    const Cell home = bucket_of(cell);
    std::int64_t best = best_in;
    for (int k = 0; k < FAR_ / BUCKET_ + 2; ++k) {
        if (std::int64_t{k - 1} * BUCKET_ > best) break;
        for (int dbr = -k; dbr <= k; ++dbr) {
            // The top and bottom rows of a ring are walked whole, while the rows between touch it
            // only at both ends. For k = 2, row -2 visits columns -2 to 2 and row 0 just -2 and 2.
            const int step = (dbr == -k || dbr == k || k == 0) ? 1 : 2 * k;
            for (int dbc = -k; dbc <= k; dbc += step) {
                const std::vector<Centre>* list = placed_.find(Cell{home.r + dbr, home.c + dbc});
                if (!list) continue;
                for (auto it = list->rbegin(); it != list->rend() && it->index >= prev; ++it)
                    best = std::min(best, cheb(cell, it->cell));
            }
        }
    }
    return static_cast<int>(best);
}

// The stamp must tell how many centres the key already counts; too high a stamp would hide the
// centres between from later refreshes.
void FarthestFirstSpots::push(int key, Cell cell, std::int64_t stamp) {
    if (field_) {
        check(field_api()->far_field_push_candidate(field_, cell.r, cell.c, key, stamp));
        return;
    }
    heap_.push_back(Entry{key, cell, static_cast<std::int32_t>(stamp)});
    std::push_heap(heap_.begin(), heap_.end(), [](const Entry& a, const Entry& b) { return b < a; });
}

// Needs a heap that is not empty, and an e that lives outside heap_, because the slots are
// overwritten before e is stored.
void FarthestFirstSpots::replace_top(const Entry& e) {
    // Down the path of lesser children to a leaf, then up to where e belongs: a dropped key
    // mostly belongs low, so this asks fewer comparisons than a plain sift down.
    const std::size_t n = heap_.size();
    std::size_t hole = 0;
    for (std::size_t child = 1; child < n; child = 2 * hole + 1) {
        // Picks the lesser of two children, so the one moved up may stand above its sibling.
        if (child + 1 < n && heap_[child + 1] < heap_[child]) ++child;
        heap_[hole] = heap_[child];
        hole = child;
    }
    while (hole > 0) {
        const std::size_t parent = (hole - 1) / 2;
        if (!(e < heap_[parent])) break;
        heap_[hole] = heap_[parent];
        hole = parent;
    }
    heap_[hole] = e;
}

FarthestFirstSpots::Entry FarthestFirstSpots::pop() {
    std::pop_heap(heap_.begin(), heap_.end(), [](const Entry& a, const Entry& b) { return b < a; });
    const Entry e = heap_.back();
    heap_.pop_back();
    return e;
}

// The least entry overall is at one of two places: the front of heap_ or the back of met_. At
// least one of them must hold an entry; on a tie the heap wins, as it does in pop_least and
// settle_least, so all three mean the same entry.
const FarthestFirstSpots::Entry& FarthestFirstSpots::least() const {
    if (met_.empty()) return heap_.front();
    if (heap_.empty() || met_.back() < heap_.front()) return met_.back();
    return heap_.front();
}

FarthestFirstSpots::Entry FarthestFirstSpots::pop_least() {
    if (!met_.empty() && (heap_.empty() || met_.back() < heap_.front())) {
        const Entry e = met_.back();
        met_.pop_back();
        return e;
    }
    return pop();
}

// The run keeps its least entry at the back, hence the reverse walk: entries popped as -9, -7, -5
// are pushed as -5, -7, -9, and -9 is served first again. They were settled during the draw, so
// now is their true stamp.
void FarthestFirstSpots::give_back(const std::vector<Entry>& deferred, std::int64_t now) {
    // Each was the least queued entry when popped, so all come before what is left of the run.
    for (auto it = deferred.rbegin(); it != deferred.rend(); ++it)
        met_.push_back(Entry{it->key, it->cell, static_cast<std::int32_t>(now)});
}

// Parked entries count as queued, since they are only set aside. A cell handed out by a draw does
// not count until it is requeued.
std::size_t FarthestFirstSpots::size() const {
    if (field_) {
        const std::int64_t n = field_api()->far_field_heap_len(field_);
        check(n);
        return static_cast<std::size_t>(n);
    }
    return heap_.size() + met_.size() + parked_.size();
}

// The cell may return at a smaller distance than it left with, as centres recorded meanwhile are
// counted.
void FarthestFirstSpots::requeue(Cell cell) {
    if (field_) {
        const std::int64_t flat[2] = {cell.r, cell.c};
        check(field_api()->far_field_push_measured(field_, flat, 1));
        return;
    }
    // A cell a draw took is measured from its entry.
    for (auto it = taken_.rbegin(); it != taken_.rend(); ++it) {
        if (it->cell != cell) continue;
        const int d = _distance_since(cell, it->stamp, -it->key);
        // Converts the reverse iterator to a forward one on the same element. The erase
        // invalidates the iterators, so the loop must not go on after it.
        taken_.erase(std::next(it).base());
        push(-d, cell, _order_len());
        return;
    }
    push(-_distance(cell), cell, _order_len());
}

// Keeps the last TAKEN_KEPT draws, dropping the oldest. A forgotten cell only costs requeue a full
// measurement.
void FarthestFirstSpots::remember_taken(const Entry& e) {
    if (taken_.size() >= TAKEN_KEPT) taken_.erase(taken_.begin());
    taken_.push_back(e);
}

// Moves the queue out of the native field, one way: only the constructor makes a field, so later
// draws stay portable. Does nothing when the queue is portable already.
void FarthestFirstSpots::to_portable() {
    if (!field_) return;
    const FieldApi& api = *field_api();
    std::int64_t* flat = nullptr;
    const std::int64_t n = api.far_field_queue(field_, &flat);
    check(n);
    // Four numbers per entry: key, row, column and stamp. They are copied so that the library's
    // buffer can be released at once.
    std::vector<std::int64_t> entries(flat, flat + 4 * n);
    api.free(flat);
    api.far_field_free(field_);
    // Must come before the pushes below, since push sends entries to the field while the pointer
    // is set.
    field_ = nullptr;
    for (std::size_t i = 0; i < order_.size(); ++i)
        placed_.at(bucket_of(order_[i])).push_back(Centre{order_[i], static_cast<std::int32_t>(i)});
    for (std::int64_t i = 0; i < n; ++i) {
        const auto* e = &entries[static_cast<std::size_t>(4 * i)];
        push(static_cast<int>(e[0]), Cell{static_cast<int>(e[1]), static_cast<int>(e[2])}, e[3]);
    }
}

// True when the least entry's distance is current, so it may be popped. False when it shrank and
// moved, and the caller must look at the new least. For example, key -12 with a new centre 7 away
// becomes -7, and an entry at -9 now comes first.
bool FarthestFirstSpots::settle_least(std::int64_t now) {
    const bool from_met = !met_.empty() && (heap_.empty() || met_.back() < heap_.front());
    Entry& e = from_met ? met_.back() : heap_.front();
    if (e.stamp == now) return true;
    const int cached = -e.key;
    const int actual = _distance_since(e.cell, e.stamp, cached);
    e.stamp = static_cast<std::int32_t>(now);  // the order stays: the stamp never decides
    if (actual == cached) return true;
    // Copied before the changes below, because e refers to a slot that the pop or the replacement
    // overwrites or removes.
    const Entry moved{-actual, e.cell, e.stamp};
    if (from_met) {
        // A shortened entry may belong anywhere in the order, so it goes to the heap; putting it
        // back at the end of met_ could break the run's sorting.
        met_.pop_back();
        push(moved.key, moved.cell, now);
    } else {
        replace_top(moved);
    }
    return false;
}

// The entries keep their old stamps, so centres recorded while they were parked are counted when a
// draw reaches them.
void FarthestFirstSpots::unpark() {
    for (const Entry& e : parked_) push(e.key, e.cell, e.stamp);
    parked_.clear();
    parked_edge_.reset();
}

// Leaves the parked entries as if they had stayed queued during the walk. The first n were parked
// before it, and fresh holds their current form. With stop at -8, a parked -5 was never reached
// and stays stale; a -12 that is now -10 is refreshed, and dropped if its cell is placed; a -12
// that is now -6 is refreshed and kept.
void FarthestFirstSpots::settle_parked(std::size_t n, const MapState& ctx, const std::vector<Entry>& fresh,
                                       const std::optional<Entry>& stop) {
    const auto& occ = ctx.occ();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < parked_.size(); ++i) {
        Entry p = parked_[i];
        if (i < n && (!stop || !before(*stop, p))) {
            p = fresh[i];
            if ((!stop || before(p, *stop)) && occ.has_flag(p.cell, Occ::PLACED)) continue;
        }
        // Compacts in place: kept never passes i, so no unread entry is overwritten.
        parked_[kept++] = p;
    }
    parked_.resize(kept);
}

// The caller's tests can be anything, so the draw needs the portable queue, and parked entries
// must return because they were set aside for another test. Cells that are dead leave for good,
// while refused ones are deferred and given back after the walk, so none is tried twice in one
// draw.
std::optional<Cell> FarthestFirstSpots::take(const CellTest& accept, double min_dist, const CellTest& dead) {
    to_portable();
    unpark();
    const std::int64_t now = _order_len();
    std::vector<Entry> deferred;
    const auto restore = [&] { give_back(deferred, now); };
    std::optional<Cell> taken;
    try {
        while (!heap_.empty() || !met_.empty()) {
            if (!settle_least(now)) continue;
            Entry e = pop_least();
            const int cached = -e.key;
            // The floor itself is allowed: with min_dist 5 a cell at 5 goes on to the tests and
            // one at 4 ends the walk.
            if (cached < min_dist) {
                deferred.push_back(e);  // nothing queued lies farther away
                break;
            }
            if (dead && dead(e.cell)) continue;
            if (accept(e.cell)) {
                taken = e.cell;
                remember_taken(e);
                break;
            }
            deferred.push_back(e);
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
    return taken;
}

void FarthestFirstSpots::set_no_go(const CellSet& ngc) {
    no_go_ = ngc;
    field_no_go_stale_ = true;
}

std::optional<Cell> FarthestFirstSpots::take_free(MapState& ctx, const CellSet& ngc, const FreeGeometry& geom,
                                                  const domain::RegionValue& region_id, bool avoid_clear,
                                                  double min_dist) {
    // The sets are compared by content, so repeating an equal one does not make the field load it
    // again.
    if (!no_go_ || *no_go_ != ngc) set_no_go(ngc);
    return take_free(ctx, geom, region_id, avoid_clear, min_dist);
}

std::optional<Cell> FarthestFirstSpots::take_free(MapState& ctx, const FreeGeometry& geom,
                                                  const domain::RegionValue& region_id, bool avoid_clear,
                                                  double min_dist) {
    // A draw before any set_no_go runs with no cell forbidden.
    if (!no_go_) set_no_go(CellSet{});
    const CellSet& ngc = *no_go_;
    const std::optional<std::int64_t> region_number =
        region_id.is_zone() ? std::optional<std::int64_t>(ctx.zone_index(region_id.zone_id())) : std::nullopt;
    const auto* grid = dynamic_cast<const grid::tile_map::detail::NativeTileMap_*>(&ctx.occ());
    // The field can serve the draw only for a zone region, a geometry with a body and a native
    // tile map. Any other combination takes the portable path, which gives up the field for good.
    if (field_ && region_number && geom.body && grid) {
        // The field keeps the no-go cells between draws; they go over again only when they change.
        if (field_no_go_stale_) {
            std::vector<std::int64_t> no_go;
            no_go.reserve(ngc.size() * 2);
            for (const Cell& c : ngc) no_go.insert(no_go.end(), {c.r, c.c});
            check(field_api()->far_field_set_no_go(field_, no_go.data(), static_cast<std::int64_t>(ngc.size())));
            field_no_go_stale_ = false;
        }
        // The prepared geometry's flat offsets; a geometry made by hand has none.
        std::vector<std::int64_t> own;
        if (geom.body_flat.size() != geom.body->size() * 2)
            for (const Cell& o : *geom.body) own.insert(own.end(), {o.r, o.c});
        const std::vector<std::int64_t>& body = own.empty() ? geom.body_flat : own;
        std::int64_t out[2] = {0, 0};
        const int rc = field_api()->far_field_take_free_kept(
            field_, grid->grid(), body.data(), static_cast<std::int64_t>(geom.body->size()), geom.reach,
            geom.check_radius, ctx.EDGE_MARGIN(), *region_number, avoid_clear ? 1 : 0, min_dist, out);
        check(rc);
        if (rc == 0) return std::nullopt;
        return Cell{static_cast<int>(out[0]), static_cast<int>(out[1])};
    }
    return take_free_portable(ctx, ngc, geom, region_id, avoid_clear, min_dist);
}

// Without an edge set this is an ordinary take. With one, cells outside it are parked, so that
// repeated draws under the same set do not pop and refuse them again.
std::optional<Cell> FarthestFirstSpots::take_free_portable(MapState& ctx, const CellSet& ngc,
                                                           const FreeGeometry& geom,
                                                           const domain::RegionValue& region_id,
                                                           bool avoid_clear, double min_dist) {
    const auto& occ = ctx.occ();
    if (!geom.edge_ok) {
        const auto dead = [&](Cell c) { return occ.has_flag(c, Occ::PLACED); };
        const auto accept = [&](Cell c) {
            if (ngc.contains(c) || occ.has_flag(c, Occ::PLACED)) return false;
            return free_prepared(ctx, c.r, c.c, geom, {.region = region_id, .avoid_clear = avoid_clear});
        };
        return take(accept, min_dist, dead);
    }
    to_portable();
    // The free test starts with the edge set; under another set the parked entries it holds
    // go back to the queue.
    const CellSet& edge = *geom.edge_ok;
    if (parked_edge_ != geom.edge_ok) {
        std::vector<Entry> kept;
        // Entries that the new set also leaves out stay parked; only those it contains get another
        // chance.
        for (const Entry& e : parked_) {
            if (edge.contains(e.cell))
                push(e.key, e.cell, e.stamp);
            else
                kept.push_back(e);
        }
        parked_.swap(kept);
        parked_edge_ = geom.edge_ok;
    }
    // The parked entries' distances now; the first of them (in queue order) below the floor
    // is where the walk would stop, unless a queued entry stops it first.
    const std::int64_t now = _order_len();
    const std::size_t old_parked = parked_.size();
    std::vector<Entry> fresh;
    fresh.reserve(old_parked);
    std::optional<Entry> stop;  // the entry the walk stops at (taken, or below the floor), fresh
    for (const Entry& p : parked_) {
        const int cached = -p.key;
        const int actual = p.stamp == now ? cached : _distance_since(p.cell, p.stamp, cached);
        fresh.push_back(Entry{-actual, p.cell, static_cast<std::int32_t>(now)});
        // A key orders by distance first, so whatever follows this entry is below the floor as
        // well and stopping here misses no usable cell.
        if (actual < min_dist && (!stop || before(fresh.back(), *stop))) stop = fresh.back();
    }
    std::vector<Entry> deferred;
    const auto restore = [&] { give_back(deferred, now); };
    std::optional<Cell> taken;
    try {
        while (!heap_.empty() || !met_.empty()) {
            // The least entry may be stale, but its key can only move back when refreshed. If it
            // does not come before stop now, no queued entry will.
            if (stop && !before(least(), *stop)) break;  // a parked entry below the floor comes first
            if (!settle_least(now)) continue;
            Entry e = pop_least();
            const int cached = -e.key;
            if (cached < min_dist) {
                deferred.push_back(e);  // nothing queued lies farther away
                stop = e;
                break;
            }
            if (occ.has_flag(e.cell, Occ::PLACED)) continue;  // dead: dropped for good
            // Deferred, not parked, because the no-go cells can change between draws while the
            // edge set stays the same.
            if (ngc.contains(e.cell)) {
                deferred.push_back(e);
                continue;
            }
            if (!edge.contains(e.cell)) {
                parked_.push_back(e);
                continue;
            }
            if (free_prepared(ctx, e.cell.r, e.cell.c, geom, {.region = region_id, .avoid_clear = avoid_clear})) {
                taken = e.cell;
                stop = e;
                remember_taken(e);
                break;
            }
            deferred.push_back(e);
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
    // Uses the final stop, which by now is the taken entry, the first one below the floor, or
    // empty when the walk ran out; in that last case all the older parked entries are refreshed.
    settle_parked(old_parked, ctx, fresh, stop);
    return taken;
}

}  // namespace brimsolt::placement::spot_supply
