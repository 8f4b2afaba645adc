// The Grid's placement queries: the free-space scan and the two edge sets.
#include "bc_free_shape.h"
#include "grid.hpp"
#include "grid_args.hpp"

#include <algorithm>
#include <memory>

using namespace bc_grid_args;

namespace {

// Saturating addition: a clamped coordinate still lies outside every frame.
int64_t sat_add(int64_t a, int64_t b) noexcept {
    int64_t s;
    // Overflow needs both operands to have the same sign, so the sign of b alone tells which end
    // was passed: INT64_MAX + 1 gives INT64_MAX, INT64_MIN + (-1) gives INT64_MIN.
    if (__builtin_add_overflow(a, b, &s)) return b > 0 ? INT64_MAX : INT64_MIN;
    return s;
}

// INT64_MIN has no positive counterpart and negating it would overflow, so it maps to INT64_MAX;
// distances built on this stay non-negative.
int64_t abs64(int64_t v) noexcept { return v < 0 ? (v == INT64_MIN ? INT64_MAX : -v) : v; }

bool in_diamond(const bc_grid& g, int64_t r, int64_t c) noexcept {
    // The frame test must come first: at() is only asked for a cell inside the frame.
    return g.in_frame(r, c) && g.diamond[g.at(r, c)] != 0;
}

// The edge test of every frame cell at margin m, from the memo when it still holds.
const std::vector<uint8_t>& edge_layer(const bc_grid& g, int64_t m) {
    // The memo answers for one margin and one shape stamp; a change of either refills the whole
    // layer. The reference returned points into the grid, so the next refill changes what it
    // shows.
    if (g.edge_memo_stamp != g.shape_stamp || g.edge_memo_m != m) {
        g.edge_memo.assign(g.cells(), 0);
        for (int64_t r = 0; r < g.dim; ++r)
            for (int64_t c = 0; c < g.dim; ++c) g.edge_memo[g.at(r, c)] = bc_edge_ok(g, r, c, m);
        // The key is recorded only after every cell is filled, so a half-made layer never carries
        // the key of a finished one.
        g.edge_memo_m = m;
        g.edge_memo_stamp = g.shape_stamp;
    }
    return g.edge_memo;
}

}  // namespace

// Turns the flat pairs into a sorted list without duplicates, the order that the binary search in
// contains() depends on. {1,0, 0,0, 1,0} with n = 3 becomes (0,0), (1,0); with n = 0 the cells are
// not read.
bc_body_set::bc_body_set(const int64_t* cells, int64_t n) {
    offsets_.reserve(static_cast<std::size_t>(n));
    for (int64_t i = 0; i < n; ++i) offsets_.emplace_back(cells[2 * i], cells[2 * i + 1]);
    std::sort(offsets_.begin(), offsets_.end());
    offsets_.erase(std::unique(offsets_.begin(), offsets_.end()), offsets_.end());
}

// Answers from the mask when the offset lies in its square, else from the sorted list, so offsets
// that index_square left out of the mask are still found. A negative mask_reach_ means there is no
// mask to ask.
bool bc_body_set::contains(int64_t dr, int64_t dc) const noexcept {
    if (mask_reach_ >= 0 && dr >= -mask_reach_ && dr <= mask_reach_ && dc >= -mask_reach_ && dc <= mask_reach_) {
        const int64_t side = 2 * mask_reach_ + 1;
        // Row by row from the top left corner: with mask_reach_ 1 the side is 3, and offset (0, 1)
        // reads byte (0 + 1) * 3 + (1 + 1) = 5.
        return mask_[static_cast<std::size_t>((dr + mask_reach_) * side + (dc + mask_reach_))] != 0;
    }
    return std::binary_search(offsets_.begin(), offsets_.end(), std::make_pair(dr, dc));
}

void bc_body_set::index_square(int64_t reach) {
    // The limit keeps the mask at 129 * 129 = 16641 bytes or less. For another reach the set stays
    // as it was, and contains() goes on without a new mask.
    if (reach < 0 || reach > 64) return;
    const int64_t side = 2 * reach + 1;
    std::vector<uint8_t> mask(static_cast<std::size_t>(side * side), 0);
    for (const auto& [dr, dc] : offsets_)
        if (dr >= -reach && dr <= reach && dc >= -reach && dc <= reach)
            mask[static_cast<std::size_t>((dr + reach) * side + (dc + reach))] = 1;
    // The mask is built aside and swapped in at the end, so a failed allocation leaves the former
    // mask and mask_reach_ matching each other.
    mask_.swap(mask);
    mask_reach_ = reach;
}

