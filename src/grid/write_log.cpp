/*
 * Passes each reported flag write to the current watch's log and to the open undo journals, both
 * reached through one thread-local record.
 */
#include "grid/write_log.hpp"

#include "grid/undo_journal.hpp"

namespace brimsolt::grid::tile_map {

namespace detail {
constinit thread_local OpenWatch open_watch;
}  // namespace detail

using detail::open_watch;

// The saved pair makes nested watches a stack: they must end in reverse order, and the log must
// outlive its watch.
WriteWatch::WriteWatch(const detail::TileMapBase_& store, WriteLog& log)
    : store_before_(open_watch.store), log_before_(open_watch.log) {
    open_watch.store = &store;
    open_watch.log = &log;
}

WriteWatch::~WriteWatch() {
    open_watch.store = store_before_;
    open_watch.log = log_before_;
}

namespace detail {

void note_write_open(const TileMapBase_* store, core::Cell cell, std::uint32_t bits) {
    // Tested again, since an open journal alone also leads here, with log possibly null.
    if (open_watch.store == store) open_watch.log->cells.push_back(cell);
    if (open_watch.journal) note_journals(store, cell, bits);
}

void note_write_everywhere(const TileMapBase_* store, std::uint32_t bits) {
    // No cells are listed for this, so cells alone is then incomplete.
    if (open_watch.store == store) open_watch.log->everywhere = true;
    if (open_watch.journal) note_journals_everywhere(store, bits);
}

}  // namespace detail

}  // namespace brimsolt::grid::tile_map
