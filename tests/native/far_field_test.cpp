// The farthest-first spot field against a plain reference: every distance a full scan of the
// placed centres, the queue an unsorted list searched for its least entry on every pop.
#include "bc_far_field.h"
#include "kernel_world.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <tuple>

using namespace kernel_world;

namespace {

using Entry = std::tuple<int64_t, int64_t, int64_t>;  // (minus distance, row, col)

int64_t cheb(Cell a, Cell b) {
    return std::max(std::llabs(a.first - b.first), std::llabs(a.second - b.second));
}

struct TakeArgs {
    std::vector<Cell> ngc;
    std::vector<Cell> body{{0, 0}};
    int64_t reach = 1, check_radius = 1, edge_margin = 2, region_id = 1;
    bool avoid_clear = true;
    double min_dist = 0.0;
};

std::vector<int64_t> flat(const std::vector<Cell>& cells) {
    std::vector<int64_t> out;
    for (const Cell& c : cells) out.insert(out.end(), {c.first, c.second});
    return out;
}

struct ReferenceField {
    explicit ReferenceField(int64_t f) : far(f) {}
    int64_t far;
    std::vector<Cell> order;
    std::vector<Entry> queue;
    std::map<Cell, int64_t> stamp;

    int64_t distance(Cell c) const {
        int64_t best = far;
        for (const Cell& o : order) best = std::min(best, cheb(c, o));
        return best;
    }
    int64_t since(Cell c, size_t prev, int64_t cached) const {
        for (size_t i = prev; i < order.size(); ++i) cached = std::min(cached, cheb(c, order[i]));
        return cached;
    }
    void push(Cell c, int64_t key, int64_t st) {
        queue.emplace_back(key, c.first, c.second);
        stamp[c] = st;
    }
    Entry pop() {
        const auto it = std::min_element(queue.begin(), queue.end());
        const Entry e = *it;
        queue.erase(it);
        return e;
    }

    // The draw, written from its rules; the grid answers the edge and free-space tests.
    std::optional<Cell> take_free(const bc_grid* g, const TakeArgs& a) {
        const std::set<Cell> ngc(a.ngc.begin(), a.ngc.end());
        const auto body = flat(a.body);
        int64_t* edge = nullptr;
        const int64_t n_edge =
            bc_grid_body_edge_ok_cells(g, body.data(), a.body.size(), a.edge_margin, &edge);
        std::set<Cell> edge_ok;
        for (int64_t i = 0; i < n_edge; ++i) edge_ok.insert({edge[2 * i], edge[2 * i + 1]});
        bc_free(edge);
        const auto now = static_cast<int64_t>(order.size());
        std::vector<Entry> deferred;
        std::optional<Cell> result;
        while (!queue.empty()) {
            const Entry e = pop();
            const Cell cell{std::get<1>(e), std::get<2>(e)};
            const int64_t cached = -std::get<0>(e);
            const int64_t s = stamp.count(cell) ? stamp[cell] : 0;
            if (s != now) {
                const int64_t actual = since(cell, s, cached);
                stamp[cell] = now;
                if (actual < cached) {
                    queue.emplace_back(-actual, cell.first, cell.second);
                    continue;
                }
            }
            if (a.min_dist > static_cast<double>(cached)) {
                deferred.push_back(e);
                break;
            }
            if (bc_grid_get(g, cell.first, cell.second) & PLACED) continue;
            if (ngc.count(cell) || !edge_ok.count(cell)) {
                deferred.push_back(e);
                continue;
            }
            if (bc_grid_free_scan(g, cell.first, cell.second, a.reach, a.check_radius,
                                  body.data(), a.body.size(), 0, 1, a.region_id, a.avoid_clear,
                                  0, 0, 0, 0) == 1) {
                result = cell;
                break;
            }
            deferred.push_back(e);
        }
        queue.insert(queue.end(), deferred.begin(), deferred.end());
        return result;
    }

