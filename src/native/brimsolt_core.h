/* The native acceleration library's C interface. Only plain integers, doubles, flat arrays,
   bit masks and opaque handles cross it.

   Conventions of the Grid routines:
   - A cell is a (row, col) pair of int64_t; a cell list is a flat array of 2 * n int64_t
     (r0, c0, r1, c1, ...); an item list is a flat array of 3 * n int64_t (row, col, value)
     whose values must fit a signed 32-bit integer.
   - Bit masks are passed as int64_t and must lie in 0 .. 2^32 - 1 (else BC_ERR_OVERFLOW).
   - Switches are 0 or 1; any other value is refused with BC_ERR_ARGUMENT.
   - Every argument is checked before anything is read or changed: a refused call returns a
     negative status code (bc_status.h, and the two below) and changes nothing.
   - Cells outside the grid's square frame are never errors: reads see no flags, writes and
     loader entries there are dropped.
   - Lists returned by the grid are row-major (ascending row, then column), allocated by the
     library and released with bc_free.
   - A changing call made while another call still holds the same grid is refused with
     BC_ERR_BUSY. */
#ifndef BRIMSOLT_CORE_H
#define BRIMSOLT_CORE_H

#include <stdint.h>

#include "bc_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BRIMSOLT_API __attribute__((visibility("default")))

/* A bit mask outside the unsigned 32-bit range, or an item value outside signed 32 bits. */
#define BC_ERR_OVERFLOW (-6)
/* The grid is held by another call. */
#define BC_ERR_BUSY (-7)

/* Region values of the grid's region layer; a zone is held by its index, 1 and up, which the
   program assigns (any zone id maps to one). */
#define BC_REGION_ABSENT 0
#define BC_REGION_BARRIER (-1)
/* A region that is neither the barrier nor a zone the road router is asked about (a passage
   through the barrier): the router treats it as a foreign zone, open only at a road's ends
   and in the gate corridors. */
#define BC_REGION_PASSAGE (-2)
/* As the free-space scan's region_id: no region check is made. Never stored. */
#define BC_REGION_NONE INT64_MIN

/* Returns x + 1 (two's complement wrap-around): the library is loaded and callable. */
BRIMSOLT_API int64_t bc_ping(int64_t x);
/* The build marker of the native core, "0.1.0". */
BRIMSOLT_API const char* bc_core_version(void);

/* Releases a list returned by the library (null is accepted). */
BRIMSOLT_API void bc_free(void* p);

/* ---- Grid ---------------------------------------------------------------------------- */

typedef struct bc_grid bc_grid;

/* Creates a grid of dim x dim cells with every layer at its initial value (flags 0, diamond,
   water, gate-clear and road layers 0, region 0, wall distance 99, curve distance -1, road
   configuration 0) and the ten masks through which it reads the flag word. A negative dim
   gives an empty frame; a dim above 32768 is refused with BC_ERR_VALUE. The door mask starts
   equal to visit. Writes the handle to *out and returns BC_OK. */
BRIMSOLT_API int bc_grid_new(int64_t dim, int64_t visit, int64_t block, int64_t body,
                             int64_t obstacle, int64_t obj_body, int64_t placed, int64_t road,
                             int64_t free_paths, int64_t clear, int64_t guard, bc_grid** out);
/* Destroys a grid (null is accepted). */
BRIMSOLT_API void bc_grid_free(bc_grid* g);
/* Side of the frame. */
BRIMSOLT_API int64_t bc_grid_dim(const bc_grid* g);
/* Sets the bit the road router's visit rule and object penalty test (the occupancy store
   passes its visit-cell flag). */
BRIMSOLT_API int bc_grid_set_door_mask(bc_grid* g, int64_t bits);

/* flags |= bits. BC_OK or a refusal. */
BRIMSOLT_API int bc_grid_add_flag(bc_grid* g, int64_t r, int64_t c, int64_t bits);
/* flags &= ~bits. */
BRIMSOLT_API int bc_grid_discard_flag(bc_grid* g, int64_t r, int64_t c, int64_t bits);
/* 1 when flags & bits != 0, else 0; or a refusal. */
BRIMSOLT_API int bc_grid_has_flag(const bc_grid* g, int64_t r, int64_t c, int64_t bits);
/* The flag layer for reading in place: writes the address of its dim * dim words (row-major,
   cell (r, c) at r * dim + c; null for an empty frame) to *flags_out and the side of the
   frame to *dim_out. The address and the size stay the same for the life of the grid; the
   words change only through the calls of this interface. BC_OK or a refusal (a null
   argument). */
BRIMSOLT_API int bc_grid_flag_layer(const bc_grid* g, const uint32_t** flags_out,
                                    int64_t* dim_out);
/* 1 when one of the eight neighbours (not the cell itself) has flags & bits != 0. */
BRIMSOLT_API int bc_grid_any_flag_8nb(const bc_grid* g, int64_t r, int64_t c, int64_t bits);
/* The cell's flag word (0 outside the frame). */
BRIMSOLT_API int64_t bc_grid_get(const bc_grid* g, int64_t r, int64_t c);
/* 1 when the cell blocks foot: no visit bit and some block bit. */
BRIMSOLT_API int bc_grid_blocks_foot(const bc_grid* g, int64_t r, int64_t c);
/* 1 when the cell is an object body: no visit bit, not an obstacle without the object-body
   bit, and some body bit. */
