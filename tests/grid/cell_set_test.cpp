// The bitset cell set and the flat cell map against std::set and std::map on scripted
// random changes over cells inside the dense square, on its edges and far outside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cell_print.hpp"
#include "grid/cell_array.hpp"
#include "grid/cell_set.hpp"
#include "grid/map_geometry.hpp"

using brimsolt::core::Cell;
using brimsolt::grid::map_geometry::MapGeometry;
using namespace brimsolt::grid::cell_set;

namespace {

// Cells drawn from a few bands: small areas in the square, its last rows and padded columns,
// and cells outside it on every side.
struct CellSource {
    std::mt19937 gen;
    explicit CellSource(unsigned seed) : gen(seed) {}
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); }
    Cell next() {
        switch (pick(0, 5)) {
            case 0: return {pick(0, 12), pick(0, 12)};
            case 1: return {pick(150, 160), pick(60, 70)};  // across a word boundary
            case 2: return {pick(DOMAIN_ROWS - 2, DOMAIN_ROWS + 1), pick(DOMAIN_COLS - 2, DOMAIN_COLS + 1)};
            case 3: return {pick(-3, 2), pick(-3, 2)};
            case 4: return {pick(-1000, 1000), pick(-1000, 1000)};
            default: return {pick(0, DOMAIN_ROWS - 1), pick(0, DOMAIN_COLS - 1)};
        }
    }
};

std::vector<Cell> walk(const CellSet& s) { return {s.begin(), s.end()}; }
std::vector<Cell> walk_each(const CellSet& s) {
    std::vector<Cell> out;
    s.for_each([&](Cell c) { out.push_back(c); });
    return out;
}
std::vector<Cell> walk(const std::set<Cell>& s) { return {s.begin(), s.end()}; }

void expect_same(const CellSet& got, const std::set<Cell>& want) {
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(got.empty(), want.empty());
    EXPECT_EQ(walk(got), walk(want));
    EXPECT_EQ(walk_each(got), walk(want));
    EXPECT_EQ(got.to_vector(), walk(want));
    EXPECT_TRUE(got == want);
    if (!want.empty()) {
        EXPECT_EQ(got.front(), *want.begin());
    }
}

std::set<Cell> std_op(const std::set<Cell>& a, const std::set<Cell>& b, char op) {
    std::set<Cell> out;
    auto at = std::inserter(out, out.end());
    if (op == '|') std::set_union(a.begin(), a.end(), b.begin(), b.end(), at);
    if (op == '&') std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), at);
    if (op == '-') std::set_difference(a.begin(), a.end(), b.begin(), b.end(), at);
    return out;
}

}  // namespace

TEST(CellSet, ChangesAnswerLikeAnOrderedSet) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        CellSource src(seed);
        CellSet got;
        std::set<Cell> want;
        for (int step = 0; step < 3000; ++step) {
            const Cell c = src.next();
            if (src.pick(0, 2) == 0) {
                EXPECT_EQ(got.erase(c), want.erase(c));
            } else {
                EXPECT_EQ(got.insert(c), want.insert(c).second);
            }
            EXPECT_EQ(got.contains(c), want.count(c) != 0);
            if (step % 500 == 0) expect_same(got, want);
        }
        expect_same(got, want);
        const CellSet copy = got;
        got.clear();
        expect_same(got, {});
        EXPECT_FALSE(got.contains(*want.begin()));
        expect_same(copy, want);
        got.insert(Cell{-7, 3});  // reuse after clear
        expect_same(got, {{-7, 3}});
    }
}

