#include "grid/write_log.hpp"

namespace brimsolt::tile_map {

namespace {

// The open watch of this thread: a generation runs on one thread, and several generations
// on several threads each keep their own.
struct Watch {
    const detail::TileMapBase_* store = nullptr;
    WriteLog* log = nullptr;
};
thread_local Watch watch;

}  // namespace

WriteWatch::WriteWatch(const detail::TileMapBase_& store, WriteLog& log)
    : store_before_(watch.store), log_before_(watch.log) {
    watch = {&store, &log};
}

WriteWatch::~WriteWatch() { watch = {store_before_, log_before_}; }

namespace detail {

void note_write(const TileMapBase_* store, core::Cell cell) {
    if (watch.store == store) watch.log->cells.push_back(cell);
}

void note_write_everywhere(const TileMapBase_* store) {
    if (watch.store == store) watch.log->everywhere = true;
}

}  // namespace detail

}  // namespace brimsolt::tile_map
