/* The free-space scan of one object kind, prepared once and asked about many anchors: the
   body offsets sorted and laid out as a square mask with the reach and check radius, so that
   a scan reads no argument list and allocates nothing. A scan may carry a witness: the
   offset of the cell that refused its anchor last time, tested first. */
#ifndef BC_FREE_SHAPE_H
#define BC_FREE_SHAPE_H

#include <stdint.h>

#include "bc_status.h"
#include "brimsolt_core.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct bc_free_shape bc_free_shape;

/* The witness value of an anchor that no scan has refused yet (both bytes). */
#define BC_FREE_WITNESS_NONE (-128)

/* A shape with the arguments of bc_grid_free_scan that describe the object (body_cells,
   n_body, body_radius, use_body_cells, reach, check_radius), written to *out; release it with
   bc_free_shape_free. A refusal writes nothing. */
BRIMSOLT_API int bc_free_shape_new(const int64_t* body_cells, int64_t n_body, int64_t body_radius,
                                   int use_body_cells, int64_t reach, int64_t check_radius,
                                   bc_free_shape** out);
BRIMSOLT_API void bc_free_shape_free(bc_free_shape* shape);

/* bc_grid_free_scan of the shape at the anchor (row, col): 1 or 0, or a refusal. `witness`
   (two bytes, dr then dc, or null) is read first: a cell of the scan at that offset that
   fails its rules answers 0 at once. A scan refused by a cell within 127 of the anchor
   writes that cell's offset into it; other answers leave it as it was. */
BRIMSOLT_API int bc_grid_free_scan_shape(const bc_grid* g, const bc_free_shape* shape, int64_t row,
                                         int64_t col, int64_t region_id, int avoid_clear,
                                         int allow_free_paths, int has_visit, int64_t visit_r,
                                         int64_t visit_c, int8_t* witness);

/* bc_grid_free_scan_shape at each of the n anchors of the flat (row, col) list `cells`, under
   one hold of the grid and without witnesses: out[i] is 1 or 0. A refusal writes nothing. */
BRIMSOLT_API int bc_grid_free_scan_shape_many(const bc_grid* g, const bc_free_shape* shape,
                                              const int64_t* cells, int64_t n, int64_t region_id,
                                              int avoid_clear, int allow_free_paths, int has_visit,
                                              int64_t visit_r, int64_t visit_c, uint8_t* out);

#ifdef __cplusplus
}
#endif

#endif
