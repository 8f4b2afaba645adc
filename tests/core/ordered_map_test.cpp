#include "core/ordered_map.hpp"
#include "core/cell.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

using brimsolt::core::Cell;
using brimsolt::core::OrderedMap;
using brimsolt::core::OrderedSet;

namespace {

template <class M>
std::vector<std::string> keys(const M& m) {
    std::vector<std::string> out;
    for (const auto& kv : m) out.push_back(kv.first);
    return out;
}

}  // namespace

TEST(OrderedMap, KeepsInsertionOrderAcrossAssignEraseAndReinsert) {
    OrderedMap<std::string, int> m;
    m["b"] = 1;
    m.insert_or_assign("a", 2);
    m["c"] = 3;
    m["b"] = 10;  // assignment keeps the place
    EXPECT_EQ(keys(m), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(m.at("b"), 10);
    m.erase("b");
    m["b"] = 4;  // re-insertion moves to the end
    EXPECT_EQ(keys(m), (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_FALSE(m.emplace("a", 99).second);
    EXPECT_EQ(m.at("a"), 2);
    EXPECT_THROW(m.at("zz"), brimsolt::core::LookupError);
    EXPECT_EQ(m.get("zz", -1), -1);
}

TEST(OrderedMap, CopiesAreIndependentAndEqualityIsOrdered) {
    OrderedMap<std::string, int> m{{"x", 1}, {"y", 2}};
    OrderedMap<std::string, int> copy = m;
    copy["x"] = 5;
    EXPECT_EQ(m.at("x"), 1);
    copy.erase("x");
    EXPECT_TRUE(m.contains("x"));
    OrderedMap<std::string, int> reordered{{"y", 2}, {"x", 1}};
    EXPECT_FALSE(m == reordered);
    OrderedMap<std::string, int> moved = std::move(copy);
    moved["z"] = 1;
    EXPECT_EQ(keys(moved), (std::vector<std::string>{"y", "z"}));
}

namespace {

// A value that counts how it was made: copies and conversions from int.
struct Counted {
    static inline int copies = 0;
    static inline int made = 0;
    int v = 0;
    Counted() = default;
    Counted(int x) : v(x) { ++made; }  // NOLINT: converts like a plain value
    Counted(const Counted& o) : v(o.v) { ++copies; }
    Counted& operator=(const Counted& o) {
        v = o.v;
        ++copies;
        return *this;
    }
    Counted(Counted&&) = default;
    Counted& operator=(Counted&&) = default;
};

}  // namespace

// A value is made only for a key that takes it, and a given value goes in as it is: once
// copied for a new key or an assignment, never for an emplace on a key already there.
TEST(OrderedMap, ValuesAreMadeOnlyForTheKeyThatTakesThem) {
    OrderedMap<Cell, Counted> m;
    const Counted seven(7);
    const auto counts = [] { return std::pair{Counted::copies, Counted::made}; };
    Counted::copies = Counted::made = 0;
    m.emplace(Cell{1, 1}, seven);
    EXPECT_EQ(counts(), (std::pair{1, 0}));
    m.emplace(Cell{1, 1}, seven);  // present: nothing is made
    m.emplace(Cell{1, 1}, 9);
    EXPECT_EQ(counts(), (std::pair{1, 0}));
    EXPECT_EQ(m.at({1, 1}).v, 7);
    m.insert_or_assign(Cell{1, 1}, seven);  // assigned in place
    m.insert_or_assign(Cell{2, 2}, seven);  // copied into the new entry
    EXPECT_EQ(counts(), (std::pair{3, 0}));
    m.insert_or_assign(Cell{1, 1}, 5);  // another type is made into a value first
    m.emplace(Cell{3, 3}, 6);
    EXPECT_EQ(counts(), (std::pair{3, 2}));
    m.insert_or_assign(Cell{4, 4}, {});  // a braced value is the mapped type's
    EXPECT_EQ((std::vector<int>{m.at({1, 1}).v, m.at({2, 2}).v, m.at({3, 3}).v, m.at({4, 4}).v}),
              (std::vector<int>{5, 7, 6, 0}));
}

TEST(OrderedSet, InsertEraseAndOrder) {
    OrderedSet<int> s{3, 1, 2, 1};
    EXPECT_EQ(std::vector<int>(s.begin(), s.end()), (std::vector<int>{3, 1, 2}));
    EXPECT_FALSE(s.insert(3));
    s.erase(3);
    s.insert(3);
    EXPECT_EQ(std::vector<int>(s.begin(), s.end()), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE((s == OrderedSet<int>{3, 2, 1}));
}

// ---- the flat store against a reference model

namespace {

// The reference: a vector of entries in order, searched linearly.
template <class K, class V>
struct ModelMap {
    std::vector<std::pair<K, V>> entries;
    typename std::vector<std::pair<K, V>>::iterator find(const K& k) {
        return std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == k; });
    }
    void assign(const K& k, V v) {
        auto it = find(k);
        if (it != entries.end()) it->second = v;
        else entries.emplace_back(k, v);
    }
    void emplace(const K& k, V v) {
        if (find(k) == entries.end()) entries.emplace_back(k, v);
    }
    bool erase(const K& k) {
        auto it = find(k);
        if (it == entries.end()) return false;
        entries.erase(it);
        return true;
    }
};

template <class K, class V, class H>
std::vector<std::pair<K, V>> entries_of(const OrderedMap<K, V, H>& m) {
    std::vector<std::pair<K, V>> out;
    for (const auto& [k, v] : m) out.emplace_back(k, v);
    return out;
}

// "k=v" assigns, "k?v" emplaces, "k[]" reads through operator[], "-k" erases by key,
// "~k" erases through the iterator that find returns.
void apply(OrderedMap<std::string, int>& m, ModelMap<std::string, int>& model, const std::string& op) {
    if (op[0] == '-' || op[0] == '~') {
        std::string k = op.substr(1);
        bool had = model.erase(k);
        if (op[0] == '-') {
            EXPECT_EQ(m.erase(k), had ? 1u : 0u) << op;
        } else if (had) {
            m.erase(m.find(k));
        }
    } else if (op.size() > 2 && op.substr(op.size() - 2) == "[]") {
        std::string k = op.substr(0, op.size() - 2);
        model.emplace(k, 0);
        EXPECT_EQ(m[k], model.find(k)->second) << op;
    } else {
        std::size_t at = op.find_first_of("=?");
        std::string k = op.substr(0, at);
        int v = std::stoi(op.substr(at + 1));
        bool fresh = model.find(k) == model.entries.end();
        if (op[at] == '=') {
            model.assign(k, v);
            EXPECT_EQ(m.insert_or_assign(k, v).second, fresh) << op;
        } else {
            model.emplace(k, v);
            auto [it, added] = m.emplace(k, v);
            EXPECT_EQ(added, fresh) << op;
            EXPECT_EQ(it->second, model.find(k)->second) << op;
        }
    }
}

std::string render(const OrderedMap<std::string, int>& m) {
    std::string out;
    for (const auto& [k, v] : m) out += (out.empty() ? "" : " ") + k + "=" + std::to_string(v);
    return out;
}

}  // namespace

TEST(OrderedMap, OperationSequencesFollowTheReferenceModel) {
    struct Case {
        const char* name;
        std::vector<std::string> ops;
        const char* want;
    };
    const Case cases[] = {
        {"assign keeps the place", {"a=1", "b=2", "c=3", "a=9", "b?7"}, "a=9 b=2 c=3"},
        {"re-insert moves to the end", {"a=1", "b=2", "c=3", "-a", "a=4"}, "b=2 c=3 a=4"},
        {"iterator erase then re-insert", {"a=1", "b=2", "c=3", "~b", "b?5", "~a"}, "c=3 b=5"},
        {"erase of an absent key", {"a=1", "-z", "-a", "-a", "b=2"}, "b=2"},
        {"emptied map starts over", {"a=1", "b=2", "-a", "-b", "c=3", "a[]", "d?4"}, "c=3 a=0 d=4"},
        {"operator[] appends a default", {"x[]", "y=2", "x=5", "y[]"}, "x=5 y=2"},
        {"erase the first repeatedly", {"a=1", "b=2", "c=3", "d=4", "-a", "-b", "e=5", "-c"}, "d=4 e=5"},
        {"erase the last, then append", {"a=1", "b=2", "c=3", "~c", "-b", "b=6"}, "a=1 b=6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrderedMap<std::string, int> m;
        ModelMap<std::string, int> model;
        for (const std::string& op : c.ops) {
            apply(m, model, op);
            ASSERT_EQ(entries_of(m), model.entries) << "after " << op;
            ASSERT_EQ(m.size(), model.entries.size());
        }
        EXPECT_EQ(render(m), c.want);
        for (const auto& [k, v] : model.entries) EXPECT_EQ(m.at(k), v);
        OrderedMap<std::string, int> copy = m;
        EXPECT_TRUE(copy == m);
        EXPECT_EQ(render(copy), c.want);
    }
}

TEST(OrderedMap, EraseWhileIteratingVisitsEachSurvivorOnceInOrder) {
    OrderedMap<int, int> m;
    for (int i = 0; i < 40; ++i) m[i] = i * i;
    std::vector<int> seen;
    for (auto it = m.begin(); it != m.end();) {
        seen.push_back(it->first);
        it = it->first % 3 == 0 ? m.erase(it) : std::next(it);
    }
    EXPECT_EQ(seen.size(), 40u);
    std::vector<int> want;
    for (int i = 0; i < 40; ++i)
        if (i % 3 != 0) want.push_back(i);
    std::vector<int> left;
    for (const auto& kv : m) left.push_back(kv.first);
    EXPECT_EQ(left, want);
    // Backwards from the end, skipping the erased slots.
    std::vector<int> back;
    for (auto it = m.end(); it != m.begin();) back.push_back((--it)->first);
    EXPECT_EQ(back, std::vector<int>(want.rbegin(), want.rend()));
    // Erasing every entry through iterators ends at end() and leaves a usable map.
    for (auto it = m.begin(); it != m.end();) it = m.erase(it);
    EXPECT_TRUE(m.empty());
    EXPECT_TRUE(m.begin() == m.end());
    m[7] = 1;
    m[3] = 2;
    EXPECT_EQ((entries_of(m)), (std::vector<std::pair<int, int>>{{7, 1}, {3, 2}}));
}

TEST(OrderedMap, EntriesStayPutAcrossInsertsAndOtherErasures) {
    OrderedMap<Cell, std::vector<int>> m;
    m[{0, 0}] = {1, 2};
    std::vector<int>& held = m.at({0, 0});
    auto held_it = m.find({0, 0});
    for (int i = 1; i < 5000; ++i) m[{i / 70, i % 70}].push_back(i);
    for (int i = 1; i < 5000; i += 2) m.erase(Cell{i / 70, i % 70});
    held.push_back(3);  // the reference taken before all of that still names the entry
    EXPECT_EQ(m.at({0, 0}), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(held_it->first, (Cell{0, 0}));
    // Made a const iterator, it reads the same entry and walks on from it, across a chunk.
    const OrderedMap<Cell, std::vector<int>>::const_iterator read = m.insert_or_assign({0, 0}, std::vector<int>{7}).first;
    EXPECT_EQ(read->second, (std::vector<int>{7}));
    auto walk = read;
    for (int i = 0; i < 20; ++i) ++walk;
    EXPECT_EQ(walk->first, (Cell{0, 40}));
}

TEST(OrderedMap, AnIteratorOnTheLastEntryMovesOnToLaterKeys) {
    // Sizes that end inside a chunk and on the last slot of one (chunks of 8, 16, 32, ...).
    for (int n : {1, 5, 8, 21, 53}) {  // n + 3 slots in use
        SCOPED_TRACE(n);
        OrderedMap<int, int> m;
        for (int i = 0; i < n + 3; ++i) m[i] = i;
        for (int i = 0; i < 3; ++i) m.erase(i);  // the first slots are dead
        auto end = m.end();
        auto last = std::prev(m.end());
        m[-1] = 9;
        m[-2] = 8;
        ++last;  // a cached end stays the end, the last entry's iterator sees the new key
        ASSERT_TRUE(last != end);
        EXPECT_EQ(last->first, -1);
        EXPECT_EQ((++last)->first, -2);
        EXPECT_TRUE(++last == end);
    }
}

namespace {

// A hash with four values, so that unequal keys share hashes and buckets.
struct FourHashes {
    std::size_t operator()(const Cell& c) const { return static_cast<std::size_t>(c.r + c.c) % 4; }
};

template <class H>
void run_against_model() {
    // Cell keys on a small grid, so that keys come back after their erasure.
    OrderedMap<Cell, int, H> m;
    ModelMap<Cell, int> model;
    std::uint32_t x = 12345;
    auto next = [&x] { return x = x * 1103515245u + 12345u, (x >> 8) & 0xFFFF; };
    for (int step = 0; step < 20000; ++step) {
        Cell k{static_cast<int>(next() % 24), static_cast<int>(next() % 24)};
        unsigned op = next() % 10;
        // Phases: mostly inserts, then mostly erasures, then mixed.
        bool erase = step < 6000 ? op < 2 : step < 12000 ? op < 8 : op < 5;
        if (erase) {
            EXPECT_EQ(m.erase(k), model.erase(k) ? 1u : 0u);
        } else if (op % 2) {
            m.insert_or_assign(k, step);
            model.assign(k, step);
        } else {
            m.emplace(k, step);
            model.emplace(k, step);
        }
        if (step % 997 == 0 || step == 19999) {
            ASSERT_EQ(entries_of(m), model.entries) << "step " << step;
            OrderedMap<Cell, int, H> copy;
            copy = m;
            ASSERT_TRUE(copy == m);
            copy[{100, 100}] = 0;
            ASSERT_FALSE(copy == m);
        }
    }
    for (int r = 0; r < 24; ++r)
        for (int c = 0; c < 24; ++c) EXPECT_EQ(m.contains({r, c}), model.find({r, c}) != model.entries.end());
    OrderedMap<Cell, int, H> moved = std::move(m);
    EXPECT_EQ(entries_of(moved), model.entries);
    EXPECT_TRUE(m.empty());  // NOLINT(bugprone-use-after-move): a moved-from map is empty
    m[{1, 1}] = 1;
    EXPECT_EQ(m.size(), 1u);
}

}  // namespace

TEST(OrderedMap, LongRunsOfErasuresAndInsertsMatchTheModel) {
    {
        SCOPED_TRACE("cell hash");
        run_against_model<std::hash<Cell>>();
    }
    {
        SCOPED_TRACE("colliding hash");
        run_against_model<FourHashes>();
    }
}

TEST(OrderedSet, LongRunsOfErasuresAndInsertsMatchTheModel) {
    OrderedSet<std::string> s;
    std::vector<std::string> model;
    std::uint32_t x = 777;
    auto next = [&x] { return x = x * 1103515245u + 12345u, (x >> 8) & 0xFFFF; };
    for (int step = 0; step < 6000; ++step) {
        std::string k = "k" + std::to_string(next() % 50);
        auto it = std::find(model.begin(), model.end(), k);
        if (next() % 3 == 0) {
            EXPECT_EQ(s.erase(k), it != model.end() ? 1u : 0u);
            if (it != model.end()) model.erase(it);
        } else {
            EXPECT_EQ(s.insert(k), it == model.end());
            if (it == model.end()) model.push_back(k);
        }
    }
    EXPECT_EQ(std::vector<std::string>(s.begin(), s.end()), model);
    OrderedSet<std::string> copy = s;
    EXPECT_EQ(std::vector<std::string>(copy.begin(), copy.end()), model);
    OrderedSet<std::string> reversed(model.rbegin(), model.rend());
    EXPECT_TRUE(reversed == s);  // set equality ignores the order
    reversed.insert("extra");
    EXPECT_FALSE(reversed == s);
}
