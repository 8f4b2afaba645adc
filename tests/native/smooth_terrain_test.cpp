// Terrain smoothing against a plain reference that visits each cell's neighbours row by row
// and tallies them in an ordered map.
#include "bc_smooth_terrain.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Change = std::tuple<int64_t, int32_t, int32_t>;  // (tile index, terrain, variant)

// A level as parallel lists: entry p of each one describes cell p, whose position is cells[2p],
// cells[2p + 1]. Only the squares that are listed exist, so a level may have holes, repeated
// squares or cells outside dim. Tests may cut single lists short after filling them.
struct Level {
    int64_t dim = 0;
    std::vector<int64_t> cells;  // flat (row, col)
    std::vector<int64_t> idxs;
    std::vector<int32_t> terr, var;
    std::vector<uint8_t> barrier;

    // Counts from the coordinates alone, so it stays the same when a test shortens idxs, terr, var
    // or barrier.
    size_t size() const { return cells.size() / 2; }
    void add(int64_t r, int64_t c, int32_t t, int32_t v, bool b) {
        cells.insert(cells.end(), {r, c});
        // The coordinates are already in, so size() counts the new cell: the first gets 17, the
        // second 27. No tile index equals its list position, which makes a mix-up of the two show
        // in the results.
        idxs.push_back(static_cast<int64_t>(size()) * 10 + 7);
        terr.push_back(t);
        var.push_back(v);
        barrier.push_back(b);
    }
};

// Characters of a drawn level: ' ' not in the list, '~' water, 'a' (1, 0), 'b' (2, 0),
// 'c' (3, 0), 'v' (1, 1): terrain of 'a' with another variant, 'B' barrier (2, 0),
// 'A' barrier (1, 0).
Level draw(const std::vector<std::string>& rows) {
    Level l;
    // The side is the number of rows, so a drawing needs rows no longer than that if its cells are
    // to lie inside the square.
    l.dim = static_cast<int64_t>(rows.size());
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c) {
            const char ch = rows[r][c];
            if (ch == ' ') continue;
            const int32_t t = ch == '~' ? 0 : ch == 'a' || ch == 'v' || ch == 'A' ? 1
                              : ch == 'b' || ch == 'B' ? 2 : 3;
            l.add(r, c, t, ch == 'v' ? 1 : 0, ch == 'A' || ch == 'B');
        }
    return l;
}

// Returns the changes pass by pass and, within a pass, in list order. The tests compare whole
// vectors, so this order is part of what native() has to match.
std::vector<Change> reference(const Level& in, uint64_t iters) {
    std::map<std::pair<int64_t, int64_t>, size_t> pos;
    for (size_t p = 0; p < in.size(); ++p) {
        const int64_t r = in.cells[2 * p], c = in.cells[2 * p + 1];
        // Only cells inside the square can be found as neighbours. Assignment lets a later entry
        // for the same square replace the earlier one.
        if (r >= 0 && r < in.dim && c >= 0 && c < in.dim) pos[{r, c}] = p;
    }
    std::vector<int32_t> terr = in.terr, var = in.var;
    std::vector<Change> out;
    for (uint64_t pass = 0; pass < iters; ++pass) {
        // Changes wait here until the whole pass is judged, so each cell sees its neighbours as
        // they were when the pass began. Writing them at once would make the result depend on list
        // order.
        std::vector<std::tuple<size_t, int32_t, int32_t>> pending;
        for (size_t p = 0; p < in.size(); ++p) {
            // Barriers are skipped only as cells to change; the neighbour lookup below does not
            // test barrier, so they still count for others.
            if (terr[p] == 0 || in.barrier[p]) continue;
            std::map<std::pair<int32_t, int32_t>, int> tally;
            for (int64_t dr = -1; dr <= 1; ++dr)
                for (int64_t dc = -1; dc <= 1; ++dc) {
                    if (dr == 0 && dc == 0) continue;
                    const auto it = pos.find({in.cells[2 * p] + dr, in.cells[2 * p + 1] + dc});
                    if (it == pos.end() || terr[it->second] == 0) continue;
                    ++tally[{terr[it->second], var[it->second]}];
                }
            if (tally.empty()) continue;
            auto dom = tally.begin();
            // The strict comparison keeps the smallest (terrain, variant) pair on a tie. A tie
            // cannot reach the result: with at most eight neighbours, two pairs cannot both have
            // the five needed below.
            for (auto it = tally.begin(); it != tally.end(); ++it)
                if (it->second > dom->second) dom = it;
            const auto own = tally.find({terr[p], var[p]});
            const int own_tally = own == tally.end() ? 0 : own->second;
            // With neighbours a 2, c 1, b 5 an 'a' cell becomes 'b'; with a 3, b 5 it stays. The
            // two limits together also mean the dominant pair is never the cell's own, so each
            // change listed is a real one.
            if (own_tally < 3 && dom->second >= 5)
                pending.emplace_back(p, dom->first.first, dom->first.second);
        }
        for (const auto& [p, t, v] : pending) {
            terr[p] = t;
            var[p] = v;
            out.emplace_back(in.idxs[p], t, v);
        }
    }
    return out;
}