// Widens a default-made box by each (row, col) offset of the body; with n = 0 the default box
// comes back unchanged.
bc_body_box bc_box_of(const int64_t* body, int64_t n) noexcept {
    bc_body_box box;
    for (int64_t i = 0; i < n; ++i) {
        box.r0 = std::min(box.r0, body[2 * i]);
        box.r1 = std::max(box.r1, body[2 * i]);
        box.c0 = std::min(box.c0, body[2 * i + 1]);
        box.c1 = std::max(box.c1, body[2 * i + 1]);
    }
    return box;
}

// Probes the eight cells m away, straight and diagonal, but not (r, c) itself unless m is 0. For
// (5, 5) and m = 2 these are rows and columns 3, 5 and 7 without the centre. Some probes keep r
// and others keep c, so the test fails for a cell off the frame, which lets the memo layers cover
// frame cells only. A negative m probes the same cells with the sides swapped.
bool bc_edge_ok(const bc_grid& g, int64_t r, int64_t c, int64_t m) noexcept {
    // -INT64_MIN would overflow, so that margin uses INT64_MAX for its opposite side.
    const int64_t rp = sat_add(r, m), rm = sat_add(r, m == INT64_MIN ? INT64_MAX : -m);
    const int64_t cp = sat_add(c, m), cm = sat_add(c, m == INT64_MIN ? INT64_MAX : -m);
    return in_diamond(g, rp, c) && in_diamond(g, rm, c) && in_diamond(g, r, cp) &&
           in_diamond(g, r, cm) && in_diamond(g, rp, cp) && in_diamond(g, rp, cm) &&
           in_diamond(g, rm, cp) && in_diamond(g, rm, cm);
}

// Runs the edge test at the four corners of the body's box placed on the anchor: anchor (5, 5)
// with rows -1..1 and columns 0..2 asks (4,5), (4,7), (6,5) and (6,7). Its layer is kept apart
// from that of edge_layer, so the two can hold different margins at once.
bool bc_body_edge_ok(const bc_grid& g, int64_t r, int64_t c, const bc_body_box& box,
                     int64_t m) noexcept {
    const int64_t ra = sat_add(r, box.r0), rb = sat_add(r, box.r1);
    const int64_t ca = sat_add(c, box.c0), cb = sat_add(c, box.c1);
    // The corners' edge tests from a layer of every frame cell (the test fails off the
    // frame), made at the first question for the margin and the grid's shape.
    if (g.body_edge_memo_stamp != g.shape_stamp || g.body_edge_memo_m != m) {
        try {
            g.body_edge_memo.assign(g.cells(), 0);
        } catch (...) {
            // The function is noexcept, so a failed allocation has to end here: the corners are
            // tested directly, with the same answer but eight probes each.
            g.body_edge_memo_stamp = 0;
            return bc_edge_ok(g, ra, ca, m) && bc_edge_ok(g, ra, cb, m) && bc_edge_ok(g, rb, ca, m) &&
                   bc_edge_ok(g, rb, cb, m);
        }
        for (int64_t y = 0; y < g.dim; ++y)
            for (int64_t x = 0; x < g.dim; ++x) g.body_edge_memo[g.at(y, x)] = bc_edge_ok(g, y, x, m);
        // Set after the fill, as in edge_layer, so that the key only names a complete layer.
        g.body_edge_memo_m = m;
        g.body_edge_memo_stamp = g.shape_stamp;
    }
    const auto edge_at = [&](int64_t y, int64_t x) { return g.in_frame(y, x) && g.body_edge_memo[g.at(y, x)]; };
    return edge_at(ra, ca) && edge_at(ra, cb) && edge_at(rb, ca) && edge_at(rb, cb);
}

