// The flag stores' write log: while a watch is open on a store (on this thread), every flag
// write to that store notes its cell in the watch's log, and a clear of a flag everywhere
// notes that any cell may have changed. A pass that asks the same questions of the grid again
// and again re-reads only the cells written since it last looked.
#pragma once

#include <vector>

#include "core/cell.hpp"

namespace brimsolt::tile_map {

class UndoJournal;

namespace detail {
class TileMapBase_;
}

struct WriteLog {
    std::vector<core::Cell> cells;  // in write order, a cell once for each write
    bool everywhere = false;
};

// Watches the writes to `store` on this thread for its lifetime; the watch open before (on
// any store) is set aside meanwhile and comes back after.
class WriteWatch {
public:
    WriteWatch(const detail::TileMapBase_& store, WriteLog& log);
    ~WriteWatch();
    WriteWatch(const WriteWatch&) = delete;
    WriteWatch& operator=(const WriteWatch&) = delete;

private:
    const detail::TileMapBase_* store_before_;
    WriteLog* log_before_;
};

namespace detail {
// Called by the stores on every flag write of `bits`, before the cell's word changes.
void note_write(const TileMapBase_* store, core::Cell cell, std::uint32_t bits);
void note_write_everywhere(const TileMapBase_* store, std::uint32_t bits);
// The innermost open undo journal of this thread (null: none).
UndoJournal*& open_journal();
}  // namespace detail

}  // namespace brimsolt::tile_map