TEST(CellSet, AlgebraMatchesOrderedSets) {
    CellSource src(7);
    for (int round = 0; round < 20; ++round) {
        std::set<Cell> a, b;
        // Windows of different extent on the two sides, sometimes empty.
        const int na = src.pick(0, 200), nb = src.pick(0, 200);
        for (int i = 0; i < na; ++i) a.insert(src.next());
        for (int i = 0; i < nb; ++i) b.insert(src.next());
        for (const Cell& c : a)
            if (src.pick(0, 3) == 0) b.insert(c);  // some overlap
        const CellSet sa(a), sb(b);
        for (char op : {'|', '&', '-'}) {
            SCOPED_TRACE(std::string("op ") + op + " round " + std::to_string(round));
            const CellSet got = op == '|' ? (sa | sb) : op == '&' ? (sa & sb) : (sa - sb);
            expect_same(got, std_op(a, b, op));
        }
        EXPECT_EQ(sa.is_subset_of(sb), std::includes(b.begin(), b.end(), a.begin(), a.end()));
        EXPECT_TRUE((sa & sb).is_subset_of(sa));
        EXPECT_EQ(sa.is_disjoint(sb), std_op(a, b, '&').empty());
        EXPECT_EQ(sa == sb, a == b);
        EXPECT_TRUE(sa == CellSet(a.begin(), a.end()));
        EXPECT_EQ(sa.to_set(), a);
    }
    // An operand that is the set itself, reached through another name.
    CellSet s{{1, 1}, {-1, 2}};
    const CellSet& same = s;
    s |= same;
    expect_same(s, {{-1, 2}, {1, 1}});
    s &= same;
    expect_same(s, {{-1, 2}, {1, 1}});
    s -= same;
    expect_same(s, {});
}

TEST(CellMap, ChangesAnswerLikeAnOrderedMap) {
    CellSource src(11);
    CellMap<std::string> got;
    std::map<Cell, std::string> want;
    for (int step = 0; step < 3000; ++step) {
        const Cell c = src.next();
        const std::string v = std::to_string(step);
        switch (src.pick(0, 4)) {
            case 0: EXPECT_EQ(got.erase(c), want.erase(c)); break;
            case 1: EXPECT_EQ(got.insert(c, v), want.emplace(c, v).second); break;
            case 2: got[c] += v; want[c] += v; break;
            default: EXPECT_EQ(got.insert_or_assign(c, v), want.insert_or_assign(c, v).second);
        }
        ASSERT_EQ(got.size(), want.size());
        EXPECT_EQ(got.get(c, "none"), want.count(c) ? want[c] : "none");
    }
    EXPECT_EQ(got.to_map(), want);
    std::vector<std::pair<Cell, std::string>> walked;
    for (const auto& [cell, value] : std::as_const(got)) walked.emplace_back(cell, value);
    const std::vector<std::pair<Cell, std::string>> want_walk(want.begin(), want.end());
    EXPECT_EQ(walked, want_walk);
    // Values change through the walk; copies are deep; an erased slot comes back empty.
    for (auto [cell, value] : got) value = "x";
    const CellMap<std::string> copy = got;
    const Cell first = want.begin()->first;
    got.erase(first);
    EXPECT_EQ(got.find(first), nullptr);
    EXPECT_EQ(got[first], "");
    EXPECT_EQ(*copy.find(first), "x");
    EXPECT_TRUE(copy == copy);
    EXPECT_FALSE(copy == got);
    got.clear();
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(got.begin(), got.end());
    EXPECT_EQ(got.get(first, "gone"), "gone");
}

TEST(CellSet, FloodAcrossTheSquareEdgeMatchesOrderedSet) {
    // An open square straddling row 0 and column 0, with one closed column: the flood
    // gives the same cells, in the same order, as a plain breadth-first search would.
    auto pred = [](Cell c) { return c.r >= -4 && c.r <= 4 && c.c >= -4 && c.c <= 4 && c.c != 1; };
    const CellSet got = MapGeometry::flood(std::vector<Cell>{{-2, -2}}, pred, false);
    std::set<Cell> want;
    for (int r = -4; r <= 4; ++r)
        for (int c = -4; c <= 0; ++c) want.insert({r, c});
    expect_same(got, want);
}

