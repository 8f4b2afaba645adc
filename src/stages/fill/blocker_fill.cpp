#include "stages/fill/blocker_fill.hpp"

#include <algorithm>
#include <cmath>

#include "core/errors.hpp"
#include "data/rmg_dirs.hpp"
#include "grid/map_cells.hpp"
#include "grid/map_geometry.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/placement.hpp"
#include "placement/selection.hpp"

namespace brimsolt::layout::geometry_regions {

using cell_set::CellSet;
using cell_set::CellMap;

namespace {

// The service, or an InternalError naming what is not built.
template <class Fn>
const Fn& need(const Fn& fn, const char* what) {
    if (!fn) throw core::InternalError(std::string(what) + " is not built yet");
    return fn;
}

struct Candidate {
    EntryPtr entry;
    std::vector<Cell> offsets;
    double weight = 0;
};

}  // namespace

FillServices default_fill_services() {
    namespace sel = placement::selection;
    FillServices s;
    s.pick_walk_blocker = [](MapState& ctx, int soil) { return sel::_pick_walk_blocker(ctx, soil); };
    s.pick_1x1_mountain = [](MapState& ctx, int soil) { return sel::_pick_1x1_mountain(ctx, soil); };
    s.mountains_by_block = [](MapState& ctx, int soil, bool want_1x1) {
        std::vector<std::pair<EntryPtr, int>> out;
        for (const sel::MountainItem& m : sel::_mountains_by_block(ctx, soil, want_1x1)) out.emplace_back(m.entry, m.size);
        return out;
    };
    s.multicell_blockers_for_soil = [](MapState& ctx, int soil) { return sel::_multicell_blockers_for_soil(ctx, soil); };
    s.freq_of = [](MapState& ctx, const EntryPtr& e) { return sel::_freq_of(ctx, *e); };
    s.landmark_footprint = [](const EntryPtr& e) { return domain::footprint::Footprint::of("landmark", &e->json()); };
    s.blob_of = [](const EntryPtr& e) { return e->blob; };
    s.place_blocker = [](MapState& ctx, const Bytes& blob, int row, int col, const BlockerOptions& o) {
        return placement::place_blocker(ctx, blob, row, col, {.intent = o.intent, .kind = o.kind, .entry = o.entry});
    };
    s.place_blob = [](MapState& ctx, const Bytes& blob, int row, int col, const PlaceBlobOptions& o) {
        return placement::_place_blob(ctx, blob, row, col, {.obstacle = o.obstacle, .kind = o.kind, .entry = o.entry});
    };
    return s;
}

std::int64_t _fill_area(MapState& ctx, const CellSet& cells, int soil, const CellSet* fringe,
                        const CellSet* protect, const FillServices& sv) {
    static const CellSet none;
    const CellSet& fringe_cells = fringe ? *fringe : none;
    const CellSet& protected_cells = protect ? *protect : none;
    CellSet remaining = cells - ctx.cells->cells_with(tile_map::Occ::SAFE_ZONE);
    std::int64_t placed = 0;

    const auto place_single = [&](const std::optional<Bytes>& record, Cell at) {
        if (!record) return;
        const BlockerOptions options{"fill", "landmark", nullptr};
        if (need(sv.place_blocker, "object placement (placement::place_blocker)")(
                ctx, *record, at.r, at.c, options))
            ++placed;
    };
    const auto walk_blocker = [&]() {
        return need(sv.pick_walk_blocker, "object selection (selection::_pick_walk_blocker)")(ctx, soil);
    };

    // Fringe cells take single-cell blockers and are done with, placed or not.
    fringe_cells.for_each([&](Cell c) {
        if (!remaining.contains(c)) return;
        place_single(walk_blocker(), c);
        remaining.erase(c);
    });

    // Multi-cell mountains, then multi-cell blockers.
    std::vector<EntryPtr> entries;
    for (const auto& [entry, extent] :
         need(sv.mountains_by_block, "object selection (selection::_mountains_by_block)")(ctx, soil, false))
        entries.push_back(entry);
    for (const EntryPtr& entry : need(sv.multicell_blockers_for_soil,
                                      "object selection (selection::_multicell_blockers_for_soil)")(ctx, soil))
        entries.push_back(entry);
    std::vector<Candidate> cands;
    for (const EntryPtr& entry : entries) {
        const auto fp = need(sv.landmark_footprint, "the record library (Footprint of a LibEntry)")(entry);
        if (!fp || fp->render_offsets.empty()) continue;
        const double freq = need(sv.freq_of, "object selection (selection::_freq_of)")(ctx, entry);
        const double size = static_cast<double>(fp->render_offsets.size());
        cands.push_back({entry, fp->render_offsets, size * std::max(freq, 1.0)});
    }

    // Depth of every remaining cell from the front of the remaining set.
    CellMap<int> depth;
    std::vector<Cell> queue;
    remaining.for_each([&](Cell c) {
        for (const Cell& d : rmg_dirs::_4NB) {
            if (!remaining.contains(c + d)) {
                depth.insert_or_assign(c, 0);
                queue.push_back(c);
                return;
            }
        }
    });
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const Cell c = queue[head];
        const int next = depth.get(c) + 1;
        for (const Cell& d : rmg_dirs::_4NB) {
            const Cell n = c + d;
            if (remaining.contains(n) && !depth.contains(n)) {
                depth.insert_or_assign(n, next);
                queue.push_back(n);
            }
        }
    }

    std::vector<Cell> snapshot = remaining.to_vector();
    std::stable_sort(snapshot.begin(), snapshot.end(),
                     [&](Cell a, Cell b) { return depth.get(a) > depth.get(b); });
    const Cell shift = map_geometry::MapGeometry::WORK_SHIFT;
    std::vector<std::pair<double, std::size_t>> order;
    std::vector<Cell> body;
    for (const Cell& at : snapshot) {
        if (!remaining.contains(at)) continue;
        // A random order by weight: exponential keys, equal keys in list order.
        order.clear();
        for (std::size_t i = 0; i < cands.size(); ++i)
            order.push_back({-std::log(1.0 - ctx.rng.random()) / cands[i].weight, i});
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        bool done = false;
        for (const auto& [key, i] : order) {
            const Candidate& cand = cands[i];
            body.clear();
            for (const Cell& o : cand.offsets) body.push_back({at.r - shift.r + o.r, at.c - shift.c + o.c});
            const bool fits = std::all_of(body.begin(), body.end(), [&](Cell c) {
                return remaining.contains(c) && !protected_cells.contains(c);
            });
            if (!fits || ctx.cells->would_pinch_walkable(body)) continue;
            const PlaceBlobOptions options{true, "landmark", cand.entry};
            const Bytes blob = need(sv.blob_of, "the record library (record of a LibEntry)")(cand.entry);
            if (!need(sv.place_blob, "object placement (placement::_place_blob)")(ctx, blob, at.r, at.c, options))
                continue;
            for (const Cell& c : body) remaining.erase(c);
            ++placed;
            done = true;
            break;
        }
        if (done) continue;
        auto record = need(sv.pick_1x1_mountain, "object selection (selection::_pick_1x1_mountain)")(ctx, soil);
        if (!record) record = walk_blocker();
        place_single(record, at);
        remaining.erase(at);
    }
    return placed;
}

}  // namespace brimsolt::layout::geometry_regions
