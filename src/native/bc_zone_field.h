/* The zone field: wavy distances from cells to zone centres, zone scores in plain or
   power-diagram mode, the nearest zone of a cell and the seam test between two zones.
   Distances inside the square 0..dim-1 are memoised per zone until its centre moves. */
#ifndef BC_ZONE_FIELD_H
#define BC_ZONE_FIELD_H

#include <stdint.h>

#include "bc_status.h"
#include "brimsolt_core.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct bc_zone_field bc_zone_field;

/* The seam value of bc_zone_field_zone_of_many: the smallest signed 32-bit integer. */
BRIMSOLT_API int32_t bc_zone_field_barrier_id(void);

/* A new field with no zones, no weights, plain mode and an empty memo; null when out of
   memory. */
BRIMSOLT_API bc_zone_field* bc_zone_field_new(int64_t dim, double barrier_threshold);
BRIMSOLT_API void bc_zone_field_free(bc_zone_field* field);

/* Loads the zones: n_zones ids, n_centres centres as flat (row, col) pairs and the two wave
   phase lists (radians), each list with its own length. A zone whose centre and phases a zone
   of the last load had keeps that zone's memoised distances (they are the same); every other
   zone's are computed anew. When
   n_zones differs from the number of weights held, every weight becomes 1.0; otherwise the
   weights stay. The score mode stays. */
BRIMSOLT_API int bc_zone_field_configure(bc_zone_field* field, const int32_t* zone_ids,
                                         int64_t n_zones, const int64_t* centres_rc,
                                         int64_t n_centres, const double* p1, int64_t n_p1,
                                         const double* p2, int64_t n_p2);

/* Replaces the weights (any number) and the score mode: plain w / weight, or, with power 1,
   w * w - weight (power other than 0 or 1: BC_ERR_ARGUMENT). The memo stays. */
BRIMSOLT_API int bc_zone_field_set_weights(bc_zone_field* field, const double* weights,
                                           int64_t n_weights, int power);

/* *out = the wavy distance from (r, c) to the first zone with this id, or a quiet NaN when no
   zone has it. BC_ERR_SHORT when that zone lacks a centre or a phase. */
BRIMSOLT_API int bc_zone_field_wavy_of(bc_zone_field* field, int32_t zone_id, int64_t r,
                                       int64_t c, double* out);

/* *out = the id of the zone of lowest score (ties to the earlier zone), or -1 when there is
   no zone or none scores below 1e18. BC_ERR_SHORT when a zone lacks a centre, a phase or a
   weight. */
BRIMSOLT_API int bc_zone_field_nearest(bc_zone_field* field, int64_t r, int64_t c,
                                       int32_t* out);

/* bc_zone_field_nearest of each of n_cells flat (row, col) pairs into out[0..n_cells). On a
   refusal out is untouched. */
BRIMSOLT_API int bc_zone_field_nearest_many(bc_zone_field* field, const int64_t* cells_rc,
                                            int64_t n_cells, int32_t* out);

/* For each cell: the zone of lowest score, or the seam value when the second lowest score is
   less than barrier_threshold above it (scores in IEEE total order, ties by zone id). With one
   zone, that zone. BC_ERR_VALUE when cells are given and no zone is configured; out is
   untouched on a refusal. */
BRIMSOLT_API int bc_zone_field_zone_of_many(bc_zone_field* field, const int64_t* cells_rc,
                                            int64_t n_cells, int32_t* out);

#ifdef __cplusplus
}
#endif

#endif
