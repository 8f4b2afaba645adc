#include "grid/map_cells.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cell_print.hpp"

using brimsolt::core::Cell;
using brimsolt::map_cells::detail::Skeleton_;
using brimsolt::map_geometry::MapGeometry;
using namespace brimsolt::tile_map;
using namespace brimsolt::tile_map::detail;

namespace {

// The skeleton view runs over either store.
class SkeletonTest : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam()) {
            ASSERT_NE(_core(), nullptr);
            grid = std::make_unique<NativeTileMap_>(MapGeometry(76), _core());
        } else {
            grid = std::make_unique<PyTileMap_>(MapGeometry(76));
        }
        sk = std::make_unique<Skeleton_>(*grid);
    }
    std::unique_ptr<TileMapBase_> grid;
    std::unique_ptr<Skeleton_> sk;
};

}  // namespace

TEST_P(SkeletonTest, EmptyView) {
    EXPECT_EQ(sk->size(), 0u);
    EXPECT_FALSE(static_cast<bool>(*sk));
    EXPECT_EQ(sk->str(), "<skeleton 0 cells>");
    EXPECT_TRUE(sk->equals(std::vector<Cell>{}));
    EXPECT_TRUE(*sk == CellSet{});
}

TEST_P(SkeletonTest, MembershipFollowsFlagAndBlocking) {
    sk->add({3, 4});
    EXPECT_TRUE(sk->contains({3, 4}));
    EXPECT_EQ(sk->size(), 1u);
    // A blocked flagged cell is hidden until the blocker goes.
    grid->add_flag({5, 5}, Occ::OBSTACLE);
    sk->add({5, 5});
    EXPECT_FALSE(sk->contains({5, 5}));
    EXPECT_EQ(sk->size(), 1u);
    EXPECT_EQ(sk->str(), "<skeleton 1 cells>");
    grid->discard_flag({5, 5}, Occ::OBSTACLE);
    EXPECT_TRUE(sk->contains({5, 5}));
    // Walk-onto never blocks; solid alone does.
    grid->add_flag({6, 6}, Occ::FREE_PATHS | Occ::SOLID | Occ::WALK_ONTO);
    grid->add_flag({6, 7}, Occ::FREE_PATHS | Occ::SOLID);
    EXPECT_TRUE(sk->contains({6, 6}));
    EXPECT_FALSE(sk->contains({6, 7}));
    // Iteration is ascending and skips blocked candidates.
    std::vector<Cell> walked(sk->begin(), sk->end());
    EXPECT_EQ(walked, (std::vector<Cell>{{3, 4}, {5, 5}, {6, 6}}));
}

TEST_P(SkeletonTest, DiscardAndClearReachBlockedCells) {
    grid->add_flag({2, 2}, Occ::CLEAR);
    const auto ver = grid->ver();
    sk->discard({2, 2});  // not a member: nothing visible changes, other flags stay
    EXPECT_TRUE(grid->has_flag({2, 2}, Occ::CLEAR));
    EXPECT_GT(grid->ver(), ver);
    sk->discard({9, 9});  // no flag at all: nothing, not even the counter
    const auto ver2 = grid->ver();
    sk->discard({9, 9});
    EXPECT_EQ(grid->ver(), ver2);

    grid->add_flag({4, 4}, Occ::SOLID);
    sk->add({4, 4});
    sk->discard({4, 4});
    grid->discard_flag({4, 4}, Occ::SOLID);
    EXPECT_FALSE(sk->contains({4, 4}));

    sk->update(std::vector<Cell>{{7, 7}, {7, 8}});
    grid->add_flag({7, 8}, Occ::OBSTACLE);
    sk->clear();
    EXPECT_EQ(sk->size(), 0u);
    grid->discard_flag({7, 8}, Occ::OBSTACLE);
    EXPECT_EQ(sk->size(), 0u);
}

TEST_P(SkeletonTest, SetAlgebraGivesPlainSets) {
    sk->update(std::vector<Cell>{{3, 4}, {3, 5}});
    grid->add_flag({8, 8}, Occ::FREE_PATHS | Occ::OBSTACLE);  // flagged but blocked
    EXPECT_EQ((*sk - CellSet{{3, 4}}), (CellSet{{3, 5}}));
    EXPECT_TRUE(sk->contains({3, 4}));
    EXPECT_EQ((CellSet{{1, 1}, {3, 4}} - *sk), (CellSet{{1, 1}}));
    EXPECT_EQ((*sk & CellSet{{3, 5}, {9, 9}}), (CellSet{{3, 5}}));
    const CellSet u = *sk | CellSet{{8, 8}};
    EXPECT_TRUE(u.count({8, 8}));
    EXPECT_FALSE(sk->contains({8, 8}));
    EXPECT_TRUE(sk->equals(std::vector<Cell>{{3, 5}, {3, 4}, {3, 5}, {3, 4}}));
    EXPECT_TRUE((*sk - *sk).empty());
}

TEST_P(SkeletonTest, WalkSeesBlockersPlacedDuringIt) {
    sk->update(std::vector<Cell>{{1, 1}, {1, 2}, {1, 3}});
    std::vector<Cell> walked;
    for (const Cell& c : *sk) {
        walked.push_back(c);
        if (c == Cell{1, 1}) {
            grid->add_flag({1, 2}, Occ::SOLID);  // ahead in the walk: not yielded
            sk->add({0, 9});                     // a new candidate: not in this walk
        }
    }
    EXPECT_EQ(walked, (std::vector<Cell>{{1, 1}, {1, 3}}));
}

INSTANTIATE_TEST_SUITE_P(BothStores, SkeletonTest, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "native" : "portable"; });