// The call at anchor (0, 0) is made for its side effect of filling the memo; its answer is
// dropped.
bc_body_edge_probe::bc_body_edge_probe(const bc_grid& g, const bc_body_box& box, int64_t m) noexcept
    : g_(g), box_(box), m_(m) {
    // The layer is made at the first question; it serves while it answers for this margin and
    // shape, and boxes whose corners stay within reach of the frame's indices.
    (void)bc_body_edge_ok(g, 0, 0, box, m);
    const bool small_box = box.r0 >= -LIMIT && box.r1 <= LIMIT && box.c0 >= -LIMIT && box.c1 <= LIMIT;
    // The stamp, margin and size are checked again because the fill may have failed. layer_
    // borrows the grid's own vector, which a later bc_body_edge_ok for another margin or shape
    // refills.
    if (small_box && g.body_edge_memo_stamp == g.shape_stamp && g.body_edge_memo_m == m &&
        g.body_edge_memo.size() == g.cells())
        layer_ = g.body_edge_memo.data();
}

namespace {

// The scan's rules for the in-frame cell at index i, at offset (dr, dc) of the anchor.
inline bool cell_ok(const bc_grid& g, const bc_scan_args& a, std::size_t i, bool is_body, int64_t dr,
                    int64_t dc, bool check_region) noexcept {
    // Each rule can only refuse, so their order does not change the answer. Body cells face two
    // more rules than the cells around them.
    const uint32_t f = g.flags[i];
    if (!g.diamond[i] || g.water[i]) return false;
    if (f & g.placed) return false;
    // A blocking cell is let through when it also carries the visit bit.
    if ((f & g.block) && !(f & g.visit)) return false;
    if (f & g.road) return false;
    if (g.gate_clear[i]) return false;
    if (is_body) {
        if (a.avoid_clear && (f & g.clear)) return false;
        // The visit offset is exempt from the free-path rule even when allow_free_paths is off,
        // but from no other rule here.
        const bool is_visit = a.has_visit && dr == a.visit_r && dc == a.visit_c;
        if ((f & g.free_paths) && !a.allow_free_paths && !is_visit) return false;
    }
    // The region is widened rather than region_id narrowed, so an id beyond the region's own type
    // matches no cell.
    return !check_region || static_cast<int64_t>(g.region[i]) == a.region_id;
}

// Whether the cell at offset (dr, dc) of the anchor refuses it: a cell the scan reads (within
// the reach, and within the check radius or a body cell) that lies off the frame or fails
// its rules. Any such cell settles the scan, whatever the order of the others.
bool refuses_at(const bc_grid& g, const bc_scan_args& a, int64_t dr, int64_t dc, bool check_region) noexcept {
    // The offset may come from another anchor or shape, so it counts only if this scan would read
    // it too. With reach 2 an offset (3, 0) refuses nothing, and a negative reach reads no cell at
    // all.
    if (abs64(dr) > a.reach || abs64(dc) > a.reach) return false;
    const int64_t d = std::max(abs64(dr), abs64(dc));
    const bool is_body = a.use_body_cells ? a.body_cells->contains(dr, dc) : d <= a.body_radius;
    if (d > a.check_radius && !is_body) return false;
    const int64_t r = sat_add(a.row, dr), c = sat_add(a.col, dc);
    if (!g.in_frame(r, c)) return true;
    return !cell_ok(g, a, g.at(r, c), is_body, dr, dc, check_region);
}

// Keeps the offset of the cell that refused the anchor, when it fits the witness.
void note_witness(const bc_scan_args& a, int64_t dr, int64_t dc) noexcept {
    // An offset beyond 127 either way does not fit the two bytes; the former witness then stays as
    // it was.
    if (!a.witness || dr < -127 || dr > 127 || dc < -127 || dc > 127) return;
    a.witness[0] = static_cast<int8_t>(dr);
    a.witness[1] = static_cast<int8_t>(dc);
}

}  // namespace