BRIMSOLT_API int bc_grid_is_object_body(const bc_grid* g, int64_t r, int64_t c);
/* Every cell of the frame with flags & bits != 0, row-major. Returns the number of cells and
   writes the list (2 * count int64_t, null when empty) to *cells_out; or a refusal. */
BRIMSOLT_API int64_t bc_grid_members(const bc_grid* g, int64_t bits, int64_t** cells_out);
/* Questions about the same cells without a list. A cell counts when flags & bits != 0 and,
   with open_only 1, it does not block foot. first_member: 1 and the first such cell, row-major,
   written to out_rc[0], out_rc[1]; 0 when there is none. count_members: their number.
   member_rows: a bitset of them, row-major, into words: rows rows of words_per_row 64-bit words,
   column c of row r at bit c % 64 of words[r * words_per_row + c / 64]; every word given is
   written. rows must be at least dim and words_per_row * 64 at least dim (else BC_ERR_VALUE). */
BRIMSOLT_API int bc_grid_first_member(const bc_grid* g, int64_t bits, int open_only,
                                      int64_t* out_rc);
BRIMSOLT_API int64_t bc_grid_count_members(const bc_grid* g, int64_t bits, int open_only);
BRIMSOLT_API int bc_grid_member_rows(const bc_grid* g, int64_t bits, int open_only,
                                     uint64_t* words, int64_t words_per_row, int64_t rows);
/* flags &= ~bits on every cell of the frame. */
BRIMSOLT_API int bc_grid_clear_everywhere(bc_grid* g, int64_t bits);

/* Layer loaders: each replaces its layer as a whole (cells outside the frame are skipped). */
BRIMSOLT_API int bc_grid_set_diamond(bc_grid* g, const int64_t* cells, int64_t n);
/* The diamond from n (row, first col, end col) triples: the cells c with first <= c < end
   of each row, nothing else. */
BRIMSOLT_API int bc_grid_set_diamond_rows(bc_grid* g, const int64_t* rows, int64_t n);
/* Region 0 everywhere, then each item's value; the last item of a cell wins. */
BRIMSOLT_API int bc_grid_set_region(bc_grid* g, const int64_t* items, int64_t n);
/* The region of every cell at once: n must be dim * dim (else BC_ERR_VALUE), row-major. */
BRIMSOLT_API int bc_grid_set_region_dense(bc_grid* g, const int32_t* values, int64_t n);
BRIMSOLT_API int bc_grid_set_water(bc_grid* g, const int64_t* cells, int64_t n);
/* water of the cell := 0. */
BRIMSOLT_API int bc_grid_discard_water(bc_grid* g, int64_t r, int64_t c);
BRIMSOLT_API int bc_grid_set_gate_clear(bc_grid* g, const int64_t* cells, int64_t n);
BRIMSOLT_API int bc_grid_set_town_bodies(bc_grid* g, const int64_t* cells, int64_t n);
BRIMSOLT_API int bc_grid_set_town_halo(bc_grid* g, const int64_t* cells, int64_t n);
BRIMSOLT_API int bc_grid_set_eok(bc_grid* g, const int64_t* cells, int64_t n);
/* Wall distance 99 everywhere, then each item's value; the last item of a cell wins. */
BRIMSOLT_API int bc_grid_set_wall_dist(bc_grid* g, const int64_t* items, int64_t n);

/* Layer readers (for checks and tests): the value of one cell, or the layer's outside value
   (0; wall distance 99) for a cell outside the frame. */
BRIMSOLT_API int bc_grid_diamond_at(const bc_grid* g, int64_t r, int64_t c);
BRIMSOLT_API int64_t bc_grid_region_at(const bc_grid* g, int64_t r, int64_t c);
BRIMSOLT_API int bc_grid_water_at(const bc_grid* g, int64_t r, int64_t c);
BRIMSOLT_API int bc_grid_gate_clear_at(const bc_grid* g, int64_t r, int64_t c);
BRIMSOLT_API int64_t bc_grid_wall_dist_at(const bc_grid* g, int64_t r, int64_t c);

/* ---- Free-space scan and edge sets --------------------------------------------------- */

/* 1 when an object may stand at the anchor (row, col) as far as the per-cell rules and the
   visit rule go, 0 otherwise; or a refusal. body_cells (n_body offsets) is checked even when
   use_body_cells is 0. region_id BC_REGION_NONE makes no region check. */
BRIMSOLT_API int bc_grid_free_scan(const bc_grid* g, int64_t row, int64_t col, int64_t reach,
                                   int64_t check_radius, const int64_t* body_cells,
                                   int64_t n_body, int64_t body_radius, int use_body_cells,
                                   int64_t region_id, int avoid_clear, int allow_free_paths,
                                   int has_visit, int64_t visit_r, int64_t visit_c);
/* Every diamond cell of the frame that passes the edge test at margin m, row-major. Returns
   the count and writes the list to *cells_out (as bc_grid_members). */
BRIMSOLT_API int64_t bc_grid_edge_ok_cells(const bc_grid* g, int64_t m, int64_t** cells_out);
/* Every diamond cell of the frame whose body box corners (box of the n_body offsets of body,
   always including (0, 0)) all pass the edge test at margin m, row-major. */
BRIMSOLT_API int64_t bc_grid_body_edge_ok_cells(const bc_grid* g, const int64_t* body,
                                                int64_t n_body, int64_t m,
                                                int64_t** cells_out);

#ifdef __cplusplus
}
#endif

#endif
