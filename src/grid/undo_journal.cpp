#include "grid/undo_journal.hpp"

#include "core/errors.hpp"
#include "grid/tile_map.hpp"
#include "grid/write_log.hpp"

namespace brimsolt::grid::tile_map {

namespace {

// Set while a journal puts cells back: its own writes are noted by no journal (an outer one
// already holds each of those cells with an earlier word).
thread_local bool restoring = false;

}  // namespace

UndoJournal::UndoJournal(detail::TileMapBase_& store, std::uint32_t bits)
    : store_(store), bits_(bits), outer_(detail::open_journal()) {
    detail::open_journal() = this;
}

UndoJournal::~UndoJournal() { close(); }

void UndoJournal::watch(NotedStore& store) {
    if (watched_) throw core::InternalError("undo journal: it watches a store beside its flags already");
    watched_mark_ = store.watch();
    watched_ = &store;
}

void UndoJournal::on_take_back(std::function<void()> undo) { entries_.push_back(std::move(undo)); }

void UndoJournal::take_back() {
    if (everywhere_) throw core::InternalError("undo journal: a flag cleared everywhere cannot be taken back");
    if (watched_) watched_->take_back_to(watched_mark_);
    restoring = true;
    try {
        // Latest first: each cell ends with the bits it had before its first write. Only bits
        // that differ are written.
        for (auto it = noted_.rbegin(); it != noted_.rend(); ++it) {
            const auto [cell, before] = *it;
            const std::uint32_t now = store_._raw(cell) & bits_;
            const std::uint32_t was = before & bits_;
            if (const std::uint32_t laid = now & ~was) store_.discard_flag(cell, laid);
            if (const std::uint32_t gone = was & ~now) store_.add_flag(cell, gone);
        }
    } catch (...) {
        restoring = false;
        throw;
    }
    restoring = false;
    noted_.clear();
    std::vector<std::function<void()>> entries;
    entries.swap(entries_);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) (*it)();
}

void UndoJournal::close() {
    if (!open_) return;
    open_ = false;
    if (watched_) watched_->unwatch();
    // Unlinked where it stands, so that a journal closed out of order leaves the others linked.
    for (UndoJournal** link = &detail::open_journal(); *link; link = &(*link)->outer_)
        if (*link == this) {
            *link = outer_;
            break;
        }
    if (outer_)
        for (auto& e : entries_) outer_->entries_.push_back(std::move(e));
    entries_.clear();
    noted_.clear();
}

namespace detail {

void note_journals(const TileMapBase_* store, core::Cell cell, std::uint32_t bits) {
    if (restoring) return;
    std::uint32_t before = 0;
    bool read = false;
    for (UndoJournal* j = open_journal(); j; j = j->outer_) {
        if (&j->store_ != store || !(j->bits_ & bits)) continue;
        if (!read) {
            before = store->_raw(cell);
            read = true;
        }
        j->noted_.emplace_back(cell, before);
    }
}

void note_journals_everywhere(const TileMapBase_* store, std::uint32_t bits) {
    if (restoring) return;
    for (UndoJournal* j = open_journal(); j; j = j->outer_)
        if (&j->store_ == store && (j->bits_ & bits)) j->everywhere_ = true;
}

}  // namespace detail

}  // namespace brimsolt::grid::tile_map