// Tries the witness cell, then the square around the anchor, by index where possible and by
// coordinates otherwise, and last the visit cell. The witness only speeds up a refusal: when it
// does not refuse, the full scan decides. With a negative reach no square is read and only the
// visit cell, if there is one, can refuse.
bool bc_free_scan_run(const bc_grid& g, const bc_scan_args& a) noexcept {
    const bool check_region = a.region_id != BC_REGION_NONE;
    // The cell that refused the anchor last time most often still does: one cell instead of
    // the square.
    if (a.witness && a.witness[0] != BC_WITNESS_NONE &&
        refuses_at(g, a, a.witness[0], a.witness[1], check_region))
        return false;
    const uint8_t* mask = a.use_body_cells ? a.body_cells->square_mask(a.reach) : nullptr;
    // The bounds on reach come first, so that g.dim - a.reach cannot overflow. With dim 10 and
    // reach 2, anchors in rows and columns 2 to 7 qualify.
    const bool inside = a.reach >= 0 && a.reach <= 64 && a.row >= a.reach && a.col >= a.reach &&
                        a.row < g.dim - a.reach && a.col < g.dim - a.reach;
    if (inside && (mask || !a.use_body_cells)) {
        // The whole square lies in the frame and the body is a mask over it: the same rules
        // cell by cell, by index.
        const int64_t side = 2 * a.reach + 1;
        for (int64_t dr = -a.reach; dr <= a.reach; ++dr) {
            // Relies on at() numbering the cells of a row consecutively: first + k is the cell k
            // columns right of the square's left edge.
            const std::size_t first = g.at(a.row + dr, a.col - a.reach);
            // The same layout as index_square writes: with reach 1, the row dr = 0 starts at byte
            // 3.
            const uint8_t* mask_row = mask ? mask + static_cast<std::size_t>((dr + a.reach) * side) : nullptr;
            for (int64_t k = 0; k < side; ++k) {
                const int64_t dc = k - a.reach;
                const int64_t d = std::max(abs64(dr), abs64(dc));
                const bool is_body = mask_row ? mask_row[k] != 0 : d <= a.body_radius;
                // A cell beyond the check radius is read only if it belongs to the body.
                if (d > a.check_radius && !is_body) continue;
                if (!cell_ok(g, a, first + static_cast<std::size_t>(k), is_body, dr, dc, check_region)) {
                    note_witness(a, dr, dc);
                    return false;
                }
            }
        }
    } else if (a.reach >= 0) {
        // Both loops leave by equality at their end, since with reach INT64_MAX a condition dr <=
        // reach would always hold and ++dr would overflow.
        for (int64_t dr = -a.reach;; ++dr) {
            const int64_t r = sat_add(a.row, dr);
            for (int64_t dc = -a.reach;; ++dc) {
                const int64_t d = std::max(abs64(dr), abs64(dc));
                const bool is_body = a.use_body_cells ? a.body_cells->contains(dr, dc)
                                                      : d <= a.body_radius;
                if (d <= a.check_radius || is_body) {
                    const int64_t c = sat_add(a.col, dc);
                    // Off the frame refuses only for a cell that is read; a corner of the square
                    // hanging over the rim does no harm if it is neither body nor within the check
                    // radius.
                    if (!g.in_frame(r, c) || !cell_ok(g, a, g.at(r, c), is_body, dr, dc, check_region)) {
                        note_witness(a, dr, dc);
                        return false;
                    }
                }
                if (dc == a.reach) break;
            }
            if (dr == a.reach) break;
        }
    }
    // The visit cell may lie outside the reach, so it gets a test of its own. A refusal from here
    // on leaves the witness alone, as it is no cell of the square.
    if (!a.has_visit) return true;
    const int64_t vr = sat_add(a.row, a.visit_r), vc = sat_add(a.col, a.visit_c);
    if (!in_diamond(g, vr, vc)) return false;
    const std::size_t i = g.at(vr, vc);
    if (g.flags[i] & (g.placed | g.obstacle)) return false;
    if (check_region && static_cast<int64_t>(g.region[i]) != a.region_id) return false;
    return true;
}

