// The flag stores' write log: while a watch is open on a store, every flag write to it notes
// its cell, and a clear of a flag everywhere marks the whole store; writes to other stores,
// and writes after the watch closes, note nothing.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "grid/tile_map.hpp"
#include "grid/write_log.hpp"

using brimsolt::core::Cell;
using brimsolt::grid::map_geometry::MapGeometry;
using namespace brimsolt::grid::tile_map;
using namespace brimsolt::grid::tile_map::detail;

namespace {

TEST(WriteLog, NotesEveryFlagWriteOnBothStores) {
    for (const bool native : {false, true}) {
        SCOPED_TRACE(native);
        if (native && !_core()) GTEST_SKIP() << "the native library is not loaded";
        const auto make = [&]() -> std::unique_ptr<TileMapBase_> {
            if (native) return std::make_unique<NativeTileMap_>(MapGeometry(76));
            return std::make_unique<PyTileMap_>(MapGeometry(76));
        };
        const auto store = make();
        const auto other = make();
        store->add_flag({20, 20}, Occ::ROAD);  // before the watch: noted nowhere
        WriteLog log;
        {
            const WriteWatch watch(*store, log);
            store->add_flag({30, 30}, Occ::OBSTACLE);
            other->add_flag({35, 35}, Occ::OBSTACLE);
            store->discard_flag({30, 30}, Occ::OBSTACLE);
            store->add_flag({31, 32}, Occ::GUARD);
            {
                // A watch opened inside sets the outer one aside until it closes.
                WriteLog inner;
                const WriteWatch inner_watch(*other, inner);
                store->add_flag({36, 36}, Occ::GUARD);
                other->add_flag({37, 37}, Occ::GUARD);
                EXPECT_EQ(inner.cells, (std::vector<Cell>{{37, 37}}));
            }
            store->add_flag({31, 32}, Occ::GUARD);  // no change, still a write
            EXPECT_EQ(log.cells, (std::vector<Cell>{{30, 30}, {30, 30}, {31, 32}, {31, 32}}));
            EXPECT_FALSE(log.everywhere);
            other->clear_flag_everywhere(Occ::ROAD);
            EXPECT_FALSE(log.everywhere);
            store->clear_flag_everywhere(Occ::ROAD);
            EXPECT_TRUE(log.everywhere);
        }
        store->add_flag({33, 33}, Occ::OBSTACLE);
        EXPECT_EQ(log.cells.size(), 4u);
    }
}

}  // namespace
