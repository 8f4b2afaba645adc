// The undo journal: it takes back the watched bits of the cells written while it is open, and
// the entries of the cell maps it watches, and runs its entries, latest first; journals nest
// (one taken back inside another takes back only its own writes, one closed without taking
// back leaves its writes and entries to the outer); writes of other bits, other stores and
// writes outside the journal stay.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "grid/map_cells.hpp"
#include "grid/tile_map.hpp"
#include "grid/undo_journal.hpp"
#include "grid/write_log.hpp"

using brimsolt::core::Cell;
using brimsolt::grid::map_geometry::MapGeometry;
using namespace brimsolt::grid::tile_map;
using namespace brimsolt::grid::tile_map::detail;
using brimsolt::grid::map_cells::MapNotes;
using brimsolt::grid::map_cells::NotedMap;

namespace {

class UndoJournalTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam() && !_core()) GTEST_SKIP() << "the native library is not loaded";
        store = make();
        other = make();
    }
    std::unique_ptr<TileMapBase_> make() const {
        if (GetParam()) return std::make_unique<NativeTileMap_>(MapGeometry(76));
        return std::make_unique<PyTileMap_>(MapGeometry(76));
    }
    // Every word of the store's square.
    std::vector<std::uint32_t> words(const TileMapBase_& s) const {
        std::vector<std::uint32_t> out;
        for (int r = 0; r < 78; ++r)
            for (int c = 0; c < 78; ++c) out.push_back(s._raw({r, c}));
        return out;
    }

    std::unique_ptr<TileMapBase_> store;
    std::unique_ptr<TileMapBase_> other;
};

TEST_P(UndoJournalTest, TakesBackTheWatchedBitsOfWhatWasWritten) {
    store->add_flag({10, 10}, Occ::ROAD | Occ::GUARD);
    store->add_flag({11, 11}, Occ::CLEAR);
    const auto before = words(*store);
    const auto other_before = words(*other);
    UndoJournal journal(*store, Occ::ROAD | Occ::CLEAR);
    store->add_flag({12, 12}, Occ::ROAD);
    store->add_flag({12, 12}, Occ::CLEAR);      // the same cell again
    store->discard_flag({10, 10}, Occ::ROAD);   // a watched bit taken away comes back
    store->discard_flag({11, 11}, Occ::CLEAR);  // the cell's last bit: comes back too
    store->add_flag({13, 13}, Occ::ROAD | Occ::PLACED);
    other->add_flag({12, 12}, Occ::ROAD);  // another store: not noted
    store->add_flag({14, 14}, Occ::GUARD);  // a bit it does not watch: not noted
    EXPECT_EQ(journal.noted().size(), 5u);
    journal.take_back();
    EXPECT_TRUE(journal.noted().empty());
    auto expected = before;
    expected[13 * 78 + 13] = Occ::PLACED;  // the unwatched bits of a noted write stay
    expected[14 * 78 + 14] = Occ::GUARD;
    EXPECT_EQ(words(*store), expected);
    EXPECT_NE(words(*other), other_before);
    // A journal taken back is empty: what follows in it stays unless taken back again.
    store->add_flag({20, 20}, Occ::ROAD);
    journal.close();
    store->add_flag({21, 21}, Occ::ROAD);  // closed: not noted
    EXPECT_TRUE(store->has_flag({20, 20}, Occ::ROAD));
    EXPECT_TRUE(journal.noted().empty());
}

TEST_P(UndoJournalTest, NestedJournalsTakeBackTheirOwnAndHandOverTheRest) {
    std::vector<std::string> ran;
    const auto before = words(*store);
    {
        UndoJournal outer(*store, Occ::ROAD);
        outer.on_take_back([&ran] { ran.push_back("outer first"); });
        store->add_flag({2, 2}, Occ::ROAD);
        {
            // Closed without taking back: its writes and its entries go to the outer journal.
            UndoJournal kept(*store, Occ::ROAD);
            kept.on_take_back([&ran] { ran.push_back("kept"); });
            store->add_flag({3, 3}, Occ::ROAD);
        }
        {
            // Taken back inside: only its own writes and entries; the outer one still holds
            // the cells it wrote, so taking the outer back stays right.
            UndoJournal dropped(*store, Occ::ROAD | Occ::CLEAR);
            dropped.on_take_back([&ran] { ran.push_back("dropped"); });
            store->add_flag({4, 4}, Occ::ROAD | Occ::CLEAR);
            store->discard_flag({2, 2}, Occ::ROAD);
            dropped.take_back();
        }
        EXPECT_EQ(ran, (std::vector<std::string>{"dropped"}));
        EXPECT_TRUE(store->has_flag({2, 2}, Occ::ROAD));
        EXPECT_TRUE(store->has_flag({3, 3}, Occ::ROAD));
        EXPECT_EQ(store->_raw({4, 4}), 0u);
        {
            // A journal on another store in between passes the writes to this one through.
            UndoJournal elsewhere(*other, Occ::ROAD);
            store->add_flag({5, 5}, Occ::ROAD);
            EXPECT_TRUE(elsewhere.noted().empty());
        }
        outer.on_take_back([&ran] { ran.push_back("outer last"); });
        outer.take_back();
        EXPECT_EQ(ran, (std::vector<std::string>{"dropped", "outer last", "kept", "outer first"}));
    }
    EXPECT_EQ(words(*store), before);
}

