#include "bc_smooth_terrain.h"

#include "grid_args.hpp"
#include "kernel_guard.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

using bc_kernel::refuse;
using std::size_t;

// The four sides first, then the four corners.
constexpr std::array<std::pair<int64_t, int64_t>, 8> NEIGHBOURS{{
    {-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}}};

constexpr int OWN_RARE = 3;   // own tally below this ...
constexpr int DOMINANT = 5;   // ... and a dominant tally of at least this: the cell changes

// Entry p of a parallel list, or a refusal when the list is too short.
template <class T>
T entry(const T* list, int64_t n, int64_t p) {
    if (p >= n) refuse(BC_ERR_SHORT);
    return list[p];
}

struct Change {
    int64_t pos;  // position in the cell list
    int32_t terr;
    int32_t var;
};

struct Result {
    int64_t idx;  // tile index of the cell
    int32_t terr;
    int32_t var;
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
        for (int64_t p = 0; p < n_barrier; ++p)
            if (barrier[p] > 1) refuse(BC_ERR_ARGUMENT);

        const int64_t side = dim > 0 ? dim : 0;
        if (side > (int64_t{1} << 31)) refuse(BC_ERR_MEMORY);
        const auto in_square = [side](int64_t r, int64_t c) {
            return r >= 0 && r < side && c >= 0 && c < side;
        };
        std::vector<int32_t> pos(static_cast<size_t>(side) * static_cast<size_t>(side), -1);
        for (int64_t p = 0; p < n_cells; ++p) {
            const int64_t r = cells_rc[2 * p], c = cells_rc[2 * p + 1];
            if (in_square(r, c)) pos[static_cast<size_t>(r * side + c)] = static_cast<int32_t>(p);
        }
        // Working copies of the soil, only as long as the caller's lists reach.
        std::vector<int32_t> terr(terr_in, terr_in + std::min(n_terr, n_cells));
        std::vector<int32_t> var(var_in, var_in + std::min(n_var, n_cells));
        const auto n_t = static_cast<int64_t>(terr.size());
        const auto n_v = static_cast<int64_t>(var.size());

        std::vector<Result> result;
        std::vector<Change> pending;
        std::array<std::pair<int32_t, int32_t>, 8> pairs;
        std::array<int, 8> tally;
        for (uint64_t pass = 0; pass < iters; ++pass) {
            pending.clear();
            for (int64_t p = 0; p < n_cells; ++p) {
                if (entry(terr.data(), n_t, p) == 0 || entry(barrier, n_barrier, p)) continue;
                const int64_t r = cells_rc[2 * p], c = cells_rc[2 * p + 1];
                int kinds = 0;
                for (const auto& [dr, dc] : NEIGHBOURS) {
                    int64_t nr, nc;
                    if (__builtin_add_overflow(r, dr, &nr) || __builtin_add_overflow(c, dc, &nc))
                        continue;  // past the end of the coordinate range: outside the square
                    if (!in_square(nr, nc)) continue;
                    const int32_t q = pos[static_cast<size_t>(nr * side + nc)];
                    if (q < 0 || entry(terr.data(), n_t, q) == 0) continue;
                    const std::pair<int32_t, int32_t> pair{terr[q], entry(var.data(), n_v, q)};
                    int k = 0;
                    while (k < kinds && pairs[k] != pair) ++k;
                    if (k == kinds) {
                        pairs[kinds] = pair;
                        tally[kinds++] = 0;
                    }
                    ++tally[k];
                }
                if (kinds == 0) continue;
                int dom = 0;
                for (int k = 1; k < kinds; ++k)
                    if (tally[k] > tally[dom]) dom = k;
                const std::pair<int32_t, int32_t> own{terr[p], entry(var.data(), n_v, p)};
                int own_tally = 0;
                for (int k = 0; k < kinds; ++k)
                    if (pairs[k] == own) own_tally = tally[k];
                if (own_tally < OWN_RARE && tally[dom] >= DOMINANT)
                    pending.push_back({p, pairs[dom].first, pairs[dom].second});
            }
            for (const Change& ch : pending) {
                terr[ch.pos] = ch.terr;
                var[ch.pos] = ch.var;
                result.push_back({entry(idxs, n_idxs, ch.pos), ch.terr, ch.var});
            }
        }
        const auto count = static_cast<int64_t>(result.size());
        *changes_out = nullptr;
        if (count == 0) return 0;
        auto* mem = static_cast<int64_t*>(std::malloc(result.size() * 3 * sizeof(int64_t)));
        if (!mem) refuse(BC_ERR_MEMORY);
        for (size_t k = 0; k < result.size(); ++k) {
            mem[3 * k] = result[k].idx;
            mem[3 * k + 1] = result[k].terr;
            mem[3 * k + 2] = result[k].var;
        }
        *changes_out = mem;
        return count;
    });
}
