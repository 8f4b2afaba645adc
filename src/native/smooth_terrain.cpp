#include "bc_smooth_terrain.h"

#include "grid_args.hpp"
#include "kernel_guard.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

using bc_kernel::refuse;
using std::size_t;

constexpr std::array<std::pair<int64_t, int64_t>, 8> NEIGHBOURS{{
    {-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}}};

constexpr int OWN_RARE = 3;   // own tally below this ...
constexpr int DOMINANT = 5;   // ... and a dominant tally of at least this: the cell changes

// A (terrain, variant) pair as one number; 0 stands for a square that does not count (no
// cell, or water), and MISSING for a land cell whose variant lies past the end of its list.
constexpr uint64_t NOT_COUNTED = 0;
constexpr uint64_t MISSING = 1;  // terrain 0 with variant 1: never the key of a land pair
uint64_t key_of(int32_t terr, int32_t var) {
    if (terr == 0) return NOT_COUNTED;
    return (static_cast<uint64_t>(static_cast<uint32_t>(terr)) << 32) | static_cast<uint32_t>(var);
}

// The pair that a cell of pair `own` takes, or NOT_COUNTED when it keeps its own; nb(i) is
// its neighbour i in NEIGHBOURS order. A pair held by DOMINANT of the eight is held by one of
// any four of them.
template <class Nb>
uint64_t decide(uint64_t own, const Nb& nb) {
    // Most cells lie inside a patch of their own pair: three sides settle them.
    int own_tally = (nb(1) == own) + (nb(3) == own) + (nb(4) == own) + (nb(6) == own);
    if (own_tally >= OWN_RARE) return NOT_COUNTED;
    own_tally += (nb(0) == own) + (nb(2) == own) + (nb(5) == own) + (nb(7) == own);
    if (own_tally >= OWN_RARE) return NOT_COUNTED;
    for (size_t i = 0; i < 4; ++i) {
        const uint64_t key = nb(i);
        if (key == NOT_COUNTED) continue;
        int tally = 0;
        for (size_t j = 0; j < NEIGHBOURS.size(); ++j) tally += nb(j) == key;
        if (tally >= DOMINANT) return key;
    }
    return NOT_COUNTED;
}

// The keys of the listed cells on the square with a margin of one, so that the eight
// neighbours of a square cell are read without a bound test. Where a square is listed twice
// the later entry holds it. Marks flag the squares whose neighbourhood changed in a pass.
class KeyGrid {
public:
    KeyGrid(int64_t side, const int64_t* cells_rc, int64_t n_cells)
        : side_(side), stride_(side + 2), cells_(cells_rc), at_(static_cast<size_t>(n_cells), OUTSIDE),
          keys_(static_cast<size_t>(stride_) * static_cast<size_t>(stride_), NOT_COUNTED),
          owner_(keys_.size(), -1), marks_(keys_.size(), 0) {
        for (int64_t p = 0; p < n_cells; ++p) {
            const int64_t r = cells_rc[2 * p], c = cells_rc[2 * p + 1];
            if (r < 0 || r >= side || c < 0 || c >= side) continue;
            at_[static_cast<size_t>(p)] = square(r, c);
            owner_[at(p)] = static_cast<int32_t>(p);
        }
        for (size_t i = 0; i < NEIGHBOURS.size(); ++i) steps_[i] = NEIGHBOURS[i].first * stride_ + NEIGHBOURS[i].second;
    }
    // Whether cell p lies in the square.
    bool inside(int64_t p) const { return at(p) != OUTSIDE; }
    // Sets the key of cell p, which only the holder of a square shows to its neighbours.
    void set(int64_t p, uint64_t key) {
        if (inside(p) && owner_[at(p)] == p) keys_[at(p)] = key;
    }
    // f(nb) with nb(i) the key of neighbour i of cell p in NEIGHBOURS order; a cell of the
    // square reads them in place.
    template <class F>
    auto with_neighbours(int64_t p, F&& f) const {
        if (inside(p)) {
            const uint64_t* k = keys_.data() + at(p);
            return f([k, this](size_t i) { return k[steps_[i]]; });
        }
        const int64_t r = cells_[2 * p], c = cells_[2 * p + 1];
        std::array<uint64_t, 8> nb;
        for (size_t i = 0; i < NEIGHBOURS.size(); ++i) {
            int64_t nr, nc;
            nb[i] = NOT_COUNTED;
            if (__builtin_add_overflow(r, NEIGHBOURS[i].first, &nr) || __builtin_add_overflow(c, NEIGHBOURS[i].second, &nc))
                continue;  // past the end of the coordinate range: outside the square
            if (nr >= 0 && nr < side_ && nc >= 0 && nc < side_) nb[i] = keys_[square(nr, nc)];
        }
        return f([&nb](size_t i) { return nb[i]; });
    }
    // Sets the marks of the block of nine around cell p to `on`.
    void mark(int64_t p, uint8_t on) {
        if (!inside(p)) return;
        const size_t centre = at(p);
        for (size_t row : {centre - static_cast<size_t>(stride_), centre, centre + static_cast<size_t>(stride_)})
            marks_[row - 1] = marks_[row] = marks_[row + 1] = on;
    }
    // Whether cell p may decide otherwise than in the last pass: a neighbour or the cell
    // changed, or it lies outside the square, where no marks are kept.
    bool marked(int64_t p) const { return !inside(p) || marks_[at(p)]; }

private:
    size_t square(int64_t r, int64_t c) const { return static_cast<size_t>((r + 1) * stride_ + c + 1); }
    size_t at(int64_t p) const { return at_[static_cast<size_t>(p)]; }
    static constexpr size_t OUTSIDE = SIZE_MAX;
    int64_t side_, stride_;
    const int64_t* cells_;
    std::vector<size_t> at_;  // each cell's square, or OUTSIDE
    std::array<ptrdiff_t, 8> steps_;  // from a square to its neighbours
    std::vector<uint64_t> keys_;
    std::vector<int32_t> owner_;
    std::vector<uint8_t> marks_;
};

}  // namespace

