/*
 * Fills an area by working down one set, `remaining`, which fill_area shares between its passes:
 * the fringe first, then a walk from the deepest cells outwards that tries the large objects in a
 * weighted random order before falling back to a single one. Every body must lie wholly inside
 * that set, so taking a cell out of it is what keeps later objects off. The other methods are thin
 * virtual steps that forward to the selection, the record library and the placement writer.
 */
#include "stages/fill/blocker_fill.hpp"

#include <algorithm>
#include <cmath>

#include "data/rmg_dirs.hpp"
#include "grid/map_cells.hpp"
#include "grid/map_geometry.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/placement.hpp"
#include "placement/selection.hpp"

namespace brimsolt::stages::fill {

using grid::cell_set::CellSet;
using grid::cell_set::CellMap;
namespace sel = placement::selection;

namespace {

// A multi-cell object that may be drawn. The offsets are copied because the footprint they come
// from lives for one loop pass only.
struct Candidate {
    EntryPtr entry;
    std::vector<Cell> offsets;
    double weight = 0;
};

}  // namespace

std::optional<Bytes> BlockerFill::pick_walk_blocker(MapState& ctx, int soil) { return sel::_pick_walk_blocker(ctx, soil); }

std::optional<Bytes> BlockerFill::pick_1x1_mountain(MapState& ctx, int soil) { return sel::_pick_1x1_mountain(ctx, soil); }

std::vector<std::pair<EntryPtr, int>> BlockerFill::mountains_by_block(MapState& ctx, int soil, bool want_1x1) {
    std::vector<std::pair<EntryPtr, int>> out;
    for (const sel::MountainItem& m : sel::_mountains_by_block(ctx, soil, want_1x1)) out.emplace_back(m.entry, m.size);
    return out;
}

std::vector<EntryPtr> BlockerFill::multicell_blockers_for_soil(MapState& ctx, int soil) {
    return sel::_multicell_blockers_for_soil(ctx, soil);
}

double BlockerFill::freq_of(MapState& ctx, const EntryPtr& entry) { return sel::_freq_of(ctx, *entry); }

std::optional<domain::footprint::Footprint> BlockerFill::landmark_footprint(const EntryPtr& entry) {
    return domain::footprint::Footprint::of("landmark", &entry->json());
}

Bytes BlockerFill::blob_of(const EntryPtr& entry) { return entry->blob; }

bool BlockerFill::place_blocker(MapState& ctx, const Bytes& blob, int row, int col,
                                const placement::BlockerOptions& options) {
    return placement::place_blocker(ctx, blob, row, col, options);
}

bool BlockerFill::place_blob(MapState& ctx, const Bytes& blob, int row, int col,
                             const placement::PlaceBlobOptions& options) {
    return placement::_place_blob(ctx, blob, row, col, options);
}

std::int64_t BlockerFill::fill_area(MapState& ctx, const CellSet& cells, int soil, const CellSet& fringe_cells,
                                    const CellSet& protected_cells) {
    // Obstacle-free cells leave the set before anything else, so no pass can take one; their
    // neighbours then count as edge cells in the depth search.
    CellSet remaining = cells - ctx.cells->cells_with(grid::tile_map::Occ::SAFE_ZONE);
    std::int64_t placed = 0;

    const auto place_single = [&](const std::optional<Bytes>& record, Cell at) {
        if (!record) return;
        if (place_blocker(ctx, *record, at.r, at.c, {.intent = "fill", .kind = "landmark", .entry = nullptr}))
            ++placed;
    };

    // Fringe cells take single-cell blockers and are done with, placed or not.
    fringe_cells.for_each([&](Cell c) {
        if (!remaining.contains(c)) return;
        place_single(pick_walk_blocker(ctx, soil), c);
        remaining.erase(c);
    });

    // Multi-cell mountains, then multi-cell blockers.
    std::vector<EntryPtr> entries;
    for (const auto& [entry, extent] : mountains_by_block(ctx, soil, false)) entries.push_back(entry);
    for (const EntryPtr& entry : multicell_blockers_for_soil(ctx, soil)) entries.push_back(entry);
    std::vector<Candidate> cands;
    // Entries without a footprint or with an empty one are dropped, since there would be no body
    // to test against the map.
    for (const EntryPtr& entry : entries) {
        const auto fp = landmark_footprint(entry);
        if (!fp || fp->render_offsets.empty()) continue;
        const double freq = freq_of(ctx, entry);
        const double size = static_cast<double>(fp->render_offsets.size());
        // A body of 6 cells at frequency 100 weighs 600. The floor of 1 keeps a frequency of 0
        // drawable and the division by weight below defined: 2 cells at 0 weigh 2.
        cands.push_back({entry, fp->render_offsets, size * std::max(freq, 1.0)});
    }

    // Depth of every remaining cell from the front of the remaining set.
    CellMap<int> depth;
    std::vector<Cell> queue;
    // A cell with a 4-neighbour outside the set has depth 0. Each connected part has such a cell,
    // so the search below gives every remaining cell a depth; in a 5 x 5 block the rings get 0 and
    // 1 and the centre 2.
    remaining.for_each([&](Cell c) {
        for (const Cell& d : data::rmg_dirs::_4NB) {
            if (!remaining.contains(c + d)) {
                depth.insert_or_assign(c, 0);
                queue.push_back(c);
                return;
            }
        }
    });
    int deepest = 0;
    for (std::size_t head = 0; head < queue.size(); ++head) {
        // Copied, not referenced: push_back below may move the queue's storage.
        const Cell c = queue[head];
        const int next = depth.get(c) + 1;
        for (const Cell& d : data::rmg_dirs::_4NB) {
            const Cell n = c + d;
            if (remaining.contains(n) && !depth.contains(n)) {
                depth.insert_or_assign(n, next);
                queue.push_back(n);
                deepest = next;
            }
        }
    }

    // The remaining cells deepest first, ascending within a depth: a stable sort by
    // descending depth, made by counting.
    std::vector<std::size_t> at_depth(static_cast<std::size_t>(deepest) + 2, 0);
    // Counts go one slot late so that the running sum yields start positions. For a 3 x 3 block
    // they are 0, 1, 8, summed to 0, 1, 9: the centre takes slot 0 and the ring slots 1 to 8.
    remaining.for_each([&](Cell c) { ++at_depth[static_cast<std::size_t>(deepest - depth.get(c)) + 1]; });
    for (std::size_t k = 1; k < at_depth.size(); ++k) at_depth[k] += at_depth[k - 1];
    std::vector<Cell> snapshot(remaining.size());
    remaining.for_each([&](Cell c) { snapshot[at_depth[static_cast<std::size_t>(deepest - depth.get(c))]++] = c; });
    const Cell shift = grid::map_geometry::MapGeometry::WORK_SHIFT;
    std::vector<std::pair<double, std::size_t>> order;
    std::vector<Cell> body;
    for (const Cell& at : snapshot) {
        // The snapshot is fixed, so cells covered by an earlier body are still listed and are
        // skipped here.
        if (!remaining.contains(at)) continue;
        // A random order by weight: exponential keys, equal keys in list order.
        order.clear();
        // The smallest key is tried first, and a larger weight shrinks the key: a draw of 0.5
        // gives about 0.0012 at weight 600 but 0.35 at weight 2. Every candidate takes one draw,
        // whichever one ends up fitting.
        for (std::size_t i = 0; i < cands.size(); ++i)
            order.push_back({-std::log(1.0 - ctx.rng.random()) / cands[i].weight, i});
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        bool done = false;
        for (const auto& [key, i] : order) {
            const Candidate& cand = cands[i];
            body.clear();
            // Offsets count from the model anchor, which is the work cell less the shift; the
            // writer below is given the unshifted cell.
            for (const Cell& o : cand.offsets) body.push_back({at.r - shift.r + o.r, at.c - shift.c + o.c});
            const bool fits = std::all_of(body.begin(), body.end(), [&](Cell c) {
                return remaining.contains(c) && !protected_cells.contains(c);
            });
            if (!fits || ctx.cells->would_pinch_walkable(body)) continue;
            const Bytes blob = blob_of(cand.entry);
            // A refusal leaves `remaining` as it was, and the next candidate in the order is
            // tried.
            if (!place_blob(ctx, blob, at.r, at.c, {.obstacle = true, .kind = "landmark", .entry = cand.entry}))
                continue;
            for (const Cell& c : body) remaining.erase(c);
            ++placed;
            done = true;
            break;
        }
        if (done) continue;
        auto record = pick_1x1_mountain(ctx, soil);
        // The walk blocker stands in only when no mountain record was picked, not when the writer
        // refuses one.
        if (!record) record = pick_walk_blocker(ctx, soil);
        place_single(record, at);
        // Dropped even if nothing was placed, so no later body can cover this cell.
        remaining.erase(at);
    }
    return placed;
}

}  // namespace brimsolt::stages::fill