namespace {

// The rule arguments of the scan calls, checked into `a`.
void set_rules(bc_scan_args& a, int64_t region_id, int avoid_clear, int allow_free_paths, int has_visit,
               int64_t visit_r, int64_t visit_c) {
    a.region_id = region_id;
    // flag() refuses by throwing, so a bad switch ends the call before the grid is held or
    // scanned.
    a.avoid_clear = flag(avoid_clear);
    a.allow_free_paths = flag(allow_free_paths);
    a.has_visit = flag(has_visit);
    a.visit_r = visit_r;
    a.visit_c = visit_c;
}

// The rule arguments checked into `a`, then the scan under a read hold.
int scan_held(const bc_grid& g, bc_scan_args& a, int64_t region_id, int avoid_clear, int allow_free_paths,
              int has_visit, int64_t visit_r, int64_t visit_c) {
    set_rules(a, region_id, avoid_clear, allow_free_paths, has_visit, visit_r, visit_c);
    // Taken after the argument checks and kept until the scan has returned, so the grid is read
    // only under the hold.
    bc_grid_hold::Read hold(g);
    held(hold);
    return bc_free_scan_run(g, a) ? 1 : 0;
}

// The shape's geometry in `a`.
void set_shape(bc_scan_args& a, const bc_free_shape& shape) {
    a.reach = shape.reach;
    a.check_radius = shape.check_radius;
    a.body_radius = shape.body_radius;
    a.use_body_cells = shape.use_body_cells;
    // Borrowed, not copied: the shape must stay alive as long as `a` is used.
    a.body_cells = &shape.body;
}

}  // namespace