// A set filled from a whole-square bitset answers like one built cell by cell, whatever it
// held before, and keeps working after further changes (its window is narrowed to the words
// in use).
TEST(CellSet, AssignedFromSquareWordsMatchesInsertedCells) {
    CellSource src(11);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::set<Cell> want;
        const int n = round == 0 ? 0 : src.pick(1, 300);
        for (int i = 0; i < n; ++i) {
            const Cell c = src.next();
            if (in_domain(c)) want.insert(c);
        }
        if (round == 1) want = {{0, 0}, {DOMAIN_ROWS - 1, DOMAIN_COLS - 1}};  // first and last word
        CellSet got{{-5, -5}, {2, 2}};  // earlier contents, a spilled cell among them
        got.assign_square([&](std::uint64_t* words) {
            std::fill(words, words + DOMAIN_WORDS, std::uint64_t{0});
            for (const Cell& c : want)
                words[static_cast<std::size_t>(c.r) * WORDS_PER_ROW + static_cast<std::size_t>(c.c / 64)] |=
                    std::uint64_t{1} << (c.c % 64);
        });
        expect_same(got, want);
        EXPECT_TRUE(got == CellSet(want.begin(), want.end()));
        got.insert(Cell{DOMAIN_ROWS - 1, 0});
        got.insert(Cell{0, DOMAIN_COLS - 1});
        want.insert(Cell{DOMAIN_ROWS - 1, 0});
        want.insert(Cell{0, DOMAIN_COLS - 1});
        expect_same(got, want);
    }
}

// A set's words of the square, written out and read back: the export leaves out the spilled
// cells and counts only those of the square; assign_rows takes the first rows only.
TEST(CellSet, SquareWordsRoundTrip) {
    CellSource src(23);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::set<Cell> inside;
        CellSet set;
        const int n = round == 0 ? 0 : src.pick(1, 300);
        for (int i = 0; i < n; ++i) {
            const Cell c = src.next();
            set.insert(c);
            if (in_domain(c)) inside.insert(c);
        }
        if (round == 1) set = CellSet{{0, 0}, {DOMAIN_ROWS - 1, DOMAIN_COLS - 1}, {-1, 0}};
        if (round == 1) inside = {{0, 0}, {DOMAIN_ROWS - 1, DOMAIN_COLS - 1}};
        std::vector<std::uint64_t> words(DOMAIN_WORDS, ~std::uint64_t{0});
        EXPECT_EQ(set.square_words(words.data()), inside.size());
        std::vector<std::uint64_t> want(DOMAIN_WORDS, 0);
        for (const Cell& c : inside)
            want[static_cast<std::size_t>(c.r) * WORDS_PER_ROW + static_cast<std::size_t>(c.c / 64)] |=
                std::uint64_t{1} << (c.c % 64);
        EXPECT_EQ(words, want);
        // Read back over the first rows only, into a set that held other cells.
        const int rows = src.pick(0, DOMAIN_ROWS);
        std::set<Cell> head;
        for (const Cell& c : inside)
            if (c.r < rows) head.insert(c);
        CellSet back{{-5, -5}, {2, 2}};
        back.assign_rows(static_cast<std::size_t>(rows), [&](std::uint64_t* out) {
            std::copy(words.begin(), words.begin() + rows * WORDS_PER_ROW, out);
            return head.size();
        });
        expect_same(back, head);
    }
}

TEST(CellArray, SlotsCoverTheMapAndItsMargin) {
    // A 76-cell map: rows and columns 0..77 have slots; one beyond, or below 0, do not.
    brimsolt::grid::cell_array::CellArray<int> a(76, -1);
    struct Case {
        Cell cell;
        bool held;
    };
    for (const Case& k : std::vector<Case>{{{0, 0}, true},
                                           {{77, 77}, true},
                                           {{0, 77}, true},
                                           {{78, 0}, false},
                                           {{0, 78}, false},
                                           {{-1, 5}, false},
                                           {{5, -1}, false}}) {
        EXPECT_EQ(a.holds(k.cell), k.held) << k.cell.r << "," << k.cell.c;
        EXPECT_EQ(a.get(k.cell, 9), k.held ? -1 : 9);
    }
    // Neighbouring slots are distinct: a write shows at its own cell only.
    a[{3, 4}] = 7;
    a[{4, 3}] = 8;
    EXPECT_EQ(a.get({3, 4}, 0), 7);
    EXPECT_EQ(a.get({4, 3}, 0), 8);
    EXPECT_EQ(a.get({3, 5}, 0), -1);
    EXPECT_EQ(a.get({77, 77}, 0), -1);
}
