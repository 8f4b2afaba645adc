// The flag stores' write log: while a watch is open on a store (on this thread), every flag
// write to that store notes its cell in the watch's log, and a clear of a flag everywhere
// notes that any cell may have changed. A pass that asks the same questions of the grid again
// and again re-reads only the cells written since it last looked. The same writes reach the
// open undo journals (undo_journal.hpp), before the store changes the cell's word.
#pragma once

#include <cstdint>
#include <vector>

#include "core/cell.hpp"

namespace brimsolt::grid::tile_map {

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
// What is open on this thread: the watch (its store and log) and the innermost undo journal.
// A generation runs on one thread, and several generations on several threads each keep
// their own.
struct OpenWatch {
    const TileMapBase_* store = nullptr;
    WriteLog* log = nullptr;
    UndoJournal* journal = nullptr;
};
extern constinit thread_local OpenWatch open_watch;

void note_write_open(const TileMapBase_* store, core::Cell cell, std::uint32_t bits);
// Called by the stores on every flag write of `bits`, before the cell's word changes; with
// nothing open it costs one test.
inline void note_write(const TileMapBase_* store, core::Cell cell, std::uint32_t bits) {
    if (open_watch.store == store || open_watch.journal) [[unlikely]]
        note_write_open(store, cell, bits);
}
void note_write_everywhere(const TileMapBase_* store, std::uint32_t bits);
// The innermost open undo journal of this thread (null: none).
inline UndoJournal*& open_journal() { return open_watch.journal; }
}  // namespace detail

}  // namespace brimsolt::grid::tile_map
