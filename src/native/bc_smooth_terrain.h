/* Majority smoothing of one level's soil: a land cell whose (terrain, variant) pair is rare
   among its eight neighbours takes the pair that dominates them. */
#ifndef BC_SMOOTH_TERRAIN_H
#define BC_SMOOTH_TERRAIN_H

#include <stdint.h>

#include "bc_status.h"
#include "brimsolt_core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* cells_rc holds n_cells cells as (row, col) pairs, row-major pairs in one flat array; idxs,
   terr, var and barrier are parallel to it with their own lengths (terrain 0 is water). Runs
   iters passes; in each, a land cell that is not barrier, whose own pair is held by fewer than
   3 of its counted neighbours while one pair is held by 5 or more, takes that pair. Neighbours
   count when they lie in the square 0..dim-1, are listed in cells_rc and are not water.
   Decisions of a pass read the values as the pass began.
   barrier entries are 0 or 1 (else BC_ERR_ARGUMENT).
   Returns the number of changes, pass by pass and within a pass in cell order, and writes
   them to *changes_out as flat (tile index, new terrain, new variant) triples of int64_t
   (release with bc_free; null when there is no change). Negative status: BC_ERR_SHORT when a
   parallel list lacks an entry that is needed. The caller's lists are never changed. */
BRIMSOLT_API int64_t bc_smooth_terrain(int64_t dim, const int64_t* cells_rc, int64_t n_cells,
                                       const int64_t* idxs, int64_t n_idxs,
                                       const int32_t* terr, int64_t n_terr,
                                       const int32_t* var, int64_t n_var,
                                       const uint8_t* barrier, int64_t n_barrier,
                                       uint64_t iters, int64_t** changes_out);

#ifdef __cplusplus
}
#endif

#endif
