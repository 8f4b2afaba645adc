// An undo journal over one flag store: a scope that, while it is open on this thread, notes
// the word a cell had just before each flag write to the store that touches the bits it
// watches (the store's write log hands it the writes). take_back() puts those bits of every
// noted cell back as they were, latest first, and then runs, latest first, the entries its
// owner added for what is not a flag of the store (an entry in a cell map, a saved set).
// Undoing from such notes touches the cells written, never the whole map.
//
// Journals nest, on one store or on several: every open journal hears the writes to its store
// that are made while it is open, so a journal taken back inside another takes back only what
// was written in it, and one closed without taking back leaves its writes to the journal it
// was opened in, which hears them itself, and hands that journal its entries. A journal taken
// back is empty: what is written after in it stays unless it is taken back again. A clear of
// a watched bit everywhere cannot be taken back from notes: take_back() then fails.
//
// A journal may also watch one store that is not a flag store (the cell maps of the facade,
// grid/map_cells): such a store keeps its own notes while any journal watches it, in write
// order, and the journal takes back those written since it began to watch, with its flags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "core/cell.hpp"

namespace brimsolt::grid::tile_map {

namespace detail {
class TileMapBase_;
void note_journals(const TileMapBase_* store, core::Cell cell, std::uint32_t bits);
void note_journals_everywhere(const TileMapBase_* store, std::uint32_t bits);
}  // namespace detail

// A store beside the flags whose writes a journal can take back: it notes each entry as it
// was before a write while one journal or more watch it.
class NotedStore {
public:
    // One journal more watches; answers the mark of the notes so far.
    virtual std::size_t watch() = 0;
    // Puts every entry noted since `mark` back as it was, latest first, and drops those notes;
    // fails, changing nothing, when that cannot be done.
    virtual void take_back_to(std::size_t mark) = 0;
    // One journal less; with none left the notes go.
    virtual void unwatch() = 0;

protected:
    ~NotedStore() = default;
};

class UndoJournal {
public:
    // Opens the journal on `store`, watching `bits` (none: it notes no cell until watch()).
    explicit UndoJournal(detail::TileMapBase_& store, std::uint32_t bits = 0);
    // Closes the journal as close() does.
    ~UndoJournal();
    UndoJournal(const UndoJournal&) = delete;
    UndoJournal& operator=(const UndoJournal&) = delete;

    // From now on the writes of `bits` are noted too.
    void watch(std::uint32_t bits) { bits_ |= bits; }
    // From now on the writes to `store` are taken back too (one such store a journal).
    void watch(NotedStore& store);
    // An entry run by take_back(): it must own what it needs, since it may be handed over.
    void on_take_back(std::function<void()> undo);
    // Puts back the watched bits of every noted cell and the entries of the watched store
    // written since it was watched, and runs the entries, all latest first; the journal is
    // empty afterwards and stays open.
    void take_back();
    // Stops noting and hands the entries to the journal this one was opened in (dropped when
    // there is none). Journals close in the reverse order of their opening.
    void close();

    // The cells noted since the opening or the last take_back(), each with its word before
    // the write, in write order (a cell once for each write).
    const std::vector<std::pair<core::Cell, std::uint32_t>>& noted() const { return noted_; }

private:
    friend void detail::note_journals(const detail::TileMapBase_*, core::Cell, std::uint32_t);
    friend void detail::note_journals_everywhere(const detail::TileMapBase_*, std::uint32_t);

    detail::TileMapBase_& store_;
    std::uint32_t bits_;
    UndoJournal* outer_;  // the journal open when this one opened
    bool open_ = true;
    bool everywhere_ = false;  // a watched bit was cleared everywhere
    std::vector<std::pair<core::Cell, std::uint32_t>> noted_;
    std::vector<std::function<void()>> entries_;
    NotedStore* watched_ = nullptr;
    std::size_t watched_mark_ = 0;
};

}  // namespace brimsolt::grid::tile_map
