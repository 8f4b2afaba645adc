#include "grid/write_log.hpp"

#include "grid/undo_journal.hpp"

namespace brimsolt::tile_map {

namespace {

// The open watch of this thread: a generation runs on one thread, and several generations
// on several threads each keep their own.
struct Watch {
    const detail::TileMapBase_* store = nullptr;
    WriteLog* log = nullptr;
};
thread_local Watch watch;
thread_local UndoJournal* journal = nullptr;

}  // namespace

WriteWatch::WriteWatch(const detail::TileMapBase_& store, WriteLog& log)
    : store_before_(watch.store), log_before_(watch.log) {
    watch = {&store, &log};
}

WriteWatch::~WriteWatch() { watch = {store_before_, log_before_}; }

namespace detail {

void note_write(const TileMapBase_* store, core::Cell cell, std::uint32_t bits) {
    if (watch.store == store) watch.log->cells.push_back(cell);
    if (journal) note_journals(store, cell, bits);
}

void note_write_everywhere(const TileMapBase_* store, std::uint32_t bits) {
    if (watch.store == store) watch.log->everywhere = true;
    if (journal) note_journals_everywhere(store, bits);
}

UndoJournal*& open_journal() { return journal; }

}  // namespace detail

}  // namespace brimsolt::tile_map
