/* The farthest-first spot field: a queue of candidate cells that yields the cell farthest (in
   Chebyshev distance, capped at `far`) from every centre placed so far. Centres are kept by
   square buckets for a short ring search; queued distances are refreshed lazily, against the
   centres placed since each candidate's stamp only, since distances can only shrink. A cell is
   queued at most once at a time (the callers see to it); each entry carries its own stamp. */
#ifndef BC_FAR_FIELD_H
#define BC_FAR_FIELD_H

#include <stdint.h>

#include "bc_status.h"
#include "brimsolt_core.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct bc_far_field bc_far_field;

/* A new empty field with buckets of `bucket` cells a side and the distance cap `far`; null
   when out of memory. A bucket of 0 is accepted here but refused by add_placed and distance. */
BRIMSOLT_API bc_far_field* bc_far_field_new(int64_t bucket, int64_t far);
BRIMSOLT_API void bc_far_field_free(bc_far_field* field);

/* Places a centre. BC_ERR_VALUE for a bucket of 0. */
BRIMSOLT_API int bc_far_field_add_placed(bc_far_field* field, int64_t r, int64_t c);
/* The number of placed centres (or a negative status for a null field). */
BRIMSOLT_API int64_t bc_far_field_order_len(const bc_far_field* field);
/* *out = the distance from the cell to the nearest centre, capped at far. BC_ERR_VALUE for a
   bucket of 0. */
BRIMSOLT_API int bc_far_field_distance(const bc_far_field* field, int64_t r, int64_t c,
                                       int64_t* out);
/* *out = cached lowered to the distance of any centre placed at index prev or later.
   BC_ERR_OVERFLOW for a negative prev, BC_ERR_VALUE for a prev above order_len. */
BRIMSOLT_API int bc_far_field_distance_since(const bc_far_field* field, int64_t r, int64_t c,
                                             int64_t prev, int64_t cached, int64_t* out);
/* Queues the candidate with key neg_dist (minus its distance) and sets its stamp.
   BC_ERR_OVERFLOW for a negative stamp. */
BRIMSOLT_API int bc_far_field_push_candidate(bc_far_field* field, int64_t r, int64_t c,
                                             int64_t neg_dist, int64_t stamp);
/* Queues the n cells of a flat cell list in their order, each with key minus its distance()
   and stamp order_len(): one call for what distance and push_candidate do cell by cell. A
   refused call queues none. */
BRIMSOLT_API int bc_far_field_push_measured(bc_far_field* field, const int64_t* cells,
                                            int64_t n);
/* The number of queued candidates (or a negative status for a null field). */
BRIMSOLT_API int64_t bc_far_field_heap_len(const bc_far_field* field);

/* One draw: pops candidates, farthest first (ties to the smaller row, then column), refreshes
   stale ones and re-queues them, and takes the first that keeps at least min_dist, carries no
   placed bit in the grid (such a candidate is dropped for good), is not one of the n_ngc
   cells of ngc, passes the body edge test at edge_margin and the grid's free-space scan with
   the n_body body offsets, reach, check_radius, region_id and avoid_clear (0 or 1). Rejected
   candidates go back into the queue with the keys they were tested with.
   Returns 1 and writes the taken cell to out_rc[0], out_rc[1]; 0 when none is taken; or a
   refusal, which changes nothing. */
BRIMSOLT_API int bc_far_field_take_free(bc_far_field* field, const bc_grid* grid,
                                        const int64_t* ngc, int64_t n_ngc, const int64_t* body,
                                        int64_t n_body, int64_t reach, int64_t check_radius,
                                        int64_t edge_margin, int64_t region_id, int avoid_clear,
                                        double min_dist, int64_t* out_rc);

/* Replaces the no-go cells that the field keeps for take_free_kept by the n cells given (none
   before the first call). */
BRIMSOLT_API int bc_far_field_set_no_go(bc_far_field* field, const int64_t* cells, int64_t n);
/* take_free with the no-go cells kept by the field instead of a list given with the draw. */
BRIMSOLT_API int bc_far_field_take_free_kept(bc_far_field* field, const bc_grid* grid,
                                             const int64_t* body, int64_t n_body, int64_t reach,
                                             int64_t check_radius, int64_t edge_margin,
                                             int64_t region_id, int avoid_clear,
                                             double min_dist, int64_t* out_rc);

/* For checks and tests: the queued candidates in pop order as flat (neg_dist, row, col, stamp)
   quadruples written to *entries_out (release with bc_free; null when empty). Returns their
   number. */
BRIMSOLT_API int64_t bc_far_field_queue(const bc_far_field* field, int64_t** entries_out);

#ifdef __cplusplus
}
#endif

#endif