    // (key, row, col, stamp) of every queued entry in pop order.
    std::vector<int64_t> snapshot() const {
        std::vector<Entry> sorted = queue;
        std::sort(sorted.begin(), sorted.end());
        std::vector<int64_t> out;
        for (const auto& [k, r, c] : sorted) out.insert(out.end(), {k, r, c, stamp.at({r, c})});
        return out;
    }
};

class Field {
public:
    Field(int64_t bucket, int64_t far) : f_(bc_far_field_new(bucket, far)) {}
    ~Field() { bc_far_field_free(f_); }
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;
    bc_far_field* get() const { return f_; }

    int64_t distance(Cell c) const {
        int64_t d = -1;
        EXPECT_EQ(bc_far_field_distance(f_, c.first, c.second, &d), BC_OK);
        return d;
    }
    std::optional<Cell> take_free(const bc_grid* g, const TakeArgs& a) {
        const auto ngc = flat(a.ngc), body = flat(a.body);
        int64_t out[2] = {0, 0};
        const int rc = bc_far_field_take_free(f_, g, ngc.data(), a.ngc.size(), body.data(),
                                              a.body.size(), a.reach, a.check_radius,
                                              a.edge_margin, a.region_id, a.avoid_clear,
                                              a.min_dist, out);
        EXPECT_GE(rc, 0);
        if (rc != 1) return std::nullopt;
        return Cell{out[0], out[1]};
    }
    // The same draw with the no-go cells handed over first and kept by the field.
    std::optional<Cell> take_free_kept(const bc_grid* g, const TakeArgs& a) {
        const auto ngc = flat(a.ngc), body = flat(a.body);
        EXPECT_EQ(bc_far_field_set_no_go(f_, ngc.data(), a.ngc.size()), BC_OK);
        return take_kept(g, a);
    }
    // A draw against the no-go cells the field holds now.
    std::optional<Cell> take_kept(const bc_grid* g, const TakeArgs& a) {
        const auto body = flat(a.body);
        int64_t out[2] = {0, 0};
        const int rc = bc_far_field_take_free_kept(f_, g, body.data(), a.body.size(), a.reach,
                                                   a.check_radius, a.edge_margin, a.region_id,
                                                   a.avoid_clear, a.min_dist, out);
        EXPECT_GE(rc, 0);
        if (rc != 1) return std::nullopt;
        return Cell{out[0], out[1]};
    }
    std::vector<int64_t> snapshot() const {
        int64_t* entries = nullptr;
        const int64_t n = bc_far_field_queue(f_, &entries);
        std::vector<int64_t> out(entries, entries + 4 * std::max<int64_t>(n, 0));
        bc_free(entries);
        return out;
    }

private:
    bc_far_field* f_;
};

// The spot supply's start: seeds placed, then every candidate queued at its distance, cell
// by cell or (`batch`) in one push_measured call.
void seed_both(Field& f, ReferenceField& ref, const std::vector<Cell>& seeds,
               const std::vector<Cell>& candidates, bool batch = false) {
    for (const Cell& s : seeds) {
        ASSERT_EQ(bc_far_field_add_placed(f.get(), s.first, s.second), BC_OK);
        ref.order.push_back(s);
    }
    const int64_t n = bc_far_field_order_len(f.get());
    ASSERT_EQ(n, static_cast<int64_t>(ref.order.size()));
    if (batch) {
        const auto cells = flat(candidates);
        ASSERT_EQ(bc_far_field_push_measured(f.get(), cells.data(), candidates.size()), BC_OK);
    }
    for (const Cell& c : candidates) {
        if (!batch) {
            ASSERT_EQ(bc_far_field_push_candidate(f.get(), c.first, c.second, -f.distance(c), n),
                      BC_OK);
        }
        ref.push(c, -ref.distance(c), n);
    }
}

std::string show(const std::optional<Cell>& c) {
    return c ? "(" + std::to_string(c->first) + "," + std::to_string(c->second) + ")" : "none";
}

TEST(FarField, RingSearchEqualsFullScan) {
    std::mt19937 rng(7);
    const std::vector<std::pair<int64_t, int64_t>> shapes = {{8, 64}, {3, 10}, {5, 64}, {1, 4}};
    for (const auto& [bucket, far] : shapes) {
        Field f(bucket, far);
        ReferenceField ref{far};
        for (int k = 0; k < 40; ++k) {
            const Cell c{1 + rng() % 200, 1 + rng() % 200};
            ASSERT_EQ(bc_far_field_add_placed(f.get(), c.first, c.second), BC_OK);
            ref.order.push_back(c);
            for (int q = 0; q < 25; ++q) {
                const Cell p{1 + rng() % 220, 1 + rng() % 220};
                ASSERT_EQ(f.distance(p), ref.distance(p)) << bucket << " " << far;
            }
        }
    }
}

TEST(FarField, DistanceCapAndRefresh) {
    Field f(8, 64);
    EXPECT_EQ(f.distance({500, 500}), 64);
    ASSERT_EQ(bc_far_field_add_placed(f.get(), 10, 10), BC_OK);
    EXPECT_EQ(f.distance({13, 11}), 3);
    EXPECT_EQ(f.distance({80, 10}), 64);
    ASSERT_EQ(bc_far_field_add_placed(f.get(), 40, 40), BC_OK);
    int64_t d = 0;
    EXPECT_EQ(bc_far_field_distance_since(f.get(), 41, 41, 2, 17, &d), BC_OK);
    EXPECT_EQ(d, 17);
    EXPECT_EQ(bc_far_field_distance_since(f.get(), 41, 41, 1, 17, &d), BC_OK);
    EXPECT_EQ(d, 1);
    EXPECT_EQ(bc_far_field_distance_since(f.get(), 13, 11, 0, 99, &d), BC_OK);
    EXPECT_EQ(d, 3);  // no cap on a refresh
    EXPECT_EQ(bc_far_field_distance_since(f.get(), 41, 41, 3, 17, &d), BC_ERR_VALUE);
    EXPECT_EQ(bc_far_field_distance_since(f.get(), 41, 41, -1, 17, &d), BC_ERR_OVERFLOW);
    EXPECT_EQ(bc_far_field_push_candidate(f.get(), 1, 1, -5, -1), BC_ERR_OVERFLOW);
    EXPECT_EQ(bc_far_field_heap_len(f.get()), 0);

    // Centres and cells at the ends of the coordinate range, with one-cell buckets.
    Field edge(1, 4);
    ASSERT_EQ(bc_far_field_add_placed(edge.get(), INT64_MAX, INT64_MAX), BC_OK);
    ASSERT_EQ(bc_far_field_add_placed(edge.get(), INT64_MIN, INT64_MIN), BC_OK);
    EXPECT_EQ(edge.distance({INT64_MAX, INT64_MAX}), 0);
    EXPECT_EQ(edge.distance({INT64_MAX - 2, INT64_MAX}), 2);
    EXPECT_EQ(edge.distance({INT64_MIN + 1, INT64_MIN}), 1);
    EXPECT_EQ(edge.distance({0, 0}), 4);

    Field zero(0, 64);
    EXPECT_EQ(bc_far_field_add_placed(zero.get(), 1, 1), BC_ERR_VALUE);
    EXPECT_EQ(bc_far_field_order_len(zero.get()), 0);
    EXPECT_EQ(zero.distance({1, 1}), 64);
}

World open_zone() {
    std::vector<std::string> rows(22, std::string(22, ' '));
    for (int r = 1; r < 21; ++r)
        for (int c = 1; c < 21; ++c) rows[r][c] = '.';
    return World::draw(rows);
}

TEST(FarField, TieOrderFloorDeadAndRequeue) {
    World w = open_zone();
    w.flags[w.at(10, 10)] |= PLACED;  // a dead candidate
    Grid g(w);
    Field f(8, 64);
    ReferenceField ref{64};
    seed_both(f, ref, {}, {{12, 5}, {5, 12}, {5, 9}, {10, 10}, {15, 15}});
    // All at the cap: smaller row first, then smaller column.
    EXPECT_EQ(show(f.take_free(g.get(), {})), "(5,9)");
    ASSERT_EQ(bc_far_field_add_placed(f.get(), 5, 9), BC_OK);
    // Every stale key is re-measured and re-queued before the farthest one is taken.
    EXPECT_EQ(show(f.take_free(g.get(), {})), "(15,15)");
    const auto left = f.snapshot();
    EXPECT_EQ(left, (std::vector<int64_t>{-7, 12, 5, 1, -5, 10, 10, 1, -3, 5, 12, 1}));
    // A floor above the farthest exact distance: nothing, and the queue stays as it was.
    TakeArgs high;
    high.min_dist = 7.5;
    EXPECT_EQ(show(f.take_free(g.get(), high)), "none");
    EXPECT_EQ(f.snapshot(), left);
    high.min_dist = 7.0;
    EXPECT_EQ(show(f.take_free(g.get(), high)), "(12,5)");
    EXPECT_EQ(bc_far_field_heap_len(f.get()), 2);
    // The placed cell (10, 10) is dropped for good on the way to (5, 12).
    EXPECT_EQ(show(f.take_free(g.get(), {})), "(5,12)");
    EXPECT_EQ(bc_far_field_heap_len(f.get()), 0);
    // An empty queue.
    Field empty(8, 64);
    EXPECT_EQ(show(empty.take_free(g.get(), {})), "none");
}

TEST(FarField, RejectedCandidatesReturnWithTheirKeys) {
    World w = open_zone();
    w.flags[w.at(8, 9)] |= CLEAR;   // (8, 8) with a two-cell body: avoid_clear
    w.region[w.at(4, 4)] = 2;       // (4, 4): another zone
    Grid g(w);
    Field f(8, 64);
    ReferenceField ref{64};
    seed_both(f, ref, {{11, 11}}, {{2, 2}, {4, 4}, {8, 8}, {17, 17}, {18, 3}});
    TakeArgs a;
    a.body = {{0, 0}, {0, 1}};
    a.ngc = {{18, 3}};
    // (2, 2) fails the edge margin, (18, 3) is no-go, (4, 4) is in zone 2; (8, 8) fails clear.
    EXPECT_EQ(show(f.take_free(g.get(), a)), show(ref.take_free(g.get(), a)));
    EXPECT_EQ(f.snapshot(), ref.snapshot());
    EXPECT_EQ(bc_far_field_heap_len(f.get()), 4);
}

// A long mixed script of draws, placements and re-queues on a zone with obstacles, checked
// draw by draw and queue by queue against the reference.
TEST(FarField, MixedScriptMatchesReference) {
    std::mt19937 rng(99);
    for (int round = 0; round < 6; ++round) {
        World w = open_zone();
        for (int k = 0; k < 30; ++k) {
            const size_t i = w.at(1 + rng() % 20, 1 + rng() % 20);
            w.flags[i] |= (k % 3 == 0) ? (PLACED | SOLID) : (k % 3 == 1) ? CLEAR : FREE_PATHS;
        }
        for (int k = 0; k < 10; ++k) w.region[w.at(1 + rng() % 20, 1 + rng() % 20)] = 2;
        Grid g(w);
        Field f(round % 2 ? 3 : 8, round % 3 ? 64 : 9);
        ReferenceField ref{round % 3 ? 64 : 9};
        std::vector<Cell> seeds, candidates;
        for (int k = 0; k < 2; ++k) seeds.emplace_back(1 + rng() % 20, 1 + rng() % 20);
        for (int r = 1; r <= 20; ++r)
            for (int c = 1; c <= 20; ++c)
                if (rng() % 3 == 0) candidates.emplace_back(r, c);
        // Odd rounds queue in one call and draw against the no-go cells the field keeps.
        const bool kept = round % 2 == 1;
        seed_both(f, ref, seeds, candidates, kept);
        for (int step = 0; step < 60; ++step) {
            SCOPED_TRACE("round " + std::to_string(round) + " step " + std::to_string(step));
            TakeArgs a;
            // A lone cell, a small corner, and a body wider than the check that it reaches.
            a.body = step % 5 == 3 ? std::vector<Cell>{{0, 0}, {2, 1}, {-1, 2}, {1, -2}}
                     : step % 2    ? std::vector<Cell>{{0, 0}}
                                   : std::vector<Cell>{{0, 0}, {1, 0}, {0, -1}};
            a.reach = step % 5 == 3 ? 2 : 1;
            a.check_radius = step % 3 == 0 ? 0 : 1;
            a.avoid_clear = step % 4 != 0;
            a.min_dist = step % 7 == 6 ? 4.5 : 0.0;
            for (int k = 0; k < 3; ++k) a.ngc.emplace_back(1 + rng() % 20, 1 + rng() % 20);
            // Now and then a no-go cell far off the zone, or one off the frame: the kept cells
            // are searched by halves, or by bits over a box that reaches past the frame.
            if (step % 6 == 5) a.ngc.emplace_back(int64_t{1} << 50, -(int64_t{1} << 50));
            if (step % 6 == 2) a.ngc.emplace_back(-3, 0);
            const auto got = kept ? f.take_free_kept(g.get(), a) : f.take_free(g.get(), a);
            ASSERT_EQ(show(got), show(ref.take_free(g.get(), a)));
            if (got && step % 5 != 4) {
                ASSERT_EQ(bc_far_field_add_placed(f.get(), got->first, got->second), BC_OK);
                ref.order.push_back(*got);
            }
            if (got && step % 5 == 4) {  // given back, as the spot supply's requeue does
                const int64_t n = bc_far_field_order_len(f.get());
                const int64_t cell[2] = {got->first, got->second};
                ASSERT_EQ(kept ? bc_far_field_push_measured(f.get(), cell, 1)
                               : bc_far_field_push_candidate(f.get(), got->first, got->second,
                                                             -f.distance(*got), n),
                          BC_OK);
                ref.push(*got, -ref.distance(*got), n);
            }
            ASSERT_EQ(f.snapshot(), ref.snapshot());
        }
    }
}

// Draws that change the edge margin and the body box from one to the next, and a diamond
// cut between two draws: the corner edge tests must follow each margin and the new shape.
TEST(FarField, EdgeTestsFollowMarginsBoxesAndANewDiamond) {
    struct Step {
        int64_t margin;
        std::vector<Cell> body;
        int64_t reach;
    };
    const std::vector<Step> steps = {
        {2, {{0, 0}}, 1},          {1, {{0, 0}, {2, 1}, {-1, 2}}, 2}, {3, {{0, 0}}, 1},
        {0, {{0, 0}, {1, -2}}, 2}, {2, {{0, 0}, {0, 2}}, 2},          {4, {{0, 0}}, 1},
    };
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "kept no-go cells" : "no-go cells each draw");
        World w = open_zone();
        Grid g(w);
        Field f(8, 64);
        ReferenceField ref{64};
        std::vector<Cell> candidates;
        for (int r = 1; r <= 20; ++r)
            for (int c = 1; c <= 20; ++c) candidates.emplace_back(r, c);
        seed_both(f, ref, {{10, 10}}, candidates, kept);
        for (int round = 0; round < 24; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            if (round == 12) {
                // A notch into the left side and a hole near the middle: a new shape.
                for (int r = 4; r < 14; ++r) w.diamond[w.at(r, 1)] = w.diamond[w.at(r, 2)] = 0;
                w.diamond[w.at(15, 15)] = 0;
                g.load(w);
            }
            const Step& s = steps[static_cast<std::size_t>(round) % steps.size()];
            TakeArgs a;
            a.body = s.body;
            a.reach = s.reach;
            a.edge_margin = s.margin;
            a.avoid_clear = false;
            const auto got = kept ? f.take_free_kept(g.get(), a) : f.take_free(g.get(), a);
            ASSERT_EQ(show(got), show(ref.take_free(g.get(), a)));
            if (got) {
                ASSERT_EQ(bc_far_field_add_placed(f.get(), got->first, got->second), BC_OK);
                ref.order.push_back(*got);
            }
            ASSERT_EQ(f.snapshot(), ref.snapshot());
        }
    }
}