// Runs the library and unpacks its result. A negative return is an error code; otherwise it is the
// number of changes, each stored in out as three int64_t values: tile index, terrain, variant.
std::vector<Change> native(const Level& l, uint64_t iters, int64_t* status = nullptr) {
    int64_t* out = nullptr;
    // Each list is passed with its own length, which lets a test shorten one list and check how
    // that is reported.
    const int64_t n = bc_smooth_terrain(l.dim, l.cells.data(), l.size(), l.idxs.data(),
                                        l.idxs.size(), l.terr.data(), l.terr.size(),
                                        l.var.data(), l.var.size(), l.barrier.data(),
                                        l.barrier.size(), iters, &out);
    if (status) *status = n < 0 ? n : BC_OK;
    std::vector<Change> changes;
    for (int64_t k = 0; k < n; ++k)
        changes.emplace_back(out[3 * k], static_cast<int32_t>(out[3 * k + 1]),
                             static_cast<int32_t>(out[3 * k + 2]));
    // Without changes, after an error as well as after a plain zero, no buffer may be handed back.
    if (n <= 0) {
        EXPECT_EQ(out, nullptr);
    }
    bc_free(out);
    return changes;
}

// The centre cell of a 3 x 3 patch drawn in the middle of a 5 x 5 level.
struct Patch {
    const char* name;
    std::vector<std::string> rows;
    bool centre_changes;
    int32_t terr = 0, var = 0;  // the centre's new pair
};

TEST(SmoothTerrain, PatchesAroundTheThresholds) {
    const std::vector<Patch> patches = {
        {"own 3, dominant 5: kept", {"aab", "aab", "bbb"}, false},
        {"own 2, dominant 5: changes", {"aab", "cab", "bbb"}, true, 2, 0},
        {"own 0, dominant 4: kept", {"bbb", "bac", "ccc"}, false},
        {"own 0, dominant 4 beside water: kept", {"bb~", "bab", "ccc"}, false},
        {"water neighbours do not count", {"bb~", "bab", "b~~"}, true, 2, 0},
        {"holes in the list do not count", {"bb ", "ba ", "bb "}, true, 2, 0},
        {"barrier neighbours count", {"BBb", "bab", "ccc"}, true, 2, 0},
        {"a barrier cell never changes", {"bbb", "bAb", "bbb"}, false},
        {"a water cell never changes", {"bbb", "b~b", "bbb"}, false},
        {"only the variant changes", {"vvv", "vac", "vcc"}, true, 1, 1},
        {"own terrain with another variant is not own", {"vvv", "vav", "aac"}, true, 1, 1},
    };
    for (const Patch& p : patches) {
        SCOPED_TRACE(p.name);
        // The blank border puts the patch centre at (2, 2), and blanks are not listed, so the
        // patch cells have only each other as neighbours.
        std::vector<std::string> rows = {"     ", " " + p.rows[0] + " ", " " + p.rows[1] + " ",
                                         " " + p.rows[2] + " ", "     "};
        const Level l = draw(rows);
        // Holes shift list positions, so the centre is searched for: it is entry 4 in a full patch
        // but entry 3 in the one with holes. The search ends because every patch draws its centre.
        size_t centre = 0;
        while (l.cells[2 * centre] != 2 || l.cells[2 * centre + 1] != 2) ++centre;
        const auto got = native(l, 1);
        EXPECT_EQ(got, reference(l, 1));
        bool found = false;
        for (const auto& [idx, t, v] : got) {
            if (idx != l.idxs[centre]) continue;
            found = true;
            EXPECT_EQ(t, p.terr);
            EXPECT_EQ(v, p.var);
        }
        EXPECT_EQ(found, p.centre_changes);
    }
}

Level random_level(std::mt19937& rng, int side, int kinds) {
    Level l;
    l.dim = side;
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) {
            if (rng() % 13 == 0) continue;  // a hole in the list
            const int k = static_cast<int>(rng() % kinds);
            // Maps k to a pair: 0 to (1, 0), 1 to (2, 0), 2 to (1, 1), 3 to (2, 1). About a third
            // of the k == 0 cells become water instead.
            l.add(r, c, k == 0 && rng() % 3 == 0 ? 0 : 1 + k % 2, k / 2, rng() % 17 == 0);
        }
    return l;
}

TEST(SmoothTerrain, RandomLevelsMatchReference) {
    std::mt19937 rng(17);
    for (int round = 0; round < 60; ++round) {
        // The three remainders vary side, kinds and passes separately: round 5 has side 17, four
        // kinds and two passes.
        Level l = random_level(rng, 12 + round % 7, 2 + round % 3);
        const uint64_t iters = 1 + round % 4;
        const auto got = native(l, iters);
        ASSERT_EQ(got, reference(l, iters)) << "round " << round;
    }
}

