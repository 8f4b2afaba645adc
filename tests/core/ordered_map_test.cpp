#include "core/ordered_map.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(OrderedSet, InsertEraseAndOrder) {
    OrderedSet<int> s{3, 1, 2, 1};
    EXPECT_EQ(std::vector<int>(s.begin(), s.end()), (std::vector<int>{3, 1, 2}));
    EXPECT_FALSE(s.insert(3));
    s.erase(3);
    s.insert(3);
    EXPECT_EQ(std::vector<int>(s.begin(), s.end()), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE((s == OrderedSet<int>{3, 2, 1}));
}
