/* The road router of the Grid: the road cost constants, the flood of distances to a road's
   guiding curve, and the best-first search of one road leg in one call. */
#ifndef BC_ROUTER_H
#define BC_ROUTER_H

#include <stdint.h>

#include "bc_status.h"
#include "brimsolt_core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Loads the fourteen road cost constants, replacing the previous ones: the cost of a diagonal
   step (a straight one costs 1), the costs of a change of heading by 0 to 3 steps of 45
   degrees, the largest allowed change max_turn (a reversal, 4 steps, costs a fixed 1e9 when
   max_turn allows it), the curve weight, the wall repulsion, the cost of running beside a
   road, of leaving the skeleton, the noise amplitude and frequencies and the heuristic
   weight. */
BRIMSOLT_API int bc_grid_set_road_config(bc_grid* g, double diag, double turn0, double turn1,
                                         double turn2, double turn3, int64_t max_turn,
                                         double bezier_w, double border_repel, double beside,
                                         double off_skeleton, double noise_amp, double freq1,
                                         double freq2, double h_weight);

/* Sets the router's edge layer to the edge test at margin m: 1 for the cells of the diamond
   from which a step of m in each of the eight directions stays in the diamond (the cells that
   bc_grid_edge_ok_cells lists), 0 elsewhere. BC_OK or a refusal. */
BRIMSOLT_API int bc_grid_set_eok_margin(bc_grid* g, int64_t m);

/* Replaces the wall distance layer by n values, one a cell of the frame in row order (n must be
   dim * dim, else BC_ERR_ARGUMENT). BC_OK or a refusal. */
BRIMSOLT_API int bc_grid_set_wall_dist_dense(bc_grid* g, const int32_t* values, int64_t n);

/* Rebuilds the curve field: every cell's number of 8-connected steps to the nearest of the n
   curve cells (flat (row, col) pairs), walking only over cells that have a region; -1 where
   the flood never arrives. Returns 1, or 0 when no curve cell lies in the frame (the field is
   then -1 everywhere); or a refusal. */
BRIMSOLT_API int bc_grid_build_curve_dist(bc_grid* g, const int64_t* curve, int64_t n);

/* *out = the curve field at the cell, -1 outside the frame. BC_OK or a refusal. */
BRIMSOLT_API int bc_grid_curve_dist_at(const bc_grid* g, int64_t r, int64_t c, int64_t* out);

/* Routes one road leg from (r0, c0) to (r1, c1): an A* search over (cell, heading) states
   with the loaded cost constants. regions_ok lists the n_regions zone ids the road may cross
   (a BC_REGION_PASSAGE cell is entered only as an end or in an open gate corridor);
   allow_barrier (0 or 1) opens the gate corridors; block (0 or 1) makes door cells away from
   both ends impassable; (phase_r, phase_c) is the noise phase; has_curve (0 or 1) adds the
   curve term; has_start_dir (0 or 1) gives the start state the heading (start_dr, start_dc).
   Returns the number of cells of the path and writes them as flat (row, col) pairs, from the
   start to the goal, to *path_out (release with bc_free); returns 0 with *path_out null when
   there is no path. BC_ERR_VALUE when the start heading is not one of the eight unit steps
   and a turn from it has to be priced; BC_ERR_ARGUMENT for a switch other than 0 or 1. */
BRIMSOLT_API int64_t bc_grid_route(const bc_grid* g, int64_t r0, int64_t c0, int64_t r1,
                                   int64_t c1, const int32_t* regions_ok, int64_t n_regions,
                                   int allow_barrier, int block, double phase_r, double phase_c,
                                   int has_curve, int has_start_dir, int64_t start_dr,
                                   int64_t start_dc, int64_t** path_out);

/* Routes a road from (r0, c0) onto the network: the search of bc_grid_route, whose goal is any
   road cell whose region is one of the n_net zone ids of net_regions (or the barrier, with
   net_barrier 1), with the distance estimate counted to (aim_r, aim_c). A cell may be entered
   when it lies in the diamond and holds one of the n_regions zone ids of regions_ok, or is a
   gate corridor cell with allow_barrier 1; when it is no water outside a corridor; and when it
   holds no placed object other than a guard. Every step costs 1 before its turn; a cell adds
   its noise, then, unless it lies within one step of the apron (apron_r, apron_c): the curve
   term (has_curve 1), the wall repulsion unless it is kept clear at a gate, the cost of
   running beside a road when it is none, and 8 on a door cell. Returns as bc_grid_route. */
BRIMSOLT_API int64_t bc_grid_route_network(const bc_grid* g, int64_t r0, int64_t c0, int64_t aim_r,
                                           int64_t aim_c, int64_t apron_r, int64_t apron_c,
                                           const int32_t* regions_ok, int64_t n_regions,
                                           int allow_barrier, const int32_t* net_regions,
                                           int64_t n_net, int net_barrier, double phase_r,
                                           double phase_c, int has_curve, int has_start_dir,
                                           int64_t start_dr, int64_t start_dc,
                                           int64_t** path_out);

#ifdef __cplusplus
}
#endif

#endif