TEST(SmoothTerrain, ACellChangingInTwoPassesIsListedTwice) {
    // In pass one (2, 2) has c 5, b 2, a 1 around it and turns to c. Its neighbours (1, 2), (3, 1)
    // and (3, 3) still count it as b, reach b 5 and turn to b. In pass two (2, 2) then sees b 5
    // and turns back.
    const Level l = draw({"cbcba", "abcac", "bbbcb", "acccb", "cbbba"});
    // Row times five plus column is the list position only because this drawing has no blanks.
    const auto id = [&](int64_t r, int64_t c) { return l.idxs[r * 5 + c]; };
    const std::vector<Change> want = {{id(1, 2), 2, 0}, {id(2, 2), 3, 0}, {id(3, 1), 2, 0},
                                      {id(3, 3), 2, 0}, {id(2, 2), 2, 0}, {id(3, 2), 2, 0}};
    EXPECT_EQ(native(l, 2), want);
    EXPECT_EQ(reference(l, 2), want);
}

TEST(SmoothTerrain, ListsAndPasses) {
    const Level l = draw({"     ", " bbb ", " bab ", " bbb ", "     "});
    EXPECT_TRUE(native(l, 0).empty());
    // The cell changes once; later passes find nothing more to do.
    EXPECT_EQ(native(l, 3), (std::vector<Change>{{l.idxs[4], 2, 0}}));
    // Cells outside the square are smoothed themselves but are nobody's neighbour.
    Level out = l;
    out.add(-1, 2, 3, 0, false);
    EXPECT_EQ(native(out, 2), reference(out, 2));
    // So are cells at the ends of the coordinate range, whose neighbours cannot be formed.
    Level extreme = l;
    // Compared with native(l, 2) and not with reference(), which would overflow when it adds an
    // offset to these coordinates.
    extreme.add(INT64_MAX, INT64_MIN, 3, 0, false);
    extreme.add(INT64_MIN, INT64_MAX, 3, 0, false);
    EXPECT_EQ(native(extreme, 2), native(l, 2));
    // Short lists: refused only when a missing entry is needed.
    Level short_terr = l;
    short_terr.terr.pop_back();
    int64_t status = 0;
    EXPECT_TRUE(native(short_terr, 1, &status).empty());
    EXPECT_EQ(status, BC_ERR_SHORT);
    Level short_idx = l;
    short_idx.idxs.resize(4);  // the changing cell is the fifth
    EXPECT_TRUE(native(short_idx, 1, &status).empty());
    EXPECT_EQ(status, BC_ERR_SHORT);
    short_idx.idxs = l.idxs;
    short_idx.idxs.pop_back();  // the last cell never changes
    EXPECT_EQ(native(short_idx, 1, &status).size(), 1u);
    EXPECT_EQ(status, BC_OK);
    // A square listed twice is held by its later entry, for its neighbours.
    Level twice = l;
    // Both entries for (2, 2) are still judged in their own right: each sees b 7 and a 1, the a
    // coming from the later entry for (1, 1), and each is listed as a change.
    twice.add(2, 2, 3, 0, false);
    twice.add(1, 1, 1, 0, false);
    EXPECT_EQ(native(twice, 2), reference(twice, 2));
    Level bad = l;
    bad.barrier[0] = 2;
    native(bad, 1, &status);
    EXPECT_EQ(status, BC_ERR_ARGUMENT);
}

TEST(SmoothTerrain, ShortVariantAndBarrierListsAreRefusedOnlyWhenAnEntryIsNeeded) {
    // The last cell listed is added by each case; its entries are cut from the lists.
    struct Case {
        const char* what;
        int64_t r, c;
        int32_t terr;
        bool cut_var, cut_barrier;
        int64_t status;
    };
    const std::vector<Case> cases = {
        {"the variant of a counted neighbour", 3, 3, 2, true, false, BC_ERR_SHORT},
        {"the own variant of a cell counting a barrier neighbour", 4, 5, 1, true, false, BC_ERR_SHORT},
        {"the variant of a land cell nobody counts", -5, -5, 2, true, false, BC_OK},
        {"the variant of water", 3, 3, 0, true, false, BC_OK},
        {"the barrier entry of a land cell", -5, -5, 2, false, true, BC_ERR_SHORT},
        {"the barrier entry of water", 3, 3, 0, false, true, BC_OK},
    };
    // (3, 3) is left blank beside the centre 'a', and (4, 5) touches only the barrier at (3, 4).
    // The centre has seven b neighbours already, so it changes in every accepted case and an empty
    // result can only mean refusal.
    const Level base = draw({"      ", " bbb  ", " bab  ", " bb B ", "      ", "      "});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Level l = base;
        l.add(k.r, k.c, k.terr, 0, false);
        // Must run before the lists are cut, since reference() indexes them for every cell without
        // checking their lengths.
        const std::vector<Change> whole = reference(l, 2);
        if (k.cut_var) l.var.pop_back();
        if (k.cut_barrier) l.barrier.pop_back();
        int64_t status = 0;
        const std::vector<Change> got = native(l, 2, &status);
        EXPECT_EQ(status, k.status);
        EXPECT_EQ(got, k.status == BC_OK ? whole : std::vector<Change>{});
    }
}

}  // namespace