extern "C" {

int bc_grid_free_scan(const bc_grid* g, int64_t row, int64_t col, int64_t reach,
                      int64_t check_radius, const int64_t* body_cells, int64_t n_body,
                      int64_t body_radius, int use_body_cells, int64_t region_id,
                      int avoid_clear, int allow_free_paths, int has_visit, int64_t visit_r,
                      int64_t visit_c) {
    return bc_kernel::guarded<int>([&]() -> int {
        check_grid(g);
        // Checked even when use_body_cells is 0, so a bad array is refused although it would not
        // be read.
        check_array(body_cells, n_body, 2);
        bc_scan_args a;
        a.row = row;
        a.col = col;
        a.reach = reach;
        a.check_radius = check_radius;
        a.body_radius = body_radius;
        a.use_body_cells = flag(use_body_cells);
        // Declared outside the condition because `a` keeps a pointer to it, which must stay valid
        // until scan_held returns.
        bc_body_set body;
        if (a.use_body_cells) body = bc_body_set(body_cells, n_body);
        a.body_cells = &body;
        return scan_held(*g, a, region_id, avoid_clear, allow_free_paths, has_visit, visit_r, visit_c);
    });
}

int bc_free_shape_new(const int64_t* body_cells, int64_t n_body, int64_t body_radius, int use_body_cells,
                      int64_t reach, int64_t check_radius, bc_free_shape** out) {
    return bc_kernel::guarded<int>([&]() -> int {
        check_array(body_cells, n_body, 2);
        if (!out) bc_kernel::refuse(BC_ERR_ARGUMENT);
        // Owned here until release(), so a refusal or failed allocation on the way frees the shape
        // and leaves *out untouched. Afterwards the caller owns it and gives it back through
        // bc_free_shape_free.
        auto shape = std::make_unique<bc_free_shape>();
        shape->use_body_cells = flag(use_body_cells);
        shape->body_radius = body_radius;
        shape->reach = reach;
        shape->check_radius = check_radius;
        if (shape->use_body_cells) {
            shape->body = bc_body_set(body_cells, n_body);
            // Done once here so that scans with this shape can look body cells up by index; for a
            // reach outside 0..64 no mask is made and they search the sorted list.
            shape->body.index_square(reach);
        }
        *out = shape.release();
        return BC_OK;
    });
}

// Deleting a null shape does nothing.
void bc_free_shape_free(bc_free_shape* shape) { delete shape; }

int bc_grid_free_scan_shape(const bc_grid* g, const bc_free_shape* shape, int64_t row, int64_t col,
                            int64_t region_id, int avoid_clear, int allow_free_paths, int has_visit,
                            int64_t visit_r, int64_t visit_c, int8_t* witness) {
    return bc_kernel::guarded<int>([&]() -> int {
        check_grid(g);
        if (!shape) bc_kernel::refuse(BC_ERR_ARGUMENT);
        bc_scan_args a;
        a.row = row;
        a.col = col;
        set_shape(a, *shape);
        // The caller's two bytes, read before the scan and rewritten when a cell of the square
        // refuses. Null does without, and BC_WITNESS_NONE in the first byte says that nothing is
        // noted yet.
        a.witness = witness;
        return scan_held(*g, a, region_id, avoid_clear, allow_free_paths, has_visit, visit_r, visit_c);
    });
}

int bc_grid_free_scan_shape_many(const bc_grid* g, const bc_free_shape* shape, const int64_t* cells, int64_t n,
                                 int64_t region_id, int avoid_clear, int allow_free_paths, int has_visit,
                                 int64_t visit_r, int64_t visit_c, uint8_t* out) {
    return bc_kernel::guarded<int>([&]() -> int {
        check_grid(g);
        check_array(cells, n, 2);
        // With n = 0 nothing is written, so a null out is accepted then.
        if (!shape || (n > 0 && !out)) bc_kernel::refuse(BC_ERR_ARGUMENT);
        bc_scan_args a;
        set_shape(a, *shape);
        set_rules(a, region_id, avoid_clear, allow_free_paths, has_visit, visit_r, visit_c);
        // One hold and one check of the rules serve the whole batch; only the anchor changes
        // between scans.
        bc_grid_hold::Read hold(*g);
        held(hold);
        for (int64_t i = 0; i < n; ++i) {
            a.row = cells[2 * i];
            a.col = cells[2 * i + 1];
            out[i] = bc_free_scan_run(*g, a) ? 1 : 0;
        }
        return BC_OK;
    });
}

int64_t bc_grid_edge_ok_cells(const bc_grid* g, int64_t m, int64_t** cells_out) {
    return bc_kernel::guarded<int64_t>([&]() -> int64_t {
        check_grid(g);
        if (!cells_out) bc_kernel::refuse(BC_ERR_ARGUMENT);
        bc_grid_hold::Read hold(*g);
        held(hold);
        // A reference into the grid's memo, so it is used only while the hold lasts.
        const std::vector<uint8_t>& edge = edge_layer(*g, m);
        std::vector<int64_t> flat;
        // Row by row, so the list comes out sorted by row, then column. The cell's own diamond bit
        // is asked as well, since the edge layer speaks only of the cells m away.
        for (int64_t r = 0; r < g->dim; ++r)
            for (int64_t c = 0; c < g->dim; ++c)
                if (g->diamond[g->at(r, c)] && edge[g->at(r, c)]) {
                    flat.push_back(r);
                    flat.push_back(c);
                }
        return list_out(flat, cells_out);
    });
}

int64_t bc_grid_body_edge_ok_cells(const bc_grid* g, const int64_t* body, int64_t n_body,
                                   int64_t m, int64_t** cells_out) {
    return bc_kernel::guarded<int64_t>([&]() -> int64_t {
        check_grid(g);
        check_array(body, n_body, 2);
        if (!cells_out) bc_kernel::refuse(BC_ERR_ARGUMENT);
        // Depends on the arguments alone, so it is worked out before the grid is held.
        const bc_body_box box = bc_box_of(body, n_body);
        bc_grid_hold::Read hold(*g);
        held(hold);
        // The edge test of every frame cell (it fails off the frame), then four look-ups an
        // anchor: bc_body_edge_ok without testing each corner's eight probes again.
        const std::vector<uint8_t>& edge = edge_layer(*g, m);
        const auto edge_at = [&](int64_t r, int64_t c) { return g->in_frame(r, c) && edge[g->at(r, c)]; };
        std::vector<int64_t> flat;
        for (int64_t r = 0; r < g->dim; ++r) {
            // Saturated, so extreme offsets in the body end up off the frame, where edge_at says
            // no, instead of wrapping round into it.
            const int64_t ra = sat_add(r, box.r0), rb = sat_add(r, box.r1);
            for (int64_t c = 0; c < g->dim; ++c) {
                const int64_t ca = sat_add(c, box.c0), cb = sat_add(c, box.c1);
                // The anchor itself must lie in the diamond too: the corners say nothing about it
                // when the box does not touch it.
                if (g->diamond[g->at(r, c)] && edge_at(ra, ca) && edge_at(ra, cb) && edge_at(rb, ca) &&
                    edge_at(rb, cb)) {
                    flat.push_back(r);
                    flat.push_back(c);
                }
            }
        }
        return list_out(flat, cells_out);
    });
}

}  // extern "C"