TEST(FarField, RefusedTakeChangesNothing) {
    World w = open_zone();
    Grid g(w);
    Field f(8, 64);
    ReferenceField ref{64};
    seed_both(f, ref, {}, {{5, 5}, {6, 6}});
    int64_t out[2];
    const int64_t body[] = {0, 0};
    EXPECT_EQ(bc_far_field_take_free(f.get(), g.get(), nullptr, 0, body, 1, 1, 1, 2, 1, 2, 0.0,
                                     out),
              BC_ERR_ARGUMENT);
    EXPECT_EQ(bc_far_field_take_free(f.get(), nullptr, nullptr, 0, body, 1, 1, 1, 2, 1, 1, 0.0,
                                     out),
              BC_ERR_ARGUMENT);
    EXPECT_EQ(f.snapshot(), ref.snapshot());
}

}  // namespace

// The kept no-go cells stay with the field until replaced; a refused batch queues nothing.
TEST(FarField, KeptNoGoCellsAndBatchRefusals) {
    World w = open_zone();
    Grid g(w);
    Field f(8, 64);
    ReferenceField ref{64};
    seed_both(f, ref, {}, {{5, 5}, {5, 9}, {9, 5}}, true);
    const int64_t body[] = {0, 0};
    TakeArgs a;
    a.ngc = {{5, 5}, {5, 9}};
    EXPECT_EQ(show(f.take_free_kept(g.get(), a)), "(9,5)");
    ASSERT_EQ(bc_far_field_push_measured(f.get(), std::vector<int64_t>{9, 5}.data(), 1), BC_OK);
    // Still held: the draw without new cells skips them again.
    EXPECT_EQ(show(f.take_kept(g.get(), {})), "(9,5)");
    ASSERT_EQ(bc_far_field_set_no_go(f.get(), nullptr, 0), BC_OK);
    EXPECT_EQ(show(f.take_kept(g.get(), {})), "(5,5)");
    // Bad lists are refused and change nothing.
    const int64_t queued = bc_far_field_heap_len(f.get());
    EXPECT_EQ(bc_far_field_set_no_go(f.get(), nullptr, 1), BC_ERR_ARGUMENT);
    EXPECT_EQ(bc_far_field_push_measured(f.get(), nullptr, 2), BC_ERR_ARGUMENT);
    EXPECT_EQ(bc_far_field_push_measured(f.get(), body, -1), BC_ERR_ARGUMENT);
    EXPECT_EQ(bc_far_field_heap_len(f.get()), queued);
    EXPECT_EQ(bc_far_field_push_measured(nullptr, nullptr, 0), BC_ERR_ARGUMENT);
    int64_t out[2];
    EXPECT_EQ(bc_far_field_take_free_kept(f.get(), g.get(), body, 1, 1, 1, 2, 1, 2, 0.0, out),
              BC_ERR_ARGUMENT);
    EXPECT_EQ(bc_far_field_take_free_kept(f.get(), g.get(), body, 1, 1, 1, 2, 1, 1, 0.0, nullptr),
              BC_ERR_ARGUMENT);
}