extern "C" int64_t bc_smooth_terrain(int64_t dim, const int64_t* cells_rc, int64_t n_cells,
                                     const int64_t* idxs, int64_t n_idxs, const int32_t* terr_in,
                                     int64_t n_terr, const int32_t* var_in, int64_t n_var,
                                     const uint8_t* barrier, int64_t n_barrier,
                                     uint64_t iters, int64_t** changes_out) {
    using namespace bc_kernel;
    return guarded<int64_t>([&]() -> int64_t {
        bc_grid_args::check_array(cells_rc, n_cells, 2);
        check_array(idxs, n_idxs);
        check_array(terr_in, n_terr);
        check_array(var_in, n_var);
        check_array(barrier, n_barrier);
        if (!changes_out) refuse(BC_ERR_ARGUMENT);
        uint8_t stray = 0;  // any bit but the lowest
        for (int64_t p = 0; p < n_barrier; ++p) stray |= barrier[p] & 0xFE;
        if (stray) refuse(BC_ERR_ARGUMENT);

        const int64_t side = dim > 0 ? dim : 0;
        if (side > (int64_t{1} << 31)) refuse(BC_ERR_MEMORY);
        KeyGrid grid(side, cells_rc, n_cells);
        if (iters == 0 || n_cells == 0) {
            *changes_out = nullptr;
            return 0;
        }

        // Every pass reads the terrain of every cell, the barrier entry of every land cell, and
        // the variants of each land cell off the barrier and of its counted neighbours once it
        // has any: a list too short for one of these is refused before the first pass.
        if (n_terr < n_cells) refuse(BC_ERR_SHORT);
        for (int64_t p = n_barrier; p < n_cells; ++p)
            if (terr_in[p] != 0) refuse(BC_ERR_SHORT);
        // Each cell's pair as it stands; MISSING for a land cell past the end of the variants.
        std::vector<uint64_t> own(static_cast<size_t>(n_cells));
        for (int64_t p = 0; p < n_cells; ++p) {
            own[p] = terr_in[p] == 0 ? NOT_COUNTED : p < n_var ? key_of(terr_in[p], var_in[p]) : MISSING;
            grid.set(p, own[p]);
        }
        const auto smoothed = [&](int64_t p) { return own[p] != NOT_COUNTED && !barrier[p]; };
        if (n_var < n_cells) {
            for (int64_t p = 0; p < n_cells; ++p) {
                if (!smoothed(p)) continue;
                bool counted = false, missing = false;
                grid.with_neighbours(p, [&](const auto& nb) {
                    for (size_t i = 0; i < NEIGHBOURS.size(); ++i) {
                        counted = counted || nb(i) != NOT_COUNTED;
                        missing = missing || nb(i) == MISSING;
                    }
                });
                if (missing || (counted && own[p] == MISSING)) refuse(BC_ERR_SHORT);
            }
        }

        // After the first pass only the cells around a change can decide otherwise; a pass
        // without a change leaves nothing for the next one.
        std::vector<int64_t> result;  // (tile index, terrain, variant) triples
        std::vector<std::pair<int64_t, uint64_t>> pending, last;  // (position, new key)
        for (uint64_t pass = 0; pass < iters; ++pass) {
            pending.clear();
            for (int64_t p = 0; p < n_cells; ++p) {
                if (!smoothed(p) || (pass > 0 && !grid.marked(p))) continue;
                const uint64_t to = grid.with_neighbours(p, [&](const auto& nb) { return decide(own[p], nb); });
                if (to != NOT_COUNTED) pending.emplace_back(p, to);
            }
            for (const auto& change : last) grid.mark(change.first, 0);
            result.reserve(result.size() + 3 * pending.size());
            for (const auto& [p, key] : pending) {
                if (p >= n_idxs) refuse(BC_ERR_SHORT);
                own[p] = key;
                grid.set(p, key);
                grid.mark(p, 1);
                const size_t at = result.size();
                result.resize(at + 3);
                result[at] = idxs[p];
                result[at + 1] = static_cast<int32_t>(key >> 32);
                result[at + 2] = static_cast<int32_t>(static_cast<uint32_t>(key));
            }
            if (pending.empty()) break;
            std::swap(pending, last);
        }
        const auto count = static_cast<int64_t>(result.size() / 3);
        *changes_out = nullptr;
        if (count == 0) return 0;
        auto* mem = static_cast<int64_t*>(std::malloc(result.size() * sizeof(int64_t)));
        if (!mem) refuse(BC_ERR_MEMORY);
        std::copy(result.begin(), result.end(), mem);
        *changes_out = mem;
        return count;
    });
}