TEST_P(UndoJournalTest, WatchesMoreBitsFromWhenItIsAsked) {
    UndoJournal journal(*store);
    store->add_flag({6, 6}, Occ::FREE_PATHS);  // watched by nothing yet
    journal.watch(Occ::FREE_PATHS);
    store->add_flag({7, 7}, Occ::FREE_PATHS);
    journal.take_back();
    EXPECT_TRUE(store->has_flag({6, 6}, Occ::FREE_PATHS));
    EXPECT_FALSE(store->has_flag({7, 7}, Occ::FREE_PATHS));
}

TEST_P(UndoJournalTest, TheWriteLogStillSeesWhatTheJournalPutsBack) {
    WriteLog log;
    const WriteWatch watch(*store, log);
    UndoJournal journal(*store, Occ::ROAD);
    store->add_flag({8, 8}, Occ::ROAD);
    journal.take_back();
    EXPECT_EQ(log.cells, (std::vector<Cell>{{8, 8}, {8, 8}}));
}

TEST_P(UndoJournalTest, AClearEverywhereOfAWatchedBitCannotBeTakenBack) {
    store->add_flag({9, 9}, Occ::ROAD);
    UndoJournal journal(*store, Occ::CLEAR);
    store->clear_flag_everywhere(Occ::ROAD);  // not watched: fine
    journal.take_back();
    journal.watch(Occ::ROAD);
    store->clear_flag_everywhere(Occ::ROAD);
    EXPECT_THROW(journal.take_back(), brimsolt::core::InternalError);
}

// The cell maps of the facade on the same journal: new keys go again, changed values come
// back at their places, and nesting works as it does for the flags.
TEST_P(UndoJournalTest, TakesBackTheCellMapsItWatches) {
    MapNotes notes;
    NotedMap<std::string> type{notes};
    NotedMap<std::vector<Cell>> seats{notes};
    type.insert_or_assign({1, 1}, "hut");
    type.insert_or_assign({2, 2}, "mine");
    type.insert_or_assign({3, 3}, "town");
    seats[{1, 1}] = {{1, 2}};
    const auto types_before = type.entries();
    const auto seats_before = seats.entries();
    {
        UndoJournal journal(*store, Occ::ROAD);
        journal.watch(notes);
        type.insert_or_assign({2, 2}, "gold mine");  // a changed value keeps its place
        type.emplace({1, 1}, "ignored");               // writes nothing
        type.emplace({4, 4}, "new");
        type.insert_or_assign({5, 5}, "gone again");
        type.erase({5, 5});                            // new under the journal: nothing to give back
        seats[{1, 1}].push_back({1, 3});               // changed in place
        seats[{6, 6}].push_back({6, 7});
        store->add_flag({7, 7}, Occ::ROAD);
        {
            // Closed without taking back: its notes stay for the outer journal.
            UndoJournal kept(*store);
            kept.watch(notes);
            type.insert_or_assign({3, 3}, "castle");
        }
        {
            UndoJournal dropped(*store);
            dropped.watch(notes);
            type.insert_or_assign({8, 8}, "dropped");
            seats[{1, 1}].clear();
            dropped.take_back();
        }
        EXPECT_FALSE(type.contains({8, 8}));
        EXPECT_EQ(seats.at({1, 1}), (std::vector<Cell>{{1, 2}, {1, 3}}));
        EXPECT_EQ(type.at({3, 3}), "castle");
        journal.take_back();
        EXPECT_FALSE(store->has_flag({7, 7}, Occ::ROAD));
    }
    EXPECT_EQ(type.entries(), types_before);  // the same keys in the same order
    EXPECT_EQ(seats.entries(), seats_before);
    // Unwatched, a write is kept and leaves no note behind.
    type.insert_or_assign({9, 9}, "kept");
    UndoJournal later(*store);
    later.watch(notes);
    later.take_back();
    EXPECT_EQ(type.at({9, 9}), "kept");
}

TEST_P(UndoJournalTest, AnErasedEntryThatStoodBeforeCannotBeTakenBack) {
    MapNotes notes;
    NotedMap<Cell> owner{notes};
    owner.insert_or_assign({1, 1}, Cell{5, 5});
    owner.insert_or_assign({2, 2}, Cell{5, 5});
    UndoJournal journal(*store);
    journal.watch(notes);
    owner.erase({1, 1});
    owner.insert_or_assign({1, 1}, Cell{6, 6});  // back, but at the end of the order
    owner.insert_or_assign({3, 3}, Cell{6, 6});
    EXPECT_THROW(journal.take_back(), brimsolt::core::InternalError);
    // Nothing was taken back.
    EXPECT_EQ(owner.at({1, 1}), (Cell{6, 6}));
    EXPECT_TRUE(owner.contains({3, 3}));
}

INSTANTIATE_TEST_SUITE_P(Stores, UndoJournalTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "native" : "portable"; });

}  // namespace
